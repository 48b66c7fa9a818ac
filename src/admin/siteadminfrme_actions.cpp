// The account actions of the administration tree on the focused node:
// password change, API key, soft lock, log-off and preferred hosts.

#include "admin/siteadminfrme.h"

#include "admin/siteadminfunc.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/hostsetup.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainformservices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

// Of the actions here only log-off accepts all three kinds; the password and API key actions test
// for douser alone.
bool isuserkind(std::uint8_t kind)
{
    return kind == douser || kind == dosystemuser || kind == doagentuser;
}

} // namespace

// Input is checked by passwordchangecheck, which finds the fields by position, so the order in
// which they are added here and the indexes used there must change together.
void Tsiteadminframe::ChangeUserPasswordClick()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || n->data.dataorigin != douser)
            return;
        getfocusedclickpoint(focusclickpoint);
        const tMydata d = n->data;
        std::unique_ptr<Taddeditform> dialog(makerecorddialog(
            efuncedit, QStringLiteral("PASSWORDCHANGE"), QStringLiteral("Change Password"),
            &Tsiteadminframe::passwordchangecheck, packedids({hexid(d.agentid), hexid(d.orgid), hexid(d.id)}),
            QStringLiteral("Error : Unable to create Change Password Form")));
        if (!dialog)
            return;
        dialog->fpostmodifyproc = &Tsiteadminframe::user_packagemsg;
        // The first element names std::pair so that the braced list has a type to deduce. The
        // positions become 0 for old, 1 for new and 2 for confirmation.
        for (const auto& [caption, name] :
             {std::pair{"Old Password", "oldpassword"}, {"New Password", "newpassword"}, {"Confirm Password", "confirmpassword"}})
            dialog->addeditobject(QLatin1String(caption), QString(), QString(), QString(), QLatin1String(name), QString(),
                                  15, buildspinrecord(), etwpassword, {}, {}, keyroutine(akpassword));
        // The form is destroyed when this block ends, so a handler set in fmodal must be finished
        // with the pointer before it returns.
        fmodal ? fmodal(dialog.get()) : dialog->exec();
    } catch (const std::exception& e) {
        fault(QStringLiteral("ChangeUserPasswordClick"), &e);
    }
}

// Returns -1 when the input is accepted, otherwise the index of the refused field, whose errormsg
// is set first. The tests stop at the first failure, so one message is given at a time. A null
// dialog returns 0, the same value as a refusal of the first field.
int Tsiteadminframe::passwordchangecheck(Taddeditform* dialog)
{
    if (!dialog)
        return 0;
    const auto text = [dialog](int i) { return dialog->field(i) ? dialog->field(i)->Data : QString(); };
    const auto refuse = [dialog](int i, const QString& message) {
        if (taeditobject* f = dialog->field(i))
            f->errormsg = message;
        return i;
    };
    if (empty(text(0)))
        return refuse(0, QStringLiteral("Old password cannot be left blank"));
    if (empty(text(1)))
        return refuse(1, QStringLiteral("New password cannot be left blank"));
    // The comparison is exact and case-sensitive. It also catches an empty confirmation, because
    // field 1 is known to hold text by now.
    if (text(1) != text(2))
        return refuse(1, QStringLiteral("New password does not match confirmation"));
    // All three fields exist here: 0 and 1 passed the blank tests and 2 equals 1, so reading the
    // caption through the pointer cannot meet a null.
    for (int i = 0; i < 3; ++i)
        if (!taggedfieldsafe(text(i)))
            return refuse(i, dialog->field(i)->caption + QStringLiteral(" cannot contain < or >"));
    return -1;
}

void Tsiteadminframe::APIKey1Click()
{
    try {
        // A key opens the service to whoever holds it: only administrators see one.
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode || n->data.dataorigin != douser)
            return;
        if (n->data.externaluser) {
            popupmessage(nctinfo, QStringLiteral("Key not available for External User"));
            return;
        }
        const QString key = userapikey(n->data.id, options().universalcode);
        // The key is on the clipboard before it is shown, so it can be pasted elsewhere while the
        // message box is still open.
        QGuiApplication::clipboard()->setText(key);
        if (fkeymessage)
            fkeymessage(key);
        else
            QMessageBox::information(this, QStringLiteral("API Key"), key, QMessageBox::Ok);
    } catch (const std::exception& e) {
        fault(QStringLiteral("APIKey1Click"), &e);
    }
}

