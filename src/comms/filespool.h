#pragma once
// The send spool: outgoing records kept in files of a spool folder so that they
// survive a lost connection or a restart, handed back oldest file first. A file
// "yyyymmddhhnnsszzz.dhq" holds a 16-bit record count and then the records, each a
// 32-bit length and its bytes (little-endian). Failures go to "DHQError.txt" in the
// folder and give the operation's neutral result; nothing throws.

#include "foundation/threadfunc_locks.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

struct tfilespooltotals {
    std::int64_t records = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

class tfilespool {
public:
    explicit tfilespool(const QString& folder);

    bool saverec(const QByteArray& record);
    // Size of the next file to be read: -1 when there is none, 0 for an empty file
    // (reported, not handed out).
    std::int64_t getnextsize();
    // The next file's records with their length fields (the stream is cleared first);
    // count receives its record count. A file that cannot be read whole is deleted as
    // faulty and the next one is tried.
    void getnextrecords(int& count, QByteArray& stream);
    void getnext(int& count, QString& text);
    // The file handed out last was sent: delete it.
    void clearlastread();
    // The file handed out last was not sent: hand it out again next time.
    void resetlastread();
    // The file handed out last is damaged: rename it to its name + ".bad", so that it
    // is kept for a look but never replayed. False (logged) when that fails.
    bool setasidelastread();
    tfilespooltotals totalofqueues();
    void removequeue();
    void shutdown();
    void writeerror(const QString& text);

    QString workdir;
    std::int64_t maxfilesize = 5120;
    // The clock that names new files; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

private:
    // Settles the read file under the lock (the steps shared by the readers).
    void choosereadfile(const char* opname);
    QString firstspoolfile() const;
    QString newfilename() const;

    TILCriticalSection Locker;
    QString writename;
    std::int64_t writesize = 0;
    QString readname;
    QString lastread;
};
