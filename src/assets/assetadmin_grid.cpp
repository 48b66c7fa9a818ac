// The asset management grid's administration commands: add, edit and delete
// assets, remove them from a visual profile, and link and unlink their
// tracking and video devices.

#include "assets/assetadmin.h"
#include "assets/assetmanagefrme.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/deviceconnectfrm.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/dateselectfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "shell/appfrm.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

namespace {

// The rows a command works on: the selected rows, or the current row alone.
QList<aassetlistrow> commandrows(Tassetmanageframe* grid, bool& several)
{
    QList<aassetlistrow> rows;
    QList<int> recnos;
    if (grid->datagrid->selectionModel())
        for (const QModelIndex& index : grid->datagrid->selectionModel()->selectedRows())
            recnos << grid->mainsource->recnoofrow(index.row());
    // Counted before the filtering below, so it describes the selection and not the number of rows
    // returned. With one selected row or none, the current record is used.
    several = recnos.size() > 1;
    if (!several)
        recnos = {grid->currentrecno()};
    const int idfield = grid->mainq->fieldIndex(QStringLiteral("assetid"));
    const int namefield = grid->mainq->fieldIndex(QStringLiteral("description"));
    // Record numbers run from 1 to recordCount. Those outside are skipped, and without an
    // "assetid" column nothing is collected, so the result can be empty and callers have to test
    // for that before using the first row.
    for (int recno : recnos) {
        if (recno < 1 || recno > grid->mainq->recordCount() || idfield < 0)
            continue;
        aassetlistrow row;
        row.assetid = std::uint32_t(grid->mainq->cell(recno, idfield).toLongLong());
        row.description = namefield < 0 ? QString() : RTrim(grid->mainq->cell(recno, namefield).toString());
        // Id 0 means no asset, as it does in editasset and linkdevice.
        if (row.assetid != 0)
            rows << row;
    }
    return rows;
}

// Checks the rows in order and stops at the first one refused, returning its index with errormsg
// set on that field. A blank description in the first row gives 0; -1 means that every field
// passed.
int validatedescription(Taddeditform* form)
{
    for (int i = 0; i < form->fieldcount(); ++i) {
        taeditobject* f = form->field(i);
        if (!f)
            continue;
        // Spaces alone count as empty.
        if (f->fieldname == QLatin1String("description") && f->Data.trimmed().isEmpty()) {
            f->errormsg = QStringLiteral("Description cannot be left empty");
            return i;
        }
        // Field values travel inside tagged text.
        if (f->Data.contains(QLatin1Char('<')) || f->Data.contains(QLatin1Char('>'))) {
            f->errormsg = f->caption + QStringLiteral(" cannot contain < or >");
            return i;
        }
    }
    return -1;
}

} // namespace

namespace {

// The common gate of the add, edit, link and unlink commands. A refusal is silent. An active
// spinner blocks them all, so a second request is not started while one is still shown as running.
// deleteasset makes similar tests itself, because it has to branch on group editing first.
bool adminready(Tassetmanageframe* grid, bool needrows, bool idleonly)
{
    if (grid->stopping || !CheckHasAdminRights())
        return false;
    // Whether the table is open is asked first, so isEmpty is reached only for an open one.
    if (needrows && (!grid->mainqopen() || grid->mainq->isEmpty()))
        return false;
    if (grid->mainspinner->active())
        return false;
    return !idleonly || !grid->groupeditshown();
}

} // namespace

