/*
 * Runs the asset grid's commands, mostly from its context menu, and checks what leaves the grid:
 * function requests, video downloads asked of the window, registrations on the map and questions
 * to the operator. Set-up loads a grid against a hub whose requests are answered inside the test.
 * The operator's rights sit in shared options that a test changes before it opens the menu. Tests
 * then mark rows with select(), trigger an item with choose() and read the outcome from the lists
 * kept by the fakes.
 */
#include "assets/assetcommands.h"

#include "assetfakewindow.h"
#include "assetmanagefrme_fixture.h"
#include "assets/assetmenu.h"
#include "data/commfunctions.h"
#include "data/options.h"
#include "foundation/smallbusypanel.h"
#include "demohub/assethostservice.h"
#include "shell/mainformservices.h"
#include "support/fakefunctions.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QItemSelectionModel>
#include <QMenu>

namespace {

// The main window as the grid's commands reach it.
class gridwindow : public tassetfakewindow
{
public:
    // Stored-video downloads asked: "asset type".
    QStringList downloads;
    bool executevideodownload(std::uint32_t asset, std::uint8_t type, std::uint32_t, std::uint32_t,
                              std::uint8_t) override
    {
        downloads << QStringLiteral("%1 %2").arg(asset).arg(type);
        return true;
    }
};

// A grid over organisation 1111's 12 assets ("Asset 001".., odd ones with a
// recorder), the function requests and the position correction answered by the
// service side, the operator a privileged organisation administrator.
class AssetGridCommands : public AssetPanelFixture
{
protected:
    // Attached to the hub that the base fixture owns; it keeps the function requests the tests
    // look at.
    FakeFunctions functions{hub};
    tassethostservice hostservice;
    int hostanswerer = 0;
    std::unique_ptr<zqcommfunctionobject> funcs;
    gridwindow window;
    std::unique_ptr<Tassetmanageframe> frame;
    aoptionsobj& opts = options();
    // Copied while the fixture is constructed, before any SetUp step changes the shared options,
    // and written back at the end of TearDown. Without it the rights given in one test would carry
    // over to the next.
    aoptionsobj held = opts;
    QStringList questions;
    // The reply given to each confirmation; false plays an operator who declines.
    bool answer = true;

    void SetUp() override
    {
        AssetPanelFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        // The lambda captures this fixture, so TearDown has to remove it by the returned number
        // before the fixture is gone.
        hostanswerer = hub.addRequestAnswerer([this](const thubserver::Received& r) { return hostservice.answer(r); });
        funcs = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, engine.get());
        window.functions = funcs.get();
        // Set before the grid is built and cleared only after it is destroyed, so the grid finds
        // the window for its entire life.
        setmainformservices(&window);
        opts.userlevel = ulorg;
        opts.functionlevel = fladministrator;
        // A set of bits indexed by the uf constants: positions 0 and 3 would give 1 | 8 = 9. The
        // cast brings the wider result back to the 16-bit field.
        opts.userfunctions = std::uint16_t((1u << ufadmin) | (1u << ufassetmanage));
        servepackage(aotorg, korg, 12);
        frame = std::make_unique<Tassetmanageframe>();
        // Takes the place of the confirmation dialog: the question is kept and the answer returned
        // at once, so no test waits for an operator.
        frame->fcommands->fconfirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        frame->resize(1000, 600);
        frame->show();
        frame->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
        VO_TRY_VERIFY(!frame->mainspinner->active() && frame->firstdataloaded);
        // The tests address rows by number, so a load of any other size stops here and the test
        // body does not run.
        ASSERT_EQ(frame->mainsource->rowCount(), 12);
    }
    // Runs even when SetUp has returned early, so frame and funcs may still be null and
    // hostanswerer zero.
    void TearDown() override
    {
        // The grid and the function object go while the engine they use lives.
        frame.reset();
        setmainformservices(nullptr);
        funcs.reset();
        hub.removeRequestAnswerer(hostanswerer);
        AssetPanelFixture::TearDown();
        opts = held;
    }
    void destroypanels() override { frame.reset(); }

