/*
 * Checks the notification, alarm and video lists of the main window and the popups that announce
 * new notices. Tests put rows into the database, open a list with its button and read the controls
 * through row(). All three lists share one panel and one list controller, so opening one replaces
 * another. Commands given on a row reach a fake service whose recorded requests are inspected;
 * those requests and the reloads they cause can come later, so they are awaited with the VO_TRY
 * macros.
 */
#include "shell/storedvideofixture.h"

#include "comms/zqsecurity.h"
#include "foundation/listcontrolobject.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "shell/notifydisplayfrme.h"
#include "support/fakevideorow.h"

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include <mutex>

namespace {

// Adds a window tall enough for several rows, fake video rows and a way to insert notices to the
// stored video fixture.
class Lists : public StoredVideoWindow
{
protected:
    void SetUp() override
    {
        StoredVideoWindow::SetUp();
        open();
        // The height decides how many rows fit in the panel; the notification test counts on
        // exactly five.
        form->resize(1200, 1000);
        form->show();
        // Must be set before the video list is opened, otherwise its rows are of another type and
        // row<FakeVideoRow>() returns null.
        form->storedvideo.newvideorow = [](QWidget* owner) { return new FakeVideoRow(owner); };
    }
    // Inserts a notice that is neither viewed nor read. The chained arg() calls fill the lowest
    // marker still free, so their order must follow the marker numbers. The texts go between
    // single quotes in the SQL and must not contain any.
    void addnotice(qint64 refno, int msgtype, int status, const QString& title, const QString& details,
                   const QString& statusmsg, const QString& refdetails, int tick = 0)
    {
        exec(QStringLiteral("INSERT INTO NOTIFYCONTROL (refno,msgtype,title,details,viewed,msgread,status,statusmsg,"
                            "refdetails,tickvalue,ticktime) VALUES (%1,%2,'%3','%4',0,0,%5,'%6','%7',%8,0)")
                 .arg(refno).arg(msgtype).arg(title, details).arg(status).arg(statusmsg, refdetails).arg(tick));
    }
    // Returns null both when the list has no item at that index and when its control is of another
    // type. The list owns the control.
    template <class T>
    T* row(int i)
    {
        zqlistitem* it = form->notifylistcontroller->item(i);
        return it ? dynamic_cast<T*>(it->control()) : nullptr;
    }
};

} // namespace

// Uses the frame alone, without window or database. Start and busy share the Cancel button and the
// action nstbusy, while the unknown status 9 hides the button and falls back to nstcomplete.
TEST(NotifyDisplayFrame, WorkButtonAndTicksFollowTheStatus)
{
    Tnotifydisplayframe f;
    struct Case
    {
        int status;
        bool shown;
        const char* hint;
        anotifystatustypes action;
    };
    const Case cases[] = {{nststart, true, "Cancel", nstbusy},      {nstbusy, true, "Cancel", nstbusy},
                          {nsterror, true, "Remove", nstcomplete},  {nstcomplete, false, "", nstcomplete},
                          {nstdownload, true, "Download", nstdownload}, {nstinfo, true, "Remove", nstcomplete},
                          {nstmsg, true, "Read", nstmsg},           {9, false, "", nstcomplete}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        f.setworkbtn(std::uint8_t(c.status), true);
        // The frame is never shown, so isVisible() would be false for its children in every case;
        // isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!f.workbtn->isHidden(), c.shown);
        if (c.shown)
            EXPECT_EQ(f.workbtn->toolTip(), c.hint);
        EXPECT_EQ(f.ActionBtnType(), c.action);
    }
    const QWidget* ticks[] = {f.tick0, f.tick1, f.tick2, f.tick3};
    // The value is the index of the one box to show. 255 matches none of them, so all four stay
    // hidden.
    for (int v : {0, 1, 2, 3, 255}) {
        f.settickboxes(std::uint8_t(v));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(!ticks[i]->isHidden(), i == v) << v << " " << i;
    }
}

