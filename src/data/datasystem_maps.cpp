/*
 * Decides whether the installed map sets are up to date, replaces the client map set from a file
 * server, and keeps the what's new picture and built-in files on disk current. checkmapversion
 * holds the engine lock while it compares each map's catalogue date with its record. An outdated
 * system map goes to upgrademaps with the lock still held; otherwise the lock is released and an
 * outdated client map goes to upgradeclientmaps. That one downloads the whole set into a work
 * folder before it touches the installed files. Callbacks, options and the comms engine come from
 * one shared services record, copied under a mutex.
 */
#include "data/datasystem_maps.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/fileupdatemanager.h"
#include "data/globals.h"
#include "data/mapengineservices.h"
#include "data/options.h"
#include "foundation/filefunc.h"
#include "foundation/mainformhost.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/shapefile/shapefile.h"
#include "platform/http/httpclient.h"
#include "platform/zipfile/zipfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <mutex>
#include <stdexcept>

namespace {

const char* const kwhatsnewagent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; DEZE)";

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// Stands in when the services give no terminating callback; a process without an application
// object counts as ending too.
bool defaultterminating()
{
    return QCoreApplication::instance() == nullptr || QCoreApplication::closingDown();
}

// The browser runtime counts as present when Qt's helper process is an executable file in the
// folder Qt itself reports for such programs.
bool defaultbrowserruntime()
{
    const QFileInfo process(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                            QStringLiteral("/QtWebEngineProcess"));
    return process.isFile() && process.isExecutable();
}

bool defaulthttpget(const QString& url, const QString& agent, const QString& target)
{
    vo::http::DownloadOptions o;
    o.agent = agent;
    // Sixty seconds.
    o.timeoutMs = 60000;
    return vo::http::downloadToFile(url, target, o).ok();
}

// Options handed in with the services win over the program's global ones, so each check must reach
// its options through here.
aoptionsobj& optionsin(const amapcheckservices& sv)
{
    return sv.opts ? *sv.opts : options();
}

// Failures of the checks go where the data module sends its own.
void logto(const Tdatasystem& ds, const QString& text, const std::exception* e = nullptr)
{
    if (ds.ferrorproc)
        ds.ferrorproc(text, e);
    else
        logfaults(text, e);
}

// Guards g_services, which is set and read only as a whole copy: a check keeps the callbacks it
// began with even when setmapcheckservices runs meanwhile.
std::mutex g_serviceslock;
amapcheckservices g_services;

// A set is current only when its catalogue exists and its date equals the record's. A later date
// counts as outdated just as an earlier one does, and so does a missing map.mdb.
bool mapsetcurrent(const amaprecord& record, const QString& folder)
{
    const QString catalogue = findnocase(folder, QStringLiteral("map.mdb"));
    return QFileInfo(catalogue).isFile() && date2int(zqgetfiledate(catalogue, ftcreate)) == record.mapdate;
}

