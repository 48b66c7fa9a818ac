// The main window's stored-video work: download requests to the service with
// their dialog, playing, copying and converting the files on video servers,
// the local video file tools of the system menu, and the stored-video changes
// that keep SYSTEM_videorequests, the video list and its badge current.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/notifymanager.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/busywindowfrm.h"
#include "foundation/dateselectfrm.h"
#include "foundation/listcontrolobject.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/ini/inifile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Turns a packed GMT time into local time before formatting, so descriptions and file names show
// the operator's clock.
QString localstamp(std::uint32_t packedgmt, const QString& format)
{
    return TDateTimeToDateTime(GetLocalTime(int2date(packedgmt))).toString(format);
}

// The folder without a trailing "/" for comparing.
QString barefolder(const QString& folder)
{
    // cleanPath also settles doubled separators and dot parts. The size test in the loop keeps the
    // root as "/" instead of cutting it down to an empty text.
    QString f = QDir::cleanPath(folder);
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f;
}

// Compares absolute paths as text, so a relative name matches its full form and neither file has
// to exist. Links are not followed.
bool samefile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// A name that stays a plain file name: separators and control characters become "_".
QString plainname(const QString& name)
{
    // For example, an asset named "Truck 7/A" gives "Truck 7_A", so the name cannot point into
    // another folder when it is used in a proposed file name.
    QString t = name;
    for (QChar& c : t)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    return t;
}

