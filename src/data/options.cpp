/*
 * Loads the program's settings from one INI file, keeps them in an options object and writes them
 * back group by group. A load sets the defaults, lays the file's values over them, hands the site
 * values on to the recorder defaults and, on a first start, writes the file. Single parameters are
 * read from and written to the file directly, or handed to a writer thread. One mutex guards the
 * file and is not recursive, so code holding it must not call a method that takes it.
 */
#include "data/options.h"
#include "data/options_parameters.h"
#include "data/reportfilekey.h"

#include "data/faultlog.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_system.h"
#include "foundation/universal.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The base name of the settings file. With another name the next start would find no file, take
// itself for a first start and write one from the defaults.
constexpr const char* kSettingsName = "Vidadev Oruz";

// Installation defaults of the secret settings. The master key text is the
// value the service expects; the map web-service key comes with an installation
// (none is built in).
constexpr const char* kDefaultUniversalCode = "vO7kR2mX";
constexpr const char* kDefaultHubHost = "localhost";

// Section of the installation's secret settings.
constexpr const char* kInstallSection = "Installation";
// The map file key written on first start; map sets of the service need the
// service's own value in the settings.
constexpr const char* kDefaultMapFileKey = "5A13C78E21F46B9D";

// The developer flag's key, put together at run time so that it is not found by
// reading the file's names in the program.
QString developerkey()
{
    return QStringLiteral("Developer") + QStringLiteral("Access");
}

// Each save reads the file, changes its group and writes it back; threads saving
// different groups at once would otherwise lose each other's change.
std::mutex& filelock()
{
    static std::mutex m;
    return m;
}

// Saves handed off the caller's thread (saveparameterlater), written one after
// another in the order given. Every read or write of the file by the options
// object first waits for those still queued, so it sees them and none lands
// over a later change.
class asettingswriter;
asettingswriter& settingswriter();

// A worker thread, started by the first save, runs the queued functions one at a time. A posted
// function must not throw, since an exception leaving the thread ends the process, and must not
// call drain(), which would wait for that function itself to finish.
class asettingswriter {
public:
    // fstop does not drop what is queued: run() leaves its loop once the queue is empty, so join()
    // waits until the last save is written. If nothing was ever posted there is no thread to join.
    ~asettingswriter()
    {
        {
            std::lock_guard g(fm);
            fstop = true;
        }
        fcv.notify_all();
        if (fthread.joinable())
            fthread.join();
    }

    void post(std::function<void()> write)
    {
        {
            std::lock_guard g(fm);
            fqueue.push_back(std::move(write));
            if (!fthread.joinable()) {
                fthread = std::thread([this] { run(); });
                // A save still queued when the application object goes is
                // written then, not while the process's statics are being
                // torn down under it (the program itself waits earlier).
                qAddPostRoutine([] { settingswriter().drain(); });
            }
        }
        fcv.notify_all();
    }

    void drain()
    {
        std::unique_lock g(fm);
        // An empty queue is not enough, because run() takes a save off the queue before writing
        // it; fbusy covers that time. If nothing was posted, this returns at once.
        fidle.wait(g, [this] { return fqueue.empty() && !fbusy; });
    }

private:
    void run()
    {
        std::unique_lock g(fm);
        for (;;) {
            fcv.wait(g, [this] { return fstop || !fqueue.empty(); });
            if (fqueue.empty())
                return;
            std::function<void()> write = std::move(fqueue.front());
            fqueue.pop_front();
            fbusy = true;
            // The mutex is free during the write, so post() does not hold its caller up for the
            // length of a file access. fbusy was set under the lock and keeps drain() waiting.
            g.unlock();
            write();
            g.lock();
            fbusy = false;
            if (fqueue.empty())
                fidle.notify_all();
        }
    }

    std::mutex fm;
    std::condition_variable fcv, fidle;
    std::deque<std::function<void()>> fqueue;
    bool fbusy = false;
    bool fstop = false;
    std::thread fthread;
};

asettingswriter& settingswriter()
{
    static asettingswriter w;
    return w;
}

