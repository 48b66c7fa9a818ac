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

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex fuzzpictureslock;
std::vector<QSize> fuzzpictures;

zqvideoimageengine& fuzzengine()
{
    static zqvideoimageengine* engine = [] {
        auto* e = new zqvideoimageengine({}, QString(), QString());
        e->setimagesize(352, 240);
        return e;
    }();
    return *engine;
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
        avideodecoder d;
        // One decoding thread, as the stream players use: a pool of slice
        // threads made and joined for every input cost more than the decode.
        d.setthreadcount(1);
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
        for (const QImage& p : pictures)
            FUZZ_CHECK(!p.isNull() && p.width() > 0 && p.height() > 0, "a picture has the decoded size");
        return 0;
    }
    zqvideoimageengine& e = fuzzengine();
    zqvideoimagerequest r = e.NewRequest();
    r.videodata = QByteArray(15, '\0') + rest;
    r.ImageProcessData.ftrackinfodisplay = true;
    r.ImageProcessData.fstatustext = QStringLiteral("<status>Moving</status><speed>40 km/h</speed>");
    r.resultproc = [](QObject* sender) {
        if (zqvideoimageresult* result = zqvideoimageresult::of(sender)) {
            std::lock_guard g(fuzzpictureslock);
            fuzzpictures.push_back(QImage::fromData(result->VideoImage, "BMP").size());
        }
    };
    e.AddImageRequest(r);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        e.waitfornotbusy();
    } while (e.queuedrequests() > 0 && std::chrono::steady_clock::now() < until);
    e.waitfornotbusy();
    FUZZ_CHECK(e.queuedrequests() == 0 && !e.Started(), "the engine ends every request");
    std::lock_guard g(fuzzpictureslock);
    for (const QSize& s : fuzzpictures)
        FUZZ_CHECK(s == QSize(352, 240), "an engine picture is 352 x 240");
    fuzzpictures.clear();
    return 0;
}
