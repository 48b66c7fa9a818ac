// The stored-video request panel: channel state texts, the commands it hands
// its host, the rights that hide commands and the add-channels dialog.

#include "recorded_fixture.h"

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "video/recorded/storedvideodisplayfrme.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Lifts a packed time, which counts whole seconds, to the 64-bit stamp a channel's lasttimestamp
// holds, so the rows below can be written as the request's start or end plus or minus some
// seconds.
std::uint64_t stampat(std::uint32_t packed)
{
    return std::uint64_t(date_2_MSDN(int64structure(packed, 0), true));
}

// Channel numbers start at 1 while the array starts at 0, and download references run from 11. The
// default 120 seconds keep percentages easy: 30 seconds in is 25%. Owner 2001 is the user the
// panel fixture reports, so the request is the user's own unless a test changes ownerref.
zqstoredvideoobject request(int channels, int seconds = 120)
{
    zqstoredvideoobject r;
    r.valid = true;
    r.deviceid = 7;
    r.requestref = 1;
    r.starttime = gmtpacked(2026, 12, 1, 10, 0);
    r.endtime = r.starttime + std::uint32_t(seconds);
    r.assetname = QStringLiteral("Van 1");
    r.deviceno = QStringLiteral("60001");
    r.ownerref = 2001;
    r.comment = QStringLiteral("<b>note</b>");
    r.channelcount = std::uint8_t(channels);
    for (int i = 0; i < channels; ++i) {
        r.channels[std::size_t(i)].channel = std::uint8_t(i + 1);
        r.channels[std::size_t(i)].downloadref = std::uint32_t(11 + i);
    }
    return r;
}

TEST(StoredVideoChannelState, TextsByStatus)
{
    const zqstoredvideoobject r = request(1);
    struct row
    {
        nvnetdownloadstatus status;
        nvnetdownloadresult result;
        // The code reads differently by state: 8 and 4 give Init and Busy while the video is
        // available, 6 and 14 give Disabled and Error once it completed with an error.
        std::uint8_t error;
        std::uint64_t stamp;
        const char* text;
    };
    // The percentage is the stamp's place between start and end: 60 of 120 seconds is 50%. A stamp
    // one second outside either end gives 0%, as does a stamp of 0, while the end itself still
    // counts as 100%.
    const row rows[] = {
        {mdsavailable, mdrdownloading, 8, stampat(r.starttime + 30), "25% Init"},
        {mdsavailable, mdrdownloading, 4, stampat(r.starttime + 60), "50% Busy"},
        {mdsavailable, mdrdownloading, 0, 0, "0% Wait"},
        {mdsdownloading, mdrdownloading, 0, stampat(r.starttime - 1), "0%"}, // before the start
        {mdsdownloading, mdrdownloading, 0, stampat(r.endtime + 1), "0%"},   // after the end
        {mdsrequested, mdrdownloading, 0, stampat(r.endtime), "100%"},
        {mdsendpending, mdrdownloading, 0, stampat(r.starttime + 3), "2%"},  // 2.5 to the even neighbour
        {mdsindexing, mdrdownloading, 0, 0, "Process"},
        {mdsdownloaded, mdrdownloading, 0, 0, "Process"},
        {mdscompleted, mdrnodata, 0, 0, "No Video"},
        {mdscompleted, mdrerror, 6, 0, "Disabled"},
        {mdscompleted, mdrerror, 14, 0, "Error"},
        {mdscompleted, mdrdownloading, 0, 0, ""},
        {mdsdelete, mdrdownloading, 0, 0, ""},
    };
    for (const row& x : rows) {
        // A fresh channel for each row keeps one row's fields from leaking into the next.
        zqstoredvideochannelobject ch;
        ch.status = x.status;
        ch.resultstatus = x.result;
        ch.errorcode = x.error;
        ch.lasttimestamp = x.stamp;
        EXPECT_EQ(storedvideochannelstate(r, ch), QLatin1String(x.text)) << int(x.status) << " " << x.text;
    }
    // A request whose end is its start.
    zqstoredvideochannelobject ch;
    // This stamp equals both start and end, so it is not out of range, yet the span is 0 and
    // nothing can be divided by it. The state must still come out as 0%.
    ch.status = mdsdownloading;
    ch.lasttimestamp = stampat(r.starttime);
    EXPECT_EQ(storedvideochannelstate(request(1, 0), ch), "0%");
}

