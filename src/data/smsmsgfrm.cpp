/*
 * Runs a small tool window that sends a text message to one or more receiver numbers and reports
 * the outcome. A click on Send, or Return, checks both fields, packs them as tagged text, sends
 * the request and waits in a busy window. The reply handlers given to the request object in the
 * constructor release that wait or store an error text, which the waiting click then shows. One
 * global pointer holds the open form: the opener fills it and the destructor clears it.
 */
#include "data/smsmsgfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/smsformrequest.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_measure.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Tsmsmsgform* smsmsgform = nullptr;

namespace {

bool isnumberchar(QChar c)
{
    // Digits, plus and semicolon pass; a space, hyphen or bracket is refused.
    return QStringLiteral("+0123456789;").contains(c);
}
bool isprintable(QChar c)
{
    // Both ends count: a space (32) passes, while Tab (9) and é (233) fail.
    return c.unicode() >= 32 && c.unicode() <= 127;
}

} // namespace

Tsmsmsgform::Tsmsmsgform(QWidget* owner, TClientCommsEngine* engine)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Closing deletes the form, and the destructor then clears the global pointer, so the next
    // showsmsmsgform builds a fresh, empty one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SMS Message"));
    resize(256, 124);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Receiver Numbers"), this);
    rxnumbers = new QLineEdit(this);
    label->setBuddy(rxnumbers);
    top->addWidget(label);
    top->addWidget(rxnumbers, 1);
    main->addLayout(top);
    smsmessage = new QPlainTextEdit(this);
    main->addWidget(smsmessage, 1);
    auto* bottom = new QHBoxLayout;
    mainspinner = new Tsmallspinner(this);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->setimagetype(ssitfbb16);
    requestbtn = new QPushButton(QStringLiteral("Send"), this);
    cancelbtn = new QPushButton(QStringLiteral("Close"), this);
    charcntpanel = new QLabel(QStringLiteral("0 / 160"), this);
    bottom->addWidget(mainspinner);
    bottom->addWidget(requestbtn);
    bottom->addWidget(cancelbtn);
    bottom->addStretch(1);
    bottom->addWidget(charcntpanel);
    main->addLayout(bottom);

    connect(requestbtn, &QPushButton::clicked, this, [this] { requestbtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, &QWidget::close);
    connect(smsmessage, &QPlainTextEdit::textChanged, this, [this] { updatecounter(); });
    // The window sees the keys first.
    for (QObject* o : {static_cast<QObject*>(rxnumbers), static_cast<QObject*>(smsmessage),
                       static_cast<QObject*>(smsmessage->viewport()), static_cast<QObject*>(requestbtn),
                       static_cast<QObject*>(cancelbtn)})
        o->installEventFilter(this);

    try {
        // The handlers are matched by position. The first parses a reply; the others all end the
        // busy wait, and the third also tells the user that communications were lost, while the
        // fourth stops the spinner. All capture this, so the request object must not outlive the
        // form's other members.
        requestcomms = std::make_unique<asmsformrequest>(
            engine, asmsformhandlers{[this](const QString& r) { processrequestmessage(r); },
                                     [this] { syncexecute([this](QObject*) { busy.end(); }, this); },
                                     [this] {
                                         syncexecute([this](QObject*) { busy.end(); }, this);
                                         // While the form is being destroyed the loss is expected,
                                         // so no message is shown.
                                         if (fstopping)
                                             return;
                                         showreplythreaded(QString::fromLatin1(kcommslosttext), true);
                                     },
                                     [this] {
                                         syncexecute(
                                             [this](QObject*) {
                                                 busy.end();
                                                 mainspinner->setactive(false);
                                             },
                                             this);
                                     }});
    } catch (const std::exception& e) {
        // After a failure here requestcomms stays null and the window still opens; requestbtnClick
        // tests for that and reports that it cannot send.
        report("FormCreate", e);
    }
}

Tsmsmsgform::~Tsmsmsgform()
{
    // Set before the request object goes, so that a handler running during its teardown finds the
    // flag and stays silent. The explicit reset ends the requests while the members its handlers
    // use still exist.
    fstopping = true;
    try {
        requestcomms.reset();
    } catch (const std::exception& e) {
        report("FormDestroy", e);
    }
    // Clears the global only when it points to this form, so destroying another instance would not
    // lose the registered one.
    if (smsmsgform == this)
        smsmsgform = nullptr;
}

void Tsmsmsgform::report(const char* method, const std::exception& e) const
{
    reportformfault("Tsmsmsgform", method, e);
}

QString Tsmsmsgform::errormessage() const
{
    // The text is written by processrequestmessage under the same lock; the caller gets a copy
    // made while it is held.
    std::lock_guard g(ftextlock);
    return ferrormessage;
}

void Tsmsmsgform::updatecounter()
{
    const int n = int(smsmessage->toPlainText().size());
    // Shows characters used, then characters left: with 10 typed, the second figure is
    // kmaxsmslength minus 10.
    charcntpanel->setText(QStringLiteral("%1/%2").arg(n).arg(kmaxsmslength - n));
}

