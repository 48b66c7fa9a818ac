#pragma once
// The busy window: an invisible modal window that holds the program while the
// caller waits for a server reply. It ends with the caller's OK, with No at
// its time-out or terminate, or with Cancel on Esc.

#include <QDialog>

#include <functional>

class QTimer;
class Tbusywindow;

using abusywindowproc = std::function<void(Tbusywindow* busy)>;

// Modal results of the busy window.
enum abusyresult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrNo = 7 };

class Tbusywindow : public QDialog
{
public:
    explicit Tbusywindow(QWidget* owner);
    ~Tbusywindow() override;

    void setclosetime(int ms);
    // One-shot trigger after this many ms (2000 by default).
    void settriggertime(int ms);
    // Closes the window from outside: the result is No unless one was set.
    void terminate();
    // The caller got its reply: end the modal loop with this result.
    void setmodalresult(int result);

    abusywindowproc ftimetriggerproc;
    abusywindowproc fterminateproc;
    QTimer* closetimer = nullptr;
    QTimer* triggertimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void stoptimers();
};

// Creates and shows the busy window modally; busy holds it while it shows.
int activatebusywindow(QWidget* owner, Tbusywindow*& busy, abusywindowproc triggerproc,
                       abusywindowproc terminateproc, int timeoutms);
