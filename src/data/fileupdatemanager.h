#pragma once
// Brings one set of support files on disk up to date with the file list the
// service publishes: the list comes from the settings when its version is the
// one wanted, else from the service ("GETUPDATEFILELIST"); every listed file is
// checked by size and date; each missing or changed one is fetched as a zip
// archive from the file servers in turn, unpacked in place and stamped with the
// listed date, optionally with the progress window showing.
//
// Names in the list come from outside: each must be one plain name (no path,
// no "." or ".."), so that nothing lands outside the set's root folder; any
// other entry is refused with a logged error and the rest of the list goes on.

#include "data/faultlog.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TClientCommsEngine;
class zqClientRequestObject;

enum afileupdaterequesttype : std::uint8_t { furtchromium = 0, furtgooglemap = 1 };

// One file to fetch.
struct afileupdatefilerecord
{
    QString filename;           // relative to the root folder, starting with "/"
    std::int64_t filesize = 0;  // the size of its zip archive
    std::uint32_t filedate = 0; // packed date-time
};

// One entry of the published list: a folder (type 0) with its own entries, or
// a file (type 1) with its size, the size of its archive and its packed date.
struct afileupdatelistentry
{
    int type = -1;
    QString name;
    std::int64_t size = 0;
    std::int64_t zipsize = 0;
    std::uint32_t filedate = 0;
    std::vector<afileupdatelistentry> files;
};

// The list in its transport form (escaped 6-bit zip text of a JSON object with
// "Version" and "Files") read into its version and entries. Raises on a
// damaged text.
std::uint32_t readfileupdatelist(const QString& transport, std::vector<afileupdatelistentry>& files);

// The name when it is one plain file or folder name, else empty.
QString listedplainname(const QString& name);

class afileupdatemanager
{
public:
    // The engine carries the request and the downloads; errorproc (default: the
    // fault log) receives every caught failure.
    explicit afileupdatemanager(TClientCommsEngine* engine, auniversalerrorwrite errorproc = {});
    ~afileupdatemanager();
    afileupdatemanager(const afileupdatemanager&) = delete;
    afileupdatemanager& operator=(const afileupdatemanager&) = delete;

    // Worker thread. True when every listed file is present and current (or
    // there is no list); false when the list could not be had, no file server
    // is known, or a file could not be fetched.
    bool UpdateFiles();

    afileupdaterequesttype UpdateRequestType() const { return fupdaterequesttype; }
    void setUpdateRequestType(afileupdaterequesttype v) { fupdaterequesttype = v; }
    QString ProcessName() const { return fprocessname; }
    void setProcessName(const QString& v) { fprocessname = v; }
    QString ServerID() const { return fserverid; }
    void setServerID(const QString& v) { fserverid = v; }
    QString RootFolder() const { return frootfolder; }
    void setRootFolder(const QString& v) { frootfolder = v; }
    std::uint32_t Version() const { return fversion; }
    void setVersion(std::uint32_t v) { fversion = v; }
    QString FileList() const { return ffilelist; }
    void setFileList(const QString& v) { ffilelist = v; }
    QString FileServers() const { return ffileservers; }
    void setFileServers(const QString& v) { ffileservers = v; }
    bool FileInfoUpdate() const { return ffileinfoupdated; }
    bool DisplayStatus() const { return fdisplaystatus; }
    void setDisplayStatus(bool v) { fdisplaystatus = v; }
    bool LimitedUpdate() const { return flimitedupdate; }
    void setLimitedUpdate(bool v) { flimitedupdate = v; }

    // How the user is told of a failed list request (default: the data
    // module's message box on the main thread).
    std::function<void(const QString& text)> fdialogproc;
    // Waits, in milliseconds: the list request and each download.
    std::uint32_t requesttimeoutms = 30000;
    std::uint32_t downloadwaitms = 120000;

private:
    struct replystate;
    struct progressstate;

    bool requestfilelist();
    bool parsefilelist(const QString& transport, const char* operation);
    void validatefiles(const std::vector<afileupdatelistentry>& files, const QString& folder,
                       const QString& prefix);
    bool fetchfiles();
    bool fetchone(const QString& server, const afileupdatefilerecord& file);
    void openprogress();
    void updateprogress(const QString* currentfile, int progress, bool filesdone);
    void closeprogress();
    void showdialog(const QString& text);
    void logerror(const QString& operation, const QString& message, const std::exception* e = nullptr) const;

    TClientCommsEngine* fengine;
    auniversalerrorwrite ferrorproc;
    std::shared_ptr<replystate> fstate;
    zqClientRequestObject* requestcomms = nullptr;
    QString frequestid;

    afileupdaterequesttype fupdaterequesttype = furtchromium;
    QString fprocessname, fserverid, frootfolder;
    std::uint32_t fversion = 0;
    QString ffilelist, ffileservers;
    bool ffileinfoupdated = false;
    bool fdisplaystatus = false;
    bool flimitedupdate = false;

    // The parsed list and what it asks to fetch.
    std::vector<afileupdatelistentry> flistfiles;
    mutable std::mutex ffileslock;
    QList<afileupdatefilerecord> ffiles;
    std::uint16_t ftotalfiles = 0;
    std::uint64_t ftotalbytes = 0;

    std::shared_ptr<progressstate> fprogress;
    std::atomic<int> fbusy{0};
};