// The file's lock, once the saves queued before it are written.
std::unique_lock<std::mutex> lockfile()
{
    // The waiting has to come before the locking. The worker takes filelock() for its save, so
    // holding that mutex while waiting for the worker would block both for good.
    settingswriter().drain();
    return std::unique_lock<std::mutex>(filelock());
}

// Turns a failed file operation into an exception that carries the file's error text. Code that
// writes several values thus stops at the first failure, and the ones after it are not tried.
void check(bool ok, const vo::ini::IniFile& ini)
{
    if (!ok)
        throw std::runtime_error(ini.error().toStdString());
}

// Blanks go first, because one after the last backslash would hide it. The parameter saves below
// pass their values through here too, so these lose outer blanks and a closing backslash as well.
QString folderclean(const QString& value)
{
    QString v = value.trimmed();
    v = rTrimChar(v, QLatin1Char('\\'));
    return v;
}

// "login-3=<P-1>...": the key that read() keeps in front of each remembered line.
QString withoutloginkey(const QString& line)
{
    // ReadSectionValues gives logonlist lines that begin with their key, and writegroup() numbers
    // them anew. Without this, a save would store login-0=login-3=... and the line would grow with
    // each round.
    static const QString prefix = QStringLiteral("login-");
    if (!line.startsWith(prefix, Qt::CaseInsensitive))
        return line;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return line;
    bool numeric = false;
    // For login-3=abc the prefix has 6 characters and eq is 7, so the text between is 3 and abc is
    // returned. With login-x=abc the number fails and the line is kept whole.
    line.mid(prefix.size(), eq - prefix.size()).toInt(&numeric);
    return numeric ? line.mid(eq + 1) : line;
}

std::unique_ptr<aoptionsobj>& globaloptions()
{
    static std::unique_ptr<aoptionsobj> o;
    return o;
}
std::mutex& globallock()
{
    static std::mutex m;
    return m;
}

} // namespace

aoptionsobj::aoptionsobj(const QString& exename_) : exename(exename_)
{
    // Set before read(), which compares the stored monitor number with it. A program without a
    // QGuiApplication counts as having one monitor.
    monitorcount = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                   ? static_cast<int>(QGuiApplication::screens().size())
                   : 1;
    };
    filepath = vo::paths::configDir();
    read();
}

QString aoptionsobj::settingsfile() const
{
    return filepath + QLatin1Char('/') + QLatin1String(kSettingsName) + QStringLiteral(".ini");
}

void aoptionsobj::setdefaults()
{
    versionstr = buildversion();
    fullversion = buildfullversion();
    username = QStringLiteral("[User Name]");
    organisation = QStringLiteral("[Organisation]");
    hostname = QLatin1String(kDefaultHubHost);
    portnos = QStringLiteral("29300");
    bindip = QStringLiteral("default");
    skipupgrades = false;
    developer = false;
    const QString data = vo::paths::dataDir();
    scratchfolder = data;
    mapfolder = data + QStringLiteral("/Maps");
    videosavefolder = data + QStringLiteral("/Videos");
    reportfolder = data + QStringLiteral("/Reports");
    logfilesfolder = vo::paths::stateDir() + QStringLiteral("/Logs");
    videodllfolder = QFileInfo(exename).absolutePath() + QStringLiteral("/libav");
    logonlist.clear();
    lastupdatecheck = lastmapdate = 0;
    whatsnewdate.clear();
    oldmapcheckdone = false;
    mapreportdate = 0;
    mapdefaultmaptype = 0;
    mappoiactive = mapaoiactive = false;
    mapdefaultextents = afloatrect{};
    mapdefaultextents.left = 200.0;  // outside every longitude: no default extent stored
    mapsilent = true;
    alarmsoundactive = false;
    alarmsoundfile.clear();
    monitorno = 0;
    VelmoraGoogleKey.clear();
    universalcode = QLatin1String(kDefaultUniversalCode);
    MapFileKey = QLatin1String(kDefaultMapFileKey);
    setreportfilekeysetting(defaultreportfilekey());
    {
        // Taken from a freshly constructed object and not from the values an earlier load handed
        // over, so a second read() starts from the built-in ones again.
        const arecordersitedefaults site;
        recorderapn = site.apn;
        recordersmsnumber = site.smsnumber;
        recordervideohubhost = site.videohubhost;
        recorderserverhost = site.serverhostname;
        recorderserveraddress = site.serveraddress;
    }
    whatsnewserver.clear();
    CEFVersion = GMVersion = 0;
    CEFFileList.clear();
    GMFileList.clear();

    locationcoordinatedisplayformat = cfdegree;
    const QString coord = getparameter(QStringLiteral("CoOrdType"));
    // A missing, non-numeric or out-of-range CoOrdType leaves cfdegree. ok is tested because
    // toInt() gives 0 on a failure, which could pass for a number.
    if (!coord.isEmpty()) {
        bool ok = false;
        const int v = coord.toInt(&ok);
        if (ok && v >= cfdegree && v <= cfdegminsec)
            locationcoordinatedisplayformat = static_cast<tcoordformat>(v);
    }
    OSDposition = getparameter(QStringLiteral("OSDposition"));
    OSDvalues = getparameter(QStringLiteral("OSDset"));
    OSDvisible = txt2bool(getparameter(QStringLiteral("OSDvisible")));
    LiveVideosize = getparameter(QStringLiteral("LiveVideoViewSize"));
    LiveVideoMapDisplay = txt2bool(getparameter(QStringLiteral("LiveVideoMap")));
}

