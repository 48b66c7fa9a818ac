/*
 * Runs a map upgrade from a small dialog: a server request goes out, its reply starts a worker
 * thread, and that worker brings each map set in line with the service. Three threads meet here.
 * Delivery threads call the request procedures, the worker runs runupgrade and what it calls, and
 * both reach the widgets only through post, which queues work for the dialog's thread. Atomic
 * flags carry the state between them: fcanceltag decides what Cancel does, floopflag and fstopping
 * end the loops, and fworkerbusy keeps a second worker from starting. Migration of old map sets
 * runs before the first comparison.
 */
#include "gis/mapupgradefrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_locks.h"
#include "foundation/universal.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_scramble.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// CRC-32 of a whole file as zlib computes it; false when it cannot be read.
bool filecrc32(const QString& path, std::uint32_t& crc)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // With Z_NULL zlib hands back the start value for a running CRC, which each chunk below then
    // extends.
    uLong c = crc32(0L, Z_NULL, 0);
    while (!f.atEnd()) {
        // Reading 64 KiB at a time keeps memory use flat however large a map file is.
        const QByteArray chunk = f.read(1 << 16);
        // An empty chunk ends the loop, so a read that stops delivering before the end of the file
        // cannot spin here.
        if (chunk.isEmpty())
            break;
        c = crc32(c, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
    }
    crc = std::uint32_t(c);
    return true;
}

// The path with its last extension replaced.
QString withextension(const QString& path, const QString& ext)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    // Only a dot after the first character counts as an extension: "a.b.shp" with ".zip" gives
    // "a.b.zip", while ".shp" keeps its whole name and becomes ".shp.zip".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return fi.path() + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name) + ext;
}

// Whether path, once links are followed, still lies inside folder.
bool staysinside(const QString& folder, const QString& path)
{
    // canonicalFilePath is empty for a folder that does not exist, and the result is then false.
    // The map set folder must therefore be created before this is asked.
    const QString base = QFileInfo(folder).canonicalFilePath();
    QFileInfo parent(QFileInfo(path).absolutePath());
    // A new file may lie in subfolders not made yet, which have no canonical path, so the search
    // climbs to the nearest existing ancestor. It stops at the file system root, where a path is
    // its own parent.
    while (!parent.exists() && parent.absoluteFilePath() != parent.absolutePath())
        parent = QFileInfo(parent.absolutePath());
    const QString resolved = parent.canonicalFilePath();
    // The added slash makes the prefix end at a folder boundary: for base "/maps/1", "/maps/1/sub"
    // passes and "/maps/12" does not.
    return !base.isEmpty() && (resolved == base || resolved.startsWith(base + QLatin1Char('/')));
}

