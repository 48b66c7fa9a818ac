#pragma once
// The group handling both asset panels share, written once over the members
// they have in common (binding, queries, group bar, edit bar, group menu, the
// flying container and the test hooks). Included by the panels' group units
// only. Failures throw; the panels' handlers catch and log them.

#include "assets/assetgroups.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/options.h"
#include "foundation/UIntList.h"
#include "foundation/smallbusypanel.h"
#include "foundation/threadfunc_workers.h"
#include "platform/db/dataset.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace panelgroups {

template <class P> bool grouprequestor(const P* p)
{
    return p->holdrecordtype == aotuser || p->holdrecordtype == aotorg;
}

template <class P> agrouprequestor requestorof(const P* p)
{
    const auto* o = optionsifcreated();
    return effectivegrouprequestor(static_cast<aassetownertypes>(p->holdrecordtype), p->holdrecordid, p->holdorgid,
                                   p->adminallowed, o ? o->userfunctions : 0);
}

template <class P> agroupeditbar editbar(P* p)
{
    return {p->groupeditpanel, p->groupeditname, p->groupeditsavebtn, p->groupeditcancelbtn};
}

// The edit bar, the group menu and the clicks of the group bar.
template <class P> void buildcontrols(P* p)
{
    const agroupeditbar bar = buildgroupeditbar(p->groupeditpanel, p->assetgroupdisplaypanel, p->groupmenubtn);
    p->groupeditname = bar.name;
    p->groupeditsavebtn = bar.save;
    p->groupeditcancelbtn = bar.cancel;
    QObject::connect(p->groupeditsavebtn, &QPushButton::clicked, p, [p] { p->groupeditsavebtnClick(); });
    QObject::connect(p->groupeditcancelbtn, &QPushButton::clicked, p, [p] { p->groupeditcancelbtnClick(); });
    p->Groupmenu = new QMenu(p);
    p->Groupmenu->setObjectName(QStringLiteral("Groupmenu"));
    auto item = [p](const char* name, const QString& caption, void (P::*handler)()) {
        QAction* a = p->Groupmenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, p, [p, handler] { (p->*handler)(); });
    };
    item("NewGroup1", QStringLiteral("New Group"), &P::NewGroup1Click);
    item("ModifyGroup1", QStringLiteral("Modify Group"), &P::ModifyGroup1Click);
    item("RemoveGroup", QStringLiteral("Remove Group"), &P::RemoveGroupClick);
    QObject::connect(p->groupmenubtn, &QToolButton::clicked, p, [p] { p->groupmenubtnClick(); });
    ongroupbarclick(p->assetgroupdisplaypanel, [p] { p->assetgroupdisplaypanelClick(); });
}

// The drop-down list of the requestor's groups below the group bar; nothing
// when the requestor has no group.
template <class P> void showgrouplist(P* p)
{
    if (p->holdtableprefix.isEmpty())
        return;
    const auto groups = readassetgroups(p->cmdq, p->holdtableprefix);
    if (groups.isEmpty())
        return;
    p->closecontainer();
    const int width = p->groupmenubtn->geometry().right() - p->assetgroupdisplaypanel->geometry().left() + 1;
    QPointer<P> self(p);
    QListWidget* list = buildgrouplistbox(p->assetinfocontainer, groups, std::max(width, 80),
                                          [self](std::uint32_t id, bool ctrl) {
                                              if (self)
                                                  self->grouplistClick(id, ctrl);
                                          });
    p->assetinfocontainer->setcontrol(list);
    p->assetinfocontainer->adjustSize();
    p->assetinfocontainer->showat(p->assetgroupdisplaypanel->mapToGlobal(QPoint(-2, p->assetgroupdisplaypanel->height() - 1)));
    list->setFocus();
}

// After a choice in the list: the panel for the group, or (plain choice) the
// panel itself reloaded for it; the container closes once the click is over.
template <class P> void choosegroup(P* p, std::uint32_t groupid, bool ctrl, const std::function<void()>& opennew)
{
    if (ctrl)
        opennew();
    else
        p->loadassetmanagerecords(p->holdrecordtype, p->holdrecordid, p->holdorgid, groupid, p->holdusertype,
                                  p->holdmapids, false, QString());
    QPointer<P> self(p);
    syncexecute([self](QObject*) {
        if (self)
            self->closecontainer();
    }, p, QString());
}

template <class P> void groupmenu(P* p)
{
    if (p->stopping || !p->GroupmenuPopup())
        return;
    p->setFocus();
    p->Groupmenu->popup(p->groupmenubtn->mapToGlobal(QPoint(0, p->groupmenubtn->height())));
}

// Modify and remove need a group on show of a user or organisation panel.
template <class P> bool groupchangeable(const P* p)
{
    return !p->stopping && p->holdgroupid != 0 && grouprequestor(p);
}

// A user panel keeps groups of the organisation level: true (and told) when
// the group is one of them.
template <class P> bool organisationlevel(P* p, const agrouprequestor& req, const QString& text)
{
    if (req.type != aotuser || readgrouplinktype(p->cmdq, p->holdtableprefix, p->holdgroupid) > 0)
        return false;
    showgroupmessage(p->fgroupmessage, p->assetgroupdisplaypanel, nctinfo, text);
    return true;
}

