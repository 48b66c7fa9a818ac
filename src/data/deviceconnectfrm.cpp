/*
 * Sends the request that links one asset to a tracking or video device and closes the dialog once
 * the service confirms it. The opener calls loadassetdetails first; connectbtnClick then packs the
 * fields, sends them through requestcomms and stays in busy.wait. Replies arrive at
 * processrequestmessage, which passes its work on the busy window to syncexecute, so a handler
 * ends the wait that connectbtnClick is in. A question from the service goes through askquestion,
 * and a yes sends the link again with the forced flag set.
 */
#include "data/deviceconnectfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/smsformrequest.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

Tdeviceconnectform::Tdeviceconnectform(QWidget* owner, TClientCommsEngine* engine) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Connect Tracking Device"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(250, 137);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    auto* header = new QHBoxLayout;
    infoimage = new QLabel(this);
    infoimage->setFixedSize(24, 24);
    infoheader = new QLabel(this);
    header->addWidget(infoimage);
    header->addWidget(infoheader, 1);
    main->addLayout(header);

    auto* grid = new QGridLayout;
    auto* numberlabel = new QLabel(QStringLiteral("Identification No"), this);
    numberid = new QLineEdit(this);
    numberlabel->setBuddy(numberid);
    grid->addWidget(numberlabel, 0, 0);
    grid->addWidget(numberid, 0, 1, 1, 2);
    auto* startlabel = new QLabel(QStringLiteral("Start Date"), this);
    startlabel->setWordWrap(true);
    datefield = new QDateEdit(this);
    datefield->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));
    timefield = new QTimeEdit(this);
    timefield->setDisplayFormat(QStringLiteral(" HH:mm:ss"));
    grid->addWidget(startlabel, 1, 0);
    grid->addWidget(datefield, 1, 1);
    grid->addWidget(timefield, 1, 2);
    main->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    mainspinner = new Tsmallspinner(this);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->setimagetype(ssitfbb16);
    mainspinner->hide();
    connectbtn = new QPushButton(QStringLiteral("Connect"), this);
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(mainspinner);
    buttons->addStretch(1);
    buttons->addWidget(connectbtn);
    buttons->addWidget(cancelbtn);
    main->addLayout(buttons);

    connect(connectbtn, &QPushButton::clicked, this, [this] { connectbtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, &QDialog::reject);
    // The filter lets eventFilter see Escape before the number field does.
    numberid->installEventFilter(this);

    const QDateTime now = QDateTime::currentDateTime();
    datefield->setDate(now.date());
    timefield->setTime(now.time());

    // If this throws, requestcomms stays null and the dialog still opens; connectbtnClick then
    // tells the user that the request can't be sent.
    try {
        requestcomms = std::make_unique<asmsformrequest>(
            engine, asmsformhandlers{[this](const QString& r) { processrequestmessage(r); },
                                     [this] { requesttimeoutproc(); }, [this] { requestcommscancel(); },
                                     [this] { requestscompleted(); }});
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
}

Tdeviceconnectform::~Tdeviceconnectform()
{
    try {
        // The handlers capture this. As the first declared of the private data members,
        // requestcomms would otherwise be destroyed last, after busy, ftextlock and fdialogstring,
        // which those handlers use.
        requestcomms.reset();
    } catch (const std::exception& e) {
        report("FormDestroy", e);
    }
}

void Tdeviceconnectform::report(const char* method, const std::exception& e) const
{
    reportformfault("Tdeviceconnectform", method, e);
}

QString Tdeviceconnectform::dialogstring() const
{
    // The copy is made under the lock because processrequestmessage writes the text outside its
    // syncexecute step.
    std::lock_guard g(ftextlock);
    return fdialogstring;
}

int Tdeviceconnectform::assetclassimage(int assetclass)
{
    switch (assetclass) {
    case acvehicle:
        return 0;
    case acaircraft:
        return 2;
    case acperson:
        return 1;
    case acfixed:
        return 3;
    default:
        return -1;
    }
}

void Tdeviceconnectform::loadassetdetails(std::uint32_t assetid, int assetclass, const QString& assetname,
                                          adevicelinktype type)
{
    try {
        // connectbtnClick reads these two fields at each send; without this call the request would
        // carry asset 0 and the tracking type.
        connectasset = assetid;
        linktype = type;
        setWindowTitle(type == dltvideo ? QStringLiteral("Connect Video Device")
                                        : QStringLiteral("Connect Tracking Device"));
        const int image = assetclassimage(assetclass);
        // An unknown class gives -1 and an unset fimagelist gives no picture either; both clear
        // the label, so no image of an earlier asset stays. An aircraft, for example, shows image
        // 2.
        infoimage->setPixmap(image >= 0 && fimagelist ? fimagelist(image) : QPixmap());
        infoheader->setText(assetname);
    } catch (const std::exception& e) {
        report("loadassetdetails", e);
    }
}

bool Tdeviceconnectform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == numberid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString Tdeviceconnectform::buildlinkdata(std::uint32_t assetid, const QString& number, double localstart,
                                          bool forced)
{
    // Spaces typed for legibility are dropped, so "12 34 56" is sent as "123456". The start is
    // converted from local time to GMT: 14:30 on a desktop one hour ahead goes out as 13:30.
    QString id = number;
    id.remove(QLatin1Char(' '));
    return buildxmlstr(
        {QString::number(assetid), id, QString::number(date2int(GetGMTTime(localstart))), bool2txt(forced)},
        QStringLiteral("I"));
}

void Tdeviceconnectform::connectbtnClick()
{
    try {
        if (numberid->text().isEmpty()) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Identification No may not be left empty"),
                                            ttierror, false);
            numberid->setFocus();
            return;
        }
        // A server question answered with yes while the busy window shows ends
        // that wait and sends the link again from here.
        do {
            // Cleared on each pass, so the loop repeats only if askquestion sets it during this
            // wait.
            fresendpending = false;
            // The whole days of the date picker and the time of day of the time picker.
            const double start = EncodeDateTime(datefield->date(), timefield->time());
            const QString data = buildlinkdata(connectasset, numberid->text(), start, forcedupdate);
            // A yes counts for one request only; the next press of Connect starts unforced and may
            // be asked again.
            forcedupdate = false;
            const QString msg =
                buildfuncrequestmsg(linktype == dltvideo ? QStringLiteral("VIDEODEVICECONNECT")
                                                         : QStringLiteral("ASSETDEVICECONNECT"),
                                    data, true);
            if (!requestcomms || !requestcomms->send(msg, std::uint32_t(frequesttimeout))) {
                if (datasystem)
                    datasystem->showInfoMessage(QStringLiteral("Unable to send Connect Request"), ttierror,
                                                false);
                return;
            }
            mainspinner->show();
            mainspinner->setactive(true);
            // With the default times the request gives up after 60 s and requesttimeoutproc ends
            // this wait before its own limit of 90 s. Any result but mrOk leaves the dialog open
            // with its fields as typed, unless a resend is pending.
            const int result = busy.wait(this, fbusytimeout);
            if (result == mrOk) {
                accept();
                return;
            }
        } while (fresendpending);
    } catch (const std::exception& e) {
        report("connectbtnClick", e);
    }
}

