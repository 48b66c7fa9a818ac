// Profiles of the set-up form, sending a page to the devices, clearing the last
// set-up sent, telling the devices to fetch it, and drops of new selections.

#include "assets/assetsetupfrm.h"

#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/siteadminservices.h"
#include "data/smsformrequest.h"
#include "foundation/DnDfunc.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_measure.h"
#include "data/options.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// The list is a static inside the function, so it exists by the time of the first registration,
// even one made while other static objects are still being built. It holds plain pointers and owns
// none of the sources.
QList<aassetsetupgridsource*>& gridsources()
{
    static QList<aassetsetupgridsource*> sources;
    return sources;
}

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Turns the items into tagged text under the prefix, packs that text and puts the mark in front.
// The mark itself stays outside the packing, so it can be read before anything is unpacked.
QString packedlist(const QStringList& items, const QString& prefix)
{
    return QStringLiteral("*PACKED*") + packagemsg(buildxmlstr(items, prefix));
}

// Finds the registered source that a drag came from by comparing object addresses. A null grid
// must never match, because a source whose own grid() is null would otherwise be returned for it.
aassetsetupgridsource* gridsourceof(const QObject* grid)
{
    for (aassetsetupgridsource* s : gridsources())
        if (grid && s->grid() == grid)
            return s;
    return nullptr;
}

} // namespace

// Null and repeated sources are ignored, so registering twice still needs only one removal. A
// source must be removed before it is destroyed, because later lookups call grid() on the stored
// pointers.
void registerassetsetupgridsource(aassetsetupgridsource* source)
{
    if (source && !gridsources().contains(source))
        gridsources().append(source);
}

// Removing a source that is not in the list changes nothing.
void removeassetsetupgridsource(aassetsetupgridsource* source)
{
    gridsources().removeAll(source);
}

// Sends a message and, when asked to, blocks in the busy window until an answer or the time-out.
// The result is mrOk on success and 0 when nothing was sent or the form is gone; otherwise it is
// whatever the busy window returned. Callers must go on only with mrOk.
int Tassetsetupform::sendandwait(const QString& message, bool waitinbusywindow)
{
    // A null connection and a refused send end the same way. Both return before the spinner
    // starts, so there is nothing to switch off.
    if (!requestcomms || !requestcomms->send(message, std::uint32_t(frequesttimeout))) {
        showmsgwindow(devicepages, ncterror, QStringLiteral("Unable to send Request"), {});
        return 0;
    }
    // The spinner turns until the answer (or its time-out) ends the wait.
    mainspinner->setactive(true);
    // Without the busy window mrOk only means that the request was sent, not that it was answered.
    if (!waitinbusywindow)
        return mrOk;
    // Events still run during the wait, so the form can be closed and deleted before wait returns.
    // The guarded pointer lives on the stack and becomes null in that case.
    QPointer<Tassetsetupform> self(this);
    const int result = busy->wait(devicepages, fbusytimeout);
    // No member may be touched from here on if the form is gone. The 0 makes the callers return at
    // once, before they use their own members.
    if (!self)
        return 0;
    mainspinner->setactive(false);
    // The callers that wait here empty errormsg before sending, so a text found now belongs to
    // this request and not to an earlier one.
    if (result != mrOk && !errormsg.isEmpty())
        showmsgwindow(devicepages, ncterror, errormsg, {});
    return result;
}

