/*
 * Runs the logon dialog: it takes a user name, password and organisation, hands them to the
 * communications engine and reports how the logon goes. A click on Login checks the fields, copies
 * them with the stored host, ports and bind address into the engine, and waits for the machine
 * identity before starting. Status changes then come back through the engine's callback, pass
 * through a queued call and a short timer, and are acted on in loginprocesstimerTimer. The saved
 * logins and the options object are shared by these steps; choosing a saved login changes the
 * options at once, but they are written out when the form is torn down. FormCreate needs the
 * controls to exist, and FormDestroy detaches the callback before the form goes.
 */
#include "shell/logonfrm.h"

#include "comms/commsobject.h"
#include "comms/commsobject_engine.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/mailmessagefrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/callbackguard.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace {

// Upper limit of the saved login list; rememberlogin drops entries from the end to stay within it.
constexpr int kmaxlogins = 10;

bool sametext(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The placeholder text counts as blank too, whatever its case or surrounding spaces, so it cannot
// be sent as a user name.
bool blankuser(const QString& text)
{
    return text.trimmed().isEmpty() || sametext(text.trimmed(), QStringLiteral("[User Name]"));
}

bool blankorg(const QString& text)
{
    return text.trimmed().isEmpty() || sametext(text.trimmed(), QStringLiteral("[Organisation]"));
}

} // namespace

// ---------------------------------------------------------------- saved logins

QString aloginobject::totext() const
{
    // The order of the fields is the storage format: fromtext reads them back by position as P-1
    // to P-5. Inserting or moving one would put the values of logins already saved into the wrong
    // fields.
    return buildxmlstr({user, org, host, portnos, bindip}, QStringLiteral("P"));
}

aloginobject aloginobject::fromtext(const QString& text)
{
    aloginobject l;
    l.user = getxmltag(text, QStringLiteral("P-1"));
    l.org = getxmltag(text, QStringLiteral("P-2"));
    l.host = getxmltag(text, QStringLiteral("P-3"));
    l.portnos = getxmltag(text, QStringLiteral("P-4"));
    l.bindip = getxmltag(text, QStringLiteral("P-5"));
    return l;
}

// Keeps the list ordered by last use, newest first. User, organisation and host together identify
// a login, compared without case; ports and bind address are details that are updated in place.
// The result tells the caller whether the list changed and so needs saving.
bool rememberlogin(QList<aloginobject>& list, const QString& user, const QString& org, const QString& host,
                   const QString& portnos, const QString& bindip)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        aloginobject& l = list[i];
        if (!sametext(l.user, user) || !sametext(l.org, org) || !sametext(l.host, host))
            continue;
        // The login is already in front with the same details, so there is nothing to store. The
        // spelling saved earlier stays, even if the new one differs in case.
        if (i == 0 && l.portnos == portnos && l.bindip == bindip)
            return false;
        // The details are written before the entry is moved, because l refers to slot i and must
        // not be used once takeAt has removed that element.
        l.portnos = portnos;
        l.bindip = bindip;
        if (i > 0) {
            aloginobject moved = list.takeAt(i);
            // A moved entry takes over the user name as typed now; organisation and host keep
            // their stored spelling.
            moved.user = user;
            list.prepend(moved);
        }
        return true;
    }
    // A loop rather than a single removal, since a list loaded from the options may already be too
    // long: twelve entries are cut to nine, and the new one makes ten.
    while (list.size() >= kmaxlogins)
        list.removeLast();
    list.prepend(aloginobject{user, org, host, portnos, bindip});
    return true;
}

