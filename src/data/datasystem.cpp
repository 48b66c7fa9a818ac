/*
 * Implements the central data module: it owns the daily system database, the managers that work on
 * it, and the shared message and replay-frame services. The constructor builds components step by
 * step, and opening the system database later replaces the file and creates the managers, which
 * are always freed before the database changes or goes away. Server commands and downloaded
 * packages arrive as tagged text, become SQL or tables in that database, and open tables are then
 * refreshed. Nearly all routines catch their own exceptions and report through one error
 * procedure, so a failure shows up in the log or an error text.
 */
#include "data/datasystem.h"

#include "data/accessfunc.h"
#include "data/addeditopener.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_tables.h"
#include "data/datasystem_maps.h"
#include "data/notifycontrol.h"
#include "data/notifymanager.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/zipfile/zipfile.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>

using vo::db::Database;
using vo::db::DbError;
using vo::db::Query;

Tdatasystem* datasystem = nullptr;

namespace {

// Largest table, header or file entry of a data package that is unpacked: an
// archive is outside input and may claim any size.
constexpr qint64 kPackageEntryLimit = qint64(256) << 20;

// The path inside the package's file folder that an entry name stands for
// ("sub\\x.txt" is "sub/x.txt"); empty when the name is empty or would lead
// outside the folder (a ".." part, an absolute path).
QString packagefilepath(const QString& entry)
{
    QString n = entry;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/')))
        return QString();
    QStringList parts;
    // Empty and "." parts are dropped, so "a//./b" becomes "a/b". One ".." refuses the whole name,
    // even for "a/../b", which would stay inside the folder.
    for (const QString& part : n.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return QString();
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

// Counts a running extraction with the controller, when there is one.
struct ExtractionGuard {
    // Without a controller the extraction is always admitted. The result of add is kept because
    // the destructor may call remove only after a successful add; otherwise the controller's count
    // would go wrong.
    explicit ExtractionGuard(zqthreadcontroller* c) : controller(c) { admitted = !c || c->add(); }
    ~ExtractionGuard()
    {
        if (controller && admitted)
            controller->remove();
    }
    bool stopping() const { return controller && controller->Stopping(); }
    zqthreadcontroller* controller;
    bool admitted = false;
};

} // namespace

QString Tdatasystem::errortext(const std::exception& e)
{
    // A database error carries its message as a QString, which is returned as it is; the text of
    // other exceptions is decoded from the local 8-bit encoding.
    if (const auto* d = dynamic_cast<const DbError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

Tdatasystem::Tdatasystem(QObject* parent) : QObject(parent), ftoday([] { return QDate::currentDate(); })
{
    // Comes before the steps below, because they and the routines they call may use the database,
    // image lists and message box.
    createcomponents();
    registerdatamodulehooks(this);
    // Each step has its own error handler: a failing step leaves its field
    // empty and the next one runs.
    auto step = [this](const char* name, const std::function<void()>& body, const std::function<void()>& onfail) {
        try {
            body();
        } catch (const std::exception& e) {
            // The field is put back to empty before logging, so no half-made object is left behind
            // when the error procedure runs.
            if (onfail)
                onfail();
            logerror(QStringLiteral("Tdatasystem.DataModuleCreate ") + QLatin1String(name) + QStringLiteral(" create : ")
                         + errortext(e),
                     &e);
        }
    };
    mapversionbusy = false;
    PosDescription = nullptr;
    ImageEngine.reset();
    const QString webfolder = webmapfolder();
    step("directionimages", [this] { builddirectionimages(); }, {});
    step("buildstatusimages", [this, &webfolder] { buildstatusimages(webfolder, true); }, {});
    step("buildgoogledirectionimages", [this, &webfolder] {
        googledirectionlist.clear();
        buildgoogledirectionimages(webfolder);
    }, {});
    step("PosDescription", [this] {
        if (adatamapengine* engine = registeredmapengine())
            PosDescription = engine->createsearchobject();
    }, [this] { PosDescription = nullptr; });
    step("Livestream Object List", [this] { replaystreamobjects.clear(); }, {});
    step("Image Engine", [this] {
        // With no factory registered the module simply has no image engine. Folder names are
        // passed as empty strings while the options object does not exist yet.
        if (const auto factory = videoimageenginefactory()) {
            const aoptionsobj* o = optionsifcreated();
            auto errorproc = [this](const QString& t, const std::exception* e) { logerror(t, e); };
            ImageEngine = factory(errorproc, o ? o->videodllfolder : QString(), o ? o->tmpfilesfolder : QString());
            if (ImageEngine)
                ImageEngine->setimagesize(352, 240);
        }
    }, [this] { ImageEngine.reset(); });
}

// The components every step and routine works with: the system database and
// its query, the image lists, the message box.
void Tdatasystem::createcomponents()
{
    // Each component has its own try block: a database that cannot be made still leaves the image
    // lists and the message box to report with.
    try {
        systemdb = new Database();
        systemdb->setDatabaseName(QStringLiteral("systemdb"));
        systemdb->setMultiUser(true);
        systemdb->setSessionName(QStringLiteral("Default"));
        cmdq = new Query(systemdb);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.DataModuleCreate systemdb create : ") + errortext(e), &e);
    }
    try {
        createimagelists();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.DataModuleCreate image lists create : ") + errortext(e), &e);
    }
    try {
        systemmessages = new tstackedmessagebox(this);
        systemmessages->setimages(PngImage32x32);
        systemmessages->onclick = [this](tstackedmessagebox* box, int index) { systemmessagesClick(box, index); };
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.DataModuleCreate systemmessages create : ") + errortext(e), &e);
    }
}

// Teardown goes from users to what they use: the managers go before the database they were given,
// and cmdq goes before systemdb, on which it was made. Exceptions are caught on the way, since one
// leaving a destructor ends the program.
Tdatasystem::~Tdatasystem()
{
    waitmapstatusimages();
    unregisterdatamodulehooks(this);
    freemanagers();
    try {
        // The search object belongs to the map engine and is handed back, not deleted. If no
        // engine is registered any more, the pointer is just cleared.
        if (PosDescription)
            if (adatamapengine* engine = registeredmapengine())
                engine->deletesearchobject(PosDescription);
        PosDescription = nullptr;
    } catch (...) {
    }
    replaystreamobjects.clear();
    try {
        if (ImageEngine) {
            // Pausing comes before waiting, and waiting before the reset, so that a request still
            // being processed gets time to finish before the engine is destroyed.
            ImageEngine->setpaused(true);
            ImageEngine->waitfornotbusy();
            ImageEngine.reset();
        }
    } catch (...) {
    }
    googledirectionlist.clear();
    delete systemmessages;
    systemmessages = nullptr;
    delete cmdq;
    cmdq = nullptr;
    delete systemdb;
    systemdb = nullptr;
}

void Tdatasystem::freemanagers()
{
    // The live position hook leads into the asset table manager.
    try {
        // The hook holds a plain pointer to the asset manager, so it is replaced by an empty
        // function before that manager is released below.
        if (AssetTableManager)
            if (adatalivestreammanager* live = livestreammanager())
                live->setlivepositionrxproc({});
    } catch (...) {
    }
    // Releases one manager and keeps any exception to itself, so the managers after it are still
    // freed.
    const auto release = [this](auto& manager, const char* name) {
        try {
            manager.reset();
        } catch (const std::exception& e) {
            logerror(QStringLiteral("Tdatasystem free ") + QLatin1String(name) + QStringLiteral(" : ") + errortext(e), &e);
        } catch (...) {
        }
    };
    release(AssetTableManager, "AssetTableManager");
    release(VideoDownloadManager, "VideoDownloadManager");
    release(AlarmManager, "AlarmManager");
    release(NotifyControl, "NotifyControl");
    // Takes back the registration only if it is this module's own channel; one registered by
    // somebody else stays. Unregistering before the reset keeps the registry from pointing at a
    // destroyed object.
    if (fdownloadchannel && downloadchannel() == fdownloadchannel.get())
        registerdownloadchannel(nullptr);
    fdownloadchannel.reset();
}

void Tdatasystem::createmanagers()
{
    // Makes one manager; a failure is logged, leaves that manager null and lets the others be
    // made. Code using a manager therefore has to expect null.
    const auto make = [this](const char* name, const auto& create) {
        try {
            create();
        } catch (const std::exception& e) {
            logerror(QStringLiteral("Tdatasystem.opensystemdatabase ") + QLatin1String(name) + QStringLiteral(" create : ")
                         + errortext(e),
                     &e);
        } catch (...) {
            logerror(QStringLiteral("Tdatasystem.opensystemdatabase ") + QLatin1String(name) + QStringLiteral(" create : unknown error"));
        }
    };
    // An already registered channel takes precedence. This one is made only when there is an
    // engine to carry it, and freemanagers removes it again.
    if (fcommsengine && !downloadchannel()) {
        fdownloadchannel = std::make_unique<acommsdownloadchannel>(fcommsengine);
        registerdownloadchannel(fdownloadchannel.get());
    }
    const aoptionsobj* o = optionsifcreated();
    // Without settings the position store sits where the settings would put it.
    const QString positionfolder = o && !o->positionfolder.isEmpty() ? o->positionfolder
                                                                     : datafolder() + QStringLiteral("/PositionData");
    make("AssetTableManager", [&] {
        AssetTableManager = std::make_unique<aassettablemanager>(this, positionfolder, fcommsengine);
        if (adatalivestreammanager* live = livestreammanager()) {
            aassettablemanager* manager = AssetTableManager.get();
            // Captures the manager by plain pointer; freemanagers clears this hook before it
            // destroys the manager.
            live->setlivepositionrxproc([manager](const QString& position) { manager->addpositionrecord(position); });
        }
    });
    make("VideoDownloadManager", [&] {
        VideoDownloadManager = std::make_unique<anotificationmanager>(
            QStringLiteral("Video Manager"), this, ccvideodownloads, QStringLiteral("VIDEODWNMSG"), fcommsengine);
        anotificationmanager* manager = VideoDownloadManager.get();
        manager->setOnNotifyMessage([manager](const QString& text) { manager->processvideonotifymessage(text); });
    });
    make("AlarmManager", [&] {
        AlarmManager = std::make_unique<anotificationmanager>(QStringLiteral("Alarm Manager"), this, ccalarms,
                                                             QStringLiteral("ALARMMSG"), fcommsengine);
    });
    make("NotifyControl", [&] { NotifyControl = std::make_unique<anotificationcontrol>(systemdb, fcommsengine, this); });
}

// The leading "::" selects the free function of the same name; without it the name would resolve
// to this member. The three wrappers below do the same.
void Tdatasystem::checkmapversion(QObject* sender) { ::checkmapversion(*this, sender); }
void Tdatasystem::upgrademaps(QObject* sender) { ::upgrademaps(*this, sender); }
bool Tdatasystem::upgradeclientmaps(QObject* sender) { return ::upgradeclientmaps(*this, sender); }
void Tdatasystem::setupwhatsnew(QObject* sender) { ::setupwhatsnew(*this, sender); }

void Tdatasystem::logerror(const QString& text, const std::exception* e) const
{
    // Called from catch handlers and from the destructor, so nothing may escape: an exception
    // thrown by the error procedure itself is dropped.
    try {
        if (ferrorproc)
            ferrorproc(text, e);
        else
            logfaults(text, e);
    } catch (...) {
    }
}

QString Tdatasystem::datafolder() const
{
    // The first folder that is not empty wins: the one set on this module, then the scratch folder
    // of the options, then the application's data directory.
    QString folder = fdatafolder;
    if (folder.isEmpty())
        if (const aoptionsobj* o = optionsifcreated())
            folder = o->scratchfolder;
    if (folder.isEmpty())
        folder = vo::paths::dataDir();
    return stripTrailingSeparators(folder);
}

QString Tdatasystem::webmapfolder() const
{
    if (!fwebmapfolder.isEmpty())
        return fwebmapfolder;
    const aoptionsobj* o = optionsifcreated();
    QString maps = o ? o->mapfolder : QString();
    // Backslashes are turned first, so "D:\Maps" gives "D:/Maps/Google". Without a map folder, or
    // with only "/", the result is empty instead of a "/Google" at the root.
    maps.replace(QLatin1Char('\\'), QLatin1Char('/'));
    maps = stripTrailingSeparators(maps);
    return maps.isEmpty() || maps == QLatin1String("/") ? QString() : maps + QStringLiteral("/Google");
}

QString Tdatasystem::systemdatabasefile() const
{
    return systemdb ? systemdb->fileName() : QString();
}

void deletesystemdatabases(const QString& folder)
{
    static const QRegularExpression made(QStringLiteral("^System_[0-9]{8}\\.VDB(-wal|-shm)?$"));
    QDir dir(folder);
    // The wildcard only narrows the listing; the expression decides. "System_12345678.VDB-wal" is
    // removed, while "System_old.VDB" and "System_1234.VDB" stay because exactly eight digits are
    // required.
    for (const QString& name : dir.entryList({QStringLiteral("System_*")}, QDir::Files))
        if (made.match(name).hasMatch())
            dir.remove(name);
}

// Closes and deletes the old database, opens an empty one named after today and creates the
// managers on it. The order matters: managers, query and database let go of the old file before it
// is removed. When a step throws, the error is logged and no managers exist afterwards, since they
// are created last.
void Tdatasystem::opensystemdatabase()
{
    try {
        if (!systemdb)
            throw DbError(QStringLiteral("No system database"));
        // A second opening starts again: the managers of the old file go first.
        freemanagers();
        const QString folder = datafolder();
        if (cmdq)
            cmdq->close();
        systemdb->close();
        // The system databases of earlier log-ons and days, with the journal
        // files of the engine (a stale journal would be replayed into the new file).
        deletesystemdatabases(folder);
        const QString name = QStringLiteral("System_") + ftoday().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".VDB");
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name;
        // Takes away whatever is still there under today's exact name, since opening an existing
        // file would bring back its old tables.
        for (const QString& f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
            if (QFile::exists(f))
                QFile::remove(f);
        systemdb->setFileName(file);
        systemdb->open();
        // The file holds set-up pages with SIM passwords and network keys: the
        // owner's alone.
        for (const QString& f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
            if (QFile::exists(f))
                QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Comes after the open because the managers are given the module and its database; a
        // failed open skips this line.
        createmanagers();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("datasystem.opensystemdatabase : ") + Tdatasystem::errortext(e), &e);
    }
}

// ---------------------------------------------------------------- table routines

void Tdatasystem::droptables(const QStringList& names, const QString& failtext)
{
    for (const QString& name : names) {
        if (name.isEmpty() || !systemdb->tableExists(name))
            continue;
        try {
            if (cmdq->active())
                cmdq->close();
            executeSQL(cmdq, QStringLiteral("DROP TABLE ") + vo::db::quoteIdentifier(name));
        } catch (const std::exception& e) {
            // A bare throw passes on the original exception with its type, so the caller's
            // errortext still finds the database message.
            if (failtext.isEmpty())
                throw;
            logerror(failtext + Tdatasystem::errortext(e), &e);
        }
    }
}

void Tdatasystem::clearprefixedabstables(const QString& prefix)
{
    try {
        if (!systemdb || !systemdb->connected() || prefix.isEmpty())
            return;
        QStringList names;
        // Compares the part before the first "_", ignoring case. Prefix "AB" takes "ab_units" and
        // "AB_x_y" but not "ABC_units"; a table named just "AB" matches too, and a prefix that
        // itself contains "_" matches nothing.
        for (const QString& name : systemdb->tableNames())
            if (name.section(QLatin1Char('_'), 0, 0).compare(prefix, Qt::CaseInsensitive) == 0)
                names << name;
        const QString failtext = QStringLiteral("tdatasystem.clearprefixedabstables Drop Table : ");
        // The names were just read from the catalogue: each is dropped without
        // being looked up again. Every drop changes the schema and, on its
        // own, is a commit: the prefix's tables go in one write, unless the
        // caller has a transaction open.
        const bool own = names.size() > 1 && !systemdb->inTransaction();
        if (own)
            systemdb->execute(QStringLiteral("BEGIN"));
        for (const QString& name : names) {
            // Caught for each table, so one that cannot be dropped is logged while the remaining
            // drops still go into the same commit.
            try {
                if (cmdq->active())
                    cmdq->close();
                executeSQL(cmdq, QStringLiteral("DROP TABLE ") + vo::db::quoteIdentifier(name));
            } catch (const std::exception& e) {
                logerror(failtext + Tdatasystem::errortext(e), &e);
            }
        }
        // A failure the engine rolled the whole transaction back for has left
        // none to end.
        if (own && systemdb->inTransaction()) {
            try {
                systemdb->execute(QStringLiteral("COMMIT"));
            } catch (const std::exception& e) {
                logerror(failtext + Tdatasystem::errortext(e), &e);
                // A failed COMMIT can leave the transaction open, and later statements would then
                // run inside it. Rolling back ends it; an error here is ignored, as the failed
                // commit has already been logged.
                try {
                    systemdb->execute(QStringLiteral("ROLLBACK"));
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("tdatasystem.clearprefixedabstables : ") + Tdatasystem::errortext(e), &e);
    }
}

void Tdatasystem::indexabstable(const QString& table, const QString& indexname, const QString& columns)
{
    try {
        if (!systemdb || !systemdb->connected() || !systemdb->tableExists(table))
            return;
        // The three names go into the statement as given, so columns must be a ready list such as
        // "ID, Name". An index name that already exists makes the statement fail, which is logged.
        executeSQL(cmdq, QStringLiteral("CREATE INDEX ") + indexname + QStringLiteral(" ON ") + table + QStringLiteral(" (")
                             + columns + QLatin1Char(')'));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("tdatasystem.indexabstable index : ") + Tdatasystem::errortext(e), &e);
    }
}

void Tdatasystem::dropabstables(const QString& tablelist)
{
    try {
        // Asks for the file on disk as well as the connection, a check that unloadtables does not
        // make.
        if (!systemdb || !systemdb->connected() || !QFile::exists(systemdb->fileName()))
            return;
        QStringList names;
        expandxml(tablelist, names);
        droptables(names, QString());   // the first failure ends the walk
    } catch (const std::exception& e) {
        logerror(QStringLiteral("tdatasystem.dropabstables : ") + Tdatasystem::errortext(e), &e);
    }
}

void Tdatasystem::unloadtables(const QString& tablelist)
{
    try {
        if (!systemdb || !systemdb->connected())
            return;
        QStringList names;
        expandxml(tablelist, names);
        // The fail text makes droptables log each failure and carry on, so one stubborn table does
        // not keep the others loaded.
        droptables(names, QStringLiteral("tdatasystem.unloadtables Drop Table : "));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("tdatasystem.unloadtables : ") + Tdatasystem::errortext(e), &e);
    }
}

bool Tdatasystem::checkifdbloaded(const QString& tablelist, const QString& prefix)
{
    try {
        if (!systemdb || !systemdb->connected())
            return false;
        QStringList names;
        expandxml(tablelist, names);
        // With prefix "AB" the name "units" is looked up as "AB_units". One missing table makes
        // the answer false, an empty list gives true, and an error counts as not loaded.
        const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char('_');
        for (const QString& name : names)
            if (!systemdb->tableExists(p + name))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- server SQL

QString Tdatasystem::commandstatement(const QString& command, QString* fullname)
{
    // A command without a TABLE element is taken to be the SQL text itself and returned unchanged,
    // with the full name left empty. Otherwise the statement is the SQL element, with the table's
    // name replaced by its prefixed one.
    const QString table = getxmltag(command, QStringLiteral("TABLE"));
    if (fullname)
        fullname->clear();
    if (table.isEmpty())
        return command;
    QString s = SQLUnstrip(getxmltag(command, QStringLiteral("SQL")));
    const QString prefix = getxmltag(command, QStringLiteral("PREFIX"));
    // The names are put into SQL text: they must be plain identifiers.
    if (!vo::db::isPlainIdentifier(table) || (!prefix.isEmpty() && !vo::db::isPlainIdentifier(prefix)))
        throw DbError(QStringLiteral("Invalid table name [%1] or prefix [%2]").arg(table, prefix));
    const QString f = prefix.isEmpty() ? table : prefix + QLatin1Char('_') + table;
    if (fullname)
        *fullname = f;
    // With table "units" and prefix "AB", "SELECT * FROM units WHERE ID=1" becomes "SELECT * FROM
    // AB_units WHERE ID=1". The blanks on both sides keep "units2" from being touched. Only the
    // first form found is replaced, in the order exact case, the *TABLE* marker, lower case, upper
    // case.
    const QString blank = QStringLiteral(" ");
    const QString spacedF = blank + f + blank;
    if (s.contains(blank + table + blank))
        s.replace(blank + table + blank, spacedF);
    else if (s.contains(QLatin1String("*TABLE*")))
        s.replace(QStringLiteral("*TABLE*"), f);
    else if (s.contains(blank + table.toLower() + blank))
        s.replace(blank + table.toLower() + blank, spacedF);
    else if (s.contains(blank + table.toUpper() + blank))
        s.replace(blank + table.toUpper() + blank, spacedF);
    return s;
}

void Tdatasystem::execthreadsqlcmd(const QString& command)
{
    // Starts as the raw command so that the log has something to show when commandstatement throws
    // before a statement exists.
    QString s = command;
    try {
        QString f;
        s = commandstatement(command, &f);
        // The statement runs on a query of this local dataset and leaves the shared cmdq alone,
        // unlike executesqlcmd. If the dataset did not become active, the command ends here
        // without running.
        athreadabsdataset ds(systemdb, 1, 1, [this](const QString& t, const std::exception* e) { logerror(t, e); });
        if (!ds.factive)
            return;
        executeoutsideSQL(ds.getsql(0), s);
        // Reached only when the statement succeeded, since a failure jumps to the handler. For an
        // untagged command the full name passed here is empty.
        refreshalltables(systemdb, f, false);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.execthreadsqlcmd Execute SQL [") + s + QStringLiteral("] : ") + Tdatasystem::errortext(e), &e);
    }
}

void Tdatasystem::executesqlcmd(const QString& command)
{
    if (command.isEmpty())
        return;
    QString s;
    try {
        // Always tagged here: a command without TABLE runs its SQL element.
        QString f;
        if (getxmltag(command, QStringLiteral("TABLE")).isEmpty()) {
            s = SQLUnstrip(getxmltag(command, QStringLiteral("SQL")));
            // The full name is built as for a tagged command: prefix, "_" and an
            // empty table name, so only the prefix's own tables are refreshed.
            const QString prefix = getxmltag(command, QStringLiteral("PREFIX"));
            if (!prefix.isEmpty())
                f = prefix + QLatin1Char('_');
        } else {
            s = commandstatement(command, &f);
        }
        // The table routines share cmdq, so a result that one of them left open is closed before
        // the new statement is run.
        if (cmdq->active())
            cmdq->close();
        executeoutsideSQL(cmdq, s);
        refreshalltables(systemdb, f, false);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.executesqlcmd Execute SQL [") + s + QStringLiteral("] : ") + Tdatasystem::errortext(e), &e);
        logerror(QStringLiteral("SQL [") + s + QLatin1Char(']'));
    }
}

void Tdatasystem::threadedexecutethreadsqlcmd(QObject* sender)
{
    // The command text travels in the thread object's Info; a sender of another type, or null, is
    // ignored.
    if (auto* t = dynamic_cast<tsimpleexecthread*>(sender))
        execthreadsqlcmd(t->Info());
}

void Tdatasystem::threadedexecutesqlcmd(QObject* sender)
{
    if (auto* t = dynamic_cast<tsimpleexecthread*>(sender))
        executesqlcmd(t->Info());
}

// ---------------------------------------------------------------- data packages

void Tdatasystem::executefiledownload(const QString& reply, const QString& filefolder, const std::atomic<bool>* stop)
{
    try {
        // The stop flag is optional and is looked at before and after the download, which can
        // block for a while. A package that arrives after a stop is dropped without being
        // unpacked.
        if (stop && *stop)
            return;
        const QString hostport = getxmltag(reply, 2);
        const QString fileref = getxmltag(reply, 3);
        // The default applies only when the tag is absent. A tag that is present, even an empty
        // one, is decided by txt2bool.
        auto flag = [&reply](const char* tag, bool def) {
            const QString name = QString::fromLatin1(tag);
            return xmltagexists(reply, name) ? txt2bool(getxmltag(reply, name)) : def;
        };
        const bool cleartable = flag("cleartable", true);
        const bool droptable = flag("droptable", true);
        const bool inmem = flag("inmem", false);
        const QString forceprefix = getxmltag(reply, QStringLiteral("forceprefix"));
        vo::debuglog::value(QStringLiteral("executefiledownload FileFolder"), QLatin1Char('[') + filefolder + QLatin1Char(']'));
        // Splits at the last colon: "server:5000" gives "server" and 5000, and earlier colons stay
        // in the host. Without a colon, or with a port that is not a number, the port is 0.
        const int colon = hostport.lastIndexOf(QLatin1Char(':'));
        const QString host = colon >= 0 ? hostport.left(colon) : hostport;
        const int port = colon >= 0 ? hostport.mid(colon + 1).toInt() : 0;
        QByteArray package;
        adownloadchannel* channel = downloadchannel();
        // Waits at most 10000 ms, that is 10 seconds. A missing channel and a failed download end
        // the same way, with a line in the debug log and no tables changed.
        if (!channel || !channel->retrievestreamfile(host, port, QStringLiteral("DOWNLOAD"), fileref, package, 10000)) {
            vo::debuglog::error(QStringLiteral("executefiledownload Unable to download file"));
            return;
        }
        if (stop && *stop)
            return;
        QString errortxt, packagedata;
        // Both output texts are discarded here, because extractdbpackage has already logged its
        // errors itself.
        extractdbpackage(package, errortxt, inmem, forceprefix, droptable, cleartable, filefolder, packagedata);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.executefiledownload : ") + Tdatasystem::errortext(e), &e);
    }
}

void Tdatasystem::threadedexecutefiledownload(QObject* sender)
{
    if (auto* t = dynamic_cast<tsimpleexecthread*>(sender))
        executefiledownload(t->Info());
}

// Unpacks a downloaded archive: the entry "headerfile" lists the tables and plain files, tables
// are loaded first, and files are then written to the folder. A bad entry does not stop the rest,
// so errortxt holds the last failure and earlier ones are found only in the log. It also stays
// empty when the controller refuses the extraction or stops it, so an empty text does not prove
// that everything was loaded.
void Tdatasystem::extractdbpackage(const QByteArray& package, QString& errortxt, bool inmem, const QString& forcedprefix,
                                   bool droptable, bool cleartable, const QString& filefolder, QString& packagedata)
{
    errortxt.clear();
    packagedata.clear();
    ExtractionGuard guard(fthreadcontroller);
    if (!guard.admitted)
        return;
    try {
        auto errorproc = [this](const QString& t, const std::exception* e) { logerror(t, e); };
        auto importerror = [this](const QString& t) { logerror(QStringLiteral("Component Error Event ") + t); };
        vo::zipfile::ZipReader zip;
        // The flag is written again by the read, so the single test below covers an archive that
        // does not open, a missing header and a header that cannot be read within the size limit.
        bool ok = zip.openData(package) && zip.contains(QStringLiteral("headerfile"));
        const QByteArray headerbytes = ok ? zip.read(QStringLiteral("headerfile"), &ok, kPackageEntryLimit) : QByteArray();
        if (!ok) {
            errortxt = QStringLiteral("Corrupt Header");
            logerror(QStringLiteral("Tdatasystem.extractdbpackage : ") + errortxt);
            return;
        }
        const QString header = vo::codepage::toText(headerbytes);
        packagedata = getxmltag(header, QStringLiteral("PackageData"));
        const QString userdata = getxmltag(header, QStringLiteral("UserData"));
        const QString filedata = getxmltag(header, QStringLiteral("FileData"));
        const QString filenames = getxmltag(header, QStringLiteral("FileNames"));
        // The forced prefix outranks the package's own. The "_" is added once here, so "AB" and
        // table "units" give "AB_units", while an empty prefix leaves plain "units".
        QString prefix = forcedprefix.isEmpty() ? getxmltag(userdata, QStringLiteral("PFN")) : forcedprefix;
        if (!prefix.isEmpty())
            prefix += QLatin1Char('_');
        bool numeric = false;
        int dbtype = getxmltag(userdata, QStringLiteral("DBtype")).toInt(&numeric);
        if (!numeric)
            dbtype = 0;
        const QString ndx = getxmltag(userdata, QStringLiteral("NDX"));
        // Reports a failure without leaving the loop; the caller of the lambda decides to
        // continue. The bracketed number tells the stage: 1 structure, 2 rows, 3 creating the
        // table, 4 a plain file.
        auto fail = [&](const QString& text) {
            errortxt = text;
            logerror(QStringLiteral("Tdatasystem.extractdbpackage : ") + text);
        };

        QStringList tables;
        expandxml(filedata, tables);
        for (const QString& name : tables) {
            // Checked between tables, so a stop lets the current table finish; tables already
            // loaded stay.
            if (guard.stopping())
                break;
            // Index definitions are filed under the table's name in lower case, whatever spelling
            // the table list uses.
            const QString indexes = getxmltag(ndx, name.toLower());
            bool found = false;
            // A table is a pair of entries: "units.hdr" holds its structure and "units.dat" its
            // rows. If either cannot be read, this table alone is skipped.
            const QByteArray structure = zip.read(name + QStringLiteral(".hdr"), &found, kPackageEntryLimit);
            if (!found) {
                fail(QStringLiteral("Invalid Table Entry [1]"));
                continue;
            }
            const QByteArray rows = zip.read(name + QStringLiteral(".dat"), &found, kPackageEntryLimit);
            if (!found) {
                fail(QStringLiteral("Invalid Table Entry [2]"));
                continue;
            }
            // Tested after both reads, so a package for another database type still has its
            // missing entries reported although none of its tables is created.
            if (dbtype != tedbabsolute)
                continue;
            const QString text = vo::codepage::toText(structure);
            // The structure is decoded to text while the rows are passed on as bytes. In-memory
            // tables are made without systemdb; the others go into the system database.
            const bool made = inmem ? populateabsolutememorytable(prefix + name, text, indexes, droptable, cleartable, rows,
                                                                  importerror, errorproc)
                                    : populateabsolutedbtable(systemdb, prefix + name, text, droptable, cleartable, rows,
                                                              indexes, importerror, errorproc);
            if (!made)
                fail(QStringLiteral("Invalid Table Entry [3]"));
        }
        if (guard.stopping())
            return;
        const QString folder = stripTrailingSeparators(filefolder);
        // Plain files need a target folder: without one they are left in the archive and no error
        // is set.
        if (!filenames.isEmpty() && !folder.isEmpty()) {
            QDir().mkpath(folder);
            QStringList files;
            expandxml(filenames, files);
            for (const QString& entry : files) {
                // The archive is asked with the entry name exactly as listed. The cleaned path
                // serves only as the target on disk, since the two can differ, as with
                // backslashes.
                if (!zip.contains(entry)) {
                    fail(QStringLiteral("Invalid Table Entry [4]"));
                    continue;
                }
                const QString path = packagefilepath(entry);
                if (path.isEmpty()) {
                    logerror(QStringLiteral("Tdatasystem.extractdbpackage : File name outside the folder not written [") +
                             entry + QLatin1Char(']'));
                    continue;
                }
                const QString target = folder + QLatin1Char('/') + path;
                // An entry such as "sub\x.txt" needs its subfolder before it can be written, so
                // the target's parent folder is made first.
                if (!QDir().mkpath(QFileInfo(target).absolutePath()) ||
                    !zip.extractTo(entry, target, kPackageEntryLimit))
                    fail(QStringLiteral("Invalid Table Entry [4]"));
            }
        }
    } catch (const std::exception& e) {
        errortxt = Tdatasystem::errortext(e);
        logerror(QStringLiteral("Tdatasystem.extractdbpackage : ") + errortxt, &e);
    }
}

// Loads one table from an archive that the caller opened and keeps. True means the table was
// created. The stored entries carry the bare table name; the prefix is added only to the name in
// the database, always followed by "_".
bool Tdatasystem::extractdbtablefromzip(const vo::zipfile::ZipReader& zip, const QString& tableprefix,
                                        const QString& tablename, QString& errortxt, const QString& oldprefix,
                                        const QString& indexlist, targetexportdb tabletype)
{
    try {
        if (!zip.isOpen()) {
            errortxt = QStringLiteral("ZIP File not Active");
            return false;
        }
        const QString full = tableprefix + QLatin1Char('_') + tablename;
        bool found = false;
        QString structure = vo::codepage::toText(zip.read(tablename + QStringLiteral(".hdr"), &found, kPackageEntryLimit));
        if (!found) {
            errortxt = QStringLiteral("Table Structure Not Found");
            return false;
        }
        // The structure text can contain the full name under which the table was exported. With
        // old prefix "AB" and new prefix "CD", "AB_units" becomes "CD_units" wherever it occurs.
        if (!oldprefix.isEmpty())
            structure.replace(oldprefix + QLatin1Char('_') + tablename, full);
        const QByteArray rows = zip.read(tablename + QStringLiteral(".dat"), &found, kPackageEntryLimit);
        if (!found) {
            errortxt = QStringLiteral("Table Data Not Found");
            return false;
        }
        // A stop or another table type returns false without setting errortxt, so a caller can get
        // false with no new message.
        if ((fthreadcontroller && fthreadcontroller->Stopping()) || tabletype != tedbabsolute)
            return false;
        auto errorproc = [this](const QString& t, const std::exception* e) { logerror(t, e); };
        // The two true values ask for an existing table of this name to be dropped and cleared, so
        // the archive's rows replace the old ones.
        if (populateabsolutedbtable(systemdb, full, structure, true, true, rows, indexlist, {}, errorproc))
            return true;
        errortxt = QStringLiteral("Table Not Created");
        return false;
    } catch (const std::exception& e) {
        errortxt = Tdatasystem::errortext(e);
        logerror(QStringLiteral("Tdatasystem.extractdbtablefromzip : ") + errortxt, &e);
        return false;
    }
}

// ---------------------------------------------------------------- replay frames

void Tdatasystem::RegisterVideoReplayFrame(std::uint32_t assetid, QObject* frame)
{
    // One frame per asset: registering again replaces the earlier one. The guarded pointer turns
    // null when the frame is destroyed, so a frame that never deregisters leaves no dangling
    // entry.
    replaystreamobjects.insert(assetid, QPointer<QObject>(frame));
}

void Tdatasystem::DeRegisterVideoReplayFrame(std::uint32_t assetid)
{
    // While the application is closing the entry is left alone; the module's destructor clears the
    // whole list.
    if (QCoreApplication::closingDown())
        return;
    replaystreamobjects.remove(assetid);
}

QObject* Tdatasystem::FindVideoReplayFrame(std::uint32_t assetid) const
{
    const auto it = replaystreamobjects.constFind(assetid);
    // Null means either that nothing is registered for the asset or that its frame has been
    // destroyed since.
    return it == replaystreamobjects.cend() ? nullptr : it->data();
}

// ---------------------------------------------------------------- message boxes

void Tdatasystem::showInfoMessage(const QString& text, ataskicons icon, bool autoclose)
{
    try {
        QMessageBox box(icon == ttierror ? QMessageBox::Critical : QMessageBox::Information,
                        QCoreApplication::applicationName(), text, QMessageBox::Ok);
        // Set before exec, which blocks until the box closes. The box is also the timer's context
        // object, so if the user closes it earlier the pending call is dropped with the box and
        // never touches a dead reference.
        if (autoclose)
            QTimer::singleShot(fokautoclosems, &box, [&box] { box.done(QMessageBox::Ok); });
        box.exec();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.showInfoMessage : ") + Tdatasystem::errortext(e), &e);
    }
}

bool Tdatasystem::askyesnoMessage(const QString& text)
{
    bool yes = false;
    try {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::Yes | QMessageBox::No);
        // Escape and closing the window count as No, so only a click on Yes returns true.
        box.setEscapeButton(QMessageBox::No);
        // Is 1 while the question is open. The reset stands after the handler, so it goes back to
        // 0 even when showing the box throws.
        yesnotag = 1;
        yes = box.exec() == QMessageBox::Yes;
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.askyesnoMessage : ") + Tdatasystem::errortext(e), &e);
    }
    yesnotag = 0;
    return yes;
}

void Tdatasystem::parsedisplayinfo(const QString& text, QString& message, ataskicons& icon, bool& autoclose)
{
    // Both defaults are set first, so a plain text without tags is shown whole, with the
    // information icon, and closes by itself.
    icon = ttiinfo;
    autoclose = true;
    // This five-character marker means the rest is the message, taken literally without looking
    // for tags, and the box stays until the user closes it.
    if (text.startsWith(QLatin1String("*KDO*"))) {
        message = text.mid(5);
        autoclose = false;
        return;
    }
    message = getxmltag(text, QStringLiteral("TXT"));
    if (message.isEmpty())
        message = text;
    bool numeric = false;
    const int n = getxmltag(text, QStringLiteral("ICON")).toInt(&numeric);
    // Only the number of ttierror changes the icon; other numbers, or text that is not a number,
    // keep the information icon.
    if (numeric && n == ttierror)
        icon = ttierror;
    if (xmltagexists(text, QStringLiteral("CLOSE")))
        autoclose = txt2bool(getxmltag(text, QStringLiteral("CLOSE")));
}

void Tdatasystem::threadeddisplayinfo(QObject* sender)
{
    auto* t = dynamic_cast<tsimpleexecthread*>(sender);
    if (!t)
        return;
    QString message;
    // Left unset on purpose: parsedisplayinfo writes the message, icon and close flag on both of
    // its paths before they are read.
    ataskicons icon;
    bool autoclose;
    parsedisplayinfo(t->Info(), message, icon, autoclose);
    showInfoMessage(message, icon, autoclose);
}

void Tdatasystem::displaythreadinfo(QObject* sender)
{
    if (auto* t = dynamic_cast<tsimpleexecthread*>(sender))
        showInfoMessage(t->Info(), ttiinfo, true);
}

QString Tdatasystem::infomessagehtml(const QString& text)
{
    // The image is named by its index, which needs an image list on the box; DisplayInfoMessage
    // supplies one before it adds this text.
    return QStringLiteral("<br /><img src=\"idx:0\" align=\"middle\"/> <I>") + text
           + QStringLiteral(" </I>&nbsp;&nbsp;<br /><br />");
}

void Tdatasystem::DisplayInfoMessage(tstackedmessagebox* box, const QString& text)
{
    try {
        // A box given by the caller is used with its own click handler. Without one, the
        // registered system box comes first, then the module's own; if there is neither, the
        // message is not shown.
        tstackedmessagebox* target = box;
        if (!target) {
            target = registeredsystemmessages();
            if (!target)
                target = systemmessages;
            if (!target)
                return;
            // A registered box may outlive this module, so the handler holds a guarded pointer.
            // Once the module is gone a click still hides the message, directly on the box.
            target->onclick = [module = QPointer<Tdatasystem>(this)](tstackedmessagebox* b, int index) {
                if (module)
                    module->systemmessagesClick(b, index);
                else if (b)
                    b->hidemessage(index);
            };
        }
        if (!target->images())
            target->setimages(PngImage32x32);
        target->addmessage(infomessagehtml(text), QColor(Qt::black));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.DisplayInfoMessage : ") + errortext(e), &e);
    }
}

void Tdatasystem::systemmessagesClick(tstackedmessagebox* box, int index)
{
    if (box)
        box->hidemessage(index);
}

void Tdatasystem::threadeddisplaydialog(QObject* sender)
{
    // Null asks for the shared system message box instead of a particular one.
    if (auto* t = dynamic_cast<tsimpleexecthread*>(sender))
        DisplayInfoMessage(nullptr, t->Info());
}

void displayinfomsg(const QString& text, ataskicons icon, bool autoclose)
{
    try {
        // Packs the three values into one tagged text, because the call carries a single string;
        // parsedisplayinfo takes them apart again on the other side.
        QString info = addxmltag(QString(), QStringLiteral("TXT"), text);
        info = addxmltag(info, QStringLiteral("ICON"), QString::number(static_cast<int>(icon)));
        info = addxmltag(info, QStringLiteral("CLOSE"), bool2txt(autoclose));
        // The guarded pointer is tested when the call runs, so with no data module, or one
        // destroyed in the meantime, no message is shown.
        QPointer<Tdatasystem> module(datasystem);
        syncexecute([module](QObject* sender) {
            if (module)
                module->threadeddisplayinfo(sender);
        }, nullptr, info);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("displayinfomsg : ") + Tdatasystem::errortext(e), &e);
    }
}
