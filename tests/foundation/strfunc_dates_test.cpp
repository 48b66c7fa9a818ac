/*
 * Tests the date and time helpers: packed and 64-bit forms, differences, parsing of log texts and
 * digit bytes, descriptions of spans, file dates and local time. Dates pass through as TDateTime,
 * a number of days with the time of day as its fraction, which dt() builds from calendar parts.
 * The fixture sets TZ before each test and puts it back afterwards, so the whole suite runs once
 * under UTC and once under Berlin time. Calculations on wall-clock values must give the same
 * result in both, while the zone tests branch on berlin() or compare with QTimeZone.
 */
#include "foundation/strfunc.h"

#include <gtest/gtest.h>

#include <limits>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// One day is 1.0 in a TDateTime, so a second is 1/86400 of it. Tests use this for offsets and as
// slack.
constexpr double kSecond = 1.0 / 86400.0;

// Runs each test under UTC and under a zone with daylight saving, set through
// TZ by the test itself and restored afterwards.
class StrfuncDates : public testing::TestWithParam<const char*>
{
protected:
    // The old value is copied first, because the pointer from getenv may not survive setenv. tzset
    // then makes the C library read the new zone.
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        setenv("TZ", GetParam(), 1);
        tzset();
        // Local time really follows the zone, or the test proves nothing.
        ASSERT_EQ(localTimeZone().id(), QByteArray(GetParam()));
    }
    // Runs after a failed test too, so a zone set by one test does not leak into the next.
    void TearDown() override
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool berlin() const { return std::string(GetParam()) == "Europe/Berlin"; }

private:
    // Empty when TZ was not set at all, which differs from an empty value: TearDown then removes
    // the variable instead of writing one.
    std::optional<std::string> saved_;
};

} // namespace

TEST_P(StrfuncDates, PackedDateTime)
{
    // The packed form holds the days since 1 January 2000 above bit 17 and the second of the day
    // below it. One day and one second give 131072 + 1 = 131073. The largest second, 86399, fits
    // below 131072 and so never spills into the days.
    const struct
    {
        TDateTime when;
        std::uint32_t packed;
    } cases[] = {
        {dt(2000, 1, 1), 0u},
        {dt(2000, 1, 2, 0, 0, 1), 131073u},
        {dt(2000, 1, 1, 23, 59, 59), 86399u},
        {dt(2000, 1, 1) + 16384, 0x80000000u},              // top bit set: unsigned shift
        {dt(2026, 3, 29, 2, 30, 0), (9584u << 17) | 9000u}, // inside Berlin's spring gap: no zone involved
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date2int(c.when), c.packed);
        EXPECT_NEAR(int2date(c.packed), c.when, 1e-9);
    }
    EXPECT_EQ(date2int(dt(2000, 1, 2, 0, 0, 1, 999)), 131073u); // milliseconds dropped
    // The shifts clear the seconds and leave the largest day number, 32767, which is the last date
    // the form can hold.
    EXPECT_EQ(DateOf(int2date(0xFFFFFFFFu >> 17 << 17)), QDate(2089, 9, 17));
    // Day numbers count from 1 January 2000 as 0, and the 18 hours are dropped; so the way back
    // gives midnight.
    EXPECT_EQ(date_to_julianday(dt(2000, 1, 3, 18)), 2);
    EXPECT_EQ(julianday_to_date(2), dt(2000, 1, 3));
}

TEST_P(StrfuncDates, SixtyFourBitPairs)
{
    // The first argument becomes the upper half: 1 * 4294967296 + 2 = 4294967298.
    const std::int64_t v = int64structure(1, 2);
    EXPECT_EQ(v, 4294967298LL);
    EXPECT_EQ(int64toint(v, a64msb), 1u);
    EXPECT_EQ(int64toint(v, a64lsb), 2u);
    // A selector that is neither a64msb nor a64lsb yields 0.
    EXPECT_EQ(int64toint(v, 7), 0u);
    EXPECT_EQ(extractint64intval(v, true), 1u);
    EXPECT_NEAR(extractint64date(int64structure(131073u, 5)), dt(2000, 1, 2, 0, 0, 1), 1e-9);
}

