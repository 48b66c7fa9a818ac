#pragma once
// The log-on dialog: user name, password and organisation, the list of recent
// logins with their connection settings, the installer's connection settings,
// and the progress of the engine's log-on until it is accepted or refused.

#include "foundation/threadfunc_locks.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TClientCommsEngine;
class Taddeditform;
class acallbackguard;
class aoptionsobj;

// One saved login: the entry's text in the user name box is the user name.
struct aloginobject
{
    QString user, org, host, portnos, bindip;
    // The stored form: elements "P-1" to "P-5".
    QString totext() const;
    static aloginobject fromtext(const QString& text);
};

// Remembers an accepted login at the top of the list (at most 10, most recent
// first). False when the list stays as it was.
bool rememberlogin(QList<aloginobject>& list, const QString& user, const QString& org, const QString& host,
                   const QString& portnos, const QString& bindip);

// The connection settings check: the 0-based index of the first invalid field
// (1 host, 3 additional ports as the dialog numbers them, here 0 and 2) with
// its message, or -1 when all are valid.
int validateconnectionsettings(const QString& host, const QString& mainport, const QString& addports,
                               QString& message);

// A host or bind address whose first ":"-separated part is the loopback
// address gets "localhost" in its place, the rest kept.
QString loopbacktolocalhost(const QString& address);

// The text a refusal shows and the mail text it carries.
struct arefusal
{
    QString message;
    QString mailtext;
};
arefusal parserefusal(const QString& statusinfo);

class Tlogonform : public QDialog
{
public:
    Tlogonform(QWidget* owner, TClientCommsEngine* engine, aoptionsobj* opts);
    ~Tlogonform() override;

    bool loginresult = false;
    bool loginactive = false;
    bool connectionsuccessful = false;
    bool loglistchange = false;
    bool logindetailchange = false;
    QString mailtext;
    int accesslevel = 0;

    // The engine's log-on status callback (any thread).
    void processstatusmessage();
    void setrunlabel(const QString& text);
    QString runlabel() const;

    void logonbtnClick();
    void closebtnClick();
    void usernameSelect(int index);
    void ClearName1Click();
    void ConnectSettings1Click();
    void mailbtnClick();
    void resetmailbtn();
    // Validation and OK of the connection dialog.
    int validatesetup(Taddeditform* form);
    bool setupokproc(Taddeditform* form);
    // Runs the status timer's handler now (as when it fires).
    void loginprocesstimerTimer();

    const QList<aloginobject>& logins() const { return flogins; }
    // Number of status displays so far (each timer run counts one).
    int statusdisplays() const { return fstatusdisplays.load(); }

    QComboBox* usernamebox = nullptr;
    QLineEdit* passwordbox = nullptr;
    QLineEdit* organisationbox = nullptr;
    QPushButton* logonbtn = nullptr;
    QPushButton* closebtn = nullptr;
    QPushButton* mailbtn = nullptr;
    QLabel* versionpanel = nullptr;
    QLabel* statuslabel = nullptr;
    QLabel* busypicture = nullptr;
    QLabel* picture = nullptr;
    QTimer* resetpopup = nullptr;
    QTimer* mailflash = nullptr;
    QTimer* loginprocesstimer = nullptr;
    QTimer* identitywait = nullptr;
    // The last connection dialog (tests drive it).
    Taddeditform* connectionsetup = nullptr;
    // How long the identity may take (30 s).
    int identitywaitms = 30000;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    void FormCreate();
    void FormDestroy();
    void triggeractivestatus(bool active);
    void startlogon();
    void savelogindetails();
    void fillusernames(int select);
    void applylogin(int index, bool focuspassword);
    void sethosthint();
    void mailflashTimer();
    void showpopup(QWidget* on, const QPoint& at, bool imagemenu);
    void logerror(const QString& where, const std::exception& e) const;

    TClientCommsEngine* fengine = nullptr;
    aoptionsobj* fopts = nullptr;
    QList<aloginobject> flogins;
    TILCriticalSection loginprocesslock;
    std::atomic<int> fstatusdisplays{0};
    bool fmailred = false;
    bool fdestroyed = false;
    int fidentityelapsed = 0;
    int frunoffset = 0;
    QString fruntext;
    QTimer* fscrolltimer = nullptr;
    std::shared_ptr<acallbackguard> fstatusguard;
};
