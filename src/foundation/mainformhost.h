#pragma once
// What the shared widgets need of the main window: the owner of popups, its
// frame and status bar for the notification popup, its stacked message box,
// and the fault log. The shell implements it and registers it at start; with
// none registered the widgets fall back to the active window and write faults
// to the debug log.

#include <QString>

#include <functional>

class QWidget;

class amainformhost
{
public:
    virtual ~amainformhost() = default;
    virtual QWidget* mainwindow() = 0;
    // Height of the status bar panel at the foot of the main window.
    virtual int statusbarheight() = 0;
    // Adds an HTML message to the main window's stacked message box.
    virtual void addsystemmessage(const QString& html) = 0;
};

void setmainformhost(amainformhost* host);
amainformhost* mainformhost();
// The main window (or, without a host, the active window; may be none).
QWidget* mainformwindow();

// Moves of a window that popups follow (a floating panel, the main window),
// identified by the window's address as a number. The data layer feeds them
// from the notification bus; listeners run on the notifier's thread, one at a
// time, and hand window work to the main thread without waiting for it.
using amainformmovelistener = std::function<void(quintptr form)>;
int addmainformmovelistener(amainformmovelistener listener);
// Once it returns the listener is not running and never runs again.
void removemainformmovelistener(int id);
void notifymainformmove(quintptr form);

// The fault log's entry: one text per caught failure.
void setwidgetfaultsink(std::function<void(const QString& text)> sink);
void writewidgetfault(const QString& text);
