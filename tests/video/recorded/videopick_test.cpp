// The stored-video picker over a local stored-video table: which requests it
// opens and when it reopens, its counter and buttons, the channels it reads,
// and the commands it carries out for its request panel.

#include "recorded_fixture.h"

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videopickfrme.h"

#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class VideoPick : public ::testing::Test
{
protected:
    tsvtable t{QStringLiteral("SVL00000001_storedvideos")};
    std::unique_ptr<Tvideopickframe> pick;
    QStringList calls;

    void SetUp() override
    {
        pick = std::make_unique<Tvideopickframe>(nullptr, &t.db);
        pick->fvideosource = vpsvideolist;
        astoredvideocommands& c = pick->commands;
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
        c.packednow = [] { return 4242u; };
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

TEST_F(VideoPick, OneRequestReadsOneOfOneWithBothButtonsOff)
{
    add(1, 2, gmtpacked(2026, 12, 1, 10, 0));
    pick->setrequestrecord(record(1));
    EXPECT_EQ(pick->recordsdisplay->text(), "1 of 1");
    EXPECT_FALSE(pick->priorbtn->isEnabled());
    EXPECT_FALSE(pick->nextbtn->isEnabled());
    EXPECT_EQ(pick->videoinfopanel->fvideorecord().channelcount, 2);
}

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

    pick->storedvideorefresh("SVL00000002");
    EXPECT_EQ(pick->fopencount, 1);
    add(0, 1, gmtpacked(2026, 12, 1, 7, 0)); // sorts first
    pick->storedvideorefresh("SVL00000001");
    EXPECT_EQ(pick->fopencount, 2);
    EXPECT_EQ(pick->recordsdisplay->text(), "3 of 4");
    EXPECT_EQ(pick->videoinfopanel->fvideorecord().requestref, 2u);
}

TEST_F(VideoPick, ChannelsAreReadUpToSixAndAPortThatIsNoNumberIsZero)
{
    add(1, 7, gmtpacked(2026, 12, 1, 10, 0));
    vo::db::Query q(&t.db);
    q.setSQL("UPDATE " + t.name() + " SET appdata='<IPs><D-1>10.0.0.9</D-1></IPs><PORT>x</PORT>' WHERE channel=2");
    q.execSQL();
    pick->setrequestrecord(record(1));
    const zqstoredvideoobject& r = pick->videoinfopanel->fvideorecord();
    EXPECT_EQ(r.channelcount, 6);
    EXPECT_EQ(pick->videoinfopanel->channelgrid->rowCount(), 6);
    EXPECT_EQ(r.channels[0].serverport, 29400);
    EXPECT_EQ(r.channels[1].serverport, 0);
    EXPECT_EQ(r.channels[1].serverhostinfo, "<D-1>10.0.0.9</D-1>");
}

TEST_F(VideoPick, APrefixThatIsNoPlainNameShowsNothing)
{
    add(1, 1, gmtpacked(2026, 12, 1, 10, 0));
    avideopickinforecord r = record();
    r.tableref = "SVL00000001_storedvideos a; DROP TABLE x; --";
    pick->setrequestrecord(r);
    EXPECT_EQ(pick->rowcount(), 0);
    EXPECT_FALSE(pick->videoinfopanel->fvideorecord().valid);
}

TEST_F(VideoPick, PlayAllSkipsWhatIsNotReadyAndSharesOneSyncReference)
{
    add(1, 3, gmtpacked(2026, 12, 1, 10, 0), 2);
    pick->setrequestrecord(record(1));
    Tstoredvideodisplayframe* panel = pick->videoinfopanel;
    panel->fmayadmin = [] { return true; };
    panel->genericbtnClick(panel->playbtn());
    EXPECT_EQ(calls, (QStringList{"play ch1 f11.vvf dev7 dl11 req1 sync4242", "play ch2 f12.vvf dev7 dl12 req1 sync4242"}));
    calls.clear();
    panel->channelgridButtonClick(1);
    EXPECT_EQ(calls, QStringList{"play ch2 f12.vvf dev7 dl12 req0 sync0"});
    calls.clear();
    panel->menuclickpos = QPoint(0, 2);
    panel->channelcommand("RESET", false);
    panel->videolockbtnclick();
    EXPECT_EQ(calls, (QStringList{"ask Reset Channel 3", "rerequest 7 13 0", "lock SVL00000001_storedvideos 7 1"}));

    // Nothing ready: nothing starts.
    calls.clear();
    t.db.execute("UPDATE " + t.name() + " SET status=2");
    pick->storedvideorefresh("SVL00000001");
    panel->genericbtnClick(panel->playbtn());
    EXPECT_TRUE(calls.isEmpty());
}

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

} // namespace
