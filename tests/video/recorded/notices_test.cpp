// Change notices applied to a local stored-video table: which rows each
// command touches, what the rows added carry, and the notices that change
// nothing.

#include "recorded_fixture.h"

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "video/recorded/videolistfrme.h"

#include <gtest/gtest.h>

using vo::videolist::anoticeresult;
using vo::videolist::applystoredvideonotice;

namespace {

// gtest builds a new fixture for each test, so each one starts from its own database with the same
// three rows. They are read back in downloadref order 11, 12, 21, so an expected string has two
// parts for request 1 and then one for request 2.
class Notices : public ::testing::Test
{
protected:
    tsvtable t;
    void SetUp() override
    {
        // Request 1 of device 7 with channels 11 and 12 (downloaded), request 2 with channel 21.
        tsvrow a;
        a.sdate = gmtpacked(2026, 12, 1, 10, 0);
        a.edate = gmtpacked(2026, 12, 1, 10, 2);
        a.status = mdscompleted;
        a.result = mdrdownloaded;
        a.filename = QStringLiteral("a.vvf");
        a.lasttimestamp = 99;
        t.add(a);
        a.downloadref = 12;
        a.channel = 2;
        t.add(a);
        a.requestref = 2;
        a.downloadref = 21;
        a.channel = 1;
        t.add(a);
    }
    anoticeresult apply(const QString& text) { return applystoredvideonotice(t.db, t.name(), text); }
};

TEST_F(Notices, StatusUpdateChangesTheOneDownloadOnly)
{
    EXPECT_EQ(apply("<cmd>7</cmd><deviceid>7</deviceid><downloadref>12</downloadref><notifydata><filename>f.vvf"
                    "</filename><status>2</status><resultstatus>0</resultstatus><lasterrorcode>8</lasterrorcode>"
                    "<lasttimestamp>1234</lasttimestamp><appdata></appdata></notifydata>"),
              anoticeresult::applied);
    // Row 12 is the middle part. The outer parts keep their SetUp values, which shows that the
    // notice is matched by its downloadref and not by the device alone.
    EXPECT_EQ(t.column("filename"), "a.vvf|f.vvf|a.vvf");
    EXPECT_EQ(t.column("status"), "6|2|6");
    EXPECT_EQ(t.column("lasterrorcode"), "0|8|0");
    EXPECT_EQ(t.column("lasttimestamp"), "99|1234|99");
    // An empty appdata element is stored as one blank, not as an empty text.
    EXPECT_EQ(t.column("appdata").split('|').at(1), " ");
}

TEST_F(Notices, ResetClearsOneChannelOrTheWholeRequest)
{
    // A cleared row in the column order of state(): blank file name, four zeros, blank appdata.
    const char* cleared = " |0|0|0|0| ";
    const auto state = [this](int downloadref) {
        return t.value("filename||'|'||status||'|'||resultstatus||'|'||lasterrorcode||'|'||lasttimestamp||'|'||appdata",
                       QStringLiteral("downloadref=%1").arg(downloadref));
    };
    // With fullreset false the reqref element carries a downloadref, here 11, and one row is
    // cleared. With true it carries the requestref, here 1, and the rest of that request is
    // cleared as well.
    EXPECT_EQ(apply("<cmd>3</cmd><reqref>11</reqref><deviceid>7</deviceid><fullreset>false</fullreset>"),
              anoticeresult::applied);
    EXPECT_EQ(state(11), cleared);
    EXPECT_NE(state(12), cleared);
    EXPECT_EQ(apply("<cmd>3</cmd><reqref>1</reqref><deviceid>7</deviceid><fullreset>true</fullreset>"),
              anoticeresult::applied);
    EXPECT_EQ(state(12), cleared);
    EXPECT_NE(state(21), cleared) << "another request of the device";
}

TEST_F(Notices, AddChannelsMakesOneRowPerElementFromTheRequestsFirstRow)
{
    // A request the table does not hold gets nothing.
    EXPECT_EQ(apply("<cmd>4</cmd><reqref>9</reqref><deviceid>7</deviceid><notifydata><C><RI-1>31</RI-1><RI-2>3</RI-2>"
                    "<RI-3>1</RI-3><RI-5>0</RI-5></C></notifydata>"),
              anoticeresult::ignored);
    EXPECT_EQ(t.count(), 3);
    // Each element inside notifydata gives one row, whatever its tag is called: RI-1 becomes the
    // downloadref, RI-2 the channel and RI-3 the status. The third one thus ends up as 15/1/5/2
    // below.
    EXPECT_EQ(apply("<cmd>4</cmd><reqref>1</reqref><deviceid>7</deviceid><notifydata>"
                    "<A><RI-1>13</RI-1><RI-2>3</RI-2><RI-3>1</RI-3><RI-5>0</RI-5></A>"
                    "<B><RI-1>14</RI-1><RI-2>4</RI-2><RI-3>1</RI-3><RI-5>0</RI-5></B>"
                    "<C><RI-1>15</RI-1><RI-2>5</RI-2><RI-3>2</RI-3><RI-5>0</RI-5></C></notifydata>"),
              anoticeresult::applied);
    EXPECT_EQ(t.count(), 6);
    // The new rows take comment and reqday from the request's existing row, but start with a blank
    // file name and time stamp 0 where the old rows hold a.vvf and 99. The day is the packed start
    // time without its low 17 bits.
    EXPECT_EQ(t.column("downloadref||'/'||requestref||'/'||channel||'/'||status||'/'||ownerviewed||'/'||filename||'/'||"
                       "lasttimestamp||'/'||comment||'/'||reqday"),
              QStringLiteral("11/1/1/6/0/a.vvf/99/Check/%1|12/1/2/6/0/a.vvf/99/Check/%1|13/1/3/1/0/ /0/Check/%1|"
                             "14/1/4/1/0/ /0/Check/%1|15/1/5/2/0/ /0/Check/%1|21/2/1/6/0/a.vvf/99/Check/%1")
                  .arg(gmtpacked(2026, 12, 1, 10, 0) >> 17));
}

TEST_F(Notices, TextsAreStoredAsWritten)
{
    EXPECT_EQ(apply("<cmd>1</cmd><reqref>1</reqref><deviceid>7</deviceid><comment>  O'Brien's van </comment>"),
              anoticeresult::applied);
    EXPECT_EQ(t.column("comment"), "O'Brien's van|O'Brien's van|Check");
    // The quotes are part of the text and must come back unchanged, with the rows of request 1
    // left as they were.
    EXPECT_EQ(apply("<cmd>1</cmd><reqref>2</reqref><deviceid>7</deviceid><comment>x' OR '1'='1</comment>"),
              anoticeresult::applied);
    EXPECT_EQ(t.column("comment"), "O'Brien's van|O'Brien's van|x' OR '1'='1");
    EXPECT_EQ(apply("<cmd>1</cmd><reqref>2</reqref><deviceid>7</deviceid><comment></comment>"), anoticeresult::applied);
    EXPECT_EQ(t.column("comment").split('|').at(2), " ");
}

TEST_F(Notices, LockAndDelete)
{
    EXPECT_EQ(apply("<cmd>2</cmd><reqref>1</reqref><deviceid>7</deviceid><deldate>555</deldate>"), anoticeresult::applied);
    EXPECT_EQ(t.column("deletedate"), "555|555|0");
    // Deleting reads reqref the way the reset does: a downloadref when fullreset is false, the
    // requestref when it is true.
    EXPECT_EQ(apply("<cmd>5</cmd><reqref>12</reqref><deviceid>7</deviceid><fullreset>false</fullreset>"),
              anoticeresult::applied);
    EXPECT_EQ(t.column("downloadref"), "11|21");
    EXPECT_EQ(apply("<cmd>5</cmd><reqref>2</reqref><deviceid>7</deviceid><fullreset>true</fullreset>"),
              anoticeresult::applied);
    EXPECT_EQ(t.column("downloadref"), "11");
}

TEST_F(Notices, NoticesThatChangeNothing)
{
    // Several of these would have an effect if a number were read up to its first bad character:
    // "1x" would set a comment, "1 OR 1=1" would delete request 1. 99999999999 is above
    // 4294967295, the most 32 bits can hold.
    const char* notices[] = {
        "<cmd>6</cmd><reqref>1</reqref><deviceid>7</deviceid>",                  // seen
        "<cmd>0</cmd><reqref>1</reqref><deviceid>7</deviceid>",                  // unknown
        "<cmd>9</cmd><reqref>1</reqref><deviceid>7</deviceid>",                  // beyond the commands
        "<reqref>1</reqref><deviceid>7</deviceid><comment>x</comment>",          // no command
        "<cmd>1x</cmd><reqref>1</reqref><deviceid>7</deviceid><comment>x</comment>",
        "<cmd>1</cmd><reqref>1</reqref><deviceid>1--</deviceid><comment>x</comment>",
        "<cmd>1</cmd><reqref>-1</reqref><deviceid>7</deviceid><comment>x</comment>",
        "<cmd>1</cmd><reqref>99999999999</reqref><deviceid>7</deviceid><comment>x</comment>",
        "<cmd>5</cmd><reqref>1 OR 1=1</reqref><deviceid>7</deviceid><fullreset>true</fullreset>",
        "<cmd>7</cmd><deviceid>7</deviceid><downloadref>12</downloadref><notifydata><status>two</status>"
        "<resultstatus>0</resultstatus><lasterrorcode>0</lasterrorcode><lasttimestamp>0</lasttimestamp></notifydata>",
    };
    // This string changes if a comment, a status or the number of rows does, so the comparison
    // after each notice names the one that had an effect.
    const QString before = t.column("comment||status||deviceid");
    for (const char* n : notices) {
        EXPECT_EQ(apply(QLatin1String(n)), anoticeresult::ignored) << n;
        EXPECT_EQ(t.column("comment||status||deviceid"), before) << n;
    }
    EXPECT_EQ(t.count(), 3);
}

} // namespace