TEST_P(StrfuncDates, NineteenSeventyStamps)
{
    // The upper half counts seconds from 1970; the lower is divided by 1000 for Microsecond, with
    // halves going to the even number: 1500 and 2500 both give 2.
    aMSDNDateStructure d = MSDN_2_date(int64structure(0, 1500));
    EXPECT_DOUBLE_EQ(d.Date, dt(1970, 1, 1));
    EXPECT_EQ(d.Microsecond, 2u);
    EXPECT_EQ(MSDN_2_date(int64structure(0, 2500)).Microsecond, 2u);
    // 90061 is 86400 + 3600 + 60 + 1: one day, one hour, one minute and one second.
    d = MSDN_2_date(int64structure(90061, 0));
    EXPECT_NEAR(d.Date, dt(1970, 1, 2, 1, 1, 1), 1e-9);
    // With the byte-order flag each half is reversed on its own.
    d = MSDN_2_date(int64structure(0xCD5F0100u, 0xDC050000u), true);
    // Reversed, CD5F0100 is 00015FCD, which is 90061, and DC050000 is 000005DC, which is 1500: the
    // same values as above.
    EXPECT_NEAR(d.Date, dt(1970, 1, 2, 1, 1, 1), 1e-9);
    EXPECT_EQ(d.Microsecond, 2u);

    // The way back takes a packed date in the upper half. Packed 0 is 1 January 2000, or 946684800
    // seconds after 1970; in hex that is 386D4380, whose reversed bytes appear in the flagged
    // check below.
    const std::int64_t stamp = date_2_MSDN(int64structure(date2int(dt(2000, 1, 1)), 0));
    EXPECT_EQ(int64toint(stamp, a64msb), 946684800u);
    EXPECT_EQ(date_2_MSDN(int64structure(0, 0x11223344u), true), int64structure(0x80436D38u, 0x44332211u));

    // Here the upper half is a packed date instead of seconds from 1970, and the lower half goes
    // into Microsecond undivided.
    d = VelmoraMSDN_2_date(int64structure(131073u, 250));
    EXPECT_NEAR(d.Date, dt(2000, 1, 2, 0, 0, 1), 1e-9);
    EXPECT_EQ(d.Microsecond, 250u);
}