TEST_F(Lists, NotificationRowsShowTheirStatusAndPaintingMarksThemViewed)
{
    addnotice(1, nctrequest, nstbusy, "Movement", "Video Download", "Busy", "<a>1</a>", 1);
    addnotice(2, nctinfo, nstinfo, "Notice", "", "Hello", "");
    addnotice(3, ncterror, nsterror, "Fault", "Detail", "Failed", "<a>1</a>");
    // Has a tick value of 2 but an error status; the row is expected to report 255, no tick. Only
    // the busy request, the first one, keeps its value.
    addnotice(4, nctrequest, nsterror, "Report", "", "Refused", "<a>1</a>", 2);
    addnotice(5, nctrequest, nstdownload, "Report", "", "Ready", "<a>1</a>");
    addnotice(6, nctinfo, nstinfo, "Below", "", "x", "");
    addnotice(7, nctinfo, nstinfo, "Below", "", "y", "");
    form->notifywindowbtnClick(form->notificationwindowbtn);
    ASSERT_EQ(form->factivenotifypanel, nptnotification);
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 5);  // the panel holds five rows here
    struct Want
    {
        const char* html;
        int tick;
        anotifystatustypes action;
    };
    // Requests get an image before their status text, and drop the small details line when they
    // have no details. The other types get no image, and the notice without details keeps that
    // line with a single space in it.
    const Want want[] = {
        {"<P align=\"left\"><B><U>Movement</U></B><BR><FONT size=\"7\">Video Download</FONT><BR>"
         "<IMG src=\"idx:2\" align=\"middle\">  Busy</P>",
         1, nstbusy},
        {"<P align=\"left\"><B><U>Notice</U></B><BR><FONT size=\"7\"> </FONT><BR>Hello</P>", 255, nstcomplete},
        {"<P align=\"left\"><B><U>Fault</U></B><BR><FONT size=\"7\">Detail</FONT><BR>Failed</P>", 255, nstcomplete},
        {"<P align=\"left\"><B><U>Report</U></B><BR><IMG src=\"idx:3\" align=\"middle\">  Refused</P>", 255,
         nstcomplete},
        {"<P align=\"left\"><B><U>Report</U></B><BR><IMG src=\"idx:5\" align=\"middle\">  Ready</P>", 255,
         nstdownload},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto* f = row<Tnotifydisplayframe>(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->htmltext(), want[i].html);
        EXPECT_EQ(f->TickValue(), want[i].tick);
        EXPECT_EQ(f->ActionBtnType(), want[i].action);
        EXPECT_EQ(f->RefNo(), std::uint64_t(i + 1));
    }
    // Only the five rows that were painted count as viewed; 6 and 7 lie below the visible part.
    EXPECT_EQ(column("SELECT refno FROM NOTIFYCONTROL WHERE viewed=1 ORDER BY refno"),
              (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(form->notificationwindowbadgepanel->isHidden());

    // Closing the list purges the viewed finished rows and counts the rest.
    form->notifywindowbtnClick(form->notificationwindowbadge);
    EXPECT_EQ(form->factivenotifypanel, nptclosed);
    EXPECT_FALSE(form->notifypanel->isVisible());
    // The viewed rows 2, 3 and 4 are finished and go. Row 1 is still busy and row 5 still waits
    // for its download, so both stay although viewed, and 6 and 7 were never seen. That leaves the
    // 4 shown on the badge.
    EXPECT_EQ(column("SELECT refno FROM NOTIFYCONTROL ORDER BY refno"), (QStringList{"1", "5", "6", "7"}));
    EXPECT_EQ(form->notificationwindowbadge->text(), "4");
    EXPECT_FALSE(form->notificationwindowbadgepanel->isHidden());
}

TEST_F(Lists, CancellingARequestOfTheServiceSendsCancelAndRemovesTheRowAtOnce)
{
    // The leading zero in this reference matters: the service must receive all sixteen hex digits,
    // as the body checked below shows.
    addnotice(0x0123456789ABCDEF, nctrequest, nstbusy, "Report", "", "Busy", "<reqid>1</reqid>");
    addnotice(9, nctinfo, nstinfo, "Notice", "", "Hello", "");
    form->notifywindowbtnClick(form->notificationwindowbtn);
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 2);
    auto* f = row<Tnotifydisplayframe>(1);  // rows by reference: 9 first
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->RefNo(), 0x0123456789ABCDEFu);
    f->genericonclick(f->workbtn);
    // Checked without waiting: the row leaves the table during the click, before the service is
    // known to have the request.
    EXPECT_EQ(column("SELECT refno FROM NOTIFYCONTROL"), QStringList{"9"});
    // Returns an empty request while none has been sent, so the wait below can call it repeatedly.
    const auto cancel = [this] {
        for (const auto& r : functions->requests())
            if (r.dataid == "CANCELREQUEST")
                return r;
        return FakeFunctions::Request{};
    };
    VO_TRY_VERIFY(cancel().dataid == "CANCELREQUEST");
    EXPECT_EQ(cancel().cmd, 8);
    EXPECT_EQ(cancel().body, "0123456789ABCDEF");
    VO_TRY_COMPARE(form->notifylistcontroller->itemcount(), 1);
    // A cancel is held in this list only until it has been dealt with.
    EXPECT_TRUE(form->requestcancellist.empty());
}

