/*
 * Works out which published support files are out of date and replaces them, with UpdateFiles
 * driving the whole run on a worker thread. It settles on a list, walks it into the queue ffiles,
 * then lets fetchfiles drain that queue server by server through fetchone. Replies from the comms
 * engine arrive through procedures that hold the shared replystate, whose event wakes the waiting
 * worker. The progress window sits behind a second shared state, because it is made and deleted
 * inside syncexecute while the worker updates it. The destructor raises the stop flag first and
 * waits for running updates to leave.
 */
#include "data/fileupdatemanager.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/commsobject_side.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "foundation/fileupdatedisplayfrm.h"
#include "foundation/mainformhost.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "platform/zipfile/zipfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

using json = nlohmann::json;

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// A number the list carries either as a number or as decimal text.
std::int64_t listnumber(const json& value, const char* what)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<std::int64_t>();
    // A fraction is cut toward zero, so 12.9 counts as 12.
    if (value.is_number_float())
        return static_cast<std::int64_t>(value.get<double>());
    // Text must be a whole decimal number once trimmed: " 42 " gives 42, while "4.2" or an empty
    // text ends in the exception below.
    if (value.is_string()) {
        bool ok = false;
        const std::int64_t n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    throw std::runtime_error(std::string("File list entry without a usable ") + what);
}

// Calls itself for folders, so the tree in out mirrors the nesting of the JSON. Entries without a
// usable shape or with an unknown type are passed over, but a bad number in a file entry raises
// and ends the reading of the whole list.
void readentries(const json& array, std::vector<afileupdatelistentry>& out)
{
    if (!array.is_array())
        return;
    for (const json& item : array) {
        if (!item.is_object() || !item.contains("Type"))
            continue;
        afileupdatelistentry entry;
        entry.type = int(listnumber(item["Type"], "Type"));
        if (entry.type != 0 && entry.type != 1)
            continue;
        // A missing or non-text name stays empty here; validatefiles refuses it later, when it can
        // be logged.
        if (item.contains("Name") && item["Name"].is_string())
            entry.name = QString::fromStdString(item["Name"].get<std::string>());
        if (entry.type == 0) {
            if (item.contains("Files"))
                readentries(item["Files"], entry.files);
        } else {
            // The null default sends an absent key into listnumber's exception, so a file entry
            // must carry all three numbers.
            entry.size = listnumber(item.value("Size", json()), "Size");
            entry.zipsize = listnumber(item.value("ZipSize", json()), "ZipSize");
            entry.filedate = std::uint32_t(listnumber(item.value("Date", json()), "Date"));
        }
        out.push_back(std::move(entry));
    }
}

// The name with its last extension replaced by ".zip" (added when it has none).
QString zipname(const QString& name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    // Comparing the two positions keeps a dot in a folder name from being taken for an extension:
    // "/lib/x.dll" gives "/lib/x.zip", and "/a.b/readme" gives "/a.b/readme.zip".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? name.left(dot) : name) + QStringLiteral(".zip");
}

} // namespace

std::uint32_t readfileupdatelist(const QString& transport, std::vector<afileupdatelistentry>& files)
{
    // Cleared before anything can raise, so a failed read does not leave entries of the previous
    // list behind. It may still leave the first entries of the new one, so files is to be used
    // only after a normal return.
    files.clear();
    // The escaping is undone first because it was laid over the zip text; the order cannot be
    // swapped.
    const QString text = unziptxtdata(nullptr, SQLUnstrip(transport));
    const json list = json::parse(text.toStdString());
    if (!list.is_object() || !list.contains("Version"))
        throw std::runtime_error("File list without a Version");
    const auto version = std::uint32_t(listnumber(list["Version"], "Version"));
    // A list without "Files" is accepted as an empty one, which means there is nothing to fetch.
    if (list.contains("Files"))
        readentries(list["Files"], files);
    return version;
}

QString listedplainname(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    // The name is not repaired: if servicefilename would change anything in it, the entry is
    // refused, so the name checked is exactly the name used on disk.
    const QString plain = servicefilename(name);
    return plain == name ? plain : QString();
}

// ---------------------------------------------------------------- reply hand-over

// What the request object's procedures share with the waiting worker. They hold
// it, not the manager, so a late call after the manager has gone touches nothing
// freed.
struct afileupdatemanager::replystate
{
    // Set once by the destructor. From then on replies are dropped and waiting loops give up.
    std::atomic<bool> stopping{false};
    TILCriticalSection requestbusylock;
    TILEvent requestbusyevent{true, false};
    std::mutex textlock;
    QString commsTextData, errormsg;
    bool requestresultok = false;

