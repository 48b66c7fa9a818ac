/*
 * Fetches a video file from a server and turns it into the program's own format on a worker
 * thread. The outer object stores the request, runs an inner download object on that thread,
 * converts the scratch file and deletes it. The inner one opens a client link whose callbacks
 * request the file, check the announced size, open the local file and pass received bytes on,
 * while the calling thread waits for a callback, a cancel or silence to end the run. A mutex in
 * each object guards the texts and results that several threads use. The link must be stopped
 * before the file it feeds is closed.
 */
#include "video/engine/videofunc_download.h"

#include "video/engine/videofunc_convert.h"

#include "comms/commsobject_client.h"
#include "data/nvnetfunc.h"
#include "platform/debuglog/debuglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <chrono>
#include <cmath>

namespace {

// The suffix makes the product 64 bits wide; 4 GiB does not fit into 32. A file of exactly this
// size is still accepted.
constexpr std::uint64_t kLargestFile = 4ull * 1024 * 1024 * 1024;

// The steady clock does not follow changes of the system time, so setting the clock neither ends a
// download nor prolongs the wait. Only differences between two values mean something.
qint64 steadyms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The plain name of a server's file name; empty when none is left.
QString plainname(const QString& name)
{
    // "..\video\cam1.vvf" gives "cam1.vvf", while "video/" and ".." give an empty name.
    // Backslashes are turned first, because a name written with them would otherwise count as one
    // plain name on other systems.
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.mid(n.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    if (n == QLatin1String(".") || n == QLatin1String(".."))
        return QString();
    return n;
}

// Lets the paths be put together with one slash: "/srv/scratch//" becomes "/srv/scratch", and "/"
// alone stays.
QString trimmedfolder(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

} // namespace

// ---------------------------------------------------------------- zqvideodownloadobj

zqvideodownloadobj::zqvideodownloadobj(avideoerrorwrite errorproc, const QString& scratchfolder)
    : ferrorproc(std::move(errorproc)), fscratch(trimmedfolder(scratchfolder))
{
    // Makes missing parent folders too and changes nothing when the folder exists.
    QDir().mkpath(fscratch);
}

zqvideodownloadobj::~zqvideodownloadobj()
{
    // Set before the link is stopped, so that callbacks arriving during the stop send and write
    // nothing more. The link's callbacks hold this object's pointer, so the link has to go before
    // the members do.
    fstopping = true;
    try {
        if (fvideocomms)
            fvideocomms->stop();
        fvideocomms.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideostreamobj.destroy Free videocomms : ") + QString::fromUtf8(e.what()), &e);
    }
}

// Also used without an exception, for failures known only by their text.
void zqvideodownloadobj::report(const QString& text, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(text, e);
    } catch (...) {
        // A failing error writer is ignored.
    }
}

QString zqvideodownloadobj::ErrorMSG() const
{
    std::lock_guard g(flock);
    return ferrorresult;
}

// Ends the wait in downloadvideo. The flag changes under the mutex the waiter holds while testing
// it, so the change cannot fall between that test and the wait. Callers must not hold flock, as it
// is taken here.
void zqvideodownloadobj::setidle()
{
    {
        std::lock_guard g(flock);
        fdownloadbusy = false;
    }
    fwake.notify_all();
}

// Restarts the measure of silence; called for a connect, a message and download progress.
void zqvideodownloadobj::touch() { flastactivity = steadyms(); }

// Not enough by itself to learn afterwards why a run ended: the progress callback sets
// CancelDownload back to false, and fcancelpassed keeps the fact.
bool zqvideodownloadobj::cancelled() const { return CancelDownload.load() || (ExternalCancel && ExternalCancel()); }

bool zqvideodownloadobj::downloadvideo(const QString& premotefile, const QString& plocalfile, std::uint16_t pport,
                                       const QString& phosts)
{
    bool result = false;
    try {
        // The results of an earlier run are cleared first, since callbacks and the closing checks
        // of this run go by them.
        fsfile = premotefile;
        ffilesize = 0;
        fdownloadpercent = 0;
        fwritten = 0;
        ffiledownloaded = false;
        fcancelpassed = false;
        {
            std::lock_guard g(flock);
            ferrorresult.clear();
        }
        // The server's name decides a local path: only its plain name, inside the scratch folder.
        const QString local = plainname(plocalfile);
        // The target path is emptied as well, so that no path of an earlier run is left for the
        // caller to use.
        if (local.isEmpty()) {
            ftfile.clear();
            std::lock_guard g(flock);
            ferrorresult = QStringLiteral("Invalid File Name");
            return false;
        }
        ftfile = fscratch + QLatin1Char('/') + local;
        // A leftover of the same name must go, because the file is later opened with NewOnly,
        // which fails on an existing one.
        if (QFile::exists(ftfile))
            QFile::remove(ftfile);

        fvideocomms = std::make_unique<zqcclientconnectobj>(
            [this](const QString& text, const std::exception& e) { report(text, &e); }, QString());
        zqcclientconnectobj& c = *fvideocomms;
        c.OnConnect = [this](void*) { videocommsconnect(); };
        // Losing the link and failing to connect both merely end the wait; whether the file
        // arrived is judged afterwards by ffiledownloaded and the sizes.
        c.OnDisconnect = [this](void*) { setidle(); };
        c.OnConnectFail = [this](void*) { setidle(); };
        c.OnFileDownloadProgress = [this](void*) { videofiledownloadprogress(); };
        c.OnFileDownloadFinished = [this](void*) {
            // The last bytes are written before the flag is set and the waiter woken, since the
            // waiter goes on to compare the file's size.
            videofiledownloadprogress();
            ffiledownloaded = true;
            setidle();
        };
        c.ProcessMessageProc = [this](void*, const QByteArray& m) { videocommsrxproc(m); };
        c.heartbeat = false;
        // The link's own wait for bytes is longer than the silence that ends
        // the download here, so that a silent link ends it here first, and
        // when the link gives up instead the silence is past in any case.
        c.downloadwaitms = 2 * silencetimeoutms;
        touch();
        // Set before the start, as a callback may clear it while multihoststart still runs; set
        // afterwards, it would undo that and the wait would last until the silence limit.
        fdownloadbusy = true;
        if (!c.multihoststart(phosts, pport, QString()))
            fdownloadbusy = false;

        // Waits in steps of 100 ms; a cancel or a silent link ends the wait at once.
        {
            // The lock is held for the whole loop and given up only inside wait_for, which is
            // where setidle gets in.
            std::unique_lock l(flock);
            while (fdownloadbusy && !fstopping) {
                // ExternalCancel runs here with flock held, so it must not call ErrorMSG or
                // anything else that takes this lock.
                if (cancelled()) {
                    vo::debuglog::message(QStringLiteral("zqvideodownloadobj Download Cancelled"));
                    break;
                }
                // Measured from the last touch, not from the start, so a slow download goes on as
                // long as something arrives.
                if (steadyms() - flastactivity > silencetimeoutms) {
                    vo::debuglog::message(QStringLiteral("zqvideodownloadobj Download Timed Out"));
                    break;
                }
                fwake.wait_for(l, std::chrono::milliseconds(100));
            }
            // Ended by the owner or by a silent link (here, or by the link's
            // own longer wait for bytes): the reason is the error text the
            // job reports, as a server's would be.
            if (!ffiledownloaded && ferrorresult.isEmpty()) {
                // Reached only when no text is set yet, so a reason given by the server or by the
                // size check stays. A cancel is tested before silence, because it can be followed
                // by silence.
                if (fcancelpassed || cancelled())
                    ferrorresult = QStringLiteral("Download Cancelled");
                else if (steadyms() - flastactivity >= silencetimeoutms)
                    ferrorresult = QStringLiteral("Download Timed Out");
            }
        }
        try {
            // Stopped outside the lock, since the link's callbacks take flock themselves, and
            // before the file is closed, since they write to it.
            fvideocomms->stop();
            fvideocomms.reset();
        } catch (const std::exception& e) {
            report(QStringLiteral("zqvideostreamobj.destroy Free videocomms : ") + QString::fromUtf8(e.what()), &e);
        }
        try {
            if (ftargetfile) {
                ftargetfile->flush();
                // All three must hold: a size was announced, the finish callback came, and the
                // file has that size. A failed write is only logged while it happens; here it
                // shows, as when 5000000 bytes were announced and 4999000 are in the file.
                result = ffilesize > 0 && ffiledownloaded && std::uint64_t(ftargetfile->size()) == ffilesize;
                ftargetfile->close();
                ftargetfile.reset();
            }
        } catch (const std::exception& e) {
            report(QStringLiteral("zqvideostreamobj.destroy Close File stream : ") + QString::fromUtf8(e.what()), &e);
        }
        if (result)
            vo::debuglog::message(QStringLiteral("zqvideodownloadobj File Downloaded"));
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideodownloadobj.downloadvideo : ") + QString::fromUtf8(e.what()), &e);
        // Link before file here too, so that no callback writes to a file already released.
        fvideocomms.reset();
        ftargetfile.reset();
        result = false;
    }
    return result;
}

void zqvideodownloadobj::videocommsconnect()
{
    try {
        touch();
        // The request waits for the connect and carries the remote name as it was given; only the
        // local path uses the plain name.
        if (fvideocomms && !fstopping)
            fvideocomms->addsendmsg(nvnetrequestwire(nvnetdownloadrequest(fsfile, gmtclock)), false, true);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideodownloadobj.videocommsconnect : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqvideodownloadobj::videocommsrxproc(const QByteArray& message)
{
    if (fstopping)
        return;
    try {
        // Counts as a sign of life even when the message turns out to be invalid or unknown.
        touch();
        const nvnetenvelope env = readnvnetenvelope(message);
        if (!env.valid)
            return;
        // The server first tells the size. Only when it is accepted and the local file is open
        // does the second request ask for the bytes themselves.
        if (env.type == doraz_remotefile_send) {
            vo::debuglog::message(QStringLiteral("Remote File Information"));
            if (ftargetfile)
                return; // one file per request
            const nvnetremotefilesize size = nvnetreadremotefilesize(env);
            // The size is the server's word: nothing is made for a size that cannot be right.
            const std::uint64_t space = freespace ? freespace() : std::uint64_t(QStorageInfo(fscratch).bytesAvailable());
            // Zero is refused too, because downloadvideo accepts only a size above zero. A size
            // equal to the free space passes.
            if (!size.valid || size.size == 0 || size.size > kLargestFile || size.size > space) {
                {
                    // The inner block releases flock before setidle takes it again.
                    std::lock_guard g(flock);
                    ferrorresult = QStringLiteral("Invalid File Size");
                }
                setidle();
                return;
            }
            auto file = std::make_unique<QFile>(ftfile);
            // NewOnly makes the open fail if a file of this name has appeared since the removal,
            // so nothing that exists is overwritten.
            if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                report(QStringLiteral("zqvideodownloadobj.videocommsrxproc : ") + file->errorString());
                setidle();
                return;
            }
            // File and size are in place before the request goes out, because the progress
            // callback needs both. The link gets the address of fincoming, a member, which
            // therefore has to outlive the link.
            ftargetfile = std::move(file);
            ffilesize = size.size;
            zqcclientconnectobj& c = *fvideocomms;
            c.DownloadStream = &fincoming;
            c.DownloadSize = size.size;
            c.addfiledownloadmsg(nvnetrequestwire(nvnetdownloadsendrequest(gmtclock)), true);
        } else if (env.type == doraz_Velmora_errormsg) {
            {
                std::lock_guard g(flock);
                // The server's text becomes the error result and takes precedence over the cancel
                // and timeout texts.
                ferrorresult = nvnettextpayload(env);
            }
            setidle();
        } else {
            // An unknown message is logged and the download goes on.
            vo::debuglog::message(nvnetunknownlog(message));
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideodownloadobj.videocommsrxproc : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqvideodownloadobj::videofiledownloadprogress()
{
    if (fstopping)
        return;
    try {
        touch();
        // The link's bytes go straight on to the file; nothing is kept in memory.
        if (ftargetfile && !fincoming.isEmpty()) {
            // A failed write does not end the run here; the comparison of sizes in downloadvideo
            // rejects the file. fwritten counts received bytes and serves the percentage only.
            if (ftargetfile->write(fincoming) != fincoming.size())
                report(QStringLiteral("zqvideodownloadobj.videofiledownloadprogress : ") + ftargetfile->errorString());
            fwritten += std::uint64_t(fincoming.size());
            // Emptied after each pass, so that the next one does not write the same bytes again.
            fincoming.clear();
        }
        // exchange reads and clears the request in one step, so a cancel set at the same moment is
        // not lost. It comes after the write, and fcancelpassed then tells downloadvideo the
        // reason.
        if (CancelDownload.exchange(false)) {
            fcancelpassed = true;
            if (fvideocomms)
                fvideocomms->ForceCancel = true;
            return;
        }
        const std::uint64_t size = ffilesize;
        // No size has been accepted yet, and the division below needs one.
        if (size == 0)
            return;
        // Rounded to the nearest whole number: 333 of 1000 bytes give 33, and 996 already give
        // 100, so 100 does not mean that the file is complete.
        const auto percent = std::uint8_t(std::lround(double(fwritten.load()) / double(size) * 100.0));
        // Reports changes only; a file that arrives in thousands of pieces gives about a hundred
        // calls.
        if (percent != fdownloadpercent) {
            fdownloadpercent = percent;
            if (ProgressProc)
                ProgressProc(this);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideodownloadobj.videofiledownloadprogress : ") + QString::fromUtf8(e.what()), &e);
    }
}

// ---------------------------------------------------------------- zqremotevideodownloadobj

zqremotevideodownloadobj::zqremotevideodownloadobj(avideoerrorwrite errorproc, const QString& scratchpath)
    : ferrlog(std::move(errorproc)), fscratchpath(trimmedfolder(scratchpath))
{
}

zqremotevideodownloadobj::~zqremotevideodownloadobj()
{
    // The running download polls this through ExternalCancel, so the join below need not wait for
    // the whole file. A thread cannot join itself, so when the object is destroyed on its own
    // worker, the thread is detached instead.
    fstopping = true;
    if (fworker.joinable() && fworker.get_id() != std::this_thread::get_id())
        fworker.join();
    else if (fworker.joinable())
        fworker.detach();
    // Asked after the join, when the worker can no longer change the result.
    const QString file = DownloadedFile();
    if (!file.isEmpty() && Removedownloadedfile && QFile::exists(file))
        QFile::remove(file);
}

QString zqremotevideodownloadobj::DownloadedFile() const
{
    // Returned as a copy made under the lock, because the worker may set the path at the same
    // time.
    std::lock_guard g(flock);
    return fdownloadedfile;
}

QString zqremotevideodownloadobj::LastError() const
{
    std::lock_guard g(flock);
    return flasterror;
}

// Stores the request and returns while the worker runs; it blocks only as long as an earlier
// worker still needs. It must not be called from OnComplete, which runs on the worker, as a thread
// cannot join itself.
void zqremotevideodownloadobj::DownloadRemoteVideoFile(
    const QString& pfilename, const QString& pserveraddress, std::uint16_t pserverport, std::uint8_t pchannel,
    std::uint32_t pstarttime, std::uint32_t pendtime, const QString& punitid, std::uint32_t passetid,
    const QString& passetname, std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
    std::uint64_t pnotifyref, std::uint32_t pdownloadref, std::uint32_t prequestref)
{
    try {
        // One run at a time: a previous worker ends before the facts change.
        if (fworker.joinable())
            fworker.join();
        // Copied into members because the worker runs on after the caller's arguments are gone. No
        // lock is needed: no worker is running, and the new one starts after the last assignment.
        fplayfile = pfilename;
        fserveraddress = pserveraddress;
        fserverport = pserverport;
        fchannel = pchannel;
        fstarttime = pstarttime;
        fendtime = pendtime;
        funitid = punitid;
        fassetid = passetid;
        fassetname = passetname;
        forgid = porgid;
        forgname = porgname;
        fdeviceid = pdeviceid;
        fnotifyref = pnotifyref;
        fdownloadref = pdownloadref;
        frequestref = prequestref;
        {
            std::lock_guard g(flock);
            fdownloadedfile.clear();
            flasterror.clear();
        }
        fprogressperc = 0;
        fdownloaded = false;
        // Completion is reported after every run, whether it succeeded or not; the listener learns
        // which from the downloaded file and the error text.
        fworker = std::thread([this] {
            executedownload();
            downloadcompleted();
        });
    } catch (const std::exception& e) {
        if (ferrlog)
            ferrlog(QStringLiteral("zqremotevideodownloadobj.DownloadRemoteVideoFile : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqremotevideodownloadobj::executedownload()
{
    // Kept outside the try block, so that the removal at the end is also reached after an
    // exception and after the download object is gone.
    QString target;
    try {
        fdownloaded = false;
        zqvideodownloadobj download(ferrlog, fscratchpath);
        download.ProgressProc = [this](zqvideodownloadobj* sender) { downloadprogress(sender); };
        // Joins three reasons to stop: this object's destruction, its own cancel flag and the
        // owner's function, which may be unset.
        download.ExternalCancel = [this] {
            return fstopping.load() || CancelDownload.load() || (ExternalCancel && ExternalCancel());
        };
        download.silencetimeoutms = silencetimeoutms;
        download.freespace = freespace;
        // One name serves as remote and local name; the download cuts the local one down to its
        // plain part.
        const bool ok = download.downloadvideo(fplayfile, fplayfile, fserverport, fserveraddress);
        target = download.targetfile();
        if (ok && !fstopping) {
            QString error;
            // Converted before the lock is taken, so that readers of the results are not held up
            // meanwhile. The result goes into the same scratch folder under a name of its own.
            const QString converted =
                convertServerVideofile(target, fscratchpath, fassetid, fassetname, forgid, forgname, error, ferrlog);
            std::lock_guard g(flock);
            if (!converted.isEmpty()) {
                fdownloadedfile = converted;
                fdownloaded = true;
            } else {
                // The converter leaves the text empty for a file without video, hence the form
                // without a reason.
                flasterror = error.isEmpty() ? QStringLiteral("Unable to Convert Downloaded File")
                                             : QStringLiteral("Unable to Convert Downloaded File : ") + error;
            }
        } else if (!ok && !download.ErrorMSG().isEmpty()) {
            std::lock_guard g(flock);
            flasterror = QStringLiteral("Unable to Save Requested Video File (") + download.ErrorMSG() + QLatin1Char(')');
        }
    } catch (const std::exception& e) {
        if (ferrlog)
            ferrlog(QStringLiteral("zqremotevideodownloadobj.executedownload : ") + QString::fromUtf8(e.what()), &e);
    }
    // The server's file is only a step on the way: it goes after success, failure or a partial
    // download alike, and the converted file stays.
    if (!target.isEmpty() && QFile::exists(target))
        QFile::remove(target);
}

void zqremotevideodownloadobj::downloadprogress(zqvideodownloadobj* sender)
{
    if (!sender)
        return;
    // Handed down as a flag; the inner object acts on it at its next progress call or in its wait
    // loop, whichever comes first.
    if (CancelDownload) {
        sender->CancelDownload = true;
        return;
    }
    fprogressperc = sender->ProgressPercent();
    if (OnProgress)
        OnProgress(this);
}

void zqremotevideodownloadobj::downloadcompleted()
{
    // Runs on the worker thread, where an exception that left the thread function would end the
    // program.
    try {
        if (OnComplete)
            OnComplete(this);
    } catch (const std::exception& e) {
        if (ferrlog)
            ferrlog(QStringLiteral("zqremotevideodownloadobj.downloadcompleted : ") + QString::fromUtf8(e.what()), &e);
    }
}
