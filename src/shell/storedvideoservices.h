#pragma once
// What the main window's stored-video work needs of the panels and engines of
// later layers: the video panels that play a file, the export form, the
// download job of a server file, the file converters, the row frame of the
// video-download list, and the dialogs and message boxes it shows. Each is a
// settable function; the program wires them when those layers register, tests
// replace them. An unset function leaves its step out (and logs it).

#include "video/engine/videofunc_download.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class Tdateselectform;
class ageneralinfoobj;
struct adateresult;
struct zqstoredvideoobject;

// One recorded file on a video server (or, with no server, on this computer).
struct avideofileref
{
    QString playfile;
    QString serveraddress; // the server's host list text
    std::uint16_t serverport = 0;
    std::uint8_t channel = 0;
    std::uint32_t starttime = 0, endtime = 0; // packed GMT date-times
    QString unitid;
    std::uint32_t assetid = 0;
    QString assetname;
    std::uint32_t orgid = 0;
    QString orgname;
    std::uint32_t deviceid = 0, downloadref = 0, requestref = 0;
    std::uint32_t syncref = 0; // panels started with one code play in step
};

// A video panel to add to the video list and start.
struct avideopanelplay
{
    std::uint8_t requesttype = 0; // nvnetclientrequest
    avideofileref file;
    QString streamfilename;       // remote: the server's file; local: the name without folder
    QString streamfilelocation;   // local: the folder without the trailing "/"
    QString caption;
    bool deletefileonexit = false;
};

// The copy of a server file to a temporary local file, on a worker thread of
// its own. Both callbacks run on that worker.
class aremotevideodownloadjob
{
public:
    virtual ~aremotevideodownloadjob() = default;
    // Starts the copy; the job reports through the callbacks.
    virtual void DownloadRemoteVideoFile(const avideofileref& file, std::uint64_t notifyref) = 0;

    std::uint64_t fnotifyref = 0;
    QString fassetname;
    std::uint32_t fstarttime = 0, fendtime = 0;
    std::uint8_t fchannel = 0;
    std::atomic<int> fprogressperc{0};
    // Set to stop the copy at its next progress report.
    std::atomic<bool> fcanceldownload{false};
    std::atomic<bool> fdownloaded{false};
    QString fdownloadedfile;
    QString flasterror;
    std::function<void(aremotevideodownloadjob* job)> fprogressproc;
    std::function<void(aremotevideodownloadjob* job)> fcompletedproc;
};

// The download job of the video engine behind the shell's job: the copy,
// its conversion and the removal of the server copy run on the engine's
// worker; the reports are passed on as they come.
class aremotevideodownloadadapter : public aremotevideodownloadjob
{
public:
    aremotevideodownloadadapter(const QString& tmpfolder, avideoerrorwrite errorproc)
        : fjob(std::move(errorproc), tmpfolder)
    {
        fjob.ExternalCancel = [this] { return fcanceldownload.load(); };
        fjob.OnProgress = [this](zqremotevideodownloadobj* j) {
            if (fclosing)
                return;
            fprogressperc = j->ProgressPercent();
            if (fprogressproc)
                fprogressproc(this);
        };
        fjob.OnComplete = [this](zqremotevideodownloadobj* j) {
            if (fclosing)
                return;
            fdownloadedfile = j->DownloadedFile();
            flasterror = j->LastError();
            fdownloaded = j->Downloaded();
            // The copy reported is the owner's from now on (to open, save or
            // delete); freeing the job must not delete it under the owner.
            j->Removedownloadedfile = false;
            if (fcompletedproc)
                fcompletedproc(this);
        };
    }
    // The engine's job joins its worker when it goes; nothing is reported then.
    ~aremotevideodownloadadapter() override { fclosing = true; }

