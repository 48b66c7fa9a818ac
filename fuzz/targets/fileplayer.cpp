// A stored video file chosen by the operator or downloaded from a server: the
// input is the file. The file player loads it (an own file, or a server file
// converted first), plays it headless without pacing until its end, then
// converts its whole span to MP4 at CIF size.
// Checks:
// - no fault and no hang on any bytes;
// - a file that loads starts with the own magic (in any case); one that does
//   not load names why in LastError;
// - playing ends (the end of the file is reached) and a conversion that
//   starts always completes, leaving no file behind when it did not succeed.
#include "fuzzcheck.h"

#include "video/engine/videofunc_fileplayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

bool fuzzwaitfor(const std::function<bool()>& done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QCoreApplication::processEvents();
        // Short: the player's threads are usually done within a few of these.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!QCoreApplication::instance()) {
        // The on-screen text is drawn with fonts: a GUI application.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fileplayer";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    const QByteArray bytes = fuzz::bytes(data, size);
    QTemporaryDir dir(fuzz::scratchTemplate());
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("in.vvf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    QString converted;
    {
        zqvideofileplayerobj player({}, dir.filePath(QStringLiteral("scratch")), QString(), QString(), 0);
        player.idlewaitms = 1;
        player.eofwaitms = 1;
        player.breathwaitms = 0;
        // A pool of slice threads for every input would cost more than the
        // few pictures of a fuzz input take to decode.
        player.setdecoderthreads(1);
        player.pacingwaiter = [](int) {};
        player.setTrackInfoPosition(tiptopleft);
        player.OnProcessTrackingStatus = [](const apositionrecord& r) {
            astatusresultrecord s;
            s.valid = r.valid;
            s.description = QStringLiteral("Fuzz");
            return s;
        };
        player.settrackinfoflag(true);
        player.loadvideofile(path);
        if (!player.FileIsLoaded()) {
            FUZZ_CHECK(!player.LastError().isEmpty(), "a file that does not load says why");
            return 0;
        }
        FUZZ_CHECK(bytes.left(12).toLower() == QByteArray("velmoravideo"), "only the own magic loads");
        if (player.Started()) {
            player.setIgnoreTimeBuffering(1000);
            player.setpause(false);
            FUZZ_CHECK(fuzzwaitfor([&] { return player.EOF_(); }, 20000), "playing reaches the end of the file");
            player.stop();
        }
        bool done = false;
        player.OnConvertCompleted = [&](zqvideofileplayerobj*) { done = true; };
        if (player.startconvert(0, 1, player.StartTime(), player.EndTime())) {
            FUZZ_CHECK(fuzzwaitfor([&] { return done; }, 60000), "a conversion completes");
            converted = player.ConvertedFile();
            if (!player.ConvertSuccessful())
                FUZZ_CHECK(!QFileInfo::exists(converted), "a failed conversion leaves no file");
        }
    }
    return 0;
}
