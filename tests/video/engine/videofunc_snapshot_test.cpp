// The snapshot requester against the fake video server: queueing before the
// connection, one request at a time, what ends a snapshot, the blank pictures,
// resuming after a close, results without a pending record, completion.
#include "video/engine/videofunc_snapshot.h"

#include "support/demosnapshotscan.h"
#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/gen3func.h"
#include "demohub/videoring.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_dates.h"
#include "video/engine/videofunc_imageengine.h"

#include <QDateTime>
#include <QImage>
#include <QTimeZone>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vo::videofx;

namespace {

// Plays the server by hand against a snapshot requester. Records wait in the requester's queue
// until the server gives clear to send. Each one then goes out as a request of type 12, step 7,
// and stays pending until its picture is delivered on the main thread. The fixture collects
// pictures, errors and completion calls, and the tests steer the requester with frames and texts,
// using a status text as a barrier. The last test leaves the fixture and lets a demonstration
// server answer. This base date is shared by the fixture's records and key frames.
const std::uint32_t kSnapT0 = packeddate(2026, 3, 14, 10, 30, 0);

// The speed is derived from the id, so a record can be recognised after its trip through the info
// text: id 1 gives 41, id 6 gives 46.
asnapshotpositionrecord snaprecord(std::uint16_t reqid, std::uint32_t dateid, std::uint8_t camera)
{
    asnapshotpositionrecord r;
    r.valid = true;
    r.reqid = reqid;
    r.dateid = dateid;
    r.avchannel = camera;
    r.speed = 40 + reqid;
    r.longitude = 18.42;
    r.latitude = -33.92;
    r.status = QStringLiteral("03");
    return r;
}

class SnapshotRequester : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rq = std::make_unique<zqsnapshotplayrequestobj>(
            [this](const QString& text, const std::exception*) {
                // Errors may be reported from the requester's own threads, so the list is written
                // under the lock.
                std::lock_guard g(lock);
                errors << text;
            },
            dir.path(), QString());
        rq->setDeviceID(QStringLiteral("60002"));
        rq->setMacAddress(QStringLiteral("00:11:22:33:44:55"));
        rq->setDeviceConnectAddress(QStringLiteral("10.0.0.2"));
        rq->setUser(QStringLiteral("demo"));
        rq->OnNewImage = [this](QObject* sender) {
            const zqvideoimageresult* r = zqvideoimageresult::of(sender);
            if (!r)
                return; // a result handed in by the test itself
            // The picture is decoded at once, so the list holds finished images and does not
            // depend on the sender staying alive.
            images.push_back({r->ImageRecord, r->ImageInfo, QImage::fromData(r->VideoImage)});
        };
        rq->OnEmpty = [this](QObject*) { ++empties; };
    }
    // The requester goes first, while everything its callbacks write to still exists. The lock and
    // the lists are declared after it, so member destruction alone would take them away before it.
    void TearDown() override { rq.reset(); }

    QStringList errorlist()
    {
        std::lock_guard g(lock);
        return errors;
    }
    // Counts every step 7 request received so far, so the tests wait for the running total and not
    // for a single arrival.
    std::size_t steps7() const { return server.requestsof(12, 7).size(); }
    // Call this after queueing. It waits for the opening request, checks that no snapshot has been
    // asked for yet, and only then gives clear to send. A failed assertion in here leaves this
    // helper, not the calling test.
    void connect()
    {
        ASSERT_TRUE(rq->GetSnapShots(server.hosts(), server.port()));
        VO_TRY_COMPARE(server.requestsof(12, 0).size(), std::size_t(1));
        EXPECT_EQ(steps7(), 0u) << "nothing is asked before clear to send";
        server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    }
    void keyframe()
    {
        const ah264clip& clip = h264clip(352, 240, 15, 1);
        // The frame carries the base time whatever moment was asked for. Requests for later
        // moments are answered with it too, so a picture belongs to the outstanding request and is
        // not matched by its time.
        server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kSnapT0) + clip.units[0]);
    }
    void text(const char* t) { server.sendenvelope(0, doraz_Velmora_textmessage, QByteArray(t)); }
    // Every message before this one has been handled once the status shows it.
    void barrier(const QString& mark)
    {
        // The mark must differ from the status already shown, or the wait ends at once and proves
        // nothing.
        server.sendenvelope(0, doraz_Velmora_textmessage, mark.toLatin1());
        VO_TRY_COMPARE(rq->StatusMsg(), mark);
    }

    struct image
    {
        asnapshotpositionrecord record;
        QString info;
        QImage picture;
    };
    QTemporaryDir dir;
    FakeVideoServer server;
    std::unique_ptr<zqsnapshotplayrequestobj> rq;
    // Guards the error list only. Pictures and the empty count are touched without it, because
    // those callbacks are expected on the main thread.
    std::mutex lock;
    QStringList errors;
    std::vector<image> images;
    int empties = 0;
};

