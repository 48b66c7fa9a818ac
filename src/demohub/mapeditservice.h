#pragma once
// The map object editor's side of the service as the hub speaks it: an
// organisation's points and areas of interest with their classes, sent as a
// data package (three tables and the eight shapefile parts) for
// "GETOWNERMAPDATA"; class add, rename and delete ("MAPCLASS"); the file
// servers that take uploads ("GETUPLOADSERVERS"); and the take-over of an
// uploaded archive ("SAVEOWNERMAPDATA", a recovery answered later with its
// result). Every call is kept for whoever asks what was sent. An uploaded
// archive belongs to the session that uploaded it: another session's claim
// of it is refused and leaves it to its owner.

#include "demohub/hubserver.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class tsideserver;

class tmapeditservice {
public:
    struct point
    {
        std::int32_t uid = 0;
        QString name;
        double lng = 0, lat = 0;
        int radius = 50;
        std::int32_t mapclass = 0;
    };
    struct area
    {
        std::int32_t uid = 0;
        QString name;
        std::vector<std::pair<double, double>> ring; // closed
        std::int32_t mapclass = 0;
    };
    struct mapclass
    {
        std::int32_t classid = 0;
        int maptype = 0; // 0 points, 1 areas
        QString classname;
    };
    struct call
    {
        QString command; // two hexadecimal digits
        QString dataid;
        QString body; // the payload, unpacked
    };
    struct fileserver
    {
        QString externalhost, port, localhost;
    };

    // files: the side server the packages are served from (kept, not owned);
    // scratch: a folder for the package's working files.
    tmapeditservice(tsideserver* files, QString scratch);
    ~tmapeditservice();
    tmapeditservice(const tmapeditservice&) = delete;
    tmapeditservice& operator=(const tmapeditservice&) = delete;

    void setorganisation(std::uint32_t orgid, std::uint32_t agentid);
    void setmap(std::vector<point> points, std::vector<area> areas, std::vector<mapclass> classes);
    // The servers "GETUPLOADSERVERS" names (default: the package's side server).
    void setuploadservers(std::vector<fileserver> servers);
    // The "rmsg" of the later answer to a recovery (default true).
    void setrecoveryresult(bool ok);
    // A few points and an area of the demonstration's world.
    void setdemomap();
    // The session id of a hub connection (empty when it has none). Unset:
    // every request counts as one of the session-less uploads' own.
    using sessionlookup = std::function<QString(int connection)>;
    void setsessionof(sessionlookup lookup);

    std::vector<call> calls() const;
    // The answer to one of these requests; nullopt for any other request.
    std::optional<QStringList> answer(const thubserver::Received& r);

    // The package of the map under the prefix (three tables, eight files).
    QByteArray package(const QString& prefix) const;

    // Takes the points and areas of an uploaded archive (the eight parts under
    // the prefix mask) as the organisation's map; objects new to the map (ids
    // of 0 or below) get ids of the hub's own. False, the map unchanged, when
    // a part is missing or unreadable.
    bool applyarchive(const QByteArray& archive, const QString& mask, QString& error);
    // Takes a file the session uploaded to the package server, by its stored
    // name (other services that take uploads, such as report structures, ask
    // here); nullopt, the file kept, when it is unknown or another session's.
    std::optional<QByteArray> takeupload(const QString& name, const QString& sid);

private:
    tsideserver* ffiles;
    QString fscratch;
    mutable std::mutex flock;
    std::uint32_t forgid = 0, fagentid = 0;
    std::vector<point> fpoints;
    std::vector<area> fareas;
    std::vector<mapclass> fclasses;
    std::vector<fileserver> fservers;
    bool frecoveryok = true;
    std::int32_t fnextclass = 100;
    int fpackages = 0;
    std::vector<call> fcalls;
    struct upload
    {
        QString name, sid;
        QByteArray data;
    };
    enum class claimresult { unknown, taken, notyours };
    // Under flock: the upload of that name when the session made it.
    claimresult claim(const QString& name, const QString& sid, QByteArray& data);
    sessionlookup fsessionof;
    // The archives uploaded to the package server, by stored name and the
    // session that sent them, until a save or recovery takes them (the last
    // few only).
    std::vector<upload> fuploads;
};