// Works in three stages: send the request, wait in the busy window, then write the answered state
// to the local table and refresh the node. The stored blocked value comes from newrecordinfo and
// not from lock, so the local row follows the answer rather than the wish.
void Tsiteadminframe::Softlockprocedure(bool lock)
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        int kind = 0;
        QString table, key;
        // kind goes into both the request and the closing notice, while table and key name the
        // local row to update. Any other edit mode returns before anything is sent.
        switch (n->data.editmode) {
        case emagentfull: kind = 2, table = QStringLiteral("SA_agents"), key = QStringLiteral("agentid"); break;
        case emuserfull: kind = 3, table = QStringLiteral("SA_user"), key = QStringLiteral("userid"); break;
        case emorgfull: kind = 4, table = QStringLiteral("SA_organisation"), key = QStringLiteral("orgid"); break;
        default: return;
        }
        const std::uint32_t id = n->data.id;
        // Both members are reset before sending so that an earlier answer cannot be taken for this
        // one. The text "0" would itself parse as a number, which is why the flag is tested as
        // well further down.
        newrecordinfo = QStringLiteral("0");
        fnewrecordreceived = false;
        const QString message = softlockrequest(kind, id, softlockvalue(lock, isCtrlDown()));
        if (!requestcomms || !requestcomms->sendmessage(message, true, std::uint32_t(requesttimeoutms), false, 0)) {
            popupmessage(ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        mainspinner->setactive(true);
        lastbusyresult = activatebusywindow(this, fbusywindow, {}, {}, busytimeoutms);
        // Any result but mrOk leaves the local table and the node as they were.
        if (lastbusyresult != mrOk)
            return;
        bool number = false;
        const int blocked = newrecordinfo.trimmed().toInt(&number);
        if (!fnewrecordreceived || !number) {
            // Confirmed without the record's new state: the tree asks for the
            // tables again instead of guessing it.
            triggerdbrequest();
            return;
        }
        if (datasystem && datasystem->systemdb) {
            vo::db::Query q(datasystem->systemdb);
            // Only the two literals chosen in the switch are put into the SQL text, since table
            // and column names cannot be bound; the values are parameters.
            q.setSQL(QStringLiteral("UPDATE %1 SET blocked=? WHERE %2=?").arg(table, key));
            q.setParam(1, blocked);
            q.setParam(2, qint64(id));
            q.execSQL();
        }
        if (leftq->active())
            leftq->close();
        treelookuptag.clear();
        // The focus may have moved during the wait. Until the focused node proves to be n, the old
        // pointer is only compared and not followed.
        if (tsiteadminnode* f = focusednode(); f == n) {
            // The flag has to be cleared before ensureinit, and the model is told last, once the
            // node has been through it.
            n->initialised = false;
            ensureinit(n);
            model->changed(n);
        }
        const QString notice = stilllockednotice(kind, !lock, blocked);
        if (!notice.isEmpty())
            popupmessage(ncterror, notice);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Softlockprocedure"), &e);
    }
}

// Follows the same send-and-wait order as Softlockprocedure, but changes no local row, so success
// ends in a notice alone.
void Tsiteadminframe::LogoutUser1Click()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode || !isuserkind(n->data.dataorigin))
            return;
        // Without an engine the request still goes out, with both identifiers empty.
        const QString message = logoffrequest(n->data.id, fengine ? fengine->AppID() : QString(),
                                              fengine ? fengine->MachineID() : QString());
        if (!requestcomms || !requestcomms->sendmessage(message, true, std::uint32_t(requesttimeoutms), false, 0)) {
            popupmessage(ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        mainspinner->setactive(true);
        lastbusyresult = activatebusywindow(this, fbusywindow, {}, {}, busytimeoutms);
        if (lastbusyresult == mrOk)
            popupmessage(nctinfo, QStringLiteral("User Logoff Successfully Sent"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("LogoutUser1Click"), &e);
    }
}

void Tsiteadminframe::PreferredHostSettingsClick()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        const tMydata d = n->data;
        QString requestid, caption;
        int object = 0;
        // The assignments are joined by commas so that each branch stays one statement; splitting
        // them with semicolons needs braces. An agent gives object 2 and an organisation object 1.
        if (d.dataorigin == doagent)
            requestid = QStringLiteral("AGENT"), object = 2, caption = QStringLiteral("Agent Host Setup");
        else if (d.dataorigin == doorg)
            requestid = QStringLiteral("ORG"), object = 1, caption = QStringLiteral("Organisation Host Setup");
        else
            return;
        openhostsetup(windowowner(), requestid, d.id, object, d.description, caption, levelhostpairs(),
                      [this](Taddeditform* dialog) { fmodal ? fmodal(dialog) : dialog->exec(); });
    } catch (const std::exception& e) {
        fault(QStringLiteral("PreferredHostSettingsClick"), &e);
    }
}
