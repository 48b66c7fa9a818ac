/*
 * Drives a report selection panel without a server or a user. The panel's outward calls go through
 * function members, which the fixture fills with lambdas that note what was passed; the tests call
 * the panel's handlers or send it key and mouse events, then compare those notes and the models
 * with known values. A request runs as record, send, wait, and the wait happens inside
 * requestbtnClick, so the answer or the Esc key has to be queued before that call.
 */
#include "comms/zqsecurity.h"
#include "foundation/busywindowfrm.h"
#include "foundation/strfunc_xml.h"
#include "reports/reportselfrme.h"
#include "reportsfixture.h"
#include "support/qtwait.h"

#include <QCheckBox>
#include <QIcon>
#include <QSet>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new Panel for each test, so the lists and the popup count start empty. Ids
// given to add and to cancel are kept apart, which lets a test check that the id removed is the
// one recorded.
struct Panel : ::testing::Test
{
    std::unique_ptr<Treportselectframe> p = std::make_unique<Treportselectframe>(nullptr);
    QStringList messages;
    QList<std::uint64_t> added, cancelled;
    int popups = 0;
    QStringList sent;

    void SetUp() override
    {
        p->fmessage = [this](int, const QString& t) { messages << t; };
        p->frecord.add = [this](const QString&, const QString&, const QString&, std::uint64_t id) {
            added << id;
            return true;
        };
        p->frecord.cancel = [this](std::uint64_t id) { cancelled << id; };
        p->frecord.popup = [this] { ++popups; };
        p->fsendhook = [this](const QString& t) {
            sent << t;
            return true;
        };
    }
    int rows() const { return p->assetmodel->rowCount(); }
};

} // namespace

