/*
 * Writes ZIP data packages and fetches server tables for one owner at a time. The packager adds
 * tables, files and streams as archive entries while it keeps XML lists of what went in;
 * closepackage turns those lists and the error notes into "headerfile" and hands the bytes to the
 * caller's buffer or its own. The table manager sends a packed query, remembers the response
 * number it waits for, and on the matching reply leaves download and unpacking to a worker thread.
 * Channel and table prefix have to be set before sendrequest.
 */
#include "data/datafiles.h"

#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/datasetxml.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/zipfile/zipfile.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString messageOf(const std::exception& e)
{
    // A DbError brings its own message; the text of other exceptions is read as bytes in the local
    // 8-bit encoding.
    if (const auto* d = dynamic_cast<const vo::db::DbError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// ---------------------------------------------------------------- adbpackager

adbpackager::adbpackager(QByteArray* zipstream, const QString& puser, auniversaldberrorwrite perrorproc)
    : usertxt(puser), ferrorproc(std::move(perrorproc)), fzipper(std::make_unique<vo::zipfile::ZipWriter>()),
      fzipstream(zipstream)
{
}

adbpackager::~adbpackager()
{
    // closepackage sets zipclosed before anything in it can throw, so an explicit close that
    // failed is not tried again here. This late close may still write to the caller's buffer,
    // which therefore has to outlive the packager.
    if (!zipclosed) {
        try {
            closepackage();
        } catch (const std::exception& e) {
            if (ferrorproc)
                ferrorproc(QStringLiteral("adbpackager.Destroy Close Zipper : ") + messageOf(e), &e);
        }
    }
}

void adbpackager::reportfailure(const char* operation, const std::exception& e, const QString& errortext)
{
    // The callback may throw as well; that is swallowed so that the error note below still gets
    // into the package.
    if (ferrorproc) {
        try {
            ferrorproc(QStringLiteral("adbpackager.") + QLatin1String(operation) + QStringLiteral(" : ") + messageOf(e), &e);
        } catch (...) {
        }
    }
    adderror(errortext);
}

void adbpackager::addtable(const vo::db::Dataset* query, const QString& nameprefix, const QString& largeintlist,
                           const QString& tablename)
{
    try {
        // Thrown so that a null dataset takes the same way as a failed export: reported, and noted
        // in the package.
        if (!query)
            throw vo::db::DbError(QStringLiteral("No dataset"));
        // The argument wins over fnameprefix. Prefix "X1" and table "asset" give "X1_asset" in the
        // exported structure, while the archive entries stay "asset.hdr" and "asset.dat".
        QString prefix;
        if (!nameprefix.isEmpty())
            prefix = nameprefix + QLatin1Char('_');
        else if (!fnameprefix.isEmpty())
            prefix = fnameprefix + QLatin1Char('_');
        const QString structure = exportdbstructure(query, fdbtype, prefix + tablename, largeintlist);
        if (!structure.isEmpty())
            fzipper->addEntry(tablename + QStringLiteral(".hdr"), vo::codepage::toBytes(structure));
        // Both export methods give the same dataset XML here.
        fzipper->addEntry(tablename + QStringLiteral(".dat"), vo::db::writeDatasetXml(*query));
        // Numbered after the export, so a table whose export threw gets no number and is not
        // listed in the header; the first good one becomes F1.
        ++notables;
        tablelist = addxmltag(tablelist, QStringLiteral("F%1").arg(notables), tablename);
        factive = true;
    } catch (const std::exception& e) {
        reportfailure("addtable", e, QStringLiteral("Error Loading table ") + tablename + QStringLiteral(". Notify System Administrator"));
    }
}

void adbpackager::addentry(const QByteArray& data, const QString& entryname, bool stream, const char* operation)
{
    try {
        if (data.isEmpty()) {
            // An empty file or stream is left out, and the log says so.
            vo::debuglog::message(QStringLiteral("adbpackager.") + QLatin1String(operation) + QLatin1Char(' ') +
                                  entryname + QStringLiteral(" size=0"));
            return;
        }
        fzipper->addEntry(entryname, data);
        // Files and streams have counters of their own, so both lists start at F1. Data from
        // addfilestream comes from memory but is listed as a file.
        if (stream) {
            ++nostreams;
            streamlist = addxmltag(streamlist, QStringLiteral("F%1").arg(nostreams), entryname);
        } else {
            ++nofiles;
            filelist = addxmltag(filelist, QStringLiteral("F%1").arg(nofiles), entryname);
        }
        factive = true;
    } catch (const std::exception& e) {
        reportfailure(operation, e, QStringLiteral("Error Loading File ") + entryname + QStringLiteral(". Notify System Administrator"));
    }
}

void adbpackager::addfile(const QString& folder, const QString& filename)
{
    addfilefile(folder + QLatin1Char('/') + filename, filename);
}

void adbpackager::addfilefile(const QString& filepath, const QString& entryname)
{
    QFile f(filepath);
    // A file that is missing or can't be opened goes to the debug log; the package gets no error
    // note for it.
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) {
        vo::debuglog::message(QStringLiteral("adbpackager.addfilefile ") + filepath + QStringLiteral(" not found"));
        return;
    }
    addentry(f.readAll(), entryname, false, "addfilefile");
}

void adbpackager::addfilestream(const QByteArray& stream, const QString& entryname)
{
    addentry(stream, entryname, false, "addfilestream");
}

void adbpackager::addstream(const QByteArray& stream, const QString& entryname)
{
    addentry(stream, entryname, true, "addstream");
}

void adbpackager::adderror(const QString& text)
{
    // The tag number is the length of the text so far, not a count: the first note is E0, and if
    // the list then holds 40 characters the next is E40. The text grows with each note, so the
    // tags differ.
    errortxt = addxmltag(errortxt, QStringLiteral("E%1").arg(errortxt.size()), text);
    // Lets a package that holds nothing but error notes be written too.
    factive = true;
}

void adbpackager::closepackage()
{
    if (zipclosed)
        return;
    zipclosed = true;
    // With nothing added no archive is made, and the caller's buffer stays as it was.
    if (!factive)
        return;
    QString header;
    const std::pair<const char*, const QString*> parts[] = {
        {"UserData", &usertxt},    {"PackageData", &packagetxt}, {"ErrorData", &errortxt},
        {"FileData", &tablelist}, {"FileNames", &filelist},     {"StreamNames", &streamlist},
    };
    for (const auto& [tag, value] : parts)
        if (!value->isEmpty())
            header = addxmltag(header, QString::fromLatin1(tag), *value);
    fzipper->addEntry(QStringLiteral("headerfile"), vo::codepage::toBytes(header));
    const QByteArray data = fzipper->toData();
    // An empty result means that the writer failed; its own error text goes up to the caller or
    // the destructor.
    if (data.isEmpty())
        throw vo::db::DbError(fzipper->error());
    if (fzipstream)
        *fzipstream = data;
    else
        fownstream = data;
}

// ---------------------------------------------------------------- agenerictablemanager

agenerictablemanager::agenerictablemanager() = default;

agenerictablemanager::~agenerictablemanager()
{
    // With the id at zero, processresultmessage ignores a reply that still comes in.
    fcurrentid = 0;
    removetables();
}

Tdatasystem* agenerictablemanager::target() const
{
    return fdatasystem ? fdatasystem : datasystem;
}

std::function<void(QObject*)> agenerictablemanager::oncomplete() const
{
    // The copy is made under the lock, so a download in progress keeps its callback when
    // setoncomplete puts in another.
    std::lock_guard g(fproclock);
    return fcompletenotify;
}

void agenerictablemanager::setoncomplete(std::function<void(QObject*)> proc)
{
    std::lock_guard g(fproclock);
    fcompletenotify = std::move(proc);
}

bool agenerictablemanager::sendrequest(const QString& query)
{
    try {
        ferror.clear();
        if (!fcommsobj) {
            ferror = QStringLiteral("Communication to Velmora Platform not created");
            return false;
        }
        // One request at a time. A processed reply does not clear this mark: cancelrequest or
        // terminaterequest does, so the owner calls one of them before it sends again.
        if (frequestbusy) {
            ferror = QStringLiteral("Request currently active, please wait until completed");
            return false;
        }
        if (ftableprefix.isEmpty()) {
            ferror = QStringLiteral("System Fault : Empty Request Table Prefix Identification. Notify System Administartor");
            return false;
        }
        QString payload = addxmltag(QString(), QStringLiteral("PFN"), ftableprefix);
        payload = addxmltag(payload, QStringLiteral("DBtype"), QString::number(static_cast<int>(ftabletype)));
        payload = addxmltag(payload, QStringLiteral("DBExport"), QStringLiteral("0"));
        payload = addxmltag(payload, QStringLiteral("QUERY"), query);
        const QString packed = QStringLiteral("*PACKED*") + packagemsg(payload);
        QString message = packmsgid(ccgentablerequest);
        message = addxmltag(message, QStringLiteral("DATAID"), frequestid);
        message = addxmltag(message, QStringLiteral("PACDATA"), packed);
        fsuccessful = false;
        if (fcommsobj->sendmessage(message, true, 0, 0, 60000)) {
            fcurrentid = fcommsobj->awaitedresponseid();
            frequestbusy = true;
            return true;
        }
        ferror = fcommsobj->lasterror();
        return false;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("agenerictablemanager.sendrequest : ") + messageOf(e), &e);
        return false;
    }
}

