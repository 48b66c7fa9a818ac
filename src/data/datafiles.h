#pragma once
// Data packages written by the program (adbpackager) and the generic table
// manager, which fetches server tables for one owner into tables named with the
// owner's prefix.

#include "data/DBFuncs.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Tdatasystem;
namespace vo::db {
class Dataset;
}
namespace vo::zipfile {
class ZipWriter;
}

enum apackageexportmethod : std::uint8_t { pefsmeexport = 0, pefdbxml = 1 };

// Writes a data package: a ZIP with "headerfile", table + ".hdr" / ".dat" per
// table, and plain files and streams.
class adbpackager {
public:
    // zipstream: where closepackage puts the archive (none: kept here, see
    // packagedata()).
    adbpackager(QByteArray* zipstream, const QString& usertxt, auniversaldberrorwrite perrorproc = {});
    ~adbpackager();
    adbpackager(const adbpackager&) = delete;
    adbpackager& operator=(const adbpackager&) = delete;

    void addtable(const vo::db::Dataset* query, const QString& nameprefix, const QString& largeintlist,
                  const QString& tablename);
    void addfile(const QString& folder, const QString& filename);
    void addfilefile(const QString& filepath, const QString& entryname);
    void addfilestream(const QByteArray& stream, const QString& entryname);
    void addstream(const QByteArray& stream, const QString& entryname);
    void adderror(const QString& text);
    // Writes "headerfile" and closes the archive, when something was added.
    void closepackage();
    QByteArray packagedata() const { return fzipstream ? *fzipstream : fownstream; }

    bool zipclosed = false;
    QString usertxt, packagetxt, tablelist, filelist, streamlist, errortxt;
    std::uint16_t notables = 0, nofiles = 0, nostreams = 0;
    targetexportdb fdbtype = tedbabsolute;
    apackageexportmethod exportmethod = pefsmeexport;
    QString fnameprefix;
    bool factive = false;
    auniversaldberrorwrite ferrorproc;

private:
    void addentry(const QByteArray& data, const QString& entryname, bool stream, const char* operation);
    void reportfailure(const char* operation, const std::exception& e, const QString& errortext);

    std::unique_ptr<vo::zipfile::ZipWriter> fzipper;
    QByteArray* fzipstream = nullptr;
    QByteArray fownstream;
};

// What the generic table manager needs of its request channel (the owner's
// request object of the communications engine).
class agenerictablechannel {
public:
    virtual ~agenerictablechannel() = default;
    // Sends one request; false when the engine refused it (see lasterror()).
    virtual bool sendmessage(const QString& message, bool waitforresponse, std::uint32_t userref, int priority,
                             int timeoutms) = 0;
    // The request number of the response awaited for the last message sent.
    virtual std::uint16_t awaitedresponseid() const = 0;
    virtual void cancelrequest(std::uint16_t requestid) = 0;
    virtual QString lasterror() const = 0;
};

class agenerictablemanager {
public:
    agenerictablemanager();
    ~agenerictablemanager();
    agenerictablemanager(const agenerictablemanager&) = delete;
    agenerictablemanager& operator=(const agenerictablemanager&) = delete;

    QString tableprefix() const { return ftableprefix; }
    void settableprefix(const QString& value) { ftableprefix = value; }
    agenerictablechannel* commsobj() const { return fcommsobj; }
    void setcommsobj(agenerictablechannel* value) { fcommsobj = value; }
    QString requestcmd() const { return frequestid; }
    void setrequestcmd(const QString& value) { frequestid = value; }
    targetexportdb tabletype() const { return ftabletype; }
    void settabletype(targetexportdb value) { ftabletype = value; }
    bool active() const { return frequestbusy.load(); }
    std::uint16_t requestid() const { return fcurrentid.load(); }
    QString errormsg() const { return ferror; }
    bool successful() const { return fsuccessful.load(); }
    // Called on the download's worker thread once the package is unpacked (or
    // the download failed); the owner moves to the main thread itself.
    std::function<void(QObject* sender)> oncomplete() const;
    void setoncomplete(std::function<void(QObject* sender)> proc);
    // Folder for the plain files of the packages (chosen by the owner; empty:
    // plain files are not written).
    QString filefolder;
    // The data module whose system database receives the tables (default: the
    // running one).
    Tdatasystem* fdatasystem = nullptr;

    bool sendrequest(const QString& query);
    void processresultmessage(std::uint16_t requestno, const QString& reply);
    void cancelrequest();
    void terminaterequest();
    void removetables();

private:
    Tdatasystem* target() const;

    QString ftableprefix;
    agenerictablechannel* fcommsobj = nullptr;
    QString frequestid = QStringLiteral("UNKNOWN");
    targetexportdb ftabletype = tedbabsolute;
    std::atomic<bool> frequestbusy{false};
    std::atomic<std::uint16_t> fcurrentid{0};
    QString ferror;
    std::atomic<bool> fsuccessful{false};
    mutable std::mutex fproclock;
    std::function<void(QObject* sender)> fcompletenotify;
};
