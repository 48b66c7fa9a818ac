/*
 * Checks the helpers that name a package's tables, build their SQL and turn packed times into day
 * limits and display texts, then the ones that read fields and drop a package. The earlier tests
 * compare returned values alone; the last two run against the database that amovementpackage sets
 * up under a table prefix. Packed times are built from local clock times, so a test that calls
 * packedat creates its amovementzone first.
 */
#include "history/movementfixture.h"
#include "history/tripdbfunc.h"

#include <QFile>

namespace {

using namespace tripdbfunc;

TEST(TripTables, NamesAndStatusTableStatements)
{
    // The kind of table is put in lower case while the prefix keeps its own.
    EXPECT_EQ(tablename(QStringLiteral("TRACK00AB"), QStringLiteral("MapTrips")), QStringLiteral("TRACK00AB_maptrips"));
    EXPECT_EQ(posstatuscreatesql(QStringLiteral("TRACK1")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS TRACK1_posstatus (assetid integer,dateid integer,"
                             "statusbytes VARCHAR(40), PRIMARY KEY (assetid,dateid))"));
    EXPECT_EQ(posstatusemptysql(QStringLiteral("TRACK1")), QStringLiteral("DELETE FROM TRACK1_posstatus"));
    EXPECT_TRUE(validprefix(QStringLiteral("TRACK0123456789ABCDEF")));
    // The prefix goes into SQL unquoted, so separators, wildcards and paths must be refused. The
    // accented letter arrives as one non-ASCII character, which a plain "is it a letter" test
    // would let through.
    for (const char* bad : {"", "TRACK1; DROP", "TRACK_1", "TRACK1*", "../TRACK", "TRACK\xc3\xa9"})
        EXPECT_FALSE(validprefix(QString::fromUtf8(bad))) << bad;
}

// Day limits follow the zone's rule of that day: the day of the autumn change
// has 25 hours, the day of the spring change 23.
TEST(TripTables, DayLimitsOnDaysOfEveryLength)
{
    amovementzone zone("Europe/Berlin");
    struct acase
    {
        QDate day;
        int hours;
    };
    for (const acase& c : {acase{QDate(2026, 6, 10), 24}, acase{QDate(2026, 10, 25), 25}, acase{QDate(2026, 3, 29), 23}}) {
        const adaylimits limits = daylimits(packedat(c.day, QTime(12, 0)));
        EXPECT_EQ(limits.start, packedat(c.day, QTime(0, 0))) << qPrintable(c.day.toString());
        EXPECT_EQ(limits.end, packedat(c.day, QTime(23, 59, 59))) << qPrintable(c.day.toString());
        // int2date counts in days, hence the factor 24. The end is 23:59:59, one second or about
        // 0.0003 hours short of the full day, which the tolerance of 0.001 hours absorbs.
        const double span = (int2date(limits.end) - int2date(limits.start)) * 24;
        EXPECT_NEAR(span, c.hours, 0.001) << qPrintable(c.day.toString());
        // The next day keeps the local time of day.
        EXPECT_EQ(shiftday(packedat(c.day, QTime(12, 0)), 1), packedat(c.day.addDays(1), QTime(12, 0)));
    }
    // The filter asks for overlap, not containment: a trip from 5 to 12 passes for the day 10 to
    // 20, because 12>=10 and 5<=20. The flag adds the alias a. for joined queries.
    EXPECT_EQ(dayfilter({10, 20}, false), QStringLiteral("WHERE etime>=10 AND stime<=20"));
    EXPECT_EQ(dayfilter({10, 20}, true), QStringLiteral("WHERE a.etime>=10 AND a.stime<=20"));
}

TEST(TripTables, TimeSpansAndDurations)
{
    amovementzone zone("Europe/Berlin");
    const QDate d(2026, 6, 10); // a Wednesday
    struct acase
    {
        std::uint32_t s, e;
        const char* text;
    };
    // One case for each form of the text: 45 seconds apart shows seconds, 90 minutes drops them, a
    // span over midnight adds weekdays, and nine days need full dates.
    const acase cases[] = {
        {packedat(d, QTime(10, 0, 5)), packedat(d, QTime(10, 0, 50)), "10:00:05 - 10:00:50"},
        {packedat(d, QTime(10, 0)), packedat(d, QTime(11, 30)), "10:00 - 11:30"},
        {packedat(d, QTime(23, 30)), packedat(d.addDays(1), QTime(0, 40)), "Wed 23:30 - Thu 00:40"},
        {packedat(d, QTime(8, 0)), packedat(d.addDays(9), QTime(9, 0)), "Wed 10 Jun 2026 08:00 - Fri 19 Jun 2026 09:00"},
    };
    for (const acase& c : cases)
        EXPECT_EQ(timespan(c.s, c.e), QString::fromLatin1(c.text));
    EXPECT_EQ(duration(packedat(d, QTime(23, 30)), packedat(d.addDays(1), QTime(0, 40))), QStringLiteral("1 hrs 10 min"));
    EXPECT_EQ(daycaption(localof(packedat(d, QTime(1, 0)))), QStringLiteral("Wed 10 Jun 2026"));
}

TEST(TripTables, ColourTableWrapsAfterItsLastEntry)
{
    EXPECT_EQ(colourname(1), QStringLiteral("Red"));
    EXPECT_EQ(colourrgb(2), 0x00FF00u);
    EXPECT_EQ(colourname(62), QStringLiteral("Yellow"));
    EXPECT_EQ(colourrgb(62), 0xFFFF00u);
    // Counting starts at 0, before the first entry. The first 62 calls walk from 1 to 62 and the
    // 63rd wraps back to 1, not to 0.
    int counter = 0;
    for (int i = 0; i < 63; ++i)
        counter = nextcolour(counter);
    EXPECT_EQ(counter, 1);
}

TEST(TripTables, ColumnsMissingOrBooleanText)
{
    amovementpackage pkg;
    pkg.addposition(5, 7, 100, 0);
    vo::db::Query query(&pkg.db());
    // The extra column holds the text False, which must read as false although it is not empty.
    query.setSQL(QStringLiteral("SELECT a.*, 'False' AS textflag FROM ") + pkg.table("positions") + " a");
    query.open();
    ASSERT_FALSE(query.eof());
    EXPECT_TRUE(fieldbool(query, "validodometer"));  // stored as "True"
    EXPECT_FALSE(fieldbool(query, "textflag"));
    // A column the result does not have gives zero or empty text instead of an error.
    EXPECT_EQ(fieldint(query, "nosuchcolumn"), 0);
    EXPECT_TRUE(fieldtext(query, "nosuchcolumn").isEmpty());
    EXPECT_EQ(fieldint(query, "deviceid"), 7);
}

// Letting a prefix go drops its tables and files, names without a dot
// included, and nothing of another package; a prefix that is not plain is
// refused before anything is touched.
TEST(TripTables, ReleasingAPrefixTouchesOnlyItsOwn)
{
    amovementpackage pkg(QStringLiteral("TRACK1"));
    pkg.exec(QStringLiteral("CREATE TABLE TRACK2_maptrips (UID integer)"));
    for (const char* name : {"TRACK1_TripRoute.shp", "TRACK1_TripRoute.dbf", "TRACK1nodot", "TRACK2_TripRoute.shp"}) {
        QFile f(pkg.tmpfolder + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The refused prefixes come first, while the tables and files still exist to show that nothing
    // was touched. Taken as a wildcard, TRACK* would also match the files of TRACK2.
    releaseprefix(QStringLiteral("TRACK1; DROP"), pkg.tmpfolder);
    releaseprefix(QStringLiteral("TRACK*"), pkg.tmpfolder);
    EXPECT_TRUE(pkg.db().tableExists(QStringLiteral("TRACK1_maptrips")));
    EXPECT_TRUE(QFile::exists(pkg.tmpfolder + "/TRACK1nodot"));

    releaseprefix(QStringLiteral("TRACK1"), pkg.tmpfolder);
    for (const char* t : {"maptrips", "mapstationary", "mapmovesummary", "positions", "mapdeviceinfo", "videoreflist"})
        EXPECT_FALSE(pkg.db().tableExists(pkg.table(t))) << t;
    EXPECT_TRUE(pkg.db().tableExists(QStringLiteral("TRACK2_maptrips")));
    EXPECT_FALSE(QFile::exists(pkg.tmpfolder + "/TRACK1_TripRoute.shp"));
    EXPECT_FALSE(QFile::exists(pkg.tmpfolder + "/TRACK1nodot"));
    EXPECT_TRUE(QFile::exists(pkg.tmpfolder + "/TRACK2_TripRoute.shp"));
}

} // namespace
