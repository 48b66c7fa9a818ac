/*
 * Sends a typed number to the service and shows the answer in a dialog that stays open for further
 * requests. requestbtnClick checks the number, sends the request and waits in a busy window, while
 * the channel's callbacks leave the reply or error text under ftextlock and post the end of the
 * wait to the main thread. When the wait ends, the click handler reads that text back and formats
 * it by frequesttype. Since the dialog can be closed during the wait, whatever runs afterwards
 * first has to check that it still exists.
 */
#include "assets/assetidentifyfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "shell/appfrm.h"
#include "shell/shellpanels.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

// Becomes null by itself when the dialog is destroyed, which is how openassetidentifyform knows
// that it has to build a new one.
QPointer<Tassetidentifyform> assetidentifyform;

namespace {

const QString kclass = QStringLiteral("Tassetidentifyform");

// Reads the packed number as UTC and shows it in the given zone. The C locale keeps day and month
// names in English whatever the system language is. Text that is not a number gives an empty
// string.
QString packedtime(const QString& value, const QTimeZone& zone)
{
    bool ok = false;
    // Spaces around the number are accepted, but "-5", "abc" or 4294967296, one more than 32 bits
    // hold, leave ok false.
    const std::uint32_t packed = value.trimmed().toUInt(&ok);
    if (!ok)
        return QString();
    const QDateTime utc(DateOf(int2date(packed)), TimeOf(int2date(packed)), QTimeZone::utc());
    return QLocale::c().toString(utc.toTimeZone(zone), QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
}

} // namespace

// Only aidrtdevishist asks for the history; the other modes send the identify request. The number
// is wrapped twice, as a commsno tag inside PACDATA.
QString assetidentifyrequest(aassetidreqtype mode, const QString& number)
{
    QString text = packmsgid(ccfuncrequest);
    text = addxmltag(text, QStringLiteral("DATAID"),
                     mode == aidrtdevishist ? QStringLiteral("COMMSASSETHISTORY") : QStringLiteral("IDENTIFYCOMMSASSET"));
    return addxmltag(text, QStringLiteral("PACDATA"), addxmltag(QString(), QStringLiteral("commsno"), number));
}

QString assetidentifytext(const QString& reply)
{
    return QStringLiteral("Asset : ") + getxmltag(reply, QStringLiteral("asset")) + QStringLiteral("\r\n") +
           QStringLiteral("Org : ") + getxmltag(reply, QStringLiteral("org"));
}

// Treats each top-level tag of the reply as one period of use, whatever the tag is called. A
// period takes three lines and a dashed line separates two periods, so two periods give 3 + 1 + 3
// = 7 lines.
QString assethistorytext(const QString& reply, const QTimeZone& zone)
{
    QStringList lines;
    QString name;
    bool first = true;
    // The walk ends on an empty tag name and not on an empty value, so a tag without content does
    // not cut the list short.
    for (QString value = getfirstxmltag(reply, name); !name.isEmpty(); value = getnextxmltag(reply, name)) {
        if (!first)
            lines << QString(54, QLatin1Char('-'));
        first = false;
        lines << getxmltag(value, QStringLiteral("asset")) + QStringLiteral(" @ ") + getxmltag(value, QStringLiteral("org"));
        lines << packedtime(getxmltag(value, QStringLiteral("sdate")), zone);
        const QString edate = getxmltag(value, QStringLiteral("edate")).trimmed();
        // Zero stands for a period that has not ended. It has to be tested before packedtime,
        // which would accept 0 as a number and print a date for it.
        lines << (edate == QLatin1String("0") ? QStringLiteral("Currently Active") : packedtime(edate, zone));
    }
    return lines.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------- dialog

Tassetidentifyform::Tassetidentifyform(QWidget* owner, TClientCommsEngine* engine)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("assetidentifyform"));
    setWindowTitle(QStringLiteral("Asset Identify Form"));
    // Closing the window also deletes the object, so a close during the wait in requestbtnClick
    // leaves its this pointer dangling.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(264, 182);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(7, 6, 7, 6);
    l->setSpacing(4);
    Label1 = new QLabel(QStringLiteral("Comms Number"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    commsno = new QLineEdit(this);
    commsno->setObjectName(QStringLiteral("commsno"));
    commsno->setFixedWidth(250);
    assetresult = new QPlainTextEdit(this);
    assetresult->setObjectName(QStringLiteral("assetresult"));
    assetresult->setReadOnly(true);
    assetresult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    assetresult->setFixedHeight(91);
    auto* buttons = new QHBoxLayout();
    mainspinner = new Tsmallspinner(this);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    requestbtn = new QPushButton(QStringLiteral("Send"), this);
    requestbtn->setObjectName(QStringLiteral("requestbtn"));
    cancelbtn = new QPushButton(QStringLiteral("Close"), this);
    cancelbtn->setObjectName(QStringLiteral("cancelbtn"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the number
    // field would then press one of them.
    requestbtn->setAutoDefault(false);
    cancelbtn->setAutoDefault(false);
    buttons->addWidget(mainspinner);
    buttons->addStretch(1);
    buttons->addWidget(requestbtn);
    buttons->addWidget(cancelbtn);
    l->addWidget(Label1);
    l->addWidget(commsno);
    l->addWidget(assetresult);
    l->addLayout(buttons);
    connect(requestbtn, &QPushButton::clicked, this, [this] { requestbtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });

    try {
        // The first engine found wins: the one passed in, the data module's, then the global one.
        // With none of them requestcomms stays null, and requestbtnClick reports that as a failed
        // send.
        fengine = engine ? engine : datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
        if (fengine) {
            requestcomms = fengine->addRequestObject(
                QString(), guardedcallback(falive, [this](const QString& reply) { processrequestmessage(reply); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requesttimeoutproc(r); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requestcommscancel(r); }));
            if (requestcomms)
                requestcomms->setOnRequestsEmpty(
                    guardedcallback(falive, [this](zqClientRequestObject* r) { requestscompleted(r); }));
        }
    } catch (const std::exception& e) {
        logfaults(kclass + QStringLiteral(".FormCreate : ") + QString::fromUtf8(e.what()), &e);
    }
}

Tassetidentifyform::~Tassetidentifyform()
{
    // From here on the channel's procedures find the dialog gone; one running
    // now ends first (none of them waits on this thread).
    falive->end();
    fstopping = true;
    try {
        if (requestcomms && fengine && !appterminating) {
            // The engine removes its request objects by id, so the id is read before the pointer
            // is cleared.
            const QString id = requestcomms->RequestID();
            requestcomms = nullptr;
            fengine->removeRequestObject(id);
        }
    } catch (const std::exception& e) {
        logfaults(kclass + QStringLiteral(".FormDestroy : ") + QString::fromUtf8(e.what()), &e);
    }
    // The pointer would clear itself only later, in the base class destructor. The comparison
    // keeps a dialog made outside the opener from clearing the pointer to another one.
    if (assetidentifyform == this)
        assetidentifyform = nullptr;
}

// Changes the title and the kind of the next request; a result already on show stays.
void Tassetidentifyform::setrequesttype(aassetidreqtype mode)
{
    if (mode == frequesttype)
        return;
    frequesttype = mode;
    switch (mode) {
    case aidrtlinked:
        setWindowTitle(QStringLiteral("Asset Identity Form"));
        break;
    case aidrtdevishist:
        setWindowTitle(QStringLiteral("Device Asset History"));
        break;
    case aidrtassethist:
        setWindowTitle(QStringLiteral("Asset Device History"));
        break;
    }
}

// The text is copied while the lock is held, because the channel's threads may be replacing it at
// the same moment.
QString Tassetidentifyform::errormessage() const
{
    std::lock_guard g(ftextlock);
    return ferrormessage;
}

QString Tassetidentifyform::reqresult() const
{
    std::lock_guard g(ftextlock);
    return freqresult;
}

void Tassetidentifyform::seterror(const QString& text)
{
    std::lock_guard g(ftextlock);
    ferrormessage = text;
}

void Tassetidentifyform::setresult(const QString& text)
{
    std::lock_guard g(ftextlock);
    freqresult = text;
}

void Tassetidentifyform::writerrormessage(const QString& text, anotifycontroltypes kind)
{
    if (fmessage)
        fmessage(kind, text);
    else
        showmsgwindow(this, kind, text, {});
}

void Tassetidentifyform::requestbtnClick()
{
    if (fstopping)
        return;
    try {
        const QString number = commsno->text().trimmed();
        if (number.isEmpty()) {
            writerrormessage(QStringLiteral("Comms Number cannot be empty"), ncterror);
            commsno->setFocus();
            return;
        }
        // The number travels inside tagged text.
        if (number.contains(QLatin1Char('<')) || number.contains(QLatin1Char('>'))) {
            writerrormessage(QStringLiteral("Comms Number cannot contain < or >"), ncterror);
            commsno->setFocus();
            return;
        }
        const QString request = assetidentifyrequest(frequesttype, number);
        // Both texts are cleared before the send, since the reply can arrive on another thread
        // before sendmessage returns and clearing later could wipe it.
        seterror(QString());
        // A plain OK must not show the answer of an earlier request.
        setresult(QString());
        assetresult->clear();
        // A missing channel takes the same path as a refused send. The spinner is not running yet,
        // so there is nothing to undo.
        if (!requestcomms || !requestcomms->sendmessage(request, true, responsetimeout, false, 0)) {
            writerrormessage(QStringLiteral("Unable to send Request"), ncterror);
            return;
        }
        mainspinner->setactive(true);
        // The busy window runs the event loop, in which the operator can close and so delete this
        // dialog. The weak pointer has to be tested before fstopping or another member is read.
        QPointer<Tassetidentifyform> self(this);
        // By default the request gives up after 60000 ms and the window after 90000 ms, so the
        // request's own timeout normally ends the wait first.
        const int result = activatebusywindow(this, fbusywindow, {}, {}, busytimeout);
        if (!self || fstopping)
            return;
        if (result == mrOk) {
            const QString text = reqresult();
            // A crcmdok reply ends the wait with OK but brings no text, and the memo then stays
            // empty.
            if (!text.isEmpty()) {
                if (frequesttype == aidrtdevishist)
                    assetresult->appendPlainText(assethistorytext(text, localTimeZone()));
                else
                    assetresult->setPlainText(assetidentifytext(text));
            }
        } else {
            // An error reply only stores its text, so it is shown here, after the wait. With no
            // stored text nothing is shown at this point; a lost connection has its own message in
            // requestcommscancel.
            const QString error = errormessage();
            if (!error.isEmpty())
                writerrormessage(error, ncterror);
        }
    } catch (const std::exception& e) {
        logfaults(kclass + QStringLiteral(".requestbtnClick : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tassetidentifyform::cancelbtnClick()
{
    close();
}

// Callbacks use this because widgets may be touched only on the main thread. The call is queued
// and returns at once, so fn must own what it needs, as the lambdas here do by copying their text.
void Tassetidentifyform::onmainthread(std::function<void()> fn)
{
    if (fstopping)
        return;
    // The receiver is the dialog: a hand-over to a closed dialog is dropped.
    QPointer<Tassetidentifyform> self(this);
    QMetaObject::invokeMethod(this, [self, fn = std::move(fn)] {
        // Tested again because the dialog may have begun to stop between the posting and the
        // running of the call.
        if (self && !self->fstopping)
            fn();
    }, Qt::QueuedConnection);
}

// Ends the wait from whichever thread the callback is on. Several callbacks may do so for one
// request: a text reply posts true and requestscompleted posts false. Posts run in the order they
// were made, and a call that finds no busy window does nothing.
void Tassetidentifyform::endbusy(bool ok)
{
    QPointer<Tassetidentifyform> self(this);
    QMetaObject::invokeMethod(this, [self, ok] {
        if (!self || !self->fbusywindow)
            return;
        if (ok)
            self->fbusywindow->setmodalresult(mrOk);
        else
            self->fbusywindow->terminate();
    }, Qt::QueuedConnection);
}

void Tassetidentifyform::processrequestmessage(const QString& reply)
{
    try {
        // The first two characters of a reply are the packed message id and the rest is its text.
        const std::uint32_t kind = unpackmsgid(reply.left(2));
        QString text = reply.mid(2);
        // Left in place, this tag would be listed as a period of its own by assethistorytext,
        // which walks over the top-level tags.
        if (xmltagexists(text, QStringLiteral("rno")))
            text = deletexmltag(text, QStringLiteral("rno"));
        switch (kind) {
        case crerror:
            // The wait is not ended here. It goes on until another callback, such as
            // requestscompleted, ends it with false, and requestbtnClick then shows the text.
            seterror(text);
            break;
        case crmsgdialog:
            onmainthread([this, text] { writerrormessage(text, nctinfo); });
            break;
        case crcmdok:
            endbusy(true);
            break;
        case crtextresult:
            // The text has to be stored before the wait is ended, because the main thread reads it
            // as soon as the busy window returns.
            setresult(text);
            endbusy(true);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logfaults(kclass + QStringLiteral(".processrequestmessage : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tassetidentifyform::requesttimeoutproc(zqClientRequestObject*)
{
    endbusy(false);
}

void Tassetidentifyform::requestcommscancel(zqClientRequestObject*)
{
    endbusy(false);
    onmainthread([this] {
        writerrormessage(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"), nctinfo);
    });
}

// Ends a wait that no reply has ended, for example after crerror, and stops the spinner that
// requestbtnClick started.
void Tassetidentifyform::requestscompleted(zqClientRequestObject*)
{
    endbusy(false);
    onmainthread([this] { mainspinner->setactive(false); });
}

// ---------------------------------------------------------------- opener

void openassetidentifyform(QWidget* owner, int requesttype)
{
    try {
        if (!assetidentifyform) {
            assetidentifyform = new Tassetidentifyform(owner);
            // Above the main window only, not above every application.
            if (owner)
                assetidentifyform->move(owner->geometry().center() - assetidentifyform->rect().center());
        }
        // The number is cast without a range check, so callers must pass 0, 1 or 2. The mode is
        // set on an open dialog too, which lets both menu items share one window.
        assetidentifyform->setrequesttype(static_cast<aassetidreqtype>(requesttype));
        assetidentifyform->show();
        assetidentifyform->raise();
        assetidentifyform->activateWindow();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("openassetidentifyform : ") + QString::fromUtf8(e.what()), &e);
    }
}

void registerassetidentifyform()
{
    registerassetidentifyopener(&openassetidentifyform);
}
