#pragma once
// The fault log: the one place where a caught failure becomes a durable record,
// one text file a local calendar day in the state folder's "Errors" folder, and at
// the same moment an error entry of the debug log. Safe from every thread; never
// raises.

#include <QDate>
#include <QString>

#include <exception>
#include <functional>

class QDateTime;
class QObject;

// Error callback of engines, managers, widgets and database routines: the fault
// text and the exception (may be null; its message is already in the text).
using auniversalerrorwrite = std::function<void(const QString& text, const std::exception* e)>;

// Appends "dd mmm yyyy hh:nn:ss:zzz, <version> : <text>" + CR LF to the day's
// file and sends the debug log error entry. Any failure of its own is swallowed.
// A text equal to the one just written is not written again: the calls are
// counted and one line "Previous fault repeated N more times" follows when
// another text comes, when the day turns, at flushfaultlog(), and with the
// first repeat that comes kfaultrepeatinterval_ms or more after the first one
// counted (a burst that goes on leaves a line a minute). The file is the
// owner's alone (0600, its folders 0700). A day's file grows to at most
// kfaultlogdaylimit bytes and one closing line; the rest of the day goes to the
// debug log only.
void logfaults(const QString& text, const std::exception* e = nullptr);

// Writes a repeat count that is still pending (the program's end calls it).
void flushfaultlog();

// 4 MiB: a day of an ordinary program holds a few kilobytes of faults, and a
// day of trouble that is not one repeated line (texts that carry changing
// values) about 30,000 lines; beyond that more lines tell nothing new, while
// the disk they fill usually also holds the position store and the system
// database, which must not lose writes for it. Files are never trimmed, so the
// limit also bounds what a long-running machine collects.
inline constexpr qint64 kfaultlogdaylimit = 4 * 1024 * 1024;
inline constexpr qint64 kfaultrepeatinterval_ms = 60 * 1000;

// For tests: another day limit (0 restores the default), and forgetting the
// last text and the full day.
void setfaultlogdaylimit(qint64 bytes);
void resetfaultlog();

// Folder and file of the fault log for a given day.
QString faultfolder();
QString faultfilename(const QDate& day);

// The clock of the fault log (local time); tests replace it, an empty function
// restores the real clock.
void setfaultclock(std::function<QDateTime()> clock);

// The global error sink: its methods are what objects get as their error callback.
class avclglobalerrobj {
public:
    void writecomponenterror(const QString& text, const std::exception* e) const;
    void logerror(const QString& text) const;
    // Error event of the import components: logs "Component Error Event " + the
    // message and leaves abort as it is.
    void componenterrorevent(QObject* sender, const std::exception& e, bool& abort) const;
    // writecomponenterror as a callback.
    auniversalerrorwrite callback() const;
};

// The one instance, made at first use.
avclglobalerrobj& universalerror();