// Returns -1 when the settings are acceptable, 0 when the host is at fault and 2 when the
// additional ports are. The message is set only in the last two cases. validatesetup turns these
// numbers into field positions.
int validateconnectionsettings(const QString& host, const QString& mainport, const QString& addports,
                               QString& message)
{
    if (host.trimmed().isEmpty()) {
        message = QStringLiteral("Host may not be empty");
        return 0;
    }
    // This pass also rejects minus signs and spaces, so the range check further down needs to test
    // only the upper bound.
    for (const QChar c : addports)
        if (!c.isDigit() && c != QLatin1Char(';')) {
            message = QStringLiteral("Additional Ports can only contain a list of numbers separated by ;");
            return 2;
        }
    if (addports.isEmpty())
        return -1;
    std::set<qint64> ports;
    bool ok = false;
    // The main port goes into the set first, so repeating it among the additional ports counts as
    // a duplicate: main 5000 with "5001;5000" is refused at the second entry. A main port that
    // cannot be read is simply left out of the comparison.
    const qint64 main = mainport.trimmed().toLongLong(&ok);
    if (ok)
        ports.insert(main);
    // An empty entry between separators, or a number too long to read, is no
    // port: refused rather than passed on as valid.
    for (const QString& entry : addports.split(QLatin1Char(';'))) {
        if (entry.isEmpty()) {
            message = QStringLiteral("Additional Ports can only contain a list of numbers separated by ;");
            return 2;
        }
        // Read as 64 bits so that a value such as 70000 is still a number and gets the range
        // message instead of wrapping into a valid port.
        const qint64 port = entry.toLongLong(&ok);
        if (!ok || port >= 65536) {
            message = QStringLiteral("Port Numbers must be between 0 and 65,535");
            return 2;
        }
        // Ports are compared as numbers, not as text, so "080" and "80" are the same port.
        if (ports.count(port)) {
            message = QStringLiteral("Port Numbers cannot be duplicated");
            return 2;
        }
        ports.insert(port);
    }
    return -1;
}

QString loopbacktolocalhost(const QString& address)
{
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    const QString first = colon < 0 ? address : address.left(colon);
    if (!sametext(first.trimmed(), QStringLiteral("127.0.0.1")))
        return address;
    return QStringLiteral("localhost") + (colon < 0 ? QString() : address.mid(colon));
}

// Splits the status text of a refused logon into a message to show and an optional mail to read.
// Without an em tag the whole status text serves as the message.
arefusal parserefusal(const QString& statusinfo)
{
    arefusal r;
    r.message = statusinfo;
    if (xmltagexists(statusinfo, QStringLiteral("mail")))
        r.mailtext = getxmltag(statusinfo, QStringLiteral("mail"));
    if (xmltagexists(statusinfo, QStringLiteral("em")))
        r.message = getxmltag(statusinfo, QStringLiteral("em"));
    // Appended last, because the em text above replaces the message and would otherwise wipe out
    // the hint.
    if (!r.mailtext.isEmpty())
        r.message += QStringLiteral(" (Open mail for more information)");
    return r;
}

// ---------------------------------------------------------------- the dialog

Tlogonform::Tlogonform(QWidget* owner, TClientCommsEngine* engine, aoptionsobj* opts)
    : QDialog(owner), fengine(engine), fopts(opts)
{
    setWindowTitle(QStringLiteral("Velmora"));
    setObjectName(QStringLiteral("logonform"));
    setFixedSize(368, 230);
    buildcontrols();
    // Has to follow buildcontrols, as it fills in the controls and starts one of the timers made
    // there.
    FormCreate();
}

Tlogonform::~Tlogonform()
{
    FormDestroy();
}

void Tlogonform::logerror(const QString& where, const std::exception& e) const
{
    logfaults(where + QString::fromUtf8(e.what()), &e);
}

