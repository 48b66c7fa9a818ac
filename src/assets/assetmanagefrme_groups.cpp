// The asset management grid's asset groups: the group list, the group menu,
// new, modify, save, cancel and remove, and the members of the group being
// edited (the in-memory edit table the grid shows while the edit bar is up).

#include "assets/assetgroups_panel.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmanagefrme.h"
#include "assets/assetmenu.h"
#include "data/commfunctions.h"
#include "data/DBFuncs.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "data/gen3func.h"
#include "data/datafiles_positions.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// The primary key makes the edit table a set of asset ids. The INSERT OR IGNORE in filledittable
// depends on it: adding an asset that is already a member leaves its one row as it is and raises
// no error.
constexpr const char* kedittablecolumns = "assetid integer,PRIMARY KEY (assetid)";

int requestorimageindex(std::uint8_t type)
{
    return type == aotuser ? 1 : type == aotorg ? 0 : type == aotvisualprofile ? 2 : -1;
}

} // namespace

void Tassetmanageframe::buildgroupcontrols()
{
    assetinfocontainer = new tassetinfocontainer(this);
    assetinfocontainer->fonshow = [this] { assetinfocontainerShow(); };
    assetinfocontainer->fonclose = [this] { assetinfocontainerClose(); };
    panelgroups::buildcontrols(this);
    buildlinkcontrols();
}

bool Tassetmanageframe::groupeditshown() const
{
    // isHidden tells whether the panel itself was hidden, whereas isVisible would also be false
    // while a parent, such as an inactive tab, is out of sight. An edit in progress therefore
    // still counts as open when the grid is not on screen.
    return groupeditpanel && !groupeditpanel->isHidden();
}

void Tassetmanageframe::showerrormsg(const QString& text)
{
    showgroupmessage(fgroupmessage, groupeditpanel, ncterror, text);
    if (groupeditname)
        groupeditname->setFocus();
}

// ---------------------------------------------------------------- group list