    // Has to run before the request is sent. Run later, it could wipe out a quick reply or its
    // signal, and the worker would wait until its time limit.
    void reset()
    {
        {
            std::lock_guard g(textlock);
            commsTextData.clear();
            errormsg.clear();
            requestresultok = false;
        }
        std::lock_guard g(requestbusylock);
        requestbusyevent.ResetEvent();
    }
    void triggerresult()
    {
        if (stopping)
            return;
        std::lock_guard g(requestbusylock);
        requestbusyevent.SetEvent();
    }
    // Unlike triggerresult this sets the event even while stopping, since the destructor needs it
    // to wake a waiting worker after raising the flag.
    void release()
    {
        std::lock_guard g(requestbusylock);
        requestbusyevent.SetEvent();
    }
    // Stores the outcome of one reply without waking the worker; the event is set separately by
    // triggerresult. Exceptions are logged here and do not travel back into the engine.
    void processrequestmessage(const QString& reply)
    {
        if (stopping)
            return;
        try {
            const std::uint32_t id = unpackmsgid(reply);
            // The message id takes the first two characters; what follows is tagged text.
            QString text = reply.mid(2);
            bool ok = false;
            const int rno = getxmltag(text, QStringLiteral("rno")).trimmed().toInt(&ok);
            text = deletexmltag(text, QStringLiteral("rno"));
            // A reply without a non-zero request number is ignored and leaves the stored result as
            // it was.
            if (!ok || rno == 0)
                return;
            std::lock_guard g(textlock);
            // An error text leaves requestresultok false, which is how requestfilelist tells a
            // refusal from an answer.
            if (id == crerror) {
                errormsg = text;
            } else if (id == crcmdok) {
                requestresultok = true;
            } else if (id == crtextresult) {
                commsTextData = text;
                requestresultok = true;
            }
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("afileupdatemanager.processrequestmessage : ") + messageof(e), &e);
        }
    }
};

// ---------------------------------------------------------------- progress window

struct afileupdatemanager::progressstate
{
    std::mutex lock;
    // A QPointer turns null by itself if the window is destroyed elsewhere, for instance along
    // with its parent.
    QPointer<Tfileupdatedisplayform> form;
    bool closed = true;
};

// ---------------------------------------------------------------- manager

afileupdatemanager::afileupdatemanager(TClientCommsEngine* engine, auniversalerrorwrite errorproc)
    : fengine(engine), ferrorproc(std::move(errorproc)), fstate(std::make_shared<replystate>()),
      fprogress(std::make_shared<progressstate>())
{
    try {
        if (!fengine)
            return;
        // The procedures capture this shared pointer and not the manager, which keeps the state
        // alive for as long as the engine holds them.
        std::shared_ptr<replystate> state = fstate;
        requestcomms = fengine->addRequestObject(
            QString(), [state](const QString& reply) { state->processrequestmessage(reply); },
            [state](zqClientRequestObject*) { state->triggerresult(); },
            [state](zqClientRequestObject*) { state->triggerresult(); });
        if (requestcomms) {
            requestcomms->setOnRequestsEmpty([state](zqClientRequestObject*) { state->triggerresult(); });
            // Kept because the destructor removes the request object by its id.
            frequestid = requestcomms->RequestID();
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("create"), messageof(e), &e);
    }
}

