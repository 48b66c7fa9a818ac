// The stored-video picker over a local stored-video table: which requests it
// opens and when it reopens, its counter and buttons, the channels it reads,
// and the commands it carries out for its request panel.

#include "recorded_fixture.h"

#include "data/systemnotify.h"
#include "support/pickerdialogs.h"
#include "video/recorded/videolistfrme.h"

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videopickfrme.h"

#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <QTreeView>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Fixture for the picker alone: it reads table t through t.db, and its command hooks are replaced
// by lambdas that append one line of text to calls. A test can therefore compare the exact
// commands, their order and their arguments as strings, without playing or fetching a file.
class VideoPick : public ::testing::Test
{
protected:
    // The name is the tableref that record() hands over plus "_storedvideos"; change the two
    // together, or the picker finds no rows.
    tsvtable t{QStringLiteral("SVL00000001_storedvideos")};
    // Declared after t, so it is destroyed first and the picker never holds a pointer to a closed
    // table.
    std::unique_ptr<Tvideopickframe> pick;
    QStringList calls;

    void SetUp() override
    {
        pick = std::make_unique<Tvideopickframe>(nullptr, &t.db);
        pick->fvideosource = vpsvideolist;
        astoredvideocommands& c = pick->commands;
        // Builds a hook that logs the file reference under the given word. The inner lambda keeps
        // only the pointer, so pass a string literal or something that lives as long as the
        // picker.
        const auto file = [this](const char* what) {
            return [this, what](const avideofileref& f) {
                calls << QStringLiteral("%1 ch%2 %3 dev%4 dl%5 req%6 sync%7")
                             .arg(QLatin1String(what))
                             .arg(f.channel)
                             .arg(f.playfile)
                             .arg(f.deviceid)
                             .arg(f.downloadref)
                             .arg(f.requestref)
                             .arg(f.syncref);
            };
        };
        c.play = file("play");
        c.download = file("download");
        c.convert = file("convert");
        // A fixed reference, so that a log line shows whether a file was started with the shared
        // sync reference or with 0.
        c.packednow = [] { return 4242u; };
        // Logs the question and answers yes, so the command behind it goes on and its own line
        // follows the "ask" line.
        c.askyesno = [this](const QString& q) {
            calls << "ask " + q;
            return true;
        };
        c.mayadmin = [] { return true; };
        c.rerequest = [this](std::uint32_t d, std::uint32_t r, bool full) {
            calls << QStringLiteral("rerequest %1 %2 %3").arg(d).arg(r).arg(full);
            return true;
        };
        c.togglelocked = [this](const QString& table, std::uint32_t d, std::uint32_t r) {
            calls << QStringLiteral("lock %1 %2 %3").arg(table).arg(d).arg(r);
            return true;
        };
    }
    // Adds one row per channel of a request. The download reference is request * 10 + channel, so
    // request 1 channel 2 gets 12; it stays unique only while a request has fewer than ten
    // channels. Channels up to readyupto are completed and downloaded with a file name such as
    // f12.vvf, the rest keep the defaults of tsvrow.
    void add(std::uint32_t request, int channels, std::uint32_t start, int readyupto = 0)
    {
        for (int c = 1; c <= channels; ++c) {
            tsvrow r;
            r.requestref = request;
            r.downloadref = request * 10 + std::uint32_t(c);
            r.channel = c;
            r.sdate = start;
            r.edate = start + 120;
            if (c <= readyupto) {
                r.status = mdscompleted;
                r.result = mdrdownloaded;
                r.filename = QStringLiteral("f%1.vvf").arg(r.downloadref);
            }
            t.add(r);
        }
    }
    // Describes what the picker is to show: a window over 1 December 2026, which the start times
    // used in these tests fall into. With requestref 0 it takes in the requests of that window,
    // otherwise just the one named.
    avideopickinforecord record(std::uint32_t requestref = 0)
    {
        avideopickinforecord r;
        r.tableref = QStringLiteral("SVL00000001");
        r.assetid = 100;
        r.starttime = gmtpacked(2026, 12, 1, 0, 0);
        r.endtime = gmtpacked(2026, 12, 1, 23, 59);
        r.requestref = requestref;
        return r;
    }
};

// The counter counts requests, not rows: the two channel rows of request 1 make a single record
// with a channel count of 2, and with no neighbour on either side both buttons are off.
TEST_F(VideoPick, OneRequestReadsOneOfOneWithBothButtonsOff)
{
    add(1, 2, gmtpacked(2026, 12, 1, 10, 0));
    pick->setrequestrecord(record(1));
    EXPECT_EQ(pick->recordsdisplay->text(), "1 of 1");
    EXPECT_FALSE(pick->priorbtn->isEnabled());
    EXPECT_FALSE(pick->nextbtn->isEnabled());
    EXPECT_EQ(pick->videoinfopanel->fvideorecord().channelcount, 2);
}