    // Selects the grid rows in this order, the last one current.
    void select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* m = frame->datagrid->selectionModel();
        m->clearSelection();
        // The Select flag adds to what is already selected, and Rows widens each index to its full
        // row. After select({4, 1}) both rows are selected and row 1 is current.
        for (int r : rows)
            m->setCurrentIndex(frame->mainsource->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Opens the grid's menu as a right click does.
    QMenu* openmenu()
    {
        frame->contextmenu(frame->datagrid->viewport()->mapToGlobal(QPoint(5, 5)));
        // Hiding the menu leaves the visibility of its actions as it was set on opening, so they
        // can still be read and triggered.
        frame->assetpopupmenu->hide();
        return frame->assetpopupmenu;
    }
    void choose(const char* item)
    {
        QAction* a = findassetmenuitem(openmenu(), QLatin1String(item));
        // An ASSERT leaves only this function: a missing item fails the test, but the caller goes
        // on with its next line.
        ASSERT_NE(a, nullptr) << item;
        a->trigger();
    }
    // Goes from grid row to record number to asset, so the tests compare against the loaded data
    // and not against fixed ids.
    std::uint32_t assetofrow(int row) const { return frame->selectionrowof(frame->mainsource->recnoofrow(row)).assetid; }
};

} // namespace

TEST_F(AssetGridCommands, TheRightClickMenuFollowsTheRowAndTheRights)
{
    select({0});
    QMenu* menu = openmenu();
    // Holds the menu variable by reference, so it looks in the newest menu after each reopening.
    // An item that is not found counts as not shown.
    auto shown = [&](const char* item) {
        QAction* a = findassetmenuitem(menu, QLatin1String(item));
        return a && a->isVisible();
    };
    EXPECT_TRUE(shown("Poll1"));
    EXPECT_TRUE(shown("newmenu")); // ufassetmanage with function privilege
    EXPECT_FALSE(shown("PreferredHostSettingsmenu")); // not a system user
    EXPECT_FALSE(shown("AssetDeviceSetup1")); // neither set-up right
    EXPECT_FALSE(shown("SelectMapAssetsmenu"));

    // With the set-up view right added, which of the two set-up entries appears depends on the row
    // alone.
    opts.userfunctions |= std::uint16_t(1u << ufasetupview);
    // Device 5xx and a recorder 9xx on odd assets: the submenu; even: the single item.
    for (int row = 0; row < 2; ++row) {
        select({row});
        const aselectionrow r = frame->selectionrowof(frame->currentrecno());
        menu = openmenu();
        const bool both = r.videodevice != 0;
        EXPECT_EQ(shown("AssetDevicesubmenuSetup"), both) << r.assetid;
        EXPECT_EQ(shown("AssetDeviceSetup1"), !both) << r.assetid;
    }
    // An organisation supervisor has no function privilege.
    opts.functionlevel = flsupervisor;
    // The menu is opened again because a change in the options shows only in a newly opened menu.
    menu = openmenu();
    EXPECT_FALSE(shown("newmenu"));
}

