/*
 * Runs a demonstration hub on a loopback address: it logs on three built-in users, answers their
 * requests and pushes the positions of a simulated fleet. The constructor makes users, fleet and
 * set-ups; start() makes the servers and services in the order they depend on each other, listens
 * last and then starts the ticker thread. A request is checked against its session in
 * answerrequest() and offered to one service after another until one takes it. Files that answers
 * name are tied to the session by bindpublished(). flock guards sessions, position clients,
 * packages and layouts, ffleetlock the moving fleet; where both are held, ffleetlock is taken
 * first.
 */
#include "demohub/demohub.h"
#include "demohub/videoconsole.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "data/gen3func.h"
#include "data/googlebilling.h"
#include "data/reportfilekey.h"
#include "demohub/assetservice.h"
#include "demohub/demofleet.h"
#include "demohub/assetadminservice.h"
#include "demohub/siteadminservice.h"
#include "demohub/assethostservice.h"
#include "demohub/mapeditservice.h"
#include "demohub/movementhistory.h"
#include "demohub/reportservice.h"
#include "demohub/setupservice.h"
#include "demohub/sideserver.h"
#include "demohub/videoring.h"
#include "demohub/storedvideoservice.h"
#include "demohub/videorequests.h"
#include "demohub/videoserver.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/ini/inifile.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Attribute bits as the log-on reply carries them: user level (2), function
// level (2), then one per right, written as hexadecimal, eight bits a pair.
QString attributehex(const QString& bits)
{
    QString padded = bits;
    // Filled with zeros on the right, so the bits keep their places from the left. The operator's
    // 19 bits become 24 and are written as 55F420.
    while (padded.size() % 8)
        padded += QLatin1Char('0');
    QString hex;
    for (qsizetype i = 0; i < padded.size(); i += 8)
        hex += QStringLiteral("%1").arg(padded.mid(i, 8).toUInt(nullptr, 2), 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

// The rights a log-on user's stored attribute bits give it: the attribute text
// of the log-on reply, and site administration for a user with the
// "Administration" function and agent rights (system or agent level, or an
// Administrator or Supervisor). False when the bits are not of the user's own
// level, or too short to hold every function.
bool rightsofbits(const QString& bits, tdemouser& user)
{
    // Four level bits come before the functions, so the bit of function n stands at 4 + n and the
    // text must be at least one longer than the last place read.
    if (bits.size() < 5 + ufshowwarnings)
        return false;
    for (QChar c : bits)
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return false;
    // The two bits count downwards: "11" is level 0, the highest, and "01" is level 2. Lower
    // numbers therefore mean more rights in the comparisons below.
    const int level = 3 - bits.left(2).toInt(nullptr, 2);
    const int functionlevel = 3 - bits.mid(2, 2).toInt(nullptr, 2);
    // A stored record may change a user's functions but not move it to another level. The user is
    // written to only after this last test, so a refusal leaves it unchanged.
    if (level != user.userlevel)
        return false;
    user.agentrights =
        bits.at(4 + ufadmin) == QLatin1Char('1') && (level <= ulagent || functionlevel <= flsupervisor);
    user.attributes = attributehex(bits);
    user.bits = bits;
    return true;
}

// Whether the user's rights hold the function (an auserfunction).
bool hasfunction(const tdemouser& user, int function)
{
    // A function beyond the end of the stored bits counts as not granted.
    return user.bits.size() > 4 + function && user.bits.at(4 + function) == QLatin1Char('1');
}

// The answer to a text SMS request: sent (command OK) when the user may send
// SMS and the request names at least one well-formed number and a text a
// single SMS holds; otherwise an error text the SMS window shows.
QString smsreply(const QString& rid, quint16 rno, const tdemouser& user, const QString& body, int* sent)
{
    const auto refused = [&](const QString& why) {
        return thubserver::dataElement(rid, rno, packmsgid(crerror), why);
    };
    *sent = 0;
    // The count in sent stays 0 on each refusal and is set only when every test has passed; the
    // caller tells sent from refused by it.
    if (!hasfunction(user, ufsendsms))
        return refused(QStringLiteral("You do not have the rights to send SMS messages"));
    QStringList numbers;
    // Blank parts between semicolons are skipped, so a trailing semicolon does no harm.
    for (const QString& part : getxmltag(body, QStringLiteral("rxnos")).split(QLatin1Char(';'))) {
        const QString number = part.trimmed();
        if (number.isEmpty())
            continue;
        // An optional plus and 3 to 15 digits. One malformed number refuses the whole request, so
        // no message goes to just a part of the list.
        static const QRegularExpression wellformed(QStringLiteral("^\\+?[0-9]{3,15}$"));
        if (!wellformed.match(number).hasMatch())
            return refused(QStringLiteral("Invalid Receiving Number : ") + number);
        numbers << number;
    }
    // Reached when the field is missing or holds nothing but separators and blanks.
    if (numbers.isEmpty())
        return refused(QStringLiteral("Receiving Numbers cannot be empty"));
    const QString text = getxmltag(body, QStringLiteral("smstxt"));
    if (text.isEmpty())
        return refused(QStringLiteral("SMS Text cannot be empty"));
    if (text.size() > 160)
        return refused(QStringLiteral("SMS Text is longer than 160 characters"));
    *sent = int(numbers.size());
    return thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString());
}

// Every vehicle carries a recorder: the set-up examples keep theirs, the others
// get one numbered after their place in the fleet.
struct demorecorder {
    std::uint32_t device = 0;
    std::uint8_t type = 0;
    QString mac, connectaddress;
};
// The index must be the vehicle's place in the fleet wherever this is called: the video server,
// the stored videos, the asset table and the position messages agree on a recorder's number only
// because each passes the same one.
demorecorder recorderof(const tdemovehicle& v, std::size_t index)
{
    demorecorder r;
    // Matches the numbers the fleet gives its own recorders, 60000 plus the place, so a made-up
    // number cannot meet one of those.
    r.device = v.videodevice ? v.videodevice : std::uint32_t(60000 + index);
    r.type = v.videodevice ? v.videodevtype : std::uint8_t(dtvelmoramdvr);
    // The last two pairs are the index in hexadecimal, high byte first: index 300 ends in 01:2C.
    r.mac = QStringLiteral("00:1A:2B:3C:%1:%2")
                .arg((index >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                .arg(index & 0xFF, 2, 16, QLatin1Char('0'))
                .toUpper();
    // The last part runs from 1 to 250 and then the third moves on: index 300 gives 1 and 51. It
    // so keeps clear of 0 and 255.
    r.connectaddress = QStringLiteral("10.20.%1.%2").arg(index / 250).arg(index % 250 + 1);
    return r;
}

} // namespace

std::uint32_t tdemosettings::defaultmapdate()
{
    // A fixed day and not the current one: the profile sends this date and the client compares it
    // with its own copy, so it should not change from run to run.
    return date2int(EncodeDateTime(QDate(2026, 1, 1), QTime(0, 0)));
}

bool tdemosettings::load(const QString& inifile, QString* error)
{
    // Tested first because each read below falls back to the value already held; without the test
    // an unreadable file would pass for one full of defaults.
    if (!QFileInfo(inifile).isReadable()) {
        if (error)
            *error = QStringLiteral("Settings file %1 cannot be read").arg(inifile);
        return false;
    }
    vo::ini::IniFile ini(inifile);
    // Each key is read with the present value as its default, so a key missing from the file
    // leaves the setting alone.
    address = ini.ReadString(QStringLiteral("Hub"), QStringLiteral("Address"), address);
    port = quint16(ini.ReadInteger(QStringLiteral("Hub"), QStringLiteral("Port"), port));
    videoport = quint16(ini.ReadInteger(QStringLiteral("Hub"), QStringLiteral("VideoPort"), videoport));
    seed = std::uint32_t(ini.ReadInteger(QStringLiteral("Hub"), QStringLiteral("Seed"), seed));
    positionintervalms =
        int(ini.ReadInteger(QStringLiteral("Hub"), QStringLiteral("PositionIntervalMs"), positionintervalms));
    // Remembered so that a password changed later can be written back to the same file.
    settingsfile = inifile;
    // An empty password does not mean free entry: finduser() refuses a user whose password is
    // empty.
    demopassword = ini.ReadString(QStringLiteral("Users"), QStringLiteral("demo"), demopassword);
    supervisorpassword = ini.ReadString(QStringLiteral("Users"), QStringLiteral("supervisor"), supervisorpassword);
    orgadminpassword = ini.ReadString(QStringLiteral("Users"), QStringLiteral("orgadmin"), orgadminpassword);
    mapid = ini.ReadInteger(QStringLiteral("Map"), QStringLiteral("Id"), mapid);
    mapfolder = ini.ReadString(QStringLiteral("Map"), QStringLiteral("Folder"), mapfolder);
    mapdate = std::uint32_t(ini.ReadInteger(QStringLiteral("Map"), QStringLiteral("Date"), mapdate));
    return true;
}

bool tdemosettings::knownuser(const QString& name)
{
    // The same three names the constructor adds; the comparison is exact, so the name must be in
    // lower case.
    return name == QLatin1String("demo") || name == QLatin1String("supervisor") || name == QLatin1String("orgadmin");
}

bool writeclientsettings(const QString& inifile, const tdemosettings& settings, quint16 port, QString* error,
                         const QString& mapservicehost, const QString& mapserviceauthority)
{
    bool ok = false;
    // The port goes into the file in packed form; ok tells whether packing worked, and nothing is
    // written when it did not.
    const QString ports = ascipack(QString::number(port), false, &ok);
    vo::ini::IniFile ini(inifile, true);
    // The chain stops at the first write that fails. The two map service keys are written only
    // when a host is given; without one that part counts as done.
    const bool written = ok && ini.WriteString(QStringLiteral("Login"), QStringLiteral("User"), settings.clientuser) &&
                         ini.WriteString(QStringLiteral("Login"), QStringLiteral("Orginisation"), settings.organisation) &&
                         ini.WriteString(QStringLiteral("Connection"), QStringLiteral("HostName"), settings.address) &&
                         ini.WriteString(QStringLiteral("Connection"), QStringLiteral("PortNo"), ports) &&
                         ini.WriteString(QStringLiteral("Connection"), QStringLiteral("BindIP"), QStringLiteral("default")) &&
                         (mapservicehost.isEmpty() ||
                          (ini.WriteString(QStringLiteral("Installation"), QStringLiteral("MapServiceHost"), mapservicehost) &&
                           ini.WriteString(QStringLiteral("Installation"), QStringLiteral("MapServiceAuthorityFile"),
                                           mapserviceauthority)));
    if (!written && error)
        *error = QStringLiteral("The client settings file %1 cannot be written: %2").arg(inifile, ini.error());
    return written;
}

tdemohub::tdemohub(const tdemosettings& settings) : fsettings(settings)
{
    // Zero stands for a date that was not set in the settings.
    if (fsettings.mapdate == 0)
        fsettings.mapdate = tdemosettings::defaultmapdate();
    // The bits are the user's first rights; once the administration store holds
    // the user, its stored record gives them.
    const auto adduser = [this](const char* name, const QString& password, const char* bits, std::uint32_t agentid,
                                std::uint32_t userid, std::uint8_t level = ulorg) {
        tdemouser u;
        // Must be set before rightsofbits() is called, which accepts the bits only when they are
        // of this level.
        u.userlevel = level;
        u.password = password;
        u.bits = QLatin1String(bits);
        rightsofbits(u.bits, u);
        u.agentid = agentid;
        u.orgid = orgid;
        u.userid = userid;
        u.usertype = utsite;
        // Names are stored in lower case, as finduser() lowers the name it looks up.
        fusers.insert(QLatin1String(name), u);
    };
    // Levels "01"/"01": an organisation operator with the rights a fleet operator has
    // (asset management, points and areas, alarms, asset control and values, set-up
    // view, drive management, warnings).
    adduser("demo", fsettings.demopassword, "0101" "010111110100001", 1, 2001);
    // Levels "11"/"11": a system administrator; live and replay video not blocked.
    adduser("supervisor", fsettings.supervisorpassword, "1111" "111111111111001", 0, 2002, ulsystem);
    // Levels "01"/"11": the organisation's administrator, with the operator's
    // rights and administration, organisation administration and set-up change.
    adduser("orgadmin", fsettings.orgadminpassword, "0111" "111111111100001", 1, 2003, ulorg);
    // A system user has no fleet of its own: the supervisor's first layout names the
    // organisation as the requestor its asset list monitors, as a layout the client
    // saved would, so that it sees the fleet and the recorders' consoles.
    flayouts.insert(QStringLiteral("supervisor"),
                    addxmltag(QString(), QStringLiteral("MONITOR"),
                              buildxmlstr({QString::number(aotorg), QString::number(orgid), QString::number(orgid),
                                           fsettings.organisation, QStringLiteral("False")},
                                          QStringLiteral("MD"))));

    // Made before the set-ups, which are derived from the fleet's units.
    ffleet = std::make_unique<tdemofleet>(fsettings.seed, fsettings.vehicles);
    // The side server is made only in start(), so the function looks for it at each call and
    // returns an empty address while there is none.
    fsetups = std::make_unique<tsetupservice>([this](const QString& file, const QByteArray& package) {
        if (!fside)
            return QString();
        fside->setFile(file, package);
        return fside->address();
    });
    for (const tdemosetup& s : demosetups(*ffleet))
        fsetups->addsetup({s.setuptype, s.setupid, s.assetid, SQLstrip(s.text)});
    fadmin = std::make_unique<tassetadminservice>();
    addRequestAnswerer([this](const Received& r) {
        // The one place where answers are tied to the asking session, so the services need not do
        // it. Pushed elements do not pass here and are bound by whoever pushes them.
        auto answer = answerrequest(r);
        if (answer)
            *answer = bindpublished(r.connection, *answer);
        return answer;
    });
}

tdemohub::~tdemohub()
{
    {
        // Set under the lock the ticker tests it with, so the thread cannot miss the wake-up
        // between its test and its wait.
        std::lock_guard g(flock);
        fstopping = true;
    }
    fwake.notify_all();
    // The ticker uses the fleet, the history and the stored videos, so it has to end before any of
    // them is taken down.
    if (fticker.joinable())
        fticker.join();
    if (fvideoserver)
        fvideoserver->shutdown();
    // The reports were given a pointer to the history and go first.
    freports.reset();
    fhistory.reset();
    // The side server outlives the hub's connections, because disconnected() still ends their
    // sessions on it.
    shutdown();
    if (fside)
        fside->shutdown();
}

bool tdemohub::start(QString* error)
{
    // Tested before any server or folder is made, so a refused start leaves nothing behind.
    if (!isloopbackaddress(fsettings.address)) {
        if (error)
            *error = QStringLiteral("Refused to listen on %1: the demonstration hub listens on loopback addresses only")
                         .arg(fsettings.address);
        return false;
    }
    // Holds the databases and files the services make; the folder is removed when this object is
    // destroyed.
    fscratch = std::make_unique<QTemporaryDir>();
    fside = std::make_unique<tsideserver>();
    if (!fscratch->isValid() || !fside->listen(fsettings.address, 0, error))
        return false;
    // What the services publish is served only to the session whose reply or
    // notice names it (bindpublished).
    fside->setholding(true);
    // Uploads are taken from the hub's live sessions only.
    fside->setsessionsrequired(true);
    // The recorders' video server: the last vehicle's recorder is off-line.
    fring = std::make_shared<tvideoring>();
    fvideoserver = std::make_unique<tvideoserver>();
    // Finds a recorder by its number written as text. An unknown number gives no device; a known
    // one comes with its vehicle's place and speed at the time of the call.
    fvideoserver->setring(fring, [this](const QString& unitid) -> std::optional<tvideodevice> {
        // The ticker moves the fleet, so position, speed and heading must be read under its lock
        // to belong to the same step.
        std::lock_guard fleet(ffleetlock);
        const auto& vehicles = ffleet->vehicles();
        for (std::size_t i = 0; i < vehicles.size(); ++i)
            if (QString::number(recorderof(vehicles[i], i).device) == unitid) {
                const tdemovehicle& v = vehicles[i];
                return tvideodevice{v.name, i + 1 < vehicles.size(), v.lon, v.lat, v.speedkmh, v.heading};
            }
        return std::nullopt;
    });
    // Has to listen before the stored videos are seeded, as they are given its port.
    if (!fvideoserver->listen(fsettings.address, fsettings.videoport, error))
        return false;
    {
        // The stored-video requests of the fleet's recorders, asked for by the demo users.
        fstoredvideos = std::make_unique<tstoredvideoservice>(fscratch->path());
        std::vector<tstoredvideoasset> assets;
        const auto& vehicles = ffleet->vehicles();
        for (std::size_t i = 0; i < vehicles.size(); ++i) {
            // The made-up recorders count too, so each vehicle has a device its stored videos can
            // belong to.
            const std::uint32_t device = recorderof(vehicles[i], i).device;
            assets.push_back({vehicles[i].assetid, vehicles[i].name, device, QString::number(device)});
        }
        std::vector<std::uint32_t> users;
        for (const tdemouser& u : fusers)
            users.push_back(u.userid);
        fstoredvideos->seed(assets, orgid, fsettings.organisation, users, date2int(GMTNow()), fsettings.seed,
                            fsettings.address, fvideoserver->port(),
                            [this](const QString& name, const QString& unitid, int channel, std::uint32_t sdate,
                                   std::uint32_t edate) {
                                // Registers each seeded video with the video server under its
                                // name, with the start and end converted to the milliseconds that
                                // server works in.
                                tvideoserverfile f;
                                f.unitid = unitid;
                                f.channel = channel;
                                f.startms = demopackedms(sdate);
                                f.endms = demopackedms(edate);
                                fvideoserver->addfile(name, f);
                            });
        fstoredvideos->setpush([this](std::uint32_t userid, const QStringList& elements) {
            // User id 0 addresses every session; any other id the sessions of that user, of which
            // there may be several.
            QList<int> connections;
            {
                std::lock_guard g(flock);
                for (auto it = fsessions.constBegin(); it != fsessions.constEnd(); ++it)
                    if (userid == 0 || fusers.value(it->user).userid == userid)
                        connections << it.key();
            }
            // Pushed after flock is released, since bindpublished() takes it again. The elements
            // are bound for each connection separately, as each session gets its own file names.
            for (int c : connections)
                pushRequestData(c, bindpublished(c, elements));
        });
    }
    // Both objects are dereferenced here, so the side server and the stored videos must exist by
    // now.
    fvideos = std::make_unique<tvideorequests>(*fside, fscratch->path(), *fstoredvideos);
    fmapedit = std::make_unique<tmapeditservice>(fside.get(), fscratch->filePath(QStringLiteral("mapedit")));
    // The users are ordered by name, so the first one is "demo" and its agent is used.
    fmapedit->setorganisation(orgid, fusers.isEmpty() ? 0 : fusers.first().agentid);
    fmapedit->setdemomap();
    fmapedit->setsessionof([this](int connection) { return sessionidof(connection); });
    fhistory = std::make_unique<tmovementhistory>(fside.get(), fscratch->filePath(QStringLiteral("movements")), fsettings.mapid,
                                                  orgid, [this](int c, const QStringList& e) { pushRequestData(c, bindpublished(c, e)); });
    fhistory->setstoredvideos(fstoredvideos.get());
    {
        // Held over both calls, so the vehicles handed to the simulation are the ones put in their
        // new places afterwards.
        std::lock_guard fleet(ffleetlock);
        // The live fleet sets off from where the simulated day parked it.
        for (const tdemovehicle& where : fhistory->simulate(ffleet->vehicles(), fsettings.seed, GMTNow()))
            ffleet->setwhere(where);
    }
    freports = std::make_unique<treportservice>(
        fside.get(), fhistory.get(), std::uint16_t(defaultreportfilekey().toUInt(nullptr, 16)),
        [this](int c, const QStringList& e) { pushRequestData(c, bindpublished(c, e)); },
        [this](const QString& name, int connection) { return fmapedit->takeupload(name, sessionidof(connection)); });
    // Gives the user and organisation behind a connection, or two empty texts once its session has
    // ended.
    freports->setsessionof([this](int connection) {
        std::lock_guard g(flock);
        const auto it = fsessions.constFind(connection);
        if (it == fsessions.constEnd())
            return std::pair<QString, QString>();
        return std::pair<QString, QString>(it->user, fsettings.organisation);
    });
    // The map report's structure, published once, is named in many replies.
    fside->setreusable(QStringLiteral("MapReport.vrs"));
    // Without a store in the settings the database lies in the scratch folder, so edits to users
    // are gone when the hub ends.
    fsiteadmin = std::make_unique<tsiteadminservice>(
        fsettings.siteadminstore.isEmpty() ? fscratch->filePath(QStringLiteral("siteadmin.db")) : fsettings.siteadminstore,
        fscratch->path(), fsettings.mapid);
    {
        // Passwords and first rights are handed over before the store is opened further down.
        QMap<std::uint32_t, tsiteadminservice::logonuser> logon;
        for (const tdemouser& u : std::as_const(fusers))
            logon.insert(u.userid, {u.password, u.bits});
        fsiteadmin->setlogonusers(logon);
    }
    fsiteadmin->onpasswordchanged = [this](std::uint32_t userid, const QString& password) {
        changelogonpassword(userid, password);
    };
    // Forces a user off by a notice to each of its connections. The session itself is not removed
    // here; that happens in disconnected().
    fsiteadmin->onlogoff = [this](std::uint32_t userid) {
        QList<int> connections;
        {
            // Only collects the connections under the lock; the pushes follow without it.
            std::lock_guard g(flock);
            for (auto it = fsessions.constBegin(); it != fsessions.constEnd(); ++it)
                if (fusers.value(it->user).userid == userid)
                    connections << it.key();
        }
        for (int c : connections)
            pushRequestData(c, {dataElement(QStringLiteral("NOTIFY"), 0, packmsgid(crforcelogoff), QString())});
        note(QStringLiteral("User logged off"), QString::number(userid));
    };
    if (!fsiteadmin->open(error))
        return false;
    // Comes after the services are made and opened, so the first request already finds them all.
    if (!listen(fsettings.address, fsettings.port, error))
        return false;
    fticker = std::thread([this] {
        std::unique_lock lock(flock);
        while (!fstopping) {
            // Waiting gives flock up, so requests go on meanwhile. The floor of 10 ms keeps an
            // interval of 0 or less from turning the loop into a busy one.
            fwake.wait_for(lock, std::chrono::milliseconds(std::max(10, fsettings.positionintervalms)));
            if (fstopping)
                break;
            // pushpositions() takes flock itself and may run for a while, so the thread must not
            // hold it here.
            lock.unlock();
            pushpositions();
            if (fstoredvideos)
                fstoredvideos->advance();
            // The loop condition reads fstopping, which is only looked at under the lock.
            lock.lock();
        }
    });
    return true;
}

void tdemohub::changelogonpassword(std::uint32_t userid, const QString& password)
{
    QString user;
    {
        std::lock_guard g(flock);
        // Users are kept by name, so an id has to be searched for. An id that is no log-on user
        // changes nothing.
        auto it = std::find_if(fusers.begin(), fusers.end(), [userid](const tdemouser& u) { return u.userid == userid; });
        if (it == fusers.end())
            return;
        it->password = password;
        // Copied for use after the lock is released, in the note and as the key in the settings
        // file.
        user = it.key();
    }
    note(QStringLiteral("Password changed"), user);
    // The run command reads the log-on password from the settings file.
    if (fsettings.settingsfile.isEmpty())
        return;
    vo::ini::IniFile ini(fsettings.settingsfile, true);
    // The new password already holds for this run; a failed write is noted and the file keeps what
    // it had.
    if (!ini.WriteString(QStringLiteral("Users"), user, password))
        note(QStringLiteral("The settings file could not be written"), fsettings.settingsfile);
}

// Zero until start() has made the video server.
quint16 tdemohub::videoport() const { return fvideoserver ? fvideoserver->port() : 0; }

const tdemouser* tdemohub::finduser(const QMap<QString, QString>& bind) const
{
    // p2 is the user name, p3 the organisation and p8 the password. Name and organisation are
    // taken without regard to case and outer blanks; the password has to match exactly.
    const QString name = bind.value(QStringLiteral("p2")).trimmed().toLower();
    const auto it = fusers.constFind(name);
    if (it == fusers.constEnd() || it->password.isEmpty() || bind.value(QStringLiteral("p8")) != it->password ||
        bind.value(QStringLiteral("p3")).trimmed().compare(fsettings.organisation, Qt::CaseInsensitive) != 0)
        return nullptr;
    // Points into the user table. The table gets no entries after the constructor; later changes
    // go to the fields, such as a new password.
    return &*it;
}

QString tdemohub::bindreply(const Received&, const QMap<QString, QString>& bind)
{
    // The data channel binds without a log-on, so its credentials are checked here.
    if (bind.value(QStringLiteral("p5")) == QLatin1String("1") && !finduser(bind))
        return QStringLiteral("15Invalid User Name, Password or Organisation");
    // Any other bind is accepted without a look at its credentials: it gives no rights yet, as
    // answerrequest() drops requests until logonreply() has made a session.
    return QStringLiteral("14");
}

QString tdemohub::logonreply(const Received& r, const QMap<QString, QString>& bind)
{
    const tdemouser* user = finduser(bind);
    if (!user) {
        note(QStringLiteral("Log-on refused"), bind.value(QStringLiteral("p2")));
        // The same text answers a wrong name, password or organisation and a missing record; the
        // hub's log tells them apart.
        return QStringLiteral("05") + addxmltag(QString(), QStringLiteral("em"),
                                                QStringLiteral("Invalid User Name, Password or Organisation"));
    }
    session s;
    // The copy brings the user level along, which rightsofbits() compares with the stored bits.
    // The session keeps these rights until it ends, so a later edit counts from the next log-on.
    s.rights = *user;
    // The rights are the stored record's, as last edited; a log-on user whose
    // record is gone or does not read is not logged on.
    if (fsiteadmin && !rightsofbits(fsiteadmin->storedbits(user->userid), s.rights)) {
        note(QStringLiteral("Log-on refused: no readable user record"), bind.value(QStringLiteral("p2")));
        return QStringLiteral("05") + addxmltag(QString(), QStringLiteral("em"),
                                                QStringLiteral("Invalid User Name, Password or Organisation"));
    }
    // Cleaned up just as finduser() does it, so the name can serve as key to the user table, the
    // layouts and the usage counts.
    s.user = bind.value(QStringLiteral("p2")).trimmed().toLower();
    // 64 random bits from the system's generator, written in hexadecimal. The client returns the
    // id, encrypted, with each request.
    s.sid = QString::number(QRandomGenerator::system()->generate64(), 16).toUpper();
    s.userid = user->userid;
    // The machine id and the program id travel as hexadecimal; an unreadable one is kept as 0.
    s.machineid = bind.value(QStringLiteral("p4")).trimmed().toULongLong(nullptr, 16);
    s.program = bind.value(QStringLiteral("p1")).trimmed().toUInt(nullptr, 16);
    {
        // One session for each connection: a second log-on on the same connection replaces the
        // first.
        std::lock_guard g(flock);
        fsessions.insert(r.connection, s);
    }
    // Opened before the reply carries the id to the client, so the side server already knows the
    // session when the client first uses it.
    if (fside)
        fside->opensession(s.sid);
    note(QStringLiteral("Logged on"), s.user);
    // Recorded with true at log-on; disconnected() records the same user, machine and program with
    // false.
    if (fsiteadmin)
        fsiteadmin->recordconnection(s.userid, s.machineid, s.program, true);
    QString reply = addxmltag(QString(), QStringLiteral("sid"), s.sid);
    reply = addxmltag(reply, QStringLiteral("satt"), s.rights.attributes);
    reply = addxmltag(reply, QStringLiteral("aid"), QString::number(user->agentid));
    reply = addxmltag(reply, QStringLiteral("oid"), QString::number(user->orgid));
    reply = addxmltag(reply, QStringLiteral("uid"), QString::number(user->userid));
    reply = addxmltag(reply, QStringLiteral("ut"), QString::number(user->usertype));
    // "04" marks a log-on that succeeded, "05" above a refusal.
    return QStringLiteral("04") + packagemsg(reply, true, false);
}

QString tdemohub::sessionidof(int connection) const
{
    std::lock_guard g(flock);
    const auto it = fsessions.constFind(connection);
    // An empty text stands for a connection that has no session.
    return it == fsessions.constEnd() ? QString() : it->sid;
}

QString tdemohub::sideaddress() const
{
    return fside ? fside->address() : QString();
}

void tdemohub::disconnected(int connection)
{
    // Copied out under the lock and used after it, so the side server and the administration store
    // are not called with flock held.
    std::optional<session> ended;
    {
        std::lock_guard g(flock);
        const auto it = fsessions.constFind(connection);
        if (it != fsessions.constEnd())
            ended = *it;
        fsessions.remove(connection);
        // Taken off the list as well, so the next round of positions is no longer sent to it.
        fpositionclients.remove(connection);
    }
    // Connections that never logged on have no session to end and leave no record.
    if (ended && fside)
        fside->endsession(ended->sid);
    if (ended && fsiteadmin)
        fsiteadmin->recordconnection(ended->userid, ended->machineid, ended->program, false);
}

void tdemohub::note(const QString& title, const QString& details)
{
    // The hub's log is its standard error (the run command keeps it in a file).
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + title +
                         (details.isEmpty() ? QString() : QStringLiteral(": ") + details);
    // Takes no lock of the hub, so it may be called with flock held, as answerrequest() does.
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Three outcomes: elements to send back, an empty list for a request that was taken but gets no
// reply, and nullopt for one nobody here knows.
std::optional<QStringList> tdemohub::answerrequest(const Received& r)
{
    QString user;
    tdemouser rights;
    {
        // Requests are taken only on a connection that logged on, carrying its session.
        std::lock_guard g(flock);
        const auto it = fsessions.constFind(r.connection);
        QString expected = it == fsessions.constEnd() ? QString() : it->sid;
        // The client sends its session id encrypted, so the expected one is put through the same
        // function and the two encrypted texts are compared.
        EncryptString(expected);
        if (it == fsessions.constEnd() || requestField(r, QStringLiteral("ssid")) != expected) {
            note(QStringLiteral("Request without a session dropped"));
            return QStringList{};
        }
        // Name and rights are copied so that the rest of the method can work without the lock.
        user = it->user;
        rights = it->rights;
    }
    if (fsiteadmin) {
        // Tells the service who is asking. The level, ids and rights come from the session and not
        // from the request, so a client cannot claim others.
        tsiteadminasker asker;
        {
            std::lock_guard g(flock);
            const tdemouser& u = rights;
            asker.userlevel = u.userlevel;
            asker.agentrights = u.agentrights;
            asker.agentid = u.agentid;
            asker.orgid = u.orgid;
            asker.userid = u.userid;
            // Lists the user of each session, so someone logged on twice appears twice.
            for (const session& s : fsessions)
                if (fusers.contains(s.user))
                    asker.connected.push_back(fusers.value(s.user).userid);
        }
        if (auto answer = fsiteadmin->answer(r, asker, [this](const QString& file, const QByteArray& package) {
                fside->setFile(file, package);
                return fside->address();
            }))
            return answer;
    }
    // The request object and its number are echoed in the reply, which lets the client match it to
    // what it asked.
    const QString rid = requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = requestField(r, QStringLiteral("mdata"));
    // The first two characters of the data are the packed command; the tags follow after them.
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    if (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("USERPROFILEDATA"))
        return QStringList{dataElement(rid, rno, packmsgid(22), profile(user))};
    if (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("SENDTXTSMS")) {
        // Left at 0 when the request is refused; the note below chooses its wording by it.
        int sent = 0;
        const QString reply = smsreply(rid, rno, rights, requestData(mdata), &sent);
        // Only the count is noted: the numbers and the text are the operator's.
        note(sent ? QStringLiteral("SMS sent") : QStringLiteral("SMS refused"),
             sent ? user + QStringLiteral(" to %1 numbers").arg(sent) : user);
        return QStringList{reply};
    }
    if (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("SYSTEMLOGMSG")) {
        // The client's own report (a route step without a manoeuvre icon): noted, not answered.
        note(QStringLiteral("SYSTEMLOGMSG"), user);
        return QStringList{};
    }
    if (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("GOOGLEBILLING")) {
        // The program's usage report: kept by user and kind, not answered. The
        // counts a saved layout carries are the same not yet reported ones, so
        // only this report adds them.
        const QString counts = getxmltag(requestData(mdata), QStringLiteral("billdata"));
        const std::array<std::uint32_t, 7> n = readgooglebilling(counts);
        QString noted = user;
        {
            std::lock_guard g(flock);
            // The first report of a user creates its entry with seven zeros.
            auto& kept = fusage[user];
            for (std::size_t kind = 0; kind < n.size(); ++kind) {
                // Adds up over all reports since the hub was started. For counts of 3, 0 and 2 the
                // note reads 0:3 2:2, as kinds without use are left out.
                kept[kind] += n[kind];
                if (n[kind] != 0)
                    noted += QStringLiteral(" %1:%2").arg(kind).arg(n[kind]);
            }
        }
        note(QStringLiteral("GOOGLEBILLING"), noted);
        return QStringList{};
    }
    if (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("USERLAYOUT")) {
        std::lock_guard g(flock);
        // Replaces the whole layout, also the supervisor's first one. It is kept in memory and
        // goes back to the user with the next profile.
        flayouts.insert(user, getxmltag(mdata, QStringLiteral("PACDATA")));
        return QStringList{};
    }
    // Gives nothing for requests of another kind, which then pass on to the services below.
    const auto assets = assetservice::readrequest(r);
    if (assets && assets->dataid == QLatin1String("ASSETTABLE"))
        return QStringList{assettablereply(*assets)};
    if (assets && (dataid == QLatin1String("ADDREQUEST") || dataid == QLatin1String("DELREQUEST"))) {
        std::lock_guard g(flock);
        // A connection may register several requesters; the set keeps each pair of type and id
        // once, so registering twice is undone by one release.
        auto& requesters = fpositionclients[r.connection];
        if (dataid == QLatin1String("ADDREQUEST"))
            requesters.insert({assets->type, assets->id});
        else
            requesters.erase({assets->type, assets->id});
        // An entry without requesters must go, because pushpositions() sends to every connection
        // listed. This also clears the entry a release without a registration has just created.
        if (requesters.empty())
            fpositionclients.remove(r.connection);
        return QStringList{};
    }
    // From here on each service looks at the request and returns nothing when it is not its own.
    // The order matters only for a request that two of them would take.
    if (freports)
        if (auto reports = freports->answer(r))
            return reports;
    if (fhistory)
        if (auto movements = fhistory->answer(r))
            return movements;
    // This service also gets the user's id, and a function that publishes a file and returns the
    // address to fetch it from.
    if (fstoredvideos)
        if (auto stored = fstoredvideos->answer(r, fusers.value(user).userid, [this](const QString& file, const QByteArray& package) {
                fside->setFile(file, package);
                return fside->address();
            }))
            return stored;
    if (fvideos)
        if (auto videos = fvideos->answer(r, fusers.value(user).userid))
            return videos;
    if (auto setup = fsetups->answer(r))
        return setup;
    if (fadmin) {
        std::vector<tassetadminservice::number> numbers;
        bool changed = false;
        std::optional<QStringList> admin;
        {
            // Held while the service works, since it is handed the live list of vehicles and not a
            // copy.
            std::lock_guard fleet(ffleetlock);
            // Matches each number to the vehicle that carries the device. The MDVR is tracker and
            // recorder under one number, and the single test with "or" lists it once.
            for (const tpackagecommsno& n : democommsnumbers(*ffleet))
                for (const auto& v : ffleet->vehicles())
                    if (n.deviceid != 0 && (v.device == n.deviceid || v.videodevice == n.deviceid))
                        numbers.push_back({n.number, v.assetid});
            admin = fadmin->answer(r, ffleet->vehicles(), numbers, fsettings.organisation, changed);
        }
        if (changed) {
            // The next table request makes the packages anew, with the change.
            std::lock_guard g(flock);
            // flock is taken only after the fleet's lock is released.
            fpackages.clear();
        }
        if (admin)
            return admin;
    }
    // One object for the whole program, made at the first request that gets this far.
    if (static tassethostservice hosts; auto answer = hosts.answer(r))
        return answer;
    if (fmapedit)
        if (auto answer = fmapedit->answer(r))
            return answer;
    return std::nullopt;
}

std::array<std::uint64_t, 7> tdemohub::mapserviceusage(const QString& user) const
{
    std::lock_guard g(flock);
    // A user that has reported nothing gets seven zeros.
    return fusage.value(user);
}

QString tdemohub::profile(const QString& user) const
{
    double left, top, right, bottom;
    demoextent(left, top, right, bottom);
    // Identifier, folder and date of the map set. The folder goes through SQLstrip, as does the
    // layout at the end.
    const QString map = buildxmlstr({QString::number(fsettings.mapid), SQLstrip(fsettings.mapfolder),
                                     QString::number(fsettings.mapdate), QStringLiteral("False"), QStringLiteral("True")},
                                    QStringLiteral("M"));
    // Six decimals of a degree are about 11 cm on the ground.
    QString extent = addxmltag(QString(), QStringLiteral("left"), QString::number(left, 'f', 6));
    extent = addxmltag(extent, QStringLiteral("top"), QString::number(top, 'f', 6));
    extent = addxmltag(extent, QStringLiteral("right"), QString::number(right, 'f', 6));
    extent = addxmltag(extent, QStringLiteral("bottom"), QString::number(bottom, 'f', 6));
    QString mapdefault = addxmltag(QString(), QStringLiteral("type"), QStringLiteral("0"));
    mapdefault = addxmltag(mapdefault, QStringLiteral("poi"), QStringLiteral("True"));
    mapdefault = addxmltag(mapdefault, QStringLiteral("aoi"), QStringLiteral("True"));

    QString p = addxmltag(QString(), QStringLiteral("ASSETS"), QStringLiteral("11111"));
    p = addxmltag(p, QStringLiteral("GENERALPARAM"), addxmltag(QString(), QStringLiteral("coordtype"), QStringLiteral("0")));
    p = addxmltag(p, QStringLiteral("MAPDEFAULT"), mapdefault);
    p = addxmltag(p, QStringLiteral("MAPEXTENT"), extent);
    p = addxmltag(p, QStringLiteral("MAINMAPS"), packagemsg(addxmltag(QString(), QStringLiteral("MAP1"), map)));
    // The map report's structure: the client fetches it when its copy is of another date.
    p = addxmltag(p, QStringLiteral("MAPREPORT"), QString::number(fsettings.mapdate));
    // Needed only for the layouts, so it is taken after the rest of the text is made.
    std::lock_guard g(flock);
    if (flayouts.contains(user))
        p = addxmltag(p, QStringLiteral("USERLAYOUT"), SQLstrip(flayouts.value(user)));
    return p;
}

QString tdemohub::assettablereply(const tassetrequest& q)
{
    const int type = q.type;
    const std::uint32_t id = q.id;
    const QString& prefix = q.prefix;
    // The fleet belongs to the organisation and is what its users see.
    const bool ours = (type == aotorg && id == orgid) ||
                      (type == aotuser && std::any_of(fusers.cbegin(), fusers.cend(),
                                                      [id](const tdemouser& u) { return u.userid == id; }));
    // The prefix becomes part of file and table names, so it must be ASCII letters and digits and
    // not empty.
    bool plainprefix = !prefix.isEmpty();
    for (QChar c : prefix)
        plainprefix = plainprefix && c.isLetterOrNumber() && c.unicode() < 128;
    if (!ours || !plainprefix)
        return assetservice::refusal(q, QStringLiteral("No assets are available for this requester"));

    // One file name for each prefix; requests with the same prefix publish the same content under
    // it.
    const QString file = QStringLiteral("assets-") + prefix + QStringLiteral(".zip");
    QByteArray made;
    {
        std::lock_guard g(flock);
        // A package is made once for each prefix and used again until an asset change clears the
        // store.
        made = fpackages.value(prefix);
    }
    if (made.isEmpty()) {
        try {
            vo::db::Database src;
            src.setFileName(fscratch->filePath(prefix + QStringLiteral(".db")));
            src.open();
            // The scratch database is named after the prefix and may be left from an earlier
            // making, so the old table has to go first.
            src.execute(QStringLiteral("DROP TABLE IF EXISTS asset"));
            src.execute(QStringLiteral("CREATE TABLE asset (assetid INTEGER, description VARCHAR(30), orgid INTEGER, "
                                       "regno VARCHAR(10), device INTEGER, devtype INTEGER, version VARCHAR(10), "
                                       "videodevice INTEGER, videodevtype INTEGER, videoversion VARCHAR(10), "
                                       "livechannels INTEGER)"));
            QStringList rows;
            // Held until the package is closed: the rows, the communication numbers and the groups
            // must all describe the same state, and the administration service changes its groups
            // under this lock too.
            std::lock_guard fleet(ffleetlock);
            for (std::size_t i = 0; i < ffleet->vehicles().size(); ++i) {
                const tdemovehicle& v = ffleet->vehicles()[i];
                const demorecorder recorder = recorderof(v, i);
                // Most recorders stream four cameras; the third vehicle's only 1 and 3.
                const int livechannels = i == 2 ? 5 : 15;
                // The last column holds one bit for each camera: 15 is binary 1111 for cameras 1
                // to 4, 5 is 0101 for cameras 1 and 3. The recorder's number comes from
                // recorderof(), so vehicles without one of their own show the made-up one.
                rows << QStringLiteral("(%1,'%2',%3,'%4',%5,%6,'4.1',%7,%8,'%9',%10)")
                            .arg(v.assetid)
                            .arg(v.name)
                            .arg(orgid)
                            .arg(v.regno)
                            .arg(v.device)
                            .arg(int(v.devtype))
                            .arg(recorder.device)
                            .arg(int(recorder.type))
                            .arg(demorecorderfirmware(i))
                            .arg(livechannels);
            }
            src.execute(QStringLiteral("INSERT INTO asset VALUES ") + rows.join(QLatin1Char(',')));
            vo::db::Table t(&src);
            t.setTableName(QStringLiteral("asset"));
            t.open();
            adbpackager package(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix),
                                                   QStringLiteral("DBtype"), QStringLiteral("0")));
            package.packagetxt = addxmltag(QString(), QStringLiteral("ProfileData"), fsettings.organisation);
            package.addtable(&t, prefix, QString(), QStringLiteral("asset"));
            // The further tables are made in the same scratch database and join the asset table in
            // the one package, each with the prefix in its name.
            assetservice::addcommsnotable(src, package, prefix, democommsnumbers(*ffleet));
            assetservice::addgridtables(src, package, prefix, assetservice::demogridtables(orgid));
            addgrouptables(src, package, prefix, fadmin->groups());
            package.closepackage();
            // Read only after closepackage(), which finishes the package.
            made = package.packagedata();
            // Taken while the fleet's lock is held. Code that needs both must keep this order, or
            // two threads could wait for each other.
            std::lock_guard g(flock);
            fpackages.insert(prefix, made);
        } catch (const std::exception& e) {
            // Nothing is stored after a failure, so the next request tries again from the start.
            note(QStringLiteral("Asset package failed"), QString::fromUtf8(e.what()));
            return assetservice::refusal(q, QStringLiteral("The asset tables could not be made"));
        }
    }
    // Published for each request: the reply binds it to the session that asked.
    fside->setFile(file, made);
    // The reply carries the plain file name; bindpublished() puts the name served to this session
    // in its place.
    return assetservice::tablesready(q, fside->address(), file);
}

QStringList tdemohub::bindpublished(int connection, QStringList elements)
{
    if (!fside)
        return elements;
    // Stays empty for a connection without a session.
    QString sid;
    {
        std::lock_guard g(flock);
        sid = fsessions.value(connection).sid;
    }
    for (QString& e : elements)
        for (const QString& name : fside->heldnamesin(e)) {
            // Without a session the file is dropped: nobody may fetch it.
            const QString served = fside->claim(name, sid);
            // Replaces the name only where it fills a whole tag, between ">" and "<", so a longer
            // text that happens to contain it is left alone.
            e.replace(QLatin1Char('>') + name + QLatin1Char('<'), QLatin1Char('>') + served + QLatin1Char('<'));
        }
    return elements;
}

namespace {

// A g-force as the sensors report it: hundredths of g in bits 0-14, bit 15
// set for a positive value.
std::uint16_t gforceword(double g)
{
    // 0.27 g becomes 27. The limit keeps a large value from running into bit 15, which carries the
    // sign.
    const auto magnitude = std::uint16_t(std::min<long>(std::lround(std::abs(g) * 100), 0x7FFF));
    // 27 to the positive side is sent as 0x801B and to the negative side as 0x001B; zero counts as
    // positive.
    return std::uint16_t(magnitude | (g >= 0 ? 0x8000 : 0));
}

} // namespace

void tdemohub::pushpositions()
{
    QList<int> clients;
    {
        // Only the keys are copied, so the lock is free again before the fleet moves.
        std::lock_guard g(flock);
        clients = fpositionclients.keys();
    }
    // Held to the end, so the history and the messages show one and the same step.
    std::lock_guard fleet(ffleetlock);
    // Simulated time keeps pace with the ticker: an interval of 3000 ms moves the fleet by 3
    // seconds.
    ffleet->advance(fsettings.positionintervalms / 1000.0);
    const TDateTime now = GMTNow();
    // The history records the fleet whether or not anyone watches it.
    if (fhistory)
        for (const tdemovehicle& v : ffleet->vehicles())
            fhistory->append(v, now);
    // Comes after the fleet has moved and the history has its entry, so both go on while nobody is
    // registered.
    if (clients.empty())
        return;
    QStringList elements;
    // Every report names the map set its vehicle drives on, as the service's
    // reports do: the maps open the set at the first report after they add assets.
    const QString mapdata =
        buildxmlstr({buildxmlstr({QString::number(fsettings.mapid, 16).toUpper()}, QStringLiteral("MAP")), QString(),
                     QString::number(orgid)},
                    QStringLiteral("MD"));
    const quint16 videoport = fvideoserver ? fvideoserver->port() : 0;
    const auto& vehicles = ffleet->vehicles();
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const tdemovehicle& v = vehicles[i];
        apositionrecord p;
        p.valid = true;
        p.date = now;
        p.longitude = v.lon;
        p.latitude = v.lat;
        p.speed = std::uint16_t(std::lround(v.speedkmh));
        // Rounding can give 360, as for 359.7 degrees; the remainder turns that into 0.
        p.heading = std::uint16_t(std::lround(v.heading)) % 360;
        p.statusbytes = QStringLiteral("03");
        p.gleftright = gforceword(v.gleftright);
        p.gfrontback = gforceword(v.gfrontback);
        p.gtopbottom = gforceword(v.gtopbottom);
        // The asset id travels in hexadecimal: asset 101 is sent as 65.
        QString message = addxmltag(QString(), QStringLiteral("POS-1"), QString::number(v.assetid, 16).toUpper());
        message = addxmltag(message, QStringLiteral("POS-2"), buildpositionstring(p));
        // The tracking link: over the mobile network (1), every third vehicle over WiFi (2).
        message = addxmltag(message, QStringLiteral("POS-3"),
                            buildxmlstr({i % 3 == 1 ? QStringLiteral("2") : QStringLiteral("1")}, QStringLiteral("CS")));
        message = addxmltag(message, QStringLiteral("POS-4"), mapdata);
        // The recorder: on-line with its details and the video server, but the last one.
        const demorecorder recorder = recorderof(v, i);
        // The test for the last vehicle is the one the video server's lookup uses, so a recorder
        // reported as off-line here is off-line there too. Its message then carries the 0 alone,
        // without details or port.
        const QString video =
            i + 1 < vehicles.size()
                ? buildxmlstr({QStringLiteral("1"),
                               buildxmlstr({QString::number(recorder.device), recorder.mac, recorder.connectaddress},
                                           QStringLiteral("VI")),
                               buildxmlstr({fsettings.address}, QStringLiteral("D")), QString::number(videoport)},
                              QStringLiteral("VD"))
                : buildxmlstr({QStringLiteral("0")}, QStringLiteral("VD"));
        message = addxmltag(message, QStringLiteral("POS-5"), video);
        elements << assetservice::position(message);
    }
    // Every registered connection gets the whole fleet, whichever requester it registered. The
    // elements name no published file, so they need no binding to a session.
    for (int c : clients)
        pushRequestData(c, elements);
}
