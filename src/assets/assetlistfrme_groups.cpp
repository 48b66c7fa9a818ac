// The asset list's asset groups: the group list, the group menu, new, modify,
// save, cancel and remove. While the edit bar is up the list shows all of the
// requestor's assets and the ticked ones are the members.

#include "assets/assetgroups_panel.h"
#include "assets/assetlistfrme.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/listcontrolobject.h"
#include "shell/mainformlaunchers.h"

// Connects the group controls and runs the editing of asset groups. NewGroup1Click and
// ModifyGroup1Click open the edit bar and prepare the ticks, after which either save or cancel
// closes it. Both tell a new group from an existing one by the name field's tag, where 0 means
// new. The ticks live in selectedassetslist, which the save turns into the member list. Much of
// the work is done by the panelgroups functions, which receive this panel.
void Tassetlistframe::buildgroupcontrols()
{
    panelgroups::buildcontrols(this);
    ongroupnamekeys(groupeditname, [this] { groupeditsavebtnClick(); }, [this] { groupeditcancelbtnClick(); });
    ongroupbarclick(requestorimage, [this] { assetgroupdisplaypanelClick(); });
}

bool Tassetlistframe::groupeditshown() const
{
    // isHidden reports only whether the bar itself was hidden; isVisible would also be false while
    // a parent is hidden, and an edit in progress would be missed.
    return groupeditpanel && !groupeditpanel->isHidden();
}

void Tassetlistframe::showerrormsg(const QString& text)
{
    showgroupmessage(fgroupmessage, groupeditpanel, ncterror, text);
    if (groupeditname)
        groupeditname->setFocus();
}

void Tassetlistframe::assetgroupdisplaypanelClick()
{
    if (stopping)
        return;
    try {
        panelgroups::showgrouplist(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetgroupdisplaypanelClick"), &e);
    }
}

void Tassetlistframe::grouplistClick(std::uint32_t groupid, bool ctrl)
{
    try {
        // The callback opens the chosen group in another asset list, for the same requestor;
        // choosegroup decides whether to call it.
        panelgroups::choosegroup(this, groupid, ctrl, [this, groupid] {
            if (amainformlaunchers* l = mainformlaunchers()) {
                adockpanel* tab = dockpanelof(this);
                // A user gets image 1, an organisation 0 and any other requestor type 2.
                const int image = holdrecordtype == aotuser ? 1 : holdrecordtype == aotorg ? 0 : 2;
                l->newassetlist(requestortype(), holdrecordid, holdorgid, groupid, holdusertype,
                                tab ? tab->windowTitle() : listcaption->text(), holdmapids, image);
            }
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("grouplistClick"), &e);
    }
}

bool Tassetlistframe::GroupmenuPopup()
{
    return panelgroups::grouprequestor(this) && adminallowed;
}

void Tassetlistframe::groupmenubtnClick()
{
    panelgroups::groupmenu(this);
}

void Tassetlistframe::NewGroup1Click()
{
    if (stopping || !panelgroups::grouprequestor(this))
        return;
    try {
        // The assets ticked now are the first members.
        panelgroups::beginedit(this, 0, QStringLiteral("New Group"));
        editselectlist->Clear();
        // While editing, the list shows every asset of the requestor.
        if (holdgroupid != 0)
            openmaintables(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("NewGroup1Click"), &e);
    }
}

void Tassetlistframe::ModifyGroup1Click()
{
    if (!panelgroups::groupchangeable(this))
        return;
    try {
        // A true result means the group may not be changed here, and the edit ends before the bar
        // opens or the ticks are touched.
        if (panelgroups::organisationlevel(this, panelgroups::requestorof(this),
                                           QStringLiteral("Cannot Modify Group which is on Organisation Level")))
            return;
        panelgroups::beginedit(this, holdgroupid, assetgroupdisplaypanel->text());
        selectedassetslist->Clear();
        editselectlist->Clear();
        // Both lists start with the stored members in the order read, replacing whatever was
        // ticked before. They are filled before the tables reopen, so the reloaded list finds the
        // ticks in place.
        for (std::int64_t id : readgroupmembers(cmdq, holdtableprefix, holdgroupid)) {
            selectedassetslist->Add(id);
            editselectlist->Add(id);
        }
        openmaintables(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("ModifyGroup1Click"), &e);
    }
}

void Tassetlistframe::groupeditsavebtnClick()
{
    try {
        // Members are the ticked assets, numbered by their place in the ticked list.
        panelgroups::amembers members;
        // The order of ticking sets the numbers, which start at 0: ticked ids 40, 12 and 7 give
        // the pairs (0, 40), (1, 12) and (2, 7).
        for (int i = 0; i < selectedassetslist->Count(); ++i) {
            members.numbered << qMakePair(i, selectedassetslist->Get(i));
            members.ids << selectedassetslist->Get(i);
        }
        // Read before endedit closes the edit, because aftersave needs to know whether the group
        // was new.
        const bool isnew = groupeditname->property("tag").toUInt() == 0;
        const std::uint32_t groupid = panelgroups::savegroup(this, members, false);
        // Group id 0 means nothing was saved; the edit bar and the ticks stay as they are, so the
        // user can correct the entry and try again.
        if (groupid == 0)
            return;
        panelgroups::endedit(this);
        panelgroups::aftersave(this, groupid, isnew);
    } catch (const std::exception& e) {
        // An exception can leave the spinner running, and assetlistDragOver refuses drops for as
        // long as it is active.
        mainspinner->setactive(false);
        fault(QStringLiteral("groupeditsavebtnClick"), &e);
    }
}

void Tassetlistframe::groupeditcancelbtnClick()
{
    try {
        // Taken before endedit, since the choice between reopening the tables and a plain refresh
        // depends on it.
        const bool modified = groupeditname->property("tag").toUInt() > 0;
        panelgroups::endedit(this);
        selectedassetslist->Clear();
        if (modified)
            openmaintables(true);
        else if (flistcontrol)
            flistcontrol->refresh();
    } catch (const std::exception& e) {
        fault(QStringLiteral("groupeditcancelbtnClick"), &e);
    }
}

void Tassetlistframe::RemoveGroupClick()
{
    if (!panelgroups::groupchangeable(this))
        return;
    try {
        // The callback logs a failure in the local tables under its own name, apart from the
        // faults caught below.
        panelgroups::removegroup(this, [this](const std::exception& e) { fault(QStringLiteral("RemoveGroupClick Local Tables"), &e); });
    } catch (const std::exception& e) {
        fault(QStringLiteral("RemoveGroupClick"), &e);
    }
}
