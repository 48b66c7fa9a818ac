// The operator's own password change and the web map key of an organisation,
// both edited in the add/edit dialog that saves through the service. The
// password fields and the key never reach a log.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "shell/activeorganisation.h"
#include "shell/shellpanels.h"

namespace {

// Pads to eight hex digits in capitals, so 255 becomes 000000FF and ids of different size keep one
// width.
QString hex8(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

// Puts the marker in front of the packed text; the ids, the edited password fields and the key
// request are all built through here.
QString packed(const QString& text) { return QLatin1String(kZqPackedMarker) + packagemsg(text); }

void showdatainfo(const QString& text)
{
    // Without a data module the message is dropped silently, so callers must still return by
    // themselves.
    if (datasystem)
        datasystem->showInfoMessage(text, ttierror, false);
}

} // namespace

// ---------------------------------------------------------------- password

void Tmainform::changepasswordactionExecute()
{
    try {
        if (stopping || !fcommsengine)
            return;
        // The ids go in the order agent, organisation, user; the engine was tested above because
        // all three are read from it.
        const QString ids = packed(buildxmlstr(
            {hex8(fcommsengine->AgentID()), hex8(fcommsengine->OrgID()), hex8(fcommsengine->UserID())},
            QStringLiteral("IDS")));
        QPointer<Taddeditform> dialog = createaddeditform(
            this, efuncedit, QStringLiteral("PASSWORDCHANGE"), QStringLiteral("Change Password"), {},
            [this](Taddeditform* d) { return passwordchangecheck(d); }, QStringLiteral("SA"), TPoint{}, false,
            TPoint{});
        if (!dialog) {
            showdatainfo(QStringLiteral("Error : Unable to create Change Password Form"));
            return;
        }
        dialog->fprepdata = ids;
        dialog->fpostmodifyproc = [](const QString& fielddata) { return user_packagemsg(fielddata); };
        dialog->fsuccesscomplete = [this](Taddeditform* d) { successpasswordchange(d); };
        dialog->fignoresqlresults = true;
        dialog->fskipnochangecheck = true;
        const taespinrecord spin = buildspinrecord();
        const auto keys = [](QObject*, QChar& key) { user_passwordkey(key); };
        // The order here fixes the field indexes: passwordchangecheck reads old, new and
        // confirmation as 0, 1 and 2, and successpasswordchange takes the new password from 1. A
        // field put in between would shift them.
        for (const auto& [caption, name] :
             {std::pair{"Old Password", "oldpassword"}, std::pair{"New Password", "newpassword"},
              std::pair{"Confirm Password", "confirmpassword"}})
            dialog->addeditobject(QString::fromLatin1(caption), QString(), QString(), QString(),
                                  QString::fromLatin1(name), QString(), 15, spin, etwpassword, {}, keys, 0, false);
        dialog->exec();
        // The QPointer turns null if the dialog was destroyed while it ran, and deleting null does
        // nothing, so it is not freed twice.
        delete dialog.data();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.changepasswordactionExecute : "), e);
    }
}

// Returns the index of the field at fault, with the reason in that field's errormsg, or -1 when
// all checks pass. With new "abc" and confirmation "abd" the message lands on field 1 and the
// result is 1.
int Tmainform::passwordchangecheck(QObject* dialog)
{
    auto* d = dynamic_cast<Taddeditform*>(dialog);
    if (!d || d->fieldcount() < 3)
        return 0;
    taeditobject* old = d->field(0);
    taeditobject* fresh = d->field(1);
    const QString confirm = d->field(2)->Data;
    // Trimming serves the blank test alone; the comparisons below use the text exactly as typed.
    if (old->Data.trimmed().isEmpty()) {
        old->errormsg = QStringLiteral("Old Password cannot be left blank");
        return 0;
    }
    // The old password is compared here with the one the engine holds, before anything is sent. A
    // missing engine counts as a wrong password.
    if (!fcommsengine || old->Data != fcommsengine->Password()) {
        old->errormsg = QStringLiteral("Old Password is incorrect");
        return 0;
    }
    // Tested before the confirmation, because two blank fields would match each other and pass.
    if (fresh->Data.trimmed().isEmpty()) {
        fresh->errormsg = QStringLiteral("New Password cannot be left blank");
        return 1;
    }
    if (fresh->Data != confirm) {
        fresh->errormsg = QStringLiteral("New Password does not match confirmation");
        return 1;
    }
    return -1;
}

QString Tmainform::user_packagemsg(const QString& fieldtext) { return packed(fieldtext); }

void Tmainform::user_passwordkey(QChar& key)
{
    // Spaces and characters from 128 up are replaced by a null character: "a" (97) stays, "é"
    // (233) does not. Control keys below 32, such as backspace (8), are left alone.
    if (key.unicode() == 32 || key.unicode() >= 128)
        key = QChar();
}

// Runs as the dialog's fsuccesscomplete. It must update the engine's password, or
// passwordchangecheck would refuse the new one as the old password of the next change.
void Tmainform::successpasswordchange(QObject* dialog)
{
    try {
        auto* d = dynamic_cast<Taddeditform*>(dialog);
        if (!d || d->fieldcount() < 2)
            return;
        // The service took the change: reconnections and later changes of
        // this log-on use the new password.
        if (fcommsengine)
            fcommsengine->setPassword(d->field(1)->Data);
        // The window may be gone when the handed-over call runs; the QPointer then reads null and
        // no message is shown.
        QPointer<Tmainform> self(this);
        syncexecute(
            [self](QObject*) {
                if (self)
                    self->showsuccesspasswordchange();
            },
            this);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.successpasswordchange : "), e);
    }
}

void Tmainform::showsuccesspasswordchange()
{
    try {
        // Tested again here because closing down may have begun since the dialog reported success.
        if (!stopping)
            showmsgwindow(this, nctinfo, QStringLiteral("Password Change Successful"), {});
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.showsuccesspasswordchange : "), e);
    }
}

// ---------------------------------------------------------------- web map key

void Tmainform::GoogleAPIKeymenuClick()
{
    try {
        if (stopping || !videolistdockpanel)
            return;
        // In the first branch below the name stays empty, and the dialog's title is then plain
        // "Google API Key" without an organisation in front.
        std::uint32_t orgid = 0;
        QString orgname;
        if (options().userlevel > ulagent)
            orgid = activeorgid;
        else {
            const aactiveorganisation active =
                ::getactiveorganisation(this, true, "Tmainform.GoogleAPIKeymenuClick getactiveorganisation : ");
            // No organisation was found, so the action ends without a message.
            if (!active.found)
                return;
            orgid = active.orgid;
            orgname = active.caption;
        }
        {
            // Emptied before the request is sent, so that text left by an earlier reply is not
            // taken for this key. Clearing after the send could wipe a reply that had already come
            // in.
            std::lock_guard g(ftextlock);
            fcommstextdata.clear();
        }
        const QString request = builddatarequest(
            ccfuncrequest, QStringLiteral("GETGOOGLEAPIKEY"),
            packed(addxmltag(QString(), QStringLiteral("orgid"), QString::number(orgid))));
        // A missing channel and a refused send are reported alike; in both cases there is no reply
        // to wait for.
        if (!requestcomms || !requestcomms->sendmessage(request, true, std::uint32_t(requesttimeoutms), false, 0)) {
            showmsgwindow(this, ncterror, QStringLiteral("Unable to Send Current Key Request"), {});
            return;
        }
        if (!waitforreply())
            return;
        // processrequestmessage stores the reply text before it asks for the busy window to close,
        // so the key is in place once a wait ended by that reply is over.
        const QString key = commsTextData();
        QPointer<Taddeditform> dialog = createaddeditform(
            this, efuncedit, QStringLiteral("GOOGLEAPIKEY"),
            orgname.isEmpty() ? QStringLiteral("Google API Key") : orgname + QStringLiteral(" Google API Key"), {}, {},
            QStringLiteral("SA"), TPoint{}, false, TPoint{});
        if (!dialog) {
            showdatainfo(QStringLiteral("Error : Unable to Edit Google API Key"));
            return;
        }
        // The organisation is sent here as a decimal number, unlike the eight-digit hex ids of the
        // password change.
        dialog->fprepdata = packed(buildxmlstr({QString::number(orgid)}, QStringLiteral("IDS")));
        dialog->fignoresqlresults = true;
        dialog->fsuccesscomplete = [this](Taddeditform* d) { successgoogleapikeychange(d); };
        dialog->addeditobject(QStringLiteral("API Key"), QString(), key, key, QStringLiteral("googleapikey"),
                              QString(), 50, buildspinrecord(), etsimple, {}, {}, 0, true);
        dialog->exec();
        delete dialog.data();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.GoogleAPIKeymenuClick : "), e);
    }
}

void Tmainform::successgoogleapikeychange(QObject* dialog)
{
    try {
        auto* d = dynamic_cast<Taddeditform*>(dialog);
        if (!d || d->fieldcount() < 1)
            return;
        aoptionsobj& o = options();
        // Only an organisation's own operator uses the key of his log-on.
        if (o.userlevel != ulorg)
            return;
        // The key is trimmed first and the flag follows from the result: " AB " gives "AB" and
        // true, while blanks alone give an empty key and false.
        o.CustomerGoogleKey = d->field(0)->Data.trimmed();
        o.ValidCustomerGoogleKey = !o.CustomerGoogleKey.isEmpty();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.successgoogleapikeychange : "), e);
    }
}