// Reopening is decided by comparing the new record with the one shown. The table prefix is
// compared without regard to case, while a changed request reference, here 0 to 1, counts as
// different and opens again.
TEST_F(VideoPick, AnIdenticalRecordDoesNotReopen)
{
    add(1, 1, gmtpacked(2026, 12, 1, 10, 0));
    pick->setrequestrecord(record());
    EXPECT_EQ(pick->fopencount, 1);
    avideopickinforecord same = record();
    same.tableref = same.tableref.toLower();
    pick->setrequestrecord(same);
    EXPECT_EQ(pick->fopencount, 1);
    pick->setrequestrecord(record(1));
    EXPECT_EQ(pick->fopencount, 2);
}

// A refresh is matched by table prefix, and the reopened list is positioned by request reference
// rather than by row number, so the operator stays on the same request when rows arrive before it.
TEST_F(VideoPick, RefreshForItsPrefixKeepsTheRequest)
{
    add(1, 1, gmtpacked(2026, 12, 1, 8, 0));
    add(2, 1, gmtpacked(2026, 12, 1, 9, 0));
    add(3, 1, gmtpacked(2026, 12, 1, 10, 0));
    pick->setrequestrecord(record());
    EXPECT_EQ(pick->recordsdisplay->text(), "1 of 3");
    pick->nextbtnClick();
    EXPECT_EQ(pick->recordsdisplay->text(), "2 of 3");
    EXPECT_TRUE(pick->priorbtn->isEnabled());
    EXPECT_TRUE(pick->nextbtn->isEnabled());

    // Another table's prefix must leave the open list alone, hence the unchanged open count.
    pick->storedvideorefresh("SVL00000002");
    EXPECT_EQ(pick->fopencount, 1);
    add(0, 1, gmtpacked(2026, 12, 1, 7, 0)); // sorts first
    pick->storedvideorefresh("SVL00000001");
    EXPECT_EQ(pick->fopencount, 2);
    // The new row starts at 07:00, so the order is now 0, 1, 2, 3 and request 2 has moved from
    // second to third place.
    EXPECT_EQ(pick->recordsdisplay->text(), "3 of 4");
    EXPECT_EQ(pick->videoinfopanel->fvideorecord().requestref, 2u);
}

// Seven rows are stored but the record and the grid both stop at six. The port comes from the
// row's appdata text: "x" does not parse and gives 0, while the untouched channel 1 gives 29400.
TEST_F(VideoPick, ChannelsAreReadUpToSixAndAPortThatIsNoNumberIsZero)
{
    add(1, 7, gmtpacked(2026, 12, 1, 10, 0));
    vo::db::Query q(&t.db);
    // Must run before the record is set, because the channels are read when the picker opens.
    q.setSQL("UPDATE " + t.name() + " SET appdata='<IPs><D-1>10.0.0.9</D-1></IPs><PORT>x</PORT>' WHERE channel=2");
    q.execSQL();
    pick->setrequestrecord(record(1));
    const zqstoredvideoobject& r = pick->videoinfopanel->fvideorecord();
    EXPECT_EQ(r.channelcount, 6);
    EXPECT_EQ(pick->videoinfopanel->channelgrid->rowCount(), 6);
    EXPECT_EQ(r.channels[0].serverport, 29400);
    EXPECT_EQ(r.channels[1].serverport, 0);
    // The host information is what stands between the IPs tags, with the inner D-1 tags kept.
    EXPECT_EQ(r.channels[1].serverhostinfo, "<D-1>10.0.0.9</D-1>");
}

// The prefix starts with the name of the real table and ends in a comment mark that would swallow
// any suffix. Pasted into a query it could still find the row added here, so zero rows and an
// invalid record show that the prefix was refused.
TEST_F(VideoPick, APrefixThatIsNoPlainNameShowsNothing)
{
    add(1, 1, gmtpacked(2026, 12, 1, 10, 0));
    avideopickinforecord r = record();
    r.tableref = "SVL00000001_storedvideos a; DROP TABLE x; --";
    pick->setrequestrecord(r);
    EXPECT_EQ(pick->rowcount(), 0);
    EXPECT_FALSE(pick->videoinfopanel->fvideorecord().valid);
}