TEST_F(Panel, AssetsAddedOnceAndDeletedBySelection)
{
    // Asset 5 arrives three times, twice in one drop and once by a direct call, and must still
    // give one row; the four ids added next make 1 + 4 = 5.
    p->dropassets(QStringLiteral("<A><I1>5</I1><I2>Truck</I2></A><A><I1>5</I1><I2>Truck</I2></A>"));
    p->addreportobject(asnasset, 5, QStringLiteral("Truck"));
    EXPECT_EQ(rows(), 1);
    // The apostrophe checks that a quote character in a description is stored and read back
    // unchanged.
    for (std::uint32_t id : {6u, 7u, 8u, 9u})
        p->addreportobject(asnasset, id, QStringLiteral("It's %1").arg(id));
    p->refreshassetlist();
    ASSERT_EQ(rows(), 5);
    // Rows by description: It's 6, It's 7, It's 8, It's 9, Truck.
    auto* sel = p->assetgrid->selectionModel();
    // The selected rows do not touch: 0, 2 and 4 are It's 6, It's 8 and Truck. A delete that used
    // row numbers already shifted by an earlier removal would take the wrong ones; It's 7 and It's
    // 9 must remain.
    for (int r : {0, 2, 4})
        sel->select(p->assetmodel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    p->deletassetmenuClick();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(p->assetmodel->data(p->assetmodel->index(0, 1)).toString(), QStringLiteral("It's 7"));
    EXPECT_EQ(p->assetmodel->data(p->assetmodel->index(1, 1)).toString(), QStringLiteral("It's 9"));
}

TEST_F(Panel, RequestCarriesTheBuiltTextAndEscRemovesTheRecord)
{
    // The expected time zone text below holds for Berlin, so TZ is changed before the panel reads
    // it and put back when zone is destroyed.
    treportzone zone("Europe/Berlin");
    p->fclock = [] { return QDateTime(QDate(2026, 3, 10), QTime(10, 15), QTimeZone("Europe/Berlin")); };
    p->requestbtnClick();
    EXPECT_EQ(messages, QStringList{QStringLiteral("No Reports have been selected")});
    EXPECT_TRUE(sent.isEmpty());

    p->setreportchecked(1, true);
    p->addreportobject(asnasset, 5, QStringLiteral("Truck"));
    const treportrequestinput in = p->requestinput();
    EXPECT_EQ(in.timezone.toStdString(),
              "<TD-1>-60</TD-1><TD-2>0</TD-2><TD-3>-60</TD-3><TD-4>0</TD-4><TD-5>10</TD-5><TD-6>0</TD-6><TD-7>5</TD-7>"
              "<TD-8>3</TD-8><TD-9>0</TD-9><TD-10>0</TD-10><TD-11>0</TD-11><TD-12>0</TD-12><TD-13>3</TD-13><TD-14>0</TD-14>"
              "<TD-15>5</TD-15><TD-16>2</TD-16><TD-17>0</TD-17><TD-18>0</TD-18><TD-19>0</TD-19>");
    // A zero timer fires only from an event loop, and the next call runs one while it waits.
    // Queued after that call, the key would come too late to end the wait.
    QTimer::singleShot(0, p.get(), [this] {
        if (p->fbusywindow)
            QTest::keyClick(p->fbusywindow, Qt::Key_Escape);
    });
    p->requestbtnClick();
    ASSERT_EQ(sent.size(), 1);
    const QString msg = sent[0];
    EXPECT_TRUE(msg.startsWith(QStringLiteral("16<DATAID>REPORTREQUEST</DATAID><PACDATA>*PACKED*")));
    // The marker *PACKED* is 8 characters long and has to be cut off before unpacking.
    const QString payload = unpackagemsg(getxmltag(msg, QStringLiteral("PACDATA")).mid(8));
    const QString reqid = getxmltag(payload, QStringLiteral("reqid"));
    EXPECT_EQ(reqid.size(), 16);
    EXPECT_EQ(getxmltag(payload, QStringLiteral("PFN")), QStringLiteral("REPORT") + reqid);
    EXPECT_EQ(getxmltag(payload, QStringLiteral("nqueue")), QStringLiteral("NOTIFYCTRL"));
    EXPECT_EQ(getxmltag(payload, QStringLiteral("R-Reports")), QStringLiteral("1"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(cancelled, added) << "Esc removes the recorded request";
    // The acknowledgement arriving late changes nothing.
    p->processrequestmessage(QStringLiteral("04"));
    // Spins the event loop so that a popup wrongly queued by the late answer would be counted.
    QTest::qWait(20);
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(popups, 0);
}

TEST_F(Panel, AcknowledgedRequestLetsTheRecordPopUp)
{
    p->setreportchecked(21, true);
    p->addreportobject(asnasset, 5, QStringLiteral("Truck"));
    QTimer::singleShot(0, p.get(), [this] { p->processrequestmessage(QStringLiteral("04")); });
    p->requestbtnClick();
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(cancelled.isEmpty());
    // Not sent: the record is removed again.
    p->fsendhook = [](const QString&) { return false; };
    // No answer is queued this time: a failed send has to end the request by itself. The count
    // goes from 0 to 1, as the first request's record was kept.
    p->requestbtnClick();
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(messages.last(), QStringLiteral("Unable to send Report request"));
}

TEST_F(Panel, StatusListSelectAndQuickSelect)
{
    auto* list = p->statuslist;
    list->clear();
    for (int code : {15, 16, 7, 3}) {
        auto* item = new QListWidgetItem(QStringLiteral("code %1").arg(code), list);
        item->setData(Qt::UserRole, code);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Code 3 starts checked to show that quickselect adds checks and leaves those already set:
        // 15 and 16 join it, 7 does not.
        item->setCheckState(code == 3 ? Qt::Checked : Qt::Unchecked);
    }
    p->quickselect(drivereportevents);
    QList<int> checked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            checked << list->item(i)->data(Qt::UserRole).toInt();
    EXPECT_EQ(checked, (QList<int>{15, 16, 3}));
    // With filter 2 set and all four items checked, none may be visible; filter 0 brings the first
    // one back.
    p->showonlytoggle(2);
    p->selectallstatus(true);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(list->item(i)->isHidden());
    p->showonlytoggle(0);
    EXPECT_FALSE(list->item(0)->isHidden());
}

TEST_F(Panel, SectionBadgesCountCheckedReports)
{
    QTreeWidgetItem* trips = p->reportlist->topLevelItem(0);
    p->setreportchecked(21, true);
    p->setreportchecked(1, true);
    EXPECT_EQ(trips->text(1), QStringLiteral("2"));
    p->unselectallreports();
    EXPECT_TRUE(trips->text(1).isEmpty());
}

// The asset grid's first column is an image of the object's kind, no text:
// image 0 of the panel's list for kinds 0 to 3, none for others.
TEST_F(Panel, TheObjectTypeColumnShowsAnImage)
{
    p->resize(400, 500);
    // Lays the panel out as if shown, so cell positions are real, without opening a window.
    p->setAttribute(Qt::WA_DontShowOnScreen);
    p->show();
    p->addreportobject(asnasset, 5, QStringLiteral("A Truck"));
    p->addreportobject(asngroup, 6, QStringLiteral("B Group"));
    p->addreportobject(aassetselnoids(7), 7, QStringLiteral("C Other"));
    p->refreshassetlist();
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(p->assetgrid->columnWidth(0), 26);
    EXPECT_TRUE(p->assetmodel->headerData(0, Qt::Horizontal).toString().isEmpty());
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const QModelIndex cell = p->assetmodel->index(r, 0);
        EXPECT_FALSE(p->assetmodel->data(cell, Qt::DisplayRole).isValid()) << "no text";
        EXPECT_FALSE(p->assetmodel->flags(cell) & Qt::ItemIsEditable);
        const QVariant image = p->assetmodel->data(cell, Qt::DecorationRole);
        if (r < 2) {
            ASSERT_TRUE(image.canConvert<QIcon>());
            EXPECT_EQ(image.value<QIcon>().pixmap(16, 16).toImage(), p->fimages.first().pixmap(16, 16).toImage());
        } else {
            EXPECT_FALSE(image.isValid());
        }
    }
    // What the operator sees: the cell is drawn with the image, and the cell
    // of another kind is blank (no "7").
    // The "Assets" page, as the operator picks it from the page list.
    QListWidgetItem* assetspage = p->pagelist->findItems(QStringLiteral("Assets"), Qt::MatchExactly).value(0);
    ASSERT_NE(assetspage, nullptr);
    QTest::mouseClick(p->pagelist->viewport(), Qt::LeftButton, {}, p->pagelist->visualItemRect(assetspage).center());
    ASSERT_TRUE(p->assetgrid->isVisible());
    // Selection and current cell are cleared because their highlight would put extra colours into
    // the grabbed cells.
    p->assetgrid->clearSelection();
    p->assetgrid->setCurrentIndex(QModelIndex());
    const auto shot = [&](int row) {
        // One pixel is cut from each side to leave out the grid lines.
        const QRect rect = p->assetgrid->visualRect(p->assetmodel->index(row, 0)).adjusted(1, 1, -1, -1);
        return p->assetgrid->viewport()->grab(rect).toImage();
    };
    const QImage first = shot(0), other = shot(2);
    bool coloured = false;
    for (int x = 0; x < first.width(); ++x)
        for (int y = 0; y < first.height(); ++y)
            coloured = coloured || (qBlue(first.pixel(x, y)) > qRed(first.pixel(x, y)) + 60);
    EXPECT_TRUE(coloured);
    QSet<QRgb> colours;
    for (int x = 0; x < other.width(); ++x)
        for (int y = 0; y < other.height(); ++y)
            colours.insert(other.pixel(x, y));
    // A single colour means bare background; a drawn digit or icon would add more.
    EXPECT_EQ(colours.size(), 1);
}