TEST_F(Lists, AlarmListOpensEmptyAndNotesTheMissingTable)
{
    // The sink may be called from other threads, so the titles are collected under a lock.
    std::mutex lock;
    QStringList log;
    vo::debuglog::setEnabled(true);
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        log << e.title;
    });
    form->notifywindowbtnClick(form->alarmwindowbtn);
    // The sink captures the lock and the list by reference, so it is removed before the list is
    // read and well before both go out of scope.
    vo::debuglog::setExtraSink({});
    EXPECT_EQ(form->factivenotifypanel, nptalarm);
    EXPECT_TRUE(form->notifypanel->isVisible());
    EXPECT_EQ(form->notifylistcontroller->itemcount(), 0);
    EXPECT_TRUE(log.contains("opennotifytables alarms does not exists"));
    // Another list's button opens that one at once.
    form->notifywindowbtnClick(form->videowindowbadgepanel);
    EXPECT_EQ(form->factivenotifypanel, nptvideo);
    EXPECT_TRUE(form->notifypanel->isVisible());
}

TEST_F(Lists, VideoRowsCarryTheirChannelsAndViewedRequestsCanBeHidden)
{
    makevideotable();
    // Seven channels are stored for one request although a row carries only six, so the last one
    // must be left out. Download references are 50 plus the channel number.
    for (int c = 1; c <= 7; ++c)
        addchannel(5, 500, 50 + c, c, mdscompleted, mdrdownloaded, false, 300);
    addchannel(6, 600, 60, 1, mdscompleted, mdrdownloaded, true, 200);  // seen by its owner
    addchannel(7, 700, 70, 1, mdscompleted, mdrnodata, false, 100);     // finished without video
    form->notifywindowbtnClick(form->videowindowbtn);
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 3);
    auto* first = row<FakeVideoRow>(0);
    ASSERT_NE(first, nullptr);
    const zqstoredvideoobject& r = first->frecord;
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.deviceid, 5u);
    EXPECT_EQ(r.requestref, 500u);
    EXPECT_EQ(r.deviceno, "SN1");
    EXPECT_EQ(r.assetname, "Truck 7");
    EXPECT_EQ(r.channelcount, 6);
    EXPECT_EQ(r.channels[5].channel, 6);
    // The array starts at 0, so index 5 is channel 6 with reference 50 + 6 = 56.
    EXPECT_EQ(r.channels[5].downloadref, 56u);
    EXPECT_EQ(r.channels[0].serverhostinfo, "10.0.0.1");
    EXPECT_EQ(r.channels[0].serverport, 29400);
    EXPECT_FALSE(r.ownerviewed);
    EXPECT_TRUE(row<FakeVideoRow>(1)->frecord.ownerviewed);
    // Stored as not viewed, yet it reads as viewed, because a request that finished without video
    // has nothing left to watch.
    EXPECT_TRUE(row<FakeVideoRow>(2)->frecord.ownerviewed);

    // Play: every downloaded channel, in step, with the ids of a request not yet seen.
    first->fclickprocedure(first, first->playbtn(), nullptr);
    ASSERT_EQ(played.size(), 6u);
    for (const avideopanelplay& p : played) {
        EXPECT_EQ(p.requesttype, vcrremotefileplay);
        // One reference shared by all six players keeps them in step; it also must not be 0, as
        // checked after the loop.
        EXPECT_EQ(p.file.syncref, played[0].file.syncref);
        EXPECT_EQ(p.file.deviceid, 5u);
        EXPECT_EQ(p.file.requestref, 500u);
        EXPECT_EQ(p.file.unitid, "SN1");
    }
    EXPECT_NE(played[0].file.syncref, 0u);
    // Index 2 is channel 3, hence 50 + 3 = 53 in both the file name and the reference.
    EXPECT_EQ(played[2].file.playfile, "f53.vvf");
    EXPECT_EQ(played[2].file.downloadref, 53u);

    // Hides the two viewed requests and leaves one row of three. Playing request 500 has not made
    // it viewed, so it is the one that stays. The tooltip now names the opposite action.
    form->viewedcheckbtnClick();
    EXPECT_EQ(form->viewedcheckbtn->toolTip(), "Display Viewed Videos");
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 1);
    EXPECT_EQ(row<FakeVideoRow>(0)->frecord.requestref, 500u);
}

