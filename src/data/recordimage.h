#pragma once
// Byte images of the packed recorder and unit set-up records, written and read
// field by field from a descriptor of each record type.
//
// A record type T describes itself with
//     static constexpr int size = <bytes of its packed image>;
//     template <class V> void describe(V& v, T& r, int base);
// calling v.u8/u16/u32/u64/boolean/text(offset, field) for each field (offsets
// absolute: base + offset within T) and describe() of nested records.
//
// Two forms exist:
//  - the packed image: numbers little-endian at their offsets; a text field
//    takes 4 bytes (a reference in the recorders' own memory) written as zero;
//  - the streamed form, written and read by the record streamer (TKBDynamic)
//    with the system's options: the 4-byte header 01 09 01 00, then the image
//    with each text reference replaced by its 32-bit length, its Windows-1252
//    bytes and, when not empty, its code page 1252 as 16 bits.
// Reading the streamed form honours the header's option bits for the length
// width and the code page, so pages written with other options still read.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace vo::data::recimage {

// Code page recorded after a non-empty text: texts of these records are
// single-byte Windows-1252 strings.
inline constexpr std::uint16_t textcodepage = 1252;

struct TextField {
    int offset = 0;
    QByteArray bytes; // Windows-1252
};

// Little-endian writes into a zero-filled image; out-of-range writes are ignored.
void putle(QByteArray& image, int offset, std::uint64_t value, int size);
std::uint64_t getle(const QByteArray& image, int offset, int size);

// Header + body of the streamed form from a packed image and its text fields
// (in any order).
QByteArray streamimage(const QByteArray& image, QList<TextField> texts);
// Reads a streamed form of a record of `size` bytes whose text references lie at
// `textoffsets`. Fills image (text references zero) and texts (in the order of
// textoffsets). Returns false with a reason when the bytes are not such a stream.
bool unstreamimage(const QByteArray& data, int size, const QList<int>& textoffsets,
                   QByteArray& image, QList<QByteArray>& texts, QString* error = nullptr);

namespace detail {

class ImageWriter {
public:
    explicit ImageWriter(int size) : image(size, '\0') {}
    void u8(int o, std::uint8_t v) { putle(image, o, v, 1); }
    void u16(int o, std::uint16_t v) { putle(image, o, v, 2); }
    void u32(int o, std::uint32_t v) { putle(image, o, v, 4); }
    void u64(int o, std::uint64_t v) { putle(image, o, v, 8); }
    void boolean(int o, bool v) { putle(image, o, v ? 1 : 0, 1); }
    void text(int o, const QString& v);
    QByteArray image;
    QList<TextField> texts;
};

class TextOffsets {
public:
    void u8(int, std::uint8_t) {}
    void u16(int, std::uint16_t) {}
    void u32(int, std::uint32_t) {}
    void u64(int, std::uint64_t) {}
    void boolean(int, bool) {}
    void text(int o, const QString&) { offsets.append(o); }
    QList<int> offsets;
};

class ImageReader {
public:
    ImageReader(const QByteArray& img, const QList<int>& offs, const QList<QByteArray>& txts)
        : image(img), offsets(offs), texts(txts) {}
    void u8(int o, std::uint8_t& v) { v = std::uint8_t(getle(image, o, 1)); }
    void u16(int o, std::uint16_t& v) { v = std::uint16_t(getle(image, o, 2)); }
    void u32(int o, std::uint32_t& v) { v = std::uint32_t(getle(image, o, 4)); }
    void u64(int o, std::uint64_t& v) { v = getle(image, o, 8); }
    void boolean(int o, bool& v) { v = getle(image, o, 1) != 0; }
    void text(int o, QString& v);
    const QByteArray& image;
    const QList<int>& offsets;
    const QList<QByteArray>& texts;
};

} // namespace detail

// Packed image of r (text references written as zero).
template <class T> QByteArray packrecord(T r)
{
    detail::ImageWriter w(T::size);
    describe(w, r, 0);
    return w.image;
}

// Reads a packed image of exactly T::size bytes; texts become empty (an image
// cannot carry them). r is left unchanged when the size differs.
template <class T> bool unpackrecord(const QByteArray& bytes, T& r)
{
    if (bytes.size() != T::size)
        return false;
    T out = r;
    const QList<int> none;
    const QList<QByteArray> notexts;
    detail::ImageReader rd(bytes, none, notexts);
    describe(rd, out, 0);
    r = out;
    return true;
}

// Reads the first T::size bytes of a fixed page into r, zero-filling a shorter
// one: pages arrive padded or trimmed as well as at their exact length. Only an
// empty page is refused (r unchanged).
template <class T> bool unpackrecordfill(const QByteArray& bytes, T& r)
{
    if (bytes.isEmpty())
        return false;
    QByteArray b = bytes.left(T::size);
    b.append(QByteArray(T::size - b.size(), '\0'));
    return unpackrecord(b, r);
}

// Streamed form (header included) of r.
template <class T> QByteArray streamrecord(T r)
{
    detail::ImageWriter w(T::size);
    describe(w, r, 0);
    return streamimage(w.image, w.texts);
}

// Reads a streamed form into r; r is left unchanged on failure.
template <class T> bool unstreamrecord(const QByteArray& data, T& r, QString* error = nullptr)
{
    T out = r;
    detail::TextOffsets t;
    describe(t, out, 0);
    QByteArray image;
    QList<QByteArray> texts;
    if (!unstreamimage(data, T::size, t.offsets, image, texts, error))
        return false;
    detail::ImageReader rd(image, t.offsets, texts);
    describe(rd, out, 0);
    r = out;
    return true;
}

} // namespace vo::data::recimage
