// The frame-to-image engine: loading key frames from messages and frames, the
// queue served one request at a time, pausing, completion, blank pictures and
// failures that must not stop the queue.
#include "video/engine/videofunc_imageengine.h"

#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vo::videofx;

namespace {

// Results arrive on the main thread or on one-shot workers: kept under a lock,
// read through count() and the copies the test takes after the last arrived.
struct ieresults
{
    // Guards the four vectors below, since a delivery on a worker can overlap one on the main
    // thread.
    std::mutex lock;
    std::vector<QString> infos;
    std::vector<QImage> pictures;
    std::vector<bool> valid;
    std::vector<QString> errors;
    // The procedure keeps a pointer to this object, which must therefore outlive the last
    // delivery. A sender without a result adds to infos alone, so the vectors share their indices
    // just as long as every delivery carries one.
    TNotifyEvent proc()
    {
        return [this](QObject* sender) {
            zqvideoimageresult* r = zqvideoimageresult::of(sender);
            std::lock_guard g(lock);
            if (!r) {
                infos.push_back(QStringLiteral("no result"));
                return;
            }
            infos.push_back(r->ImageInfo);
            valid.push_back(r->Valid);
            errors.push_back(r->LastError);
            // A result without a picture still adds a null image here, which keeps pictures in
            // step with the other vectors.
            pictures.push_back(QImage::fromData(r->VideoImage, "BMP"));
        };
    }
    std::size_t count()
    {
        std::lock_guard g(lock);
        return infos.size();
    }
};

// Builds a request that is ready to queue: a real 704 x 576 key frame wrapped as a hub message and
// loaded into the request. With syncresult set its result comes on the main thread, so a test has
// to run the event loop to receive it.
zqvideoimagerequest iekeyrequest(zqvideoimageengine& e, const QString& info, const TNotifyEvent& proc)
{
    const ah264clip& clip = h264clip(704, 576, 25, 1);
    zqvideoimagerequest r = e.NewRequest();
    r.ImageInfo = info;
    r.syncresult = true;
    r.resultproc = proc;
    const QByteArray message = hubframe(envelope(doraz_Media_Video_IFrame,
                                                 shorttime(250, packeddate(2026, 3, 14, 10, 30, 15)) + clip.units[0]));
    return e.LoadVideoFrame(r, message);
}

// The engine's error procedure holds the pointer to errors, so a list passed in must be declared
// before the engine and outlive it.
std::unique_ptr<zqvideoimageengine> ieengine(QStringList* errors = nullptr)
{
    auto e = std::make_unique<zqvideoimageengine>(
        [errors](const QString& text, const std::exception*) {
            if (errors)
                *errors << text;
        },
        QStringLiteral("/opt/video"), QDir::tempPath());
    // Differs from the 704 x 576 of the key frames, so a picture of this size proves that scaling
    // took place.
    e->setimagesize(352, 240);
    return e;
}

} // namespace

TEST(imageengine, loads_key_frames_from_messages_and_frame_objects)
{
    auto e = ieengine();
    const QByteArray key = h264sample(true, 40, 3);
    const std::uint32_t day = packeddate(2026, 3, 14, 10, 30, 15);
    const zqvideoimagerequest base = e->NewRequest();
    // 0x2001: number 1, the bytes after the short time, type 0, the short time's mark.
    const zqvideoimagerequest a =
        e->LoadVideoFrame(base, hubframe(envelope(doraz_Media_Video_IFrame, shorttime(250, day) + key)));
    // The header is 2 bytes number, 4 bytes length, 1 byte type and 8 bytes time mark, 15 in all,
    // followed by the 40 bytes of the frame.
    EXPECT_EQ(a.videodata, le16(1) + le32(40) + QByteArray(1, '\0') + le64(shorttime2timemark(250, day)) + key);
    // An MDVR key frame, through a stream of a version 2 hub frame.
    QByteArray mdvr = hubframe(envelope(doraz_VelmoraMDVR_Video, mdvrheader(77, 0, 1773484215, 5000) + key), 2);
    QBuffer stream(&mdvr);
    stream.open(QIODevice::ReadOnly);
    const zqvideoimagerequest b = e->LoadVideoFrame(base, stream);
    // 1773484215 is 2026-03-14 10:30:15 GMT in seconds since 1970. Number and time come from the
    // MDVR header here, where the first message got number 1.
    EXPECT_EQ(b.videodata, le16(77) + le32(40) + QByteArray(1, '\0') + le64(timemark(1773484215, 5000)) + key);
    // Not key frames: nothing.
    EXPECT_TRUE(e->LoadVideoFrame(base, hubframe(envelope(doraz_VelmoraMDVR_Video, mdvrheader(78, 2, 1, 0) + key)))
                    .videodata.isEmpty());
    // The content equals that of the accepted message, so the envelope type alone decides.
    EXPECT_TRUE(e->LoadVideoFrame(base, hubframe(envelope(0x2002, shorttime(250, day) + key))).videodata.isEmpty());
    EXPECT_TRUE(e->LoadVideoFrame(base, QByteArray("\x01\x02", 2)).videodata.isEmpty());
    // A frame object: its header fields and framelength bytes of its data.
    zqvideofileframe f;
    f.frameserialno = 9;
    f.framelength = 40;
    f.frametype = 0;
    f.frametimemark = 0x0102030405060708ull;
    // Writes 44 bytes and leaves the position at their end. The loader has to start from the
    // beginning and stop after framelength, or "tail" would show up in the result.
    f.framedata->write(key + QByteArray("tail"));
    const zqvideoimagerequest c = e->LoadVideoFrame(base, f);
    EXPECT_EQ(c.videodata, le16(9) + le32(40) + QByteArray(1, '\0') + le64(0x0102030405060708ull) + key);
    EXPECT_TRUE(base.videodata.isEmpty()) << "the request passed in is not changed";
}

