#pragma once
// The "Video Convert" window: opens a stored video file of the own format
// (local, or a server file downloaded first), plays it with the file player,
// lets the operator mark a span on the position bar and converts the span to
// MP4, FLV, WebM or WMV with the on-screen data and logo burnt in, showing
// progress, and saves the result. At most one instance, held in videoexportform.

#include "shell/storedvideoservices.h"
#include "video/engine/videofunc_overlay.h"
#include "video/viewing/videopositionbar.h"

#include "foundation/strfunc_dates.h"

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QPushButton;
class QWidget;
class Tsmallspinner;
class avideosurface;
class ttriggerthread;
class zqvideofileplayerobj;

class Tvideoexportform : public QDialog
{
public:
    explicit Tvideoexportform(QWidget* owner = nullptr);
    ~Tvideoexportform() override;

    void openvideofile(const QString& name, bool local);
    void openRemoteVideoFile(const avideofileref& file);

    // ---- seams (the real ones by default)
    std::function<Qt::KeyboardModifiers()> keymodifiers;
    std::function<QString(QWidget* owner, const QString& folder, const QString& filter)> openfiledialog;
    // The chosen name, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& folder, const QString& proposed, const QString& filter)>
        savefiledialog;
    std::function<std::unique_ptr<aremotevideodownloadjob>(const QString& tmpfolder)> newdownloadjob;
    std::chrono::milliseconds downloadwait{10000};
    // The debounce of the end of a resize (in place of the end of a drag).
    int resizedebouncems = 300;
    // The clock (ms) of the position bar's hover timing; empty: the steady clock.
    std::function<std::int64_t()> hoverclock;

    // ---- what the operator sees and does (public for the tests)
    zqvideofileplayerobj* player() const { return videoplayer.get(); }
    int pictureheight() const;
    int fheightdiff = 0;
    std::uint32_t fstarttime = 0, fendtime = 0, fstartexporttime = 0, fendexporttime = 0;
    std::uint32_t frequestseconds = 0, fconvertseconds = 0;
    std::uint8_t fchannel = 99;
    TDateTime skiptodate = 0, mskiptodate = 0;
    QString fvideofilename, foriginalfilename, fsavefolder;
    bool flocalfile = true, firstvideoloaded = false;
    std::atomic<bool> fdownloadbusy{false}, fcanceldownloadflag{false};
    int downloadsstarted = 0;
    QString fassetname;
    avideopositionbar* videoposition = nullptr;
    QWidget* playposition = nullptr;
    QLabel* videotimepanel = nullptr;
    QComboBox* fileformat = nullptr;
    QComboBox* imagesize = nullptr;
    QPushButton* exportbtn = nullptr;
    QToolButton* playbtn = nullptr;
    QToolButton* realtimebufferbtn = nullptr;
    QWidget* convertbusypanel = nullptr;
    QProgressBar* convertprogress = nullptr;
    QLabel* converttimepanel = nullptr;
    QWidget* loadstatuspanel = nullptr;
    QLabel* loadstatuspercent = nullptr;
    QLabel* loadinglabel = nullptr;
    QLabel* assetnamepanel = nullptr;
    // The asset name, cut to the room it has.
    void showassetname();
    QMenu* VideoMenu = nullptr;
    QMenu* posmenu = nullptr;
    QAction* logohideshow = nullptr;

    void playbtnClick();
    void nextframebtnClick();
    void mirrorbtnClick();
    void realtimebufferbtnClick();
    void exportbtnClick();
    void videopositionMouseEnter();
    void videopositionMouseMove(int x);
    void videopositionMouseLeave();
    void bufferpositiontimerTimer();
    // Works the time under the mouse out and shows it.
    void buffermousemoveproc();
    avideopositionhover fhover; // fbuffermousetimer, fbuffermouseexittimer
    int fbufferxpos = 0;
    QTimer* bufferpositiontimer = nullptr;
    QTimer* delaytimedisplay = nullptr;
    void videopositionMouseUp(Qt::MouseButton button, QPoint global = {});
    void setstartmark(TDateTime at);
    void setendmark(TDateTime at);
    void displayvideoposition();
    void skipvideoposition(TDateTime target);
    QString proposedsavename(const QString& extension) const;
    void closeactivefiles();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildform();
    void clearfiledetails();
    void openewfilebtnClick();
    void starttoexportvideofile();
    void finishloading(int generation);
    void playticktime();
    void OnEofproc();
    void onconvertstatus();
    void displayconvertstatus();
    void onendofconvert();
    void DownloadRemoteVideoFileProgress(aremotevideodownloadjob* job);
    void DownloadRemoteVideoFileCompleted();
    void applysizing();
    void canceldownloadandwait();
    void delaytimedisplayTimer();
    void VideoMenuPopup();
    void setplaying(bool playing);
    void fault(const QString& where, const std::exception& e) const;
    std::int64_t hovernow() const;
    TDateTime filestart() const;

    std::atomic<bool> fstopping{false};
    std::unique_ptr<zqvideofileplayerobj> videoplayer;
    std::unique_ptr<ttriggerthread> convertstatustrigger;
    std::unique_ptr<aremotevideodownloadjob> fdownloadjob;
    std::shared_ptr<std::atomic<bool>> falive = std::make_shared<std::atomic<bool>>(true);
    std::thread floadthread;
    int floadgeneration = 0;
    bool floadpending = false;
    avideosurface* videodisplaypanel = nullptr;
    QLabel* channelnopanel = nullptr;
    std::vector<QWidget*> foptioncontrols;
    QTimer* resizetimer = nullptr;
    QSize lastsizeval;
    bool fsizing = false;
    std::atomic<TDateTime> convertstatusvalue{0};
    std::atomic<int> fdownloadpercent{0};
    bool fhoverdisplay = false;
    zqtrackinfoposition fOSDdisplayposition = tipbottomright, flogoposition = tipbottomleft;
    QImage logos[3];
};

// The one export form (null when none is open).
extern Tvideoexportform* videoexportform;
// Makes the form when there is none, shows it and opens the file in it.
void exportlocalvideofile(QWidget* owner, const QString& file);
void exportremotevideofile(QWidget* owner, const avideofileref& file);
// Fills the main window's export entry points (the program calls it at start).
void registervideoexportform();