TEST_P(StrfuncDates, Differences)
{
    // The two moments lie on either side of Berlin's spring change. The results must still be the
    // plain wall-clock distance of 26 hours, 3 minutes and 4.5 seconds, the same in both zones and
    // in either order of arguments.
    const TDateTime a = dt(2026, 3, 28, 23, 0, 0);
    const TDateTime b = dt(2026, 3, 30, 1, 3, 4, 500);
    EXPECT_EQ(zqminutesbetween(b, a), 1440 + 120 + 3);
    EXPECT_EQ(zqsecondsbetween(a, b), 86400 + 7384);
    EXPECT_EQ(zqmillisecondsbetween(a, b), (86400ull + 7384) * 1000 + 500);
    // Milliseconds count from a day 0 just before 1 January of year 1, which makes that date day 1
    // and 1 January 2000 day 730120.
    EXPECT_EQ(zqDateTimeToMilliseconds(dt(2000, 1, 1, 0, 0, 1)), 730120LL * 86400000 + 1000);
    EXPECT_EQ(zqDateTimeToMilliseconds(dt(1, 1, 1, 0, 0, 0, 500)), 86400000LL + 500);
    // Dates of broken input far beyond every calendar keep their side and
    // order instead of wrapping round.
    for (const double far : {1e300, 1e12, 1e11 + 0.5})
        EXPECT_GT(zqDateTimeToMilliseconds(far), zqDateTimeToMilliseconds(dt(9999, 12, 31))) << far;
    for (const double far : {-1e300, -1e12})
        EXPECT_LT(zqDateTimeToMilliseconds(far), 0) << far;
    // A distance too large for the type stops at the 64-bit maximum. The seconds come from that
    // limit divided by 1000.
    EXPECT_EQ(zqmillisecondsbetween(0, 1e300), std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(zqsecondsbetween(-1e300, 1e300), std::numeric_limits<std::int64_t>::max() / 1000);
    const aMSDNDateStructure x{dt(2026, 1, 1, 0, 0, 10), 250};
    const aMSDNDateStructure y{dt(2026, 1, 1, 0, 0, 12), 0};
    // The 250 counts as a quarter of a second here: 12 - 10.25 = 1.75, whichever argument comes
    // first.
    EXPECT_NEAR(zqdecimalsecondsbetween(x, y), 1.75, 1e-6);
    EXPECT_NEAR(zqdecimalsecondsbetween(y, x), 1.75, 1e-6);
}

TEST_P(StrfuncDates, LogForms)
{
    // Two-digit years turn at 80: 79 becomes 2079 and 80 becomes 1980. Blank text gives the first
    // date of that range, not an error.
    EXPECT_EQ(logstrtodate("790101"), dt(2079, 1, 1));
    EXPECT_EQ(logstrtodate("800101"), dt(1980, 1, 1));
    EXPECT_EQ(logstrtodate("20260105"), dt(2026, 1, 5));
    EXPECT_EQ(logstrtodate("  "), dt(1980, 1, 1));
    // Digits after the sixth are ignored. The expected date is day 0 of TDateTime, so the result
    // is a bare time of day.
    EXPECT_NEAR(logstrtotime("123456789"), dt(1899, 12, 30, 12, 34, 56), 1e-9);
    EXPECT_EQ(logstrtotime(""), 0.0);
    EXPECT_NEAR(logstr2datetime("20260329023000"), dt(2026, 3, 29, 2, 30), 1e-9);
    // Month 13, a letter among the digits and 30 February must each throw; none may be turned into
    // a nearby date.
    for (const char* bad : {"20261301", "2026x105", "800230"})
        EXPECT_THROW(logstrtodate(bad), EConvertError) << bad;
    EXPECT_THROW(logstrtotime("256000"), EConvertError);
    EXPECT_THROW(BCD2DateTime(QByteArray(3, '\x63')), EConvertError);
}

// A recorder writes each of the seven date bytes as two decimal digits, one in
// each half of the byte; the first byte is not part of the date.
TEST_P(StrfuncDates, BCDDates)
{
    const struct
    {
        const char* bytes;
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end.
        int size;
        TDateTime want;
    } good[] = {
        {"\x00\x20\x24\x03\x05\x10\x20\x30", 8, dt(2024, 3, 5, 10, 20, 30)},
        {"\xFF\x20\x24\x03\x05\x10\x20\x30", 8, dt(2024, 3, 5, 10, 20, 30)}, // byte 0 is skipped
        {"\x00\x19\x99\x12\x31\x23\x59\x59", 8, dt(1999, 12, 31, 23, 59, 59)},
        {"\x00\x20\x00\x02\x29\x00\x00\x00", 8, dt(2000, 2, 29)},
        {"\x00\x20\x26\x01\x05\x10\x30\x00\x77", 9, dt(2026, 1, 5, 10, 30)}, // bytes after the 8th unread
    };
    for (const auto& c : good)
        EXPECT_NEAR(BCD2DateTime(QByteArray(c.bytes, c.size)), c.want, 1e-9)
            << QByteArray(c.bytes, c.size).toHex(' ').toStdString();
    const char* bad[] = {
        "\x00\x20\x2A\x03\x05\x10\x20\x30", // a low nibble above 9
        "\x00\xA0\x24\x03\x05\x10\x20\x30", // a high nibble above 9
        "\x00\x20\x24\x03\x05\x10\x20\x3F",
        "\x00\x14\x1A\x01\x05\x0A\x1E\x00", // the bytes' values, not their digits
        "\x00\x20\x24\x13\x05\x10\x20\x30", // month 13
        "\x00\x20\x24\x03\x05\x24\x20\x30", // hour 24
    };
    for (const char* b : bad)
        EXPECT_THROW(BCD2DateTime(QByteArray(b, 8)), EConvertError) << QByteArray(b, 8).toHex(' ').toStdString();
    EXPECT_THROW(BCD2DateTime(QByteArray("\x00\x20\x24\x03\x05\x10\x20", 7)), EConvertError); // 7 bytes
}

TEST_P(StrfuncDates, DurationTexts)
{
    // desctimediff shows at most two units, skips empty ones and cuts off the rest.
    // minutedesctimediff rounds: 29 seconds stay as they are, 30 become 1 min and 90 become 2 min.
    // From one day on it rounds to hours, and an exact half goes down: 1 day 1:31 gives 2 hrs, 1
    // day 1:30 gives 1 hrs. Rounding can carry upwards, as in 3599 to 1 hr and 172799 to 2 days.
    const struct
    {
        std::uint32_t seconds;
        const char* desc;
        const char* minutes;
    } cases[] = {
        {0, "0 sec", ""},
        {29, "29 sec", "29 sec"},
        {30, "30 sec", "1 min"},
        {90, "1 min 30 sec", "2 min"},
        {120, "2 min", "2 min"},
        {3599, "59 min 59 sec", "1 hr"},
        {3600 + 5, "1 hrs 5 sec", "1 hr"},
        {3600 + 61, "1 hrs 1 min", "1 hr 1 min"},
        {86400, "1 days", "1 days"},
        {90000, "1 days 1 hrs", "1 days 1 hrs"},
        {86400 + 3600 + 31 * 60, "1 days 1 hrs", "1 days 2 hrs"},
        {86400 + 3600 + 30 * 60, "1 days 1 hrs", "1 days 1 hrs"},
        {86400 + 61, "1 days 1 min", "1 days 1 min"},
        {86400 + 7, "1 days 7 sec", "1 days"},
        {2 * 86400 - 1, "1 days 23 hrs", "2 days"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desctimediff(c.seconds), c.desc) << c.seconds;
        EXPECT_EQ(minutedesctimediff(c.seconds), c.minutes) << c.seconds;
    }
}

TEST_P(StrfuncDates, ElapsedTexts)
{
    const TDateTime now = Now();
    EXPECT_EQ(timexpired(now - 2.5 / 24), "2 hrs 30 min");
    EXPECT_EQ(timexpired(now - 12), "12 days");
    // Half a second of slack: the clock moves on between here and the call.
    EXPECT_EQ(timexpired(now + 90.5 * kSecond), "-1 min 30 sec");
    // The date of the first and the time of day of the second: the time of
    // day of now, so that no midnight falls between the two whatever the clock.
    EXPECT_EQ(timexpired(now - 12, now - 3, false), "12 days");

    // One hour before Berlin's clocks go forward, so the longer spans below cross the change and
    // must still read as wall-clock time.
    const TDateTime a = dt(2026, 3, 29, 1, 0, 0);
    // A small rest is left out once the main unit is large: 10 days lose their 5 hours while 2
    // days keep them, and 5 min 5 sec loses its seconds while 4 min 1 sec keeps them.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {10 * 86400 + 5 * 3600, "10 days"},
        {2 * 86400 + 5 * 3600, "2 days 5 hrs"},
        {2 * 86400 + 59, "2 days"},
        {3 * 3600 + 59, "3 hrs"},
        {3600 + 60, "1 hrs 1 min"},
        {7200 + 59, "2 hrs"},
        {5 * 60 + 5, "5 min"},
        {4 * 60 + 1, "4 min 1 sec"},
        {60, "1 min"},
        {59, "59 sec"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datestimexpired(a, a + c.seconds * kSecond), c.text) << c.seconds;
        EXPECT_EQ(datestimexpired(a + c.seconds * kSecond, a), c.text) << c.seconds;
    }
    // The flag adds milliseconds, padded to three digits.
    EXPECT_EQ(datestimexpired(a, a + 5.05 * kSecond, true), "5.050 sec");
    EXPECT_EQ(datestimexpired(a, a + 5.05 * kSecond, false), "5 sec");
}