TEST(imageengine, serves_requests_in_queue_order_as_scaled_bitmaps)
{
    auto e = ieengine();
    ieresults got;
    for (const char* info : {"one", "two", "three"})
        e->AddImageRequest(iekeyrequest(*e, QString::fromLatin1(info), got.proc()));
    VO_TRY_COMPARE_WITH_TIMEOUT(got.count(), 3u, 20000);
    EXPECT_EQ(got.infos, (std::vector<QString>{"one", "two", "three"}));
    for (const QImage& p : got.pictures)
        EXPECT_EQ(p.size(), QSize(352, 240));
    EXPECT_TRUE(e->Ready());
    EXPECT_FALSE(e->Started());
}

TEST(imageengine, a_paused_engine_waits_until_resumed)
{
    auto e = ieengine();
    ieresults got;
    // Paused before the request is added, so the engine has no chance to take it off the queue
    // first.
    e->setPaused(true);
    zqvideoimagerequest blank = e->NewRequest();
    blank.BlankImage = true;
    blank.syncresult = true;
    blank.resultproc = got.proc();
    e->AddImageRequest(blank);
    // Runs the event loop for a while; a request served in spite of the pause could deliver its
    // result here and be noticed below.
    QTest::qWait(50);
    EXPECT_EQ(e->queuedrequests(), 1);
    EXPECT_EQ(got.count(), 0u);
    e->setPaused(false);
    VO_TRY_COMPARE(got.count(), 1u);
    EXPECT_EQ(e->queuedrequests(), 0);
}

TEST(imageengine, completion_fires_once_the_last_request_has_ended)
{
    auto e = ieengine();
    int completions = 0;
    e->OnCompletion = [&](QObject*) { ++completions; };
    e->setProcessCompleted(true); // idle: at once
    VO_TRY_COMPARE(completions, 1);
    ieresults got;
    // Pausing keeps both requests in the queue until completion has been asked for again, so the
    // second completion has work to wait for.
    e->setPaused(true);
    e->AddImageRequest(iekeyrequest(*e, QStringLiteral("a"), got.proc()));
    EXPECT_FALSE(e->ProcessCompleted()) << "a new request clears it";
    e->AddImageRequest(iekeyrequest(*e, QStringLiteral("b"), got.proc()));
    e->setProcessCompleted(true);
    e->setPaused(false);
    VO_TRY_COMPARE_WITH_TIMEOUT(completions, 2, 20000);
    EXPECT_EQ(got.infos, (std::vector<QString>{"a", "b"})) << "queued requests are served before completion";
}

TEST(imageengine, requests_without_a_picture_end_and_the_next_is_served)
{
    QStringList errors;
    auto e = ieengine(&errors);
    // The third conversion (the request "fails") cannot start.
    std::atomic<int> starts{0};
    // Called as a conversion starts; true makes that start fail. The request without video data
    // never gets this far, so the count runs garbage 1, silent 2, fails 3, last 4.
    e->startfault = [&] { return ++starts == 3; };
    ieresults got;
    // Not a key frame: no video data.
    zqvideoimagerequest notkey = e->NewRequest();
    notkey.resultproc = got.proc();
    notkey.syncresult = true;
    notkey = e->LoadVideoFrame(notkey, hubframe(envelope(0x2002, shorttime(1, 1) + h264sample(false, 30))));
    e->AddImageRequest(notkey);
    // Garbage that claims to be a key frame: decoded to nothing.
    zqvideoimagerequest garbage = notkey;
    // The header is well formed and its length of 30 matches the data, so the request passes as a
    // key frame and fails in the decoder.
    garbage.videodata = le16(1) + le32(30) + QByteArray(1, '\0') + le64(0) + QByteArray(30, '\x11');
    e->AddImageRequest(garbage);
    // Without a result procedure: converted, nothing delivered.
    zqvideoimagerequest silent = iekeyrequest(*e, QStringLiteral("silent"), {});
    e->AddImageRequest(silent);
    // A conversion that cannot start ends invalid.
    e->AddImageRequest(iekeyrequest(*e, QStringLiteral("fails"), got.proc()));
    e->AddImageRequest(iekeyrequest(*e, QStringLiteral("last"), got.proc()));
    VO_TRY_COMPARE_WITH_TIMEOUT(got.count(), 2u, 20000);
    // The first two requests have a result procedure as well, yet deliver nothing: no picture
    // means no call, whereas a conversion that could not start is reported as invalid.
    EXPECT_EQ(got.infos, (std::vector<QString>{"fails", "last"}));
    EXPECT_EQ(got.valid, (std::vector<bool>{false, true}));
    EXPECT_TRUE(got.errors[0].startsWith(QStringLiteral("Unable to Register Conversion Task")));
    EXPECT_EQ(got.pictures[1].size(), QSize(352, 240));
    e->waitfornotbusy();
    EXPECT_EQ(e->queuedrequests(), 0);
}