template <class P> void beginedit(P* p, std::uint32_t tag, const QString& name)
{
    showgroupeditbar(editbar(p), p->assetgroupdisplaypanel, p->groupmenubtn, true);
    p->groupeditname->setText(name);
    p->groupeditname->setProperty("tag", tag);
    p->groupeditname->setFocus();
}

template <class P> void endedit(P* p)
{
    showgroupeditbar(editbar(p), p->assetgroupdisplaypanel, p->groupmenubtn, false);
    p->editselectlist->Clear();
}

// The members of a save: numbered for the request, and their ids.
struct amembers
{
    QList<QPair<int, std::int64_t>> numbered;
    QList<std::int64_t> ids;
};

// Save: checks the name and members, sends the change when there is one and,
// once the service confirmed it, writes it into the local tables. ownrow: the
// new group's local row names the panel's own requestor (else the effective
// one). Returns the saved group's id, 0 when nothing was saved (told where
// the operator has to act).
template <class P> std::uint32_t savegroup(P* p, const amembers& members, bool ownrow)
{
    if (p->stopping || !grouprequestor(p))
        return 0;
    const QString name = p->groupeditname->text();
    const QString refused = name.trimmed().isEmpty()  ? QStringLiteral("Group Name cannot be Empty")
                            : !taggedtextsafe(name)   ? QStringLiteral("Group Name cannot contain < or >")
                            : members.ids.isEmpty() ? QStringLiteral("No Assets Selected")
                                                      : QString();
    if (!refused.isEmpty()) {
        p->showerrormsg(refused);
        return 0;
    }
    const auto tag = p->groupeditname->property("tag").toUInt();
    const bool isnew = tag == 0;
    QList<std::int64_t> original;
    for (int i = 0; i < p->editselectlist->Count(); ++i)
        original << p->editselectlist->Get(i);
    const agroupchange change = groupmemberchanges(isnew, name, isnew ? QString() : p->assetgroupdisplaypanel->text(),
                                                   members.ids, original);
    if (!change.changed)
        return 0;
    const agrouprequestor req = requestorof(p);
    amainformservices* services = mainformservices();
    zqcommfunctionobject* functions = services ? services->functionobject() : nullptr;
    if (!functions)
        throw std::runtime_error("No function request object");
    p->mainspinner->setactive(true);
    const bool sent = functions->addeditassetgroup(p->groupeditpanel, tag, req.type, req.id, name,
                                                   groupmemberlist(members.numbered));
    p->mainspinner->setactive(false);
    if (!sent || p->stopping)
        return 0;
    const std::uint32_t groupid = groupresultid(functions->fokresult(), tag);
    if (groupid == 0) {
        p->showerrormsg(QStringLiteral("Invalid Result: Please notify Systems Administrator"));
        return 0;
    }
    // A failure here rolls the change back and ends the save with the edit bar up.
    savegrouplocal(p->mainq->database(), p->holdtableprefix, groupid, isnew,
                   ownrow ? int(p->holdrecordtype) : int(req.type), ownrow ? p->holdrecordid : req.id, name, change,
                   members.ids);
    return groupid;
}

// After a save: a new group opens in a new panel, a modified one reloads here.
template <class P> void aftersave(P* p, std::uint32_t groupid, bool isnew)
{
    if (isnew)
        p->grouplistClick(groupid, true);
    else
        p->loadassetmanagerecords(p->holdrecordtype, p->holdrecordid, p->holdorgid, groupid, p->holdusertype,
                                  p->holdmapids, true, QString());
}

// Remove: asks, sends and drops the local rows. logfailure gets a failure of
// the local tables (the panel still reloads).
template <class P> void removegroup(P* p, const std::function<void(const std::exception&)>& logfailure)
{
    const agrouprequestor req = requestorof(p);
    if (organisationlevel(p, req, QStringLiteral("Cannot Remove Group which is on Organisation Level")))
        return;
    const QString question = QStringLiteral("Remove Asset Group ") + p->assetgroupdisplaypanel->text();
    const bool yes = p->fgroupconfirm ? p->fgroupconfirm(question) : datasystem && datasystem->askyesnoMessage(question);
    if (!yes || p->stopping)
        return;
    amainformservices* services = mainformservices();
    zqcommfunctionobject* functions = services ? services->functionobject() : nullptr;
    if (!functions || !functions->deleteassetgroup(p->groupeditpanel, p->holdgroupid, req.type, req.id))
        return;
    try {
        removegrouplocal(p->mainq->database(), p->holdtableprefix, p->holdgroupid);
    } catch (const std::exception& e) {
        logfailure(e);
    }
    // The service's answer is not awaited: the reload renews the tables, so
    // the panel shows what the service kept.
    p->loadassetmanagerecords(p->holdrecordtype, p->holdrecordid, p->holdorgid, 0, p->holdusertype, p->holdmapids, true,
                              QString());
}

} // namespace panelgroups
