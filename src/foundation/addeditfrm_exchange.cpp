// The server side of the add/edit dialog: the save message, the current-data
// fetch, the reply dispatch, the server's question, time-out and cancel.
// Reply handlers run on the request channel's thread; they only touch plain
// fields there and hand all window work to the main thread.

#include "foundation/addeditfrm.h"

#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Describes a reply by numbers only. An empty request number shows as a dash, so a body of 120
// characters without one ends in "rno - length 120".
QString replysummary(std::uint32_t kind, const QString& rno, const QString& body)
{
    return QStringLiteral("kind %1 rno %2 length %3").arg(kind).arg(rno.isEmpty() ? QStringLiteral("-") : rno).arg(body.size());
}
} // namespace

// Takes the member by reference so that the copy is made while the lock is held. A by-value
// parameter would copy the string before the lock was taken.
QString Taddeditform::readtext(const QString& source) const
{
    std::lock_guard<std::mutex> lock(ftextlock);
    return source;
}
void Taddeditform::settextresult(QString& target, const QString& value)
{
    std::lock_guard<std::mutex> lock(ftextlock);
    target = value;
}
QString Taddeditform::dialogstring() const { return readtext(fdialogstring); }
QString Taddeditform::freceivedremotedata() const { return readtext(freceiveddata); }
QString Taddeditform::ftxtresultstr() const { return readtext(ftxtresult); }
QString Taddeditform::fresultdbfields() const { return readtext(fresultfields); }

// Page 1 of buttonpages is the drop-down button set; any other page falls back to the standard
// buttons, so the result does not depend on a page being known.
QPushButton* Taddeditform::activeok() const { return buttonpages->currentIndex() == 1 ? dropokbtn : okbtn; }
QPushButton* Taddeditform::activecancel() const
{
    return buttonpages->currentIndex() == 1 ? dropcancelbtn : cancelbtn;
}
// Unlike the button getters this returns null for an unknown page, so callers must test the
// result.
Tsmallspinner* Taddeditform::activebusyspinner() const
{
    switch (buttonpages->currentIndex()) {
    case 0: return editspinner;
    case 1: return dropspinner;
    default: return nullptr;
    }
}
QWidget* Taddeditform::activebuttonpanel() const
{
    const int page = buttonpages->currentIndex();
    return page == 0 || page == 1 ? buttonpages->currentWidget() : nullptr;
}

// Packs text, icon number and a close flag into one tagged string and hands it to fshowinfo on the
// main thread. The string is complete before the hand-over and captured by value, so the handlers
// can call this from the channel's thread. Without an fshowinfo callback the message is dropped.
void Taddeditform::showinfo(const QString& text, int icon)
{
    QString info = addxmltag(QString(), QStringLiteral("TXT"), text);
    info = addxmltag(info, QStringLiteral("ICON"), QString::number(icon));
    info = addxmltag(info, QStringLiteral("CLOSE"), QStringLiteral("True"));
    syncexecute(
        [this, info](QObject*) {
            if (fshowinfo)
                fshowinfo(info);
        },
        this);
}

// Builds the field data first and then wraps it, so fpostmodifyproc sees the fields but not the
// message id, DATAID, IDFLDS or FUPD.
QString Taddeditform::buildsavemessage()
{
    QString fielddata;
    for (int i = 0; i < fieldcount(); ++i) {
        const taeditobject& f = *ffields[std::size_t(i)];
        if (f.selecttype == etcategory)
            continue;
        // The number is the field's position plus one, with skipped categories still counted. With
        // a category at index 0 and two plain fields after it, the tags are FI_2 and FI_3 and
        // there is no FI_1.
        const QString name = QStringLiteral("FI_") + QString::number(i + 1);
        // The order is fixed: lower-cased field name, current value, old value. The usehidden flag
        // switches both values together, so a hidden value is never paired with a visible old one.
        const QStringList values{f.fieldname.toLower(), f.usehidden ? f.hiddendata : f.Data,
                                 f.usehidden ? f.oldhiddendata : f.OldData};
        fielddata = addxmltag(fielddata, name, buildxmlstr(values, name));
    }
    if (fpostmodifyproc)
        fielddata = fpostmodifyproc(fielddata);
    QString message = packmsgid(ffunctioncmd);
    message = addxmltag(message, QStringLiteral("DATAID"), frequestID);
    message = addxmltag(message, QStringLiteral("IDFLDS"), fprepdata);
    // Read at build time, so forcedupdate must be set before this call and may be cleared only
    // after it.
    message = addxmltag(message, QStringLiteral("FUPD"), bool2txt(forcedupdate));
    return addxmltag(message, QStringLiteral("SDATA"), fielddata);
}