// Reads a signed decimal number and keeps "missing or malformed" apart from a real 0. An empty
// text gives nullopt, which lets the update handler reject a message instead of writing 0.
std::optional<qint64> wholenumber(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// An unsigned 64-bit number (the recorder's time stamp, whose top byte is the
// low byte of its seconds), as the table's 64-bit column keeps it: same bits.
std::optional<qint64> unsignedwhole(const QString& text)
{
    // wholenumber would refuse values above 9223372036854775807. Here 18446744073709551615 is
    // accepted and stored as -1, which has the same 64 bits.
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return qint64(v);
}

// A text column's value as the table keeps it: an empty text is one blank.
QString blanked(const QString& text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// Bundles the loose arguments of the remote file calls into one record. The four trailing
// references are all 32-bit numbers, so swapping two of them still compiles: the order is device,
// download, request, sync.
avideofileref fileref(const QString& playfile, const QString& pserveraddress, std::uint16_t pserverport,
                      std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime, const QString& punitid,
                      std::uint32_t passetid, const QString& passetname, std::uint32_t porgid,
                      const QString& porgname, std::uint32_t pdeviceid, std::uint32_t pdownloadref,
                      std::uint32_t prequestref, std::uint32_t psyncref)
{
    avideofileref r;
    r.playfile = playfile;
    r.serveraddress = pserveraddress;
    r.serverport = pserverport;
    r.channel = pchannel;
    r.starttime = pstarttime;
    r.endtime = pendtime;
    r.unitid = punitid;
    r.assetid = passetid;
    r.assetname = passetname;
    r.orgid = porgid;
    r.orgname = porgname;
    r.deviceid = pdeviceid;
    r.downloadref = pdownloadref;
    r.requestref = prequestref;
    r.syncref = psyncref;
    return r;
}

// Restores the normal cursor on every way out.
struct hourglass
{
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; tying the pair
    // to a scope keeps them matched when a converter throws.
    hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~hourglass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

namespace {
// A function static is built at its first use, so a service can be registered during start-up
// whatever the order in which other statics are built.
astoredvideoservices& storedvideoregistry()
{
    static astoredvideoservices registered;
    return registered;
}
} // namespace

// Copies just the services that are set in from and leaves the rest of target as they were. A from
// holding playvideo alone replaces that one entry. An unset entry therefore cannot clear an
// earlier one.
void overlaystoredvideoservices(astoredvideoservices& target, const astoredvideoservices& from)
{
    // The test relies on each member being false when empty, as a std::function is. A service
    // added to the struct needs its own line below, or it will be dropped without notice.
    const auto take = [](auto& to, const auto& member) {
        if (member)
            to = member;
    };
    take(target.playvideo, from.playvideo);
    take(target.exportlocalfile, from.exportlocalfile);
    take(target.exportremotefile, from.exportremotefile);
    take(target.newdownloadjob, from.newdownloadjob);
    take(target.convertGen3Videofile, from.convertGen3Videofile);
    take(target.convertServerVideofile, from.convertServerVideofile);
    take(target.extractaudiofromServerVideofile, from.extractaudiofromServerVideofile);
    take(target.ReindexVelmoraVideofile, from.ReindexVelmoraVideofile);
    take(target.stopreplayframe, from.stopreplayframe);
    take(target.newvideorow, from.newvideorow);
    take(target.openfile, from.openfile);
    take(target.savefile, from.savefile);
    take(target.dateselect, from.dateselect);
    take(target.showmessage, from.showmessage);
    take(target.askyesno, from.askyesno);
    take(target.editcomment, from.editcomment);
    take(target.placefile, from.placefile);
}

// Registrations add up: several callers can each bring their own part, and for the same service
// the last one wins.
void registerstoredvideoservices(const astoredvideoservices& services)
{
    overlaystoredvideoservices(storedvideoregistry(), services);
}

// Returns the live registry, not a snapshot, so later registrations show through a reference that
// is kept.
const astoredvideoservices& registeredstoredvideoservices()
{
    return storedvideoregistry();
}

// Builds the standard download job, which writes in tmpfolder and reports errors through the
// universal error callback. The caller owns the job.
std::unique_ptr<aremotevideodownloadjob> newremotevideodownloadjob(const QString& tmpfolder)
{
    return std::make_unique<aremotevideodownloadadapter>(tmpfolder, universalerror().callback());
}

// Moves a finished file to its final name and returns true once the new content stands there. A
// free target name takes the short way; an existing target goes through a neighbouring ".saving"
// file. The error_code overloads are used, so file system errors come back as false and not as
// exceptions.
bool replacefilesafely(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path source = fs::path(from.toStdString());
    const fs::path target = fs::path(to.toStdString());
    // A missing source is refused before anything at the target is touched.
    if (!fs::exists(source, ec))
        return false;
    if (!fs::exists(target, ec)) {
        // A rename is quick but works within one file system only. When it fails, as from a
        // temporary folder on another drive, the copy below takes over.
        fs::rename(source, target, ec);
        if (!ec)
            return true;
        ec.clear();
        fs::copy_file(source, target, ec);
        if (ec) {
            // Clears away a partly written copy, so that no broken video is left under the chosen
            // name.
            fs::remove(target, ec);
            return false;
        }
        // The copy is complete by now, so a source that cannot be deleted does not turn the result
        // into a failure.
        fs::remove(source, ec);
        return true;
    }
    // Beside the target first, then renamed over it: the old file goes only
    // once the new one is complete in its folder.
    fs::path beside = target;
    // For example, clip.vvf is prepared as clip.vvf.saving. Being in the same folder puts it on
    // the same file system as the target, which the last rename needs.
    beside += ".saving";
    // A leftover from an earlier run has to go first, because copy_file without options fails on
    // an existing destination.
    fs::remove(beside, ec);
    ec.clear();
    fs::rename(source, beside, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(source, beside, ec);
        if (ec) {
            fs::remove(beside, ec);
            return false;
        }
        fs::remove(source, ec);
    }
    ec.clear();
    // std::filesystem::rename replaces an existing file, so the old target does not have to be
    // deleted beforehand.
    fs::rename(beside, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(beside, ignore);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- message boxes and waits

void Tmainform::showmessage(const QString& text, std::uint8_t icon)
{
    // A registered service takes the text first, then the data system's message box. With neither,
    // the text is dropped.
    if (storedvideo.showmessage)
        storedvideo.showmessage(text, icon);
    else if (datasystem)
        datasystem->showInfoMessage(text, static_cast<ataskicons>(icon), false);
}

bool Tmainform::askyesno(const QString& text)
{
    if (storedvideo.askyesno)
        return storedvideo.askyesno(text);
    // With nobody to ask, the answer is no.
    return datasystem && datasystem->askyesnoMessage(text);
}

// Sends a request and blocks in the busy window until it is answered or given up. A failed send is
// reported here; a wait that ends without mrOk is not, so callers get false in both cases and need
// not show the send error again.
bool Tmainform::sendandwait(const QString& msg)
{
    // The null test comes first because waitforreply uses requestcomms without testing it.
    if (!requestcomms || !requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0)) {
        showmessage(QStringLiteral("Unable to send Video Download Request"), ttierror);
        return false;
    }
    return waitforreply();
}

// Must follow a successful send, since it takes the response number of the message just sent.
bool Tmainform::waitforreply()
{
    // Has to be set before the busy window opens. The number stands while a reply is awaited, and
    // 0 means that none is.
    VideoResponseNo = requestcomms->ResponseNo();
    setspinner(true);
    const int result = activatebusywindow(this, busywindow, {}, {}, busywindowms);
    VideoResponseNo = 0;
    setspinner(false);
    // Every result other than mrOk counts as no reply, whichever way the busy window was closed.
    return result == mrOk;
}

// ---------------------------------------------------------------- download requests

void Tmainform::closeassetreplay(std::uint32_t passetid)
{
    try {
        QObject* frame = datasystem ? datasystem->FindVideoReplayFrame(passetid) : nullptr;
        if (!frame)
            return;
        // The service says what it stopped: 1 for a replay, 2 for a scan, 0 for nothing. With no
        // service registered the kind is 0, and neither a message nor a notification follows.
        const int kind = storedvideo.stopreplayframe ? storedvideo.stopreplayframe(frame) : 0;
        auto* widget = qobject_cast<QWidget*>(frame);
        if (kind == 1)
            showmsgwindow(widget, nctinfo,
                          QStringLiteral("Replay for this asset has been closed as a Download cannot occur while a "
                                         "Replay is active"),
                          {});
        else if (kind == 2)
            showmsgwindow(widget, nctinfo,
                          QStringLiteral("Scan has been stopped as a Download cannot occur while a Scan is active"),
                          {});
        // The asset id travels as eight upper-case hex digits: asset 255 becomes 000000FF.
        if (kind != 0 && SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtall, snmidclosevideoreplay,
                                              QStringLiteral("%1").arg(passetid, 8, 16, QLatin1Char('0')).toUpper());
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.executevideodownload close replay : "), e);
    }
}

// Shows the download dialog until a valid selection is sent or the operator cancels. The result is
// true once at least one request was accepted, so cancelling a later round of a multiple send
// still returns true.
bool Tmainform::executevideodownload(std::uint32_t passetid, std::uint8_t pdevicetype, std::uint32_t pstart,
                                     std::uint32_t pend, std::uint8_t pchannels)
{
    bool result = false;
    try {
        const aoptionsobj& o = options();
        if (o.userfunctions & (1u << ufblockreplayvideo))
            return false;
        // The limit is in seconds: 10 minutes normally, 30 minutes for system or agent operators
        // who are administrators, or supervisors with the ufadmin function.
        int limit = 600;
        const bool high = o.userlevel == ulsystem || o.userlevel == ulagent;
        if (high && (o.functionlevel == fladministrator
                     || (o.functionlevel == flsupervisor && (o.userfunctions & (1u << ufadmin)))))
            limit = 1800;
        Tdateselectform form(this);
        form.setErrorProc([](const QString& text, const std::exception* e) { logfaults(text, e); });
        form.setupform(QStringLiteral("Download Select"), dftvideodownload, pstart, pend, false, pchannels,
                       static_cast<adevicetype>(pdevicetype));
        // A refused selection continues the loop and shows the same form again, so the operator
        // corrects the entries without starting over. The result record is new in each round.
        for (;;) {
            adateresult r;
            bool confirmed = false;
            if (storedvideo.dateselect) {
                confirmed = storedvideo.dateselect(form, r);
            } else if (form.exec() == QDialog::Accepted) {
                confirmed = true;
                r = form.getdateresult();
            }
            if (!confirmed || !r.valid)
                break;
            // The low six bits are the channels that count here: a value of 0x40 alone is refused,
            // 0x01 passes.
            if ((r.channels & 0x3F) == 0) {
                showmessage(QStringLiteral("At least one Video Channel must be selected"), ttiinfo);
                continue;
            }
            const std::int64_t period = zqsecondsbetween(int2date(r.startgmt), int2date(r.endgmt));
            // Download channel 1 has its own limit of one hour, whatever the operator's level.
            // Exactly 3600 seconds still passes.
            if (r.downloadchannel == 1) {
                if (period > 3600) {
                    showmessage(QStringLiteral("Maximum Request Time Period = 1 Hour"), ttiinfo);
                    continue;
                }
            } else if (period > limit) {
                showmessage(QStringLiteral("Maximum Request Time Period = ") + QString::number(limit / 60)
                                + QStringLiteral(" min"),
                            ttiinfo);
                continue;
            }
            // Done only after the checks, so a cancelled or refused selection leaves a running
            // replay alone.
            closeassetreplay(passetid);
            // Each addxmltag call takes the text so far and returns it with one more tag, so the
            // result has to be passed on from line to line.
            QString pac = addxmltag(QString(), QStringLiteral("asset"), QString::number(passetid));
            pac = addxmltag(pac, QStringLiteral("channels"), QString::number(r.channels));
            pac = addxmltag(pac, QStringLiteral("startdate"), QString::number(r.startgmt));
            pac = addxmltag(pac, QStringLiteral("enddate"), QString::number(r.endgmt));
            pac = addxmltag(pac, QStringLiteral("medium"), QString::number(r.downloadchannel));
            pac = addxmltag(pac, QStringLiteral("comment"), r.downloadcomment);
            pac = addxmltag(pac, QStringLiteral("sd"), bool2txt(r.forcedSD));
            const QString msg = builddatarequest(ccfuncrequest, QStringLiteral("VIDEODOWNLOADREQUEST"),
                                                 QStringLiteral("*PACKED*") + packagemsg(pac));
            // A failed send or an unanswered request ends the loop, even when the operator had
            // asked for several.
            if (!sendandwait(msg))
                break;
            result = true;
            // multisend brings the dialog back for a further request to the same asset.
            if (!r.multisend)
                break;
        }
    } catch (const std::exception& e) {
        // The fault may have skipped the reset in waitforreply, so the number is cleared here and
        // no later reply is taken for this one.
        VideoResponseNo = 0;
        logerror(QStringLiteral("Tmainform.executevideodownload : "), e);
        showmessage(QStringLiteral("System Error : Please notify your System Administrator"), ttierror);
    }
    return result;
}

// Adds channels to a request that already exists, so no dialog or period check is needed: device
// and request reference identify it. The message goes the same way as a new request and returns
// true on an accepted reply.
bool Tmainform::executevideoaddchanneldownload(std::uint32_t pdeviceid, std::uint32_t prequestref,
                                               std::uint8_t pchannels)
{
    try {
        QString pac = addxmltag(QString(), QStringLiteral("device"), QString::number(pdeviceid));
        pac = addxmltag(pac, QStringLiteral("request"), QString::number(prequestref));
        pac = addxmltag(pac, QStringLiteral("channels"), QString::number(pchannels));
        return sendandwait(builddatarequest(ccfuncrequest, QStringLiteral("VIDEOADDTODOWNLOADREQUEST"),
                                            QStringLiteral("*PACKED*") + packagemsg(pac)));
    } catch (const std::exception& e) {
        VideoResponseNo = 0;
        logerror(QStringLiteral("Tmainform.executevideoaddchanneldownload : "), e);
        showmessage(QStringLiteral("System Error : Please notify your System Administrator"), ttierror);
        return false;
    }
}

// Callers rely on it being there; it has nothing to give.
QString Tmainform::getvideodownloadreqdata()
{
    return QString();
}

// ---------------------------------------------------------------- remote files

void Tmainform::PlayRemoteVideoFile(const QString& playfile, const QString& pserveraddress, std::uint16_t pserverport,
                                    std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime,
                                    const QString& punitid, std::uint32_t passetid, const QString& passetname,
                                    std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
                                    std::uint32_t pdownloadref, std::uint32_t prequestref, std::uint32_t psyncref)
{
    try {
        // The file record carries the place, time span and references, while streamfilename and
        // caption repeat what the panel needs directly. The sync reference is passed on here; the
        // download and export calls send 0 for it.
        avideopanelplay play;
        play.requesttype = vcrremotefileplay;
        play.file = fileref(playfile, pserveraddress, pserverport, pchannel, pstarttime, pendtime, punitid, passetid,
                            passetname, porgid, porgname, pdeviceid, pdownloadref, prequestref, psyncref);
        play.streamfilename = playfile;
        play.caption = passetname;
        // A missing service and a panel that refuses are treated alike: a line in the debug log
        // and no message to the operator.
        if (!storedvideo.playvideo || !storedvideo.playvideo(play))
            vo::debuglog::value(QStringLiteral("Tmainform.PlayRemoteVideoFile no video panel"), playfile);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.PlayRemoteVideoFile : "), e);
    }
}

// Starts a background download and returns at once. One id ties together the notification entry,
// the job's fnotifyref and a possible entry in requestcancellist. Progress and completion come
// back through the two callbacks, and the completion handler saves the file and destroys the job.
void Tmainform::DownloadRemoteVideoFile(const QString& playfile, const QString& pserveraddress,
                                        std::uint16_t pserverport, std::uint8_t pchannel, std::uint32_t pstarttime,
                                        std::uint32_t pendtime, const QString& punitid, std::uint32_t passetid,
                                        const QString& passetname, std::uint32_t porgid, const QString& porgname,
                                        std::uint32_t pdeviceid, std::uint32_t pdownloadref,
                                        std::uint32_t prequestref)
{
    try {
        anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
        // For example "Van 3 10:15:00 to 10:16:00 [AV2]" for channel 2, in local time.
        const QString desc = passetname + QLatin1Char(' ') + localstamp(pstarttime, QStringLiteral("hh:mm:ss"))
                           + QStringLiteral(" to ") + localstamp(pendtime, QStringLiteral("hh:mm:ss"))
                           + QStringLiteral(" [AV") + QString::number(pchannel) + QLatin1Char(']');
        const std::uint64_t id = getuniqueid();
        // The entry is registered before the job exists, so the first progress report already has
        // something to update. Without a notification control the download is refused.
        if (!nc || !nc->addrequest(desc, QStringLiteral("Video Download"),
                                   addxmltag(QString(), QStringLiteral("localrequest"), QStringLiteral("true")), id)) {
            showmessage(QStringLiteral("Unable Register Video Download"), ttiinfo);
            return;
        }
        std::unique_ptr<aremotevideodownloadjob> job =
            storedvideo.newdownloadjob ? storedvideo.newdownloadjob(options().tmpfilesfolder) : nullptr;
        if (!job) {
            // Takes back the entry just registered, which would otherwise stay in the list with no
            // job behind it.
            nc->removerequest(id);
            vo::debuglog::value(QStringLiteral("Tmainform.DownloadRemoteVideoFile no download job"), playfile);
            return;
        }
        // The window may be closed while the job runs. The pointer turns null then, and it is
        // tested again inside the queued call because the window can go between posting and
        // running.
        QPointer<Tmainform> self(this);
        // Both reports come from the job's worker; the window handles them on its own thread.
        job->fprogressproc = [self](aremotevideodownloadjob* j) {
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, j] {
                    if (self)
                        self->DownloadRemoteVideoFileProgress(j);
                }, Qt::QueuedConnection);
        };
        job->fcompletedproc = [self](aremotevideodownloadjob* j) {
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, j] {
                    if (self)
                        self->DownloadRemoteVideoFileCompleted(j);
                }, Qt::QueuedConnection);
        };
        job->fnotifyref = id;
        job->fassetname = passetname;
        job->fstarttime = pstarttime;
        job->fendtime = pendtime;
        job->fchannel = pchannel;
        // job is empty after the move below, so the plain pointer is kept for the start call.
        // fdownloadjobs stays the owner.
        aremotevideodownloadjob* started = job.get();
        // The job must be in the list before it starts, because the completion handler ignores a
        // job it cannot find there.
        fdownloadjobs.push_back(std::move(job));
        started->DownloadRemoteVideoFile(fileref(playfile, pserveraddress, pserverport, pchannel, pstarttime, pendtime,
                                                 punitid, passetid, passetname, porgid, porgname, pdeviceid,
                                                 pdownloadref, prequestref, 0),
                                         id);
        nc->triggerpopupmsg();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.DownloadRemoteVideoFile : "), e);
    }
}