// Creates the controls and timers as children of the dialog, so Qt deletes them with it. The
// timers are only configured here; other methods start them when needed.
void Tlogonform::buildcontrols()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    picture = new QLabel(QStringLiteral("Velmora Video Tracking"), this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background:#1f3b5a;color:white;font-weight:bold;padding:8px"));
    picture->installEventFilter(this);
    layout->addWidget(picture);

    auto* grid = new QGridLayout;
    auto* userlabel = new QLabel(QStringLiteral("User Name"), this);
    auto* passlabel = new QLabel(QStringLiteral("Password"), this);
    auto* orglabel = new QLabel(QStringLiteral("Organisation"), this);
    // The captions are watched so that eventFilter can open the popup menu on them.
    for (QLabel* l : {userlabel, passlabel, orglabel})
        l->installEventFilter(this);
    usernamebox = new QComboBox(this);
    usernamebox->setObjectName(QStringLiteral("username"));
    usernamebox->setEditable(true);
    // Its entries are the saved logins alone: Enter logs on, it adds none.
    usernamebox->setInsertPolicy(QComboBox::NoInsert);
    usernamebox->installEventFilter(this);
    passwordbox = new QLineEdit(this);
    passwordbox->setObjectName(QStringLiteral("password"));
    passwordbox->setEchoMode(QLineEdit::Password);
    organisationbox = new QLineEdit(this);
    organisationbox->setObjectName(QStringLiteral("organisation"));
    grid->addWidget(userlabel, 0, 0);
    grid->addWidget(usernamebox, 0, 1);
    grid->addWidget(passlabel, 1, 0);
    grid->addWidget(passwordbox, 1, 1);
    grid->addWidget(orglabel, 2, 0);
    grid->addWidget(organisationbox, 2, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    versionpanel = new QLabel(this);
    versionpanel->setObjectName(QStringLiteral("versionpanel"));
    versionpanel->installEventFilter(this);
    {
        QFont small = versionpanel->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        versionpanel->setFont(small);
    }
    mailbtn = new QPushButton(QStringLiteral("Mail"), this);
    mailbtn->setObjectName(QStringLiteral("mailbtn"));
    logonbtn = new QPushButton(QStringLiteral("Login"), this);
    logonbtn->setObjectName(QStringLiteral("logonbtn"));
    closebtn = new QPushButton(QStringLiteral("Close"), this);
    closebtn->setObjectName(QStringLiteral("closebtn"));
    // Enter logs on: "Login" is the default button from the start; the others
    // never take the default over when they get the focus.
    logonbtn->setAutoDefault(false);
    logonbtn->setDefault(true);
    mailbtn->setAutoDefault(false);
    closebtn->setAutoDefault(false);
    buttons->addWidget(versionpanel, 1);
    buttons->addWidget(mailbtn);
    buttons->addWidget(logonbtn);
    buttons->addWidget(closebtn);
    layout->addLayout(buttons);

    auto* bottom = new QHBoxLayout;
    busypicture = new QLabel(this);
    busypicture->setFixedWidth(60);
    statuslabel = new QLabel(this);
    statuslabel->setObjectName(QStringLiteral("runlabel"));
    bottom->addWidget(busypicture);
    bottom->addWidget(statuslabel, 1);
    layout->addLayout(bottom);

    // Limits how long a raised accesslevel lasts: a minute after it was started, its handler sets
    // the level back to 0 and stops the timer.
    resetpopup = new QTimer(this);
    resetpopup->setInterval(60000);
    mailflash = new QTimer(this);
    mailflash->setInterval(1000);
    // Collects bursts of status changes. Each change restarts the half second, so several in quick
    // succession lead to one display of the latest status.
    loginprocesstimer = new QTimer(this);
    loginprocesstimer->setInterval(500);
    loginprocesstimer->setSingleShot(true);
    identitywait = new QTimer(this);
    identitywait->setInterval(20);
    fscrolltimer = new QTimer(this);
    fscrolltimer->setInterval(150);

    connect(logonbtn, &QPushButton::clicked, this, [this] { logonbtnClick(); });
    connect(closebtn, &QPushButton::clicked, this, [this] { closebtnClick(); });
    connect(mailbtn, &QPushButton::clicked, this, [this] { mailbtnClick(); });
    connect(usernamebox, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { usernameSelect(i); });
    connect(loginprocesstimer, &QTimer::timeout, this, [this] { loginprocesstimerTimer(); });
    connect(mailflash, &QTimer::timeout, this, [this] { mailflashTimer(); });
    connect(resetpopup, &QTimer::timeout, this, [this] {
        accesslevel = 0;
        resetpopup->stop();
    });
    connect(fscrolltimer, &QTimer::timeout, this, [this] {
        if (fruntext.isEmpty())
            return;
        // The gap separates the end of the text from its beginning as it goes round. With "Hi" the
        // padded text has seven characters, and offset 1 shows "i", five spaces and "H".
        const QString padded = fruntext + QStringLiteral("     ");
        frunoffset = (frunoffset + 1) % int(padded.size());
        statuslabel->setText(padded.mid(frunoffset) + padded.left(frunoffset));
    });
    connect(identitywait, &QTimer::timeout, this, [this] {
        // Time is counted in nominal ticks rather than read from a clock, so a busy event loop
        // makes the real wait longer. Readiness is tested before the limit, so an identity that
        // arrives on the last tick still leads to a logon.
        fidentityelapsed += identitywait->interval();
        if (fengine && fengine->Identityready()) {
            identitywait->stop();
            startlogon();
        } else if (fidentityelapsed >= identitywaitms) {
            identitywait->stop();
            setrunlabel(QStringLiteral("Unable to establish Local Machine Identity Codes"));
            passwordbox->setFocus();
        }
    });
}

// Brings the form to its starting state from the options and hooks it up to the engine. Exceptions
// are logged and not passed on, so the dialog can still open.
void Tlogonform::FormCreate()
{
    try {
        loginactive = connectionsuccessful = loglistchange = logindetailchange = loginresult = false;
        setrunlabel(QString());
        busypicture->clear();
        if (fopts->username.isEmpty()) {
            usernamebox->setFocus();
        } else {
            usernamebox->setEditText(fopts->username);
            passwordbox->setFocus();
        }
        sethosthint();
        if (!fopts->organisation.isEmpty())
            organisationbox->setText(fopts->organisation);
        // Has its own handler so that an error in the saved logins does not skip the version text
        // and the engine setup that follow.
        try {
            for (const QString& line : fopts->logonlist)
                flogins.append(aloginobject::fromtext(line));
            // Refilling the box clears its edit text, so the name set from the options is kept
            // aside and put back.
            const QString typed = usernamebox->currentText();
            fillusernames(-1);
            usernamebox->setEditText(typed);
        } catch (const std::exception& e) {
            logerror(QStringLiteral("Tlogonform.FormCreate Extract Loginlist : "), e);
        }
        const QDateTime built = TDateTimeToDateTime(int2date(fopts->versiondate));
        versionpanel->setText(QStringLiteral("Ver ") + fopts->versionstr + QLatin1Char(' ')
                              + QLocale::c().toString(built, QStringLiteral("dd MMM yyyy hh:mm")));
        // A connection still running from before is stopped first, so that the bind address is set
        // with no session open and the logon begins afresh.
        if (fengine) {
            if (fengine->CommsStarted())
                fengine->stopcommunications();
            fengine->setbindip(fopts->bindip);
            // The callback owns a share of the guard, so the guard object remains valid even if
            // the engine still holds the callback after the form has gone. FormDestroy closes it.
            fstatusguard = std::make_shared<acallbackguard>();
            fengine->setLogonChangeEvent([this, guard = fstatusguard] { guard->run([this] { processstatusmessage(); }); });
        }
        mailbtn->hide();
        resetpopup->start();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.FormCreate : "), e);
    }
}

// The flag makes a second call do nothing, so the options are not saved twice. Timers are stopped
// and the engine detached before anything is written.
void Tlogonform::FormDestroy()
{
    if (fdestroyed)
        return;
    fdestroyed = true;
    try {
        resetpopup->stop();
        mailflash->stop();
        loginprocesstimer->stop();
        identitywait->stop();
        fscrolltimer->stop();
        // Closed before the handler is removed, so that a status call arriving between the two
        // steps meets a closed guard.
        if (fstatusguard)
            fstatusguard->close();
        if (fengine)
            fengine->setLogonChangeEvent({});
        // A status change already handed over finds the form gone: the
        // hand-over's context is this dialog.
        if (loglistchange) {
            QStringList list;
            for (const aloginobject& l : flogins)
                list.append(l.totext());
            fopts->logonlist = list;
            fopts->save(QStringLiteral("logins"));
        }
        // Covers the host, ports and bind address that applylogin put into the options without
        // saving. This happens whether or not the logon succeeded.
        if (logindetailchange)
            fopts->save(QStringLiteral("Connection"));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.FormDestroy : "), e);
    }
}

void Tlogonform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (blankuser(usernamebox->currentText()))
        usernamebox->setFocus();
    // rect().center() is half the size of the dialog, so subtracting it turns the centre of the
    // screen into a top left corner. For 368 by 230 it is (183, 114); on a 1920 by 1080 screen the
    // dialog moves to (776, 425).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void Tlogonform::closeEvent(QCloseEvent* event)
{
    // A status display still pending is dropped, so it does not act on a dialog that has been
    // closed.
    resetpopup->stop();
    loginprocesstimer->stop();
    QDialog::closeEvent(event);
}

void Tlogonform::sethosthint()
{
    usernamebox->setToolTip(QStringLiteral("Host : ") + fopts->hostname);
}

// Row n of the box has to stay entry n of flogins, because usernameSelect and ClearName1Click use
// the row as an index into the list. A select of -1 picks no row here, so callers that pass it set
// the edit text themselves.
void Tlogonform::fillusernames(int select)
{
    const QSignalBlocker block(usernamebox);
    usernamebox->clear();
    for (const aloginobject& l : flogins)
        usernamebox->addItem(l.user);
    if (select >= 0 && select < usernamebox->count())
        usernamebox->setCurrentIndex(select);
}

// The full text is kept in fruntext because the label shows a rotated copy while scrolling;
// runlabel returns the unrotated one. A new text begins again at its first character, and an empty
// one stops the scrolling.
void Tlogonform::setrunlabel(const QString& text)
{
    fruntext = text;
    frunoffset = 0;
    statuslabel->setText(text);
    statuslabel->setToolTip(text);
    if (text.isEmpty())
        fscrolltimer->stop();
    else if (!fscrolltimer->isActive())
        fscrolltimer->start();
}

QString Tlogonform::runlabel() const
{
    return fruntext;
}

// Takes over the organisation and connection details of a saved login. The user name needs no
// handling, as the box already shows the chosen row, and the password is not part of a saved
// login, hence the focus. An index outside the list is ignored.
void Tlogonform::applylogin(int index, bool focuspassword)
{
    if (index < 0 || index >= flogins.size())
        return;
    const aloginobject& l = flogins.at(index);
    // Compared first so that picking the login already in use does not mark the options as
    // changed.
    if (l.org != organisationbox->text() || l.host != fopts->hostname || l.portnos != fopts->portnos
        || l.bindip != fopts->bindip) {
        organisationbox->setText(l.org);
        fopts->hostname = l.host;
        fopts->portnos = l.portnos;
        fopts->bindip = l.bindip;
        logindetailchange = true;
        if (fengine)
            fengine->setbindip(l.bindip);
    }
    sethosthint();
    if (focuspassword)
        passwordbox->setFocus();
}

void Tlogonform::usernameSelect(int index)
{
    applylogin(index, true);
}

// The same button starts and cancels a logon, and loginactive decides which. Before a start, the
// fields are checked in the order user, password, organisation; the first blank one gets the
// message and the focus.
void Tlogonform::logonbtnClick()
{
    try {
        setrunlabel(QString());
        resetmailbtn();
        if (loginactive) {
            triggeractivestatus(false);
            return;
        }
        // loginactive is still false while the identity is awaited, so another click gets here.
        // Stopping the wait lets the fields be checked again and keeps the old wait from starting
        // a logon with them half changed.
        identitywait->stop();
        if (blankuser(usernamebox->currentText())) {
            setrunlabel(QStringLiteral("User Name cannot be blank"));
            usernamebox->setFocus();
            return;
        }
        if (passwordbox->text().isEmpty()) {
            setrunlabel(QStringLiteral("Password cannot be blank"));
            passwordbox->setFocus();
            return;
        }
        if (blankorg(organisationbox->text())) {
            setrunlabel(QStringLiteral("Organisation cannot be blank"));
            organisationbox->setFocus();
            return;
        }
        // User name and organisation are saved before the outcome is known, so they are filled in
        // next time even after a refusal.
        fopts->username = usernamebox->currentText().trimmed();
        fopts->organisation = organisationbox->text().trimmed();
        fopts->save(QStringLiteral("Login"));
        connectionsuccessful = false;
        // The engine must have the complete set before startlogon, which merely starts
        // communications and passes nothing on.
        if (fengine) {
            fengine->setHost(fopts->hostname);
            fengine->setPortnos(fopts->portnos);
            fengine->setbindip(fopts->bindip);
            fengine->setUserName(fopts->username);
            fengine->setPassword(passwordbox->text());
            fengine->setOrgName(fopts->organisation);
        }
        vo::debuglog::message(QStringLiteral("logonbtnClick"));
        // The identity is waited for without holding the window.
        fidentityelapsed = 0;
        if (fengine && fengine->Identityready())
            startlogon();
        else
            identitywait->start();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.logonbtnClick : "), e);
    }
}

void Tlogonform::startlogon()
{
    triggeractivestatus(true);
}

// Switches the dialog between connecting and idle. It leaves the status text alone, so a refusal
// shown just before remains readable after the switch back.
void Tlogonform::triggeractivestatus(bool active)
{
    if (active) {
        loginactive = true;
        logonbtn->setText(QStringLiteral("Cancel"));
        // While the button reads Cancel it must not be the default, or pressing Enter in a field
        // would break off the logon.
        logonbtn->setDefault(false);
        logonbtn->setAutoDefault(false);
        busypicture->setText(QStringLiteral("..."));
        if (fengine)
            fengine->startcommunications();
        return;
    }
    if (fengine && fengine->CommsStarted())
        fengine->stopcommunications();
    loginactive = false;
    logonbtn->setText(QStringLiteral("Login"));
    logonbtn->setDefault(true);
    busypicture->clear();
    // With the old password selected, typing replaces it at once for the next try.
    if (passwordbox->hasFocus())
        passwordbox->selectAll();
}

void Tlogonform::closebtnClick()
{
    // Otherwise the wait could still find the identity ready and start a logon after the dialog
    // was dismissed.
    identitywait->stop();
    if (loginactive)
        triggeractivestatus(false);
    reject();
}

// Called by the engine when its logon status changes. A QTimer may only be started from the thread
// it lives in, so the start is queued to the dialog instead of being done here.
void Tlogonform::processstatusmessage()
{
    try {
        std::lock_guard guard(loginprocesslock);
        QMetaObject::invokeMethod(
            this, [this] { loginprocesstimer->start(); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.processstatusmessage : "), e);
    }
}

// Acts on the status the engine has now, not the one that raised the event, so short intermediate
// states may go unseen.
void Tlogonform::loginprocesstimerTimer()
{
    try {
        std::lock_guard guard(loginprocesslock);
        loginprocesstimer->stop();
        ++fstatusdisplays;
        if (!fengine)
            return;
        switch (fengine->LogonStatus()) {
        case cclosinactive:
            setrunlabel(QString());
            break;
        case cclosactive:
            setrunlabel(fengine->CommsStatusInfo());
            break;
        case cclosdenied: {
            const arefusal r = parserefusal(fengine->CommsStatusInfo());
            // The mail text is replaced only when the refusal brings one; the button then flashes
            // until resetmailbtn stops it.
            if (!r.mailtext.isEmpty()) {
                mailtext = r.mailtext;
                mailbtn->show();
                mailflash->start();
            }
            // The engine's last error stands in when the refusal has no text. Both texts are
            // fetched before triggeractivestatus stops communications.
            setrunlabel(r.message.isEmpty() ? fengine->LastErrorMessage() : r.message);
            triggeractivestatus(false);
            break;
        }
        case cclosaccepted:
            // triggeractivestatus(false) is deliberately not called in this case: it would stop
            // the connection that has just been accepted.
            connectionsuccessful = true;
            savelogindetails();
            loginresult = true;
            accept();
            break;
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.loginprocesstimerTimer : "), e);
    }
}

void Tlogonform::savelogindetails()
{
    if (rememberlogin(flogins, usernamebox->currentText(), organisationbox->text(), fopts->hostname, fopts->portnos,
                      fopts->bindip)) {
        loglistchange = true;
        // The refill selects row 0, whose stored name may be spelled differently from what was
        // typed, so the typed text is put back.
        const QString typed = usernamebox->currentText();
        fillusernames(0);
        usernamebox->setEditText(typed);
    }
}

void Tlogonform::ClearName1Click()
{
    try {
        const int index = usernamebox->currentIndex();
        // The text must still equal the selected entry. If another name has been typed over it,
        // nothing is removed.
        if (index < 0 || index >= flogins.size() || usernamebox->currentText() != flogins.at(index).user)
            return;
        flogins.removeAt(index);
        loglistchange = true;
        if (!flogins.isEmpty()) {
            // Selects the entry that moved into the freed place, or the new last one: removing
            // index 2 of three entries leaves two, and min(2, 1) gives 1.
            const int next = std::min<int>(index, int(flogins.size()) - 1);
            fillusernames(next);
            applylogin(next, true);
        } else {
            fillusernames(-1);
            usernamebox->setEditText(QString());
            passwordbox->clear();
            organisationbox->clear();
            usernamebox->setFocus();
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.ClearName1Click : "), e);
    }
}

// Puts the mail button back to its hidden, unflashed state but keeps mailtext, which is why
// mailbtnClick can call this first and still show the mail.
void Tlogonform::resetmailbtn()
{
    try {
        mailflash->stop();
        // Flashing may have left the interval at two seconds, so it is set back for the next mail.
        mailflash->setInterval(1000);
        mailbtn->hide();
        mailbtn->setDown(false);
        fmailred = false;
        mailbtn->setStyleSheet(QString());
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.resetmailbtn : "), e);
    }
}

void Tlogonform::mailflashTimer()
{
    fmailred = !fmailred;
    mailbtn->setStyleSheet(fmailred ? QStringLiteral("background:#d01010;color:white") : QString());
    // The new interval applies to the colour just set: red for one second, then plain for two.
    mailflash->setInterval(fmailred ? 1000 : 2000);
}

void Tlogonform::mailbtnClick()
{
    try {
        resetmailbtn();
        Tmailmessageform form(this);
        form.setWindowTitle(QStringLiteral("Mail Messages"));
        form.addfulltext(mailtext);
        form.exec();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.mailbtnClick : "), e);
    }
}

// ---------------------------------------------------------------- connection settings

void Tlogonform::ConnectSettings1Click()
{
    try {
        // The form is opened without blocking, so the results arrive through these callbacks:
        // validatesetup checks the entries and setupokproc stores them.
        Taddeditform* form = openaddedit(
            this, efuncedit, QString(), [this](Taddeditform* f) { return setupokproc(f); },
            [this](Taddeditform* f) { return validatesetup(f); },
            [](const QString& text, const std::exception* e) { logfaults(text, e); });
        if (!form)
            return;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->flocaladdedit = true;
        form->setWindowTitle(QStringLiteral("Connection Setup"));
        // The options hold the ports as one list with the main port first. "5000;5001;5002" is
        // shown as main port 5000 and additional ports "5001;5002"; setupokproc joins them again
        // in the same way.
        const QString mainport = tokenvalue(fopts->portnos, QStringLiteral(";"), 1);
        const qsizetype sep = fopts->portnos.indexOf(QLatin1Char(';'));
        const QString addports = sep < 0 ? QString() : fopts->portnos.mid(sep + 1);
        form->addeditobject(QStringLiteral("Host Name/IP"), QString(), fopts->hostname, fopts->hostname,
                            QStringLiteral("hostname"), QString(), 50, buildspinrecord(), etsimple);
        form->addeditobject(QStringLiteral("Main Port No"), QString(), mainport, mainport,
                            QStringLiteral("mainportno"), QString(), 5, buildspinrecord(0, 1, 65535, 0, false),
                            etspinedit);
        form->addeditobject(QStringLiteral("Additional Ports"), QString(), addports, addports,
                            QStringLiteral("addports"), QString(), 30, buildspinrecord(), etsimple, {}, {},
                            keyroutine(aktokennumbers));
        const QString addresses = GetIPAddrlist();
        taeditobject* bind = form->addeditobject(QStringLiteral("Bind IP Address"), QString(), fopts->bindip,
                                                 fopts->bindip, QStringLiteral("commsbind"), addresses, 50,
                                                 buildspinrecord(), etpicklist);
        // With fewer than three entries in the list the field is fixed to Default. Data and
        // OldData are set together so that they stay equal.
        if (bind && bind->dropdownlist.size() < 3) {
            bind->Data = bind->OldData = QStringLiteral("Default");
            bind->readonly = true;
        }
        connectionsetup = form;
        // The form deletes itself on closing, so the pointer has to be cleared. The comparison
        // keeps the late deletion of an earlier form from clearing the pointer to a newer one.
        connect(form, &QObject::destroyed, this, [this, form] {
            if (connectionsetup == form)
                connectionsetup = nullptr;
        });
        form->open();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.ConnectSettings1Click : "), e);
    }
}

int Tlogonform::validatesetup(Taddeditform* form)
{
    try {
        const int host = form->findeditobjectpos(QStringLiteral("hostname"));
        const int main = form->findeditobjectpos(QStringLiteral("mainportno"));
        const int add = form->findeditobjectpos(QStringLiteral("addports"));
        QString message;
        const int invalid = validateconnectionsettings(form->field(host)->Data, form->field(main)->Data,
                                                       form->field(add)->Data, message);
        if (invalid < 0)
            return -1;
        // Translates the fixed result numbers into positions in this form, which depend on how its
        // fields were added. The message is attached to the field that is returned.
        const int index = invalid == 0 ? host : add;
        form->field(index)->errormsg = message;
        return index;
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.validatesetup : "), e);
        return -1;
    }
}

bool Tlogonform::setupokproc(Taddeditform* form)
{
    try {
        const auto data = [form](const char* name) {
            return form->field(form->findeditobjectpos(QString::fromLatin1(name)))->Data.trimmed();
        };
        const QString host = loopbacktolocalhost(data("hostname"));
        const QString bind = loopbacktolocalhost(data("commsbind"));
        const QString add = data("addports");
        const QString ports = data("mainportno") + (add.isEmpty() ? QString() : QStringLiteral(";") + add);
        if (sametext(host, fopts->hostname) && sametext(ports, fopts->portnos) && sametext(bind, fopts->bindip))
            return true;
        fopts->hostname = host;
        fopts->portnos = ports;
        fopts->bindip = bind;
        // Saved at once, unlike a change made through applylogin. The engine receives the bind
        // address here, and the new host and ports with the next click on Login.
        fopts->save(QStringLiteral("Connection"));
        sethosthint();
        if (fengine)
            fengine->setbindip(bind);
        return true;
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.setupokproc : "), e);
        return true;
    }
}

// ---------------------------------------------------------------- hidden access level

bool Tlogonform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            // A double click on the picture raises accesslevel to 1 but does not lower a level of
            // 2.
            if (watched == picture && accesslevel != 2) {
                accesslevel = 1;
                const QPoint p = me->position().toPoint();
                // A running minute is not extended by a further double click, except in the top
                // left corner, at 0 to 5 pixels both ways, where it starts again.
                if (!resetpopup->isActive() || (p.x() <= 5 && p.y() <= 5))
                    resetpopup->start();
            } else if (watched == versionpanel) {
                const auto all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
                // All three modifier keys must be held. The same double click at level 2, or one
                // without the keys, drops the level to 0, so it works as a switch.
                if ((me->modifiers() & all) == all && accesslevel < 2) {
                    accesslevel = 2;
                    resetpopup->start();
                } else {
                    accesslevel = 0;
                    resetpopup->stop();
                }
            }
        } else if (event->type() == QEvent::ContextMenu) {
            auto* ce = static_cast<QContextMenuEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            // Without an engine or a machine ID the menus open at any level; what showpopup lists
            // still depends on accesslevel.
            const bool noid = !fengine || fengine->MachineID().isEmpty();
            if (watched == picture) {
                const QPoint p = ce->pos();
                if (noid || accesslevel >= 1 || (p.x() <= 5 && p.y() <= 5))
                    showpopup(widget, ce->globalPos(), true);
                // The event is consumed even when no menu was shown, so no default context menu
                // appears in its place.
                return true;
            }
            if (watched == usernamebox) {
                if (noid || accesslevel == 2) {
                    QMenu menu(this);
                    menu.addAction(QStringLiteral("Clear Name"), this, [this] { ClearName1Click(); });
                    menu.exec(ce->globalPos());
                }
                return true;
            }
            // This leaves the three field captions, as they are the remaining labels with the
            // filter installed. The version label is excluded and falls through to the default
            // handling.
            if (qobject_cast<QLabel*>(watched) && watched != versionpanel) {
                showpopup(widget, ce->globalPos(), false);
                return true;
            }
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tlogonform.Image1DblClick : "), e);
    }
    return QDialog::eventFilter(watched, event);
}

void Tlogonform::showpopup(QWidget*, const QPoint& at, bool)
{
    QMenu menu(this);
    // The connection settings are offered at level 2 only, and not during a logon, because the
    // engine was given its host and ports when that logon was started.
    if (accesslevel == 2 && !loginactive) {
        menu.addAction(QStringLiteral("Connect Settings"), this, [this] { ConnectSettings1Click(); });
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Computer Identification"));
    menu.addAction(QStringLiteral("Network Status"));
    menu.exec(at);
}