TEST_P(StrfuncDates, RangeTexts)
{
    // The year is left out of the text when it is the current one, so this case has to be built
    // from today's year and its weekday looked up.
    const int year = QDate::currentDate().year();
    const QDate day(year, 1, 5);
    const QString dayName = QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat);
    const TDateTime s = EncodeDateTime(day, QTime(10, 0));
    const TDateTime e = EncodeDateTime(day, QTime(11, 30));
    EXPECT_EQ(timerangedescription(s, e), dayName + " 05 Jan 10:00 to 11:30");
    EXPECT_EQ(timerangedescription(e, s), timerangedescription(s, e));

    EXPECT_EQ(timerangedescription(dt(2025, 1, 5, 10), dt(2025, 1, 5, 11, 30)),
              "Sun 05 Jan 2025 10:00 to 11:30");
    // One end with seconds is enough to make both ends show them.
    EXPECT_EQ(timerangedescription(dt(2025, 1, 5, 10), dt(2025, 1, 5, 10, 1, 30)),
              "Sun 05 Jan 2025 10:00:00 to 10:01:30");
    // The ends arrive in reverse and are put in order. A shared year is written once, at the end;
    // in the next case the years differ and each date carries its own.
    EXPECT_EQ(timerangedescription(dt(2025, 1, 6, 1), dt(2025, 1, 5, 23)),
              "Sun 05 Jan 23:00 to Mon 06 Jan 01:00 2025");
    EXPECT_EQ(timerangedescription(dt(2024, 12, 31, 23), dt(2025, 1, 1, 0, 30)),
              "Tue 31 Dec 2024 23:00 to Wed 01 Jan 2025 00:30");
}