// Matches the whole name without regard to case, so "Backup" is excluded but "backup2" is not.
bool excludedfolder(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// What the request object's threads share with the dialog.
struct Tmapupgradeform::shared
{
    // Guards gauge, the last step shown by the migration gauge.
    std::mutex m;
    int gauge = 0;
};

// Without a comms argument the map checks' engine is used. That may be null too, so fcomms is
// tested wherever it is needed.
Tmapupgradeform::Tmapupgradeform(QWidget* owner, vozizuvavezovuv& engine, TClientCommsEngine* comms)
    : QDialog(owner), fengine(engine), fcomms(comms ? comms : mapcheckservices().engine),
      fshared(std::make_shared<shared>())
{
    FormCreate();
}

Tmapupgradeform::~Tmapupgradeform()
{
    FormDestroy();
}

void Tmapupgradeform::FormCreate()
{
    try {
        setWindowTitle(QStringLiteral("Map Upgrade"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        resize(246, 173);
        auto* layout = new QVBoxLayout(this);
        fheadline = new QLabel(QStringLiteral("New Maps are Available"), this);
        QFont bold = fheadline->font();
        bold.setBold(true);
        fheadline->setFont(bold);
        fheadline->setStyleSheet(QStringLiteral("color: blue"));
        fquestion = new QLabel(QStringLiteral("Do you want to continue ?"), this);
        layout->addWidget(fheadline);
        layout->addWidget(fquestion);
        auto* buttons = new QHBoxLayout;
        fgauge = new QProgressBar(this);
        // The range matches advancegauge, which cycles through 1 to 5.
        fgauge->setRange(0, 5);
        fgauge->setTextVisible(false);
        fgauge->setToolTip(QStringLiteral("Upgrade Old Maps"));
        fgauge->hide();
        fupdatebtn = new QPushButton(QStringLiteral("Update"), this);
        fcancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
        buttons->addWidget(fgauge);
        buttons->addStretch();
        buttons->addWidget(fupdatebtn);
        buttons->addWidget(fcancelbtn);
        layout->addLayout(buttons);
        auto* status = new QStatusBar(this);
        status->setSizeGripEnabled(false);
        fmapbar = new QProgressBar(status);
        fmapbar->setToolTip(QStringLiteral("Map Set Progress"));
        ffilebar = new QProgressBar(status);
        ffilebar->setToolTip(QStringLiteral("Map Files Progress"));
        for (QProgressBar* bar : {fmapbar, ffilebar}) {
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setFormat(QStringLiteral("%p%"));
            status->addWidget(bar, 1);
        }
        layout->addWidget(status);
        connect(fupdatebtn, &QPushButton::clicked, this, [this] { continuetbtnClick(); });
        connect(fcancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });

        fcanceltag = 0;
        if (fcomms) {
            // The callbacks capture this and may arrive on delivery threads, so the request object
            // has to be removed before the dialog is gone; FormDestroy does that with the id kept
            // below.
            requestcomms = fcomms->addRequestObject(
                QString(), [this](const QString& text) { processrequestmessage(text); },
                [this](zqClientRequestObject*) { requesttimeoutproc(); },
                [this](zqClientRequestObject*) { requestcommscancel(); });
            if (requestcomms) {
                requestcomms->setOnRequestsEmpty([this](zqClientRequestObject*) { requestscompleted(); });
                frequestid = requestcomms->RequestID();
            }
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.FormCreate : ") + messageof(e), &e);
    }
}

void Tmapupgradeform::FormDestroy()
{
    // fstopping goes up before the join, so the worker leaves its loops at the next test and late
    // replies are ignored. The join comes before the request object is removed and before the
    // members are destroyed, because the worker uses both. It can block for as long as the
    // download in progress takes.
    fstopping = true;
    floopflag = false;
    if (fworker.joinable())
        fworker.join();
    try {
        if (fcomms && requestcomms)
            fcomms->removeRequestObject(frequestid);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.FormDestroy remove requestcomms : ") + messageof(e), &e);
    }
    requestcomms = nullptr;
}

void Tmapupgradeform::showEvent(QShowEvent* event)
{
    // Read when the dialog is shown, so the caller has to set forcedvalidate between construction
    // and show.
    if (forcedvalidate)
        fheadline->setText(QStringLiteral("Maps need to be Validated"));
    QDialog::showEvent(event);
}

QString Tmapupgradeform::headline() const
{
    return fheadline->text();
}

int Tmapupgradeform::mapsetprogress() const
{
    return fmapbar->value();
}

int Tmapupgradeform::fileprogress() const
{
    return ffilebar->value();
}

// The first one set wins: the dialog's own fopts, then the options of the map checks, then those
// of the process.
aoptionsobj& Tmapupgradeform::opts() const
{
    if (fopts)
        return *fopts;
    aoptionsobj* o = mapcheckservices().opts;
    return o ? *o : options();
}

void Tmapupgradeform::showinfo(const QString& text, ataskicons icon)
{
    // The worker and the delivery threads call this too, so the message is shown from the dialog's
    // thread, and finfomessage is read only there.
    post([this, text, icon] {
        if (finfomessage)
            finfomessage(text, icon);
        else
            displayinfomsg(text, icon, false);
    });
}

void Tmapupgradeform::post(std::function<void()> fn)
{
    // Always queued, even when called on the dialog's own thread: fn runs after the caller returns
    // to the event loop, and calls posted by one thread keep their order. With this as the
    // receiver, Qt drops what is still queued when the dialog is destroyed.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void Tmapupgradeform::writeerror(const QString& text)
{
    logfaults(QStringLiteral("Tmapupgradeform : ") + text);
}

void Tmapupgradeform::logerror(const QString& text, const std::exception& e)
{
    logfaults(QStringLiteral("Tmapupgradeform : ") + text + messageof(e), &e);
}

// ---------------------------------------------------------------- buttons and replies

void Tmapupgradeform::continuetbtnClick()
{
    try {
        // A click is ignored while a request is waiting for its reply or a worker is running, so
        // one reply leads to one upgrade.
        if (fupgradebusy || fworkerbusy || (requestcomms && requestcomms->ResponseActive()))
            return;
        // The application id and the version form an inner message, which is packed and carried in
        // PACDATA of the outer request.
        QString pac = addxmltag(QString(), QStringLiteral("APP"), fcomms ? fcomms->AppID() : QString());
        pac = addxmltag(pac, QStringLiteral("VER"), buildfullversion());
        QString msg = packmsgid(ccfuncrequest);
        msg = addxmltag(msg, QStringLiteral("DATAID"), QStringLiteral("MAPUPGRADESERVERS"));
        msg = addxmltag(msg, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(pac));
        if (!requestcomms || !requestcomms->sendmessage(msg, true, requestwaitms, false, 0)) {
            showinfo(QStringLiteral("Unable to send Map Upgrade Request"), ttierror);
            return;
        }
        // The flags are set only after a successful send; after a failed one Cancel still closes
        // the dialog and Update can be tried again.
        fcanceltag = 1;
        fupgradebusy = true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.continuetbtnClick : ") + messageof(e), &e);
    }
}

// With the tag at 0 nothing is under way and the dialog closes. Otherwise the dialog stays open
// and only the loop flag falls; the worker sees that between files and map sets, so a file being
// replaced is finished first.
void Tmapupgradeform::cancelbtnClick()
{
    if (fcanceltag.load() == 0)
        QDialog::reject();
    else
        floopflag = false;
}

// Esc arrives here and follows the same rule as the button. cancelbtnClick names QDialog::reject
// explicitly, since a plain reject() would come back here without end.
void Tmapupgradeform::reject()
{
    cancelbtnClick();
}

void Tmapupgradeform::processrequestmessage(const QString& text)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::value(QStringLiteral("Tmapupgradeform processrequestmessage"), text);
        const std::uint32_t id = unpackmsgid(text);
        // The body begins after the first two characters of the text, and its "rno" tag is taken
        // out before the rest is used.
        QString msg = deletexmltag(text.mid(2), QStringLiteral("rno"));
        switch (id) {
        case crerror:
            showinfo(msg, ttierror);
            break;
        case 1:
            post([msg] { displayinfomsg(msg, ttiinfo, false); });
            break;
        case crserverresult: {
            const QString hosts = unpackifpacked(msg);
            // The upgrade is started from the dialog's thread because performupgrade joins and
            // reassigns fworker, which two threads must not do at once.
            post([this, hosts] { performupgrade(hosts); });
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.processrequestmessage : ") + messageof(e), &e);
    }
}

void Tmapupgradeform::requesttimeoutproc()
{
    try {
        post([this] {
            fcanceltag = 0;
            // The exchange both clears the flag and tells whether a request was still marked as
            // pending, so a repeated timeout brings up no second message.
            if (!fstopping && fupgradebusy.exchange(false))
                showinfo(QStringLiteral("Upgrade Request has Timed Out"), ttierror);
        });
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.requesttimeoutproc : ") + messageof(e), &e);
    }
}

void Tmapupgradeform::requestcommscancel()
{
    try {
        post([this] {
            if (fstopping)
                return;
            fupgradebusy = false;
            fcanceltag = 0;
            showinfo(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"),
                     ttierror);
        });
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform.requestcommscancel : ") + messageof(e), &e);
    }
}

// Nothing hangs on the queue running empty: replies, timeouts and cancellations each have their
// own procedure.
void Tmapupgradeform::requestscompleted() {}

// ---------------------------------------------------------------- the upgrade

void Tmapupgradeform::setfilebar(int value)
{
    post([this, value] {
        // The bar's value is compared inside the posted call, since widgets may only be touched on
        // the dialog's thread.
        if (ffilebar->value() != value)
            ffilebar->setValue(value);
    });
}

void Tmapupgradeform::setmapbar(int value)
{
    post([this, value] {
        if (fmapbar->value() != value)
            fmapbar->setValue(value);
    });
}

void Tmapupgradeform::advancegauge()
{
    int value;
    {
        std::lock_guard g(fshared->m);
        // Wraps to 1 and not to 0, so the gauge never looks empty while work goes on: 1, 2, 3, 4,
        // 5, 1. The total number of steps is not known in advance.
        fshared->gauge = fshared->gauge >= 5 ? 1 : fshared->gauge + 1;
        value = fshared->gauge;
    }
    post([this, value] { fgauge->setValue(value); });
}

void Tmapupgradeform::performupgrade(const QString& reply)
{
    // The exchange lets only one caller through until the worker's end clears the flag again.
    if (fworkerbusy.exchange(true))
        return;
    fcanceltag = 1;
    floopflag = false;
    // A finished thread stays joinable, and assigning to a joinable std::thread ends the program,
    // so the earlier run is joined first. The wait is short, because the worker's busy flag is
    // cleared only when its work is over.
    if (fworker.joinable())
        fworker.join();
    fworker = std::thread([this, reply] { runupgrade(reply); });
}

void Tmapupgradeform::runupgrade(const QString& reply)
{
    bool success = true;
    bool cancelled = false;
    try {
        // findvalidhost picks the server from the reply's hosts here on the worker, so the dialog
        // stays responsive meanwhile. An empty reply or no comms engine counts as no server.
        const QString server = reply.trimmed().isEmpty() || !fcomms ? QString() : fcomms->findvalidhost(reply);
        if (server.isEmpty()) {
            showinfo(QStringLiteral("Map Upgrade unable to obtain Upgrade Server ID"), ttierror);
            post([this] { fcanceltag = 0; });
            fworkerbusy = false;
            return;
        }
        floopflag = true;
        post([this] {
            fmapbar->setValue(0);
            ffilebar->setValue(0);
            fmapbar->setTextVisible(true);
            ffilebar->setTextVisible(true);
        });
        const QString root = fengine.rootfolder();
        bool forced = forcedvalidate;
        // Migration comes before the map list is walked, because it renames layer files and leaves
        // the markers that upgrademapset looks for. The flag is saved straight afterwards, so
        // later runs skip it.
        if (!opts().oldmapcheckdone) {
            post([this] { fgauge->show(); });
            checkforoldmaps(root, root);
            post([this] { fgauge->hide(); });
            opts().oldmapcheckdone = true;
            opts().save(QStringLiteral("oldmapcheck"));
            // Every map set with a folder is now checked whatever its date, so the freshly
            // migrated ones are compared with the service and their markers are used up.
            forced = true;
            forcedvalidate = true;
        }
        const QList<amaprecord> list = fengine.maplist();
        // fstopping is tested as well because this method raises floopflag itself, which could
        // undo the clearing done by FormDestroy.
        for (int n = 0; n < list.size() && floopflag && !fstopping; ++n) {
            const amaprecord& r = list[n];
            tmaplistobject entry;
            entry.mapid = r.mapid;
            entry.folder = r.folder;
            entry.lastupdated = r.mapdate;
            const QString folder = mapfolderpath(root, entry.folder);
            if (folder.isEmpty()) {
                // A map without a usable folder is logged and passed over; it does not turn the
                // whole upgrade into a failure.
                logfaults(QStringLiteral("Tmapupgradeform continuetbtnClick : Map ") + mapidtext(entry.mapid) +
                          QStringLiteral(" has no folder details"));
            } else {
                vo::debuglog::value(QStringLiteral("Map Folder"), entry.folder);
                vo::debuglog::value(QStringLiteral("Map Date"), qint64(entry.lastupdated));
                const QString mdb = findnocase(folder, QStringLiteral("map.mdb"));
                // Unless forced, only the date of map.mdb decides: a missing database, or a day
                // number other than the map's listed date, sends the set to the full file check. A
                // set whose dates agree costs no request to the server.
                bool check = forced || !QFileInfo::exists(mdb);
                if (!check) {
                    const std::uint32_t date = date2int(zqgetfiledate(mdb, ftcreate));
                    vo::debuglog::value(QStringLiteral("File Date"), qint64(date));
                    check = date != entry.lastupdated;
                }
                // A failed set is remembered for the final message, but the remaining sets are
                // still processed.
                if (check && !upgrademapset(entry, server, entry.mapid == kclientmapid))
                    success = false;
            }
            // Counts skipped sets too, so the bar reaches 100 at the end: after the second of
            // three maps it shows 67.
            setmapbar(int(std::lround(double(n + 1) / double(list.size()) * 100.0)));
            setfilebar(100);
        }
        // Read before floopflag is lowered below, since a flag already down at this point means
        // that Cancel was used.
        cancelled = !floopflag;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform performupgrade : ") + messageof(e), &e);
        success = false;
        cancelled = false;
    }
    const bool wascancelled = cancelled && !fstopping;
    floopflag = false;
    // The flags are released on the dialog's thread together with the result, so no new upgrade
    // can begin between the two. A cancelled run leaves the dialog open with empty bars and shows
    // no message.
    post([this, wascancelled, success] {
        fcanceltag = 0;
        fworkerbusy = false;
        if (wascancelled) {
            fmapbar->setValue(0);
            ffilebar->setValue(0);
            fmapbar->setTextVisible(false);
            ffilebar->setTextVisible(false);
            return;
        }
        if (success)
            showinfo(QStringLiteral("Map Upgrade was successful"), ttiinfo);
        else
            showinfo(QStringLiteral("Map Upgrade was not successful"), ttierror);
        // Posted once more so that it queues behind the message showinfo has just posted; calling
        // done directly would close the dialog before the message was started.
        post([this] { done(QDialog::Accepted); });
    });
}

// Fetches the list of a set's files and checks them one by one. False means the list could not be
// had, a file could not be replaced or an exception came up; a stop by Cancel still returns true,
// and runupgrade recognises it by floopflag.
bool Tmapupgradeform::upgrademapset(const tmaplistobject& entry, const QString& server, bool client)
{
    const QString versionfile = QDir::fromNativeSeparators(opts().scratchfolder) + QStringLiteral("/mapversion") +
                                mapidtext(entry.mapid) + QStringLiteral(".dat");
    bool result = false;
    try {
        if (client)
            vo::debuglog::message(QStringLiteral("upgradeclientmapset"));
        else
            vo::debuglog::value(QStringLiteral("upgrademapset "), qint64(entry.mapid));
        setfilebar(0);
        const QString folder = mapfolderpath(fengine.rootfolder(), entry.folder);
        bool oldmap = false;
        if (!client) {
            // The marker left by checkforoldmaps holds for one pass only. It is removed at once,
            // and the next pass compares date, CRC and size as usual.
            const QString marker = findnocase(folder, QStringLiteral("oldmap.txt"));
            if (QFileInfo::exists(marker)) {
                vo::debuglog::message(QStringLiteral("OLDMAP File indicator Found"));
                oldmap = true;
                QFile::remove(marker);
            }
        }
        QDir().mkpath(QFileInfo(versionfile).absolutePath());
        // A list left from an earlier run would otherwise satisfy the existence test after the
        // download.
        QFile::remove(versionfile);
        // A client map set is asked for by folder, user and date, the others by map id and date.
        const QString request =
            client ? buildxmlstr({entry.folder, QString::number(fcomms ? fcomms->UserID() : 0),
                                  QString::number(entry.lastupdated)},
                                 QStringLiteral("DS"))
                   : buildxmlstr({mapidtext(entry.mapid), QString::number(entry.lastupdated)}, QStringLiteral("DS"));
        const QString command = client ? QStringLiteral("MAPCLIENTVERSION") : QStringLiteral("MAPSETVERSION");
        if (!fcomms || !fcomms->retrievefile(server, request, versionfile, command, downloadwaitms) ||
            !QFileInfo::exists(versionfile)) {
            vo::debuglog::message(QStringLiteral("Upgrademapset - File list was not downloaded"));
            QFile::remove(versionfile);
            return false;
        }
        vo::debuglog::message(client ? QStringLiteral("Version File for Client Mapset Downloaded")
                                     : QStringLiteral("Version File for Mapset Downloaded"));
        // Made before the first record, because staysinside refuses everything while the folder
        // does not exist.
        QDir().mkpath(folder);
        const QStringList lines = readmapversionfile(versionfile);
        int count = 0, done = 0, shown = 0;
        bool failed = false;
        for (const QString& line : lines) {
            if (!floopflag || fstopping)
                break;
            if (line.trimmed().isEmpty())
                continue;
            vo::debuglog::value(QStringLiteral("Read Version Record"), line.trimmed());
            amapversionrecord record;
            // count is handed to the reader along with the record; while it is 0 the files are
            // still processed, but the bar does not move.
            const amapversionline kind = readmapversionline(line, record, count);
            if (kind == mvlcount)
                continue;
            // A line that cannot be read is logged and skipped, so the rest of the list is still
            // worked through.
            if (kind != mvlrecord) {
                writeerror(QStringLiteral("upgrademapset : Map ") + mapidtext(entry.mapid) +
                           QStringLiteral(" version line is no file record: ") + line.trimmed());
                continue;
            }
            // A name from the service must stay inside the map set folder.
            QString path = mapfolderpath(folder, record.filename);
            if (path.isEmpty() || !staysinside(folder, path)) {
                writeerror(QStringLiteral("upgrademapset : Map ") + mapidtext(entry.mapid) +
                           QStringLiteral(" refused file \"") + record.filename + QStringLiteral("\""));
                continue;
            }
            const QFileInfo target(path);
            // Finds a file already present under different upper or lower case, so it is replaced
            // rather than joined by a second copy.
            path = findnocase(target.absolutePath(), target.fileName());
            vo::debuglog::value(QStringLiteral("Upgrade File"), path);
            TNameLock lock;
            // The lock covers both the comparison and the replacement, so another holder of the
            // same name cannot change the file in between. It is released before ffiledone runs.
            lock.Enter(path);
            bool download = false;
            if (!QFileInfo::exists(path)) {
                if (!client)
                    vo::debuglog::message(QStringLiteral("File Not Exist"));
                download = true;
            } else if (oldmap) {
                vo::debuglog::message(QStringLiteral("Old Map Update"));
                // Files of a migrated set are accepted as they are and merely given the service's
                // date; neither CRC nor size is looked at in this pass.
                zqsetfiledate(path, int2date(record.filedate));
            } else {
                std::uint32_t crc = 0;
                // The cheap test comes first: a different date settles the matter, and the whole
                // file is read for its CRC only when the dates agree.
                const bool same = date2int(zqgetfiledate(path, ftcreate)) == record.filedate &&
                                  filecrc32(path, crc) && crc == record.crc &&
                                  QFileInfo(path).size() == record.size;
                if (!same) {
                    if (!client)
                        vo::debuglog::message(QStringLiteral("Data Does not Match"));
                    download = true;
                }
            }
            const QString name = QString(record.filename).replace(QLatin1Char('\\'), QLatin1Char('/'));
            // The first file that cannot be replaced ends this set. Files already replaced stay in
            // place, and a later check finds them matching.
            if (download && !upgrademapfile(entry, server, name, path, record.filedate, client)) {
                lock.Leave();
                failed = true;
                break;
            }
            lock.Leave();
            if (ffiledone)
                ffiledone(path);
            if (count != 0) {
                ++done;
                const int value = int(std::lround(double(done) / double(count) * 100.0));
                // Posts only when the rounded percentage changes: with 1000 files, 10 and 11 done
                // both give 1, so the second sends nothing.
                if (value != shown) {
                    shown = value;
                    setfilebar(value);
                }
            }
        }
        result = !failed;
    } catch (const std::exception& e) {
        logfaults((client ? QStringLiteral("Tmapupgradeform performupgrade upgradeclientmapset : ")
                          : QStringLiteral("Tmapupgradeform performupgrade upgrademapset : ")) +
                      messageof(e),
                  &e);
        result = false;
    }
    // Reached after success, failure and exception alike, so the list does not stay in the scratch
    // folder.
    QFile::remove(versionfile);
    return result;
}

bool Tmapupgradeform::upgrademapfile(const tmaplistobject& entry, const QString& server, const QString& name,
                                     const QString& path, std::uint32_t date, bool client)
{
    // Declared outside the try so that the handler can restore from it. "roads.shp" and
    // "roads.dbf" both map to "roads.ice", and likewise to "roads.zip", so files of one layer must
    // be replaced one after another and never in parallel.
    const QString backup = withextension(path, QStringLiteral(".ice"));
    try {
        vo::debuglog::value(client ? QStringLiteral("Upgrade Client Mapfile") : QStringLiteral("Upgrade Mapfile"),
                            name);
        const QString zip = withextension(path, QStringLiteral(".zip"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        const bool hadfile = QFileInfo::exists(path);
        if (hadfile) {
            // QFile::rename does not overwrite, so a leftover backup has to go first. If the
            // current file cannot be moved aside, nothing is downloaded.
            QFile::remove(backup);
            if (!QFile::rename(path, backup))
                throw std::runtime_error(("Unable to back up " + path).toStdString());
        }
        const QString request = client ? buildxmlstr({entry.folder, name}, QStringLiteral("DS"))
                                       : buildxmlstr({mapidtext(entry.mapid), name}, QStringLiteral("DS"));
        const bool fetched = retrievemapfile(
            fcomms, server, client ? QStringLiteral("MAPCLIENTDOWNLOAD") : QStringLiteral("MAPSETDOWNLOAD"),
            request, downloadwaitms, zip, name, path);
        // Both the reported success and the file itself are required before the backup is given
        // up.
        if (fetched && QFileInfo::exists(path)) {
            QFile::remove(backup);
            // The file takes the date from the version record, which upgrademapset compares on the
            // next check.
            zqsetfiledate(path, int2date(date));
            return true;
        }
        // Whatever a failed download left at the path is removed first, since the rename that
        // brings the backup back would fail on an existing file.
        QFile::remove(path);
        if (hadfile)
            QFile::rename(backup, path);
        return false;
    } catch (const std::exception& e) {
        logfaults((client ? QStringLiteral("Tmapupgradeform performupgrade upgradeclientmapfile : ")
                          : QStringLiteral("Tmapupgradeform performupgrade upgrademapfile : ")) +
                      messageof(e),
                  &e);
        // Restores only when the path is empty, so a file that did arrive before the exception is
        // kept.
        if (QFileInfo::exists(backup) && !QFileInfo::exists(path))
            QFile::rename(backup, path);
    }
    return false;
}

// ---------------------------------------------------------------- old map sets

void Tmapupgradeform::checkforoldmaps(const QString& root, const QString& folder)
{
    try {
        advancegauge();
        const QDir dir(folder);
        const QString mdb = findnocase(folder, QStringLiteral("map.mdb"));
        if (QFileInfo(mdb).isFile()) {
            QStringList layers;
            for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
                const QString n = f.fileName();
                if (f.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) != 0 || n.isEmpty())
                    continue;
                const QChar c = n.front();
                // Old layers are known by a name starting with a digit, dot or sign. Migrated ones
                // start with "M", so a second walk does not take them again.
                if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')))
                    continue;
                if (isSHPEncrypted(f.filePath()))
                    continue;
                layers << f.completeBaseName();
            }
            if (!layers.isEmpty()) {
                const QString below = QDir(root).relativeFilePath(folder);
                // The backup mirrors the place below the root: "root/12" goes to "root/backup/12",
                // and the root itself to "root/backup". A folder is handled before its subfolders,
                // so clearing the root's backup cannot wipe one made for a subfolder in the same
                // walk.
                const QString backup =
                    QDir::cleanPath(root + QStringLiteral("/backup/") + (below == QLatin1String(".") ? QString() : below));
                QDir(backup).removeRecursively();
                QDir().mkpath(backup);
                // The database is copied before its layer names are changed, so the backup holds
                // names that fit the files beside it.
                QFile::copy(mdb, backup + QLatin1Char('/') + QFileInfo(mdb).fileName());
                for (const QString& b : layers) {
                    for (const char* ext : {".shp", ".dbf", ".prj", ".shx"}) {
                        const QString source = findnocase(folder, b + QLatin1String(ext));
                        // Renaming moves the four layer files out of the set, so the clean-up
                        // below, which deletes by layer name, no longer finds them here.
                        if (QFileInfo::exists(source))
                            QFile::rename(source, backup + QLatin1Char('/') + b + QLatin1String(ext));
                    }
                    // What is left of the layer goes; "12.*" is not a file of layer "1".
                    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden))
                        if (f.fileName().startsWith(b + QLatin1Char('.')))
                            QFile::remove(f.filePath());
                    for (const char* ext : {".shp", ".dbf", ".prj", ".shx"}) {
                        const QString source = backup + QLatin1Char('/') + b + QLatin1String(ext);
                        // Copies rather than moves, so the originals stay in the backup: "12.shp"
                        // is kept there and comes back to the set as "M12.shp".
                        if (QFileInfo::exists(source))
                            QFile::copy(source, folder + QStringLiteral("/M") + b + QLatin1String(ext));
                    }
                    advancegauge();
                }
                vo::db::Database db;
                db.setFileName(mdb);
                db.setOpenMode(vo::db::Database::OpenMode::keepjournal);
                try {
                    db.open();
                    // SQL's "||" joins texts ("+" would add numbers).
                    db.execute(QStringLiteral("UPDATE layers SET filename='M'||filename"));
                    db.close();
                } catch (const std::exception& e) {
                    writeerror(messageof(e));
                }
                // Tells upgrademapset that this set was migrated, so it stamps the files present
                // instead of comparing them.
                const QString marker = folder + QStringLiteral("/oldmap.txt");
                QFile out(marker);
                if (out.open(QIODevice::WriteOnly))
                    out.write("Velmora Old Map Upgraded");
                out.close();
                vo::debuglog::message(QFileInfo::exists(marker) ? QStringLiteral("OLD Map Indicator Written")
                                                                : QStringLiteral("OLD Map Indicator MISSING !!!!!!!"));
                advancegauge();
            }
        }
        for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            // Links are not followed, as they could lead out of the tree or round in a circle, and
            // "backup" is where this walk puts its own output.
            if (sub.isSymLink() || excludedfolder(sub.fileName(), {"backup", "clients", "google"}))
                continue;
            checkforoldmaps(root, sub.filePath());
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapupgradeform performupgrade checkforoldmaps : ") + messageof(e), &e);
    }
}
