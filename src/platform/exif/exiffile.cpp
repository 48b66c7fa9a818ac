/*
 * Moves three EXIF tags between a picture held in memory and the plain byte fields of atags, and
 * turns a stored comment into text. Reading and writing both open the bytes through openexifimage,
 * whose exiv2 exceptions are caught in readtags and writetags and become an error text with no
 * value returned. The UTF-16 terminator is handled only at this boundary: taken off on reading,
 * put back on writing. commenttext and the two UTF-16 converters work on bytes alone and need no
 * picture.
 */
#include "platform/exif/exiffile.h"

#include "platform/codepage/codepage.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <vector>

namespace vo::exif {

namespace {

const char* const kXPAuthor = "Exif.Image.XPAuthor";
const char* const kXPComment = "Exif.Image.XPComment";
const char* const kUserComment = "Exif.Photo.UserComment";

// The log level is one setting for the whole process, so it is set once, before the first picture
// is opened.
void exifquiet()
{
    // exiv2 writes its warnings to stderr; the callers report what matters.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The tag's bytes whatever its declared type; an absent tag and one without data both give an
// empty array. The byte order matters only for types wider than one byte.
QByteArray rawvalue(const Exiv2::ExifData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end())
        return QByteArray();
    const long size = it->size();
    if (size <= 0)
        return QByteArray();
    std::vector<Exiv2::byte> buffer(static_cast<std::size_t>(size));
    const long copied = it->copy(buffer.data(), Exiv2::littleEndian);
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(std::min(copied, size)));
}

// Removes one terminator at most: 41 00 00 00 becomes 41 00, while 41 00 is left alone because its
// last two bytes are not both zero.
QByteArray withoutterminator(QByteArray bytes)
{
    if (bytes.size() >= 2 && bytes.endsWith(QByteArray(2, '\0')))
        bytes.chop(2);
    return bytes;
}

void setraw(Exiv2::ExifData& data, const char* key, Exiv2::TypeId type, const QByteArray& bytes)
{
    // ExifData::add does not look for an entry with the same key, so the old one is erased first;
    // otherwise findKey could still return the old value. add clones the value, which may
    // therefore be a local.
    Exiv2::ExifKey k(key);
    const auto it = data.findKey(k);
    if (it != data.end())
        data.erase(it);
    Exiv2::DataValue value(type);
    value.read(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()), Exiv2::littleEndian);
    data.add(k, &value);
}

void seterror(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The picture in memory with its metadata read; none (error set) when exiv2
// cannot read it.
Exiv2::Image::AutoPtr openexifimage(const QByteArray& picture, QString* error)
{
    // The image reads from the caller's bytes, so picture has to outlive it.
    if (picture.isEmpty()) {
        seterror(error, QStringLiteral("No picture data"));
        return Exiv2::Image::AutoPtr();
    }
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(picture.constData()),
                                           long(picture.size()));
    if (!image.get()) {
        seterror(error, QStringLiteral("Not a picture"));
        return image;
    }
    // Throws on damaged metadata; the callers hold the try block.
    image->readMetadata();
    return image;
}

} // namespace

// Works per UTF-16 unit, low byte first: U+20AC becomes AC 20. A character outside the basic plane
// is two units and so takes four bytes.
QByteArray utf16le(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QString fromutf16le(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size() / 2);
    // The condition needs a full pair, so of 5 bytes the pairs at 0 and 2 are read and byte 4 is
    // dropped. The casts to unsigned keep a byte such as AC from being sign-extended into the high
    // half.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(std::uint8_t(bytes[i]) | (std::uint16_t(std::uint8_t(bytes[i + 1])) << 8))));
    return out;
}

// A picture without the tags is a success with empty fields; error is written only on failure.
std::optional<atags> readtags(const QByteArray& picture, QString* error)
{
    exifquiet();
    try {
        auto image = openexifimage(picture, error);
        if (!image.get())
            return std::nullopt;
        const Exiv2::ExifData& data = image->exifData();
        atags tags;
        tags.xpauthor = withoutterminator(rawvalue(data, kXPAuthor));
        tags.xpcomment = withoutterminator(rawvalue(data, kXPComment));
        tags.usercomment = rawvalue(data, kUserComment);
        return tags;
    } catch (const std::exception& e) {
        seterror(error, QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

std::optional<atags> readtagsfile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        seterror(error, f.errorString());
        return std::nullopt;
    }
    return readtags(f.readAll(), error);
}

std::optional<QByteArray> writetags(const QByteArray& picture, const atags& tags, QString* error)
{
    exifquiet();
    try {
        auto image = openexifimage(picture, error);
        if (!image.get())
            return std::nullopt;
        Exiv2::ExifData& data = image->exifData();
        const QByteArray terminator(2, '\0');
        // An empty field means leave alone, not delete: the tag the picture already has stays as
        // it is.
        if (!tags.xpauthor.isEmpty())
            setraw(data, kXPAuthor, Exiv2::unsignedByte, tags.xpauthor + terminator);
        if (!tags.xpcomment.isEmpty())
            setraw(data, kXPComment, Exiv2::unsignedByte, tags.xpcomment + terminator);
        if (!tags.usercomment.isEmpty())
            setraw(data, kUserComment, Exiv2::undefined, tags.usercomment);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // The read starts at the current position, so it is put back to the start before the whole
        // rewritten picture is fetched.
        io.seek(0, Exiv2::BasicIo::beg);
        const long size = long(io.size());
        QByteArray out(size, Qt::Uninitialized);
        const long got = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), size);
        if (got != size) {
            seterror(error, QStringLiteral("Unable to read back the picture"));
            return std::nullopt;
        }
        return out;
    } catch (const std::exception& e) {
        seterror(error, QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

QString commenttext(const atags& tags)
{
    if (!tags.xpcomment.isEmpty())
        return fromutf16le(tags.xpcomment);
    const QByteArray& u = tags.usercomment;
    if (u.size() < 10)
        return QString();
    // Padding after the text is dropped: whole UTF-16 units for "UNICODE",
    // so that a unit whose high byte is 0 is not cut in half.
    if (u.startsWith(QByteArray("UNICODE\0", 8))) {
        // Trimming bytes here would spoil the text: in 41 00 20 00 the 00 that belongs to 41 is
        // below 33 as well. Trimming units drops 0020 and keeps 0041.
        QString text = fromutf16le(u.mid(8));
        while (!text.isEmpty() && text.back().unicode() < 33)
            text.chop(1);
        return text;
    }
    if (u.startsWith(QByteArray("ASCII\0\0\0", 8))) {
        QByteArray body = u.mid(8);
        while (!body.isEmpty() && std::uint8_t(body.back()) < 33)
            body.chop(1);
        return vo::codepage::toText(body);
    }
    return QString();
}

}  // namespace vo::exif