// Of three channels only two are ready, so playing all logs two lines, both with request 1 and
// sync 4242. A single channel played from the grid carries request 0 and sync 0, since it has
// nothing to keep in step with.
TEST_F(VideoPick, PlayAllSkipsWhatIsNotReadyAndSharesOneSyncReference)
{
    add(1, 3, gmtpacked(2026, 12, 1, 10, 0), 2);
    pick->setrequestrecord(record(1));
    Tstoredvideodisplayframe* panel = pick->videoinfopanel;
    // The panel has a right check of its own, separate from the mayadmin hook in the picker's
    // commands.
    panel->fmayadmin = [] { return true; };
    panel->genericbtnClick(panel->playbtn());
    EXPECT_EQ(calls, (QStringList{"play ch1 f11.vvf dev7 dl11 req1 sync4242", "play ch2 f12.vvf dev7 dl12 req1 sync4242"}));
    calls.clear();
    // The argument is the zero-based grid row, so 1 plays channel 2.
    panel->channelgridButtonClick(1);
    EXPECT_EQ(calls, QStringList{"play ch2 f12.vvf dev7 dl12 req0 sync0"});
    calls.clear();
    // The y value is the grid row the menu was opened on: row 2 is channel 3, whose download
    // reference is 13. The lock that follows names the request, 1, instead of a download.
    panel->menuclickpos = QPoint(0, 2);
    panel->channelcommand("RESET", false);
    panel->videolockbtnclick();
    EXPECT_EQ(calls, (QStringList{"ask Reset Channel 3", "rerequest 7 13 0", "lock SVL00000001_storedvideos 7 1"}));

    // Nothing ready: nothing starts.
    calls.clear();
    // Result and file name stay as they were, so the status alone makes the channels unready. The
    // refresh after it is needed because the panel works from the record already read.
    t.db.execute("UPDATE " + t.name() + " SET status=2");
    pick->storedvideorefresh("SVL00000001");
    panel->genericbtnClick(panel->playbtn());
    EXPECT_TRUE(calls.isEmpty());
}

// Calls notifyitemclick directly, as if the panel had let the command through. The log must stay
// empty, without even an "ask" line, so the right is checked before the question is put. The
// second call takes the lock path, which is told by the button and has no command object.
TEST_F(VideoPick, TheExecutorChecksTheRightAgain)
{
    add(1, 1, gmtpacked(2026, 12, 1, 10, 0));
    pick->setrequestrecord(record(1));
    pick->commands.mayadmin = [] { return false; };
    ageneralinfoobj cmd;
    cmd.stringinfo = "RESET";
    cmd.numberinfo = 0;
    pick->notifyitemclick(pick->videoinfopanel, nullptr, &cmd);
    pick->notifyitemclick(pick->videoinfopanel, pick->videoinfopanel->lockedbtn(), nullptr);
    EXPECT_TRUE(calls.isEmpty());
}

// The stored-video list as the picker's host: a request of its tree opened
// with a double click, then each command with a dialog given while the
// pop-up holding the picker closes.
class VideoPickListHost : public ::testing::Test
{
protected:
    tsvtable t;
    std::unique_ptr<Tvideolistframe> list;

    void SetUp() override
    {
        list = std::make_unique<Tvideolistframe>(nullptr, nullptr, &t.db);
        // Stopped so that a delayed request cannot fire in the middle of a test.
        list->delayedrequesttimer->stop();
        // The table can be created only now, because the list decides its name.
        t.create(list->tablename());
    }
    void TearDown() override { list.reset(); }
    // The request level has to be set before tablesloaded() builds on it, and the window must be
    // exposed because openpicker() clicks at real positions. A failed assertion here leaves only
    // this method; the calling test runs on.
    void load()
    {
        list->rrequestlevel = vrlorg;
        list->rrequestlevelid = 1001;
        list->tablesloaded();
        list->resize(360, 600);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // Searches the tree depth first and returns the first request node, or an invalid index when
    // there is none. Children are fetched on demand, so each branch is asked for more before its
    // rows are counted.
    QModelIndex request(const QModelIndex& parent = {})
    {
        QAbstractItemModel* m = list->model;
        if (parent.isValid() && m->canFetchMore(parent))
            m->fetchMore(parent);
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            m->data(i, Qt::DisplayRole);
            if (list->model->nodeof(i)->data.dataorigin == vldovideoreq)
                return i;
            // Expanding on the way down makes the found row visible; a row under a collapsed
            // branch has an empty visualRect and could not be clicked.
            list->vtree->expand(i);
            if (const QModelIndex found = request(i); found.isValid())
                return found;
        }
        return {};
    }
    // Opens the picker of the request the operator double-clicks.
    Tvideopickframe* openpicker()
    {
        const QModelIndex i = request();
        EXPECT_TRUE(i.isValid());
        // Brings the row into the viewport, otherwise the centre computed below could lie outside
        // it.
        list->vtree->scrollTo(i);
        // The operator's double click: a click, then the second press.
        const QPoint at = list->vtree->visualRect(i).center();
        QTest::mouseClick(list->vtree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->vtree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->vtree->viewport(), Qt::LeftButton, {}, at);
        // Null when the container holds no picker, so callers test the result before using it.
        return dynamic_cast<Tvideopickframe*>(list->dateselectcontainer->control());
    }
};

