// A stream object's receive procedure over a scratch buffer, fed the hub
// frames of one byte stream. The first byte's low bit picks a live stream
// (1) or a replay (0), its next bit frames held for their write as a
// connection's reads hold them; the rest is cut into frames: two bytes of
// length (little-endian), one byte whose low bit asks for a version-2 frame
// and whose next bit ends a read after it (the held frames are written),
// then that many bytes of the frame's payload (an envelope), again and again.
// Checks:
// - no input faults;
// - the buffer reads back as whole frames: from the data start, each 15-byte
//   frame header and its declared length end exactly at the buffer's end;
// - every index entry points inside the buffer.
#include "fuzzcheck.h"

#include "video/engine/videofunc_stream.h"

#include "foundation/universal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray hubframe(const QByteArray& payload, bool v2)
{
    QByteArray f;
    f.append('\x01');
    f.append(v2 ? '2' : '1');
    f.append("000");
    f.append(v2 ? QByteArray("0004") : QByteArray::number(payload.size(), 16).toUpper().rightJustified(4, '0'));
    f.append("0001\x02");
    if (v2)
        for (int i = 0; i < 4; ++i)
            f.append(char((payload.size() >> (8 * i)) & 0xFF));
    return f + payload;
}

std::uint64_t le(const QByteArray& b, qsizetype at, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    // One memory-backed scratch folder for the process: a stream removes its
    // buffer and index when it goes, and whatever else is there goes after each input.
    static QTemporaryDir dir(fuzz::scratchTemplate());
    if (!dir.isValid())
        return 0;
    struct aclear
    {
        ~aclear()
        {
            QDir folder(dir.path());
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                folder.remove(name);
        }
    } clear;
    QByteArray buffer, index;
    {
        zqvideostreamobj stream({}, dir.path(), QString(), QString());
        stream.VideoRequest = input.isEmpty() || (std::uint8_t(input[0]) & 1) ? vcrlivevideo : vcrvelmorareplay;
        const bool hold = !input.isEmpty() && (std::uint8_t(input[0]) & 2);
        stream.StartTime = 0;
        stream.EndTime = 0xFFFFFFFFu;
        if (!stream.openscratchbuffer())
            return 0;
        qsizetype at = 1;
        while (input.size() - at >= 3) {
            const qsizetype n = qsizetype(le(input, at, 2));
            const bool v2 = std::uint8_t(input[at + 2]) & 1;
            const bool readend = std::uint8_t(input[at + 2]) & 2;
            at += 3;
            const QByteArray payload = input.mid(at, n);
            at += payload.size();
            stream.videocommsrxproc(hubframe(payload, v2), hold);
            if (readend)
                stream.writeheldframes();
        }
        stream.writeheldframes();
        QFile b(stream.bufferfilepath()), i(stream.indexfilepath());
        if (b.open(QIODevice::ReadOnly))
            buffer = b.readAll();
        if (i.open(QIODevice::ReadOnly))
            index = i.readAll();
    }
    if (buffer.size() >= 155) {
        qsizetype p = 155;
        while (buffer.size() - p >= 15) {
            const qsizetype length = qsizetype(le(buffer, p + 2, 4));
            FUZZ_CHECK(length <= buffer.size() - p - 15, "a frame ends inside the buffer");
            p += 15 + length;
        }
        FUZZ_CHECK(p == buffer.size(), "the buffer holds only whole frames");
    }
    for (qsizetype e = 0; e + 8 <= index.size(); e += 8)
        FUZZ_CHECK(le(index, e, 8) <= std::uint64_t(buffer.size()), "an index entry points inside the buffer");
    return 0;
}