TEST_P(StrfuncDates, UnitsAndDistances)
{
    const struct
    {
        std::uint64_t value;
        atimeunittype unit;
        std::uint64_t outValue;
        atimeunittype outUnit;
    } cases[] = {
        {7200, tutseconds, 2, tuthours},  {90, tutseconds, 90, tutseconds}, {1, tutdays, 1, tutdays},
        {120, tutminutes, 2, tuthours},   {48, tuthours, 2, tutdays},       {0, tutminutes, 0, tutseconds},
        {61, tutminutes, 61, tutminutes},
    };
    for (const auto& c : cases) {
        // gettimeunit writes its result back into its argument, hence the copy. It moves to a
        // larger unit as long as nothing is left over: 7200 seconds become 120 minutes, then 2
        // hours, while 61 minutes stay. Zero comes back as seconds.
        std::uint64_t v = c.value;
        EXPECT_EQ(gettimeunit(v, c.unit), c.outUnit) << c.value;
        EXPECT_EQ(v, c.outValue) << c.value;
    }
    EXPECT_EQ(distancedesc(999), "999 m");
    EXPECT_EQ(distancedesc(1000), "1 km");
    EXPECT_EQ(distancedesc(1240), "1.2 km");
    EXPECT_EQ(distancedesc(25000), "25 km");
}

