// The hub frame decoder, which turns one connection's byte stream into frames.
// The first two input bytes seed the chunk sizes, the rest is the stream; the
// stream is fed in chunks of 1 to 64 bytes, so frames and headers split anywhere.
// Checks:
// - the decoder delivers, in order, exactly the frames a plain reassembler
//   written here from the frame rules finds in the whole stream: a start byte
//   0x01, 12 hexadecimal characters, an end byte 0x02; version "1": the 4-digit
//   length is the payload's; any other version: the 4-digit length counts the
//   bytes after the header whose last 4 (little-endian) give the payload length
//   behind an 18-byte header; a broken header is searched again from the byte
//   after its start byte; a payload length over the decoder's limit is refused
//   (reported exactly as "frame of N payload bytes refused, the limit is L",
//   the only report accepted) and the search goes on after its length bytes;
// - nothing near an announced size is held or allocated: the decoder holds at
//   most twice the bytes fed, and no single allocation reaches 1 MiB (under
//   AddressSanitizer, which lets the target see every allocation);
// - a refused frame does not cost the frame behind it;
// - a reset in the middle of a frame drops it: the next frame after the reset
//   is delivered whole;
// - the builder's frames of payloads cut from the input are delivered unchanged;
// - a decoder that hands frames on from its caller's thread delivers the same,
//   each call's frames before it returns, fed from one array written over for
//   every chunk (as a connection reads into the room it keeps), and the frames
//   it handed on stay as they came.
#include "fuzzcheck.h"

#include "comms/commsobject_frame.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VO_FUZZ_SEES_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VO_FUZZ_SEES_ALLOCATIONS 1
#endif
#endif
#ifdef VO_FUZZ_SEES_ALLOCATIONS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's sanitizer headers leave out the allocator hooks its runtime has.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
#endif
#endif

namespace {

// The largest single allocation since the last reset (0 when it cannot be seen).
std::atomic<std::size_t> g_largest{0};

#ifdef VO_FUZZ_SEES_ALLOCATIONS
void onmalloc(const volatile void*, std::size_t size)
{
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void onfree(const volatile void*) {}
[[maybe_unused]] const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(onmalloc, onfree) != 0;
#endif

constexpr std::size_t kLargestAllowed = 1024 * 1024;

QString refusal(quint64 payload, quint64 limit)
{
    return QStringLiteral("zqVelmoraServicePacketDecoder.addtobuffer [?] : frame of %1 payload bytes refused, "
                          "the limit is %2")
        .arg(payload)
        .arg(limit);
}

// One header field of hexadecimal digits, or -1 when a character is not one.
qint64 hexfield(const QByteArray& s, qsizetype from, int count)
{
    for (int k = 0; k < count; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(s[from + k])))
            return -1;
    return s.mid(from, count).toLongLong(nullptr, 16);
}

// The frames complete in s, by the rules above; the refusals go to refused.
QList<QByteArray> reference(const QByteArray& s, quint64 limit, QStringList& refused)
{
    QList<QByteArray> frames;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != 0x01) {
            ++i;
            continue;
        }
        const bool header = i + 14 <= s.size() && s[i + 13] == 0x02 && hexfield(s, i + 1, 12) >= 0;
        if (i + 14 > s.size())
            break;  // no frame can begin this close to the end
        if (!header) {
            ++i;
            continue;
        }
        quint64 total = 14 + quint64(hexfield(s, i + 5, 4));
        if (hexfield(s, i + 1, 1) != 1) {
            if (quint64(s.size() - i) < total)
                break;
            const char* p = s.constData() + i + total - 4;
            const quint64 payload = quint64(quint8(p[0])) | quint64(quint8(p[1])) << 8 |
                                    quint64(quint8(p[2])) << 16 | quint64(quint8(p[3])) << 24;
            if (payload > limit) {
                refused.append(refusal(payload, limit));
                i += qsizetype(total);
                continue;
            }
            total = std::max<quint64>(total, 18 + payload);
        }
        if (quint64(s.size() - i) < total)
            break;
        frames.append(s.mid(i, qsizetype(total)));
        i += qsizetype(total);
    }
    return frames;
}

struct Sink {
    std::mutex lock;
    QList<QByteArray> frames;
    QStringList reports;
};

Sink& sink()
{
    static Sink s;
    return s;
}

