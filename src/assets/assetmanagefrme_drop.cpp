// The asset management grid as a drag source and a drop target.
#include "assets/assetmanagefrme.h"

#include "assets/assetselections.h"
#include "assets/assetselections_drop.h"
#include "assets/assetsetupfrm.h"
#include "data/siteadminservices.h"
#include "foundation/DnDfunc.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "platform/db/dataset.h"
#include "shell/dockingfrme.h"
#include "shell/mainformlaunchers.h"

#include <QMimeData>
#include <QPointer>

namespace {

// The grid as the device setup form reads a drop of its rows.
class tgridsetupsource : public QObject, public aassetsetupgridsource
{
public:
    explicit tgridsetupsource(Tassetmanageframe* grid) : QObject(grid), fgrid(grid)
    {
        // The registration lasts as long as this object: added here, taken back in the destructor.
        // The grid is the QObject parent, so it deletes this adapter along with its other
        // children.
        registerassetsetupgridsource(this);
    }
    ~tgridsetupsource() override { removeassetsetupgridsource(this); }
    QObject* grid() const override { return fgrid; }
    bool hasrows() const override { return fgrid->mainqopen() && !fgrid->mainq->isEmpty(); }
    bool validassetsetupselect(std::uint32_t types) override
    {
        if (!hasrows() || fgrid->mainspinner->active())
            return false;
        const aselectionrow current = fgrid->selectionrowof(fgrid->currentrecno());
        // The :: is needed, since the bare name would find this method again. A recno of 0 stands
        // for no current row and goes on as a null pointer.
        return ::validassetsetupselect(fgrid->selectedrows(), current.recno ? &current : nullptr,
                                       adevicetypeset(types));
    }
    QString buildassetsetupselect(std::uint32_t types) override
    {
        return fgrid->selectiontext("buildassetsetupselect", true,
                                    [types](const QList<aselectionrow>& selected, const aselectionrow* current) {
                                        return ::buildassetsetupselect(selected, current, adevicetypeset(types));
                                    });
    }

private:
    Tassetmanageframe* fgrid;
};

// One set serves the hover checks and the lists built on release, so both judge a dragged
// selection by the same kinds.
constexpr adataoriginset klinkkinds = adataoriginset(dataoriginbit(douser) | dataoriginbit(doorgprofile));

bool hasrows(const Tassetmanageframe* grid)
{
    return grid->mainqopen() && !grid->mainq->isEmpty();
}

} // namespace

QStringList tassetgridmodel::mimeTypes() const
{
    return {QString::fromLatin1(kvirtualtreeformat)};
}

// The indexes are not read: the drag carries a reference to the owning frame plus the text of the
// frame's own selection. A target gets the frame back with GetTreeFromDataObject and asks it for
// its rows at the drop. Qt takes ownership of the returned object.
QMimeData* tassetgridmodel::mimeData(const QModelIndexList& indexes) const
{
    (void)indexes;
    auto* data = new QMimeData;
    settreereference(data, fowner);
    QString text;
    fowner->buildgenericselected(text);
    data->setText(text);
    return data;
}

void Tassetmanageframe::installdrops()
{
    new tgridsetupsource(this);
    auto* filter = new tassetdropfilter(
        this, [this](const QMimeData* data, bool drop) { return datagridDragOver(data, drop); },
        [this](QObject* source) { executeDrop(source); });
    datagrid->setDragDropMode(QAbstractItemView::DragDrop);
    // Qt delivers the drag and drop events of an item view to its viewport, so the filter watches
    // that and not the view itself.
    filter->watch(datagrid->viewport());
    auto* links = new tassetdropfilter(
        this,
        [this](const QMimeData* data, bool drop) {
            // While hovering, just the check runs. On release the whole drop is carried out here
            // and true is returned whatever its outcome, so the execute callback below has nothing
            // left to do.
            if (!drop)
                return userlinksdragover(data);
            userlinksdragdrop(data);
            return true;
        },
        [](QObject*) {});
    for (QWidget* target : {userlinkpanel, static_cast<QWidget*>(userprofilegrid ? userprofilegrid->viewport() : nullptr),
                            static_cast<QWidget*>(externalusergrid ? externalusergrid->viewport() : nullptr)})
        if (target)
            links->watch(target);
}

bool Tassetmanageframe::userlinksdragover(const QMimeData* data)
{
    try {
        if (stopping || mainspinner->active() || !adminallowed || holdrecordtype != aotuser)
            return false;
        if (groupeditpanel && !groupeditpanel->isHidden())
            return false;
        asiteadminservices* site = siteadminservices();
        QObject* source = GetTreeFromDataObject(data);
        // The selection is judged by the site services, not by the dragged object, so the answer
        // counts only when that object is their own tree.
        return site && source && site->tree() == source && site->validuserlinkDnD(klinkkinds, holdorgid);
    } catch (const std::exception& e) {
        fault(QStringLiteral("userlinksdragover"), &e);
    }
    return false;
}

