#pragma once
// The hidden application form: never shown, it owns the notification bus and
// the main window and runs the log-off/log-on cycle. Also the process-wide
// objects the program's start makes.

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

class QTimer;
class TClientCommsEngine;
class Tlogonform;
class Tmainform;

// Set on the main thread by the program's start and the application form.
extern TClientCommsEngine* commsengine;
extern bool loginok;
extern std::atomic<bool> appstopping;
// True once the message loop is ending for good (the exit, not a log-off).
extern std::atomic<bool> appterminating;
extern Tlogonform* logonform;
class Tappform;
extern Tappform* appform;
extern Tmainform* mainform;

class Tappform : public QWidget
{
public:
    // The log-on run by the cycle: true when it succeeded. Default: the log-on
    // dialog, owned by this form, shown modally.
    using alogonproc = std::function<bool(Tappform* owner)>;

    // Makes each new main window (default: one on the process's engine).
    using amainformproc = std::function<Tmainform*()>;

    explicit Tappform(alogonproc logon = {}, amainformproc makemainform = {});
    ~Tappform() override;

    void executelogoff();
    void preclose();
    void saveuserlayout();
    void loadchromeapp();
    void logofftimerTimer();

    bool appisclosing = false;
    QTimer* logofftimer = nullptr;
    // Number of log-off cycles run (each ends with a new window or the exit).
    int logoffcycles = 0;
    // Called when a refused log-on during the cycle ends the program.
    std::function<void()> onquit;
    // The level of the event loop that runs the windows (1: the
    // application's message loop). A log-off requested deeper, from inside a
    // dialog's or busy window's own loop, closes those and waits for their
    // loops to return before the old window is freed.
    int toplooplevel = 1;

private:
    void FormCreate();
    void FormDestroy();
    void createmainform();
    // Closes the modal dialog or busy window on screen; true while a loop
    // deeper than the top-level one runs (the cycle must wait).
    bool endnestedloops();
    QPointer<QWidget> frejected;
    alogonproc flogon;
    amainformproc fmakemainform;
};

// The default log-on of the cycle and of the start: the dialog, modal.
bool runlogondialog(QWidget* owner);