// Runs on the window's thread for each progress report. A pending cancel wins over the status
// text.
void Tmainform::DownloadRemoteVideoFileProgress(aremotevideodownloadjob* job)
{
    try {
        if (stopping || !job)
            return;
        // The operator's cancel waits in the list as a notification id and takes effect at the
        // next report. The entry is erased when used, and the job is told through its flag; it
        // stays owned until completion is reported.
        const auto it = std::find(requestcancellist.begin(), requestcancellist.end(), job->fnotifyref);
        if (it != requestcancellist.end()) {
            requestcancellist.erase(it);
            job->fcanceldownload = true;
            return;
        }
        // Loaded once, so that the text and the test below work on the same number while the job
        // goes on.
        const int percent = job->fprogressperc.load();
        // The last argument is true at 0, 25, 50, 75 and 100 percent and false in between.
        if (datasystem && datasystem->NotifyControl)
            datasystem->NotifyControl->addlocalstatusmessage(
                job->fnotifyref, nstbusy, QStringLiteral("Video Download : ") + QString::number(percent) + QLatin1Char('%'),
                percent % 25 == 0);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.DownloadRemoteVideoFileProgress : "), e);
    }
}

// Asks where to keep a temporary file and moves it there, asking again after each refusal. Returns
// the chosen path, or an empty text when the operator cancels. Deleting a temp file that was not
// moved is left to the caller.
QString Tmainform::savetempfile(const QString& temp, const QString& proposed, const QString& sameerror,
                               const QString& saveerror)
{
    aoptionsobj& o = options();
    for (;;) {
        const QString target = storedvideo.savefile
            ? storedvideo.savefile(this, o.videosavefolder, proposed)
            : QFileDialog::getSaveFileName(this, QString(), o.videosavefolder + QLatin1Char('/') + proposed,
                                           QStringLiteral("Velmora Video File (*.vvf);;Velmora Audio File (*.vaf)"));
        if (target.isEmpty())
            return QString();
        // Saving onto the temporary file itself is refused, since callers delete that path
        // afterwards and the saved video would go with it.
        if (samefile(target, temp)) {
            showmessage(sameerror, ttiinfo);
            continue;
        }
        const QString folder = QFileInfo(target).absolutePath();
        // The folder is written to the options only when it changes, with letter case ignored. It
        // is stored before the file is placed, so after a failed save the next dialog starts in
        // the folder just chosen.
        if (barefolder(folder).compare(barefolder(o.videosavefolder), Qt::CaseInsensitive) != 0) {
            o.videosavefolder = folder;
            o.save(QStringLiteral("videosavefolder"));
        }
        if (storedvideo.placefile ? storedvideo.placefile(temp, target) : replacefilesafely(temp, target))
            return target;
        showmessage(saveerror, ttiinfo);
    }
}