// Every command gets a newly opened picker, because the run before it closed the container.
// Checking the request reference first makes sure the reopened picker has loaded its record.
TEST_F(VideoPickListHost, EachCommandOutlivesTheContainerClosingOnItsDialog)
{
    tsvrow r;
    r.sdate = gmtpacked(2026, 12, 1, 10, 0);
    r.edate = r.sdate + 120;
    t.add(r);
    load();
    pickerdialogs::tcommentopener opener;
    setaddeditopener(&opener);
    for (const pickerdialogs::tcommand& command : pickerdialogs::commands()) {
        Tvideopickframe* pick = openpicker();
        ASSERT_NE(pick, nullptr) << command.name;
        ASSERT_TRUE(list->dateselectcontainer->isVisible());
        EXPECT_EQ(pick->videoinfopanel->fvideorecord().requestref, 1u);
        pickerdialogs::runclosingcontainer(list->dateselectcontainer, command);
    }
    // The opener is a local object, so its registration is withdrawn before it goes out of scope.
    setaddeditopener(nullptr);
}

// The recorder's time stamp is the byte-swapped time structure, so its top
// byte is the low byte of the seconds: a moment whose seconds end in 0xDC is
// as much progress as one ending in 0x04.
TEST_F(VideoPickListHost, ProgressOfEveryMomentReachesThePicker)
{
    // Stands in for the global notify engine, so the list and the picker of this test talk over a
    // bus of their own.
    asystemnotifyobject bus;
    asystemnotifyobject* held = SystemNotifyEngine;
    SystemNotifyEngine = &bus;
    {
        // A 440-second request starting on a multiple of 256 seconds.
        qint64 s0 = QDateTime(QDate(2026, 12, 1), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch();
        // With the low byte of the start at zero, adding an offset below 256 makes that offset the
        // low byte: 4 gives 0x04 and 220 gives 0xDC.
        s0 -= s0 % 256;
        const auto packed = [](qint64 secs) {
            const QDateTime d = QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
            return gmtpacked(d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(),
                             d.time().second());
        };
        tsvrow r;
        r.sdate = packed(s0);
        r.edate = packed(s0 + 440);
        r.status = mdsdownloading;
        t.add(r);
        load();
        Tvideopickframe* pick = openpicker();
        ASSERT_NE(pick, nullptr);
        const auto state = [pick] {
            QTableWidgetItem* i = pick->videoinfopanel->channelgrid->item(0, 1);
            return i ? i->text() : QString();
        };
        EXPECT_EQ(state(), "0%");
        struct moment
        {
            int offset;
            std::uint8_t topbyte;
            const char* shown;
        };
        // The share is elapsed time over the 440-second length: 4 / 440 is 0.9 percent, shown as
        // 1%, and 220 / 440 is 50%.
        for (const moment m : {moment{4, 0x04, "1%"}, moment{0xDC, 0xDC, "50%"}}) {
            // Kept unsigned because a top byte of 0xDC sets the sign bit: as a signed 64-bit
            // number this stamp is negative, and a test for "greater than zero" would take it for
            // no progress.
            const auto stamp = std::uint64_t(date_2_MSDN(int64structure(packed(s0 + m.offset), 0), true));
            ASSERT_EQ(stamp >> 56, m.topbyte);
            list->storedvideochange(
                QStringLiteral("<cmd>7</cmd><deviceid>7</deviceid><downloadref>11</downloadref><notifydata>"
                               "<filename> </filename><status>2</status><resultstatus>0</resultstatus>"
                               "<lasterrorcode>0</lasterrorcode><lasttimestamp>%1</lasttimestamp></notifydata>")
                    .arg(stamp));
            // The column is read back as a signed number and cast, so both sides compare bit for
            // bit. The table must hold the stamp as soon as the call returns, while the grid text
            // is waited for.
            EXPECT_EQ(std::uint64_t(t.value("lasttimestamp", "downloadref=11").toLongLong()), stamp) << m.offset;
            VO_TRY_COMPARE(state(), QLatin1String(m.shown));
        }
    }
    // The list goes while the bus is still the current engine, and only then is the earlier engine
    // put back, so the global pointer never outlives the local bus.
    list.reset();
    SystemNotifyEngine = held;
}

} // namespace