void Tassetmanageframe::assetgroupdisplaypanelClick()
{
    if (stopping)
        return;
    try {
        setasfocused();
        panelgroups::showgrouplist(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetgroupdisplaypanelClick"), &e);
    }
}

void Tassetmanageframe::grouplistClick(std::uint32_t groupid, bool ctrl)
{
    try {
        // The callback is handed over for choosegroup to run; it requests another asset management
        // view for the same requestor with the picked group. groupid is captured by value, so the
        // callback does not depend on this call's argument. A grid outside a dock panel uses its
        // own list caption as the title.
        panelgroups::choosegroup(this, groupid, ctrl, [this, groupid] {
            if (amainformlaunchers* l = mainformlaunchers()) {
                adockpanel* tab = dockpanelof(this);
                l->newassetmanagementrequest(requestortype(), holdrecordid, holdorgid, groupid,
                                             tab ? tab->windowTitle() : listcaption->text(),
                                             requestorimageindex(holdrecordtype), holdusermanager);
            }
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("grouplistClick"), &e);
    }
}

// ---------------------------------------------------------------- group menu

bool Tassetmanageframe::GroupmenuPopup()
{
    return panelgroups::grouprequestor(this) && adminallowed;
}

void Tassetmanageframe::groupmenubtnClick()
{
    panelgroups::groupmenu(this);
}

namespace {

// Fills the edit table (made when missing) with the ids; clear first empties it.
void filledittable(vo::db::Database* db, const QString& table, const QList<std::int64_t>& ids, bool clear)
{
    buildabsolutememorytable(table, QLatin1String(kedittablecolumns), universalerror().callback());
    const QString ref = memorytableref(db, table);
    QList<agroupstep> steps;
    // The delete has to be the first step, ahead of the inserts. With rows 5 and 7 in the table
    // and ids 7 and 9 passed in, clear leaves 7 and 9; without clear the result is 5, 7 and 9.
    if (clear)
        steps << agroupstep{QStringLiteral("DELETE FROM ") + ref, {}};
    for (std::int64_t id : ids)
        steps << agroupstep{QStringLiteral("INSERT OR IGNORE INTO ") + ref + QStringLiteral(" (assetid) VALUES (?)"),
                            {qint64(id)}};
    rungroupsteps(db, steps, "filledittable");
}

// The asset ids of the selected rows, or of the current row when asked and none is selected.
QList<std::int64_t> selectedassets(Tassetmanageframe* grid, bool orcurrent)
{
    QList<std::int64_t> ids;
    // Stays -1 when the main query is closed or has no assetid column. The selection is then
    // skipped and just the current asset can still be returned.
    const int column = grid->mainqopen() ? grid->mainq->fieldIndex(QStringLiteral("assetid")) : -1;
    if (column >= 0 && grid->datagrid->selectionModel())
        for (const QModelIndex& index : grid->datagrid->selectionModel()->selectedRows()) {
            // The selection model counts view rows while the query's cells are addressed by record
            // number, so the row is translated first.
            const int recno = grid->mainsource->recnoofrow(index.row());
            // An id of 0 also covers a null or non-numeric cell, since toLongLong returns 0 for
            // those; such rows are left out.
            if (const qint64 id = grid->mainq->cell(recno, column).toLongLong())
                ids << id;
        }
    if (ids.isEmpty() && orcurrent && grid->currentassetid() != 0)
        ids << grid->currentassetid();
    return ids;
}

// Shared start of an edit for new and existing groups; a tag of 0 stands for a new group. The
// table is filled before openmaintables runs, so the reopened grid finds the members in place.
void startedit(Tassetmanageframe* grid, std::uint32_t tag, const QString& name, const QList<std::int64_t>& members)
{
    filledittable(grid->mainq->database(), grid->groupedittable, members, true);
    // While the edit bar is up, plain Del is the delete shortcut; endgroupedit puts Ctrl+Del back.
    grid->fdeleteshortcut = QStringLiteral("Del");
    panelgroups::beginedit(grid, tag, name);
    grid->openmaintables();
}

// Undoes startedit and drops the edit table, so the members must have been read out before this is
// called. It does not reopen the grid; the caller has to follow up.
void endgroupedit(Tassetmanageframe* grid)
{
    panelgroups::endedit(grid);
    grid->fdeleteshortcut = QStringLiteral("Ctrl+Del");
    removeabsolutememorytable(grid->groupedittable, universalerror().callback());
}

} // namespace

void Tassetmanageframe::NewGroup1Click()
{
    if (stopping || !panelgroups::grouprequestor(this))
        return;
    try {
        setasfocused();
        // Taken before startedit, because reopening the main query there replaces the rows the
        // selection refers to. With nothing selected the new group starts empty, as the current
        // row is not used as a substitute.
        const QList<std::int64_t> ids = selectedassets(this, false);
        editselectlist->Clear();
        startedit(this, 0, QStringLiteral("New Group"), ids);
    } catch (const std::exception& e) {
        fault(QStringLiteral("NewGroup1Click"), &e);
    }
}

void Tassetmanageframe::ModifyGroup1Click()
{
    if (!panelgroups::groupchangeable(this))
        return;
    try {
        setasfocused();
        if (panelgroups::organisationlevel(this, panelgroups::requestorof(this),
                                           QStringLiteral("Cannot Modify Group which is on Organisation Level")))
            return;
        editselectlist->Clear();
        const QList<std::int64_t> ids = readgroupmembers(cmdq, holdtableprefix, holdgroupid);
        // Holds the members as they stood when the edit began, while the edit table takes the
        // later additions and removals.
        for (std::int64_t id : ids)
            editselectlist->Add(id);
        startedit(this, holdgroupid, assetgroupdisplaypanel->text(), ids);
    } catch (const std::exception& e) {
        fault(QStringLiteral("ModifyGroup1Click"), &e);
    }
}

// ---------------------------------------------------------------- members while editing

namespace {

void editedmembers(Tassetmanageframe* grid, const QList<agroupstep>& steps)
{
    rungroupsteps(grid->mainq->database(), steps, "groupmembers");
    grid->openmaintables();
}

} // namespace

void Tassetmanageframe::deletegroupmembers()
{
    if (stopping || !groupeditshown() || !adminallowed || !mainqopen() || mainq->isEmpty() || mainspinner->active())
        return;
    try {
        QList<agroupstep> steps;
        const QString ref = memorytableref(mainq->database(), groupedittable);
        // With no usable selection the current row is removed instead. The deletes go to the edit
        // table alone; the stored group is not written here.
        for (std::int64_t id : selectedassets(this, true))
            steps << agroupstep{QStringLiteral("DELETE FROM ") + ref + QStringLiteral(" WHERE assetid=?"), {qint64(id)}};
        editedmembers(this, steps);
    } catch (const std::exception& e) {
        fault(QStringLiteral("deleteasset"), &e);
    }
}

void Tassetmanageframe::addgroupmembers(const QString& profilelist)
{
    if (stopping || !groupeditshown() || !panelgroups::grouprequestor(this))
        return;
    try {
        QList<std::int64_t> ids;
        QString name;
        // The loop ends on an empty tag name, not an empty value, so an entry without content does
        // not cut the list short.
        for (QString value = getfirstxmltag(profilelist, name); !name.isEmpty(); value = getnextxmltag(profilelist, name)) {
            bool ok = false;
            const qint64 n = getxmltag(value, 2).toLongLong(&ok);
            if (ok && n > 0)
                ids << n;
        }
        if (ids.isEmpty())
            return;
        // Passing false adds to the present members instead of replacing them.
        filledittable(mainq->database(), groupedittable, ids, false);
        openmaintables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("executeDrop"), &e);
    }
}

void Tassetmanageframe::SelectMapAssetsmenuClick()
{
    if (stopping || mainspinner->active() || !adminallowed || !groupeditshown())
        return;
    auto* map = dynamic_cast<amaptrackpanel*>(factivemap.get());
    // Also taken when there is no active map, since dynamic_cast of a null pointer gives null.
    if (!map)
        return;
    try {
        afloatrect view;
        if (!map->currentliveextents(view))
            return;
        QList<std::int64_t> ids;
        cmdq->close();
        cmdq->clearParams();
        cmdq->setSQL(QStringLiteral("SELECT assetid FROM ") + holdtableprefix + QStringLiteral("_asset"));
        cmdq->open();
        auipositionrecord record;
        for (cmdq->first(); !cmdq->eof(); cmdq->next()) {
            const auto id = std::uint32_t(cmdq->field(0)->asLargeInt());
            // Assets with no cached position or an invalid one cannot be placed in the view, so
            // they are left out.
            if (!fpositioncache->getpositionrecord(id, record) || !record.posvalid)
                continue;
            // Edges included.
            if (view.left <= record.longitude && record.longitude <= view.right && view.bottom <= record.latitude &&
                record.latitude <= view.top)
                ids << id;
        }
        cmdq->close();
        // The assets in view replace the present members; if none lie in view, the edit table ends
        // up empty.
        filledittable(mainq->database(), groupedittable, ids, true);
        openmaintables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("SelectMapAssetsmenuClick"), &e);
    }
}