void agenerictablemanager::processresultmessage(std::uint16_t requestno, const QString& reply)
{
    try {
        // Replies to an older or cancelled request carry another number and are dropped; 0 means
        // that nothing is awaited.
        if (!frequestbusy || fcurrentid == 0 || requestno != fcurrentid)
            return;
        // Tells that the awaited answer came; the download has yet to run.
        fsuccessful = true;
        Tdatasystem* ds = target();
        // The worker gets copies of the folder, the reply and the data module pointer, so its work
        // does not reach back into this manager.
        const QString folder = filefolder;
        ExecuteaThread([ds, reply, folder](QObject*) {
            if (ds)
                ds->executefiledownload(reply, folder);
        }, oncomplete(), nullptr, nullptr, reply);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("agenerictablemanager.processresultmessage : ") + messageOf(e), &e);
    }
}

void agenerictablemanager::cancelrequest()
{
    try {
        if (frequestbusy && fcommsobj)
            fcommsobj->cancelrequest(fcurrentid);
        frequestbusy = false;
        fcurrentid = 0;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("agenerictablemanager.cancelrequest : ") + messageOf(e), &e);
    }
}

void agenerictablemanager::terminaterequest()
{
    // Resets the local state without a word to the channel, where cancelrequest also cancels
    // there.
    frequestbusy = false;
    fcurrentid = 0;
}

void agenerictablemanager::removetables()
{
    try {
        // An empty prefix names no owner, so nothing is cleared for it.
        if (!ftableprefix.isEmpty() && ftabletype == tedbabsolute)
            if (Tdatasystem* ds = target())
                ds->clearprefixedabstables(ftableprefix);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("agenerictablemanager.removetables : ") + messageOf(e), &e);
    }
}
