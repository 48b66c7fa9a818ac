#pragma once
// Server video files brought to this computer: zqvideodownloadobj fetches
// one named file from a video server into the scratch folder, blocking its
// caller, with progress in percent; zqremotevideodownloadobj is the job that
// does so on a worker thread, converts the file into the own format, removes
// the server copy and reports completion.

#include "video/engine/videofunc_protocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QFile;
class zqcclientconnectobj;

class zqvideodownloadobj
{
public:
    zqvideodownloadobj(avideoerrorwrite errorproc, const QString& scratchfolder);
    ~zqvideodownloadobj();
    zqvideodownloadobj(const zqvideodownloadobj&) = delete;
    zqvideodownloadobj& operator=(const zqvideodownloadobj&) = delete;

    // True when the file arrived whole. The local name is reduced to a plain
    // name inside the scratch folder; the remote name goes out as given.
    bool downloadvideo(const QString& premotefile, const QString& plocalfile, std::uint16_t pport,
                       const QString& phosts);

    std::uint8_t ProgressPercent() const { return fdownloadpercent.load(); }
    std::function<void(zqvideodownloadobj* sender)> ProgressProc;
    std::atomic<bool> CancelDownload{false};
    // Polled while waiting, with CancelDownload: true ends the transfer at once.
    std::function<bool()> ExternalCancel;
    QString ErrorMSG() const;
    QString targetfile() const { return ftfile; }
    std::uint64_t filesize() const { return ffilesize.load(); }
    // A link silent this long ends the download as failed.
    int silencetimeoutms = 60000;
    // The free space of the scratch folder; empty: the file system's.
    std::function<std::uint64_t()> freespace;
    avideoclock gmtclock;

private:
    void report(const QString& text, const std::exception* e = nullptr) const;
    void videocommsconnect();
    void videocommsrxproc(const QByteArray& message);
    void videofiledownloadprogress();
    void setidle();
    void touch();
    bool cancelled() const;

    avideoerrorwrite ferrorproc;
    QString fscratch;
    QString fsfile, ftfile;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fdownloadbusy{false};
    std::atomic<bool> ffiledownloaded{false};
    std::atomic<std::uint64_t> ffilesize{0};
    std::atomic<std::uint8_t> fdownloadpercent{0};
    std::atomic<std::uint64_t> fwritten{0};
    std::atomic<qint64> flastactivity{0};
    std::atomic<bool> fcancelpassed{false}; // a cancel was handed to the link
    mutable std::mutex flock; // ferrorresult, the wait
    std::condition_variable fwake;
    QString ferrorresult;
    std::unique_ptr<zqcclientconnectobj> fvideocomms;
    std::unique_ptr<QFile> ftargetfile;
    QByteArray fincoming; // what the link handed over since the last progress step
};

class zqremotevideodownloadobj
{
public:
    zqremotevideodownloadobj(avideoerrorwrite errorproc, const QString& scratchpath);
    // Joins a running worker first, so OnComplete never reaches a freed owner.
    ~zqremotevideodownloadobj();
    zqremotevideodownloadobj(const zqremotevideodownloadobj&) = delete;
    zqremotevideodownloadobj& operator=(const zqremotevideodownloadobj&) = delete;

    // Stores the request's facts and starts the worker; returns at once.
    void DownloadRemoteVideoFile(const QString& pfilename, const QString& pserveraddress, std::uint16_t pserverport,
                                 std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime,
                                 const QString& punitid, std::uint32_t passetid, const QString& passetname,
                                 std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
                                 std::uint64_t pnotifyref, std::uint32_t pdownloadref, std::uint32_t prequestref);

    std::uint8_t Channel() const { return fchannel; }
    std::uint32_t StartTime() const { return fstarttime; }
    std::uint32_t EndTime() const { return fendtime; }
    QString Assetname() const { return fassetname; }
    std::uint64_t NotifyReference() const { return fnotifyref; }
    QString DownloadedFile() const;
    QString LastError() const;
    std::uint8_t ProgressPercent() const { return fprogressperc.load(); }
    bool Downloaded() const { return fdownloaded.load(); }
    std::atomic<bool> Removedownloadedfile{true};
    std::atomic<bool> CancelDownload{false};
    // Polled with CancelDownload (the owner's own cancel flag, for example).
    std::function<bool()> ExternalCancel;
    std::function<void(zqremotevideodownloadobj* sender)> OnProgress, OnComplete;
    // Given to the download object of each run.
    int silencetimeoutms = 60000;
    std::function<std::uint64_t()> freespace;

private:
    void executedownload();
    void downloadprogress(zqvideodownloadobj* sender);
    void downloadcompleted();

    avideoerrorwrite ferrlog;
    QString fscratchpath;
    std::atomic<bool> fstopping{false};
    QString fplayfile, fserveraddress, funitid, fassetname, forgname;
    std::uint16_t fserverport = 0;
    std::uint8_t fchannel = 0;
    std::uint32_t fstarttime = 0, fendtime = 0, fassetid = 0, forgid = 0, fdeviceid = 0, fdownloadref = 0,
                  frequestref = 0;
    std::uint64_t fnotifyref = 0;
    mutable std::mutex flock;
    QString fdownloadedfile, flasterror;
    std::atomic<std::uint8_t> fprogressperc{0};
    std::atomic<bool> fdownloaded{false};
    std::thread fworker;
};