TEST_F(SnapshotRequester, QueuesAsksOneAtATimeAndCompletesOnce)
{
    // 3 moments x 2 cameras, queued before any connection.
    std::uint16_t id = 1;
    // Ids follow the queue order: 1 and 2 are cameras 2 and 3 at the first moment, 5 and 6 the
    // same cameras at the last.
    for (int m = 0; m < 3; ++m)
        for (std::uint8_t cam : {2, 3})
            rq->AddSnapshot(snaprecord(id++, kSnapT0 + std::uint32_t(m) * 300, cam));
    EXPECT_EQ(rq->Requested(), 6u);
    EXPECT_EQ(rq->queued().size(), 6);
    EXPECT_EQ(server.connectionsAccepted(), 0);
    connect();

    for (std::size_t k = 1; k <= 6; ++k) {
        // Request k goes out only once request k - 1 has ended, so each pass also checks the
        // ending played in the pass before.
        VO_TRY_COMPARE(steps7(), k);
        const tvideoserver::Request r = server.requestsof(12, 7).back();
        // The newest pending record is the one just asked for; an earlier one may still be there
        // while its picture waits for the main thread.
        const asnapshotpositionrecord want = rq->pending().back();
        ASSERT_EQ(r.fields.size(), 4);
        EXPECT_EQ(r.fields[0].toUInt(), want.dateid);
        // The date value counts in days, so five seconds are 5.0 / 86400. The sum is made there
        // and packed again, not added to the packed number.
        EXPECT_EQ(r.fields[1].toUInt(), date2int(int2date(want.dateid) + 5.0 / 86400.0)) << "t to t + 5 s";
        EXPECT_EQ(r.fields[2].toInt(), want.avchannel - 1) << "the wire's channel is 0-based";
        EXPECT_EQ(r.fields[3], QStringLiteral("0"));
        // The first pass sends the end text before the picture, the others after it: a snapshot
        // needs both, in either order. As a picture alone ends nothing, reaching request 2 also
        // shows that the lower-case text counted.
        if (k == 1) {
            // "*RFN*" alone ends nothing.
            text("*rfn*");
            barrier(QStringLiteral("between"));
            EXPECT_EQ(steps7(), 1u);
            keyframe();
        } else {
            keyframe();
            barrier(QStringLiteral("frame %1").arg(k));
            EXPECT_EQ(steps7(), k) << "the picture alone ends nothing either";
            text("*RFN*");
        }
    }
    VO_TRY_COMPARE(rq->Completed(), 6u);
    VO_TRY_COMPARE(empties, 1);
    ASSERT_EQ(images.size(), 6u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].record.reqid, i + 1);
        EXPECT_EQ(txt2snapposition(images[i].info).speed, 41 + i) << "the info text carries the record";
        EXPECT_EQ(images[i].picture.size(), QSize(352, 240));
    }
    // One more round trip gives a late second completion call or a seventh request the chance to
    // show up.
    barrier(QStringLiteral("after"));
    EXPECT_EQ(empties, 1);
    EXPECT_EQ(steps7(), 6u);
}

TEST_F(SnapshotRequester, BlankAnswersGiveAPictureAndTheNextRequestAtOnce)
{
    // Three answers without a picture or an "*RFN*" follow, one per record. Each must count as
    // completed and yield a black picture of the usual size.
    rq->AddSnapshot(snaprecord(1, kSnapT0, 4));
    rq->AddSnapshot(snaprecord(2, kSnapT0 + 60, 4));
    rq->AddSnapshot(snaprecord(3, kSnapT0 + 120, 4));
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    text("No VIDEO footage to Display");
    VO_TRY_COMPARE(steps7(), 2u);
    // The end of a request ends the snapshot too; otherwise the scan stalls.
    server.sendenvelope(0, 0x50001021, QByteArray());
    VO_TRY_COMPARE(steps7(), 3u);
    text("Replay Video Request Error : no disk");
    VO_TRY_COMPARE(rq->Completed(), 3u);
    ASSERT_EQ(images.size(), 3u);
    for (const image& i : images) {
        EXPECT_EQ(i.picture.size(), QSize(352, 240));
        EXPECT_EQ(QColor(i.picture.pixel(2, 2)), QColor(Qt::black)) << "a blank picture";
    }
    VO_TRY_COMPARE(empties, 1);
}