TEST_P(StrfuncDates, ZoneAndClock)
{
    // The bias is in minutes and is what must be added to local time to reach UTC, so zones east
    // of Greenwich are negative. Berlin gives -60 in winter and -120 in summer, and either is
    // right depending on the day of the run.
    const std::int32_t bias = GetLocalTZBias();
    if (berlin())
        EXPECT_TRUE(bias == -60 || bias == -120) << bias;
    else
        EXPECT_EQ(bias, 0);
    EXPECT_EQ(getGMTseconds(), -bias * 60);
    // The clock is read twice, so two seconds of slack cover the time between the calls.
    EXPECT_NEAR(GetGMTTime(Now()), GMTNow(), 2 * kSecond);
    EXPECT_NEAR(GetLocalTime(GMTNow()), Now(), 2 * kSecond);

    // The year is fixed because the rules depend on it. Of Berlin's values, 10, 0, 5, 3 and 3, 0,
    // 5, 2 are month, weekday, week and hour, where 0 is Sunday and week 5 means the last one in
    // the month.
    const QString text = timezone2txt(GetTimeZoneInformation(localTimeZone(), 2026));
    if (berlin()) {
        // Daylight time from the last Sunday of March 02:00, standard time from
        // the last Sunday of October 03:00.
        EXPECT_EQ(text, "<TD-1>-60</TD-1><TD-2>0</TD-2><TD-3>-60</TD-3>"
                        "<TD-4>0</TD-4><TD-5>10</TD-5><TD-6>0</TD-6><TD-7>5</TD-7>"
                        "<TD-8>3</TD-8><TD-9>0</TD-9><TD-10>0</TD-10><TD-11>0</TD-11>"
                        "<TD-12>0</TD-12><TD-13>3</TD-13><TD-14>0</TD-14><TD-15>5</TD-15>"
                        "<TD-16>2</TD-16><TD-17>0</TD-17><TD-18>0</TD-18><TD-19>0</TD-19>");
    } else {
        EXPECT_EQ(text, "<TD-1>0</TD-1><TD-2>0</TD-2><TD-3>0</TD-3>"
                        "<TD-4>0</TD-4><TD-5>0</TD-5><TD-6>0</TD-6><TD-7>0</TD-7>"
                        "<TD-8>0</TD-8><TD-9>0</TD-9><TD-10>0</TD-10><TD-11>0</TD-11>"
                        "<TD-12>0</TD-12><TD-13>0</TD-13><TD-14>0</TD-14><TD-15>0</TD-15>"
                        "<TD-16>0</TD-16><TD-17>0</TD-17><TD-18>0</TD-18><TD-19>0</TD-19>");
    }
}

