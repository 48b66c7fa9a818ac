#pragma once
// The site administration side of the service for the demonstration: its own
// store of agents, organisations, users and visual profiles (an SQLite file,
// seeded when missing, so that the tree and later changes survive a restart),
// and the answer to "SITEADMIN": a package of the tables the session user may
// reach (system: all; agent: its agent; organisation: its own), with the users
// logged on now, on the side server; without agent rights a refusal.

#include "demohub/hubserver.h"

#include <QMap>
#include <QString>
#include <QStringList>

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
    std::uint32_t agentid = 0, orgid = 0, userid = 0;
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

    // The answer to a "SITEADMIN" request or to a change of the store (the
    // record requests "AGENT", "ORG", "USER", "VISUALPROFILE" with add, edit
    // and delete, "PASSWORDCHANGE", "SOFTLOCK", "LOGOFFUSER" and the agent's
    // and organisation's host data, and the add of an organisation's event
    // profile, "EVENTPROFILE"); nullopt for any other request. A change
    // beyond the asker's reach, or one that does not read, is refused with
    // the store unchanged.
    std::optional<QStringList> answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                      const apublish& publish);
    std::optional<QStringList> answerchange(const thubserver::Received& r, const tsiteadminasker& asker);

    // A user the hub logs on, known by its user id (names are unique within a
    // level only): its password of the hub's settings, kept in its stored
    // attribute, and the attribute bits it is given when the store has none.
    struct logonuser
    {
        QString password;
        QString bits;
    };
    // Set before open.
    void setlogonusers(const QMap<std::uint32_t, logonuser>& users) { flogonusers = users; }
    // The stored attribute bits ("0"/"1": user level, function level, functions)
    // of a user whose record reads; empty otherwise (no such user, or a record
    // that does not agree with its row).
    QString storedbits(std::uint32_t userid) const;
    // Called (on the hub's thread) when a log-on user's password changed and
    // when a user is logged off.
    std::function<void(std::uint32_t userid, const QString& password)> onpasswordchanged;
    std::function<void(std::uint32_t userid)> onlogoff;
    // A live session's log-on (connect) or log-off, kept in the connection history.
    void recordconnection(std::uint32_t userid, std::uint64_t machineid, std::uint32_t program, bool connect);
    // What the service noted about refused requests (never a password).
    QStringList notes() const;
    // The package of the asker's reach (tables "SA_" + agents, organisation,
    // user, userconnection, profiles). Throws std::exception on failure.
    QByteArray package(const tsiteadminasker& asker);

private:
    QString fstore, fscratch;
    QMap<std::uint32_t, logonuser> flogonusers;
    QStringList fnotes;
    qint64 fmapid = 0;
    mutable std::mutex flock;
    int fpackages = 0;
};

// The store's tables, created empty in the database when missing.
void createsiteadmintables(const QString& dbfile);

// The stored user attribute as the service writes it: level type, level id
// (hexadecimal), password and attribute bits ("0"/"1"), with the check value,
// scrambled, in hexadecimal. Empty when the text cannot be written so that it
// reads back the same (a separator inside, or a byte the scramble loses).
QString encodesiteuseratt(int leveltype, std::uint32_t levelid, const QString& password, const QString& bits);
// Its password; empty when the text is not one.
QString siteuserattpassword(const QString& hex);
