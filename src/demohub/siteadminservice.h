#pragma once
// The site administration side of the service for the demonstration: its own
// store of agents, organisations, users and visual profiles (an SQLite file,
// seeded when missing, so that the tree and later changes survive a restart),
// and the answer to "SITEADMIN": a package of the tables the session user may
// reach (system: all; agent: its agent; organisation: its own), with the users
// logged on now, on the side server; without agent rights a refusal.

#include "demohub/hubserver.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Who asks: the session user's level (auserlevel), rights and ids.
struct tsiteadminasker
{
    std::uint8_t userlevel = 3;
    bool agentrights = false;
    std::uint32_t agentid = 0, orgid = 0;
    // The user ids logged on now.
    std::vector<std::uint32_t> connected;
};

class tsiteadminservice
{
public:
    // publish(file name, package) puts a package on the side server and
    // returns the server's host:port; scratch is a folder for work files.
    using apublish = std::function<QString(const QString& file, const QByteArray& package)>;
    tsiteadminservice(QString storefile, QString scratch, qint64 mapid);

    // Opens (and when missing seeds) the store; false with the reason.
    bool open(QString* error);
    QString storefile() const { return fstore; }

    // The answer to a "SITEADMIN" request; nullopt for any other.
    std::optional<QStringList> answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                      const apublish& publish);
    // The package of the asker's reach (tables "SA_" + agents, organisation,
    // user, userconnection, profiles). Throws std::exception on failure.
    QByteArray package(const tsiteadminasker& asker);

private:
    QString fstore, fscratch;
    qint64 fmapid = 0;
    std::mutex flock;
    int fpackages = 0;
};

// The store's tables, created empty in the database when missing.
void createsiteadmintables(const QString& dbfile);