TEST_F(SnapshotRequester, StatusTextsOnlyInform)
{
    rq->AddSnapshot(snaprecord(1, kSnapT0, 1));
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    server.sendenvelope(0, doraz_Velmora_errormsg, QByteArray("Disk fault"));
    VO_TRY_COMPARE(rq->StatusMsg(), QStringLiteral("Error : Disk fault"));
    EXPECT_EQ(rq->ErrorMSG(), QStringLiteral("Disk fault"));
    server.sendenvelope(0, doraz_Velmora_unitbusy, QByteArray());
    VO_TRY_COMPARE(rq->StatusMsg(), QStringLiteral("Unit is currently Busy"));
    server.sendenvelope(0, doraz_Velmora_noreplaydata, QByteArray());
    VO_TRY_COMPARE(rq->StatusMsg(), QStringLiteral("No Video Data Available"));
    // None of the three messages has ended the request, not even the one saying there is no data.
    EXPECT_TRUE(rq->busy());
    // A frame with nothing outstanding is written and ignored.
    text("No video footage to display");
    // The text just before ended the only request, so this frame finds no record to belong to and
    // is reported as an error.
    keyframe();
    VO_TRY_VERIFY(errorlist().contains(
        QStringLiteral("zqsnapshotplayrequestobj.videocommsrxproc IFrame Received : No BusyList Record")));
}

TEST_F(SnapshotRequester, ClosingWithoutResetResumesThePendingFirst)
{
    const asnapshotpositionrecord a = snaprecord(1, kSnapT0, 1), b = snaprecord(2, kSnapT0 + 60, 1),
                                  c = snaprecord(3, kSnapT0 + 120, 1);
    for (const auto& r : {a, b, c})
        rq->AddSnapshot(r);
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    // A's picture and "*RFN*": B goes out while A's picture waits for the main
    // thread, which this test does not let run, so A and B are both pending.
    keyframe();
    text("*RFN*");
    // A plain spin, because the usual waiting macros run the event loop and would deliver A's
    // picture. The bound keeps a failure from hanging the test.
    for (int spins = 0; steps7() < 2 && spins < 50000000; ++spins)
        std::this_thread::yield();
    ASSERT_EQ(steps7(), 2u);
    ASSERT_EQ(rq->pending().size(), 2);
    // False keeps the records: on reconnecting, A and B must stand ahead of C, which was never
    // sent.
    rq->CloseSnapShotRequest(false);
    EXPECT_FALSE(rq->connected());
    ASSERT_TRUE(rq->GetSnapShots(server.hosts(), server.port()));
    const QList<asnapshotpositionrecord> q = rq->queued();
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[0].reqid, a.reqid);
    EXPECT_EQ(q[1].reqid, b.reqid);
    EXPECT_EQ(q[2].reqid, c.reqid);
    EXPECT_TRUE(rq->pending().isEmpty());
    // All three records are waiting again, so none of them may count as completed.
    EXPECT_EQ(rq->Completed(), rq->Requested() - 3);
}

TEST_F(SnapshotRequester, ASecondResultForOneRequestIsWrittenAndDropped)
{
    rq->AddSnapshot(snaprecord(9, kSnapT0, 1));
    rq->AddSnapshot(snaprecord(10, kSnapT0 + 60, 1));
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    zqvideoimageresult r;
    r.Valid = true;
    r.VideoImage = QByteArray("BM picture");
    r.ImageRecord = snaprecord(9, kSnapT0, 1);
    // Record 9 is pending since its request went out, so this first result completes it; the same
    // result again finds nothing to match.
    rq->completeimage(r, nullptr);
    EXPECT_EQ(rq->Completed(), 1u);
    EXPECT_FALSE(errorlist().contains(QStringLiteral("snapshotcompleted : Image without pending !!!")));
    rq->completeimage(r, nullptr);
    EXPECT_EQ(rq->Completed(), 1u);
    EXPECT_TRUE(errorlist().contains(QStringLiteral("snapshotcompleted : Image without pending !!!")));
    // Record 10 is still unanswered, so the scan is not finished.
    EXPECT_EQ(empties, 0);
}