bool Tsmsmsgform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // Mouse events of a text edit arrive at its viewport, not at the edit itself, hence the
        // separate filter on it. Clearing fires textChanged, which resets the counter.
        if (event->type() == QEvent::MouseButtonDblClick && watched == smsmessage->viewport()) {
            smsmessage->clear();
            return true;
        }
        if (event->type() != QEvent::KeyPress)
            return QWidget::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Return and Enter send from any of the watched widgets and are consumed, so neither puts
        // a line break into the message.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            requestbtnClick();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        const QString text = key->text();
        // Arrow keys carry no text, and Backspace carries a control character that both tests
        // below would refuse; these and Ctrl shortcuts must pass for editing to work.
        if (text.isEmpty() || key->key() == Qt::Key_Backspace || (key->modifiers() & Qt::ControlModifier))
            return QWidget::eventFilter(watched, event);
        const QChar c = text.at(0);
        if (watched == rxnumbers)
            return !isnumberchar(c);
        // Returning true swallows the key. The size is taken before the character is inserted,
        // hence the >=: at one below the limit a character still gets in, at the limit the next is
        // dropped.
        if (watched == smsmessage)
            return !isprintable(c) || smsmessage->toPlainText().size() >= kmaxsmslength;
    } catch (const std::exception& e) {
        report("KeyPress", e);
    }
    return QWidget::eventFilter(watched, event);
}

void Tsmsmsgform::requestbtnClick()
{
    if (fstopping)
        return;
    try {
        if (rxnumbers->text().isEmpty()) {
            showmsgwindow(smsmessage, ncterror, QStringLiteral("Receiving Numbers cannot be empty"), {});
            rxnumbers->setFocus();
            return;
        }
        const QString text = smsmessage->toPlainText();
        if (text.isEmpty()) {
            smsmessage->setFocus();
            showmsgwindow(smsmessage, ncterror, QStringLiteral("SMS Text cannot be empty"), {});
            return;
        }
        QString data = addxmltag(QString(), QStringLiteral("rxnos"), rxnumbers->text());
        data = addxmltag(data, QStringLiteral("smstxt"), text);
        // A missing request object and a failed send end alike, before the spinner starts or the
        // wait begins.
        if (!requestcomms ||
            !requestcomms->send(buildfuncrequestmsg(QStringLiteral("SENDTXTSMS"), data, false),
                                std::uint32_t(frequesttimeout))) {
            showmsgwindow(smsmessage, ncterror, QStringLiteral("Unable to send Request"), {});
            return;
        }
        mainspinner->setactive(true);
        // The form can be closed and deleted during the wait. The guard is therefore tested before
        // fstopping, which is itself a member and must not be read once the form is gone.
        QPointer<Tsmsmsgform> self(this);
        const int result = busy.wait(this, fbusytimeout);
        if (!self || fstopping)
            return;
        // The result is mrOk when processrequestmessage called busy.ok() for a crcmdok reply.
        // Otherwise the stored error is shown, and with none stored the click ends without a
        // message here.
        if (result == mrOk) {
            showmsgwindow(smsmessage, nctinfo, QStringLiteral("SMS Message Sent"), {});
        } else {
            const QString error = errormessage();
            if (!error.isEmpty())
                showmsgwindow(smsmessage, ncterror, error, {});
        }
    } catch (const std::exception& e) {
        report("requestbtnClick", e);
    }
}

void Tsmsmsgform::processrequestmessage(const QString& reply)
{
    try {
        const asmsreply r = splitsmsreply(reply);
        switch (r.id) {
        case crerror: {
            // Only stores the text; it neither shows it nor ends the wait. requestbtnClick
            // displays it once the wait returns without success.
            std::lock_guard g(ftextlock);
            ferrormessage = r.body;
            break;
        }
        case crmsgdialog:
            showreplythreaded(r.body, true);
            break;
        case crcmdok:
            // Releases the wait in requestbtnClick with success, which leads to the sent message.
            syncexecute([this](QObject*) { busy.ok(); }, this);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

Tsmsmsgform* showsmsmsgform(QWidget* owner, TClientCommsEngine* engine)
{
    try {
        // Owner and engine count only when the form is created; a call while one is open just
        // brings that one forward.
        if (!smsmsgform) {
            smsmsgform = new Tsmsmsgform(owner, engine);
            // Nothing else places a tool window: without a window manager it
            // would open in the screen's corner, away from the window it
            // belongs to. A new one opens centred on its owner; one already
            // open stays where the operator left it.
            if (owner) {
                // At the size its controls make it take when shown.
                if (QLayout* layout = smsmsgform->layout())
                    layout->activate();
                // Its frame is not known before it is shown: the owner's
                // stands for it.
                const QWidget* window = owner->window();
                // Moving a top-level window places its outer frame, so the frame must be part of
                // the centred size. An owner of 808 by 630 outside and 800 by 600 inside gives 8
                // by 30, and a form of 256 by 124 is then centred as 264 by 154.
                const QSize frame = window->frameGeometry().size() - window->size();
                const QRect win(QPoint(0, 0), smsmsgform->size() + frame);
                smsmsgform->move(centerscreenrects(win, window->frameGeometry(), false, QPoint()));
            }
        }
        smsmsgform->show();
        smsmsgform->raise();
        return smsmsgform;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("showsmsmsgform : ") + QString::fromUtf8(e.what()), &e);
    }
    // Reached only after an exception, so callers must allow for a null result.
    return nullptr;
}