bool ismapfile(const QString& name)
{
    // Only the last suffix counts, in any case: "Roads.SHP" passes, "roads.shp.exe" does not.
    static const QStringList extensions{QStringLiteral("dbf"), QStringLiteral("prj"), QStringLiteral("shp"),
                                        QStringLiteral("shx"), QStringLiteral("mdb")};
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

// Gives "host:port" for each server element, in the order listed, which is the order
// upgradeclientmaps tries them in. An externalhost of "maps1" with port "8080" becomes
// "maps1:8080"; an element lacking either is left out.
QStringList fileserveraddresses(const QString& servers)
{
    QStringList elements, result;
    expandxml(servers, elements);
    for (const QString& element : elements) {
        const QString host = getxmltag(element, QStringLiteral("externalhost")).trimmed();
        const QString port = getxmltag(element, QStringLiteral("port")).trimmed();
        if (!host.isEmpty() && !port.isEmpty())
            result << host + QLatin1Char(':') + port;
    }
    return result;
}

void oninfo(const amapcheckservices& sv, const QString& text, ataskicons icon, bool autoclose)
{
    if (sv.infomessage)
        sv.infomessage(text, icon, autoclose);
    else
        displayinfomsg(text, icon, autoclose);
}

void onstacked(const amapcheckservices& sv, const QString& text)
{
    if (sv.stackedmessage) {
        sv.stackedmessage(text);
        return;
    }
    syncexecute(
        [text](QObject*) {
            // The host is looked up when the call runs, not when it is made; with no main form by
            // then the message is dropped.
            if (amainformhost* host = mainformhost())
                host->addsystemmessage(text);
        },
        nullptr);
}

// Replaces target by source; a move across file systems is a copy.
bool movefile(const QString& source, const QString& target)
{
    // Neither QFile::rename nor QFile::copy overwrites, so an existing target has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    if (QFile::rename(source, target))
        return true;
    // False can also mean that the copy is in place but the source could not be removed.
    return QFile::copy(source, target) && QFile::remove(source);
}

// The web-map file set (the browser runtime is the system's and only checked for).
void runfilechecks(const QVariantList& attrs, const amapcheckservices& sv)
{
    aoptionsobj& opts = optionsin(sv);
    vo::debuglog::message(QStringLiteral("Map File Checks Started"));
    opts.CEFFilesOK = sv.browserruntimepresent ? sv.browserruntimepresent() : defaultbrowserruntime();

    afileupdatemanager gm(sv.engine);
    gm.requesttimeoutms = sv.filerequesttimeoutms;
    gm.downloadwaitms = sv.downloadwaitms;
    gm.setUpdateRequestType(furtgooglemap);
    gm.setProcessName(QStringLiteral("Google Map System"));
    gm.setServerID(QStringLiteral("DOWNLOADGMFILES"));
    // The positions in attrs are fixed: 3 root folder, 4 version, 5 file list, 6 file servers.
    // checkmapversion calls this only with seven or more entries.
    gm.setRootFolder(attrs.value(3).toString());
    gm.setVersion(attrs.value(4).toUInt());
    gm.setFileList(attrs.value(5).toString());
    gm.setFileServers(attrs.value(6).toString());
    gm.setDisplayStatus(false);
    gm.setLimitedUpdate(opts.skipupgrades);
    opts.GMFilesOk = gm.UpdateFiles();
    // Version and file list are stored only when the manager reports new file information;
    // GMFilesOk is set either way.
    if (gm.FileInfoUpdate()) {
        opts.GMVersion = std::int32_t(gm.Version());
        opts.GMFileList = gm.FileList();
        opts.save(QStringLiteral("fileversions"));
    }
    vo::debuglog::message(QStringLiteral("Map File Checks Ended"));
}

} // namespace

// Joins a record's folder to the map root, or returns an empty text when the folder is unusable,
// which callers must test. Root "/data/maps" with "UK\North" gives "/data/maps/UK/North".
QString mapfolderpath(const QString& root, const QString& folder)
{
    QString relative = folder.trimmed();
    // Replaced by hand because Qt's own separator conversion leaves backslashes alone except on
    // Windows. A leading backslash is thereby refused below like a leading slash.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || relative.startsWith(QLatin1Char('/')))
        return QString();
    // One part that listedplainname turns down refuses the whole path, so a record cannot lead out
    // of the root through a single odd part.
    for (const QString& part : parts)
        if (listedplainname(part).isEmpty())
            return QString();
    return rTrimChar(QDir::fromNativeSeparators(root), QLatin1Char('/')) + QLatin1Char('/') +
           parts.join(QLatin1Char('/'));
}

QString mapidtext(std::int64_t mapid)
{
    // Fixed at 16 upper-case hex digits: 255 gives "00000000000000FF". The unsigned cast makes a
    // negative id its two's complement, so -1 gives sixteen F.
    return QStringLiteral("%1").arg(quint64(mapid), 16, 16, QLatin1Char('0')).toUpper();
}

QString findnocase(const QString& folder, const QString& name)
{
    return vo::shapefile::findnocase(folder, name);
}

