/*
 * Turns set-up records into streamed bytes and back by way of a staging block that TKBDynamic can
 * read and write. Going out, a record's describe() fills an ImageWriter with the packed image and
 * its texts, and streamimage copies both into a stagedrecord for the streamer. Coming in,
 * unstreamimage lets the streamer fill a stagedrecord, then splits it into an image and a text
 * list for ImageReader. Text offsets tie the two halves together, so both directions must use the
 * same ones.
 */
#include "data/recordimage.h"

#include "data/uKBDynamic.h"
#include "platform/codepage/codepage.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <vector>

namespace vo::data::recimage {

namespace {

// A set-up record of `size` stored bytes whose texts sit at the given offsets,
// described for the record streamer over a staging block of its own: the
// record's packed image at the start (the plain bytes, in runs between the
// text references), its texts after it. The stream's layout is the streamer's;
// only where the texts lie comes from the record.
class stagedrecord {
public:
    stagedrecord(int size, QList<int> textoffsets) : foffsets(std::move(textoffsets))
    {
        // The walk below goes left to right and needs ascending offsets; a repeated one would fail
        // its overlap check, so duplicates share one slot.
        std::sort(foffsets.begin(), foffsets.end());
        foffsets.erase(std::unique(foffsets.begin(), foffsets.end()), foffsets.end());
        const std::size_t align = alignof(TKBAnsiString);
        // Rounds the image size up to the texts' alignment: with an alignment of 8, 10 bytes put
        // the first text at 16.
        ftextbase = (std::size_t(std::max(size, 0)) + align - 1) / align * align;
        const std::size_t bytes = ftextbase + std::size_t(foffsets.size()) * sizeof(TKBAnsiString);
        // Whole max_align_t elements keep the block aligned for the texts; the extra one keeps it
        // non-empty even for a record of size 0.
        fstorage.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
        fbase = reinterpret_cast<unsigned char*>(fstorage.data());
        // Value-initialised elements may leave padding bytes unset: the image
        // (text references included) must start as zeros.
        std::memset(fbase, 0, fstorage.size() * sizeof(std::max_align_t));
        for (qsizetype i = 0; i < foffsets.size(); ++i)
            new (textat(i)) TKBAnsiString();

        std::vector<TKBField> fields;
        int pos = 0;
        // Describes the plain bytes from `from` up to `to` as one array field; an empty stretch,
        // as between adjacent texts, adds none.
        auto run = [&](int from, int to) {
            if (to <= from)
                return;
            TKBTypeInfo& r = fruns.emplace_back();
            r.kind = TKBKind::FixedArray;
            r.name = "bytes";
            r.size = r.count = std::uint32_t(to - from);
            r.cppsize = std::size_t(to - from);
            r.element = kbtypes::plain<std::uint8_t>();
            fields.push_back(TKBField{std::uint32_t(from), &r, std::size_t(from)});
        };
        for (qsizetype i = 0; i < foffsets.size(); ++i) {
            const int off = foffsets[i];
            // Refuses a negative offset, a reference overlapping the previous one (4 then 6, as
            // pos is already 8) and one running past the end.
            if (off < pos || off + 4 > size)
                throw std::invalid_argument("text reference outside the record");
            run(pos, off);
            // The field has two positions: its 4-byte place in the record, and the real string
            // object behind the image. With size 10 and a text at 4, the fields are bytes 0-3, the
            // text, bytes 8-9.
            fields.push_back(TKBField{std::uint32_t(off), kbtypes::ansitext(), textmember(i)});
            pos = off + 4;
        }
        run(pos, size);
        ftype.kind = TKBKind::Record;
        ftype.name = "set-up record";
        ftype.size = std::uint32_t(std::max(size, 0));
        ftype.cppsize = bytes;
        ftype.fields = std::move(fields);
    }
    ~stagedrecord()
    {
        // The strings were made by placement new in raw storage, so the vector won't destroy them.
        for (qsizetype i = 0; i < foffsets.size(); ++i)
            textat(i)->~TKBAnsiString();
    }
    // A copy would keep pointers into the source's block and run descriptions.
    stagedrecord(const stagedrecord&) = delete;
    stagedrecord& operator=(const stagedrecord&) = delete;