void Tdeviceconnectform::processrequestmessage(const QString& reply)
{
    try {
        const asmsreply r = splitsmsreply(reply);
        switch (r.id) {
        case crerror:
            // Neither message case ends the wait; that is left to the completion, time-out or
            // cancel handler.
            showreplythreaded(r.body, false);
            break;
        case crmsgdialog:
            showreplythreaded(r.body, true);
            break;
        case crcmdok:
            syncexecute([this](QObject*) { busy.ok(); }, this);
            break;
        case crcquestion: {
            QString name;
            const QString question = getfirstxmltag(r.body, name);
            {
                // The lock is released before syncexecute, since askquestion takes the same
                // non-recursive mutex through dialogstring and would deadlock if it were still
                // held here.
                std::lock_guard g(ftextlock);
                fdialogstring = question;
            }
            syncexecute([this](QObject*) { askquestion(); }, this);
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void Tdeviceconnectform::askquestion()
{
    try {
        // A no changes nothing: forcedupdate stays as it was and no resend is marked.
        if (!datasystem || !datasystem->askyesnoMessage(dialogstring()))
            return;
        forcedupdate = true;
        if (busy.showing()) {
            // Set before the wait ends, so the loop in connectbtnClick finds it and sends again
            // itself, without a second wait nested in the first. If the wait ended while the
            // question was open, no loop is left to do so and the click is run anew.
            fresendpending = true;
            busy.end();
        } else {
            connectbtnClick();
        }
    } catch (const std::exception& e) {
        report("askquestion", e);
    }
}

void Tdeviceconnectform::requesttimeoutproc()
{
    syncexecute([this](QObject*) { busy.end(); }, this);
}

void Tdeviceconnectform::requestscompleted()
{
    syncexecute(
        [this](QObject*) {
            // Ends a wait that no confirmation has closed, such as after an error reply.
            busy.end();
            mainspinner->setactive(false);
            mainspinner->hide();
        },
        this);
}

void Tdeviceconnectform::requestcommscancel()
{
    // The wait is ended before the message on the lost connection is shown; no resend is marked
    // here.
    syncexecute([this](QObject*) { busy.end(); }, this);
    displayinfomsg(QString::fromLatin1(kcommslosttext), ttierror, true);
}
