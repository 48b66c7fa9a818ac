// The administration tree's one popup menu (also the dock panel's header
// menu): its entries, the rule that shows those the operator and the focused
// node allow, and the openers of the other subsystems' windows.

#include "admin/siteadminfrme.h"

#include "admin/orgsetupfrm.h"
#include "admin/siteadminfunc.h"
#include "admin/userconnectfrm.h"
#include "admin/videoserveraccessfrm.h"
#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/smsmodemaccessfrm.h"
#include "gis/mapmanagefrm.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

namespace {

// Walks depth first: fn gets an action and then the entries of its submenu, so nested entries such
// as "Logout User" are reached as well as the submenu titles themselves.
void forallactions(QMenu* menu, const std::function<void(QAction*)>& fn)
{
    for (QAction* a : menu->actions()) {
        fn(a);
        if (a->menu())
            forallactions(a->menu(), fn);
    }
}

} // namespace

// Finds an entry by its whole caption, at whatever depth it sits. The walk cannot be stopped
// early, so the test on found keeps the first match in menu order. Answers null when nothing
// matches, which callers must test.
QAction* Tsiteadminframe::popupentry(const QString& caption) const
{
    QAction* found = nullptr;
    forallactions(fvtreepopup, [&](QAction* a) {
        if (!found && !a->isSeparator() && a->text() == caption)
            found = a;
    });
    return found;
}

void Tsiteadminframe::buildpopup()
{
    QMenu* m = fvtreepopup;
    // The window's actions on the active selection: the entries carry their
    // captions and run them, so that hiding an entry here leaves the
    // window's own menus alone.
    for (const char* text : {"Monitor Assets", "Manage Assets"}) {
        // The action is looked up twice: here for its caption, and again when the entry is
        // triggered, so an action missing at that moment makes the click do nothing. The lambda
        // may keep the bare pointer text because it points to a string literal.
        QAction* main = mainaction(text);
        QAction* a = m->addAction(main ? main->text() : QString::fromLatin1(text));
        connect(a, &QAction::triggered, this, [this, text] {
            if (QAction* target = mainaction(text))
                target->trigger();
        });
    }
    QMenu* user = m->addMenu(QStringLiteral("User"));
    QMenu* current = user->addMenu(QStringLiteral("Current Connections"));
    connect(current->addAction(QStringLiteral("Logout User")), &QAction::triggered, this, [this] { LogoutUser1Click(); });
    current->addAction(QStringLiteral("Display Current Connections"));
    current->addAction(QStringLiteral("Drop Current Connection"));
    connect(user->addAction(QStringLiteral("Connection Times")), &QAction::triggered, this,
            [this] { ConnectionTimes1Click(); });
    user->addSeparator();
    connect(user->addAction(QStringLiteral("Change Password")), &QAction::triggered, this,
            [this] { ChangeUserPasswordClick(); });
    connect(user->addAction(QStringLiteral("API Key")), &QAction::triggered, this, [this] { APIKey1Click(); });
    connect(m->addAction(QStringLiteral("Organisation Setup")), &QAction::triggered, this,
            [this] { OrganisationSetupClick(); });
    m->addAction(QStringLiteral("User Profile Management"));
    m->addAction(QStringLiteral("Areas and Points of Interest"));
    m->addAction(QStringLiteral("Computer Links"));
    // The trailing space belongs to the caption. popupentry compares the full text, so a lookup
    // without the space would not find this entry.
    connect(m->addAction(QStringLiteral("Video Server Access ")), &QAction::triggered, this,
            [this] { VideoServerAccess1Click(); });
    connect(m->addAction(QStringLiteral("SMS Account Manage")), &QAction::triggered, this,
            [this] { SMSAccountManagemenuClick(); });
    m->addSeparator();
    newitem = m->addAction(QStringLiteral("New"));
    newitem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    edititem = m->addAction(QStringLiteral("Edit"));
    edititem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    deleteitem = m->addAction(QStringLiteral("Delete"));
    deleteitem->setShortcut(QKeySequence(Qt::Key_Delete));
    // verb counts 0, 1, 2 along the list below, and PopupeditaddrequestClick reads these as New,
    // Edit and Delete. Reordering the list would swap the actions.
    int verb = 0;
    for (QAction* a : {newitem, edititem, deleteitem}) {
        // Together with vtree->addAction this limits the shortcuts to the tree and its children.
        // With Qt's default window context, the Delete key would also act while another control of
        // the window has the focus. A shortcut can fire without the popup being opened, so the
        // handler checks rights and node by itself.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        vtree->addAction(a);
        connect(a, &QAction::triggered, this, [this, verb] { PopupeditaddrequestClick(verb); });
        ++verb;
    }
    m->addSeparator();
    QMenu* exports = m->addMenu(QStringLiteral("Exports"));
    exports->addAction(QStringLiteral("Asset Breakdown"));
    exports->addAction(QStringLiteral("User Breakdown"));
    QMenu* lock = m->addMenu(QStringLiteral("Soft-Lock"));
    connect(lock->addAction(QStringLiteral("Lock")), &QAction::triggered, this, [this] { Softlockprocedure(true); });
    connect(lock->addAction(QStringLiteral("Unlock")), &QAction::triggered, this, [this] { Softlockprocedure(false); });
    connect(m->addAction(QStringLiteral("Preferred Host Settings")), &QAction::triggered, this,
            [this] { PreferredHostSettingsClick(); });
    QAction* mainmap = mainaction("Map Management");
    connect(m->addAction(mainmap ? mainmap->text() : QStringLiteral("Map Management")), &QAction::triggered, this,
            [this] { MapManagement1Click(); });
    // The window's map management runs the tree's opener while the tree exists.
    if (amainformservices* s = mainformservices(); s && mainmap) {
        // Drops the main window's own handlers of this action first; otherwise one click would run
        // both them and the tree's opener. The new connection has the frame as its context, so it
        // ends with the frame.
        if (s->mainwindow())
            disconnect(mainmap, &QAction::triggered, s->mainwindow(), nullptr);
        connect(mainmap, &QAction::triggered, this, [this] { MapManagement1Click(); });
    }
    // Visibility is worked out at each opening, since the focused node and the operator's rights
    // can differ from the last time.
    connect(m, &QMenu::aboutToShow, this, [this] { vtreepopupPopup(); });
}