// Tells what a line of the version file is. The record is written only for mvlrecord and the count
// only for mvlcount; for mvlnone both keep the caller's values.
amapversionline readmapversionline(const QString& line, amapversionrecord& record, int& count)
{
    const QString t = line.trimmed();
    if (t.isEmpty())
        return mvlnone;
    if (t.startsWith(QLatin1String("[MAPDATE]"))) {
        // The tag is 9 characters long, so "[MAPDATE] 12" gives 12; text that is no number gives
        // 0.
        count = t.mid(9).trimmed().toInt();
        return mvlcount;
    }
    if (!isxmldata(t))
        return mvlnone;
    // Fields are read by position: name, date, checksum, size. They gather in a local record so
    // that a line with one bad number leaves the caller's record untouched.
    bool okdate = false, okcrc = false, oksize = false;
    amapversionrecord r;
    r.filename = getxmltag(t, 1).trimmed();
    r.filedate = getxmltag(t, 2).trimmed().toUInt(&okdate);
    r.crc = getxmltag(t, 3).trimmed().toUInt(&okcrc);
    r.size = getxmltag(t, 4).trimmed().toLongLong(&oksize);
    if (r.filename.isEmpty() || !okdate || !okcrc || !oksize)
        return mvlnone;
    record = r;
    return mvlrecord;
}

QStringList readmapversionfile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting at the line feed and then dropping a carriage return accepts both kinds of line
    // end. A final line feed yields an empty last line, which the caller skips.
    QStringList lines = vo::codepage::toText(file.readAll()).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

bool retrievemapfile(TClientCommsEngine* engine, const QString& server, const QString& command,
                     const QString& request, std::uint32_t waitms, const QString& zippath, const QString& entryname,
                     const QString& target)
{
    // The archive is removed before the request and on each way out, so a leftover from an earlier
    // transfer can never be unpacked as the new one.
    QFile::remove(zippath);
    if (!engine || !engine->retrievefile(server, request, zippath, command, waitms)) {
        QFile::remove(zippath);
        return false;
    }
    vo::zipfile::ZipReader reader;
    bool extracted = reader.openFile(zippath);
    if (extracted) {
        // Archives may store the entry with forward slashes, so a name with backslashes gets a
        // second try in that form.
        QString entry = entryname;
        if (!reader.contains(entry))
            entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        extracted = reader.contains(entry) && reader.extractTo(entry, target);
    }
    // Closed before the removal, since some systems do not delete a file that is still open.
    reader.close();
    QFile::remove(zippath);
    return extracted;
}

void setmapcheckservices(const amapcheckservices& services)
{
    std::lock_guard g(g_serviceslock);
    g_services = services;
}

amapcheckservices mapcheckservices()
{
    std::lock_guard g(g_serviceslock);
    return g_services;
}

// ---------------------------------------------------------------- checkmapversion