    unsigned char* base() { return fbase; }
    const TKBTypeInfo& description() const { return ftype; }
    // The text whose reference lies at that offset; null when none does.
    TKBAnsiString* text(int offset)
    {
        const qsizetype i = foffsets.indexOf(offset);
        return i < 0 ? nullptr : textat(i);
    }

private:
    std::size_t textmember(qsizetype i) const { return ftextbase + std::size_t(i) * sizeof(TKBAnsiString); }
    TKBAnsiString* textat(qsizetype i) { return reinterpret_cast<TKBAnsiString*>(fbase + textmember(i)); }

    QList<int> foffsets;
    std::size_t ftextbase = 0;
    std::vector<std::max_align_t> fstorage;
    unsigned char* fbase = nullptr;
    std::deque<TKBTypeInfo> fruns; // stable addresses for the fields
    TKBTypeInfo ftype;
};

} // namespace

void putle(QByteArray& image, int offset, std::uint64_t value, int size)
{
    if (offset < 0 || offset + size > image.size())
        return;
    // Lowest byte first: 0x0102 in two bytes is stored as 02 01.
    for (int i = 0; i < size; ++i)
        image[offset + i] = char((value >> (8 * i)) & 0xFF);
}

std::uint64_t getle(const QByteArray& image, int offset, int size)
{
    if (offset < 0 || offset + size > image.size())
        return 0;
    std::uint64_t v = 0;
    // Starts at the highest byte, so 02 01 gives 0x01, then 0x0102.
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(image[offset + i]);
    return v;
}

QByteArray streamimage(const QByteArray& image, QList<TextField> texts)
{
    QList<int> offsets;
    for (const TextField& t : texts)
        offsets << t.offset;
    stagedrecord staged(int(image.size()), offsets);
    std::memcpy(staged.base(), image.constData(), std::size_t(image.size()));
    // Every offset was handed to the constructor, so text() finds a slot; for a repeated offset
    // the last text wins.
    for (const TextField& t : texts) {
        TKBAnsiString* s = staged.text(t.offset);
        s->bytes = t.bytes;
        s->codepage = textcodepage;
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TKBDynamic::WriteTo(buffer, static_cast<const void*>(staged.base()), staged.description());
    return out;
}

bool unstreamimage(const QByteArray& data, int size, const QList<int>& textoffsets,
                   QByteArray& image, QList<QByteArray>& texts, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A bad offset list or an exception from the streamer ends as false with its message, whereas
    // streamimage lets such exceptions through.
    try {
        stagedrecord staged(size, textoffsets);
        QByteArray copy = data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        if (!TKBDynamic::ReadFrom(buffer, static_cast<void*>(staged.base()), staged.description()))
            return fail(QStringLiteral("Unsupported record stream version"));
        image = QByteArray(reinterpret_cast<const char*>(staged.base()), size);
        texts.clear();
        // Follows the caller's order, not the sorted one, because ImageReader pairs offsets and
        // texts by index.
        for (int off : textoffsets)
            texts.append(staged.text(off)->bytes);
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

namespace detail {

void ImageWriter::text(int o, const QString& v)
{
    putle(image, o, 0, 4);
    texts.append({o, codepage::toBytes(v)});
}

void ImageReader::text(int o, QString& v)
{
    // unpackrecord passes empty lists, so the lookup gives -1 and the text becomes empty.
    const qsizetype i = offsets.indexOf(o);
    v = (i >= 0 && i < texts.size()) ? codepage::toText(texts[i]) : QString();
}

} // namespace detail

} // namespace vo::data::recimage
