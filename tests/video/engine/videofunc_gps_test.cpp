// Positions from the GPS frames of the three sources.
#include "video/engine/videofunc_gps.h"

#include "support/videofixtures.h"

#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_dates.h"

#include <QBuffer>
#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

using namespace vo::videofx;

namespace {

// Packs the bytes into a frame of the given type and runs the extractor on it, so a test states
// just the type, the bytes and, where it matters, the frame's own time. Without one the frame
// carries 0.
apositionrecord decode(std::uint8_t type, const QByteArray& data, TDateTime frametime = 0)
{
    zqvideofileframe frame;
    frame.frametype = type;
    frame.framelength = std::uint32_t(data.size());
    frame.framedata->buffer() = data;
    frame.framedata->seek(data.size()); // the reader rewinds it
    frame.MSDNTime.Date = frametime;
    apositionrecord p;
    // An extractor that returned early without touching the record would leave this true and so
    // fail the tests that expect no position.
    p.valid = true; // cleared unless understood
    extractvideoframepositionrecord(frame, p);
    return p;
}

TDateTime at(int y, int mo, int d, int h, int mi, int s) { return EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

} // namespace

TEST(VideoGps, RecorderRecordWhole)
{
    arecordergps r;
    // Coordinates count 1/30000 degree from an offset that keeps them positive. 2700000 is 90 *
    // 30000, so 4245000 - 2700000 = 1545000, and 1545000 / 30000 = 51.5. Longitude does the same
    // from 180 * 30000 = 5400000.
    r.latitude = 2700000 + 30000 * 51 + 15000; // 51.5 N
    r.longitude = 5400000 - 30000 * 2;         // 2 W
    r.speed = 57;
    r.altitude = 120;
    r.heading = 275;
    r.status = 0x3C;                 // bits 2 to 5
    r.alarms = 1u | (1u << 1) | (1u << 24);
    r.odometer = 123456;
    r.hours = 789;
    r.extended = true;
    r.tanks[0] = 10, r.tanks[1] = 20, r.tanks[2] = 30;
    r.g[0] = 0x8005, r.g[1] = 7, r.g[2] = 100;
    const apositionrecord p = decode(vvdtgps, recordergps(r));
    ASSERT_TRUE(p.valid);
    // The test sets no date, so this is the one the fixture's record starts with.
    EXPECT_DOUBLE_EQ(p.date, at(2026, 3, 14, 10, 30, 15));
    EXPECT_DOUBLE_EQ(p.latitude, 51.5);
    EXPECT_DOUBLE_EQ(p.longitude, -2.0);
    EXPECT_EQ(p.speed, 57);
    EXPECT_EQ(p.altitude, 120);
    EXPECT_EQ(p.heading, 275);
    // Two hexadecimal digits a code, status bits before alarm bits: 06, 2E, 2F and 30 come from
    // the four status bits, 01, 0A and 35 from alarm bits 0, 1 and 24.
    EXPECT_EQ(p.statusbytes, QLatin1String("062E2F30010A35"));
    EXPECT_TRUE(p.validodo);
    EXPECT_EQ(p.odometer, 123456u);
    EXPECT_TRUE(p.validhours);
    EXPECT_EQ(p.hourmeter, 789u);
    EXPECT_EQ(p.fuellevel, 255);
    EXPECT_EQ(p.fueltank1, 10);
    EXPECT_EQ(p.fueltank3, 30);
    // The top bit is set, so a signed 16-bit reading would give -32763 and fail here; the value
    // has to come through unsigned.
    EXPECT_EQ(p.gleftright, 0x8005);
    EXPECT_EQ(p.gtopbottom, 100);

    // The short form: no tanks, no g-sensor.
    r.extended = false;
    const apositionrecord s = decode(vvdtgps, recordergps(r));
    ASSERT_TRUE(s.valid);
    // r still holds 10, 20 and 30, but the short form does not carry them. 0x8000 stands for a
    // tank without a reading, which keeps it apart from a tank that reads 0.
    EXPECT_EQ(s.fueltank1, 0x8000);
    EXPECT_EQ(s.fueltank2, 0x8000);
    EXPECT_EQ(s.fueltank3, 0x8000);
    EXPECT_EQ(s.gleftright, 0);
    EXPECT_EQ(s.gfrontback, 0);
}

TEST(VideoGps, RecorderSpeedAndStatusEdges)
{
    const struct {
        std::uint16_t speed;
        std::uint8_t status;
        std::uint32_t alarms;
        std::uint16_t wantspeed;
        const char* wantstatus;
    } cases[] = {
        {3, 0, 0, 0, "02"},
        {4, 0x04, 1, 4, "0601"},
        {0, 0x02, 0, 0, "02"},                      // bit 1 of the status byte means nothing
        {200, 0, (1u << 12) | (1u << 13), 200, "022D10"}, // alarm bits keep their order
    };
    for (const auto& c : cases) {
        arecordergps r;
        r.speed = c.speed;
        r.status = c.status;
        r.alarms = c.alarms;
        const apositionrecord p = decode(vvdtgps, recordergps(r));
        ASSERT_TRUE(p.valid);
        // A speed of 3 is reported as 0 while 4 passes unchanged, so the cut for standing still
        // lies between the two.
        EXPECT_EQ(p.speed, c.wantspeed) << c.speed;
        // With status bit 2 and alarm bit 0 both clear the list starts with 02. In the last row 2D
        // (bit 12) comes before 10 (bit 13): the order follows the bits, not the code values.
        EXPECT_EQ(p.statusbytes, QLatin1String(c.wantstatus)) << c.wantstatus;
    }
}

// The recorder writes its date as two decimal digits a byte; a date that is
// none leaves the record without a position (the frame's own time is the
// DORaz record's fallback only).
TEST(VideoGps, RecorderDateIsReadAsDigitPairs)
{
    // A good time on the frame: a decoder falling back to it would return a valid position for the
    // three bad rows and be caught.
    const TDateTime frametime = at(2026, 2, 1, 8, 0, 0);
    const struct
    {
        // 0x20 0x24 reads as the year 2024, not as 32 and 36. Taken as plain values the third row
        // would be a fine date, 2026-01-05 10:30:00, but 0x1A, 0x0A and 0x1E each hold a digit
        // above 9.
        std::uint8_t date[8];
        bool valid;
        TDateTime want;
    } cases[] = {
        {{0x00, 0x20, 0x24, 0x03, 0x05, 0x10, 0x20, 0x30}, true, at(2024, 3, 5, 10, 20, 30)},
        {{0x00, 0x20, 0x26, 0x12, 0x31, 0x23, 0x59, 0x59}, true, at(2026, 12, 31, 23, 59, 59)},
        {{0x00, 0x14, 0x1A, 0x01, 0x05, 0x0A, 0x1E, 0x00}, false, 0}, // values, not digits
        {{0x00, 0x20, 0x26, 0x13, 0x01, 0x00, 0x00, 0x00}, false, 0}, // month 13
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 0}, // a recorder without a clock
    };
    for (const auto& c : cases) {
        for (const bool extended : {false, true}) {
            arecordergps r;
            std::copy(std::begin(c.date), std::end(c.date), r.datetime);
            r.extended = extended;
            const apositionrecord p = decode(vvdtgps, recordergps(r), frametime);
            EXPECT_EQ(p.valid, c.valid) << int(c.date[1]) << " " << extended;
            if (c.valid)
                EXPECT_DOUBLE_EQ(p.date, c.want);
        }
    }
}