void checkmapversion(Tdatasystem& ds, QObject* sender)
{
    const amapcheckservices sv = mapcheckservices();
    if (sv.terminating ? sv.terminating() : defaultterminating())
        return;
    // A sender that is not such a thread means no file checks, no forced upgrade, no result
    // message and no request event.
    auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
    const QString info = thread ? thread->Info() : QString();
    const bool showresult = txt2bool(getxmltag(info, QStringLiteral("RESULT")));
    const bool forced = txt2bool(getxmltag(info, QStringLiteral("FORCED")));
    const TNotifyEvent requestproc = thread ? thread->RequestEvent() : TNotifyEvent();

    // The exchange tests and claims the flag in one step, so two checks cannot both pass. The one
    // turned away must not clear it, and its request event is not called.
    if (ds.mapversionbusy.exchange(true)) {
        if (showresult)
            oninfo(sv, QStringLiteral("Map Version Validation is currently in operation"), ttiinfo, true);
        return;
    }
    amapengineservices* engine = mapengineservices();
    bool systemoutdated = forced, clientoutdated = false;
    try {
        if (engine)
            engine->setenginelock(true);
        const QVariantList attrs = thread ? thread->Attributes() : QVariantList();
        if (attrs.size() >= 7)
            runfilechecks(attrs, sv);
        // A forced check needs no comparison: systemoutdated is already set and leads straight to
        // the upgrade.
        if (!forced && engine) {
            const QString root = engine->rootfolder();
            for (const amaprecord& record : engine->maplist()) {
                const QString folder = mapfolderpath(root, record.folder);
                if (folder.isEmpty()) {
                    logto(ds, QStringLiteral("checkmapversion : Map ") + mapidtext(record.mapid) +
                                  QStringLiteral(" has no folder details"));
                    continue;
                }
                if (mapsetcurrent(record, folder))
                    continue;
                // An outdated client map does not end the search, because a system map later in
                // the list takes precedence. An outdated system map settles the outcome at once.
                if (record.mapid == kclientmapid) {
                    clientoutdated = true;
                } else {
                    systemoutdated = true;
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        logto(ds, QStringLiteral("Tdatasystem.checkmapversion : ") + messageof(e), &e);
    }

    // Runs even when the comparison above threw, with the flags as far as they got; otherwise the
    // engine would stay locked after a fault.
    try {
        // The module may be gone by the time the handed-over work runs, so each lambda tests this
        // pointer first.
        QPointer<Tdatasystem> module(&ds);
        if (systemoutdated) {
            // The engine stays locked until the map sets are rebuilt.
            syncexecute(
                [module, requestproc](QObject* handover) {
                    // The caller's event travels with the handover thread, so that upgrademaps can
                    // call it after the rebuild instead of it being called here too early.
                    if (auto* t = dynamic_cast<tsimpleexecthread*>(handover))
                        t->setRequestEvent(requestproc);
                    if (module)
                        upgrademaps(*module, handover);
                },
                nullptr, forced ? QStringLiteral("True") : QStringLiteral("False"));
        } else {
            if (engine)
                engine->setenginelock(false);
            if (clientoutdated) {
                threadexecute(
                    [module, showresult, sv](QObject*) {
                        // Told only once the set is in place.
                        if (module && upgradeclientmaps(*module) && showresult)
                            onstacked(sv, QStringLiteral("Client Maps Upgraded"));
                    },
                    nullptr);
            } else {
                // Set only when no map was found outdated; after starting a client upgrade it is
                // left as it was.
                optionsin(sv).MapFilesok = true;
                if (showresult)
                    onstacked(sv, QStringLiteral("Latest version of Maps are installed"));
            }
            // Reached for a current set and for a client upgrade alike; the event does not report
            // that the client maps are installed.
            if (requestproc)
                syncexecute(requestproc, nullptr);
        }
    } catch (const std::exception& e) {
        logto(ds, QStringLiteral("Tdatasystem.checkmapversion : ") + messageof(e), &e);
    }
    // Cleared after both try blocks, so a logged exception does not shut out later checks.
    ds.mapversionbusy = false;
}

void upgrademaps(Tdatasystem& ds, QObject* sender)
{
    try {
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        const bool forced = thread && txt2bool(thread->Info());
        TNotifyEvent proc;
        if (thread) {
            // Taken off the thread here and called below once the map sets are rebuilt, so the
            // receiver finds the new state. Without an engine it is called right away.
            proc = thread->RequestEvent();
            thread->setRequestEvent({});
        }
        if (amapengineservices* engine = mapengineservices()) {
            // The order matters: the engine status goes off before the form changes maps, and the
            // map sets are rebuilt only after the form has returned.
            engine->setenginestatus(false);
            engine->runmapupgradeform(mainformwindow(), forced);
            engine->rebuildmapsets(false);
        }
        if (proc)
            proc(sender);
    } catch (const std::exception& e) {
        logto(ds, QStringLiteral("Tdatasystem.upgrademaps : ") + messageof(e), &e);
    }
}

// ---------------------------------------------------------------- client map set

bool upgradeclientmaps(Tdatasystem& ds, QObject* sender)
{
    Q_UNUSED(sender);
    const amapcheckservices sv = mapcheckservices();
    amapengineservices* engine = mapengineservices();
    aoptionsobj& opts = optionsin(sv);
    try {
        // Without a map engine, a comms engine or a server list nothing can be fetched, and the
        // installed set stays untouched.
        if (!engine || !sv.engine || opts.fileservers.trimmed().isEmpty())
            return false;
        amaprecord record;
        bool found = false;
        for (const amaprecord& r : engine->maplist())
            if (r.mapid == kclientmapid) {
                record = r;
                found = true;
                break;
            }
        if (!found)
            return false;
        const QString mapfolder = mapfolderpath(engine->rootfolder(), record.folder);
        if (mapfolder.isEmpty()) {
            logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps : Map ") + mapidtext(record.mapid) +
                          QStringLiteral(" has no folder details"));
            return false;
        }
        // The work folder takes the last part of the map folder's path: "/data/maps/UK/North"
        // works in "North" under the temporary folder.
        const QString work = rTrimChar(QDir::fromNativeSeparators(opts.tmpfilesfolder), QLatin1Char('/')) +
                             QLatin1Char('/') + QFileInfo(mapfolder).fileName();
        QDir().mkpath(work);
        // Emptied first because the install step moves whatever map files it finds here, not just
        // those listed in this run.
        cleanupfiles(work, QStringLiteral("*.*"), false);
        const QString versionfile =
            work + QStringLiteral("/mapversion") + mapidtext(record.mapid) + QStringLiteral(".dat");
        const QString request = buildxmlstr(
            {record.folder, QString::number(sv.engine->UserID()), QString::number(record.mapdate)},
            QStringLiteral("DS"));

        QString server;
        // The first server that answers also serves the file downloads, so the list and the files
        // come from the same place.
        for (const QString& candidate : fileserveraddresses(opts.fileservers)) {
            if (!sv.engine->retrievefile(candidate, request, versionfile, QStringLiteral("MAPCLIENTVERSION"),
                                         sv.downloadwaitms))
                continue;
            // An answer without a file ends the upgrade; the remaining servers are not asked.
            if (!QFileInfo::exists(versionfile))
                return false;
            server = candidate;
            break;
        }
        if (server.isEmpty())
            return false;

        if (!QFileInfo::exists(versionfile))
            return false;
        const QStringList lines = readmapversionfile(versionfile);
        QFile::remove(versionfile);
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            vo::debuglog::value(QStringLiteral("Read Version Record"), line.trimmed());
            amapversionrecord versionrecord;
            int count = 0;
            const amapversionline kind = readmapversionline(line, versionrecord, count);
            if (kind == mvlcount)
                continue;
            // The name comes from the server and becomes part of local paths, so it must be a
            // plain name with a map file's suffix. A refused line is logged and skipped, and the
            // rest of the list goes on.
            const QString name = listedplainname(versionrecord.filename);
            if (kind != mvlrecord || name.isEmpty() || !ismapfile(name)) {
                logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps : Refused map file \"") +
                              (kind == mvlrecord ? versionrecord.filename : line.trimmed()) + QStringLiteral("\""));
                continue;
            }
            const std::uint32_t date = versionrecord.filedate;
            const QString target = work + QLatin1Char('/') + name;
            // "roads.shp" and "roads.dbf" both use "roads.zip", which works because files are
            // fetched one at a time and retrievemapfile removes the archive each time.
            const QString zip =
                work + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".zip");
            QFile::remove(target);
            const bool extracted =
                retrievemapfile(sv.engine, server, QStringLiteral("MAPCLIENTDOWNLOAD"),
                                buildxmlstr({record.folder, name}, QStringLiteral("DS")), sv.downloadwaitms, zip,
                                name, target);
            // Unlike a refused line, a failed download gives up the whole upgrade. Nothing has
            // been moved yet, so the installed set is still the old one.
            if (!extracted) {
                logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps : Unable to unpack ") + name);
                return false;
            }
            zqsetfiledate(target, int2date(date));
        }

        bool installed = true;
        QDir().mkpath(mapfolder);
        engine->setclientfileslocked(true);
        // The inner try makes sure the client files are unlocked again when a move throws.
        try {
            const QFileInfoList files = QDir(work).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
            for (const QFileInfo& f : files) {
                if (!f.isFile() || f.isSymLink() || !ismapfile(f.fileName()))
                    continue;
                // Looked up regardless of case, so "roads.shp" replaces an installed "ROADS.SHP"
                // instead of landing beside it.
                const QString dest = findnocase(mapfolder, f.fileName());
                if (!movefile(f.filePath(), dest)) {
                    // One failed move does not stop the others, but the result is then false and
                    // no upgrade message is shown.
                    installed = false;
                    logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps Move File : ") + f.fileName());
                }
            }
            // mapsetcurrent compares the date of this catalogue with the record's map date.
            zqsetfiledate(findnocase(mapfolder, QStringLiteral("map.mdb")), int2date(record.mapdate));
        } catch (const std::exception& e) {
            installed = false;
            logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps : ") + messageof(e), &e);
        }
        engine->setclientfileslocked(false);
        vo::debuglog::message(QStringLiteral("Client Maps Files Upgraded"));
        return installed;
    } catch (const std::exception& e) {
        logto(ds, QStringLiteral("Tdatasystem.upgradeclientmaps : ") + messageof(e), &e);
    }
    return false;
}