// Makes the request object on first use and returns whether one exists. A missing engine gives a
// quiet false, which sendrequest turns into a message; an exception goes to ferrorproc with the
// caller's name in the text.
bool Taddeditform::getrequestobject(const char* method)
{
    if (requestcomms || !fcommsengine)
        return requestcomms != nullptr;
    try {
        aaddeditrequesthandlers handlers;
        handlers.processrequestmessage = [this](const QString& message) { processrequestmessage(message); };
        handlers.requesttimeoutproc = [this](aaddeditrequest* r) { requesttimeoutproc(r); };
        handlers.requestcommscancel = [this](aaddeditrequest* r) { requestcommscancel(r); };
        handlers.requestscompleted = [this](aaddeditrequest* r) { requestscompleted(r); };
        requestcomms = fcommsengine->addRequestObject(QString(), std::move(handlers));
    } catch (const std::exception& e) {
        requestcomms = nullptr;
        if (ferrorproc)
            ferrorproc(QStringLiteral("Tgenericaddeditform.") + QString::fromLatin1(method) +
                           QStringLiteral(" Generate Request Object : ") + QString::fromUtf8(e.what()),
                       &e);
    }
    return requestcomms != nullptr;
}

// Common path for saves and data fetches. Only after a successful send does it record the request
// number, raise fsendcount and turn the dialog busy, so a failed send leaves the form usable.
bool Taddeditform::sendrequest(const QString& message)
{
    if (!requestcomms) {
        showinfo(QStringLiteral("Error : Unable to create server communications"), 1);
        return false;
    }
    if (!requestcomms->sendmessage(message, true, frequesttimeout)) {
        showinfo(QStringLiteral("Unable to send request"), 1);
        return false;
    }
    // The time-out handler compares against this number, so it has to be that of the send just
    // made.
    fcommsrequestid = requestcomms->responserequestno();
    ++fsendcount;
    setbusypanels(true);
    return true;
}

// Chooses the message source, sends the message and, if nothing goes out, returns the focus to the
// first visible row. An exception is reported and does not leave the function.
void Taddeditform::sendsave()
{
    try {
        QString message;
        if (ffunctiontype == efuncreqedit) {
            if (fremotemessagebuildproc)
                fremotemessagebuildproc(this, message);
        } else {
            message = buildsavemessage();
        }
        const QList<QTreeWidgetItem*> rows = visiblerows();
        auto focusfirst = [&] {
            if (!rows.isEmpty())
                focusfield(fieldofitem(rows.first()));
        };
        // Cleared once the message is built, so that the forced flag applies to one save and does
        // not leak into the next.
        forcedupdate = false;
        if (message.isEmpty()) {
            focusfirst();
            return;
        }
        getrequestobject("okbtnClick");
        if (!sendrequest(message))
            focusfirst();
    } catch (const std::exception& e) {
        reporterror("okbtnClick", e);
    }
}

void Taddeditform::requestremotecurrentdata()
{
    try {
        if (fdatapopulaterequestmsg.isEmpty())
            return;
        getrequestobject("requestremotecurrentdata");
        // Marks the fetch so that a crcmdok arriving meanwhile is not taken for a successful save.
        // It is cleared on the normal path and in the catch block, because a flag left set would
        // keep later saves from closing the dialog.
        fremovedatapopulateactive = true;
        sendrequest(fdatapopulaterequestmsg);
        fremovedatapopulateactive = false;
    } catch (const std::exception& e) {
        fremovedatapopulateactive = false;
        reporterror("requestremotecurrentdata", e);
    }
}

