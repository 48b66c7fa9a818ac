#include "data/recordimage.h"

#include "platform/codepage/codepage.h"

#include <algorithm>

namespace vo::data::recimage {

namespace {

// Header of every streamed set-up record: stream version 1, configuration
// bits 16-bit texts (1) + ANSI code page (8), caller's version 1.
constexpr char streamversion = 1;
constexpr std::uint8_t cfgwordsize = 4;
constexpr std::uint8_t cfgcodepage = 8;
constexpr std::uint16_t callerversion = 1;

void appendle(QByteArray& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

void putle(QByteArray& image, int offset, std::uint64_t value, int size)
{
    if (offset < 0 || offset + size > image.size())
        return;
    for (int i = 0; i < size; ++i)
        image[offset + i] = char((value >> (8 * i)) & 0xFF);
}

std::uint64_t getle(const QByteArray& image, int offset, int size)
{
    if (offset < 0 || offset + size > image.size())
        return 0;
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(image[offset + i]);
    return v;
}

QByteArray streamimage(const QByteArray& image, QList<TextField> texts)
{
    std::sort(texts.begin(), texts.end(),
              [](const TextField& a, const TextField& b) { return a.offset < b.offset; });
    QByteArray out;
    out.append(streamversion);
    out.append(char(1 | cfgcodepage));
    appendle(out, callerversion, 2);
    int pos = 0;
    for (const TextField& t : texts) {
        out.append(image.mid(pos, t.offset - pos));
        appendle(out, std::uint64_t(t.bytes.size()), 4);
        out.append(t.bytes);
        if (!t.bytes.isEmpty())
            appendle(out, textcodepage, 2);
        pos = t.offset + 4;
    }
    out.append(image.mid(pos));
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
    if (data.size() < 4)
        return fail(QStringLiteral("Stream read error"));
    if (data[0] != streamversion || getle(data, 2, 2) != callerversion)
        return fail(QStringLiteral("Unsupported record stream version"));
    const std::uint8_t cfg = std::uint8_t(data[1]);
    const int lenwidth = (cfg & cfgwordsize) ? 2 : 4;
    const bool withcodepage = (cfg & cfgcodepage) != 0;

    QList<int> sorted = textoffsets;
    std::sort(sorted.begin(), sorted.end());
    QByteArray img;
    QList<QPair<int, QByteArray>> found;
    qsizetype at = 4;
    int pos = 0;
    auto take = [&](qsizetype n, QByteArray& into) {
        if (n < 0 || at + n > data.size())
            return false;
        into.append(data.constData() + at, n);
        at += n;
        return true;
    };
    for (int off : sorted) {
        if (!take(off - pos, img))
            return fail(QStringLiteral("Stream read error"));
        QByteArray len;
        if (!take(lenwidth, len))
            return fail(QStringLiteral("Stream read error"));
        const std::uint64_t n = getle(len, 0, lenwidth);
        if (n > std::uint64_t(data.size() - at))
            return fail(QStringLiteral("Stream read error"));
        QByteArray text;
        take(qsizetype(n), text);
        if (n > 0 && withcodepage) {
            QByteArray cp;
            if (!take(2, cp))
                return fail(QStringLiteral("Stream read error"));
        }
        img.append(4, '\0');
        found.append({off, text});
        pos = off + 4;
    }
    if (!take(size - pos, img))
        return fail(QStringLiteral("Stream read error"));
    image = img;
    texts.clear();
    for (int off : textoffsets)
        for (const auto& f : found)
            if (f.first == off) {
                texts.append(f.second);
                break;
            }
    return true;
}

namespace detail {

void ImageWriter::text(int o, const QString& v)
{
    putle(image, o, 0, 4);
    texts.append({o, codepage::toBytes(v)});
}

void ImageReader::text(int o, QString& v)
{
    const qsizetype i = offsets.indexOf(o);
    v = (i >= 0 && i < texts.size()) ? codepage::toText(texts[i]) : QString();
}

} // namespace detail

} // namespace vo::data::recimage
