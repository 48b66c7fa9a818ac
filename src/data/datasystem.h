#pragma once
// The data module of the logged-on user: the system database of the log-on
// (rebuilt at every opening), the table routines and server SQL commands on it,
// the reading of data packages into prefixed tables, the registry of replay
// video frames, and what it holds of the map and video engines.

#include "data/DBFuncs.h"
#include "data/dataservices.h"
#include "foundation/universal.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class zqthreadcontroller;
namespace vo::db {
class Database;
class Query;
} // namespace vo::db
namespace vo::zipfile {
class ZipReader;
} // namespace vo::zipfile

class Tdatasystem : public QObject {
    Q_OBJECT
public:
    // DataModuleCreate: every step has its own error handler.
    explicit Tdatasystem(QObject* parent = nullptr);
    // DataModuleDestroy.
    ~Tdatasystem() override;

    // Deletes every "*.VDB" of the data folder and opens a new, empty
    // "System_" + yyyymmdd + ".VDB".
    void opensystemdatabase();
    QString systemdatabasefile() const;

    // Table routines on the system database (each logs its own errors).
    void clearprefixedabstables(const QString& prefix);
    void indexabstable(const QString& table, const QString& indexname, const QString& columns);
    void dropabstables(const QString& tablelist);
    void unloadtables(const QString& tablelist);
    bool checkifdbloaded(const QString& tablelist, const QString& prefix);

    // Server-sent SQL commands (tagged "TABLE", "SQL", "PREFIX"): one statement,
    // on the system database only, with ATTACH, DETACH, PRAGMA and extension
    // loading refused. execthreadsqlcmd uses its own connection (worker threads).
    void execthreadsqlcmd(const QString& command);
    void executesqlcmd(const QString& command);
    // Worker-thread entries: the command is the info text of the one-shot thread.
    void threadedexecutethreadsqlcmd(QObject* sender);
    void threadedexecutesqlcmd(QObject* sender);
    // The statement a command runs, after the table name rewriting.
    static QString commandstatement(const QString& command, QString* fullname = nullptr);

    // Data packages. The reply text is the download reply (element 2 host:port,
    // 3 the file reference, 4 a folder the reply names, which is not used: plain
    // files go to filefolder, chosen by the local caller).
    void executefiledownload(const QString& reply, const QString& filefolder = QString());
    // Worker-thread entry: the reply is the thread's info text.
    void threadedexecutefiledownload(QObject* sender);
    void extractdbpackage(const QByteArray& package, QString& errortxt, bool inmem, const QString& forcedprefix,
                          bool droptable, bool cleartable, const QString& filefolder, QString& packagedata);
    bool extractdbtablefromzip(const vo::zipfile::ZipReader& zip, const QString& tableprefix, const QString& tablename,
                               QString& errortxt, const QString& oldprefix, const QString& indexlist,
                               targetexportdb tabletype);

    // Message boxes (main thread). showInfoMessage closes itself after
    // fokautoclosems when autoclose is set; askyesnoMessage is true only for Yes.
    void showInfoMessage(const QString& text, ataskicons icon, bool autoclose);
    bool askyesnoMessage(const QString& text);
    // Worker-thread entries (through syncexecute): the text is the info text of
    // the hand-over. threadeddisplayinfo reads "*KDO*" + text (information,
    // kept open) or tagged "TXT", "ICON", "CLOSE".
    void threadeddisplayinfo(QObject* sender);
    void displaythreadinfo(QObject* sender);
    static void parsedisplayinfo(const QString& text, QString& message, ataskicons& icon, bool& autoclose);
    int fokautoclosems = 20000;
    // 1 while the yes/no dialog is shown.
    std::atomic<int> yesnotag{0};

    // Replay frame registry (main thread).
    void RegisterVideoReplayFrame(std::uint32_t assetid, QObject* frame);
    void DeRegisterVideoReplayFrame(std::uint32_t assetid);
    QObject* FindVideoReplayFrame(std::uint32_t assetid) const;

    vo::db::Database* systemdb = nullptr;
    vo::db::Query* cmdq = nullptr;
    std::atomic<bool> mapversionbusy{false};
    ttatukmapsearchobject* PosDescription = nullptr;
    std::unique_ptr<adatavideoimageengine> ImageEngine;

    // The data folder; empty: the options' scratch folder (else the default
    // data folder).
    QString fdatafolder;
    // Today for the database file name; replaceable for tests.
    std::function<QDate()> ftoday;
    // The counter of running extractions the main window waits for (may be none).
    zqthreadcontroller* fthreadcontroller = nullptr;
    // Where failures go (default: the fault log).
    auniversalerrorwrite ferrorproc;

private:
    QString datafolder() const;
    // Drops each named table that exists; a failure is logged with failtext and
    // the walk goes on, or, with no failtext, ends the walk by raising.
    void droptables(const QStringList& names, const QString& failtext);
    void logerror(const QString& text, const std::exception* e = nullptr) const;
    QHash<std::uint32_t, QPointer<QObject>> replaystreamobjects;
};

// Shows a message box from any thread, without waiting: handed to the data
// module on the main thread.
void displayinfomsg(const QString& text, ataskicons icon, bool autoclose);

// The data module of the running log-on.
extern Tdatasystem* datasystem;