// Splits a reply into kind, request number and body, then acts on the kind. Unknown kinds are
// ignored. Widgets and callbacks are reached through syncexecute, while the atomic flags and
// locked texts are set right here.
void Taddeditform::processrequestmessage(const QString& message)
{
    try {
        // The message id takes up the first two characters, so anything shorter cannot be a reply.
        if (fstopping || message.length() < 2)
            return;
        const std::uint32_t kind = unpackmsgid(message);
        const QString rno = getxmltag(message.mid(2), QStringLiteral("rno"));
        QString body = deletexmltag(message.mid(2), QStringLiteral("rno"));
        // A body may carry a record's password or other secrets: the log has
        // its kind, request number and length only.
        vo::debuglog::value(QStringLiteral("Taddeditform processrequestmessage"), replysummary(kind, rno, body));
        auto notify = [this](const QString& text) {
            syncexecute(
                [this, text](QObject*) {
                    if (fnotifyproc)
                        fnotifyproc(text);
                },
                this);
        };
        auto runsql = [this](const QString& sql) {
            // The callback is copied and the worker captures only that copy and the SQL, not the
            // dialog, so the statement can still be running after the dialog has gone.
            const atextproc runner = fexecutesqlproc;
            if (!runner)
                return;
            ExecuteaThread([runner, sql](QObject*) { runner(sql); }, nullptr, nullptr, QString());
        };
        switch (kind) {
        case crerror:
            if (xmltagexists(body, QStringLiteral("FIELDNO"))) {
                const QString fieldno = getxmltag(body, QStringLiteral("FIELDNO"));
                const QString fieldmsg = getxmltag(body, QStringLiteral("FIELDMSG"));
                syncexecute(
                    [this, fieldno](QObject*) {
                        // the server may name the field or give its number
                        int index = findeditobjectpos(fieldno);
                        bool ok = false;
                        const int number = fieldno.toInt(&ok);
                        // A name match wins. If FIELDNO is "3" and no field has that name, index
                        // becomes 3, provided field(3) exists; otherwise it stays negative. The
                        // number is used as the index unchanged.
                        if (index < 0 && ok && field(number))
                            index = number;
                        focusfield(index);
                    },
                    this);
                notify(fieldmsg);
            } else {
                notify(body);
            }
            break;
        case crmsgdialog:
            notify(body);
            break;
        case crexesql:
            // The table prefix is appended to the SQL text as a PREFIX tag for the runner to pick
            // up.
            if (!fignoresqlresults)
                runsql(body + addxmltag(QString(), QStringLiteral("PREFIX"), ftableprefix));
            break;
        case crcmdok:
            if (!fremovedatapopulateactive) {
                // Only noted here; requestscompleted reads it later and starts the closing.
                oktoclose = true;
                fchangesmade = true;
            }
            break;
        // The body is read by tag position: 1 is the question, 2 the field name, 3 the SQL, 4 the
        // data and 5 the hidden data. The question is stored before the main-thread call because
        // dialogtimerTimer reads it back through dialogstring.
        case crcquestion: {
            finternaldatachange = true;
            const QString question = getxmltag(body, 1);
            settextresult(fdialogstring, question);
            const QString sql = getxmltag(body, 3);
            if (fexecutesqlproc)
                runsql(sql + addxmltag(QString(), QStringLiteral("PREFIX"), ftableprefix));
            const QString fieldname = getxmltag(body, 2), data = getxmltag(body, 4), hidden = getxmltag(body, 5);
            syncexecute(
                [this, fieldname, data, hidden](QObject*) {
                    const int index = findeditobjectpos(fieldname);
                    if (taeditobject* f = field(index)) {
                        // Current and old value are both set to the server's data, so a resend
                        // reports this field as unchanged from what the server holds. The editor
                        // is updated too, so that it shows the same value.
                        f->Data = f->OldData = data;
                        f->hiddendata = f->oldhiddendata = hidden;
                        seteditorvalue(index, data);
                        refresheditgrid();
                    }
                    dialogtimerTimer(QString());
                },
                this);
            break;
        }
        case crresultdbfields:
            settextresult(fresultfields, body);
            break;
        case crmsreturndata:
            vo::debuglog::value(QStringLiteral("Remote Populate Data Received"), replysummary(kind, rno, body));
            settextresult(freceiveddata, body);
            syncexecute(
                [this, body](QObject*) {
                    if (fremoteflddatarecproc)
                        fremoteflddatarecproc(this, body);
                },
                this);
            break;
        case crtextresult:
            // Tested here to choose between callback and stored text, and again inside the call,
            // which runs on the main thread where the callback may have been cleared since.
            if (ftxtresultproc)
                syncexecute(
                    [this, body](QObject*) {
                        if (ftxtresultproc)
                            ftxtresultproc(body);
                    },
                    this);
            else
                settextresult(ftxtresult, body);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        reporterror("processrequestmessage", e);
    }
}

// Puts the server's question to the user on the main thread. Yes sends the save again with the
// forced flag; no, or no callback to ask with, makes the form usable again.
void Taddeditform::dialogtimerTimer(const QString&)
{
    try {
        if (fstopping)
            return;
        // Only the spinner stops while the question is open; the grid and the buttons stay
        // disabled, so the record cannot be edited meanwhile.
        if (Tsmallspinner* spinner = activebusyspinner()) {
            spinner->setactive(false);
            spinner->hide();
        }
        if (fyesnodialogproc && fyesnodialogproc(dialogstring())) {
            // OK again: the save goes out once more, now with FUPD "True"
            forcedupdate = true;
            // Tells whether the click led to a send. If the count was 1 and is still 1, the form
            // is released; if it is now 2, a reply is pending and the form stays busy.
            const int before = fsendcount;
            okbtnClick();
            forcedupdate = false;
            // a save that did not go out (or a dialog that closed) leaves
            // nothing to wait for
            if (fsendcount == before && !fstopping)
                setbusypanels(false);
            return;
        }
        setbusypanels(false);
    } catch (const std::exception& e) {
        reporterror("dialogtimerTimer", e);
    }
}

// Acts only on the request being waited for. With 7 recorded, a time-out for request 6 changes
// nothing, so a late one cannot release a form that is busy with a newer request.
void Taddeditform::requesttimeoutproc(aaddeditrequest* request)
{
    try {
        if (!request || !request->awaitingresponse())
            return;
        // Read once, so that the zero test and the comparison see the same number even if another
        // thread stores a new one in between.
        const std::int16_t id = fcommsrequestid;
        if (id == 0 || id != request->responserequestno())
            return;
        showinfo(QStringLiteral("Request has Timed Out"), 1);
        syncexecute([this](QObject*) { setbusypanels(false); }, this);
        fcommsrequestid = 0;
    } catch (const std::exception& e) {
        reporterror("requesttimeoutproc", e);
    }
}

void Taddeditform::requestcommscancel(aaddeditrequest*)
{
    try {
        showinfo(QStringLiteral("Request has been cancelled"), 0);
        fcommsrequestid = 0;
        syncexecute([this](QObject*) { setbusypanels(false); }, this);
    } catch (const std::exception& e) {
        reporterror("requestcommscancel", e);
    }
}

// Ends a request. Without a crcmdok the form is released for another try; with one it stays busy
// until the close timer fires, so the user cannot click OK again in that gap.
void Taddeditform::requestscompleted(aaddeditrequest*)
{
    try {
        vo::debuglog::message(QStringLiteral("Addedit Request Complete"));
        fcommsrequestid = 0;
        if (!oktoclose) {
            syncexecute([this](QObject*) { setbusypanels(false); }, this);
            return;
        }
        // The timer has to be started on the thread it belongs to, hence the hand-over to the main
        // thread.
        syncexecute(
            [this](QObject*) {
                if (fsuccesscomplete)
                    fsuccesscomplete(this);
                closetimer->start(fclosetime);
            },
            this);
    } catch (const std::exception& e) {
        reporterror("requestscompleted", e);
    }
}

// Finishes a successful save. The timer is stopped first so that it cannot fire again while the
// rest runs.
void Taddeditform::closetimerTimer()
{
    try {
        closetimer->stop();
        setbusypanels(false);
        // Staying open needs the add command and a box that is both visible and ticked. In Qt a
        // box on a hidden page is not visible, so a tick left there has no effect.
        if (ffunctioncmd == ccadddata && continueadd->isVisible() && continueadd->isChecked()) {
            if (fclearallafteradd)
                clearallfields();
            oktoclose = false;
            const QList<QTreeWidgetItem*> rows = visiblerows();
            if (!rows.isEmpty())
                focusfield(fieldofitem(rows.first()));
            return;
        }
        done(QDialog::Accepted);
    } catch (const std::exception& e) {
        reporterror("closetimerTimer", e);
    }
}

// Locks or releases the button strip and the grid. The spinner is stopped and hidden first in both
// directions, so repeated calls with the same value do no harm, and a page without spinner or
// strip is simply skipped.
void Taddeditform::setbusypanels(bool busy)
{
    try {
        if (fstopping)
            return;
        Tsmallspinner* spinner = activebusyspinner();
        if (spinner) {
            spinner->setactive(false);
            spinner->hide();
        }
        QWidget* strip = activebuttonpanel();
        if (busy) {
            vo::debuglog::message(QStringLiteral("setbusypanels A"));
            if (strip)
                strip->setEnabled(false);
            grid->setEnabled(false);
            if (spinner) {
                spinner->show();
                spinner->setactive(true);
            }
        } else {
            vo::debuglog::message(QStringLiteral("setbusypanels B"));
            if (strip)
                strip->setEnabled(true);
            grid->setEnabled(true);
            // A disabled widget cannot keep the keyboard focus in Qt, so it has to be given back
            // after the grid is enabled, first to the grid and then to the field's row.
            grid->setFocus();
            syncexecute([this](QObject*) { triggerdelayedfocus(); }, this);
        }
    } catch (const std::exception& e) {
        reporterror("setbusypanels", e);
    }
}

// Moves the focus to the OK button of the current page and from there to the row that focusedfield
// reports, or to the grid when there is none.
void Taddeditform::triggerdelayedfocus()
{
    if (fstopping)
        return;
    activeok()->setFocus();
    const int index = focusedfield();
    if (index >= 0)
        focusfield(index);
    else
        grid->setFocus();
}
