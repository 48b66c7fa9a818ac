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
//   after its start byte;
// - a reset in the middle of a frame drops it: the next frame after the reset
//   is delivered whole;
// - the builder's frames of payloads cut from the input are delivered unchanged.
#include "fuzzcheck.h"

#include "comms/commsobject_frame.h"

#include <QList>

#include <algorithm>
#include <cctype>

#include <mutex>

namespace {

// One header field of hexadecimal digits, or -1 when a character is not one.
qint64 hexfield(const QByteArray& s, qsizetype from, int count)
{
    for (int k = 0; k < count; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(s[from + k])))
            return -1;
    return s.mid(from, count).toLongLong(nullptr, 16);
}

// The frames complete in s, by the rules above.
QList<QByteArray> reference(const QByteArray& s)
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
};

Sink& sink()
{
    static Sink s;
    return s;
}

zqVelmoraServicePacketDecoder& decoder()
{
    // One decoder for the whole run (its thread is made once), reset per input.
    static zqVelmoraServicePacketDecoder d(
        [](const QString& text, const std::exception&) { FUZZ_CHECK(false, qPrintable(text)); },
        [](const QByteArray& frame) {
            std::lock_guard g(sink().lock);
            sink().frames.append(frame);
        });
    return d;
}

QList<QByteArray> feed(const QByteArray& stream, quint32 seed)
{
    zqVelmoraServicePacketDecoder& d = decoder();
    d.resetbuffer();
    {
        std::lock_guard g(sink().lock);
        sink().frames.clear();
    }
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype n = std::min<qsizetype>(1 + (seed >> 16) % 64, stream.size() - at);
        d.addtobuffer(stream.mid(at, n));
        at += n;
    }
    FUZZ_CHECK(d.waitforemptyqueue(), "the frames are delivered");
    std::lock_guard g(sink().lock);
    return sink().frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const quint32 seed = data[0] | (data[1] << 8);
    const QByteArray stream = fuzz::bytes(data + 2, size - 2);
    FUZZ_CHECK(feed(stream, seed) == reference(stream), "the decoder finds the reference's frames");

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
    FUZZ_CHECK(feed(built, seed ^ 0x5555) == want, "built frames come through unchanged");
    return 0;
}
