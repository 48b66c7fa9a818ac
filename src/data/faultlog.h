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
void logfaults(const QString& text, const std::exception* e = nullptr);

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