void aoptionsobj::read()
{
    if (!vo::paths::ensureDir(filepath))
        throw std::runtime_error(("Cannot create the settings folder " + filepath).toStdString());
    // Must come before lockfile() below: setdefaults() reads the display parameters through
    // getparameter(), which takes the same lock, and taking it twice in one thread would hang.
    setdefaults();

    versiondate = 0;
    const QFileInfo exe(exename);
    if (exe.exists())
        versiondate = date2int(DateTimeToTDateTime(exe.lastModified()));

    const auto lock = lockfile();
    const bool firststart = !QFileInfo::exists(settingsfile());
    vo::ini::IniFile ini(settingsfile(), true);

    username = ini.ReadString("Login", "User", username);
    organisation = ini.ReadString("Login", "Orginisation", organisation);
    hostname = ini.ReadString("Connection", "HostName", hostname);
    // Ports are stored packed. If the key is missing, does not unpack or unpacks to nothing,
    // portnos stays 29300.
    if (ini.ValueExists("Connection", "PortNo")) {
        bool ok = false;
        const QString ports = asciunpack(ini.ReadString("Connection", "PortNo", QString()), &ok);
        if (ok && !ports.isEmpty())
            portnos = ports;
    }
    bindip = ini.ReadString("Connection", "BindIP", bindip);

    scratchfolder = ini.ReadString("DataManagement", "DataFolder", scratchfolder);
    mapfolder = ini.ReadString("DataManagement", "MapFolder", mapfolder);
    // These three are derived and not stored, so they must follow the reading of scratchfolder: a
    // DataFolder of D:/Data gives D:/Data/MapData. mapfolder is a setting of its own and does not
    // move with it.
    movementfolder = scratchfolder + QStringLiteral("/MapData");
    positionfolder = scratchfolder + QStringLiteral("/PositionData");
    tmpfilesfolder = scratchfolder + QStringLiteral("/TempFiles");
    videosavefolder = ini.ReadString("DataManagement", "VideoFolder", videosavefolder);
    logfilesfolder = ini.ReadString("DataManagement", "LogfileFolder", logfilesfolder);

    alarmsoundactive = ini.ReadBool("Alarms", "Soundactive", false);
    alarmsoundfile = ini.ReadString("Alarms", "SoundFile", QString());
    if (ini.SectionExists("Logins"))
        logonlist = ini.ReadSectionValues("Logins");

    if (ini.ValueExists("Debug", "SkipUpgrades"))
        skipupgrades = ini.ReadBool("Debug", "SkipUpgrades", false);
    if (ini.ValueExists("Debug", developerkey()))
        developer = ini.ReadBool("Debug", developerkey(), false);

    lastupdatecheck = static_cast<std::int32_t>(ini.ReadInteger("SystemUpdates", "ApplicationDate", 0));
    lastmapdate = static_cast<std::int32_t>(ini.ReadInteger("SystemUpdates", "MapDate", 0));
    whatsnewdate = ini.ReadString("SystemUpdates", "LastWhatsNew", QString());
    oldmapcheckdone = ini.ReadBool("SystemUpdates", "OldMapCheck", false);

    mapdefaultmaptype = static_cast<std::uint8_t>(ini.ReadInteger("Maps", "MapType", 0));
    mappoiactive = ini.ReadBool("Maps", "POIActive", false);
    mapaoiactive = ini.ReadBool("Maps", "AOIActive", false);
    mapdefaultextents.left = ini.ReadFloat("Maps", "ExtentLeft", 200.0);
    mapdefaultextents.top = ini.ReadFloat("Maps", "ExtentTop", 0.0);
    mapdefaultextents.right = ini.ReadFloat("Maps", "ExtentRight", 0.0);
    mapdefaultextents.bottom = ini.ReadFloat("Maps", "ExtentBottom", 0.0);

    CEFVersion = static_cast<std::int32_t>(ini.ReadInteger("FileVersions", "CEFVersion", 0));
    GMVersion = static_cast<std::int32_t>(ini.ReadInteger("FileVersions", "GMVersion", 0));
    CEFFileList = ini.ReadString("FileVersions", "CEF", QString());
    GMFileList = ini.ReadString("FileVersions", "GM", QString());
    mapsilent = ini.ReadBool("Maps", "Silent", true);

    if (ini.ValueExists("Local", "MonitorNo"))
        monitorno = static_cast<std::uint8_t>(ini.ReadInteger("Local", "MonitorNo", 0));
    // The number counts from 0: with two monitors 0 and 1 stay, while 2 is greater than 1 and
    // falls back to 0. A -1 in the file became 255 in the cast and falls back too.
    const int monitors = monitorcount ? monitorcount() : 1;
    if (monitorno > monitors - 1)
        monitorno = 0;

    universalcode = ini.ReadString(kInstallSection, "UniversalCode", universalcode);
    MapFileKey = ini.ReadString(kInstallSection, "MapFileKey", MapFileKey);
    setreportfilekeysetting(ini.ReadString(kInstallSection, "ReportFileKey", reportfilekeysetting()));
    VelmoraGoogleKey = ini.ReadString(kInstallSection, "MapServiceKey", VelmoraGoogleKey);
    const QString pwd = ini.ReadString(kInstallSection, "UniversalPwd", QString());
    if (!pwd.isEmpty())
        setuniversalpwd(pwd);

    readsitesettings(ini);

    // writegroup() is called directly because the lock is already held and save() would take it
    // again. The installation keys are written one by one, as writegroup() has no group for them.
    if (firststart) {
        writegroup(ini, QString(), true);
        check(ini.WriteString(kInstallSection, "UniversalCode", universalcode), ini);
        check(ini.WriteString(kInstallSection, "MapFileKey", MapFileKey), ini);
        check(ini.WriteString(kInstallSection, "ReportFileKey", reportfilekeysetting()), ini);
        check(ini.WriteString(kInstallSection, "MapServiceKey", VelmoraGoogleKey), ini);
        check(ini.WriteString(kInstallSection, "UniversalPwd", universalpwd()), ini);
        writesitesettings(ini);
    }
}