// Tests the state again, because it may have changed since the last hover. The validity check of
// the selection is not repeated: a selection that yields an empty list ends in the message.
void Tassetmanageframe::userlinksdragdrop(const QMimeData* data)
{
    try {
        if (stopping || mainspinner->active() || !adminallowed || holdrecordtype != aotuser)
            return;
        if (groupeditpanel && !groupeditpanel->isHidden())
            return;
        asiteadminservices* site = siteadminservices();
        QObject* source = GetTreeFromDataObject(data);
        if (!site || !source || site->tree() != source)
            return;
        setasfocused();
        const QString list = site->buildprofileselected(klinkkinds, holdorgid);
        if (list.isEmpty()) {
            showmsgwindow(userlinkpanel, ncterror, QStringLiteral("Invalid Users/Profiles Selected"), nullptr);
            return;
        }
        const bool linked = fexecutesenduserprofilerequest ? fexecutesenduserprofilerequest(list)
                                                           : executesenduserprofilerequest(list);
        // The held keys go back in unchanged, so the same record is loaded again, now with the new
        // links.
        if (linked)
            loadassetmanagerecords(holdrecordtype, holdrecordid, holdorgid, holdgroupid, holdusertype, holdmapids,
                                   true, QString());
    } catch (const std::exception& e) {
        fault(QStringLiteral("userlinksdragdrop"), &e);
    }
}

void Tassetmanageframe::buildprofileselected(QString& text)
{
    text = selectiontext("buildprofileselected", false, ::buildprofileselected);
}

// Answers for both hovering and release; an accepted release of the site tree also leaves its mode
// in fdroplink for executeDrop. A source can be another asset grid or the site tree, anything else
// is refused.
bool Tassetmanageframe::datagridDragOver(const QMimeData* data, bool drop)
{
    try {
        if (stopping || mainspinner->active() || !adminallowed)
            return false;
        QObject* source = GetTreeFromDataObject(data);
        if (!source || source == this)
            return false;
        const bool editing = groupeditpanel && !groupeditpanel->isHidden();
        if (auto* grid = qobject_cast<Tassetmanageframe*>(source)) {
            if (!hasrows(grid) || grid->holdorgid != holdorgid)
                return false;
            // With the group edit panel open, an aotorg target takes rows from another grid with
            // the same holdorgid, while an aotuser target takes them just from a grid on the same
            // record: with holdrecordid 7 here, a source aotuser grid on 9 is refused.
            if (editing) {
                if (holdrecordtype != aotuser && holdrecordtype != aotorg)
                    return false;
                return holdrecordtype != aotuser ||
                       (grid->holdrecordtype == holdrecordtype && grid->holdrecordid == holdrecordid);
            }
            return holdrecordtype == aotvisualprofile && allassetsflag->property("tag").toInt() != 1;
        }
        asiteadminservices* site = siteadminservices();
        if (!site || site->tree() != source || editing)
            return false;
        // Two or more selected entries dropped on a user mean a link. A single entry is an open
        // request, unless Ctrl and Shift are both held, which makes it a link too.
        const bool link =
            holdrecordtype == aotuser && (site->selectedcount() > 1 || (isCtrlDown() && isShiftDown()));
        const bool ok = link ? site->validuserlinkDnD(klinkkinds, holdorgid)
                             : site->validopenrequestorDnD(holdrecordtype, holdrecordid);
        // Hovering must not change the mode. It is fixed at the release because executeDrop does
        // not work it out from the keys again.
        if (drop && ok)
            fdroplink = link;
        return ok;
    } catch (const std::exception& e) {
        fault(drop ? QStringLiteral("datagridDragDrop") : QStringLiteral("datagridDragOver"), &e);
    }
    return false;
}

void Tassetmanageframe::executeDrop(QObject* source)
{
    try {
        if (stopping || !source || mainspinner->active())
            return;
        if (!isCtrlDown())
            setasfocused();
        QString list;
        bool linked = false;
        if (auto* grid = qobject_cast<Tassetmanageframe*>(source)) {
            // Rows dropped while a group is edited go to the hook or to addgroupmembers; returning
            // here skips both the profile request and the reload.
            if (groupeditpanel && !groupeditpanel->isHidden()) {
                if (fgroupeditdrop) {
                    fgroupeditdrop(grid);
                } else {
                    QString rows;
                    grid->buildprofileselected(rows);
                    addgroupmembers(rows);
                }
                return;
            }
            grid->buildprofileselected(list);
            if (list.isEmpty()) {
                showmsgwindow(datagrid, ncterror, QStringLiteral("No valid assets Selected"), nullptr);
                return;
            }
            linked = fexecutesendprofilerequest ? fexecutesendprofilerequest(list) : executesendprofilerequest(list);
        } else if (asiteadminservices* site = siteadminservices(); site && site->tree() == source) {
            // Not a link: the frame's dock panel is made the active one first, then the main
            // window's asset management action runs with this frame. Nothing is linked, so there
            // is no reload.
            if (!fdroplink) {
                if (fparentdockform)
                    if (adockpanel* panel = dockpanelof(this))
                        fparentdockform->SetActiveDockPanel(panel);
                if (amainformlaunchers* l = mainformlaunchers())
                    l->manageassetsactionExecute(this);
                return;
            }
            list = site->buildprofileselected(klinkkinds, holdorgid);
            if (list.isEmpty()) {
                showmsgwindow(datagrid, ncterror, QStringLiteral("Invalid Users/Profiles Selected"), nullptr);
                return;
            }
            linked = fexecutesenduserprofilerequest ? fexecutesenduserprofilerequest(list)
                                                    : executesenduserprofilerequest(list);
        }
        if (linked)
            loadassetmanagerecords(holdrecordtype, holdrecordid, holdorgid, holdgroupid, holdusertype, holdmapids,
                                   true, QString());
    } catch (const std::exception& e) {
        fault(QStringLiteral("executeDrop"), &e);
    }
}
