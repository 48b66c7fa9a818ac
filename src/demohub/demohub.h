#pragma once
// The demonstration hub: the hub side of the service for one organisation, "Demo
// Fleet", on a loopback address. It logs on its users, answers the user profile
// (with the demonstration map set and the user layout it was last sent), answers
// asset table requests with data packages of the fleet on its own side server, and
// pushes the fleet's positions to every client that registered for them.

#include "demohub/assetservice.h"
#include "demohub/hubserver.h"

#include <QMap>
#include <QString>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class tdemofleet;
class tsetupservice;
class tassetadminservice;
class tsiteadminservice;
class tmapeditservice;
class tmovementhistory;
class treportservice;
class tsideserver;
class tstoredvideoservice;
class tvideorequests;
class tvideoserver;
class tvideoring;
class QTemporaryDir;

struct tdemouser {
    QString password;
    QString attributes;  // hexadecimal attribute text of the log-on reply
    QString bits;        // the first attribute bits, before the store holds the user
    std::uint32_t agentid = 0, orgid = 0, userid = 0;
    int usertype = 0;
    // The user's level (auserlevel) and whether it may administer the site.
    std::uint8_t userlevel = 2;
    bool agentrights = false;
};

struct tdemosettings {
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    // The video server of the fleet's recorders, on the same address (0: a free port).
    quint16 videoport = 0;
    QString organisation = QStringLiteral("Demo Fleet");
    // Passwords come from the settings file or the command line; never logged.
    QString demopassword = QStringLiteral("demo");
    QString supervisorpassword = QStringLiteral("demo");
    QString orgadminpassword = QStringLiteral("demo");
    // The user the client's log-on dialog starts with (one of the three above).
    QString clientuser = QStringLiteral("demo");
    // The site administration store (an SQLite file, seeded when missing);
    // empty: one in the hub's scratch folder, lost when it stops.
    QString siteadminstore;
    // The settings file the passwords were read from (load sets it); a
    // changed log-on password is written back to it.
    QString settingsfile;
    std::uint32_t seed = 2002;
    int vehicles = 50;
    int positionintervalms = 5000;
    // The demonstration map set as the profile lists it.
    qint64 mapid = 2;
    QString mapfolder = QStringLiteral("DemoFleet");
    std::uint32_t mapdate = 0;  // packed date-time; 0: the default demonstration date

    // Reads the [Hub], [Users] and [Map] sections of an INI file over the
    // defaults; false with the reason when the file cannot be read.
    bool load(const QString& inifile, QString* error);
    static std::uint32_t defaultmapdate();
    // The user names the hub knows.
    static bool knownuser(const QString& name);
};

// Points the client's settings file at the hub: sections "Login" (the client user,
// the organisation) and "Connection" (host, port, no bind address), in the forms
// the log-on dialog reads; with a map service host, "Installation" "MapServiceHost"
// and "MapServiceAuthorityFile" too; other keys of the file stay. False with the reason.
bool writeclientsettings(const QString& inifile, const tdemosettings& settings, quint16 port, QString* error,
                         const QString& mapservicehost = QString(), const QString& mapserviceauthority = QString());

class tdemohub : public thubserver {
public:
    explicit tdemohub(const tdemosettings& settings);
    ~tdemohub() override;

    // Starts the side server, the position pushes and the hub; false with the
    // reason (a non-loopback address among them).
    bool start(QString* error);
    const tdemosettings& settings() const { return fsettings; }
    // The port the video server listens on (0 before start).
    quint16 videoport() const;
    // The recorders' video server (none before start).
    tvideoserver* videoserver() const { return fvideoserver.get(); }
    // "host:port" of the side server that the hub's replies name (empty before start).
    QString sideaddress() const;
    // The organisation's id, the one the fleet belongs to.
    static constexpr std::uint32_t orgid = 1001;
    // The map web service calls the user's program reported ("GOOGLEBILLING"),
    // summed by usage kind.
    std::array<std::uint64_t, 7> mapserviceusage(const QString& user) const;

protected:
    QString bindreply(const Received& r, const QMap<QString, QString>& bind) override;
    QString logonreply(const Received& r, const QMap<QString, QString>& bind) override;
    void disconnected(int connection) override;
    void note(const QString& title, const QString& details = QString()) override;

private:
    struct session {
        QString user;
        QString sid;
        // The user's rights as its stored record gave them at log-on.
        tdemouser rights;
        // What the connection history keeps of the log-on.
        std::uint32_t userid = 0;
        std::uint64_t machineid = 0;
        std::uint32_t program = 0;
    };
    void changelogonpassword(std::uint32_t userid, const QString& password);
    // The elements with every held side file they name published for the
    // connection's session alone, under the name it is served by.
    QStringList bindpublished(int connection, QStringList elements);
    // The session id of a logged-on connection; empty for any other.
    QString sessionidof(int connection) const;
    const tdemouser* finduser(const QMap<QString, QString>& bind) const;
    std::optional<QStringList> answerrequest(const Received& r);
    QString profile(const QString& user) const;
    QString assettablereply(const tassetrequest& q);
    void pushpositions();

    tdemosettings fsettings;
    QMap<QString, tdemouser> fusers;
    std::mutex ffleetlock;  // the ticker moves the fleet while the hub packs it
    std::unique_ptr<tdemofleet> ffleet;
    std::unique_ptr<tsideserver> fside;
    std::unique_ptr<tvideorequests> fvideos;  // the stored-video table set and download requests
    std::unique_ptr<tstoredvideoservice> fstoredvideos; // the stored-video requests of the lists and day views
    std::shared_ptr<tvideoring> fring;        // what the recorders recorded
    std::unique_ptr<tvideoserver> fvideoserver;
    std::unique_ptr<tsetupservice> fsetups;
    // Groups, comms-number look-ups and the grid's administration requests.
    std::unique_ptr<tassetadminservice> fadmin;
    std::unique_ptr<tmapeditservice> fmapedit; // the organisation's points and areas of interest
    std::unique_ptr<tmovementhistory> fhistory; // the fleet's movements: the last day and every push since
    std::unique_ptr<treportservice> freports; // report packages of the kept history, report structures
    std::unique_ptr<tsiteadminservice> fsiteadmin; // the administration tree's tables
    std::unique_ptr<QTemporaryDir> fscratch;
    mutable std::mutex flock;
    QMap<int, session> fsessions;           // by connection
    QMap<QString, QString> flayouts;        // by user: the last "USERLAYOUT" sent
    QMap<QString, std::array<std::uint64_t, 7>> fusage; // by user: the reported map web service calls
    // The requesters each connection registered for positions (kind, id).
    QMap<int, std::set<std::pair<int, quint32>>> fpositionclients;
    QMap<QString, QByteArray> fpackages;    // table prefix -> the asset package made for it
    std::thread fticker;
    std::condition_variable fwake;
    bool fstopping = false;
};