// ---------------------------------------------------------------- what's new

QString whatsnewfolder()
{
    const QString folder = mapcheckservices().whatsnewfolder;
    return folder.isEmpty() ? vo::paths::dataDir() + QStringLiteral("/whatsnew") : folder;
}

void setupwhatsnew(Tdatasystem& ds, QObject* sender)
{
    const amapcheckservices sv = mapcheckservices();
    try {
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        const QString id = thread ? thread->Info().trimmed() : QString();
        // Id "12" gives "whatsnew12.gif". The id goes into both a local path and the address, so a
        // name that listedplainname would change is refused rather than repaired.
        const QString name = QStringLiteral("whatsnew") + id + QStringLiteral(".gif");
        if (id.isEmpty() || listedplainname(name) != name) {
            logto(ds,
                  QStringLiteral("Tdatasystem.setupwhatsnew : Refused id \"") + id + QStringLiteral("\""));
            return;
        }
        if (sv.whatsnewserver.trimmed().isEmpty()) {
            logto(ds, QStringLiteral("Tdatasystem.setupwhatsnew : No what's new server is set"));
            return;
        }
        const QString folder = whatsnewfolder();
        QDir().mkpath(folder);
        // Earlier pictures go before the download, so the folder holds at most the new one, and
        // none after a failure.
        DeleteWildFile(folder + QStringLiteral("/*.gif"));
        const QString target = folder + QLatin1Char('/') + name;
        const QString url =
            rTrimChar(sv.whatsnewserver.trimmed(), QLatin1Char('/')) + QStringLiteral("/whatsnew4/") + name;
        const std::function<bool(const QString&, const QString&, const QString&)> get =
            sv.httpget ? sv.httpget : defaulthttpget;
        if (!get(url, QString::fromLatin1(kwhatsnewagent), target)) {
            // Removes whatever part of the picture a broken download left.
            QFile::remove(target);
            logto(ds, QStringLiteral("Tdatasystem.setupwhatsnew : Unable to download ") + url);
            return;
        }
        aoptionsobj& opts = optionsin(sv);
        // Stored only after the picture has arrived, so a failed download does not record the id
        // as fetched.
        opts.whatsnewdate = id;
        opts.save(QStringLiteral("whatsnew"));
        // Counts the flag down by one without going below zero, where the unsigned byte would wrap
        // to 255. A failed exchange reloads current, so the test is repeated on the fresh value.
        std::uint8_t current = whatsnewflag.load();
        while (current > 0 && !whatsnewflag.compare_exchange_weak(current, std::uint8_t(current - 1))) {
        }
    } catch (const std::exception& e) {
        logto(ds, QStringLiteral("Tdatasystem.setupwhatsnew : ") + messageof(e), &e);
    }
}