// ---------------------------------------------------------------- site values of the installation

void aoptionsobj::readsitesettings(vo::ini::IniFile& ini)
{
    recorderapn = ini.ReadString(kInstallSection, "RecorderAPN", recorderapn).trimmed();
    recordersmsnumber = ini.ReadString(kInstallSection, "RecorderSMSNumber", recordersmsnumber).trimmed();
    recordervideohubhost = ini.ReadString(kInstallSection, "RecorderVideoHubHost", recordervideohubhost).trimmed();
    recorderserverhost = ini.ReadString(kInstallSection, "RecorderServerHost", recorderserverhost).trimmed();
    const QString address = ini.ReadString(kInstallSection, "RecorderServerAddress", recorderserveraddress).trimmed();
    // The address goes into recorder pages as four bytes: a value that is not a
    // dotted address keeps the default, and the fault log says why.
    if (IsIPAddress(address))
        recorderserveraddress = address;
    else
        logfaults(QStringLiteral("aoptionsobj.read : Installation RecorderServerAddress [") + address +
                  QStringLiteral("] is not an IP address; ") + recorderserveraddress + QStringLiteral(" is used"));
    whatsnewserver = ini.ReadString(kInstallSection, "WhatsNewServer", whatsnewserver).trimmed();

    // Collected after the address check, so the recorder defaults get the address that was kept
    // and not a rejected text. defaultVelmoraMDVRParameters() takes its APN and hub host from
    // these values.
    arecordersitedefaults site;
    site.apn = recorderapn;
    site.smsnumber = recordersmsnumber;
    site.videohubhost = recordervideohubhost;
    site.serverhostname = recorderserverhost;
    site.serveraddress = recorderserveraddress;
    setrecordersitedefaults(site);
}