TEST_P(StrfuncDates, FileDatesRoundTripInSummerAndWinter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("f.dat");
    {
        // The inner block closes the file before its dates are set, so no late write can change
        // them again.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const struct
    {
        TDateTime local;
        qint64 utcSecsBerlin; // the same wall-clock time in Berlin, as seconds since 1970
    } cases[] = {
        {dt(2026, 7, 1, 12, 0, 0),
         QDateTime(QDate(2026, 7, 1), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch()},
        {dt(2026, 1, 15, 8, 30, 5),
         QDateTime(QDate(2026, 1, 15), QTime(7, 30, 5), QTimeZone::utc()).toSecsSinceEpoch()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(zqsetfiledate(name, c.local));
        EXPECT_NEAR(zqgetfiledate(name, ftmodify), c.local, 1e-6);
        EXPECT_NEAR(zqgetfiledate(name, ftcreate), c.local, 1e-6);
        EXPECT_NEAR(zqgetfiledate(name, ftaccess), c.local, 1e-6);
        const qint64 stored = QFileInfo(name).lastModified().toSecsSinceEpoch();
        // The same wall-clock time read as UTC is a later moment than in Berlin, by two hours in
        // summer and one in winter: 12:00 in July is 10:00 UTC for Berlin.
        if (berlin())
            EXPECT_EQ(stored, c.utcSecsBerlin);
        else
            EXPECT_EQ(stored, c.utcSecsBerlin + (c.local > dt(2026, 6, 1) ? 7200 : 3600));
    }
    // A missing file reads as date 0.0, and trying to set its date fails without creating it.
    EXPECT_EQ(zqgetfiledate(dir.filePath("missing"), ftmodify), 0.0);
    EXPECT_FALSE(zqsetfiledate(dir.filePath("missing"), dt(2026, 1, 1)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

// Local time of a moment is kept between the zone's changes: each moment must
// still get the offset of its own side of a change of daylight saving, in
// whatever order the moments are asked.
TEST_P(StrfuncDates, LocalTimeOfAMomentFollowsItsOwnSideOfEachZoneChange)
{
    const QTimeZone zone(GetParam());
    ASSERT_TRUE(zone.isValid());
    const auto utcms = [](int y, int mo, int d, int h) {
        return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    // Berlin's changes of 2026 (01:00 UTC both), and moments far from any.
    const qint64 spring = utcms(2026, 3, 29, 1);
    const qint64 autumn = utcms(2026, 10, 25, 1);
    // Around each change lie the last millisecond before it, the change itself, the first after it
    // and points an hour or so away, where an offset kept for the wrong side would show.
    std::vector<qint64> moments;
    for (const qint64 change : {spring, autumn})
        for (const qint64 delta : {-3600001LL, -1LL, 0LL, 1LL, 3600000LL})
            moments.push_back(change + delta);
    moments.push_back(utcms(1980, 1, 1, 12));
    moments.push_back(utcms(2045, 7, 1, 12)); // beyond the zone file's table: its rule
    moments.push_back(-86400000LL * 3 - 1);   // before 1970
    // The list is asked forwards, then backwards, then from both ends in turn: with 13 moments 0,
    // 12, 1, 11 and so on. The last part jumps between distant years, so an offset kept from one
    // call is tried on a moment it does not fit.
    std::vector<qint64> order = moments;
    order.insert(order.end(), moments.rbegin(), moments.rend());
    for (std::size_t i = 0; i < moments.size(); ++i)
        order.push_back(moments[i % 2 == 0 ? i / 2 : moments.size() - 1 - i / 2]);
    for (const qint64 ms : order) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        EXPECT_EQ(localoffsetatutc(ms), zone.offsetFromUtc(at)) << at.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(localtimeofutcms(ms), DateTimeToTDateTime(at.toTimeZone(zone)))
            << at.toString(Qt::ISODateWithMs).toStdString();
    }
    if (berlin()) {
        // The moment of the change already belongs to the new side; one millisecond earlier still
        // has the old offset.
        EXPECT_EQ(localoffsetatutc(spring - 1), 3600);
        EXPECT_EQ(localoffsetatutc(spring), 7200);
        EXPECT_EQ(localoffsetatutc(autumn - 1), 7200);
        EXPECT_EQ(localoffsetatutc(autumn), 3600);
    }
}

// Another zone named by TZ shows in the very next call, in each of the clock's forms.
TEST_P(StrfuncDates, AZoneSetWhileRunningShowsAtTheNextCall)
{
    const qint64 fixed = QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // The zones include offsets that are not whole hours and one west of Greenwich. The suite's
    // own zone comes in the middle, so it is also reached by a change while running.
    for (const char* name : {"Asia/Kolkata", "America/New_York", GetParam(), "Australia/Lord_Howe", "UTC"}) {
        setenv("TZ", name, 1);
        tzset();
        const QTimeZone zone(name);
        ASSERT_TRUE(zone.isValid()) << name;
        EXPECT_EQ(localTimeZone().id(), QByteArray(name));
        const QDateTime fixedat = QDateTime::fromMSecsSinceEpoch(fixed, QTimeZone::utc());
        EXPECT_EQ(localtimeofutcms(fixed), DateTimeToTDateTime(fixedat.toTimeZone(zone))) << name;
        // Taken for the present moment, because the calls checked next have no date argument; the
        // fixed July moment may have another offset.
        const std::int32_t offset = zone.offsetFromUtc(QDateTime::currentDateTimeUtc());
        EXPECT_EQ(getGMTseconds(), offset) << name;
        EXPECT_EQ(GetLocalTZBias(), -offset / 60) << name;
        EXPECT_NEAR(Now(), GMTNow() + offset / 86400.0, 2 * kSecond) << name;
        EXPECT_EQ(TDateTimeToDateTime(dt(2026, 7, 1, 12)).offsetFromUtc(), zone.offsetFromUtc(fixedat)) << name;
    }
}

// The zone names become part of the test names, where googletest does not accept a slash, so
// Europe/Berlin is written without it.
INSTANTIATE_TEST_SUITE_P(Zones, StrfuncDates, testing::Values("UTC", "Europe/Berlin"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "UTC" ? std::string("UTC")
                                                                     : std::string("EuropeBerlin");
                         });
