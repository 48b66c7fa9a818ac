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

#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>

namespace {

// Runs the main thread's events until done, waiting for the next event in
// between (a player's thread posts one when it has something to tell), at
// most ms.
bool fuzzwaitfor(const std::function<bool()>& done, int ms)
{
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { expired = true; });
    limit.start(ms);
    while (!done()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Wakes the main thread's wait from another thread.
void wakemain()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// One player for the process, as an operator's window keeps one and loads
// file after file into it: its decoder set-up, index file and buffers are
// made once. Never destroyed, like the scratch folder it works in, to stay
// clear of the application's end.
struct fixture
{
    fuzz::ProcessScratch dir;
    zqvideofileplayerobj* player = nullptr;
    std::atomic<bool> converted{false};
};

fixture& thefixture()
{
    static fixture* f = [] {
        // No log viewer reads a fuzz run: every entry would only look for
        // the viewer's pipe, several times an input.
        vo::debuglog::setEnabled(false);
        auto* x = new fixture;
        auto* p = new zqvideofileplayerobj({}, x->dir.filePath(QStringLiteral("scratch")), QString(), QString(), 0);
        p->idlewaitms = 1;
        p->eofwaitms = 1;
        p->breathwaitms = 0;
        // A pool of slice threads for every start would cost more than the
        // few pictures of a fuzz input take to decode.
        p->setdecoderthreads(1);
        // A fresh decoder context for every start is a megabyte of zeroed
        // memory, most of an input's time: one is kept and flushed. An input
        // may thus decode with the parameter sets of the one before it.
        p->setkeepdecodercontexts(true);
        p->pacingwaiter = [](int) {};
        p->setTrackInfoPosition(tiptopleft);
        p->OnProcessTrackingStatus = [](const apositionrecord& r) {
            astatusresultrecord s;
            s.valid = r.valid;
            s.description = QStringLiteral("Fuzz");
            return s;
        };
        p->settrackinfoflag(true);
        p->OnEOF = [](zqvideofileplayerobj*) { wakemain(); };
        p->OnConvertCompleted = [x](zqvideofileplayerobj*) { x->converted = true; };
        x->player = p;
        return x;
    }();
    return *f;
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
    fixture& fx = thefixture();
    if (!fx.dir.isValid())
        return 0;
    zqvideofileplayerobj& player = *fx.player;
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString path = fx.dir.filePath(QStringLiteral("in.vvf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    // Each input starts from the settings a fresh player has.
    player.setIgnoreTimeBuffering(0);
    player.setpause(false);
    fx.converted = false;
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
    if (player.startconvert(0, 1, player.StartTime(), player.EndTime())) {
        FUZZ_CHECK(fuzzwaitfor([&] { return fx.converted.load(); }, 60000), "a conversion completes");
        const QString converted = player.ConvertedFile();
        if (!player.ConvertSuccessful())
            FUZZ_CHECK(!QFileInfo::exists(converted), "a failed conversion leaves no file");
        else if (!converted.isEmpty())
            QFile::remove(converted);
    }
    player.closevideofile();
    return 0;
}