TEST_F(Lists, PopupsShowOneAtATimeAndWaitWhileTheListIsOpen)
{
    // Each request adds a row to the table and a popup to the queue. The trigger then shows the
    // first popup, which leaves one queued while the badge counts both rows.
    ASSERT_TRUE(nc()->addrequest("first", "A", "<x>1</x>", 11));
    ASSERT_TRUE(nc()->addrequest("second", "B", "<x>1</x>", 12));
    form->notificationtrigger(nullptr);
    ASSERT_NE(notifypanel(), nullptr);
    EXPECT_TRUE(notifypanel()->htmltext().contains("A first Requested"));
    EXPECT_EQ(form->notificationwindowbadge->text(), "2");
    // A trigger while one shows leaves the queue alone.
    form->notificationtrigger(nullptr);
    EXPECT_EQ(nc()->getpopupmsgcount(), 1);
    // The window moves: the popup keeps its corner.
    form->move(form->pos() + QPoint(35, 25));
    const QRect frame = form->frameGeometry();
    // The popup sits 20 pixels from the right edge of the window frame and 10 above the status
    // bar. It follows the move a little later, so its position is awaited.
    VO_TRY_COMPARE(notifypanel()->pos(),
                   QPoint(frame.left() + frame.width() - notifypanel()->width() - 20,
                          frame.top() + frame.height() - form->statusBar()->height() - notifypanel()->height() - 10));
    // Closing a popup brings up the next one without another trigger. When the queue is empty the
    // panel goes away.
    notifypanel()->closepopup();
    VO_TRY_VERIFY(notifypanel() && notifypanel()->htmltext().contains("B second Requested"));
    EXPECT_EQ(nc()->getpopupmsgcount(), 0);
    notifypanel()->closepopup();
    VO_TRY_VERIFY(notifypanel() == nullptr);

    // With the list open nothing is queued or shown; the list reloads instead.
    form->notifywindowbtnClick(form->notificationwindowbtn);
    // The popups were closed, but both requests are still in the table and so in the list.
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 2);
    ASSERT_TRUE(nc()->addrequest("third", "C", "<x>1</x>", 13));
    form->notificationtrigger(nullptr);
    EXPECT_EQ(notifypanel(), nullptr);
    EXPECT_EQ(nc()->getpopupmsgcount(), 0);
    EXPECT_EQ(form->notifylistcontroller->itemcount(), 3);
}

TEST_F(Lists, VideoRowCommandsAskFirstAndGoToTheService)
{
    makevideotable();
    // The two channels differ in state: the one at index 0 is downloaded, the one at index 1 is
    // still downloading. The commands below pick between them by that index.
    addchannel(5, 500, 51, 1, mdscompleted, mdrdownloaded);
    addchannel(5, 500, 52, 2, mdsdownloading, mdrdownloading);
    form->notifywindowbtnClick(form->videowindowbtn);
    ASSERT_NE(row<FakeVideoRow>(0), nullptr);
    // The row is taken anew for every command: the list rebuilds its rows
    // whenever it reloads, which the waits for the service let happen.
    const auto click = [this](QObject* (FakeVideoRow::*control)() const, const ageneralinfoobj* cmd) {
        FakeVideoRow* r = row<FakeVideoRow>(0);
        // A fatal assertion inside a lambda leaves only the lambda, so the test itself would go on
        // after a missing row.
        ASSERT_NE(r, nullptr);
        // A command arrives either as the pressed button or as the cmd object. A null control
        // means that cmd says what to do.
        r->fclickprocedure(r, control ? (r->*control)() : nullptr, cmd);
    };
    // Counts over the whole test, not since the last call.
    const auto sent = [this](const char* dataid) {
        int n = 0;
        for (const auto& q : functions->requests())
            n += q.dataid == QLatin1String(dataid);
        return n;
    };
    ageneralinfoobj reset;
    reset.stringinfo = "RESET";
    // The index starts at 0, so 1 is shown to the user as "Reset Channel 2".
    reset.numberinfo = 1;
    answeryes = false;
    click(nullptr, &reset);
    EXPECT_EQ(messages, QStringList{"Reset Channel 2"});
    answeryes = true;
    click(nullptr, &reset);
    // One request for two clicks: the refused question sent nothing.
    VO_TRY_COMPARE(sent("VIDEORERQUEST"), 1);
    // A channel not downloaded yet is not copied here.
    int jobs = 0;
    // Counts the jobs asked for and returns none, so no download is started.
    form->storedvideo.newdownloadjob = [&jobs](const QString&) {
        ++jobs;
        return std::unique_ptr<aremotevideodownloadjob>();
    };
    ageneralinfoobj local;
    local.stringinfo = "LOCALDOWNLOAD";
    local.numberinfo = 1;
    click(nullptr, &local);
    EXPECT_EQ(jobs, 0);
    // Index 0 is the downloaded channel, so this time a job is requested.
    local.numberinfo = 0;
    click(nullptr, &local);
    EXPECT_EQ(jobs, 1);
    // The lock button toggles the request's lock on the service.
    click(&FakeVideoRow::lockedbtn, nullptr);
    VO_TRY_COMPARE(sent("VIDEOLOCKCHANGE"), 1);
    // The lock change went out on its own and did not repeat the reset.
    EXPECT_EQ(sent("VIDEORERQUEST"), 1);
}