// Reads the current page through extractpanel and reports both kinds of failure to the user. After
// true, setup is not empty and holds no error text; after false it is empty and must not be sent.
// The method argument only names the caller in the fault log.
bool Tassetsetupform::buildsetuptext(const char* method, QString& setup)
{
    extractpanel(setup);
    if (setup.isEmpty()) {
        logfaults(QStringLiteral("Tdevicesetupform.%1 [%2,%3] : returned setup data = NULL")
                      .arg(QLatin1String(method))
                      .arg(currentsetupid)
                      .arg(int(holddevtype)));
        datasystem->showInfoMessage(QStringLiteral("Error : There is a problem building up the setup data, Please "
                                                   "notify your System Administrator"),
                                    ttierror, false);
        return false;
    }
    // A page can refuse its input by returning its message behind this six-character mark, so
    // "ERROR:No host" is shown as "No host". The text is then cleared so that it cannot pass for
    // set-up data.
    if (setup.startsWith(QLatin1String("ERROR:"))) {
        datasystem->showInfoMessage(setup.mid(6), ttierror, false);
        setup.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- profile menu

void Tassetsetupform::profilemenuPopup()
{
    // The menu follows the mode: new, edit and delete show only while a profile is being selected,
    // and cancel only while one is being edited.
    const bool normal = currentmode == fmselectprofile;
    const bool editable = checkifeditable();
    const asetupobject* obj = findsetupobject();
    // No selected object counts as profile 0, which keeps the delete entry hidden. Ids 1 to 5 are
    // the system profiles, so the entry first appears at id 6.
    const std::uint32_t chosen = obj ? obj->sourceid : 0;
    neworgprofilemenu->setVisible(normal && editable);
    newagentprofilemenu->setVisible(normal && editable &&
                                    (options().userlevel == ulsystem || options().userlevel == ulagent));
    editprofilemenu->setVisible(normal && editable);
    deleteprofilemenu->setVisible(normal && editable && chosen > 5);
    cancelprofilemenu->setVisible(!normal);
}

// Opens the name box for a new profile and switches to edit mode. Nothing is stored until
// p1savebtnClick runs again in that mode; leaveeditmode undoes the changes to the controls.
void Tassetsetupform::newprofilemenuclick(bool agentwide)
{
    if (!checkifeditable())
        return;
    // Id 0 marks a profile that does not exist yet. p1savebtnClick uses it to choose between an
    // insert and an update of the local table.
    editprofileid = 0;
    editagentwide = agentwide;
    profilenameedit->clear();
    profilenameedit->setReadOnly(false);
    profilenameedit->show();
    profileselectbtn->setEnabled(false);
    profilenameedit->setFocus();
    currentmode = fmeditprofile;
    // The page now holds a profile being written, so it must not be sent to devices until edit
    // mode ends.
    updatebtn->setEnabled(false);
    editindicator->show();
    p1savebtn->setText(QStringLiteral("Save"));
    p1savebtn->setToolTip(QStringLiteral("Save New Profile"));
}

// Takes the selected profile into edit mode, remembering its id so that saving updates that row.
// Nothing happens when no profile is selected.
void Tassetsetupform::editprofilemenuclick()
{
    if (!checkifeditable())
        return;
    const asetupobject* obj = findsetupobject();
    if (!obj)
        return;
    editprofileid = obj->sourceid;
    profilenameedit->setText(obj->sourcename);
    // The names of system profiles, ids 1 to 5, can be seen but not typed over. p1savebtnClick
    // also refuses to save them.
    profilenameedit->setReadOnly(editprofileid < 6);
    profilenameedit->show();
    profilenameedit->setFocus();
    updatebtn->setEnabled(false);
    editindicator->show();
    currentmode = fmeditprofile;
    // The agent-wide choice belongs to new profiles only, so a value left from an earlier new
    // profile is reset.
    editagentwide = false;
    p1savebtn->setText(QStringLiteral("Save"));
    p1savebtn->setToolTip(QStringLiteral("Save Edited Profile"));
}

// The common way out of edit mode, used after a save and on cancel. The values entered on the page
// are not put back here.
void Tassetsetupform::leaveeditmode()
{
    currentmode = fmselectprofile;
    profilenameedit->hide();
    profileselectbtn->setEnabled(true);
    p1savebtn->setText(QStringLiteral("New"));
    p1savebtn->setToolTip(QStringLiteral("Create a New Profile"));
    // The button was switched off on entering edit mode. Its state is worked out afresh and not
    // simply switched on, as sending may not be allowed for this page.
    refreshupdatebtn();
    editindicator->hide();
}

void Tassetsetupform::CancelprofilemenuClick()
{
    leaveeditmode();
}

// One button with two jobs: in select mode it starts a new profile, in edit mode it saves. A save
// goes to the server first and is copied to the local table only after mrOk, so a failed request
// leaves the form in edit mode with the input kept.
void Tassetsetupform::p1savebtnClick()
{
    try {
        if (currentmode == fmselectprofile) {
            const auto level = options().userlevel;
            newprofilemenuclick(level == ulsystem || level == ulagent);
            return;
        }
        // A new profile has id 0 and passes this test, as does an existing one from id 6 upwards.
        if (editprofileid >= 1 && editprofileid <= 5) {
            datasystem->showInfoMessage(QStringLiteral("A system profile cannot be edited"), ttierror, false);
            return;
        }
        const QString name = profilenameedit->text().trimmed();
        if (name.isEmpty()) {
            datasystem->showInfoMessage(QStringLiteral("A name must be supplied before the profile can be saved"),
                                        ttierror, false);
            profilenameedit->setFocus();
            return;
        }
        // Tagged text has no escaping: a name holding tags would break the list.
        if (name.contains(QLatin1Char('<')) || name.contains(QLatin1Char('>'))) {
            datasystem->showInfoMessage(QStringLiteral("A profile name cannot hold \"<\" or \">\""), ttierror, false);
            profilenameedit->setFocus();
            return;
        }
        QString setup;
        if (!buildsetuptext("p1savebtnClick Save Profile", setup))
            return;
        // The same converted text goes into the request and into the local table, so both hold the
        // profile in one form.
        const QString escaped = SQLstrip(setup);
        // The order of these items is the layout of the record, so a new one cannot be put in
        // between without changing the receiver too. The finished record travels as a single item
        // of the outer list below.
        const QString pd = buildxmlstr({QString::number(editprofileid), QString::number(holdorgid),
                                        bool2txt(editprofileid == 0 && editagentwide),
                                        QString::number(int(holddevtype)), QString::number(currentsetupid), name,
                                        escaped},
                                       QStringLiteral("PD"));
        const QString message =
            packmsgid(ccprofileupdate) +
            packedlist({QString::number(int(spassetsetup)), QString::number(holdorgid), pd}, QStringLiteral("D"));
        errormsg.clear();
        // A new profile needs this answer's record.
        newrecordinfo.clear();
        // The id is copied before the wait because events run during it. The choice between update
        // and insert must follow the profile that was sent.
        const std::uint32_t editing = editprofileid;
        if (sendandwait(message) != mrOk)
            return;
        try {
            vo::db::Query q(datasystem->systemdb);
            // Table names cannot be bound as parameters, so the prefix is joined into the
            // statement while the values are bound.
            if (editing != 0) {
                q.setSQL(QStringLiteral("UPDATE ") + ftableprefix +
                         QStringLiteral("_profiles SET profilename=?,profiledata=? WHERE profileid=?"));
                q.setParam(1, name);
                q.setParam(2, escaped);
                q.setParam(3, qint64(editing));
                q.execSQL();
            } else if (!newrecordinfo.isEmpty()) {
                bool okid = false, okorg = false;
                // The server assigns the id of a new profile. Both ids must read as numbers before
                // a row is written; otherwise the reply is only logged.
                const std::uint32_t id = getxmltag(newrecordinfo, QStringLiteral("Profileid")).trimmed().toUInt(&okid);
                const std::uint32_t org = getxmltag(newrecordinfo, QStringLiteral("orgid")).trimmed().toUInt(&okorg);
                if (okid && okorg) {
                    editprofileid = id;
                    q.setSQL(QStringLiteral("INSERT INTO ") + ftableprefix +
                             QStringLiteral("_profiles (profileid,orgid,devicetype,setuptype,profilename,profiledata) "
                                            "VALUES (?,?,?,?,?,?)"));
                    q.setParam(1, qint64(id));
                    q.setParam(2, qint64(org));
                    q.setParam(3, int(holddevtype));
                    q.setParam(4, currentsetupid);
                    q.setParam(5, name);
                    q.setParam(6, escaped);
                    q.execSQL();
                } else {
                    logfaults(QStringLiteral("Tdevicesetupform.p1savebtnClick new record reply without ids"));
                }
            }
            // The list is filled again from the saved state with this profile as the choice, which
            // is why a new profile's id was put into editprofileid above.
            populateprofileselect(true, editprofileid);
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tdevicesetupform.p1savebtnClick Edit Execute SQL : ") + messageof(e), &e);
        }
        // Reached even when the local write failed, since the server has already accepted the
        // profile by then.
        leaveeditmode();
    } catch (const std::exception& e) {
        report("p1savebtnClick", e);
    }
}

void Tassetsetupform::DeleteprofilemenuClick()
{
    try {
        const asetupobject* obj = findsetupobject();
        if (!obj || obj->sourceid <= 5)
            return;
        if (!datasystem->askyesnoMessage(QStringLiteral("Are you sure you want to delete profile ") + obj->sourcename))
            return;
        // No request for it exists: say so rather than pretend.
        showmsgwindow(devicepages, nctinfo, QStringLiteral("Deleting a profile is not available"), {});
    } catch (const std::exception& e) {
        report("DeleteprofilemenuClick", e);
    }
}

// ---------------------------------------------------------------- sending

void Tassetsetupform::updatebtnClick()
{
    try {
        // The button state alone is not relied on: the mode, the right to update and the loading
        // of the tables are tested again at the click.
        if (currentmode != fmselectprofile || !checkifupdateable() || ftablesloading)
            return;
        QString setup;
        if (!buildsetuptext("updatebtnClick", setup))
            return;
        const QString escaped = SQLstrip(setup);
        const QString payload = buildxmlstr({QString::number(int(holdreqtype)), QString::number(int(holddevtype)),
                                             QString::number(currentsetupid), currentsetuplabel, holdassets, escaped},
                                            QStringLiteral("PD"));
        // These two pages hold the SIM password and the network key, so their data is kept out of
        // the debug log.
        const bool secret = currenttab() == tabmdvr && (currentsetupid == 6 || currentsetupid == 7);
        if (!secret)
            vo::debuglog::value(QStringLiteral(">>>>> Store Data"), txt2hexdisplay(escaped));
        errormsg.clear();
        if (sendandwait(buildfuncrequestmsg(QStringLiteral("SENDASSETSETUP"), payload, true)) != mrOk)
            return;
        // The local copy of the last sent set-up is refreshed only if the selected object lists an
        // entry with id 3 and the form stands for one asset. After a drop holdassetid is 0, so
        // this step is skipped.
        const asetupobject* obj = findsetupobject();
        bool lastsent = false;
        if (obj)
            for (const asetupobject::entry& en : obj->profilelist)
                lastsent = lastsent || en.id == 3;
        if (lastsent && holdassetid != 0) {
            try {
                // Only an existing row changes.
                vo::db::Query q(datasystem->systemdb);
                q.setSQL(QStringLiteral("UPDATE ") + ftableprefix +
                         QStringLiteral("_setups SET setupdata=? WHERE setuptype=? AND assetid=? AND setupid=1"));
                q.setParam(1, escaped);
                q.setParam(2, currentsetupid);
                q.setParam(3, qint64(holdassetid));
                q.execSQL();
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("Tassetsetupform.updatebtnClick Update Sent Data : ") + messageof(e), &e);
            }
        }
        const bool upgradeable = holddevtype == dtvelmoraplus || holddevtype == dtvelmoramdvr ||
                                 holddevtype == dtkelbalarm || holddevtype == dtvelmoraR7410;
        if (holdreqtype == rtassets && upgradeable) {
            QString name;
            // Walks the tags of the selection one by one. An empty name after a call means that no
            // tag is left and ends the loop.
            QString value = getfirstxmltag(holdassets, name);
            while (!name.isEmpty()) {
                const std::uint32_t id = getxmltag(value, 1, false).toUInt();
                // Text that is no number converts to 0 and is skipped. The list grows over several
                // sends until deviceupdatetriggerClick empties it, so a device already waiting is
                // not added twice.
                if (id != 0 && !devicedisconnectlist.contains(id))
                    devicedisconnectlist.append(id);
                value = getnextxmltag(holdassets, name);
            }
            if (!devicedisconnectlist.isEmpty())
                setupdatepanel(true);
        }
    } catch (const std::exception& e) {
        report("updatebtnClick", e);
    }
}

void Tassetsetupform::CancelLastUpdate1Click()
{
    try {
        // Names the asset and the page to be cleared; the set-up values on the form are neither
        // read nor changed.
        const QString payload = buildxmlstr({QString::number(holdassetid), QString::number(currentsetupid)},
                                            QStringLiteral("PD"));
        errormsg.clear();
        if (sendandwait(buildfuncrequestmsg(QStringLiteral("ASSETSETUPCLEAR"), payload, true)) == mrOk)
            showmsgwindow(devicepages, nctinfo, QStringLiteral("Last Setup Cleared"), {});
    } catch (const std::exception& e) {
        report("CancelLastUpdate1Click", e);
    }
}

void Tassetsetupform::deviceupdatetriggerClick()
{
    try {
        if (!devicedisconnectlist.isEmpty()) {
            QString list;
            // Each id gets its own numbered tag: ids 12 and 40 become A0 with 12 and A1 with 40.
            for (int i = 0; i < devicedisconnectlist.size(); ++i)
                list = addxmltag(list, QStringLiteral("A%1").arg(i), QString::number(devicedisconnectlist[i]));
            // Sent with its answer awaited, but without the busy window.
            sendandwait(buildfuncrequestmsg(QStringLiteral("DISCONNECTUNITS"), list, false), false);
        }
    } catch (const std::exception& e) {
        report("deviceupdatetriggerClick", e);
    }
    // Outside the try block on purpose: the list and the panel are cleared after a failed request
    // too.
    devicedisconnectlist.clear();
    setupdatepanel(false);
}

// Copies the current page as hex text to the clipboard. It calls extractpanel directly, so a page
// that cannot be built ends silently, without the messages of buildsetuptext.
void Tassetsetupform::displaysetupdata()
{
    try {
        QString setup;
        extractpanel(setup);
        if (setup.isEmpty() || setup.startsWith(QLatin1String("ERROR:")))
            return;
        // The SIM password and the network key stay off the clipboard.
        if (currenttab() == tabmdvr && (currentsetupid == 6 || currentsetupid == 7))
            return;
        // Blanks between the hex groups are taken out and the whole is put in brackets, so "01 AF"
        // would be copied as "[01AF]".
        QGuiApplication::clipboard()->setText(txt2hexdisplay(setup).remove(QLatin1Char(' ')).prepend(QLatin1Char('['))
                                                  + QLatin1Char(']'));
    } catch (const std::exception& e) {
        report("displaysetupdata", e);
    }
}

// ---------------------------------------------------------------- drops

bool Tassetsetupform::dragaccepted(const QMimeData* data) const
{
    // Decides only whether a drop would be taken and changes nothing. An exception is reported and
    // counts as a refusal.
    try {
        if (fstopping || !data)
            return false;
        QObject* source = GetTreeFromDataObject(data);
        if (!source)
            return false;
        // The device type becomes one bit of a mask, so type 3 asks the grid with 8. A registered
        // grid is answered here and never tried as the site tree.
        if (aassetsetupgridsource* grid = gridsourceof(source))
            return grid->hasrows() && grid->validassetsetupselect(1u << holddevtype);
        asiteadminservices* site = siteadminservices();
        return site && site->tree() == source && site->validassetsetupDnD();
    } catch (const std::exception& e) {
        report("draganddroppanelDragOver", e);
    }
    return false;
}

// Makes the dropped selection the new target of the form. The set-up values on the pages stay as
// they are; only what they will be sent to changes.
void Tassetsetupform::executeDrop(QObject* source)
{
    if (fstopping || !source)
        return;
    try {
        QString text;
        trequesttype kind = rtassets;
        if (aassetsetupgridsource* grid = gridsourceof(source)) {
            text = grid->buildassetsetupselect(1u << holddevtype);
        } else if (asiteadminservices* site = siteadminservices(); site && site->tree() == source) {
            text = site->buildassetsetupselect();
            kind = rtgroup;
        } else {
            return;
        }
        // Tested before any member is written, so a drop without usable items leaves the earlier
        // target in force.
        if (text.isEmpty()) {
            showerror(QStringLiteral("No valid selected items for request"));
            return;
        }
        holdreqtype = kind;
        holdassets = text;
        // The selection no longer stands for one asset. Zero also keeps updatebtnClick from
        // writing the result into a single asset's stored row.
        holdassetid = 0;
        holdassetname.clear();
        const QColor fill = kind == rtassets ? QColor(Qt::red) : QColor(Qt::yellow);
        // The badge shows how many tags the selection holds, red for assets and yellow for groups.
        selectedidicator->setText(QString::number(xmltagcount(text)));
        selectedidicator->setStyleSheet(
            QStringLiteral("QLabel{background:%1;color:%2;}").arg(fill.name(), setlabelcolor(fill).name()));
        selectedidicator->setToolTip(kind == rtassets ? QStringLiteral("Multiple Selected Assets")
                                                      : QStringLiteral("Multiple Selected Groups"));
        selectedidicator->show();
        setWindowTitle(kind == rtassets ? QStringLiteral("Asset Setup for Multiple Assets")
                                        : QStringLiteral("Asset Setup for Multiple Groups"));
    } catch (const std::exception& e) {
        report("executeDrop", e);
    }
}