void aoptionsobj::writesitesettings(vo::ini::IniFile& ini)
{
    check(ini.WriteString(kInstallSection, "RecorderAPN", recorderapn), ini);
    check(ini.WriteString(kInstallSection, "RecorderSMSNumber", recordersmsnumber), ini);
    check(ini.WriteString(kInstallSection, "RecorderVideoHubHost", recordervideohubhost), ini);
    check(ini.WriteString(kInstallSection, "RecorderServerHost", recorderserverhost), ini);
    check(ini.WriteString(kInstallSection, "RecorderServerAddress", recorderserveraddress), ini);
    check(ini.WriteString(kInstallSection, "WhatsNewServer", whatsnewserver), ini);
}

// An empty or blank saveid writes the whole set of groups. An id that matches no group changes
// nothing and raises no error.
void aoptionsobj::save(const QString& saveid)
{
    if (!vo::paths::ensureDir(filepath))
        throw std::runtime_error(("Cannot create the settings folder " + filepath).toStdString());
    const auto lock = lockfile();
    vo::ini::IniFile ini(settingsfile(), true);
    const QString id = saveid.trimmed();
    writegroup(ini, id, id.isEmpty());
}

// The caller must hold the file lock. Ids are compared without regard to case and are not section
// names: the DataManagement section is split over datamanagement and videosavefolder, so saving
// the one leaves the keys of the other.
void aoptionsobj::writegroup(vo::ini::IniFile& ini, const QString& id, bool all)
{
    auto is = [&](const char* name) { return all || id.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Login")) {
        check(ini.WriteString("Login", "User", username), ini);
        check(ini.WriteString("Login", "Orginisation", organisation), ini);
    }
    if (is("Connection")) {
        check(ini.WriteString("Connection", "HostName", hostname), ini);
        bool ok = false;
        const QString packed = ascipack(portnos, false, &ok);
        if (ok)
            check(ini.WriteString("Connection", "PortNo", packed), ini);
        check(ini.WriteString("Connection", "BindIP", bindip), ini);
    }
    if (is("datamanagement")) {
        check(ini.WriteString("DataManagement", "DataFolder", scratchfolder), ini);
        check(ini.WriteString("DataManagement", "MapFolder", mapfolder), ini);
        check(ini.WriteString("DataManagement", "LogfileFolder", logfilesfolder), ini);
    }
    if (is("videosavefolder"))
        check(ini.WriteString("DataManagement", "VideoFolder", videosavefolder), ini);
    if (is("alarms")) {
        check(ini.WriteBool("Alarms", "Soundactive", alarmsoundactive), ini);
        check(ini.WriteString("Alarms", "SoundFile", alarmsoundfile), ini);
    }
    if (is("logins")) {
        // Erased first because a shorter list would leave old keys behind: going from five logins
        // to three, login-3 and login-4 would come back at the next read.
        check(ini.EraseSection("Logins"), ini);
        for (int i = 0; i < logonlist.size(); ++i)
            check(ini.WriteString("Logins", QStringLiteral("login-%1").arg(i), withoutloginkey(logonlist[i])), ini);
    }
    if (is("systemupdates"))
        check(ini.WriteInteger("SystemUpdates", "ApplicationDate", lastupdatecheck), ini);
    if (is("whatsnew"))
        check(ini.WriteString("SystemUpdates", "LastWhatsNew", whatsnewdate), ini);
    if (is("oldmapcheck"))
        check(ini.WriteBool("SystemUpdates", "OldMapCheck", oldmapcheckdone), ini);
    if (is("mapupdates"))
        check(ini.WriteInteger("SystemUpdates", "MapDate", lastmapdate), ini);
    if (is("mapsetup")) {
        check(ini.WriteInteger("Maps", "MapType", mapdefaultmaptype), ini);
        check(ini.WriteBool("Maps", "POIActive", mappoiactive), ini);
        check(ini.WriteBool("Maps", "AOIActive", mapaoiactive), ini);
    }
    if (is("mapextent")) {
        check(ini.WriteFloat("Maps", "ExtentLeft", mapdefaultextents.left), ini);
        check(ini.WriteFloat("Maps", "ExtentTop", mapdefaultextents.top), ini);
        check(ini.WriteFloat("Maps", "ExtentRight", mapdefaultextents.right), ini);
        check(ini.WriteFloat("Maps", "ExtentBottom", mapdefaultextents.bottom), ini);
    }
    if (is("fileversions")) {
        check(ini.WriteInteger("FileVersions", "CEFVersion", CEFVersion), ini);
        check(ini.WriteInteger("FileVersions", "GMVersion", GMVersion), ini);
        check(ini.WriteString("FileVersions", "CEF", CEFFileList), ini);
        check(ini.WriteString("FileVersions", "GM", GMFileList), ini);
    }
    if (is("mapsilent"))
        check(ini.WriteBool("Maps", "Silent", mapsilent), ini);
    if (is("monitorno"))
        check(ini.WriteInteger("Local", "MonitorNo", monitorno), ini);
    // SkipUpgrades is in the file just while it is set; read() takes a missing key as false.
    if (is("debug")) {
        if (skipupgrades)
            check(ini.WriteBool("Debug", "SkipUpgrades", true), ini);
        else
            check(ini.DeleteKey("Debug", "SkipUpgrades"), ini);
    }
}