// ---------------------------------------------------------------- save, cancel, remove

void Tassetmanageframe::groupeditsavebtnClick()
{
    try {
        // Members are the edit table's rows as the grid shows them, numbered by record.
        panelgroups::amembers members;
        // Record numbers start at 1 and rows without an id are skipped without renumbering. Ids
        // 12, 0 and 15 give the pairs (1, 12) and (3, 15), with ids 12 and 15. A closed query
        // gives no members.
        for (int recno = 1; mainqopen() && recno <= mainq->recordCount(); ++recno)
            if (const std::uint32_t id = assetidof(recno)) {
                members.numbered << qMakePair(recno, std::int64_t(id));
                members.ids << id;
            }
        // Read before the edit is ended, while the name box still carries the tag of the group
        // being edited.
        const bool isnew = groupeditname->property("tag").toUInt() == 0;
        const std::uint32_t groupid = panelgroups::savegroup(this, members, true);
        // Zero means no group was saved; the edit bar and its table stay, so the user can carry
        // on.
        if (groupid == 0)
            return;
        endgroupedit(this);
        panelgroups::aftersave(this, groupid, isnew);
    } catch (const std::exception& e) {
        // deletegroupmembers and SelectMapAssetsmenuClick refuse to run while the spinner is
        // active, so a failed save must not leave it turning.
        mainspinner->setactive(false);
        fault(QStringLiteral("groupeditsavebtnClick"), &e);
    }
}

void Tassetmanageframe::groupeditcancelbtnClick()
{
    try {
        // The edit ends before the grid is reopened, so the reload does not run against the edit
        // table that has just been dropped.
        endgroupedit(this);
        openmaintables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("groupeditcancelbtnClick"), &e);
    }
}

void Tassetmanageframe::RemoveGroupClick()
{
    if (!panelgroups::groupchangeable(this))
        return;
    try {
        setasfocused();
        // The callback lets a failure in the local tables be reported under its own name, apart
        // from exceptions that reach the catch below.
        panelgroups::removegroup(this, [this](const std::exception& e) { fault(QStringLiteral("RemoveGroupClick Local Tables"), &e); });
    } catch (const std::exception& e) {
        fault(QStringLiteral("RemoveGroupClick"), &e);
    }
}