bool Tsiteadminframe::fullrights() const
{
    // Takes level and functions from the frame's hooks when they are set and from the options
    // otherwise, the same choice vtreepopupPopup makes, so both judge the same operator.
    const aoptionsobj& o = options();
    return popupfullrights(userlevel(), ffunctionlevel ? ffunctionlevel() : o.functionlevel,
                           fuserfunctions ? fuserfunctions() : o.userfunctions);
}

void Tsiteadminframe::setalleditfunctions(bool visible)
{
    for (QAction* a : {newitem, edititem, deleteitem})
        if (a)
            a->setVisible(visible);
}

void Tsiteadminframe::vtreepopupPopup()
{
    try {
        // Works in two passes: the entries named by the rule are hidden first, then those allowed
        // for the present state are shown. Without the first pass, entries shown for the previous
        // node would stay. Entries the rule does not name keep their visibility.
        const QStringList rule = popupruleentries();
        for (const QString& caption : rule)
            if (QAction* a = popupentry(caption))
                a->setVisible(false);
        apopupstate s;
        const aoptionsobj& o = options();
        s.userlevel = userlevel();
        s.functionlevel = ffunctionlevel ? ffunctionlevel() : o.functionlevel;
        s.functions = fuserfunctions ? fuserfunctions() : o.userfunctions;
        if (tsiteadminnode* n = focusednode()) {
            ensureinit(n);
            const tMydata& d = n->data;
            s.focused = true;
            s.kind = d.dataorigin;
            s.datanode = d.datanode;
            s.usertype = d.profiletype;
            s.editlevel = d.editlevel;
            // The operator's name comes from the hook, else from the engine, else from the
            // options. The comparison ignores case, so a node "Anna" counts as the own user of a
            // login "anna ".
            const QString me = flogonname ? flogonname() : fengine ? fengine->UserName() : o.username;
            s.ownname = d.description.compare(me.trimmed(), Qt::CaseInsensitive) == 0;
        }
        for (const QString& caption : popupvisibleentries(s))
            if (QAction* a = popupentry(caption))
                a->setVisible(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreepopupPopup"), &e);
    }
}

void Tsiteadminframe::MapManagement1Click()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n)
            return;
        // A copy, so that id and name stay as they were even if the node changes while the window
        // is being opened.
        const tMydata d = n->data;
        tobjectstype kind = mmotunknown;
        std::uint32_t id = d.id;
        QString name = d.description;
        // The system node is accepted without the datanode test and gets id 0 and a fixed name.
        // The other kinds must be data nodes; a node that fits no branch opens nothing.
        if (d.dataorigin == dosystem)
            kind = mmotsystem, id = 0, name = QStringLiteral("System");
        else if (d.datanode && d.dataorigin == doagent)
            kind = mmotagent;
        else if (d.datanode && d.dataorigin == doorg)
            kind = mmotorg;
        else if (d.datanode && d.dataorigin == doorgprofile)
            kind = mmotvprofile;
        else
            return;
        amainformservices* s = mainformservices();
        openmapmanageform(s && s->mainwindow() ? s->mainwindow() : this, fengine, this, kind, id, name);
    } catch (const std::exception& e) {
        fault(QStringLiteral("MapManagement1Click"), &e);
    }
}

