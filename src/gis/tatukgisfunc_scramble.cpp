#include "gis/tatukgisfunc_scramble.h"

#include "platform/codepage/codepage.h"
#include "platform/shapefile/shapefile.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// The default written on first start; real map sets of the service need the
// service's own value in the settings.
constexpr amapfilekey kdefaultkey{0x5A, 0x13, 0xC7, 0x8E, 0x21, 0xF4, 0x6B, 0x9D};

std::mutex g_keylock;
amapfilekey g_key = kdefaultkey;

inline void scramble(const amapfilekey& k, std::uint64_t position, std::uint8_t* p, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n, ++position) {
        const unsigned i = unsigned(position % 8);
        const std::uint64_t m = k[7 - i] / 8;
        const std::uint8_t s = std::uint8_t((position * m) % 64);
        p[n] = std::uint8_t(p[n] ^ s ^ k[i]);
    }
}

} // namespace

bool setmapfilekey(const QString& hexdigits)
{
    const QString t = hexdigits.trimmed();
    if (t.size() != 16)
        return false;
    amapfilekey key{};
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        key[i] = std::uint8_t(t.mid(i * 2, 2).toUInt(&ok, 16));
        if (!ok)
            return false;
    }
    setmapfilekey(key);
    return true;
}

void setmapfilekey(const amapfilekey& key)
{
    std::lock_guard g(g_keylock);
    g_key = key;
}

amapfilekey mapfilekey()
{
    std::lock_guard g(g_keylock);
    return g_key;
}

void mapencrypt(QObject*, std::int64_t position, void* buffer, std::size_t count)
{
    try {
        if (count == 0)
            return;
        if (!buffer)
            throw std::invalid_argument("no buffer");
        if (position < 0)
            throw std::invalid_argument("negative file position");
        scramble(mapfilekey(), std::uint64_t(position), static_cast<std::uint8_t*>(buffer), count);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("mapencrypt : ") + e.what());
    }
}

QByteArray decryptdata(std::int64_t position, const QByteArray& bytes)
{
    QByteArray out = bytes;
    mapencrypt(nullptr, position, out.data(), std::size_t(out.size()));
    return out;
}

void usemapscrambler()
{
    vo::shapefile::setscrambler(
        [](std::int64_t position, void* buffer, std::size_t count) { mapencrypt(nullptr, position, buffer, count); });
}

bool isSHPEncrypted(const QString& filename)
{
    try {
        QFile f(filename);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return false;
        QByteArray head = f.read(4);
        head.append(QByteArray(4 - head.size(), '\0'));
        return head != QByteArray::fromHex("0000270A");
    } catch (...) {
        return false;
    }
}

bool dbfencryptfieldexists(const QString& dbffile, const QString& fieldname)
{
    QFile f(dbffile);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    if (!f.seek(8))
        return false;
    const QByteArray len = decryptdata(8, f.read(2));
    if (len.size() < 2)
        return false;
    const int headerlength = std::uint8_t(len[0]) | (std::uint8_t(len[1]) << 8);
    for (qint64 pos = 32; pos < headerlength; pos += 32) {
        if (!f.seek(pos))
            return false;
        const QByteArray raw = f.read(10);
        if (raw.size() < 10)
            return false;
        QString text = vo::codepage::toText(decryptdata(pos, raw));
        while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QChar(0)))
            text.chop(1);
        if (text.compare(fieldname, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