TEST_F(AssetGridCommands, SelectionTextsAreTheRowsInSelectionOrder)
{
    select({4});
    QString text;
    frame->buildgenericselected(text);
    // The asset number is padded with zeros to three places, so asset 5 would read "Asset 005".
    EXPECT_EQ(text, QStringLiteral("<D0><DD-1>%1</DD-1><DD-2>Asset %2</DD-2></D0>")
                        .arg(assetofrow(4))
                        .arg(assetofrow(4), 3, 10, QLatin1Char('0')));
    select({4, 1});
    frame->buildgenericassetidselected(text);
    // Row 4 was selected first and so takes D0, although row 1 stands above it in the grid.
    EXPECT_EQ(text, QStringLiteral("<D0>%1</D0><D1>%2</D1>").arg(assetofrow(4)).arg(assetofrow(1)));
    // While the spinner turns the rows are being renewed: nothing to give.
    frame->mainspinner->setactive(true);
    // Pointers to the member functions let one loop check the three builders.
    for (void (Tassetmanageframe::*build)(QString&) :
         {&Tassetmanageframe::buildgenericselected, &Tassetmanageframe::buildgenericassetidselected,
          &Tassetmanageframe::buildprofileselected}) {
        // A leftover text shows that each builder clears its argument and does not merely leave it
        // alone.
        text = QStringLiteral("stale");
        (frame.get()->*build)(text);
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
    frame->mainspinner->setactive(false);
    // The selection was not touched in between, so the same call gives text again as soon as the
    // spinner stops.
    frame->buildgenericassetidselected(text);
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(AssetGridCommands, PollAndOutputsActOnTheSelectionAndKeepIt)
{
    select({2, 0});
    choose("Poll1");
    ASSERT_TRUE(functions.waitForRequests(1));
    // Row 2 was chosen before row 0 and comes first in the request, so polling keeps the order of
    // selection too.
    EXPECT_TRUE(functions.requests()[0].body.contains(
        QStringLiteral("<assets><D0>%1</D0><D1>%2</D1></assets>").arg(assetofrow(2)).arg(assetofrow(0))))
        << functions.requests()[0].body.toStdString();
    EXPECT_EQ(frame->selectedrows().size(), 2);

    opts.userfunctions |= std::uint16_t(1u << ufassetcontrol);
    answer = false;
    choose("Output1activate");
    // Two rows are still selected after the poll, so the question names "Multiple Assets" and not
    // one description.
    ASSERT_EQ(questions, QStringList{outputquestion(true, 1, QStringLiteral("Multiple Assets"))});
    // The poll remains the only request: declining the question sends nothing.
    EXPECT_EQ(functions.requests().size(), 1u);
}

TEST_F(AssetGridCommands, CorrectLastPositionAsksOnceForSeveralRowsAndSendsThemInOrder)
{
    // The function service also records other requests, so only those with this data id are
    // picked. Each call builds a new list from what has arrived so far.
    auto corrections = [this] {
        std::vector<FakeFunctions::Request> found;
        for (const FakeFunctions::Request& r : functions.requests())
            if (r.dataid == QLatin1String("REMOVEFUTUREPOSITIONS"))
                found.push_back(r);
        return found;
    };
    // The rows are deliberately out of order, so a request sorted by row would not match the text
    // expected below.
    select({3, 1, 5});
    answer = false;
    choose("CorrectLastPosition1");
    ASSERT_EQ(questions.size(), 1);
    // The text is compared whole, including the two spaces before the question mark.
    EXPECT_EQ(questions[0], QStringLiteral("Are you sure you want to correct the Last Position for multiple Vehicles  ?"));
    EXPECT_TRUE(corrections().empty());

    answer = true;
    // Taken before the command, so a higher count afterwards shows a load that the command caused.
    const int loads = service.count(QStringLiteral("ASSETTABLE"));
    choose("CorrectLastPosition1");
    ASSERT_EQ(corrections().size(), 1u);
    EXPECT_EQ(corrections()[0].cmd, 8);
    EXPECT_EQ(corrections()[0].body, QStringLiteral("<D0>%1</D0><D1>%2</D1><D2>%3</D2>")
                                         .arg(assetofrow(3))
                                         .arg(assetofrow(1))
                                         .arg(assetofrow(5)));
    // The OK answer reloads the grid for the same requestor.
    VO_TRY_VERIFY(service.count(QStringLiteral("ASSETTABLE")) > loads);
    // The next selection has to wait for the reload to end, as the selection texts are empty while
    // the spinner turns.
    VO_TRY_VERIFY(!frame->mainspinner->active());

    // One row asks nothing.
    questions.clear();
    select({2});
    choose("CorrectLastPosition1");
    EXPECT_TRUE(questions.isEmpty());
    // The recorded requests are not cleared, so the correction for the single row is the second
    // one, at index 1.
    ASSERT_EQ(corrections().size(), 2u);
    EXPECT_EQ(corrections()[1].body, QStringLiteral("<D0>%1</D0>").arg(assetofrow(2)));
}

TEST_F(AssetGridCommands, WithoutAdminRightsNoHostDialogOpens)
{
    // At system level the host item can be chosen, unlike for the organisation operator of the
    // set-up, and with opensiteadmin off choosing it must lead nowhere.
    opts.userlevel = ulsystem;
    opts.opensiteadmin = false;
    select({0});
    choose("PreferredHostSettingsmenu");
    // Checked from both ends: no call reached the host service and no top-level window carries the
    // dialog's title.
    EXPECT_TRUE(hostservice.calls().empty());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->windowTitle(), QStringLiteral("Asset Host Setup"));
}

TEST_F(AssetGridCommands, VideoDownloadAsksTheWindowOnlyForARowWithARecorder)
{
    int withvideo = -1, without = -1;
    // The conditional picks the variable that is assigned, so each ends up with the last row of
    // its kind. A variable still at -1 means that no such row was loaded.
    for (int r = 0; r < frame->mainsource->rowCount(); ++r)
        (frame->selectionrowof(frame->mainsource->recnoofrow(r)).videodevice ? withvideo : without) = r;
    ASSERT_GE(withvideo, 0);
    ASSERT_GE(without, 0);

    select({withvideo});
    const aselectionrow row = frame->selectionrowof(frame->currentrecno());
    frame->fcommands->videodownloadfunc();
    EXPECT_EQ(window.downloads, QStringList{QStringLiteral("%1 %2").arg(row.assetid).arg(int(row.videodevtype))});

    select({without});
    QString shown;
    // The command does not return until its message box is closed, so a later statement could not
    // close it. The timer fires inside the box's own event loop, reads the text and ends it.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            // Qt gives the text label of a QMessageBox this object name.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                shown = label->text();
            box->close();
        }
    });
    frame->fcommands->videodownloadfunc();
    EXPECT_EQ(shown, QStringLiteral("Not connected to a device able to display video"));
    // Still the single download from the first half; the row without a recorder added none.
    EXPECT_EQ(window.downloads.size(), 1);
}