// The arguments are user level, function level and whether the user holds the right. The system
// level passes without the right, an agent supervisor needs it, an organisation user needs it and
// the administrator function together, and a plain user is refused even with both.
TEST(StoredVideoRights, ByLevelFunctionAndRight)
{
    EXPECT_TRUE(maystoredvideoadmin(ulsystem, fladministrator, false));
    EXPECT_TRUE(maystoredvideoadmin(ulagent, flsupervisor, true));
    EXPECT_FALSE(maystoredvideoadmin(ulagent, flsupervisor, false));
    EXPECT_TRUE(maystoredvideoadmin(ulorg, fladministrator, true));
    EXPECT_FALSE(maystoredvideoadmin(ulorg, fladministrator, false));
    EXPECT_FALSE(maystoredvideoadmin(ulorg, flsupervisor, true));
    EXPECT_FALSE(maystoredvideoadmin(uluser, fladministrator, true));
}

// Replaces the panel's links to its host with recorders. A command lands in sent as its text and
// number, such as "PLAY 1"; a click without a command lands there as "control" and the object's
// name. Error texts go to popups instead of opening a message box.
class StoredVideoPanel : public ::testing::Test
{
protected:
    Tstoredvideodisplayframe panel;
    QStringList sent;
    QStringList popups;
    bool admin = true;
    void SetUp() override
    {
        // Reads the member at call time, so a test can set admin to false after SetUp and before
        // it loads a record.
        panel.fmayadmin = [this] { return admin; };
        panel.fuserid = [] { return 2001u; };
        panel.fshowerror = [this](QWidget*, const QString& text) { popups << text; };
        panel.fclickprocedure = [this](astoredvideorowframe*, QObject* control, const ageneralinfoobj* cmd) {
            sent << (cmd ? cmd->stringinfo + QLatin1Char(' ') + QString::number(cmd->numberinfo)
                         : QStringLiteral("control ") + control->objectName());
        };
    }
};

