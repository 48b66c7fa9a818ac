// Server video files fetched from the fake video server: the announced size,
// the raw bytes, errors, cancel, silence, the local name, and the job that
// converts the file and removes the server copy.
#include "video/engine/videofunc_download.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "shell/storedvideoservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace vo::videofx;

namespace {

// Answers the download requests of one file: its size, then on step 5 its bytes.
struct dlserver
{
    // Declared before the thread, so it is destroyed after it; the destructor joins the script
    // before the server it uses goes away.
    FakeVideoServer server;
    std::thread script;
    // Ends both waiting loops of the script; atomic because the test's thread sets it while the
    // script polls it.
    std::atomic<bool> done{false};
    // Runs on its own thread because downloadvideo blocks its caller until the transfer ends. The
    // lambda holds copies of both byte arrays, so temporaries may be passed. Call it once per
    // object: assigning over a thread that is still joinable terminates the program.
    void serve(const QByteArray& sizetext, const QByteArray& bytes, bool sendbytes = true)
    {
        script = std::thread([this, sizetext, bytes, sendbytes] {
            while (!done && server.requestsof(8, 0).empty())
                std::this_thread::yield();
            if (done)
                return;
            server.sendenvelope(0, doraz_remotefile_send, sizetext);
            while (!done && server.requestsof(8, 5).empty())
                std::this_thread::yield();
            // With sendbytes false the script ends here without a byte sent, which leaves the
            // client waiting after the size.
            if (!done && sendbytes)
                server.sendraw(0, bytes);
        });
    }
    ~dlserver()
    {
        // Must come before the join: where the client never sends step 5, as with a refused size,
        // the script would otherwise poll forever and the join would hang.
        done = true;
        if (script.joinable())
            script.join();
    }
};

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, with 255 at i = 36 and 6 at i = 37. As 7 is
// odd, all 256 values occur before the pattern repeats, so zero bytes and high bytes are covered
// too.
QByteArray dlpattern(qsizetype n)
{
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

QByteArray dlserverfile()
{
    std::vector<aserverfxframe> frames;
    // The same moment as the packed date in the return statement; change both together.
    const std::uint32_t t = 1773484215; // 2026-03-14 10:30:15 GMT
    // Two seconds at 15 frames each. Frames 0 and 15 get type 0, the others type 2. Frame 16 is
    // stamped t + 1 seconds and 66666 microseconds; the largest fraction is 14 * 66666 = 933324,
    // so it stays below a second.
    for (std::uint16_t i = 0; i < 30; ++i)
        frames.push_back({i, std::uint8_t(i % 15 == 0 ? 0 : 2), t + i / 15u, (i % 15u) * 66666u,
                          h264sample(i % 15 == 0, 200, i)});
    return serverfile(60002, 1, packeddate(2026, 3, 14, 10, 30, 15), frames);
}

struct dljob
{
    // Declared before the job, which takes its path; destruction runs in reverse, so the folder
    // outlives the job.
    QTemporaryDir dir;
    zqremotevideodownloadobj job{{}, dir.path()};
    std::atomic<int> completed{0};
    dljob()
    {
        // Set before any start, so no completion is missed. Tests wait on the counter, and a value
        // of 1 also shows that the job reported just once.
        job.OnComplete = [this](zqremotevideodownloadobj*) { ++completed; };
    }
    void start(const QString& name, quint16 port)
    {
        job.DownloadRemoteVideoFile(name, QStringLiteral("<D-1>127.0.0.1</D-1>"), port, 1, 100, 200,
                                    QStringLiteral("60002"), 7, QStringLiteral("Bus 7"), 1001,
                                    QStringLiteral("Demo Fleet"), 60002, 9, 11, 1);
    }
};

} // namespace

TEST(VideoDownload, AnnouncedSizeIsWrittenWhole)
{
    dlserver s;
    const QByteArray bytes = dlpattern(0x1A2B);
    s.serve("1A2B", bytes);
    QTemporaryDir dir;
    zqvideodownloadobj d({}, dir.path());
    // A name that climbs out of the folder is saved by its plain name inside it.
    ASSERT_TRUE(d.downloadvideo(QStringLiteral("../x"), QStringLiteral("../x"), s.server.port(), s.server.hosts()));
    // The size travels as hexadecimal text without a prefix: 1A2B is 4096 + 2560 + 32 + 11 = 6699.
    EXPECT_EQ(d.filesize(), 6699u);
    EXPECT_EQ(d.targetfile(), dir.filePath(QStringLiteral("x")));
    QFile f(d.targetfile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(s.server.requestsof(8, 0).front().fields.value(0), QLatin1String("../x")); // sent as received
    EXPECT_EQ(d.ProgressPercent(), 100);
}

TEST(VideoDownload, ProgressIsReportedOnlyWhenThePercentChanges)
{
    dlserver s;
    // 8388608 bytes, or 128 pieces of 64 KiB: one report for each such piece would exceed the
    // limit of 100 checked below.
    const QByteArray bytes = dlpattern(128 * 64 * 1024);
    s.serve(QByteArray::number(bytes.size(), 16), bytes);
    QTemporaryDir dir;
    zqvideodownloadobj d({}, dir.path());
    std::vector<int> steps;
    d.ProgressProc = [&](zqvideodownloadobj* o) { steps.push_back(o->ProgressPercent()); };
    ASSERT_TRUE(d.downloadvideo(QStringLiteral("big.dat"), QStringLiteral("big.dat"), s.server.port(), s.server.hosts()));
    ASSERT_FALSE(steps.empty());
    EXPECT_LE(steps.size(), std::size_t(100));
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // Sorted and without equal neighbours together mean strictly rising, so no percentage is
    // reported twice.
    EXPECT_EQ(std::adjacent_find(steps.begin(), steps.end()), steps.end());
    EXPECT_EQ(steps.back(), 100);
}

TEST(VideoDownload, SizesThatCannotBeRightEndTheDownload)
{
    // In turn: nothing to fetch; 2^32 + 1, which cut to 32 bits would become 1 and seem to fit;
    // 512 bytes against 256 free; and text that is not hexadecimal.
    for (const QByteArray& size : {QByteArray("0"), QByteArray("100000001"), QByteArray("200"), QByteArray("zz")}) {
        dlserver s;
        s.serve(size, dlpattern(0x200), false);
        dljob j;
        j.job.freespace = [] { return std::uint64_t(0x100); }; // "200" is more than the folder holds
        j.start(QStringLiteral("demo11.vvf"), s.server.port());
        VO_TRY_COMPARE(j.completed.load(), 1);
        EXPECT_EQ(j.job.LastError(), QLatin1String("Unable to Save Requested Video File (Invalid File Size)"))
            << size.constData();
        EXPECT_FALSE(j.job.Downloaded());
        // The size is refused before step 5, so the server is never asked for the bytes.
        EXPECT_TRUE(s.server.requestsof(8, 5).empty());
    }
}

TEST(VideoDownload, ServerErrorBeforeTheSizeIsTheJobsError)
{
    FakeVideoServer server;
    dljob j;
    j.start(QStringLiteral("gone.vvf"), server.port());
    // The error goes out only once the request has arrived, so it takes the place of the size in
    // the exchange.
    VO_TRY_COMPARE(server.requestsof(8, 0).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Velmora_errormsg, "Video File Not Found");
    VO_TRY_COMPARE(j.completed.load(), 1);
    EXPECT_EQ(j.job.LastError(), QLatin1String("Unable to Save Requested Video File (Video File Not Found)"));
    EXPECT_TRUE(j.job.DownloadedFile().isEmpty());
}

TEST(VideoDownload, JobConvertsAndRemovesTheServerCopy)
{
    const QByteArray file = dlserverfile();
    for (bool remove : {true, false}) {
        dlserver s;
        s.serve(QByteArray::number(file.size(), 16), file);
        // On the heap, so the test can free the job midway and then look at what is left on disk.
        auto j = std::make_unique<dljob>();
        j->job.Removedownloadedfile = remove;
        j->start(QStringLiteral("demo11.vvf"), s.server.port());
        VO_TRY_COMPARE(j->completed.load(), 1);
        ASSERT_TRUE(j->job.Downloaded()) << j->job.LastError().toStdString();
        const QString converted = j->job.DownloadedFile();
        EXPECT_TRUE(QFile::exists(converted));
        EXPECT_NE(QFileInfo(converted).fileName(), QLatin1String("demo11.vvf"));
        EXPECT_FALSE(QFile::exists(j->dir.filePath(QStringLiteral("demo11.vvf")))); // the server copy
        const QString folder = j->dir.path();
        // Otherwise the folder would delete itself along with the job, and the converted file
        // would be gone whatever the flag says.
        j->dir.setAutoRemove(false);
        j.reset();
        // The flag decides the fate of the converted file when the job is freed; the server copy
        // was already gone in both rounds.
        EXPECT_EQ(QFile::exists(converted), !remove);
        QDir(folder).removeRecursively();
    }
}

TEST(VideoDownload, CancelAndSilenceEndTheJobAtOnce)
{
    // Cancelled while the bytes are on their way: the link closes, nothing is converted.
    {
        dlserver s;
        const QByteArray bytes = dlpattern(500000);
        // Announces 500000 bytes but sends 1000, so the transfer cannot finish before the cancel.
        s.serve(QByteArray::number(bytes.size(), 16), bytes.left(1000));
        dljob j;
        std::atomic<bool> cancel{false};
        j.job.ExternalCancel = [&] { return cancel.load(); };
        j.start(QStringLiteral("demo11.vvf"), s.server.port());
        // Waiting for step 5 puts the cancel after the size was accepted, in the middle of the
        // transfer.
        VO_TRY_COMPARE(s.server.requestsof(8, 5).size(), std::size_t(1));
        cancel = true;
        VO_TRY_COMPARE(j.completed.load(), 1);
        EXPECT_FALSE(j.job.Downloaded());
        EXPECT_TRUE(j.job.DownloadedFile().isEmpty());
        EXPECT_EQ(j.job.LastError(), QLatin1String("Unable to Save Requested Video File (Download Cancelled)"));
        // Neither a partial server copy nor a converted file may stay behind.
        EXPECT_TRUE(QDir(j.dir.path()).entryList(QDir::Files).isEmpty());
    }
    // A server that never answers: the (shortened) silence ends it as failed.
    {
        FakeVideoServer server;
        QTemporaryDir dir;
        zqvideodownloadobj d({}, dir.path());
        d.silencetimeoutms = 150;
        EXPECT_FALSE(d.downloadvideo(QStringLiteral("a.vvf"), QStringLiteral("a.vvf"), server.port(), server.hosts()));
        EXPECT_EQ(d.filesize(), 0u);
        // The download object gives the bare reason; the job puts the same text in brackets after
        // its own message, as the next case shows.
        EXPECT_EQ(d.ErrorMSG(), QLatin1String("Download Timed Out"));
    }
    // A server that falls silent after the size: the job says so.
    {
        dlserver s;
        // 3E8 is 1000 bytes, none of which are sent.
        s.serve("3E8", QByteArray(), false);
        dljob j;
        j.job.silencetimeoutms = 150;
        j.start(QStringLiteral("demo12.vvf"), s.server.port());
        VO_TRY_COMPARE(j.completed.load(), 1);
        EXPECT_FALSE(j.job.Downloaded());
        EXPECT_EQ(j.job.LastError(), QLatin1String("Unable to Save Requested Video File (Download Timed Out)"));
        EXPECT_TRUE(QDir(j.dir.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST(VideoDownload, AJobFreedWhileItRunsWaitsForItsWorker)
{
    FakeVideoServer server; // never answers
    std::atomic<int> completed{0};
    {
        dljob j;
        // Replaces the fixture's own counter, which is gone by the time the result is read.
        j.job.OnComplete = [&](zqremotevideodownloadobj*) { ++completed; };
        j.start(QStringLiteral("demo11.vvf"), server.port());
        // Makes sure the transfer is under way, so the job is freed while its worker waits for an
        // answer.
        VO_TRY_COMPARE(server.requestsof(8, 0).size(), std::size_t(1));
    } // freed here: the worker stops the transfer and ends before the job goes
    // Read without waiting: the job's destructor returns only after the worker has ended, and even
    // a stopped job reports once.
    EXPECT_EQ(completed.load(), 1);
}

// The program's job around the engine's hands the copy it reports over to its
// owner: freeing the job after the report leaves the copy to be opened or saved.
TEST(VideoDownload, ReportedCopyOutlivesTheProgramsJob)
{
    const QByteArray file = dlserverfile();
    dlserver s;
    s.serve(QByteArray::number(file.size(), 16), file);
    QTemporaryDir dir;
    auto job = std::make_unique<aremotevideodownloadadapter>(dir.path(), avideoerrorwrite{});
    std::atomic<bool> done{false};
    job->fcompletedproc = [&](aremotevideodownloadjob*) { done = true; };
    avideofileref ref;
    ref.playfile = QStringLiteral("demo11.vvf");
    ref.serveraddress = QStringLiteral("<D-1>127.0.0.1</D-1>");
    ref.serverport = s.server.port();
    ref.assetname = QStringLiteral("Bus 7");
    job->DownloadRemoteVideoFile(ref, 1);
    VO_TRY_VERIFY(done.load());
    ASSERT_TRUE(job->fdownloaded);
    // Taken before the reset, since the path is a member of the job.
    const QString copy = job->fdownloadedfile;
    EXPECT_TRUE(QFile::exists(copy));
    job.reset();
    // The temporary folder is still alive here, so only the job could have removed the copy.
    EXPECT_TRUE(QFile::exists(copy));
}