TEST(imageengine, waiting_for_the_engine_ends_with_the_conversion_under_way)
{
    auto e = ieengine();
    // Far beyond the test's own limit: only the conversion's end may end the wait.
    e->waitlimitms = 3600 * 1000;
    // Guards entered and release, the two steps of the handshake between the test and the held
    // conversion.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<bool> released{false};
    // Holds the conversion, started and active, until the test lets it go.
    e->startfault = [&] {
        // This blocks its thread until release, and the test's own thread is blocked waiting for
        // entered, so the conversion has to start on another thread or the test would hang.
        std::unique_lock g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        return false;
    };
    ieresults got;
    e->AddImageRequest(iekeyrequest(*e, QStringLiteral("held"), got.proc()));
    {
        std::unique_lock g(m);
        cv.wait(g, [&] { return entered; });
    }
    std::atomic<bool> releasedatreturn{false};
    std::thread waiter([&] {
        e->waitfornotbusy();
        // Read straight after the wait returns: true means the conversion had been let go by then.
        releasedatreturn = released.load();
    });
    {
        std::lock_guard g(m);
        release = true;
        // Set in the same locked section as release, so the conversion cannot run on before
        // released is true.
        released = true;
    }
    cv.notify_all();
    // Blocks the main thread without running its event loop, so waitfornotbusy must end without
    // help from there. The result itself arrives further down, where the loop runs again.
    waiter.join();
    EXPECT_TRUE(releasedatreturn) << "the wait ended while the conversion was still held";
    EXPECT_FALSE(e->Started());
    EXPECT_EQ(e->queuedrequests(), 0);
    VO_TRY_COMPARE_WITH_TIMEOUT(got.count(), 1u, 20000);
    EXPECT_EQ(got.pictures[0].size(), QSize(352, 240));
    // An idle engine is not waited for at all.
    e->waitfornotbusy();
}

TEST(imageengine, blank_pictures)
{
    for (const auto& [w, h, header, text] :
         std::vector<std::tuple<int, int, int, int>>{{352, 240, 10, 10}, {704, 576, 24, 28}, {176, 120, 10, 10}}) {
        // The small 176 x 120 picture keeps the sizes of 352 x 240, 10 and 10, instead of
        // shrinking the text with the picture.
        EXPECT_EQ(zqvideoimageengine::blankfontsizes(w, h), std::make_pair(header, text)) << w;
    }
    auto e = ieengine();
    ieresults got;
    zqvideoimagerequest plain = e->NewRequest();
    plain.BlankImage = true;
    plain.resultproc = got.proc(); // delivered on a worker thread
    plain.ImageInfo = QStringLiteral("plain");
    e->AddImageRequest(plain);
    // The copy keeps BlankImage and the result procedure; what differs is the text, the position
    // and delivery on the main thread.
    zqvideoimagerequest written = plain;
    written.syncresult = true;
    written.ImageInfo = QStringLiteral("written");
    written.BlankTxt = QStringLiteral("No Video");
    written.positionrecord.valid = true;
    written.positionrecord.dateid = packeddate(2026, 3, 14, 10, 30, 15);
    written.positionrecord.avchannel = 2;
    e->AddImageRequest(written);
    VO_TRY_COMPARE(got.count(), 2u);
    // The plain one comes on a worker, so either may come first.
    const std::size_t plainat = got.infos[0] == QStringLiteral("plain") ? 0 : 1;
    // The index above falls back to 1 without a check, so this makes sure the plain picture really
    // is there.
    ASSERT_EQ(got.infos[plainat], QStringLiteral("plain"));
    const QImage black = got.pictures[plainat];
    ASSERT_EQ(black.size(), QSize(352, 240));
    // The mask in the loop drops the alpha byte, which is 255 for an opaque pixel and would make
    // black compare as non-zero.
    bool allblack = true;
    for (int y = 0; y < black.height(); ++y)
        for (int x = 0; x < black.width(); ++x)
            allblack = allblack && (black.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_TRUE(allblack);
    const QImage text = got.pictures[1 - plainat];
    int lit = 0, littop = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            if (qGray(text.pixel(x, y)) > 128) {
                ++lit;
                // Adds 1 for rows 0 to 39, so lit - littop is what remains from row 40 down: the
                // header and the message are judged apart.
                littop += y < 40;
            }
    EXPECT_GT(littop, 20) << "time and channel at the top";
    EXPECT_GT(lit - littop, 20) << "the message in the middle";
}