TEST_F(AssetGridCommands, ADoubleClickOpensTheCardOnlyOverACellWhileTheGridDrivesAMap)
{
    QList<std::uint32_t> cards;
    // Makes a plain label in place of the real card and notes the asset it was asked for. The
    // label gets the given owner as its parent.
    frame->finfopanelfactory = [&](QWidget* owner, std::uint32_t id, aassetownertypes, std::uint32_t,
                                   amaptrackpanel*) -> QWidget* {
        cards << id;
        return new QLabel(QStringLiteral("card"), owner);
    };
    // visualRect works in viewport coordinates, the same ones that datagridDblClick takes.
    const QPoint cell = frame->datagrid->visualRect(frame->mainsource->index(2, 1)).center();
    frame->datagridDblClick(cell);
    EXPECT_TRUE(cards.isEmpty()); // no map driven

    // All assets on the map: no asset list, and the grid drives it.
    frame->displayallassetsonmap(&map);
    ASSERT_EQ(map.registrations.size(), 1u);
    EXPECT_EQ(map.registrations[0].owner, frame.get());
    EXPECT_TRUE(map.registrations[0].ids.isEmpty());
    EXPECT_EQ(frame->factivemap.get(), &map);

    frame->datagridDblClick(QPoint(5, -5)); // the title row
    frame->datagridDblClick(QPoint(5, frame->datagrid->viewport()->height() - 1)); // below the rows
    EXPECT_TRUE(cards.isEmpty());
    frame->datagridDblClick(cell);
    // Of the clicks made while the map is driven, only the one on the cell asked for a card, so
    // the list holds exactly one asset.
    EXPECT_EQ(cards, QList<std::uint32_t>{assetofrow(2)});
    ASSERT_NE(frame->assetinfocontainer, nullptr);
    EXPECT_TRUE(frame->assetinfocontainer->isVisible());
    frame->closecontainer();
    EXPECT_EQ(frame->assetinfocontainer->control(), nullptr);
}