TEST(VideoGps, DorazRecord)
{
    adorazgps r;
    r.ignition = 1;
    r.alarms = 0x21; // bits 0 and 5
    r.flags = 0x06;  // fix, west, north
    r.speed100 = 5099;
    // Seconds count in ten-millionths: 360000000 / 10000000 = 36, so the latitude is 51 + 30/60 +
    // 36/3600 = 51.51.
    r.latdeg = 51, r.latmin = 30, r.latsec = 360000000; // 36 s
    r.londeg = 0, r.lonmin = 7, r.lonsec = 0;
    r.heading100 = 18050;
    r.altitude = 33;
    const apositionrecord p = decode(vvdtnetgps, dorazgps(r), at(2001, 1, 1, 0, 0, 0));
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.statusbytes, QLatin1String("01060A27"));
    EXPECT_NEAR(p.latitude, 51.51, 1e-9);
    // The degrees are 0, so they cannot carry the sign; the west flag has to negate the whole sum,
    // 7/60.
    EXPECT_NEAR(p.longitude, -7.0 / 60.0, 1e-9);
    // Hundredths are cut off, not rounded: 5099 gives 50, and the heading 18050 gives 180.
    EXPECT_EQ(p.speed, 50);
    EXPECT_EQ(p.heading, 180);
    EXPECT_EQ(p.altitude, 33);
    // The frame itself says 2001, so this shows that a good date in the record wins over the
    // frame's time.
    EXPECT_DOUBLE_EQ(p.date, at(2026, 3, 14, 10, 30, 15));
    EXPECT_FALSE(p.validodo);
    EXPECT_FALSE(p.validhours);
    EXPECT_EQ(p.fueltank2, 0x8000);

    // 0x01: bit 0 set gives no "06"; south and east.
    r.flags = 0x01;
    r.ignition = 0;
    r.alarms = 0;
    const apositionrecord se = decode(vvdtnetgps, dorazgps(r));
    EXPECT_EQ(se.statusbytes, QLatin1String("02"));
    EXPECT_LT(se.latitude, 0);
    EXPECT_GT(se.longitude, 0);

    // A date that is none keeps the frame's own time.
    r.month = 13;
    const TDateTime frametime = at(2026, 2, 1, 8, 0, 0);
    EXPECT_DOUBLE_EQ(decode(vvdtnetgps, dorazgps(r), frametime).date, frametime);
}