TEST_F(StoredVideoPanel, TextColumnClicksFocusOnlyWithFewerThanFourChannels)
{
    panel.setvideorecord(request(3));
    EXPECT_EQ(panel.channelgrid->rowCount(), 3);
    panel.channelgridClickCell(1, 1);
    // The number is 0 although row 1 was clicked: a focus command does not carry the clicked row.
    EXPECT_EQ(sent, QStringList{"FOCUS 0"});
    // Emptied so that the last check sees what the four-channel click sent and nothing from the
    // click before.
    sent.clear();
    panel.setvideorecord(request(4));
    panel.channelgridClickCell(1, 1);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(StoredVideoPanel, ErrorClicksPopUpExceptDisabled)
{
    zqstoredvideoobject r = request(2);
    r.channels[0].status = mdscompleted;
    r.channels[0].resultstatus = mdrerror;
    r.channels[0].errorcode = 6;
    // Copying the whole channel leaves the error code, changed next, as the one difference between
    // the rows, so the differing popups can come from nothing else.
    r.channels[1] = r.channels[0];
    r.channels[1].errorcode = 14;
    panel.setvideorecord(r);
    EXPECT_EQ(panel.channelgrid->item(0, 1)->text(), "Disabled");
    EXPECT_EQ(panel.channelgrid->item(1, 1)->text(), "Error");
    panel.channelgridClickCell(0, 1);
    EXPECT_TRUE(popups.isEmpty());
    panel.channelgridClickCell(1, 1);
    EXPECT_EQ(popups, QStringList{"Download Error\rDownload Dropped"});
}

TEST_F(StoredVideoPanel, NothingReadyDisablesPlayAndLockAndRefusesDownload)
{
    zqstoredvideoobject r = request(2);
    // The earlier date sits in the second channel, and the tooltip must name that one, 10
    // December. Noon GMT stays on the same calendar day under any shift of less than twelve hours.
    r.channels[0].deletedate = gmtpacked(2026, 12, 20, 12, 0);
    r.channels[1].deletedate = gmtpacked(2026, 12, 10, 12, 0);
    panel.setvideorecord(r);
    EXPECT_FALSE(panel.fplaybutton->isEnabled());
    EXPECT_FALSE(panel.flockedbutton->isEnabled());
    EXPECT_TRUE(panel.flockedbutton->toolTip().startsWith("Video/s will be deleted on Thu 10 Dec 2026"))
        << panel.flockedbutton->toolTip().toStdString();
    // The y value is the grid row the menu was opened on. channelcommand takes its channel from
    // here, not from an argument, so it must be set before each command.
    panel.menuclickpos = QPoint(0, 0);
    panel.channelcommand("LOCALDOWNLOAD", true);
    EXPECT_EQ(popups, QStringList{"Video on Server not ready to be downloaded"});
    EXPECT_TRUE(sent.isEmpty());

    // One channel completed and downloaded is enough to enable play, though the other is still not
    // ready.
    r.channels[1].status = mdscompleted;
    r.channels[1].resultstatus = mdrdownloaded;
    panel.setvideorecord(r);
    EXPECT_TRUE(panel.fplaybutton->isEnabled());
    panel.menuclickpos = QPoint(0, 1);
    panel.channelcommand("LOCALDOWNLOAD", true);
    panel.channelcommand("LOCALDOWNLOAD", true); // the menu's row is used once
    panel.channelgridButtonClick(1);
    // Two entries for three calls: the second download found no row left and sent nothing. The
    // button click names its own row and does not depend on the menu position.
    EXPECT_EQ(sent, (QStringList{"LOCALDOWNLOAD 1", "PLAY 1"}));
}

TEST_F(StoredVideoPanel, AnOperatorWithoutTheRightSeesNoChannelCommandsButTheRequesterMayComment)
{
    admin = false;
    panel.setvideorecord(request(2));
    // The popup handler sets which actions are visible. A QAction keeps that flag without its menu
    // being on screen, so the test can read it straight away.
    panel.channelmenuPopup();
    EXPECT_FALSE(panel.ReRequest1->isVisible());
    EXPECT_FALSE(panel.Resume1->isVisible());
    EXPECT_FALSE(panel.Delete1->isVisible());
    EXPECT_TRUE(panel.Play1->isVisible());
    panel.videomenuPopup();
    EXPECT_TRUE(panel.ModifyCommentMenuAction->isVisible());
    EXPECT_FALSE(panel.DeleteVideoMenuAction->isVisible());
    // Hiding an action is not enough: the lock click and the reset command are called directly
    // here, past the menus, and must still send nothing.
    panel.videolockbtnclick();
    panel.menuclickpos = QPoint(0, 0);
    panel.channelcommand("RESET", false);
    EXPECT_TRUE(sent.isEmpty());

    zqstoredvideoobject other = request(2);
    // Differs from user 2001, so with admin false neither ground for editing the comment is left.
    other.ownerref = 9;
    panel.setvideorecord(other);
    panel.videomenuPopup();
    EXPECT_FALSE(panel.ModifyCommentMenuAction->isVisible());
    // The comment is shown as text, not as markup.
    EXPECT_TRUE(panel.videocomment->text().contains("&lt;b&gt;note&lt;/b&gt;"));
}

TEST_F(StoredVideoPanel, AddChannelsDialogOffersTheRecordersChannels)
{
    std::vector<std::pair<bool, int>> seen; // (sixth shown, tag of channel 1)
    std::uint8_t answer = 0;
    panel.frunchanneldialog = [&](Tvideochannelselectform& form) {
        seen.push_back({form.channelvisible(6), form.channeltag(1)});
        form.avchannelclick(1); // in the request: cannot be chosen
        return answer;
    };
    zqstoredvideoobject r = request(1);
    panel.setvideorecord(r);
    panel.AddChannels1Click();
    r.deviceno = QStringLiteral("741006001");
    panel.setvideorecord(r);
    // Bits 2 and 5 choose channels 3 and 6. The command carries the mask as a decimal number, 4 +
    // 32 = 36.
    answer = 0b100100;
    panel.AddChannels1Click();
    // Stops the test here if a dialog did not run, since the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].first);
    EXPECT_TRUE(seen[1].first) << "an R7410 recorder has six channels";
    EXPECT_EQ(seen[0].second, 99);
    EXPECT_EQ(sent, QStringList{"ADDCHANNEL 36"}) << "nothing chosen passes nothing";

    Tvideochannelselectform form;
    form.setactivechannel(1);
    form.avchannelclick(1);
    form.avchannelclick(2);
    form.avchannelclick(6); // hidden on a four-channel recorder
    EXPECT_EQ(form.SelectChannels(), 0b10);
    // The click on channel 6 was remembered while it was hidden. Showing six channels makes it
    // count without another click, so the mask grows from 0b10 to 0b100010.
    form.setchanneldisplay(6);
    EXPECT_EQ(form.SelectChannels(), 0b100010);
    // A second click takes the choice back, leaving bit 5 for channel 6.
    form.avchannelclick(2);
    EXPECT_EQ(form.SelectChannels(), 0b100000);
}

// The channel panels' colours are stored integers whose low byte is red:
// 8421504 grey for a channel of the request, 13400576 (blue 204, green 122)
// for a chosen one, 16250613 (red 245, green 246, blue 247) for a free one.
TEST(StoredVideoChannelDialog, ChannelPanelsTakeTheirStoredColours)
{
    Tvideochannelselectform form;
    const auto back = [&form](int channel) { return form.av[channel - 1]->palette().color(QPalette::Window); };
    const auto text = [&form](int channel) { return form.av[channel - 1]->palette().color(QPalette::WindowText); };
    EXPECT_EQ(back(2), QColor(245, 246, 247));
    EXPECT_EQ(text(2), QColor(Qt::black));
    form.avchannelclick(2);
    // QColor takes red first, whereas the stored integer has red in its low byte: 13400576 is 204
    // * 65536 + 122 * 256 + 0, hence 0, 122, 204.
    EXPECT_EQ(back(2), QColor(0, 122, 204));
    EXPECT_EQ(text(2), QColor(Qt::white));
    form.avchannelclick(2);
    EXPECT_EQ(back(2), QColor(245, 246, 247));
    form.setactivechannel(3);
    EXPECT_EQ(back(3), QColor(128, 128, 128));
    EXPECT_EQ(text(3), QColor(Qt::white));
}

} // namespace

