#pragma once
// The program's start and end: one instance per user, the process-wide
// objects, the communications engine with its identity, the first log-on, the
// hidden application form and the message loop, then everything stopped in
// order.

#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class QWidget;

// The single-instance lock "VELMORA2002A" in the runtime folder (a lock left
// by a process that is gone is freed). Null, with "Mutex Exists Exit" (when
// another instance holds it) and "Application Exit" logged, when this process
// may not run.
std::unique_ptr<QLockFile> acquiresingleinstance();

// The application version of the engine's identity: the version text without
// "." and ":" read as a decimal number, as 5 hexadecimal digits, then the
// packed version date as 8. A version text that is no decimal number gives 0
// (and a logged fault).
QString engineappversion(const QString& versionstr, quint32 versiondate);

// True for "localhost" and loopback addresses.
bool isloopbackhost(const QString& host);

struct amainblockoptions
{
    // The first log-on: true when it succeeded (default: the log-on dialog).
    std::function<bool(QWidget* owner)> firstlogon;
    // Runs the message loop (default: the application's exec).
    std::function<void()> runloop;
    // The version the build gives (a.b.c).
    QString programversion;
};

// Work that would otherwise hold the window's thread after "Login", while the
// operator waits for the main window, done before the first window is shown:
// the start of the web map's browser runtime when the program has web maps
// (it starts the browser's helper processes, one block that cannot be split;
// the maps' first browser then finds it made) and the pictures of the image
// lists. The main block calls it before the first log-on.
void preparebeforefirstwindow();

// Everything after the single-instance check and the application object, to
// the end of the process's work. Returns the exit code.
int runmainblock(const amainblockoptions& options);

// What SIGTERM does (the desktop logging out or shutting down): the program
// stops as through the System menu's Exit, or as a cancelled log-on while the
// log-on form is open; on the window's thread.
void requestcleanexit();