QWidget* Tsiteadminframe::windowowner()
{
    // Gives the opened windows the main window as owner, or the frame itself when there are no
    // services or no main window yet.
    amainformservices* s = mainformservices();
    return s && s->mainwindow() ? s->mainwindow() : this;
}

void Tsiteadminframe::ConnectionTimes1Click()
{
    try {
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        const tMydata d = n->data;
        if (d.dataorigin != douser && d.dataorigin != dosystemuser && d.dataorigin != doagentuser)
            return;
        // 67 - 17 is 50: a description of 60 characters is passed as its first 50, a shorter one
        // whole.
        openuserconnectform(windowowner(), fengine, d.id, d.description.left(67 - 17));
    } catch (const std::exception& e) {
        fault(QStringLiteral("ConnectionTimes1Click"), &e);
    }
}

void Tsiteadminframe::VideoServerAccess1Click()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        const tMydata d = n->data;
        if (d.dataorigin != douser && d.dataorigin != dosystemuser && d.dataorigin != doagentuser)
            return;
        // Type 7 is the "Video Server" of usertypename in the records source, so other users are
        // left out even though their node kind fits.
        if (d.profiletype != 7)
            return;
        openvideoserveraccessform(windowowner(), fengine, d.id, d.agentid, auserlevel(d.editlevel), d.description);
    } catch (const std::exception& e) {
        fault(QStringLiteral("VideoServerAccess1Click"), &e);
    }
}

void Tsiteadminframe::OrganisationSetupClick()
{
    try {
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        const tMydata d = n->data;
        if (d.dataorigin != doorg && d.dataorigin != dosystemorg)
            return;
        // Takes orgid, not id, from the node. The description is cut to 69 - 19 = 50 characters.
        openorganisationsetupform(windowowner(), fengine, d.orgid, d.description.left(69 - 19));
    } catch (const std::exception& e) {
        fault(QStringLiteral("OrganisationSetupClick"), &e);
    }
}

void Tsiteadminframe::SMSAccountManagemenuClick()
{
    try {
        // The accounts of a modem are administration like the rest of the tree.
        if (!adminrights())
            return;
        tsiteadminnode* n = focusednode();
        if (!n || !n->data.datanode)
            return;
        const tMydata d = n->data;
        if (d.dataorigin != douser && d.dataorigin != dosystemuser && d.dataorigin != doagentuser)
            return;
        // Types 9 and 10 are "GSM Modem" and "SMS Gateway" in usertypename; a user of another type
        // has no accounts to manage here.
        if (d.profiletype != 9 && d.profiletype != 10)
            return;
        opensmsmodemaccessform(windowowner(), fengine, d.id, d.agentid, d.description,
                               auserlevel(d.editlevel));
    } catch (const std::exception& e) {
        fault(QStringLiteral("SMSAccountManagemenuClick"), &e);
    }
}
