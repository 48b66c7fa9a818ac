#pragma once
// A thin layer over exiv2 for the few EXIF tags the program reads and writes:
// the Windows author and comment tags of the image directory (XPAuthor,
// XPComment) and the Exif UserComment, all as raw bytes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vo::exif {

// The raw tag bytes of one picture; an absent tag is empty.
struct atags
{
    QByteArray xpauthor;    // UTF-16LE, one UTF-16 terminator removed
    QByteArray xpcomment;   // UTF-16LE, one UTF-16 terminator removed
    QByteArray usercomment; // the 8-byte character code, then the text
};

// Reads the tags of a picture held in memory; no value when exiv2 cannot
// read the bytes as a picture (error says why).
std::optional<atags> readtags(const QByteArray& picture, QString* error = nullptr);
std::optional<atags> readtagsfile(const QString& path, QString* error = nullptr);

// The picture with every non-empty tag of tags written (XPAuthor and
// XPComment with one UTF-16 terminator added), its other metadata kept; no
// value when it cannot be written.
std::optional<QByteArray> writetags(const QByteArray& picture, const atags& tags, QString* error = nullptr);

// The comment as text: XPComment when it holds anything, else a UserComment
// of at least 10 bytes in "UNICODE" (UTF-16LE) or "ASCII" (8-bit, read as
// code page 1252) form with its trailing bytes below 33 dropped; empty when
// there is none.
QString commenttext(const atags& tags);

// The UTF-16LE bytes of a text (no terminator), and back (an odd last byte is
// dropped).
QByteArray utf16le(const QString& text);
QString fromutf16le(const QByteArray& bytes);

}  // namespace vo::exif
