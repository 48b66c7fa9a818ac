#pragma once
// The comms-number identify dialog: the operator types a SIM or unit number
// and asks the service which asset uses it, or which assets have used it over
// time. One dialog at a time, kept in assetidentifyform.

#include "data/aliveguard.h"
#include "foundation/universal.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeZone;
class TClientCommsEngine;
class Tbusywindow;
class Tsmallspinner;
class zqClientRequestObject;

enum aassetidreqtype : std::uint8_t { aidrtlinked = 0, aidrtdevishist = 1, aidrtassethist = 2 };

// The request text of a mode for a number.
QString assetidentifyrequest(aassetidreqtype mode, const QString& commsno);
// What the memo shows for a reply text: the asset and organisation lines of
// an identify answer, or the history lines (times in the zone).
QString assetidentifytext(const QString& reply);
QString assethistorytext(const QString& reply, const QTimeZone& zone);

class Tassetidentifyform : public QDialog
{
public:
    // The engine: the data module's, else the process's.
    explicit Tassetidentifyform(QWidget* owner, TClientCommsEngine* engine = nullptr);
    ~Tassetidentifyform() override;

    void setrequesttype(aassetidreqtype mode);
    aassetidreqtype requesttype() const { return frequesttype; }
    void requestbtnClick();
    void cancelbtnClick();
    // Request object procedures (on its threads).
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    // Shows a text to the operator beside the dialog (main thread).
    void writerrormessage(const QString& text, anotifycontroltypes kind);

    QLabel* Label1 = nullptr;
    QLineEdit* commsno = nullptr;
    QPlainTextEdit* assetresult = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* requestbtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    zqClientRequestObject* requestcomms = nullptr;
    // The channel's procedures reach the dialog only through this guard: they
    // run on the channel's threads, and when the program closes down the channel
    // is left to the engine and outlives the dialog.
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();

    // Waits (ms); tests shorten them.
    std::uint32_t responsetimeout = 60000;
    int busytimeout = 90000;
    // Replaceable for tests: the message popups beside the dialog.
    std::function<void(anotifycontroltypes kind, const QString& text)> fmessage;

    QString errormessage() const;
    QString reqresult() const;

private:
    void seterror(const QString& text);
    void setresult(const QString& text);
    void endbusy(bool ok);
    // Runs fn on the main thread unless the dialog is stopping or gone by then.
    void onmainthread(std::function<void()> fn);

    std::atomic<bool> fstopping{false};
    aassetidreqtype frequesttype = aidrtlinked;
    TClientCommsEngine* fengine = nullptr;
    mutable std::mutex ftextlock;
    QString ferrormessage;
    QString freqresult;
    Tbusywindow* fbusywindow = nullptr;
};

// The one dialog, none while closed.
extern QPointer<Tassetidentifyform> assetidentifyform;
// The main window's opener of the two menu items: creates the dialog when
// there is none, sets the mode and shows it.
void openassetidentifyform(QWidget* owner, int requesttype);
// Joins the opener to the shell.
void registerassetidentifyform();