// Goes to the file on each call, so it also sees a value queued by saveparameterlater(). A missing
// id gives an empty text.
QString aoptionsobj::getparameter(const QString& id) const
{
    return readsetting(QStringLiteral("PARAMETERS"), id);
}

void aoptionsobj::writesetting(const QString& section, const QString& key, const QString& value)
{
    if (!vo::paths::ensureDir(filepath))
        throw std::runtime_error(("Cannot create the settings folder " + filepath).toStdString());
    const auto lock = lockfile();
    vo::ini::IniFile ini(settingsfile(), true);
    check(ini.WriteString(section, key, value), ini);
}

QString aoptionsobj::readsetting(const QString& section, const QString& key) const
{
    const auto lock = lockfile();
    const vo::ini::IniFile ini(settingsfile(), true);
    return ini.ReadString(section, key, QString());
}

void aoptionsobj::saveparameter(const QString& id, const QString& value)
{
    writesetting(QStringLiteral("PARAMETERS"), id, folderclean(value));
}

// The lambda holds copies of the paths and the cleaned value, not this, so the options object may
// be replaced before the save runs. A failure goes to the fault log, since the caller has moved on
// and cannot catch it.
void aoptionsobj::saveparameterlater(const QString& id, const QString& value, const QString& faultprefix)
{
    const QString folder = filepath;
    const QString file = settingsfile();
    settingswriter().post([folder, file, id, value = folderclean(value), faultprefix] {
        try {
            if (!vo::paths::ensureDir(folder))
                throw std::runtime_error(("Cannot create the settings folder " + folder).toStdString());
            // Plain filelock() and not lockfile(): this runs on the writer thread, and lockfile()
            // would wait for the writer to be idle, that is, for this very save.
            std::lock_guard<std::mutex> lock(filelock());
            vo::ini::IniFile ini(file, true);
            check(ini.WriteString(QStringLiteral("PARAMETERS"), id, value), ini);
        } catch (const std::exception& e) {
            logfaults(faultprefix + QString::fromUtf8(e.what()), &e);
        }
    });
}

