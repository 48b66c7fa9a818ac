#pragma once
// Turns single H.264 key frames into still pictures, one request at a time:
// limited live, the video test form and the snapshot requester queue image
// requests; the engine decodes the frame, scales it to ImageWidth x
// ImageHeight, draws mirror and on-screen data, and hands the caller the
// picture as a bitmap file in memory. A request may ask for a blank picture
// instead (black, with the time, the channel and a message).

#include "video/engine/videofunc_overlay.h"
#include "video/engine/videofunc_protocol.h"

#include "data/dataservices.h"
#include "foundation/GISFunc.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

class QIODevice;
class avideodecoder;
class zqvideofileframe;

struct zqvideoimagerequestprocessdata
{
    bool fmirrorimage = false;
    bool ftrackinfodisplay = false;
    zqtrackinfoposition ftrackinfoposition = tiprightbottom;
    zqtrackinfoselectset ftrackinginfoobjects;
    QString fstatustext;
    tcoordformat fcoordformat = cfdegree;
    ameasureformat fmeasureformat = mfmetric;
};

struct zqvideoimagerequest
{
    bool active = false;
    // The 15-byte frame header, then the H.264 data of one key frame.
    QByteArray videodata;
    asnapshotpositionrecord positionrecord;
    zqvideoimagerequestprocessdata ImageProcessData;
    QString ImageInfo;
    bool BlankImage = false;
    QString BlankTxt;
    bool syncresult = false;
    // Receives the result: sender is the delivering hand-over, whose data
    // object is the zqvideoimageresult (see zqvideoimageresult::of).
    TNotifyEvent resultproc;
};

class zqvideoimageresult : public QObject
{
public:
    bool Valid = false;
    QByteArray VideoImage; // the picture in the bitmap file format
    QString ImageInfo;
    asnapshotpositionrecord ImageRecord;
    QString LastError;

    // The result a result procedure was called with (its sender's data
    // object); null for any other sender. Freed after the call returns.
    static zqvideoimageresult* of(QObject* sender);
};

class zqvideoimageengine : public QObject, public adatavideoimageengine
{
public:
    zqvideoimageengine(avideoerrorwrite errorproc, const QString& libraryfolder, const QString& scratchfolder);
    ~zqvideoimageengine() override;

    // The factory registered with the data module at program start.
    static adatavideoimageenginefactory factory();

    static zqvideoimagerequest NewRequest();
    // Point sizes of a blank picture's header and message: s = round(W x H x
    // 0.0000946), limited to 10..24 and 10..28.
    static std::pair<int, int> blankfontsizes(int width, int height);
    // A copy of request with videodata filled from a received video server
    // message, a frame object, or bytes holding a received message.
    zqvideoimagerequest LoadVideoFrame(const zqvideoimagerequest& request, QIODevice& message);
    zqvideoimagerequest LoadVideoFrame(const zqvideoimagerequest& request, zqvideofileframe& frame);
    zqvideoimagerequest LoadVideoFrame(const zqvideoimagerequest& request, const QByteArray& message);

    void AddImageRequest(const zqvideoimagerequest& request);
    void clearrequests();

    bool Paused() const { return fpaused.load(); }
    void setPaused(bool value);
    bool ProcessCompleted() const { return fprocesscompleted.load(); }
    void setProcessCompleted(bool value);
    bool Ready() const { return fready.load(); }
    bool Started() const { return fstarted.load(); }
    QString LastError() const;
    int ImageWidth() const { return fimagewidth.load(); }
    int ImageHeight() const { return fimageheight.load(); }
    void setImageWidth(int value) { fimagewidth = value; }
    void setImageHeight(int value) { fimageheight = value; }
    // Requests waiting (not the active one).
    int queuedrequests() const;

    // Runs on the main thread when the owner's last request has ended.
    TNotifyEvent OnCompletion;

    // ---- adatavideoimageengine
    void setimagesize(int width, int height) override;
    void setpaused(bool paused) override { setPaused(paused); }
    void waitfornotbusy() override;

    // Tests: a conversion that cannot start ends its request invalid.
    std::function<bool()> startfault;
    // Upper bound of waitfornotbusy (10 s).
    int waitlimitms = 10000;

private:
    void report(const QString& operation, const QString& message) const;
    void triggernextrequest();
    void convert(const zqvideoimagerequest& request);
    void blankimage(zqvideoimagerequest request);
    void deliver(const zqvideoimagerequest& request, const QImage& picture);
    void encodecompleted();
    void endfailed(const zqvideoimagerequest& request, const QString& error);
    zqvideoimagerequest loadmessage(const zqvideoimagerequest& request, const QByteArray& message);

    avideoerrorwrite ferrorproc;
    QString flibraryfolder, fscratchfolder;
    std::atomic<bool> fstopping{false}, fpaused{false}, fready{false}, fstarted{false};
    std::atomic<bool> ftriggerbusy{false}, fprocesscompleted{false}, factive{false};
    std::atomic<int> fimagewidth{176}, fimageheight{120};
    mutable std::mutex flock; // the queue, the active request, LastError
    // Woken when the trigger's pass or the active request ends (both cleared
    // under flock), so waitfornotbusy sleeps until then instead of polling.
    std::condition_variable fidle;
    std::deque<zqvideoimagerequest> fqueue;
    zqvideoimagerequest factiverequest;
    QString flasterror;
    std::unique_ptr<avideodecoder> fdecoder; // trigger thread only
    std::unique_ptr<ttriggerthread> ftrigger;
    std::shared_ptr<tsimpleexecthread> fblankthread;
};
