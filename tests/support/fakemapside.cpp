/*
 * Loads a fake side server with version lists and map files, and reads back what clients asked of
 * it. Each setter files its reply under a DS text built from the request's values: version lists
 * as plain lines, files as archives with one entry. The counting methods go through the requests
 * that m_side recorded. The free function at the end works on the hub instead, answering the
 * request for the server list.
 */
#include "support/fakemapside.h"

#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/zipfile/zipfile.h"

#include <zlib.h>

namespace {

QString hex16(std::int64_t value)
{
    // Sixteen upper-case digits, padded with zeros: 26 gives "000000000000001A". The unsigned cast
    // turns -1 into sixteen F digits.
    return QStringLiteral("%1").arg(quint64(value), 16, 16, QLatin1Char('0')).toUpper();
}

QByteArray versionfile(const QStringList& lines)
{
    // Each line ends in CR LF, the last one too; an empty list gives a lone CR LF.
    return vo::codepage::toBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace

void FakeMapSide::setversion(std::int64_t mapid, std::uint32_t lastupdated, const QStringList& lines)
{
    // lastupdated is part of the key, so each value a client may report needs its own call.
    m_side.setFile(buildxmlstr({hex16(mapid), QString::number(lastupdated)}, QStringLiteral("DS")),
                   versionfile(lines));
}

void FakeMapSide::setfile(std::int64_t mapid, const QString& name, const QByteArray& content)
{
    m_side.setFile(buildxmlstr({hex16(mapid), name}, QStringLiteral("DS")), vo::zipfile::zipSingle(name, content));
}

void FakeMapSide::setclientversion(const QString& folder, std::uint32_t userid, std::uint32_t lastupdated,
                                   const QStringList& lines)
{
    // The folder goes into the key as given, where a map id is written by hex16.
    m_side.setFile(
        buildxmlstr({folder, QString::number(userid), QString::number(lastupdated)}, QStringLiteral("DS")),
        versionfile(lines));
}

void FakeMapSide::setclientfile(const QString& folder, const QString& name, const QByteArray& content)
{
    m_side.setFile(buildxmlstr({folder, name}, QStringLiteral("DS")), vo::zipfile::zipSingle(name, content));
}

void FakeMapSide::failfile(std::int64_t mapid, const QString& name)
{
    // An archive without the asked-for entry: downloaded, but nothing to extract.
    m_side.setFile(buildxmlstr({hex16(mapid), name}, QStringLiteral("DS")),
                   vo::zipfile::zipSingle(QStringLiteral("other.bin"), QByteArray("x")));
}

int FakeMapSide::requests(const QString& command) const
{
    int n = 0;
    // Element 2 holds the command; value() gives an empty text when a request has fewer elements.
    for (const FakeSide::Request& r : m_side.requests())
        if (r.elements.value(2) == command)
            ++n;
    return n;
}

QStringList FakeMapSide::downloads() const
{
    QStringList names;
    for (const FakeSide::Request& r : m_side.requests()) {
        const QString command = r.elements.value(2);
        if (command == QLatin1String("MAPSETDOWNLOAD") || command == QLatin1String("MAPCLIENTDOWNLOAD"))
            names << getxmltag(r.elements.value(3), 2);
    }
    return names;
}

QString FakeMapSide::record(const QString& name, std::uint32_t date, std::uint32_t crc, std::int64_t size)
{
    return buildxmlstr({name, QString::number(date), QString::number(crc), QString::number(size)},
                       QStringLiteral("F"));
}

std::uint32_t FakeMapSide::crc32of(const QByteArray& content)
{
    // The inner call returns zlib's starting value, so empty content gives 0.
    return std::uint32_t(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
}

std::optional<QStringList> mapupgradeserversanswer(const FakeHub::Received& request, const QString& hostlist)
{
    const QString data = FakeHub::requestField(request, QStringLiteral("mdata"));
    // Other functions get no answer here, which lets a caller try its next answerer.
    if (getxmltag(data, QStringLiteral("DATAID")) != QLatin1String("MAPUPGRADESERVERS"))
        return std::nullopt;
    return QStringList{FakeHub::dataElement(FakeHub::requestField(request, QStringLiteral("rid")),
                                            quint16(FakeHub::requestField(request, QStringLiteral("rno")).toUInt()),
                                            packmsgid(crserverresult), hostlist)};
}
