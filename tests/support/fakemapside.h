#pragma once
// A file side connection serving map sets as the map upgrade servers do:
// "MAPSETVERSION" and "MAPCLIENTVERSION" answer a map version file,
// "MAPSETDOWNLOAD" and "MAPCLIENTDOWNLOAD" a zip archive holding the one file
// asked for. Requests are counted by command; a chosen file can be made to fail
// (the server then knows no such file). The hub's answer to
// "MAPUPGRADESERVERS" comes from mapupgradeserversanswer.

#include "support/fakehub.h"
#include "support/fakeside.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class FakeMapSide {
public:
    FakeMapSide() = default;

    QString address() const { return m_side.address(); }
    FakeSide& side() { return m_side; }

    // The version file of map set mapid as the client asks for it with its
    // lastupdated.
    void setversion(std::int64_t mapid, std::uint32_t lastupdated, const QStringList& lines);
    // A file of map set mapid, zipped under its listed name.
    void setfile(std::int64_t mapid, const QString& name, const QByteArray& content);
    // The client map set's files, asked for by folder and user id.
    void setclientversion(const QString& folder, std::uint32_t userid, std::uint32_t lastupdated,
                          const QStringList& lines);
    void setclientfile(const QString& folder, const QString& name, const QByteArray& content);
    // The download of that file fails (the server knows no such file).
    void failfile(std::int64_t mapid, const QString& name);

    // Requests received with that command, and the file names they asked for.
    int requests(const QString& command) const;
    QStringList downloads() const;

    // One record of a version file.
    static QString record(const QString& name, std::uint32_t date, std::uint32_t crc, std::int64_t size);
    static std::uint32_t crc32of(const QByteArray& content);

private:
    FakeSide m_side;
};

// The hub's reply to the upgrade server request: the host list (for example
// "<S1>127.0.0.1:port</S1>") as a data message (33); nullopt for other requests.
std::optional<QStringList> mapupgradeserversanswer(const FakeHub::Received& request, const QString& hostlist);