afileupdatemanager::~afileupdatemanager()
{
    // The flag goes up before the event is set, so a worker woken by release finds it raised and
    // leaves.
    fstate->stopping = true;
    fstate->release();
    // A running UpdateFiles sees the flag between its steps; nothing it uses is
    // freed before it has left.
    while (fbusy.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    try {
        closeprogress();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Destroy Close Display"), messageof(e), &e);
    }
    try {
        if (fengine && !frequestid.isEmpty())
            fengine->removeRequestObject(frequestid);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Destroy Remove Request Object"), messageof(e), &e);
    }
}

void afileupdatemanager::logerror(const QString& operation, const QString& message,
                                  const std::exception* e) const
{
    const QString text = QStringLiteral("afileupdatemanager.") + operation + QStringLiteral(" : ") + message;
    if (ferrorproc)
        ferrorproc(text, e);
    else
        logfaults(text, e);
}

void afileupdatemanager::showdialog(const QString& text)
{
    if (fstate->stopping)
        return;
    if (fdialogproc)
        fdialogproc(text);
    else
        displayinfomsg(text, ttiinfo, false);
}

bool afileupdatemanager::UpdateFiles()
{
    // Counts the run in fbusy on every way out, including the early returns; the destructor waits
    // for this count to reach zero.
    struct busyguard
    {
        std::atomic<int>& n;
        explicit busyguard(std::atomic<int>& c) : n(c) { ++n; }
        ~busyguard() { --n; }
    } guard(fbusy);
    try {
        if (fversion == 0)
            return true;
        if (fstate->stopping)
            return false;
        // Becomes true again only when this run takes a new list from the service, so the owner
        // can tell whether Version and FileList were replaced.
        ffileinfoupdated = false;
        const QString root = rTrimChar(QDir::fromNativeSeparators(frootfolder), QLatin1Char('/'));
        if (root.isEmpty()) {
            logerror(QStringLiteral("UpdateFiles"), fprocessname + QStringLiteral(" has no root folder"));
            return false;
        }
        bool listcurrent = false;
        if (!ffilelist.isEmpty()) {
            try {
                // The stored list counts only if the version inside it equals the wanted one. An
                // unreadable list is logged and then treated like an outdated one.
                listcurrent = readfileupdatelist(ffilelist, flistfiles) == fversion;
            } catch (const std::exception& e) {
                logerror(QStringLiteral("UpdateFiles Stored List"), messageof(e), &e);
            }
        }
        if (!listcurrent && !requestfilelist())
            return false;

        {
            std::lock_guard g(ffileslock);
            ffiles.clear();
        }
        // The empty prefix makes the recorded names start with "/" directly below the root.
        validatefiles(flistfiles, root, QString());
        {
            std::lock_guard g(ffileslock);
            // Tested before the server list, so missing servers are a failure only when something
            // has to be fetched.
            if (ffiles.isEmpty())
                return true;
            ftotalfiles = std::uint16_t(ffiles.size());
            ftotalbytes = 0;
            for (const afileupdatefilerecord& f : ffiles)
                ftotalbytes += std::uint64_t(f.filesize);
        }
        if (ffileservers.trimmed().isEmpty())
            return false;
        if (fdisplaystatus)
            openprogress();
        const bool done = fetchfiles();
        closeprogress();
        return done;
    } catch (const std::exception& e) {
        logerror(QStringLiteral("UpdateFiles"), messageof(e), &e);
        // Also reached when the window was not opened; closeprogress then returns at once.
        closeprogress();
    }
    return false;
}

bool afileupdatemanager::requestfilelist()
{
    if (!requestcomms) {
        showdialog(fprocessname + QStringLiteral(" : Unable to send File Version Request"));
        return false;
    }
    QString msg = packmsgid(ccfuncrequest);
    msg = addxmltag(msg, QStringLiteral("DATAID"), QStringLiteral("GETUPDATEFILELIST"));
    msg = addxmltag(msg, QStringLiteral("PACDATA"), QString::number(int(fupdaterequesttype)));
    fstate->reset();
    if (!requestcomms->sendmessage(msg, true, requesttimeoutms, false, 0)) {
        showdialog(fprocessname + QStringLiteral(" : Unable to send File Version Request"));
        return false;
    }
    // The request object's reply, time-out, failure and completion procedures
    // all set the event; the bound only guards against a lost one.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(requesttimeoutms) +
                       std::chrono::seconds(70);
    // Waiting in steps of 100 ms lets the worker notice a stop or the time limit. With the default
    // time-out of 30000 ms the limit is 30 + 70 = 100 seconds.
    while (!fstate->requestbusyevent.WaitFor(100)) {
        if (fstate->stopping || std::chrono::steady_clock::now() > limit)
            return false;
    }
    if (fstate->stopping)
        return false;
    QString reply, error;
    bool ok;
    {
        std::lock_guard g(fstate->textlock);
        reply = fstate->commsTextData;
        error = fstate->errormsg;
        ok = fstate->requestresultok;
    }
    // The event also fires on a time-out or failure. Without an error text from the service the
    // run then ends without a message to the user.
    if (!ok) {
        if (!error.isEmpty())
            showdialog(fprocessname + QStringLiteral(" Error : ") + error);
        return false;
    }
    bool numeric = false;
    const std::uint32_t version = getxmltag(reply, QStringLiteral("ver")).trimmed().toUInt(&numeric);
    if (!numeric) {
        logerror(QStringLiteral("UpdateFiles"),
                 fprocessname + QStringLiteral(" : File list reply without a version"));
        return false;
    }
    const QString files = getxmltag(reply, QStringLiteral("files"));
    // The list is parsed before anything is stored, so an unreadable one leaves fversion and
    // ffilelist as they were.
    if (!parsefilelist(files, "UpdateFiles New List"))
        return false;
    fversion = version;
    ffilelist = files;
    ffileinfoupdated = true;
    return true;
}

bool afileupdatemanager::parsefilelist(const QString& transport, const char* operation)
{
    try {
        // The version inside the list is dropped here; requestfilelist takes the one from the
        // reply's "ver" tag.
        readfileupdatelist(transport, flistfiles);
        return true;
    } catch (const std::exception& e) {
        logerror(QLatin1String(operation), messageof(e), &e);
    }
    return false;
}

// Walks the tree with two paths in step: folder is the place on disk, prefix the name below the
// root. With root "/srv", file "b.dll" in folder "a" is checked at "/srv/a/b.dll" and queued as
// "/a/b.dll".
void afileupdatemanager::validatefiles(const std::vector<afileupdatelistentry>& files, const QString& folder,
                                       const QString& prefix)
{
    for (const afileupdatelistentry& entry : files) {
        const QString name = listedplainname(entry.name);
        if (name.isEmpty()) {
            logerror(QStringLiteral("validatefiles"), fprocessname +
                                                          QStringLiteral(" : Refused file name \"") +
                                                          entry.name + QStringLiteral("\""));
            // Refusing a folder skips everything listed below it. A refused entry is not queued,
            // so it does not turn the result of UpdateFiles to false.
            continue;
        }
        if (entry.type == 0) {
            validatefiles(entry.files, folder + QLatin1Char('/') + name, prefix + QLatin1Char('/') + name);
            continue;
        }
        const QString local = folder + QLatin1Char('/') + name;
        const QFileInfo info(local);
        // In a limited update an existing file is enough. Otherwise size and packed date must
        // match exactly, which is why fetchone stamps the listed date on each file it unpacks.
        bool current = info.isFile();
        if (current && !flimitedupdate)
            current = info.size() == entry.size && date2int(zqgetfiledate(local, ftmodify)) == entry.filedate;
        if (current)
            continue;
        afileupdatefilerecord record;
        record.filename = prefix + QLatin1Char('/') + name;
        record.filesize = entry.zipsize;
        record.filedate = entry.filedate;
        {
            std::lock_guard g(ffileslock);
            ffiles.append(record);
        }
        vo::debuglog::value(QStringLiteral("Check File"), record.filename);
    }
}

// A file leaves the queue only after it was fetched. When a server fails, the next one goes on
// with that same file: if the first server delivers one of three files and fails on the second,
// the next server starts at the second.
bool afileupdatemanager::fetchfiles()
{
    QStringList servers;
    expandxml(ffileservers, servers);
    while (!servers.isEmpty() && !fstate->stopping) {
        const QString element = servers.takeFirst();
        const QString host = getxmltag(element, QStringLiteral("externalhost")).trimmed();
        const QString port = getxmltag(element, QStringLiteral("port")).trimmed();
        if (host.isEmpty() || port.isEmpty())
            continue;
        const QString server = host + QLatin1Char(':') + port;
        while (!fstate->stopping) {
            afileupdatefilerecord file;
            {
                std::lock_guard g(ffileslock);
                if (ffiles.isEmpty())
                    return true;
                // Copied so that the lock is not held during the download.
                file = ffiles.first();
            }
            if (!fetchone(server, file)) {
                vo::debuglog::message(QStringLiteral("Download FAILED !!!!!!"));
                break;
            }
            vo::debuglog::message(QStringLiteral("Download Success"));
            int remaining;
            {
                std::lock_guard g(ffileslock);
                ffiles.removeFirst();
                remaining = int(ffiles.size());
            }
            // Called after the lock above is released, because updateprogress takes ffileslock
            // itself and a std::mutex cannot be locked twice by one thread.
            updateprogress(nullptr, 100, true);
            if (remaining == 0)
                return true;
        }
    }
    std::lock_guard g(ffileslock);
    return ffiles.isEmpty();
}

bool afileupdatemanager::fetchone(const QString& server, const afileupdatefilerecord& file)
{
    const QString root = rTrimChar(QDir::fromNativeSeparators(frootfolder), QLatin1Char('/'));
    const int slash = file.filename.lastIndexOf(QLatin1Char('/'));
    // The name starts with "/", so slash is at least 0; a file directly in the root gives an empty
    // relfolder.
    const QString relfolder = file.filename.left(slash);
    const QString name = file.filename.mid(slash + 1);
    const QString folder = root + relfolder;
    if (!QDir().mkpath(folder)) {
        logerror(QStringLiteral("UpdateFiles"), QStringLiteral("Unable to create folder ") + folder);
        return false;
    }
    const QString source = zipname(file.filename);
    const QString target = folder + QLatin1Char('/') + name;
    QString archive = folder + QLatin1Char('/') + source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    // A listed archive is fetched beside itself, not over the file it unpacks to.
    if (archive == target)
        archive += QStringLiteral(".download");
    updateprogress(&file.filename, 0, false);

    // Clears a leftover of an earlier run, so that what is unpacked later comes from this
    // download.
    QFile::remove(archive);
    if (!fengine)
        return false;
    // The file servers name their files with backslashes.
    QString serversource = source;
    serversource.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool fetched = fengine->retrievefile_ex(
        server, serversource, archive, 0,
        [this](std::uint64_t, std::uint8_t percent) {
            if (fdisplaystatus)
                updateprogress(nullptr, percent, false);
        },
        fserverid, downloadwaitms);
    if (!fetched) {
        QFile::remove(archive);
        return false;
    }
    // The old file is removed only once the new archive has arrived; a failed download leaves it
    // in place.
    QFile::remove(target);
    vo::zipfile::ZipReader zip;
    const bool extracted = zip.openFile(archive) && zip.extractTo(name, target);
    // Closed before the removal, since Windows does not delete a file that is held open in the
    // usual way.
    zip.close();
    QFile::remove(archive);
    if (!extracted) {
        // A damaged archive is a failed fetch: the file stays on the list.
        logerror(QStringLiteral("UpdateFiles"),
                 fprocessname + QStringLiteral(" : Unable to unpack ") + file.filename);
        // A partly written file must go, because a limited update would accept it merely for
        // existing.
        QFile::remove(target);
        return false;
    }
    // A date that cannot be set is logged but does not fail the fetch.
    if (!zqsetfiledate(target, int2date(file.filedate)))
        logerror(QStringLiteral("UpdateFiles"), QStringLiteral("Unable to set the date of ") + target);
    return true;
}

void afileupdatemanager::openprogress()
{
    std::shared_ptr<progressstate> state = fprogress;
    {
        std::lock_guard g(state->lock);
        state->closed = false;
    }
    const QString caption = fprocessname;
    const std::uint32_t total = ftotalfiles;
    syncexecute(
        [state, caption, total](QObject*) {
            std::lock_guard g(state->lock);
            // closeprogress may have run before this code gets its turn; the window is then not
            // made at all.
            if (state->closed || state->form)
                return;
            auto* form = new Tfileupdatedisplayform(mainformwindow());
            // If the user closes the window it is merely hidden, so the object stays usable until
            // closeprogress deletes it.
            form->setAttribute(Qt::WA_DeleteOnClose, false);
            form->updatecaption->setText(caption);
            form->ftotalfiles = total;
            form->displaystatus();
            form->show();
            state->form = form;
        },
        nullptr);
}

void afileupdatemanager::updateprogress(const QString* currentfile, int progress, bool filesdone)
{
    // Held for the whole update, so closeprogress cannot take the form away in the middle. Where
    // both locks are needed, this one is taken before ffileslock.
    std::lock_guard g(fprogress->lock);
    Tfileupdatedisplayform* form = fprogress->form.data();
    if (!form)
        return;
    if (currentfile)
        form->setcurrentfile(*currentfile);
    form->fcurrentprogress = std::uint8_t(qBound(0, progress, 100));
    if (filesdone) {
        std::lock_guard f(ffileslock);
        // Done is the total less what is still queued: 5 files with 3 left gives 2.
        form->ffilesdone = std::int32_t(ftotalfiles) - std::int32_t(ffiles.size());
    }
    if (form->fdisplaytrigger)
        form->fdisplaytrigger->trigger();
}

void afileupdatemanager::closeprogress()
{
    std::shared_ptr<progressstate> state = fprogress;
    {
        std::lock_guard g(state->lock);
        if (state->closed && !state->form)
            return;
        // Set before the deletion is handed over, so an openprogress step that runs late finds it
        // and makes no window.
        state->closed = true;
    }
    syncexecute(
        [state](QObject*) {
            Tfileupdatedisplayform* form;
            {
                std::lock_guard g(state->lock);
                form = state->form.data();
                // The form is detached under the lock and deleted outside it; from here on
                // updateprogress finds no form and returns.
                state->form = nullptr;
            }
            delete form;
        },
        nullptr);
}