// Ends a download: takes the job out of the list, clears its notification, offers the file for
// saving and removes the temporary file. The job itself is destroyed when owned goes out of scope.
void Tmainform::DownloadRemoteVideoFileCompleted(aremotevideodownloadjob* job)
{
    std::unique_ptr<aremotevideodownloadjob> owned;
    // The pointer is only compared, not used, until it is found in the list. A second report for
    // the same job finds nothing and returns.
    for (auto it = fdownloadjobs.begin(); it != fdownloadjobs.end(); ++it)
        if (it->get() == job) {
            owned = std::move(*it);
            fdownloadjobs.erase(it);
            break;
        }
    if (!owned)
        return;
    // Kept outside the try block so that the clean-up at the end knows the path after a fault as
    // well.
    const QString temp = owned->fdownloadedfile;
    try {
        if (datasystem && datasystem->NotifyControl)
            datasystem->NotifyControl->removerequest(owned->fnotifyref);
        // A cancel that came too late for a progress report is dropped with the job.
        std::erase(requestcancellist, owned->fnotifyref);
        // While the window is stopping no save dialog opens, but the temporary file is still
        // removed below.
        if (owned->fdownloaded && !stopping) {
            // The times use dashes because a colon is not allowed in Windows file names. The asset
            // name is free text and goes through plainname first.
            const QString proposed = plainname(owned->fassetname) + QLatin1Char('_')
                                   + localstamp(owned->fstarttime, QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
                                   + QStringLiteral(" to ")
                                   + localstamp(owned->fendtime, QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
                                   + QStringLiteral("_[") + QString::number(owned->fchannel) + QStringLiteral("].vvf");
            savetempfile(temp, proposed,
                         QStringLiteral("Converted Downloaded File cannot be the same name as the temporary file"),
                         QStringLiteral("Unable to Save Converted Downloaded File"));
        } else if (!owned->flasterror.isEmpty()) {
            showmessage(QStringLiteral("Unable to Save Request Video File (") + owned->flasterror + QLatin1Char(')'),
                        ttiinfo);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.DownloadRemoteVideoFileCompleted : "), e);
    }
    // Runs after success, cancel and fault alike. A save that moved the file has already emptied
    // this path, so the existence test skips it.
    if (!temp.isEmpty() && QFile::exists(temp))
        QFile::remove(temp);
}

// Hands the remote file to the export service, which does the rest. Without that service just a
// debug line is written.
void Tmainform::ConvertRemoteVideoFile(const QString& playfile, const QString& pserveraddress,
                                       std::uint16_t pserverport, std::uint8_t pchannel, std::uint32_t pstarttime,
                                       std::uint32_t pendtime, const QString& punitid, std::uint32_t passetid,
                                       const QString& passetname, std::uint32_t porgid, const QString& porgname,
                                       std::uint32_t pdeviceid, std::uint32_t pdownloadref, std::uint32_t prequestref)
{
    try {
        if (storedvideo.exportremotefile)
            storedvideo.exportremotefile(fileref(playfile, pserveraddress, pserverport, pchannel, pstarttime,
                                                 pendtime, punitid, passetid, passetname, porgid, porgname,
                                                 pdeviceid, pdownloadref, prequestref, 0));
        else
            vo::debuglog::value(QStringLiteral("Tmainform.ConvertRemoteVideoFile no export form"), playfile);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.ConvertRemoteVideoFile : "), e);
    }
}

// ---------------------------------------------------------------- local files

QString Tmainform::choosefile(const QString& folderid, const QString& filter)
{
    aoptionsobj& o = options();
    QString folder = o.getfolder(folderid);
    // Until a folder has been stored for opening videos, the dialog starts where videos are saved.
    if (folder.isEmpty() && folderid == QLatin1String("OpenVideoFiles"))
        folder = o.videosavefolder;
    const QString file = storedvideo.openfile ? storedvideo.openfile(this, folder, filter)
                                              : QFileDialog::getOpenFileName(this, QString(), folder, filter);
    if (file.isEmpty())
        return QString();
    const QString chosen = QFileInfo(file).absolutePath();
    // Compared with the folder the dialog started in. Picking from the fallback folder therefore
    // stores nothing, and the fallback keeps following the save folder.
    if (barefolder(chosen).compare(barefolder(folder), Qt::CaseInsensitive) != 0)
        o.savefolder(folderid, chosen);
    return file;
}

namespace {
const QString kvvffilter = QStringLiteral("Velmora Video File (*.vvf)");
const QString kanyfilter = QStringLiteral("All Files (*)");
} // namespace

void Tmainform::PlayLocalVideoFile1Click()
{
    try {
        const QString file = choosefile(QStringLiteral("OpenVideoFiles"), kvvffilter);
        // The file belongs to the operator, so it is not marked for deletion.
        if (!file.isEmpty())
            PlayLocalVideoFile(file, false);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.PlayLocalVideoFile1Click : "), e);
    }
}

void Tmainform::ExportLocalVideoFile1Click()
{
    try {
        const QString file = choosefile(QStringLiteral("OpenVideoFiles"), kvvffilter);
        // Without an export service the choice has no effect beyond the remembered folder.
        if (!file.isEmpty() && storedvideo.exportlocalfile)
            storedvideo.exportlocalfile(file);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.ExportLocalVideoFile1Click : "), e);
    }
}

// The same export as the menu entry, but for a path the caller already has; a file that is not
// there is ignored.
void Tmainform::ConvertlocalVideoFile(const QString& lvideo)
{
    try {
        if (QFileInfo::exists(lvideo) && storedvideo.exportlocalfile)
            storedvideo.exportlocalfile(lvideo);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.ConvertlocalVideoFile : "), e);
    }
}

// Plays a file from disk in the video panel. An empty or missing path is ignored. With deletefile
// set the panel is asked to delete the file on exit, so pass true only for temporary files.
void Tmainform::PlayLocalVideoFile(const QString& playfile, bool deletefile)
{
    try {
        const QFileInfo info(playfile);
        if (playfile.isEmpty() || !info.exists())
            return;
        avideopanelplay play;
        play.requesttype = vcrlocalfileplay;
        play.file.playfile = playfile;
        // The panel gets the path both whole and in parts: /videos/clip.vvf gives the name
        // clip.vvf and the location /videos.
        play.streamfilename = info.fileName();
        play.streamfilelocation = barefolder(info.absolutePath());
        play.caption = QStringLiteral("File Replay ...");
        play.deletefileonexit = deletefile;
        if (!storedvideo.playvideo || !storedvideo.playvideo(play))
            vo::debuglog::value(QStringLiteral("Tmainform.PlayLocalVideoFile no video panel"), playfile);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.PlayLocalVideoFile : "), e);
    }
}

// Runs a converter into the temporary folder and returns the path it wrote, which the caller then
// has to remove. An empty path means failure, and the message has been shown by then. The
// converter must be set; both callers test it first.
QString Tmainform::convertfile(const astoredvideoservices::aconverter& converter, const QString& file)
{
    QString error, written;
    {
        // The inner block ends the wait cursor before a message box can open.
        hourglass wait;
        written = converter(file, options().tmpfilesfolder, error);
    }
    if (written.isEmpty())
        showmessage(error.isEmpty() ? QStringLiteral("Unable to Convert File")
                                    : QStringLiteral("Unable to Convert File : ") + error,
                    ttierror);
    return written;
}

// Converts to a temporary file and plays that directly, without offering to save it.
void Tmainform::PlayGen3VideoFile1Click()
{
    QString converted;
    try {
        const QString file = choosefile(QStringLiteral("Gen3VideoFiles"), kanyfilter);
        if (file.isEmpty() || !storedvideo.convertGen3Videofile)
            return;
        converted = convertfile(storedvideo.convertGen3Videofile, file);
        if (converted.isEmpty())
            return;
        // The video panel deletes it when it closes.
        PlayLocalVideoFile(converted, true);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.PlayGen3VideoFile1Click : "), e);
    }
}

// The shared path of the convert and extract entries: choose, convert to a temporary file, save
// under a chosen name, remove the temporary file and, if play is set, show the saved one. where is
// the name used in the log.
void Tmainform::convertandsave(const QString& folderid, const astoredvideoservices::aconverter& converter,
                               const char* where, bool play)
{
    // Both paths are declared before the try block because the clean-up and the playing follow it.
    QString temp, stored;
    try {
        const QString file = choosefile(folderid, kanyfilter);
        if (file.isEmpty() || !converter)
            return;
        temp = convertfile(converter, file);
        if (temp.isEmpty())
            return;
        // The proposed name is the one the converter gave its output, so the extension it chose is
        // kept.
        stored = savetempfile(temp, QFileInfo(temp).fileName(),
                              QStringLiteral("Converted File cannot be the temporary file"),
                              QStringLiteral("Unable to Save Converted File"));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.") + QLatin1String(where) + QStringLiteral(" : "), e);
    }
    // Removes the file after a cancelled save or a fault; after a save by moving there is nothing
    // left here.
    if (!temp.isEmpty() && QFile::exists(temp))
        QFile::remove(temp);
    // stored is empty unless the save succeeded, so a cancelled save plays nothing. The saved copy
    // is the operator's and is not deleted on exit.
    if (play && !stored.isEmpty())
        PlayLocalVideoFile(stored, false);
}

void Tmainform::ConvertGen3VideoFile1Click()
{
    // Shares the folder id with the entry that only plays, so both dialogs open in the same place.
    convertandsave(QStringLiteral("Gen3VideoFiles"), storedvideo.convertGen3Videofile, "ConvertGen3VideoFile1Click",
                   true);
}

void Tmainform::ConvertServerVideoFile1Click()
{
    convertandsave(QStringLiteral("ServerVideoFiles"), storedvideo.convertServerVideofile,
                   "ConvertServerVideoFile1Click", true);
}

void Tmainform::ExtractAudio1Click()
{
    // Uses the same source folder as the server conversion, but does not play the result: it is
    // audio, and the player is the video panel.
    convertandsave(QStringLiteral("ServerVideoFiles"), storedvideo.extractaudiofromServerVideofile,
                   "ExtractAudio1Click", false);
}

void Tmainform::reindexvideofilemenuClick()
{
    try {
        const QString file = choosefile(QStringLiteral("OpenVideoFiles"), kvvffilter);
        if (file.isEmpty() || !storedvideo.ReindexVelmoraVideofile)
            return;
        // error has two uses: the reason when done is false, and a notice when done is true.
        QString error;
        bool done = false;
        {
            hourglass wait;
            done = storedvideo.ReindexVelmoraVideofile(file, error);
        }
        // A failure says why; a file whose end was damaged says what was removed.
        if (!done)
            showmessage(error.isEmpty() ? QStringLiteral("Unable to Re-Index Video File")
                                        : QStringLiteral("Unable to Re-Index Video File : ") + error,
                        ttierror);
        else if (!error.isEmpty())
            showmessage(error, ttiinfo);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.reindexvideofilemenuClick : "), e);
    }
}

// Plays a file through a video server set up for testing. The dialog serves to pick a name; the
// asset, unit and organisation passed on are fixed dummy values.
void Tmainform::PlayServerVideoFile1Click()
{
    try {
        const QString file = choosefile(QStringLiteral("ServerVideoFiles"), kanyfilter);
        if (file.isEmpty())
            return;
        // The test video server's addresses belong to the installation.
        const vo::ini::IniFile ini(options().settingsfile(), true);
        // The fallback points at the local machine, so an installation without this setting looks
        // for the server there.
        const QString hosts = ini.ReadString(
            QStringLiteral("Installation"), QStringLiteral("TestVideoServerHosts"),
            QStringLiteral("<D1>127.0.0.1</D1><M1>255.0.0.0</M1><P1>localhost</P1>"));
        // Only the bare file name is sent, without the local folder it was picked from.
        PlayRemoteVideoFile(QFileInfo(file).fileName(), hosts, 29400, 1, 849495632, 849495692,
                            QStringLiteral("150510044"), 407861123, QStringLiteral("Test Server Replay"), 305555123,
                            QStringLiteral("Dummy Organisation"), 0, 0, 0, 0);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.PlayServerVideoFile1Click : "), e);
    }
}

// ---------------------------------------------------------------- stored-video updates

void Tmainform::videosystemmessages(int msgid, const QString& text)
{
    if (msgid != snmidstoredvideoupdate || stopping)
        return;
    QPointer<Tmainform> self(this);
    syncexecute(
        [self](QObject* handover) {
            if (self)
                self->storedvideoschange(handover);
        },
        nullptr, text);
}

void Tmainform::storedvideoschange(QObject* sender)
{
    if (stopping)
        return;
    // The text travels inside the handover object. A sender of another type carries none and is
    // ignored.
    if (auto* handover = dynamic_cast<tsimpleexecthread*>(sender))
        applyvideochange(handover->Info());
}

// Applies one stored-video message to the local SYSTEM_videorequests table, then refreshes what
// shows it. Each command checks the numbers it needs and returns before writing if one is missing,
// which also skips the refresh. Adding channels and status updates apply only to the user's own
// requests.
void Tmainform::applyvideochange(const QString& text)
{
    // Goes into the log text of a fault; the commands that set it narrow it down to themselves.
    const char* step = "storedvideoschange";
    try {
        // The order matters: the database is tested before it is asked for the table, and
        // ensurenotifyqueries comes last, as notifycmd is used below without a test of its own.
        if (stopping || !datasystem || !datasystem->systemdb
            || !datasystem->systemdb->tableExists(QStringLiteral("SYSTEM_videorequests")) || !ensurenotifyqueries())
            return;
        const std::optional<qint64> cmd = wholenumber(getxmltag(text, QStringLiteral("cmd")));
        if (!cmd)
            return;
        // Both stay optional here because not every command needs them: a status update works
        // without reqref.
        const std::optional<qint64> D = wholenumber(getxmltag(text, QStringLiteral("deviceid")));
        const std::optional<qint64> R = wholenumber(getxmltag(text, QStringLiteral("reqref")));
        const bool full = txt2bool(getxmltag(text, QStringLiteral("fullreset")));
        const auto ownrequest = [&] {
            const std::optional<qint64> type = wholenumber(getxmltag(text, QStringLiteral("ownertype")));
            const std::optional<qint64> owner = wholenumber(getxmltag(text, QStringLiteral("ownerref")));
            // Without a comms engine the user is -1, which no unsigned user id can equal.
            const qint64 user = fcommsengine ? qint64(fcommsengine->UserID()) : -1;
            return type && *type == aotuser && owner && *owner == user;
        };
        // The query is shared with other work, so the previous statement and its parameters are
        // cleared before a new one is set.
        vo::db::Query* q = notifycmd;
        q->close();
        q->clearParams();
        switch (*cmd) {
        case vucmdcommentchange:
        case vucmdlockedchange: {
            if (!D || !R)
                return;
            const bool comment = *cmd == vucmdcommentchange;
            step = comment ? "storedvideoschange vucmdcommentchange" : "storedvideoschange vucmdlockedchange";
            q->setSQL(comment ? QStringLiteral("UPDATE SYSTEM_videorequests SET comment=?1 WHERE requestref=?2 AND deviceid=?3")
                              : QStringLiteral("UPDATE SYSTEM_videorequests SET deletedate=?1 WHERE requestref=?2 AND deviceid=?3"));
            // Both commands bind one text: comment goes to the comment column, deldate to
            // deletedate. An empty tag is stored as one blank.
            q->setParam(1, blanked(getxmltag(text, comment ? QStringLiteral("comment") : QStringLiteral("deldate"))));
            q->setParam(2, *R);
            q->setParam(3, *D);
            try {
                q->execSQL();
            } catch (const std::exception& e) {
                // A failing comment or lock change refreshes nothing.
                logerror(QStringLiteral("Tmainform.") + QLatin1String(step) + QStringLiteral(" : "), e);
                return;
            }
            break;
        }
        case vucmdvideoreset:
        case vucmddeletevideo: {
            if (!D || !R)
                return;
            // The reqref number is matched with a different column in each case. With fullreset,
            // 12 means request 12 with all its channel rows; without it, 12 is a download
            // reference.
            const QString where = full ? QStringLiteral(" WHERE deviceid=?1 AND requestref=?2")
                                       : QStringLiteral(" WHERE deviceid=?1 AND downloadref=?2");
            // A reset keeps the row and clears its file name, states, time stamp and appdata,
            // while a delete removes the row. The parameters are the same for both.
            q->setSQL(*cmd == vucmdvideoreset
                          ? QStringLiteral("UPDATE SYSTEM_videorequests SET filename=' ',status=0,resultstatus=0,"
                                           "lasterrorcode=0,lasttimestamp=0,appdata=' '") + where
                          : QStringLiteral("DELETE FROM SYSTEM_videorequests") + where);
            q->setParam(1, *D);
            q->setParam(2, *R);
            q->execSQL();
            break;
        }
        case vucmdaddchannels: {
            if (!D || !R || !ownrequest())
                return;
            step = "storedvideoschange vucmdaddchannels";
            // A separate query reads the pattern row, because notifycmd is needed for the insert.
            // New channels take over dates, asset, owner and organisation from this existing row.
            vo::db::Query first(datasystem->systemdb);
            first.setSQL(QStringLiteral("SELECT TOP 1 * FROM SYSTEM_videorequests WHERE deviceid=?1 AND requestref=?2"));
            first.setParam(1, *D);
            first.setParam(2, *R);
            first.open();
            // With no row of the request in the table there is nothing to copy from, so the
            // message is left unused.
            if (first.isEmpty())
                return;
            // A column the table does not have gives a null value and no fault.
            const auto value = [&first](const char* name) {
                const vo::db::Field* f = first.findField(QLatin1String(name));
                return f ? f->value() : QVariant();
            };
            // Text columns go through blanked, so a null or empty text is copied as one blank.
            const auto textvalue = [&first](const char* name) {
                const vo::db::Field* f = first.findField(QLatin1String(name));
                return QVariant(blanked(f && !f->isNull() ? f->asString() : QString()));
            };
            QStringList channels;
            // notifydata holds one element per new channel, with RI-1 the download reference, RI-2
            // the channel number, RI-3 the status and RI-5 the result status.
            expandxml(getxmltag(text, QStringLiteral("notifydata")), channels);
            QList<QVariantList> tuples;
            for (const QString& channel : channels) {
                const auto downloadref = wholenumber(getxmltag(channel, QStringLiteral("RI-1")));
                const auto number = wholenumber(getxmltag(channel, QStringLiteral("RI-2")));
                const auto status = wholenumber(getxmltag(channel, QStringLiteral("RI-3")));
                const auto result = wholenumber(getxmltag(channel, QStringLiteral("RI-5")));
                // One unreadable channel drops the whole message: nothing has been written yet, so
                // no partial set is inserted.
                if (!downloadref || !number || !status || !result)
                    return;
                // The 22 values must stand in the order of the column list in the INSERT below.
                // File name, last error, viewed flag and time stamp start empty, since nothing has
                // been downloaded for the new channel.
                tuples.push_back({value("deviceid"), value("requestref"), *downloadref, value("sdate"), value("edate"),
                                  *number, QStringLiteral(" "), *status, *result, 0, value("assetid"), false,
                                  value("deletedate"), textvalue("comment"), value("activatedate"), value("ownerref"),
                                  0, textvalue("assetname"), value("orgid"), textvalue("orgname"),
                                  textvalue("serialno"), textvalue("appdata")});
            }
            // The read is closed before the insert writes to the same table.
            first.close();
            if (tuples.isEmpty())
                return;
            QString sql = QStringLiteral(
                "INSERT INTO SYSTEM_videorequests (deviceid,requestref,downloadref,sdate,edate,channel,filename,status,"
                "resultstatus,lasterrorcode,assetid,ownerviewed,deletedate,comment,activatedate,ownerref,"
                "lasttimestamp,assetname,orgid,orgname,serialno,appdata) VALUES ");
            // One group of 22 placeholders per channel: two channels give two groups and 44
            // parameters. A column added to the list needs this count and the tuple changed with
            // it.
            const QString one = QLatin1Char('(') + QStringList(22, QStringLiteral("?")).join(QLatin1Char(','))
                              + QLatin1Char(')');
            QStringList rows;
            for (qsizetype i = 0; i < tuples.size(); ++i)
                rows << one;
            sql += rows.join(QLatin1Char(','));
            q->setSQL(sql);
            // Parameters are numbered from 1 and run on across the rows, so the second channel
            // starts at 23.
            int n = 1;
            for (const QVariantList& t : tuples)
                for (const QVariant& v : t)
                    q->setParam(n++, v);
            q->execSQL();
            break;
        }
        case vucmdstatusupdate: {
            if (!D || !ownrequest())
                return;
            step = "storedvideoschange vucmdstatusupdate";
            const QString data = getxmltag(text, QStringLiteral("notifydata"));
            // The download reference stands in the outer message, while the states, error and time
            // stamp are inside notifydata.
            const auto downloadref = wholenumber(getxmltag(text, QStringLiteral("downloadref")));
            const auto status = wholenumber(getxmltag(data, QStringLiteral("status")));
            const auto result = wholenumber(getxmltag(data, QStringLiteral("resultstatus")));
            const auto error = wholenumber(getxmltag(data, QStringLiteral("lasterrorcode")));
            // Read as unsigned because the stamp can use the top bit; wholenumber would reject it
            // and the whole update would be lost.
            const auto stamp = unsignedwhole(getxmltag(data, QStringLiteral("lasttimestamp")));
            // All five numbers are required, so a damaged message cannot write a partly zeroed
            // row.
            if (!downloadref || !status || !result || !error || !stamp)
                return;
            // Selecting by download reference and not by request leaves the other channels of the
            // request as they are.
            q->setSQL(QStringLiteral("UPDATE SYSTEM_videorequests SET filename=?1,status=?2,resultstatus=?3,"
                                     "lasterrorcode=?4,lasttimestamp=?5,appdata=?6 WHERE deviceid=?7 AND downloadref=?8"));
            q->setParam(1, blanked(getxmltag(data, QStringLiteral("filename"))));
            q->setParam(2, *status);
            q->setParam(3, *result);
            q->setParam(4, *error);
            q->setParam(5, *stamp);
            q->setParam(6, blanked(getxmltag(data, QStringLiteral("appdata"))));
            q->setParam(7, *D);
            q->setParam(8, *downloadref);
            q->execSQL();
            break;
        }
        default: // seen and unknown commands change nothing
            return;
        }
        // An open video list is told of the change first and then has its tables reopened, on each
        // message that got this far.
        if (notifypanel && notifypanel->isVisible() && factivenotifypanel == nptvideo) {
            notifylistcontroller->triggerdbchange();
            opennotifytables();
        }
        // A burst of changes refreshes the badge and the list once.
        if (!fvideoupdatepending) {
            // For example, ten messages handled before the event loop runs again set the flag once
            // and queue one call.
            fvideoupdatepending = true;
            QMetaObject::invokeMethod(this, [this] {
                // Cleared before the refresh, so that a change arriving during it queues another
                // one and is not missed.
                fvideoupdatepending = false;
                videodownloadsupdate(this);
            }, Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.") + QLatin1String(step) + QStringLiteral(" : "), e);
    }
}

// Brings the badge and the open video list in line with the download manager. It is reached from
// the queued refresh above and from triggervideoupdate; the sender is not used.
void Tmainform::videodownloadsupdate(QObject*)
{
    if (stopping)
        return;
    try {
        // Comes before the checks, so the spinner also stops when there is no manager or it
        // reports an error.
        setnotifyspinner(false);
        anotificationmanager* m = datasystem ? datasystem->VideoDownloadManager.get() : nullptr;
        if (!m)
            return;
        // On an error the badge and list keep their last state, and the text goes to the
        // notification list if there is one.
        if (m->Error()) {
            const QString error = m->LastError();
            if (datasystem->NotifyControl)
                datasystem->NotifyControl->addinfomsg(QStringLiteral("Video Manager"), error, ncterror);
            return;
        }
        setvideobadge(m->getvideolistcount());
        const bool full = m->FullRefresh();
        // After a full refresh the remembered device and request number are dropped, so the list
        // does not hold on to a row from before.
        if (full)
            holdcurrentvideodevice = holdcurrentvideorefno = 0;
        if (notifypanel && notifypanel->isVisible() && factivenotifypanel == nptvideo && notifylistcontroller) {
            // A full refresh skips the change signal and only reopens the tables.
            if (!full)
                notifylistcontroller->triggerdbchange();
            opennotifytables();
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.videodownloadsupdate : "), e);
    }
}

void Tmainform::triggervideoupdate()
{
    // Refreshes at once, without the pending flag that gathers bursts of messages.
    videodownloadsupdate(this);
}

// The alarm manager's updates show nothing yet.
void Tmainform::alarmsupdate(QObject*) {}