    void DownloadRemoteVideoFile(const avideofileref& f, std::uint64_t notifyref) override
    {
        fjob.DownloadRemoteVideoFile(f.playfile, f.serveraddress, f.serverport, f.channel, f.starttime, f.endtime,
                                     f.unitid, f.assetid, f.assetname, f.orgid, f.orgname, f.deviceid, notifyref,
                                     f.downloadref, f.requestref);
    }

private:
    std::atomic<bool> fclosing{false};
    zqremotevideodownloadobj fjob;
};

// One row of the video-download list: shows one stored-video request.
class astoredvideorowframe : public QWidget
{
public:
    using QWidget::QWidget;
    virtual void setvideorecord(const zqstoredvideoobject& record) = 0;
    virtual const zqstoredvideoobject& fvideorecord() const = 0;
    // The row's controls that notifyitemclick tells apart.
    virtual QObject* playbtn() const = 0;
    virtual QObject* lockedbtn() const = 0;
    virtual QObject* DeleteVideoMenu() const = 0;
    virtual QObject* ModifyCommentMenu() const = 0;

    std::function<void(astoredvideorowframe* frame)> fclickevent;
    // A click on one of the controls (command none) or a command of the row
    // (control none).
    std::function<void(astoredvideorowframe* frame, QObject* control, const ageneralinfoobj* command)>
        fclickprocedure;
};

struct astoredvideoservices
{
    // Adds a video panel to the video list and starts it; false when none was made.
    std::function<bool(const avideopanelplay& play)> playvideo;
    // The export form (made once, shown, the file opened in it).
    std::function<void(const QString& localfile)> exportlocalfile;
    std::function<void(const avideofileref& file)> exportremotefile;
    // A new download job writing into the temporary folder.
    std::function<std::unique_ptr<aremotevideodownloadjob>(const QString& tmpfolder)> newdownloadjob;
    // Converters: the written file's name, or empty with the error text.
    using aconverter = std::function<QString(const QString& source, const QString& targetfolder, QString& error)>;
    aconverter convertGen3Videofile;
    aconverter convertServerVideofile;
    aconverter extractaudiofromServerVideofile;
    std::function<bool(const QString& file, QString& error)> ReindexVelmoraVideofile;
    // Stops the replay panel or snapshot scan registered for an asset: 1 a
    // video panel, 2 a scan, 0 neither (nothing stopped).
    std::function<int(QObject* frame)> stopreplayframe;
    // The row frame of the video-download list; none: the list shows no rows.
    std::function<astoredvideorowframe*(QWidget* owner)> newvideorow;

    // Dialogs and message boxes (default: the real ones).
    std::function<QString(QWidget* owner, const QString& folder, const QString& filter)> openfile;
    std::function<QString(QWidget* owner, const QString& folder, const QString& proposed)> savefile;
    // Runs the prepared date dialog; true with the result when confirmed.
    std::function<bool(Tdateselectform& form, adateresult& result)> dateselect;
    std::function<void(const QString& text, std::uint8_t icon)> showmessage; // icon: ataskicons
    std::function<bool(const QString& text)> askyesno;
    std::function<bool(QWidget* row, QString& comment)> editcomment;
    // Puts the file at the target, replacing what is there only once the file is in place.
    std::function<bool(const QString& from, const QString& to)> placefile;
};

// The video engine's download job, its faults in the program's error log:
// what the main window and the export form use unless one is registered.
std::unique_ptr<aremotevideodownloadjob> newremotevideodownloadjob(const QString& tmpfolder);

// The members the later layers register at program start; each new main
// window copies the set ones over its own defaults. A registration keeps the
// members registered before that the new set leaves empty, so two layers can
// each register their own.
void registerstoredvideoservices(const astoredvideoservices& services);
const astoredvideoservices& registeredstoredvideoservices();
// Sets in target every member that is set in from.
void overlaystoredvideoservices(astoredvideoservices& target, const astoredvideoservices& from);

// Moves from to to. An existing target is replaced only by a rename over it
// after the file was moved beside it, so a failure leaves the target as it was.
bool replacefilesafely(const QString& from, const QString& to);