zqVelmoraServicePacketDecoder& decoder()
{
    // One decoder for the whole run (its thread is made once), reset per input.
    // Reports come on the feeding thread, from inside addtobuffer.
    static zqVelmoraServicePacketDecoder d(
        [](const QString& text, const std::exception&) {
            std::lock_guard g(sink().lock);
            sink().reports.append(text);
        },
        [](const QByteArray& frame) {
            std::lock_guard g(sink().lock);
            sink().frames.append(frame);
        });
    return d;
}

struct Fed {
    QList<QByteArray> frames;
    QStringList reports;
    bool operator==(const Fed&) const = default;
};

Fed feed(const QByteArray& stream, quint32 seed)
{
    zqVelmoraServicePacketDecoder& d = decoder();
    d.resetbuffer();
    {
        std::lock_guard g(sink().lock);
        sink().frames.clear();
        sink().reports.clear();
    }
    g_largest = 0;
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = std::min<qsizetype>(1 + (seed >> 16) % 64, stream.size() - at);
        d.addtobuffer(stream.mid(at, n));
        at += n;
        FUZZ_CHECK(d.heldbytes() <= 2 * at + 4096, "the decoder holds no more than what arrived");
    }
    FUZZ_CHECK(d.waitforemptyqueue(), "the frames are delivered");
    FUZZ_CHECK(g_largest < kLargestAllowed, "nothing is allocated for an announced size");
    std::lock_guard g(sink().lock);
    return {sink().frames, sink().reports};
}

// The same stream through a decoder on the caller's thread.
Fed feedoncaller(const QByteArray& stream, quint32 seed)
{
    Fed got;
    std::size_t delivered = 0, lastdelivered = 0;
    zqVelmoraServicePacketDecoder d(
        [&](const QString& text, const std::exception&) { got.reports.append(text); },
        [&](const QByteArray& frame) {
            got.frames.append(frame);
            ++delivered;
        },
        [&] { lastdelivered = delivered; }, true);
    QByteArray read;
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = std::min<qsizetype>(1 + (seed >> 16) % 64, stream.size() - at);
        read.resize(n);
        std::memcpy(read.data(), stream.constData() + at, size_t(n));
        d.addtobuffer(read);
        FUZZ_CHECK(d.queuedframes() == 0 && lastdelivered == delivered,
                   "a call's frames are handed on, and the pass ended, before it returns");
        read.fill('\x01');
        at += n;
    }
    return got;
}

Fed expected(const QByteArray& stream)
{
    Fed want;
    want.frames = reference(stream, decoder().maxpayloadsize(), want.reports);
    return want;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const quint32 seed = data[0] | (data[1] << 8);
    const QByteArray stream = fuzz::bytes(data + 2, size - 2);
    const Fed reference = expected(stream);
    FUZZ_CHECK(feed(stream, seed) == reference, "the decoder finds the reference's frames and refusals");
    FUZZ_CHECK(feedoncaller(stream, seed) == reference, "on its caller's thread the decoder finds the same");

    // An announced payload over the limit, with a few of its bytes, and a frame behind it.
    const quint64 limit = decoder().maxpayloadsize();
    const quint32 announced = quint32(limit + 1 + (seed * 40503u) % (0xFFFFFFFFull - limit));
    QByteArray oversized("\x01" "200000040001" "\x02", 14);
    for (int k = 0; k < 4; ++k)
        oversized.append(char((announced >> (8 * k)) & 0xFF));
    oversized += stream.left(seed % 8).replace('\x01', 'x');
    quint16 n = 0;
    const QByteArray behind = packageVelmoracommsmessage(stream.left(seed % 200), 0, false, n);
    const Fed after = feed(oversized + behind, seed);
    FUZZ_CHECK((after.reports == QStringList{refusal(announced, limit)}), "the refusal is reported, once");
    FUZZ_CHECK((after.frames == QList<QByteArray>{behind}), "the frame behind a refused one decodes");

    // Frames of the builder, with the stream's own bytes as payloads, after a
    // partial frame that a reset drops.
    quint16 counter = 0;
    QByteArray built;
    QList<QByteArray> want;
    for (qsizetype at = 0; at < stream.size() && want.size() < 8; at += 1 + (seed % 97)) {
        const QByteArray frame = packageVelmoracommsmessage(stream.mid(at, 1 + seed % 300), 0, false, counter);
        built += frame;
        want.append(frame);
    }
    zqVelmoraServicePacketDecoder& d = decoder();
    d.addtobuffer(QByteArray("\x01" "1000") + stream.left(5));
    FUZZ_CHECK((feed(built, seed ^ 0x5555) == Fed{want, {}}), "built frames come through unchanged");
    return 0;
}