// The grid keeps its narrow width; a state wider than its column is cut on
// one line with an ellipsis and read whole in the cell's tooltip.
TEST_F(StoredVideoPanel, StatesWiderThanTheirColumnAreElidedWithTheWholeTextInTheTooltip)
{
    zqstoredvideoobject r = request(4);
    r.channels[0].status = mdscompleted;
    r.channels[0].resultstatus = mdrerror;
    r.channels[0].errorcode = 6;
    r.channels[1].status = mdsindexing;
    r.channels[2].status = mdscompleted;
    r.channels[2].resultstatus = mdrnodata;
    r.channels[3].status = mdsavailable;
    r.channels[3].errorcode = 4;
    panel.resize(500, 100);
    panel.show();
    panel.setvideorecord(r);
    // Lets the pending layout run, so that the widths and cell rectangles measured below are the
    // final ones.
    QApplication::processEvents();
    EXPECT_EQ(panel.channelgrid->width(), 72);
    EXPECT_FALSE(panel.channelgrid->wordWrap());
    EXPECT_EQ(panel.channelgrid->textElideMode(), Qt::ElideRight);
    const QFontMetrics fm(panel.channelgrid->font());
    // Counts the cut texts. Without the check after the loop, the test would pass with no tooltip
    // examined if every text happened to fit.
    int wider = 0;
    for (int row = 0; row < 4; ++row) {
        const QTableWidgetItem* item = panel.channelgrid->item(row, 1);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->text().toStdString());
        // The cell lies within the grid, so what it cuts is what the operator misses.
        const QRect cell = panel.channelgrid->visualRect(panel.channelgrid->model()->index(row, 1));
        EXPECT_LE(cell.right(), panel.channelgrid->viewport()->width());
        if (fm.horizontalAdvance(item->text()) > cell.width()) {
            ++wider;
            EXPECT_EQ(item->toolTip(), item->text());
        }
    }
    // At least "Disabled" does not fit the 54 pixels left of the channel image.
    EXPECT_GT(wider, 0);
}

// The start time, date and duration keep their 75-pixel labels: each shows
// its text whole or cut with an ellipsis and the whole text in its tooltip.
TEST_F(StoredVideoPanel, TheDateLabelsShowTheirTextWholeOrElidedWithATooltip)
{
    // 14399 seconds, one short of four hours, so that hours, minutes and seconds all appear in the
    // duration.
    zqstoredvideoobject r = request(1, 3 * 3600 + 59 * 60 + 59);
    panel.resize(500, 100);
    panel.show();
    panel.setvideorecord(r);
    QApplication::processEvents();
    // The C locale fixes English day and month names whatever the machine's own locale is.
    const QLocale c = QLocale::c();
    const QDateTime s = TDateTimeToDateTime(GetLocalTime(int2date(r.starttime)));
    const QString whole[] = {c.toString(s, QStringLiteral("ddd hh:mm:ss")), c.toString(s, QStringLiteral("dd MMM yyyy")),
                             desctimediff(r.endtime - r.starttime)};
    const QLabel* labels[] = {panel.starttime, panel.startdate, panel.duration};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(whole[i].toStdString());
        const QLabel* l = labels[i];
        EXPECT_EQ(l->size(), QSize(75, 18));
        // Holds for whole and cut texts alike: what the label shows must fit inside it.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
        if (l->text() != whole[i]) {
            EXPECT_TRUE(l->text().endsWith(QChar(0x2026)));
            EXPECT_EQ(l->toolTip(), whole[i]);
        }
    }
}
