#pragma once
// The program update check: fetches the update information file over HTTPS
// (certificates checked), judges the offered version against the running one
// and reports what it found through status codes, all on a thread of its own
// that a cancel stops. Staging goes further: it fetches the offered files into
// a folder and keeps only those whose CRC-32 is the one the information file
// gives. Nothing fetched is ever run, opened or installed.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Status codes of a check.
enum aupdatestatus : int {
    usaccesserror = 1,
    usnotfound = 2,
    usinformation = 3,
    usnonewversion = 4,
    usnewversion = 5,
    usundefined = 255,
};

// One offered file ("file" + n).
struct aupdatefileinfo
{
    QString url, localversion, newversion, customversion, descr, targetdir;
    std::int64_t newsize = 0, filesize = 0;
    std::int64_t newchecksum = -1; // CRC-32 of the file, decimal; -1: none given
    QDate date;
    QTime time;
    bool compressed = false, mandatory = false, preselect = true, hidden = false;
};

// What an information file offers.
struct aupdateinfo
{
    QString signature, descr, localversion, newversion;
    QString parsedversion; // newversion as four numbers joined by "."
    QDate date;
    QTime time;
    bool unconditional = false;
    std::int64_t newsize = 0, newchecksum = -1;
    QList<aupdatefileinfo> files;
};

// Reads an information file; false with the reason when it is no INI text,
// lacks the signature "WebUpdate" or offers a version of other than four numbers.
bool readupdateinfo(const QString& path, aupdateinfo& info, QString& error);
// The CRC-32 (zlib) of a file; -1 when it cannot be read.
std::int64_t filecrc32(const QString& path);
// The offered version a status 3 text names (after the first "with ", up to
// the first ":"); empty when the text is no version check.
QString offeredversionof(const QString& statustext);

class tupdatechecker
{
public:
    tupdatechecker();
    ~tupdatechecker(); // cancels and joins
    tupdatechecker(const tupdatechecker&) = delete;
    tupdatechecker& operator=(const tupdatechecker&) = delete;

    // The information file's address ("https" only; empty: no source) and the
    // running program's name and version.
    QString URL;
    // When set, gives URL afresh at the start of each run, on the checker's
    // thread (a reachability test may take its time there).
    std::function<QString()> ChooseSource;
    QString localfile;
    QString localversion;
    // Where staging puts the checked files (emptied first).
    QString stagingfolder;
    long timeoutms = 60000;
    std::atomic<int> Tag{0};

    // Events, called on the checker's thread.
    std::function<void(int code, const QString& text)> OnStatus;
    std::function<void()> OnSuccess;
    std::function<void()> OnThreadUpdateDone;
    // Asked while bytes arrive: true cancels the transfer.
    std::function<bool()> OnProgressCancel;
    std::function<void(const QString& file, std::int64_t size, std::int64_t pos)> OnFileProgress;

    // Start a check, or a check followed by staging; false while one runs.
    bool DoThreadUpdate();
    bool DoThreadStage();
    void Cancel();
    bool Busy() const { return fbusy.load(); }
    // Joins a finished or cancelled run.
    void wait();

    // Of the last staging run: the files kept and those discarded.
    QStringList stagedfiles() const;
    QStringList discardedfiles() const;

private:
    bool start(bool stage);
    void run(bool stage);
    void status(int code, const QString& text);
    bool fetch(const QString& url, const QString& target, const QString& name, int& code, QString& error);
    void stage(const aupdateinfo& info);

    std::thread fthread;
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fcancel{false};
    mutable std::mutex flock;
    QStringList fstaged, fdiscarded;
};