TEST(VideoGps, OwnTextRecord)
{
    const QString date = QStringLiteral("%1").arg(packeddate(2026, 3, 14, 10, 30, 15), 8, 16, QLatin1Char('0'));
    // After the 8 date digits come longitude 5265C0 (5400000, so 0 degrees), latitude 2932E0
    // (2700000, also 0), speed 0032 (50), heading 005A (90), then 03 and 21. The 21 sets bits 0
    // and 5, which give 0A and 27 as in the DORaz record.
    const QByteArray text = (date + QStringLiteral("5265C02932E00032005A0321")).toUpper().toLatin1();
    ASSERT_EQ(text.size(), 32);
    const apositionrecord p = decode(vvdtvelmoragps, text);
    ASSERT_TRUE(p.valid);
    EXPECT_DOUBLE_EQ(p.date, at(2026, 3, 14, 10, 30, 15));
    EXPECT_DOUBLE_EQ(p.longitude, 0.0);
    EXPECT_DOUBLE_EQ(p.latitude, 0.0);
    EXPECT_EQ(p.speed, 50);
    EXPECT_EQ(p.heading, 90);
    EXPECT_EQ(p.statusbytes, QLatin1String("01060A27"));
    EXPECT_EQ(p.fuellevel, 255);
    EXPECT_EQ(p.fueltank1, 0x8000);
}

TEST(VideoGps, WrongLengthsAndTypesGiveNoPosition)
{
    // The right length with wrong characters, while the 31 and 33 byte texts below are good digits
    // of the wrong length, so each check fails for one reason.
    const QByteArray text(32, 'Z');
    EXPECT_FALSE(decode(vvdtvelmoragps, QByteArray(31, '0')).valid);
    EXPECT_FALSE(decode(vvdtvelmoragps, QByteArray(33, '0')).valid);
    EXPECT_FALSE(decode(vvdtvelmoragps, text).valid); // no hexadecimal
    EXPECT_FALSE(decode(vvdtgps, recordergps(arecordergps()) + QByteArray(5, '\0')).valid); // 40 bytes
    EXPECT_FALSE(decode(vvdtnetgps, QByteArray(67, '\0')).valid);
    // The bytes are a good recorder record; the frame type alone must rule it out.
    for (std::uint8_t t : {std::uint8_t(vvdtiframe), std::uint8_t(vvdtaudio), std::uint8_t(vvdtunknown)})
        EXPECT_FALSE(decode(t, recordergps(arecordergps())).valid);
}