// ---------------------------------------------------------------- built-in files

astoreditem storeditem(const QString& resourcepath)
{
    astoreditem item;
    item.name = QFileInfo(resourcepath).fileName();
    QFile f(resourcepath);
    // A resource that cannot be opened gives an item with its name and empty content; no error is
    // raised.
    if (f.open(QIODevice::ReadOnly))
        item.content = f.readAll();
    return item;
}

// True only when the file was written. False covers an identical file, upgrades being skipped and
// a logged failure alike.
bool updatestoredfiles(const astoreditem& item, const QString& filename, const QString& folder, bool force)
{
    try {
        if (!force && optionsin(mapcheckservices()).skipupgrades)
            return false;
        // Outside Windows the Qt conversion keeps backslashes, hence the second trim for a
        // trailing one.
        const QString dir =
            rTrimChar(rTrimChar(QDir::fromNativeSeparators(folder), QLatin1Char('/')), QLatin1Char('\\'));
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + filename;
        QFile existing(path);
        // Differing sizes settle it without reading the file.
        bool write = !existing.exists() || existing.size() != item.content.size();
        if (!write) {
            // Same size: the contents decide.
            write = !existing.open(QIODevice::ReadOnly) || existing.readAll() != item.content;
            existing.close();
        }
        if (!write)
            return false;
        QFile::remove(path);
        QFile out(path);
        // A short write counts as a failure too; the exception is caught below, logged and turned
        // into false.
        if (!out.open(QIODevice::WriteOnly) || out.write(item.content) != item.content.size())
            throw std::runtime_error(("Unable to write " + path).toStdString());
        return true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("updatestoredfiles : ") + messageof(e), &e);
    }
    return false;
}
