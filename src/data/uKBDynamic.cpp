/*
 * Turns values into a compact byte stream and back by walking a run-time type description. Writer,
 * Reader and compare follow the same recursion over the kinds: plain parts go through an image in
 * the stored layout, while texts and dynamic arrays, the managed kinds, are stored in place as a
 * count and their content. The public functions put a 4-byte header in front or leave it out.
 * Reader must take exactly the bytes that Writer put, in the same order, so a change to one walk
 * needs the matching change in the other.
 */
#include "data/uKBDynamic.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QStringDecoder>

#include <limits>

namespace {

// Version of the stream format itself, the first header byte; the caller's version of the type is
// kept apart in bytes 2 and 3.
constexpr std::uint8_t kStreamVersion = 1;
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

const char* kindname(TKBKind kind)
{
    switch (kind) {
    case TKBKind::Record: return "tkRecord";
    case TKBKind::FixedArray: return "tkArray";
    case TKBKind::DynArray: return "tkDynArray";
    case TKBKind::Text: return "tkUString";
    case TKBKind::AnsiText: return "tkLString";
    case TKBKind::WideText: return "tkWString";
    case TKBKind::Plain: return "tkInteger";
    }
    return "tkUnknown";
}

[[noreturn]] void unsupported(const TKBTypeInfo& t)
{
    throw EKBDynamicInvalidType(std::string("Unsupported field type ")
                                + (t.kind == TKBKind::Plain ? t.name : std::string(kindname(t.kind))));
}

bool hasunpairedsurrogate(const QString& s)
{
    // A high surrogate must be followed at once by a low one: D83D DE00 passes and both units are
    // skipped, while a D83D at the end or a DE00 alone is reported.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

const unsigned char* at(const void* base, std::size_t offset)
{
    return static_cast<const unsigned char*>(base) + offset;
}

unsigned char* at(void* base, std::size_t offset)
{
    return static_cast<unsigned char*>(base) + offset;
}

// The plain bytes of a value laid out as stored; reference slots stay zero.
void fillimage(const void* obj, const TKBTypeInfo& t, unsigned char* buf)
{
    // Two layouts are walked side by side: member and cppsize address the C++ object, offset and
    // size the stored image. With a cppsize of 8 and a size of 4, element 2 is read at 16 and
    // written at 8. Gaps between fields are not written, so the caller passes a zeroed buffer.
    switch (t.kind) {
    case TKBKind::Plain:
        t.store(obj, buf);
        break;
    case TKBKind::Record:
        for (const TKBField& f : t.fields)
            fillimage(at(obj, f.member), *f.type, buf + f.offset);
        break;
    case TKBKind::FixedArray:
        for (std::uint32_t i = 0; i < t.count; ++i)
            fillimage(at(obj, i * t.element->cppsize), *t.element, buf + i * t.element->size);
        break;
    default:
        break;
    }
}

// The plain fields of a value from its stored bytes; managed ones are read
// by the body walk.
void loadimage(void* obj, const TKBTypeInfo& t, const unsigned char* buf)
{
    switch (t.kind) {
    case TKBKind::Plain:
        t.load(obj, buf);
        break;
    case TKBKind::Record:
        // A managed field is skipped with all its plain parts: Reader::body has read it already
        // and its slot in the image is still zero, so loading it would wipe what was read.
        for (const TKBField& f : t.fields)
            if (!f.type->managed())
                loadimage(at(obj, f.member), *f.type, buf + f.offset);
        break;
    case TKBKind::FixedArray:
        if (!t.element->managed())
            for (std::uint32_t i = 0; i < t.count; ++i)
                loadimage(at(obj, i * t.element->cppsize), *t.element, buf + i * t.element->size);
        break;
    default:
        break;
    }
}

// Writes to the stream, or only counts when there is none.
class Writer
{
public:
    // With a null device the same walk only adds up sizes, which keeps GetSize in step with what
    // is written.
    Writer(QIODevice* dev, TKBDynamicOptions options) : fdev(dev), fopt(options) {}

    std::int64_t count() const { return fcount; }

    void put(const void* data, std::int64_t n)
    {
        if (n <= 0)
            return;
        if (fdev && fdev->write(static_cast<const char*>(data), n) != n)
            throw EWriteError();
        fcount += n;
    }

    void putword(std::uint16_t v)
    {
        // Low byte first whatever the host: 0x1234 goes out as 34 12.
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        put(b, 2);
    }

    void putcount(std::int64_t n)
    {
        // The prefix takes 2 or 4 bytes and nothing in it tells which, so the reader needs the
        // same options. A count of 65535 still fits the short form; 65536 throws instead of being
        // cut to 0.
        if (fopt & kdoLimitToWordSize) {
            if (n > 65535)
                throw EKBDynamicWordLimit(n);
            putword(static_cast<std::uint16_t>(n));
            return;
        }
        if (n > kMaxCount)
            throw EKBDynamicLimit(n, kMaxCount);
        const auto v = static_cast<std::uint32_t>(n);
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        put(b, 4);
    }

    void body(const void* obj, const TKBTypeInfo& t)
    {
        switch (t.kind) {
        case TKBKind::Record: {
            // The plain bytes go out in the pieces between managed fields, and the slot of a
            // managed field is replaced by its body. A 12-byte record with a 4-byte text slot at
            // offset 4 writes bytes 0 to 3, the text, then bytes 8 to 11. This needs the fields in
            // ascending order of offset.
            std::vector<unsigned char> image(t.size, 0);
            fillimage(obj, t, image.data());
            std::uint32_t pos = 0;
            for (const TKBField& f : t.fields) {
                if (!f.type->managed())
                    continue;
                put(image.data() + pos, static_cast<std::int64_t>(f.offset) - pos);
                body(at(obj, f.member), *f.type);
                pos = f.offset + f.type->size;
            }
            put(image.data() + pos, static_cast<std::int64_t>(t.size) - pos);
            break;
        }
        case TKBKind::FixedArray:
            // No count is stored, because the length belongs to the type.
            if (!t.element->managed()) {
                std::vector<unsigned char> image(t.size, 0);
                fillimage(obj, t, image.data());
                put(image.data(), t.size);
            } else {
                for (std::uint32_t i = 0; i < t.count; ++i)
                    body(at(obj, i * t.element->cppsize), *t.element);
            }
            break;
        case TKBKind::DynArray: {
            const std::size_t n = t.length(obj);
            putcount(static_cast<std::int64_t>(n));
            // The at accessor takes a non-const pointer; the array is only read here.
            void* o = const_cast<void*>(obj);
            const TKBTypeInfo& e = *t.element;
            std::vector<unsigned char> image(e.managed() ? 0 : e.size, 0);
            for (std::size_t i = 0; i < n; ++i) {
                if (e.managed()) {
                    body(t.at(o, i), e);
                } else {
                    std::fill(image.begin(), image.end(), 0);
                    fillimage(t.at(o, i), e, image.data());
                    put(image.data(), e.size);
                }
            }
            break;
        }
        case TKBKind::Text:
        case TKBKind::WideText: {
            const QString& s = *static_cast<const QString*>(obj);
            // The count is in bytes for UTF-8 and in 16-bit units otherwise: U+00E9 is stored as
            // count 2 with C3 A9, or as count 1 with E9 00.
            if (fopt & kdoUTF16ToUTF8) {
                // Checked first because toUtf8 reports no error for a lone surrogate, and the text
                // would come back changed.
                if (hasunpairedsurrogate(s))
                    throw EKBDynamic("UnicodeToUtf8 failed!");
                const QByteArray u = s.toUtf8();
                putcount(u.size());
                put(u.constData(), u.size());
            } else {
                putcount(s.size());
                QByteArray le(s.size() * 2, Qt::Uninitialized);
                for (qsizetype i = 0; i < s.size(); ++i) {
                    const char16_t c = s.at(i).unicode();
                    le[2 * i] = static_cast<char>(c & 0xFF);
                    le[2 * i + 1] = static_cast<char>(c >> 8);
                }
                put(le.constData(), le.size());
            }
            break;
        }
        case TKBKind::AnsiText: {
            const auto& a = *static_cast<const TKBAnsiString*>(obj);
            putcount(a.bytes.size());
            put(a.bytes.constData(), a.bytes.size());
            // The code page follows only a non-empty string. The reader makes the same test, or it
            // would take two bytes of the next value for it.
            if (!a.bytes.isEmpty() && (fopt & kdoAnsiStringCodePage))
                putword(a.codepage);
            break;
        }
        // A plain type gets here only as the outermost type, because plain fields and elements go
        // through the images.
        case TKBKind::Plain:
            unsupported(t);
        }
    }

private:
    QIODevice* fdev;
    TKBDynamicOptions fopt;
    std::int64_t fcount = 0;
};

class Reader
{
public:
    Reader(QIODevice& dev, TKBDynamicOptions options) : fdev(dev), fopt(options) {}

    void get(void* data, std::int64_t n)
    {
        if (n <= 0)
            return;
        if (fdev.read(static_cast<char*>(data), n) != n)
            throw EReadError();
    }

    std::uint16_t getword()
    {
        unsigned char b[2];
        get(b, 2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

    std::int64_t getcount()
    {
        if (fopt & kdoLimitToWordSize)
            return getword();
        unsigned char b[4];
        get(b, 4);
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
                                         | (static_cast<std::uint32_t>(b[2]) << 16)
                                         | (static_cast<std::uint32_t>(b[3]) << 24));
    }

    // A stored length that promises more than is left ends the read before
    // anything is allocated for it.
    void needs(std::int64_t n)
    {
        // bytesAvailable counts what can be read now, so on a sequential device the data must have
        // arrived before the call.
        if (n > fdev.bytesAvailable())
            throw EReadError();
    }

    void body(void* obj, const TKBTypeInfo& t)
    {
        switch (t.kind) {
        case TKBKind::Record: {
            // The image is filled piece by piece around the managed fields, the reverse of
            // Writer::body, and copied into the object at the end. If a read throws midway,
            // managed fields already read are changed while this record's own plain fields still
            // have their old values.
            std::vector<unsigned char> image(t.size, 0);
            if (!t.managed()) {
                get(image.data(), t.size);
                loadimage(obj, t, image.data());
                break;
            }
            std::uint32_t pos = 0;
            for (const TKBField& f : t.fields) {
                if (!f.type->managed())
                    continue;
                get(image.data() + pos, static_cast<std::int64_t>(f.offset) - pos);
                body(at(obj, f.member), *f.type);
                pos = f.offset + f.type->size;
            }
            get(image.data() + pos, static_cast<std::int64_t>(t.size) - pos);
            loadimage(obj, t, image.data());
            break;
        }
        case TKBKind::FixedArray:
            if (!t.element->managed()) {
                std::vector<unsigned char> image(t.size, 0);
                get(image.data(), t.size);
                loadimage(obj, t, image.data());
            } else {
                for (std::uint32_t i = 0; i < t.count; ++i)
                    body(at(obj, i * t.element->cppsize), *t.element);
            }
            break;
        case TKBKind::DynArray: {
            const std::int64_t n = getcount();
            const TKBTypeInfo& e = *t.element;
            // Every managed element takes at least a 2-byte prefix.
            needs(e.managed() ? n * 2 : n * static_cast<std::int64_t>(e.size));
            // Sized only after the check: a count of 1000 with 4-byte plain elements needs 4000
            // bytes left, or the array stays as it was.
            t.resize(obj, static_cast<std::size_t>(n));
            std::vector<unsigned char> image(e.managed() ? 0 : e.size, 0);
            for (std::int64_t i = 0; i < n; ++i) {
                void* el = t.at(obj, static_cast<std::size_t>(i));
                if (e.managed()) {
                    body(el, e);
                } else {
                    get(image.data(), e.size);
                    loadimage(el, e, image.data());
                }
            }
            break;
        }
        case TKBKind::Text:
        case TKBKind::WideText: {
            QString& s = *static_cast<QString*>(obj);
            const std::int64_t n = getcount();
            if (fopt & kdoUTF16ToUTF8) {
                needs(n);
                QByteArray u(n, Qt::Uninitialized);
                get(u.data(), n);
                // The writer never adds a byte-order mark, so a leading EF BB BF is
                // the text's own U+FEFF and is kept.
                QStringDecoder decoder(QStringDecoder::Utf8,
                                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
                QString decoded = decoder.decode(u);
                // Bytes that decode to nothing are an error as well; an empty text is stored as
                // count 0 and skips this test.
                if (n > 0 && (decoder.hasError() || decoded.isEmpty()))
                    throw EKBDynamic("Utf8ToUnicode failed!");
                s = decoded;
            } else {
                needs(n * 2);
                QByteArray le(n * 2, Qt::Uninitialized);
                get(le.data(), le.size());
                s.resize(static_cast<qsizetype>(n));
                // Taken as unsigned bytes, since a signed E9 would spread its sign into the high
                // byte; E9 00 gives U+00E9.
                const auto* b = reinterpret_cast<const unsigned char*>(le.constData());
                for (qsizetype i = 0; i < static_cast<qsizetype>(n); ++i)
                    s[i] = QChar(static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
            }
            break;
        }
        case TKBKind::AnsiText: {
            auto& a = *static_cast<TKBAnsiString*>(obj);
            const std::int64_t n = getcount();
            needs(n);
            a.bytes.resize(n);
            get(a.bytes.data(), n);
            // An empty string has no code page in the stream, so the target keeps the one it had.
            if (n > 0 && (fopt & kdoAnsiStringCodePage))
                a.codepage = getword();
            break;
        }
        case TKBKind::Plain:
            unsupported(t);
        }
    }

private:
    QIODevice& fdev;
    TKBDynamicOptions fopt;
};

bool compare(const void* a, const void* b, const TKBTypeInfo& t)
{
    switch (t.kind) {
    case TKBKind::Plain: {
        // Plain values are equal when their stored bytes are, so a difference that store does not
        // write is not seen.
        std::vector<unsigned char> x(t.size), y(t.size);
        t.store(a, x.data());
        t.store(b, y.data());
        return x == y;
    }
    case TKBKind::Record:
        for (const TKBField& f : t.fields)
            if (!compare(at(a, f.member), at(b, f.member), *f.type))
                return false;
        return true;
    case TKBKind::FixedArray:
        for (std::uint32_t i = 0; i < t.count; ++i)
            if (!compare(at(a, i * t.element->cppsize), at(b, i * t.element->cppsize), *t.element))
                return false;
        return true;
    case TKBKind::DynArray: {
        const std::size_t n = t.length(a);
        if (n != t.length(b))
            return false;
        void* va = const_cast<void*>(a);
        void* vb = const_cast<void*>(b);
        for (std::size_t i = 0; i < n; ++i)
            if (!compare(t.at(va, i), t.at(vb, i), *t.element))
                return false;
        return true;
    }
    case TKBKind::Text:
    case TKBKind::WideText:
        return *static_cast<const QString*>(a) == *static_cast<const QString*>(b);
    case TKBKind::AnsiText:
        // Only the bytes decide; the code page does not.
        return static_cast<const TKBAnsiString*>(a)->bytes == static_cast<const TKBAnsiString*>(b)->bytes;
    }
    return false;
}

std::uint8_t headerbits(TKBDynamicOptions o)
{
    // These bits belong to the stream and are mapped one by one, so they do not depend on the
    // values of the kdo constants. UTF-8 with code pages gives 1 + 2 + 8 = 11. kboptionsfromheader
    // reverses this and ignores the lowest bit; change both together.
    std::uint8_t bits = 1; // 16-bit texts
    if (o & kdoUTF16ToUTF8)
        bits |= 2;
    if (o & kdoLimitToWordSize)
        bits |= 4;
    if (o & kdoAnsiStringCodePage)
        bits |= 8;
    if (o & kdoCPUArchCompatibility)
        bits |= 16;
    return bits;
}

TKBTypeInfo reftype(TKBKind kind, const char* name, std::size_t cppsize, const std::type_index& cpp)
{
    TKBTypeInfo t;
    t.kind = kind;
    t.name = name;
    // The slot a reference takes in a stored record layout; fillimage leaves it zero and the body
    // walk writes the content in its place.
    t.size = 4;
    t.cppsize = cppsize;
    t.cpptype = cpp;
    return t;
}

void checkdescription(const TKBTypeInfo& t, const std::string& path)
{
    // A call to fail throws, so code after a test can use the pointer that was tested. The path
    // tells where: rec.8[] is the element of an array in the field at offset 8 of rec.
    auto fail = [&](const std::string& why) { throw EKBDynamicInvalidType("Invalid type description " + path + ": " + why); };
    switch (t.kind) {
    case TKBKind::Record: {
        std::uint32_t end = 0;
        for (const TKBField& f : t.fields) {
            if (!f.type)
                fail("field without type");
            // The record walks handle the gap from the end of one managed field to the next, so
            // offsets must ascend. After a 4-byte field at 0, one at 2 fails. Between managed
            // fields such a gap would be negative, and put() and get() would silently skip it.
            if (f.offset < end)
                fail("field at " + std::to_string(f.offset) + " overlaps or is out of order");
            end = f.offset + f.type->size;
            if (end > t.size)
                fail("field at " + std::to_string(f.offset) + " runs past the record");
            // The tests above bound the stored layout; this one keeps the walks inside the C++
            // object.
            if (f.member + f.type->cppsize > t.cppsize)
                fail("member of field at " + std::to_string(f.offset) + " lies outside the object");
            checkdescription(*f.type, path + "." + std::to_string(f.offset));
        }
        break;
    }
    case TKBKind::FixedArray:
        // Elements lie without gaps in the image: 3 of 4 bytes need a size of 12.
        if (!t.element || t.size != t.element->size * t.count)
            fail("fixed array size");
        checkdescription(*t.element, path + "[]");
        break;
    case TKBKind::DynArray:
        if (!t.element || !t.length || !t.resize || !t.at)
            fail("dynamic array without element type or access");
        checkdescription(*t.element, path + "[]");
        break;
    case TKBKind::Plain:
        if (!t.store || !t.load)
            fail("plain type without access");
        break;
    default:
        break;
    }
}

} // namespace

TKBDynamicOptions kboptionsfromheader(std::uint8_t bits)
{
    TKBDynamicOptions o = 0;
    if (bits & 2)
        o |= kdoUTF16ToUTF8;
    if (bits & 4)
        o |= kdoLimitToWordSize;
    if (bits & 8)
        o |= kdoAnsiStringCodePage;
    if (bits & 16)
        o |= kdoCPUArchCompatibility;
    return o;
}


EKBDynamicLimit::EKBDynamicLimit(std::int64_t size, std::int64_t max)
    : EKBDynamic("Invalid dynamic array size " + std::to_string(size) + " (max " + std::to_string(max) + ")"),
      fsize(size), fmax(max)
{
}

// Tells whether a value contains anything stored with a count of its own. One text inside makes
// the records and fixed arrays around it managed, which sends them through the body walk; a
// dynamic array is managed even when its elements are plain. The answer is worked out anew on each
// call.
bool TKBTypeInfo::managed() const
{
    switch (kind) {
    case TKBKind::Text:
    case TKBKind::AnsiText:
    case TKBKind::WideText:
    case TKBKind::DynArray:
        return true;
    case TKBKind::Record:
        for (const TKBField& f : fields)
            if (f.type->managed())
                return true;
        return false;
    case TKBKind::FixedArray:
        return element && element->managed();
    case TKBKind::Plain:
        return false;
    }
    return false;
}

const TKBTypeInfo* kbtypes::text()
{
    // Built once on first use and kept until exit, so other descriptions can hold the pointer.
    // Text and WideText share the C++ type QString, so checktype accepts either for one.
    static const TKBTypeInfo info = reftype(TKBKind::Text, "tkUString", sizeof(QString), typeid(QString));
    return &info;
}

const TKBTypeInfo* kbtypes::widetext()
{
    static const TKBTypeInfo info = reftype(TKBKind::WideText, "tkWString", sizeof(QString), typeid(QString));
    return &info;
}

const TKBTypeInfo* kbtypes::ansitext()
{
    static const TKBTypeInfo info =
        reftype(TKBKind::AnsiText, "tkLString", sizeof(TKBAnsiString), typeid(TKBAnsiString));
    return &info;
}

void kbcheckdescription(const TKBTypeInfo& type)
{
    checkdescription(type, type.name);
}

void TKBDynamic::WriteTo(QIODevice& stream, const void* value, const TKBTypeInfo& type, std::uint16_t version,
                         TKBDynamicOptions options, bool preallocate)
{
    // GetSize makes a full trial walk, so a count over the limit or a lone surrogate throws before
    // the device is resized or the first byte written. The device only grows here; one that is
    // neither a buffer nor a file is simply written to.
    if (preallocate) {
        const qint64 need = stream.pos() + GetSize(value, type, options);
        if (stream.size() < need) {
            if (auto* buffer = qobject_cast<QBuffer*>(&stream))
                buffer->buffer().resize(need);
            else if (auto* file = qobject_cast<QFileDevice*>(&stream))
                file->resize(need);
        }
    }
    Writer w(&stream, options);
    // Version 0x0102 with only kdoUTF16ToUTF8 set gives 01 03 02 01.
    const unsigned char header[4] = {kStreamVersion, headerbits(options), static_cast<unsigned char>(version),
                                     static_cast<unsigned char>(version >> 8)};
    w.put(header, 4);
    w.body(value, type);
}

void TKBDynamic::WriteToNH(QIODevice& stream, const void* value, const TKBTypeInfo& type, TKBDynamicOptions options)
{
    // Nothing in this form names the type or the options, so ReadFromNH must be called with the
    // same ones.
    Writer w(&stream, options);
    w.body(value, type);
}

bool TKBDynamic::ReadFrom(QIODevice& stream, void* value, const TKBTypeInfo& type, std::uint16_t version,
                          bool cpuarch)
{
    // Remembered so that a short header or another version puts the stream back where it was, with
    // the value untouched; on false the caller can try another version. A failure later, in the
    // body, throws without moving back.
    const qint64 start = stream.pos();
    unsigned char header[4];
    if (stream.read(reinterpret_cast<char*>(header), 4) != 4) {
        stream.seek(start);
        throw EReadError();
    }
    const auto stored = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
    if (header[0] != kStreamVersion || stored != version) {
        stream.seek(start);
        return false;
    }
    // The stored options rule the reading; the caller can only add kdoCPUArchCompatibility.
    TKBDynamicOptions options = kboptionsfromheader(header[1]);
    if (cpuarch)
        options |= kdoCPUArchCompatibility;
    ReadFromNH(stream, value, type, options);
    return true;
}

void TKBDynamic::ReadFromNH(QIODevice& stream, void* value, const TKBTypeInfo& type, TKBDynamicOptions options)
{
    Reader r(stream, options);
    r.body(value, type);
}

std::int64_t TKBDynamic::GetSize(const void* value, const TKBTypeInfo& type, TKBDynamicOptions options)
{
    return GetSizeNH(value, type, options) + 4;
}

std::int64_t TKBDynamic::GetSizeNH(const void* value, const TKBTypeInfo& type, TKBDynamicOptions options)
{
    // Costs a full walk and throws the same limit and text errors as writing the value would.
    Writer w(nullptr, options);
    w.body(value, type);
    return w.count();
}

bool TKBDynamic::Compare(const void* value1, const void* value2, const TKBTypeInfo& type)
{
    return compare(value1, value2, type);
}

void TKBDynamic::checktype(const TKBTypeInfo& type, const std::type_index& cpp)
{
    // Values travel as void pointers and are cast by kind, so a wrong description would read other
    // memory as its fields.
    if (type.cpptype != cpp)
        throw EKBDynamicInvalidType("Type description " + type.name + " does not describe this value");
}

QByteArray TKBDynamic::bytesof(const void* value, const TKBTypeInfo& type, std::uint16_t version,
                               TKBDynamicOptions options)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteTo(buffer, value, type, version, options, true);
    buffer.close();
    return bytes;
}

bool TKBDynamic::frombytes(const QByteArray& bytes, void* value, const TKBTypeInfo& type, std::uint16_t version)
{
    // QBuffer wants a non-const array, hence the copy. Bytes left after the value are not
    // reported.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ReadFrom(buffer, value, type, version, false);
}