TEST_F(SnapshotRequester, ForceSDCardAndDestructionWhileScanning)
{
    rq->setForceSDCard(true);
    rq->AddSnapshot(snaprecord(1, kSnapT0, 8));
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    const tvideoserver::Request r = server.requestsof(12, 7).front();
    // Camera 8 is channel 7 on the wire, and the last field turns from 0 to 1 when the SD card is
    // forced.
    EXPECT_EQ(r.fields.value(2), QStringLiteral("7"));
    EXPECT_EQ(r.fields.value(3), QStringLiteral("1"));
    keyframe();
    rq.reset(); // joins every thread while a picture may be in the engine
    SUCCEED();
}

// Freed while the server floods clear-to-send messages: every one of them
// triggers the trigger thread from the receive thread, which must be joined
// before the trigger thread goes. One clear to send is held on the receive
// thread, past the stopping check, until the destructor frees its first part:
// that part must be the connection, which joins the thread and lets it finish.
TEST_F(SnapshotRequester, FreedWhileTheServerFloodsClearToSend)
{
    rq->AddSnapshot(snaprecord(1, kSnapT0, 1));
    connect();
    VO_TRY_COMPARE(steps7(), 1u);
    std::mutex m;
    std::condition_variable cv;
    std::string firstfreed;
    std::atomic<bool> armed{true}, held{false};
    rq->freceivehook = [&](const QByteArray&) {
        // The exchange yields true once, so a single message is held and the rest of the flood
        // passes straight through.
        if (!armed.exchange(false))
            return;
        held = true;
        std::unique_lock l(m);
        // Bounded: a destructor that never frees anything fails below.
        cv.wait_for(l, std::chrono::seconds(10), [&] { return !firstfreed.empty(); });
    };
    rq->ffreehook = [&](const char* part) {
        {
            std::lock_guard g(m);
            // Only the first name is kept, since the order of freeing is what the test is about.
            if (firstfreed.empty())
                firstfreed = part;
        }
        cv.notify_all();
    };
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
            ++sent;
        }
    });
    // The destructor may start only when the receive thread is known to sit in the hook; otherwise
    // the order would be tested by luck.
    for (int spins = 0; !held && spins < 500000000; ++spins)
        std::this_thread::yield();
    ASSERT_TRUE(held);
    rq.reset();
    stop = true;
    flood.join();
    EXPECT_EQ(firstfreed, "connection");
}

} // namespace

// ---------------------------------------------------------------- the demonstration server


namespace {

TEST(SnapshotDemoServer, AnswersKeyFramesAndOneBlankCamera)
{
    const qint64 nowms = QDateTime(QDate(2026, 3, 14), QTime(10, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    tdemosnapshotscan scan(std::make_shared<tvideoring>([nowms] { return nowms; }));
    FakeVideoServer& server = scan.server;
    zqsnapshotplayrequestobj& rq = scan.rq;
    std::vector<QImage>& pictures = scan.pictures;
    // Ring and request share one fixed clock: the ring's now is 10:30, so the moment asked for is
    // 10:25.
    const std::uint32_t at = demopackeddate(nowms - 5 * 60 * 1000);
    rq.AddSnapshot(snaprecord(1, at, 1));
    rq.AddSnapshot(snaprecord(2, at, 4)); // this recorder's fourth camera has nothing
    ASSERT_TRUE(rq.GetSnapShots(server.hosts(), server.port()));
    VO_TRY_COMPARE_WITH_TIMEOUT(rq.Completed(), 2u, 60000);
    ASSERT_EQ(pictures.size(), 2u);
    // The requests are answered in queue order, so the first picture is camera 1 and the second
    // camera 4. The point read is the middle of a 352 by 240 picture.
    EXPECT_NE(QColor(pictures[0].pixel(176, 120)), QColor(Qt::black)) << "a picture of the ring";
    EXPECT_EQ(QColor(pictures[1].pixel(2, 2)), QColor(Qt::black)) << "the blank camera";
    EXPECT_EQ(server.requestsof(12, 7).size(), 2u);
}

} // namespace
