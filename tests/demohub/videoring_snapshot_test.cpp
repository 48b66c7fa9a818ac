// The recorders' answer to a snapshot: one key frame, drawn alone rather than
// with the whole minute around it, showing the picture the minute shows at
// that instant; a scan of several moments costs a frame each.
#include "demohub/videoring.h"

#include "support/demosnapshotscan.h"
#include "support/fakevideoserver.h"
#include "support/qtwait.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_snapshot.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const qint64 kNow = QDateTime(QDate(2026, 3, 14), QTime(10, 30, 20), QTimeZone::utc()).toMSecsSinceEpoch();

// Mean absolute difference of the colour channels of two pictures of one size.
double meandifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

QImage decodeone(const QByteArray& unit)
{
    avideodecoder decoder;
    decoder.setthreadcount(1);
    if (!decoder.open())
        return {};
    std::vector<QImage> pictures;
    decoder.decode(unit, 0, pictures);
    decoder.flush(pictures);
    return pictures.size() == 1 ? pictures.front() : QImage();
}

TEST(VideoRingKeyFrame, ShowsTheMinutesPictureAtThatInstantForOneFrame)
{
    tvideoring ring([] { return kNow; });
    const QString vehicle = QStringLiteral("Demo 3");
    const qint64 minute = kNow / 60000 - 2;
    const qint64 origin = tvideoring::frameat(minute * 60000);

    // The whole minute, decoded in order as a replay plays it.
    tvideosegment full;
    ASSERT_TRUE(tvideoring::encodespan(vehicle, 2, minute * 60000, (minute + 1) * 60000, full));
    ASSERT_EQ(full.size(), std::size_t(60 * tvideoring::fps));
    std::vector<QImage> played;
    {
        avideodecoder decoder;
        ASSERT_TRUE(decoder.open());
        for (const tvideoringframe& f : full)
            decoder.decode(f.data, f.ms, played);
        decoder.flush(played);
    }
    ASSERT_EQ(played.size(), full.size());

    // The first group, one in the middle, the last one of the minute.
    for (const int at : {0, 31 * tvideoring::fps, 59 * tvideoring::fps}) {
        SCOPED_TRACE(at);
        const std::uint64_t before = tvideoring::encodedframes();
        tvideoringframe f;
        ASSERT_TRUE(ring.keyframe(vehicle, 2, origin + at, f));
        EXPECT_EQ(tvideoring::encodedframes() - before, 1u) << "one frame encoded, not the minute";
        EXPECT_TRUE(f.key);
        EXPECT_EQ(f.ms, full[std::size_t(at)].ms);
        const QImage alone = decodeone(f.data);
        ASSERT_FALSE(alone.isNull()) << "decodes without any frame before it";
        const QImage& inminute = played[std::size_t(at)];
        ASSERT_EQ(alone.size(), inminute.size());
        EXPECT_LT(meandifference(alone, inminute), 2.0) << "the same picture as in the minute";
        // A second off shows moved bars and another clock: the comparison tells them apart.
        const QImage& othersecond = played[std::size_t(at == 0 ? at + tvideoring::fps : at - tvideoring::fps)];
        EXPECT_GT(meandifference(alone, othersecond), 20.0);

        // Asked again: kept, nothing encoded.
        const std::uint64_t again = tvideoring::encodedframes();
        tvideoringframe g;
        ASSERT_TRUE(ring.keyframe(vehicle, 2, origin + at, g));
        EXPECT_EQ(tvideoring::encodedframes(), again);
        EXPECT_EQ(g.data, f.data);
    }

    // Off the start of a group there is no key frame to give.
    tvideoringframe none;
    EXPECT_FALSE(ring.keyframe(vehicle, 2, origin + 7, none));
    // Outside the ring neither, and nothing is encoded for it.
    const std::uint64_t before = tvideoring::encodedframes();
    EXPECT_FALSE(ring.keyframe(vehicle, 2, tvideoring::frameat(kNow - 2 * 3600 * 1000) / 15 * 15, none));
    EXPECT_EQ(tvideoring::encodedframes(), before);

    // Once the minute is encoded for a replay, its own key frame answers.
    const auto segment = ring.segment(vehicle, 2, minute * 60000);
    ASSERT_TRUE(segment);
    const std::uint64_t replayed = tvideoring::encodedframes();
    tvideoringframe fromminute;
    ASSERT_TRUE(ring.keyframe(vehicle, 2, origin + 31 * tvideoring::fps, fromminute));
    EXPECT_EQ(tvideoring::encodedframes(), replayed);
    EXPECT_EQ(fromminute.data, (*segment)[std::size_t(31 * tvideoring::fps)].data);
}

asnapshotpositionrecord snaprecord(std::uint16_t reqid, qint64 ms, std::uint8_t camera)
{
    asnapshotpositionrecord r;
    r.valid = true;
    r.reqid = reqid;
    r.dateid = demopackeddate(ms);
    r.avchannel = camera;
    r.speed = 40;
    r.longitude = 18.42;
    r.latitude = -33.92;
    r.status = QStringLiteral("03");
    return r;
}

TEST(VideoServerSnapshot, AScanOfSeveralMinutesEncodesAFrameAPicture)
{
    tdemosnapshotscan scan(std::make_shared<tvideoring>([] { return kNow; }));
    FakeVideoServer& server = scan.server;
    zqsnapshotplayrequestobj& rq = scan.rq;
    std::vector<QImage>& pictures = scan.pictures;
    // Moments in four minutes, one of them asked twice.
    const qint64 moments[] = {kNow - 40 * 60000, kNow - 25 * 60000 + 500, kNow - 10 * 60000, kNow - 3 * 60000,
                              kNow - 25 * 60000};
    std::uint16_t id = 1;
    for (const qint64 ms : moments)
        rq.AddSnapshot(snaprecord(id++, ms, 1));
    const std::uint64_t before = tvideoring::encodedframes();
    ASSERT_TRUE(rq.GetSnapShots(server.hosts(), server.port()));
    VO_TRY_COMPARE_WITH_TIMEOUT(rq.Completed(), 5u, 30000);
    EXPECT_EQ(tvideoring::encodedframes() - before, 4u) << "a key frame per moment, the repeated one kept";
    ASSERT_EQ(pictures.size(), 5u);
    for (const QImage& p : pictures)
        EXPECT_FALSE(p.isNull());
    EXPECT_NE(pictures[0], pictures[1]) << "each moment its own picture";
    EXPECT_EQ(server.requestsof(12, 7).size(), 5u);
}

} // namespace