// Gives a column of the current record as the text that an edit row starts with. No current
// record, an unknown column, a type not handled below and an exception all give an empty text, so
// the caller cannot tell them apart from an empty value.
QString Tassetmanageframe::getfielddata(const QString& fieldname)
{
    try {
        const int recno = currentrecno();
        if (!mainqopen() || recno < 1 || recno > mainq->recordCount())
            return QString();
        const int column = mainq->fieldIndex(fieldname);
        if (column < 0)
            return QString();
        // The declared column type picks the conversion, not the type of the value that the cell
        // happens to hold.
        const vo::db::FieldType type = mainq->fieldDefs().at(column).type;
        const QVariant value = mainq->cell(recno, column);
        if (vo::db::isTextType(type))
            return RTrim(value.toString());
        // A flag may be held as a number or as the word "true". The word converts to 0 as a
        // number, so it needs the second test.
        if (type == vo::db::FieldType::Boolean)
            return bool2txt(value.toLongLong() != 0 || value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        if (vo::db::isIntegerType(type))
            return QString::number(value.toLongLong());
        // Fifteen significant digits hide binary rounding: 0.30000000000000004 is shown as 0.3.
        if (vo::db::isFloatType(type))
            return QString::number(value.toDouble(), 'g', 15);
    } catch (const std::exception& e) {
        fault(QStringLiteral("getfielddata"), &e);
    }
    return QString();
}

// Reached through the check callback that openassetdialog gives the form. After an exception the
// answer is -1, the same as when every field passed.
int Tassetmanageframe::asset_precheckadd(Taddeditform* form)
{
    try {
        return validatedescription(form);
    } catch (const std::exception& e) {
        fault(QStringLiteral("asset_precheckadd"), &e);
        return -1;
    }
}

int Tassetmanageframe::asset_precheckedit(Taddeditform* form)
{
    try {
        return validatedescription(form);
    } catch (const std::exception& e) {
        fault(QStringLiteral("asset_precheckedit"), &e);
        return -1;
    }
}

namespace {

// The fdialogexec hook, when set, runs the dialog in place of exec, and its return value is read
// in the same way.
int rundialog(Tassetmanageframe* grid, QDialog* dialog)
{
    return grid->fdialogexec ? grid->fdialogexec(dialog) : dialog->exec();
}

} // namespace

// Repeats the load from the grid's hold fields as they stand now, so these must still describe the
// view that is to come back. Commands call it after their dialog or request has ended, and not
// once the grid is stopping.
void gridreload(Tassetmanageframe* grid)
{
    grid->loadassetmanagerecords(grid->holdrecordtype, grid->holdrecordid, grid->holdorgid, grid->holdgroupid,
                                 grid->holdusertype, grid->holdmapids, true, QString());
}

namespace {

// The add or edit dialog, prepared; none when it could not be made (told).
Taddeditform* openassetdialog(Tassetmanageframe* grid, bool edit)
{
    // Without a datasystem or its table manager the prefix stays empty and the form is still
    // requested.
    aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
    const QString prefix = manager ? manager->gettableprefix(static_cast<aassetownertypes>(grid->holdrecordtype),
                                                             grid->holdrecordid)
                                   : QString();
    QPoint point;
    grid->getfocusedclickpoint(point);
    // The form keeps the check callback, so the callback holds a QPointer and not the bare grid.
    // If the grid is destroyed first the pointer turns null, and the check answers -1 without
    // touching it.
    QPointer<Tassetmanageframe> self(grid);
    Taddeditform* form = createaddeditform(
        grid, edit ? efuncedit : efuncadd, edit ? QStringLiteral("ASSETEDIT") : QStringLiteral("ASSETADD"),
        edit ? QStringLiteral("Edit Vehicle") : QStringLiteral("Add Vehicle"), {},
        [self, edit](Taddeditform* f) {
            if (!self)
                return -1;
            return edit ? self->asset_precheckedit(f) : self->asset_precheckadd(f);
        },
        prefix, TPoint{point.x(), point.y()}, true, TPoint{0, 0});
    if (!form) {
        grid->fshowmessage ? grid->fshowmessage(edit ? QStringLiteral("Error : Unable to create Edit Asset Form")
                                                     : QStringLiteral("Error : Unable to create Asset Add Form"),
                                                ttierror, false)
                           : datasystem->showInfoMessage(edit ? QStringLiteral("Error : Unable to create Edit Asset Form")
                                                              : QStringLiteral("Error : Unable to create Asset Add Form"),
                                                         ttierror, false);
        return nullptr;
    }
    form->setWindowTitle(edit ? QStringLiteral("Edit Vehicle") : QStringLiteral("Add Vehicle"));
    return form;
}

} // namespace

// Prepares the form fully before running it: identification, rows, then the settings for adding
// repeatedly. The grid is reloaded once, after the dialog has ended.
void Tassetmanageframe::newasset()
{
    // Rows are not required here, so the first asset can be added to an empty grid.
    if (!adminready(this, false, true))
        return;
    try {
        // The dialog runs its own event loop, in which the form can be destroyed. The QPointer
        // then reads as null, which the code after the run tests before using the form.
        QPointer<Taddeditform> form = openassetdialog(this, false);
        if (!form)
            return;
        form->fprepdata = assetaddidentification(holdrecordtype, holdrecordid);
        // The grid frees the dialog after reading its result.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        addassetfieldrows(form, assetvehiclefields(holdfieldsprofile, holdfixedinfo), QString(), {});
        form->setcontiniousadd(true);
        form->fclearallafteradd = true;
        const int result = rundialog(this, form);
        // Changes recorded by the form count even when the dialog ends in a cancel, because
        // repeated adding can leave finished additions behind it.
        const bool changed = form && (form->fchangesmade || result == QDialog::Accepted);
        // The form's flags have been read by now. If the form is already gone the pointer is null,
        // and deleting null does nothing.
        delete form.data();
        // Read again because stopping can be set while the dialog is open.
        if (changed && !stopping)
            gridreload(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("newasset"), &e);
    }
}

// Works on the current record and ignores a multiple selection. The column values are copied into
// the rows as these are added, so the dialog does not follow later moves in the grid.
void Tassetmanageframe::editasset()
{
    if (!adminready(this, true, true))
        return;
    try {
        const std::uint32_t assetid = currentassetid();
        if (assetid == 0)
            return;
        QPointer<Taddeditform> form = openassetdialog(this, true);
        if (!form)
            return;
        form->fprepdata = asseteditidentification(assetid, holdrecordtype, holdrecordid);
        addassetfieldrows(form, assetvehiclefields(holdfieldsprofile, holdfixedinfo),
                          getfielddata(QStringLiteral("description")),
                          [this](const QString& field) { return getfielddata(field); });
        const int result = rundialog(this, form);
        // The form can report a data change of its own without being accepted, and that also calls
        // for a reload.
        const bool changed = form && (result == QDialog::Accepted || form->finternaldatachange);
        // Unlike delete, deleteLater is a member call and needs an existing form. The deletion
        // itself waits until control is back in the event loop.
        if (form)
            form->deleteLater();
        if (changed && !stopping)
            gridreload(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("editasset"), &e);
    }
}

// The fadminconfirm hook answers in place of the message box. With neither hook nor datasystem the
// answer is no, so the command that asked stops.
bool gridask(Tassetmanageframe* grid, const QString& question)
{
    return grid->fadminconfirm ? grid->fadminconfirm(question) : datasystem && datasystem->askyesnoMessage(question);
}

// With neither hook nor datasystem the text is dropped silently.
void gridtell(Tassetmanageframe* grid, const QString& text, ataskicons icon)
{
    if (grid->fshowmessage)
        grid->fshowmessage(text, icon, false);
    else if (datasystem)
        datasystem->showInfoMessage(text, icon, false);
}

// The fdatepopup hook replaces the whole popup when set. Cancelling the popup returns before
// result is written, so the caller's value stays as it was.
bool gridchoosedate(Tassetmanageframe* grid, const QString& caption, adateresult& result)
{
    if (grid->fdatepopup)
        return grid->fdatepopup(caption, result);
    Tdateselectform form(grid);
    // One reading of the clock serves both date arguments, so they cannot differ.
    const std::uint32_t now = date2int(Now());
    form.setupform(caption, dftstart, now, now, false, 0, dtnoncomms);
    form.setownercontrol(grid->datagrid);
    if (form.exec() != QDialog::Accepted)
        return false;
    result = form.getdateresult();
    return true;
}

// Keeps two outcomes apart: the return value says whether the message went out, ok whether the
// wait ended well. A sent request whose wait ends with anything but mrOk returns true with ok
// false.
bool gridsend(Tassetmanageframe* grid, const QString& message, bool spinner, bool& ok)
{
    // Cleared first, so the early return for a failed send also leaves it false.
    ok = false;
    if (!grid->frequestobject || !grid->frequestobject->sendmessage(message, true, 60000, false, 0))
        return false;
    // Started only after a successful send. This function does not switch the spinner off, so
    // starting it earlier would leave it active after a failed send and block the commands that
    // test it.
    if (spinner)
        grid->mainspinner->setactive(true);
    const int result = grid->fadminbusywait ? grid->fadminbusywait(90000)
                                            : activatebusywindow(grid, busywindow, {}, {}, 90000);
    // A grid that began stopping during the wait counts as not OK, which keeps sendandwait from
    // reloading it.
    ok = result == mrOk && !grid->stopping;
    return true;
}

namespace {

// Returns whether the message was sent, not whether the service agreed. Callers use false for
// their "Unable to send" text; a request that was sent but not confirmed shows no message here and
// causes no reload.
bool sendandwait(Tassetmanageframe* grid, const QString& message)
{
    bool ok = false;
    if (!gridsend(grid, message, true, ok))
        return false;
    if (ok)
        gridreload(grid);
    return true;
}

} // namespace

// What is deleted depends on the view. Group editing removes group members, an organisation
// deletes assets off the system, a visual profile unlinks them from a chosen date, and a user
// profile is refused with a message. Other views do nothing.
void Tassetmanageframe::deleteasset()
{
    // Handed over before the rights, spinner and CTRL tests, which therefore do not apply to group
    // members on this path.
    if (groupeditshown()) {
        deletegroupmembers();
        return;
    }
    if (stopping || !CheckHasAdminRights() || !mainqopen() || mainq->isEmpty() || mainspinner->active())
        return;
    try {
        // The key is required for unlinking from a visual profile too, although the message speaks
        // of deleting off the system.
        if (!isCtrlDown()) {
            gridtell(this, QStringLiteral("Press CTRL key + DEL to delete asset off the system"), ttiinfo);
            return;
        }
        if (requestortype() == aotuser) {
            gridtell(this,
                 QStringLiteral("Assets cannot be removed from a User Profile. Edit Organisation or Visual Profiles to "
                                "remove assets"),
                 ttiinfo);
            return;
        }
        bool several = false;
        const QList<aassetlistrow> rows = commandrows(this, several);
        // From here on there is a first row, which the single-asset questions below rely on.
        if (rows.isEmpty())
            return;
        // Singular and plural in one text; tokenvalue counts from 1, so part 2 is "Vehicles".
        const QString words = QStringLiteral("Vehicle/Vehicles");
        if (requestortype() == aotorg) {
            const QString question =
                several ? QStringLiteral("Are you sure you want to delete the selected ") +
                              tokenvalue(words, QStringLiteral("/"), 2) + QStringLiteral(" Off the SYSTEM ?")
                        : QStringLiteral("Are you sure you want to delete \"") + rows.first().description +
                              QStringLiteral("\" Off the SYSTEM ?");
            if (!gridask(this, question))
                return;
            // "RT" is the record type in decimal and "RID" the record id as eight hex digits, so
            // id 255 is sent as "000000FF".
            QString payload = addxmltag(QString(), QStringLiteral("RT"), QString::number(holdrecordtype));
            payload = addxmltag(payload, QStringLiteral("RID"),
                                QStringLiteral("%1").arg(holdrecordid, 8, 16, QLatin1Char('0')).toUpper());
            // The name "DD" is used at two levels: this outer element holds D0, D1 and so on, and
            // these hold their own "DD" values.
            payload = addxmltag(payload, QStringLiteral("DD"), assetdeletelist(rows));
            // The deleted assets leave the grid only with the reload on OK.
            if (!sendandwait(this, assetadminmessage(ccdeletedata, QStringLiteral("ASSETDELETE"), QStringLiteral("IDFLDS"),
                                                     payload)))
                gridtell(this, QStringLiteral("Unable to send Asset Delete Request"), ttierror);
            return;
        }
        if (requestortype() != aotvisualprofile)
            return;
        const QString question =
            several ? QStringLiteral("Are you sure you want to unlink the selected ") +
                          tokenvalue(words, QStringLiteral("/"), 2) + QStringLiteral(" ?")
                    : QStringLiteral("Are you sure you want to unlink ") + tokenvalue(words, QStringLiteral("/"), 1) +
                          QStringLiteral(" ") + rows.first().description + QStringLiteral(" ?");
        if (!gridask(this, question))
            return;
        // The date is asked for after the confirmation. Cancelling it ends the command with
        // nothing sent.
        adateresult date;
        if (!gridchoosedate(this, QStringLiteral(" Removal Date"), date))
            return;
        if (!date.valid) {
            if (datasystem)
                datasystem->DisplayInfoMessage(nullptr, QStringLiteral("Selected Date is invalid"));
            return;
        }
        // The tags differ from the delete payload above: here "RT" carries the record id and "RI"
        // the organisation id, both in decimal.
        QString payload = addxmltag(QString(), QStringLiteral("RT"), QString::number(holdrecordid));
        payload = addxmltag(payload, QStringLiteral("RI"), QString::number(holdorgid));
        payload = addxmltag(payload, QStringLiteral("DT"), QString::number(date.startgmt));
        payload = addxmltag(payload, QStringLiteral("DD"), assetdeletelist(rows));
        if (!sendandwait(this, assetadminmessage(ccfuncrequest, QStringLiteral("PROFILEDELETE"), QStringLiteral("PACDATA"),
                                                 payload)))
            gridtell(this, QStringLiteral("Unable to send Profile Unlink Request"), ttierror);
    } catch (const std::exception& e) {
        fault(QStringLiteral("deleteasset"), &e);
    }
}

namespace {

// Shared by the tracking and video link commands, which differ in the kind passed to the dialog
// and in the name logged. It works on the current asset only, even when several rows are selected.
void linkdevice(Tassetmanageframe* grid, adevicelinktype kind)
try {
    if (!adminready(grid, true, true))
        return;
    const std::uint32_t assetid = grid->currentassetid();
    if (assetid == 0)
        return;
    // The datasystem's engine is preferred; the global one serves when there is no datasystem or
    // it has no engine.
    TClientCommsEngine* engine = datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
    QPointer<Tdeviceconnectform> form = new Tdeviceconnectform(grid, engine);
    form->loadassetdetails(assetid, 1, grid->getfielddata(QStringLiteral("description")), kind);
    const int result = rundialog(grid, form);
    // Deleting through the QPointer also covers a form that was destroyed while it ran.
    delete form.data();
    if (result == 1 && !grid->stopping)
        gridreload(grid);
} catch (const std::exception& e) {
    // Logged under the name of the grid method that led here, because the two methods share this
    // body.
    logfaults(QStringLiteral("Tassetmanageframe.") + (kind == dlttrack ? QStringLiteral("trackinglinkasset")
                                                                       : QStringLiteral("videolinkasset")) +
                  QStringLiteral(" : ") + QString::fromUtf8(e.what()),
              &e);
}

// Unlinks the devices of the selected rows, or of the current row alone. Both device kinds follow
// the same steps and send the same payload; the flag changes the question and the request name.
void unlinkdevice(Tassetmanageframe* grid, bool video)
try {
    if (!adminready(grid, true, true))
        return;
    bool several = false;
    const QList<aassetlistrow> rows = commandrows(grid, several);
    if (rows.isEmpty())
        return;
    // Only a multiple selection is confirmed. For a single row the date popup is the one place
    // left to cancel.
    if (several &&
        !gridask(grid, video ? QStringLiteral("Are you sure you want to remove the video device from multiple Vehicles  ?")
                              : QStringLiteral("Are you sure you want to unlink the tracking device from multiple Vehicles  ?")))
        return;
    adateresult date;
    if (!gridchoosedate(grid, QStringLiteral(" Unlink Date"), date))
        return;
    if (!date.valid) {
        gridtell(grid, QStringLiteral("Selected Date is invalid"), ttierror);
        return;
    }
    // A single date applies to the whole list. The rows travel as ids without descriptions, unlike
    // in the delete and profile requests.
    QString payload = addxmltag(QString(), QStringLiteral("RD"), QString::number(date.startgmt));
    payload = addxmltag(payload, QStringLiteral("DD"), assetidlist(rows));
    if (!sendandwait(grid,
                     assetadminmessage(ccfuncrequest, video ? QStringLiteral("VIDEODEVICEREMOVE")
                                                            : QStringLiteral("ASSETDEVICEREMOVE"),
                                       QStringLiteral("PACDATA"), payload)))
        gridtell(grid, QStringLiteral("Unable to send Unlink Request"), ttierror);
} catch (const std::exception& e) {
    logfaults(QStringLiteral("Tassetmanageframe.") + (video ? QStringLiteral("videounlinkasset")
                                                           : QStringLiteral("trackingunlinkasset")) +
                  QStringLiteral(" : ") + QString::fromUtf8(e.what()),
              &e);
}

} // namespace

void Tassetmanageframe::trackinglinkasset()
{
    linkdevice(this, dlttrack);
}

void Tassetmanageframe::videolinkasset()
{
    linkdevice(this, dltvideo);
}

void Tassetmanageframe::trackingunlinkasset()
{
    unlinkdevice(this, false);
}

void Tassetmanageframe::videounlinkasset()
{
    unlinkdevice(this, true);
}

// Runs the command belonging to a menu item name. True means that the name was found, not that the
// command did anything: a handler may have refused silently or been cancelled.
bool Tassetmanageframe::adminmenuitem(const QString& item)
{
    // Names are compared exactly and with regard to case, so "Newmenu" would not find "newmenu". A
    // further command needs an entry here and a handler without parameters or result.
    static const std::pair<const char*, void (Tassetmanageframe::*)()> items[] = {
        {"newmenu", &Tassetmanageframe::newasset},
        {"Editmenu", &Tassetmanageframe::editasset},
        {"Deletemenu", &Tassetmanageframe::deleteasset},
        {"rackLink1", &Tassetmanageframe::trackinglinkasset},
        {"rackUnlink1", &Tassetmanageframe::trackingunlinkasset},
        {"VideoLink1", &Tassetmanageframe::videolinkasset},
        {"VideoUnlink1", &Tassetmanageframe::videounlinkasset},
        {"SelectMapAssetsmenu", &Tassetmanageframe::SelectMapAssetsmenuClick},
    };
    for (const auto& [name, handler] : items)
        if (item == QLatin1String(name)) {
            (this->*handler)();
            return true;
        }
    return false;
}
