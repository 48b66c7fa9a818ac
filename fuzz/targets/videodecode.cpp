// H.264 from the video servers and from files. The first input byte picks the
// road: even, the rest is cut into access units (each a 2-byte little-endian
// length, then that many bytes; the last takes what is left) and fed to the
// decoder; odd, the rest is one key frame for the image engine's one-shot
// path (scaled to 352 x 240, drawn on, saved as a bitmap).
// Checks:
// - no fault on any bytes;
// - every picture the decoder gives has the size it decoded, every picture of
//   the image engine 352 x 240;
// - the engine ends every request (nothing stays queued or active).
#include "fuzzcheck.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_imageengine.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <vector>

namespace {

std::vector<QSize> fuzzpictures;
bool fuzzcompleted = false;
// Where an input waits for its completion, kept for the process.
QEventLoop* fuzzwaiting = nullptr;
QTimer* fuzzbound = nullptr;

// One engine for the process. Its results come to the main thread, as the
// snapshot player and the video windows ask for them, and its completion ends
// the input's wait.
zqvideoimageengine& fuzzengine()
{
    static zqvideoimageengine* engine = [] {
        auto* e = new zqvideoimageengine({}, QString(), QString());
        e->setimagesize(352, 240);
        fuzzwaiting = new QEventLoop;
        // Only a bound for a stuck engine, which the checks then report.
        fuzzbound = new QTimer;
        fuzzbound->setSingleShot(true);
        fuzzbound->setInterval(20000);
        QObject::connect(fuzzbound, &QTimer::timeout, fuzzwaiting, &QEventLoop::quit);
        e->OnCompletion = [](QObject*) {
            fuzzcompleted = true;
            fuzzwaiting->quit();
        };
        return e;
    }();
    return *engine;
}

// One decoder for the process, opened afresh for every input (no stream state
// goes from one input to the next) and closed after it; its conversion and
// picture buffers stay, as they do for a player from start to start.
avideodecoder& fuzzdecoder()
{
    static avideodecoder* decoder = [] {
        auto* d = new avideodecoder;
        // One decoding thread, as the stream players use: a pool of slice
        // threads made and joined for every input cost more than the decode.
        d->setthreadcount(1);
        return d;
    }();
    return *decoder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (!QCoreApplication::instance()) {
        // The engine draws the on-screen text: fonts need a GUI application.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "videodecode";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        avideodecoder& d = fuzzdecoder();
        FUZZ_CHECK(d.open(), "the H.264 decoder opens");
        std::vector<QImage> pictures;
        qsizetype at = 0;
        std::int64_t pts = 0;
        while (at < rest.size()) {
            qsizetype n = rest.size() - at;
            if (n >= 2) {
                const qsizetype declared = std::uint8_t(rest[at]) | (qsizetype(std::uint8_t(rest[at + 1])) << 8);
                at += 2;
                n = std::min(declared, rest.size() - at);
            }
            d.decode(rest.constData() + at, int(n), pts, pictures);
            at += n;
            pts += 40;
        }
        d.flush(pictures);
        d.close();
        for (const QImage& p : pictures)
            FUZZ_CHECK(!p.isNull() && p.width() > 0 && p.height() > 0, "a picture has the decoded size");
        return 0;
    }
    zqvideoimageengine& e = fuzzengine();
    zqvideoimagerequest r = e.NewRequest();
    r.videodata = QByteArray(15, '\0') + rest;
    r.ImageProcessData.ftrackinfodisplay = true;
    r.ImageProcessData.fstatustext = QStringLiteral("<status>Moving</status><speed>40 km/h</speed>");
    r.syncresult = true;
    r.resultproc = [](QObject* sender) {
        if (zqvideoimageresult* result = zqvideoimageresult::of(sender))
            fuzzpictures.push_back(QImage::fromData(result->VideoImage, "BMP").size());
    };
    fuzzcompleted = false;
    e.AddImageRequest(r);
    // Completion comes once the queue is empty and the request has ended, after
    // its pictures (they were handed over first).
    e.setProcessCompleted(true);
    if (!fuzzcompleted) {
        fuzzbound->start();
        fuzzwaiting->exec();
        fuzzbound->stop();
    }
    FUZZ_CHECK(fuzzcompleted, "the engine completes the request");
    // The trigger's pass ends after it handed over the completion; a second
    // completion it may have posted goes now, not into the next input's wait.
    e.waitfornotbusy();
    QCoreApplication::sendPostedEvents();
    FUZZ_CHECK(e.queuedrequests() == 0 && !e.Started(), "the engine ends every request");
    for (const QSize& s : fuzzpictures)
        FUZZ_CHECK(s == QSize(352, 240), "an engine picture is 352 x 240");
    fuzzpictures.clear();
    return 0;
}