void waitforsettingssaves() { settingswriter().drain(); }

// Writes the parameters under one hold of the lock, so no other save in the program comes between
// them. An empty list returns before the folder is created or the lock taken.
void saveparameters(aoptionsobj& o, const QList<QPair<QString, QString>>& values)
{
    if (values.isEmpty())
        return;
    QList<QPair<QString, QString>> cleaned;
    for (const auto& [id, value] : values)
        cleaned.append({id, folderclean(value)});
    if (!vo::paths::ensureDir(o.filepath))
        throw std::runtime_error(("Cannot create the settings folder " + o.filepath).toStdString());
    const auto lock = lockfile();
    vo::ini::IniFile ini(o.settingsfile(), true);
    check(ini.WriteStrings(QStringLiteral("PARAMETERS"), cleaned), ini);
}

QString aoptionsobj::getfolder(const QString& id) const
{
    const QString folder = readsetting(QStringLiteral("FOLDERS"), id);
    // The empty text is tested first because QDir takes an empty path as the current folder, which
    // exists. A stored folder that has since been removed gives an empty text too.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void aoptionsobj::savefolder(const QString& id, const QString& folder)
{
    QString f = folderclean(folder);
    // Stops at one character so that the root / stays, while /data// becomes /data.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    writesetting(QStringLiteral("FOLDERS"), id, f);
}

// Turns the alarm sound on once per settings file. The presence of ForceActive, whatever its
// value, marks it as done, so a user who later switches the sound off keeps it off. The mark is
// written last: if the first write fails, the next call tries again.
void aoptionsobj::forcelalarmsound()
{
    const auto lock = lockfile();
    vo::ini::IniFile ini(settingsfile(), true);
    if (ini.ValueExists("Alarms", "ForceActive"))
        return;
    alarmsoundactive = true;
    check(ini.WriteBool("Alarms", "Soundactive", true), ini);
    check(ini.WriteBool("Alarms", "ForceActive", true), ini);
}

// Replaces an object that already exists, and references to the old one are then dangling. The
// constructor runs with globallock() held, so nothing it reaches may call options(). If it throws,
// the earlier object stays.
aoptionsobj& createoptions(const QString& exename)
{
    std::lock_guard<std::mutex> lock(globallock());
    globaloptions() = std::make_unique<aoptionsobj>(exename);
    return *globaloptions();
}

// Null before createoptions() has succeeded; unlike options(), it creates nothing.
aoptionsobj* optionsifcreated()
{
    std::lock_guard<std::mutex> lock(globallock());
    return globaloptions().get();
}

aoptionsobj& options()
{
    {
        std::lock_guard<std::mutex> lock(globallock());
        if (globaloptions())
            return *globaloptions();
    }
    return createoptions(QCoreApplication::applicationFilePath());
}

QString defaultreportfilekey()
{
    return QStringLiteral("6B2D");
}

namespace {

// A mutex of its own: read() sets the key while it holds the file lock, so sharing filelock()
// would hang there.
std::mutex& reportkeylock()
{
    static std::mutex m;
    return m;
}

QString& reportkeyvalue()
{
    // Starts with the default, so a key can be had before an options object exists.
    static QString value = defaultreportfilekey();
    return value;
}

} // namespace

QString reportfilekeysetting()
{
    std::lock_guard g(reportkeylock());
    return reportkeyvalue();
}

void setreportfilekeysetting(const QString& value)
{
    std::lock_guard g(reportkeylock());
    reportkeyvalue() = value;
}

// The setting counts if, after trimming, it reads as hexadecimal and is four characters long: 1A2F
// gives 6703. 1F is a number but too short, so it gives the default, as does a text that is no
// number.
std::uint16_t reportfilekey()
{
    const QString text = reportfilekeysetting().trimmed();
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    return ok && text.size() == 4 ? std::uint16_t(v) : std::uint16_t(defaultreportfilekey().toUInt(nullptr, 16));
}
