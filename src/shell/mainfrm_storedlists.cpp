// The stored-video list launchers of the main window: the catalogue button
// and its menu choose a scope (system, agent, organisation or user) from the
// operator's level and the active asset list or grid, and open it in a tab of
// the stored-video docking frame or reload the list already shown.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "shell/activeorganisation.h"
#include "shell/dockingfrme.h"
#include "shell/shellpanels.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// Looks up the tab's content registered under FRAME and casts it to the wanted panel type. The
// result is null when the tab holds another kind of panel, so callers use it as a type test as
// well as a getter.
template <class T>
T* tabframe(adockpanel* tab)
{
    return dynamic_cast<T*>(dockpanelcontent(tab, "FRAME"));
}

} // namespace

// Finds the organisation of the active tab in the asset list (map mode) or the asset grid (asset
// mode). Each way out without a matching panel returns a default result, whose found flag callers
// test before they use orgid or caption. faulttext is the log prefix, so a fault names the caller.
aactiveorganisation getactiveorganisation(Tmainform* form, bool shifttest, const char* faulttext)
{
    aactiveorganisation r;
    try {
        // With shifttest set, holding Shift makes the active tab count for nothing, so the
        // catalogue button falls back to the operator's own level.
        if (shifttest && isShiftDown())
            return r;
        Tdockingframe* frame = nullptr;
        if (form->formdesignmode == fdmmap)
            frame = form->assetlistdockpanel;
        else if (form->formdesignmode == fdmasset)
            frame = form->assetmanagedockpanel;
        // In any design mode other than map and asset, frame is still null and ends here too.
        if (!frame || frame->getdockedcount() == 0)
            return r;
        adockpanel* tab = frame->Getactivepanel();
        aassetpanel* panel = nullptr;
        if (form->formdesignmode == fdmmap)
            panel = tabframe<aassetlistpanel>(tab);
        else
            panel = tabframe<aassetmanagepanel>(tab);
        if (!panel)
            return r;
        r.found = true;
        r.orgid = panel->holdorgid;
        r.caption = tab->windowTitle();
    } catch (const std::exception& e) {
        logshellfault(QString::fromLatin1(faulttext), e);
        // The fault may come after found was set, so the half-filled result is replaced by an
        // empty one.
        r = aactiveorganisation();
    }
    return r;
}

void Tmainform::buildstoredlistmenu()
{
    // The first action doubles as the built flag: once it exists, a second call adds no duplicate
    // actions, connections or button.
    if (!storedvideomenu || storedvideosusermenu)
        return;
    storedvideosusermenu = storedvideomenu->addAction(QStringLiteral("User Videos"), this,
                                                      [this] { storedvideosusermenuClick(); });
    storedvideosusermenu->setObjectName(QStringLiteral("storedvideosusermenu"));
    storedvideosorgmenu = storedvideomenu->addAction(QStringLiteral("Organisation Videos"), this,
                                                     [this] { storedvideosorgmenuClick(); });
    storedvideosorgmenu->setObjectName(QStringLiteral("storedvideosorgmenu"));
    storedvideosagentmenu = storedvideomenu->addAction(QStringLiteral("Agent Videos"), this,
                                                       [this] { storedvideosagentmenuClick(); });
    storedvideosagentmenu->setObjectName(QStringLiteral("storedvideosagentmenu"));
    storedvideossystemmenu = storedvideomenu->addAction(QStringLiteral("System Videos"), this,
                                                        [this] { storedvideossystemmenuClick(); });
    storedvideossystemmenu->setObjectName(QStringLiteral("storedvideossystemmenu"));
    // Which entries show depends on the operator's level and the active tab, so it is worked out
    // each time the menu is about to open.
    connect(storedvideomenu, &QMenu::aboutToShow, this, [this] { storedvideomenuPopup(); });

    // The catalogue button stands in front of the drop-down that opens the menu.
    if (storedvideomenubtn) {
        auto* bar = qobject_cast<QToolBar*>(storedvideomenubtn->parentWidget());
        // Without a tool bar around the drop-down the button is parented to the window, and the
        // loop that places it is skipped.
        storedvideoimage = new QToolButton(bar ? static_cast<QWidget*>(bar) : this);
        storedvideoimage->setObjectName(QStringLiteral("storedvideoimage"));
        storedvideoimage->setText(QStringLiteral("Stored Video Catalog"));
        storedvideoimage->setToolTip(QStringLiteral("Stored Video Catalog"));
        connect(storedvideoimage, &QToolButton::clicked, this, [this] { storedvideobtnclick(); });
        if (bar) {
            // insertWidget needs the QAction that wraps the drop-down, not the button itself, so
            // the bar's actions are searched for the one whose widget it is.
            for (QAction* a : bar->actions())
                if (bar->widgetForAction(a) == storedvideomenubtn) {
                    bar->insertWidget(a, storedvideoimage);
                    break;
                }
        }
        storedvideomenubtn->setText(QStringLiteral("\u25BE"));
        storedvideomenubtn->setToolTip(QStringLiteral("Stored Videos"));
    }
}

// Opens the list for the widest scope that fits. System and agent operators get the organisation
// of the active asset tab if there is one, else their own level; other levels get activeorgname
// and activeorgid. For example, an agent with a tab for organisation 42 in front opens vrlorg with
// 42, and the same click with Shift opens vrlagent with the AgentID.
void Tmainform::storedvideobtnclick()
{
    if (stopping || !videolistdockpanel)
        return;
    try {
        const aoptionsobj& o = options();
        // The tab is looked up for the two high levels alone, since the others have one fixed
        // organisation.
        const aactiveorganisation active = o.userlevel == ulsystem || o.userlevel == ulagent
                                               ? getactiveorganisation(this, true,
                                                                       "Tmainform.storedvideobtnclick getactiveorganisation : ")
                                               : aactiveorganisation();
        if ((o.userlevel == ulsystem || o.userlevel == ulagent) && active.found) {
            activatestoredvideolist(active.caption, vrlorg, active.orgid, active.orgid, vldnotspecified, 0);
        } else if (o.userlevel == ulsystem) {
            // System scope has no owner, so both the level id and the organisation id are 0.
            activatestoredvideolist(QStringLiteral("System"), vrlsystem, 0, 0, vldnotspecified, 0);
        } else if (o.userlevel == ulagent) {
            activatestoredvideolist(fcommsengine ? fcommsengine->OrgName() : QString(), vrlagent,
                                    fcommsengine ? fcommsengine->AgentID() : 0, 0, vldnotspecified, 0);
        } else {
            activatestoredvideolist(activeorgname, vrlorg, activeorgid, activeorgid, vldnotspecified, 0);
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideobtnclick : "), e);
    }
}

// Shows the entries the operator can use. System and agent entries need exactly that level; the
// organisation entry needs level ulorg or a higher number, or a high level with an organisation
// tab in front.
void Tmainform::storedvideomenuPopup()
{
    if (stopping || !storedvideosusermenu)
        return;
    try {
        const std::uint8_t level = options().userlevel;
        const bool high = level == ulsystem || level == ulagent;
        storedvideossystemmenu->setVisible(level == ulsystem);
        storedvideosagentmenu->setVisible(level == ulagent);
        // Shift is not tested here, so the entry stays visible while the key is held.
        storedvideosorgmenu->setVisible(
            level >= ulorg
            || (high && getactiveorganisation(this, false, "Tmainform.storedvideomenuPopup getactiveorganisation : ").found));
        storedvideosusermenu->setVisible(true);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideomenuPopup : "), e);
    }
}

void Tmainform::storedvideosusermenuClick()
{
    if (stopping)
        return;
    try {
        if (!fcommsengine)
            return;
        // The level id is the user and the organisation id is the user's own organisation, both
        // taken from the comms engine; without an engine nothing opens.
        activatestoredvideolist(fcommsengine->UserName(), vrluser, fcommsengine->UserID(), fcommsengine->OrgID(),
                                vldnotspecified, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideosusermenuClick : "), e);
    }
}

void Tmainform::storedvideosorgmenuClick()
{
    if (stopping || !videolistdockpanel)
        return;
    try {
        const std::uint8_t level = options().userlevel;
        // These levels use the window's active organisation and do not look at the asset tabs.
        if (level >= ulorg) {
            activatestoredvideolist(activeorgname, vrlorg, activeorgid, activeorgid, vldnotspecified, 0);
            return;
        }
        // The tab is read again at the click, because the result found when the menu opened is not
        // kept. If no organisation is found, nothing opens.
        const aactiveorganisation active =
            getactiveorganisation(this, true, "Tmainform.storedvideosorgmenuClick getactiveorganisation : ");
        if (active.found)
            activatestoredvideolist(active.caption, vrlorg, active.orgid, active.orgid, vldnotspecified, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideosorgmenuClick : "), e);
    }
}

void Tmainform::storedvideosagentmenuClick()
{
    if (stopping)
        return;
    try {
        if (!fcommsengine)
            return;
        // The agent list is captioned with the engine's organisation name but asks by AgentID,
        // with 0 as the organisation.
        activatestoredvideolist(fcommsengine->OrgName(), vrlagent, fcommsengine->AgentID(), 0, vldnotspecified, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideosagentmenuClick : "), e);
    }
}

void Tmainform::storedvideossystemmenuClick()
{
    if (stopping)
        return;
    try {
        activatestoredvideolist(QStringLiteral("System"), vrlsystem, 0, 0, vldnotspecified, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.storedvideossystemmenuClick : "), e);
    }
}

// The common end of the button and the menu entries. It reloads the list in the active tab, or
// makes a new tab when Ctrl is held or the docking frame has no active one. The request level says
// what kind of id prequestlevelid is: a user, organisation or agent, or 0 for system.
void Tmainform::activatestoredvideolist(const QString& pcaption, std::uint8_t prequestlevel,
                                        std::uint32_t prequestlevelid, std::uint32_t prequestorgid,
                                        std::uint8_t pquestdatetype, double prequestdate)
{
    if (stopping || !videolistdockpanel)
        return;
    try {
        // A set bit blocks the function, so the operator gets no list and no message.
        if (options().userfunctions & (1u << ufblockreplayvideo))
            return;
        adockpanel* tab = nullptr;
        avideolistpanel* list = nullptr;
        if (!isCtrlDown()) {
            tab = videolistdockpanel->Getactivepanel();
            if (tab) {
                list = tabframe<avideolistpanel>(tab);
                // The active tab holds something else: nothing is opened.
                if (!list)
                    return;
            }
        }
        // list is null here either because Ctrl asked for a separate tab or because no tab was
        // active.
        if (!list) {
            tab = new adockpanel(this);
            tab->fpaneltype = dptvideolist;
            tab->resize(500, tab->height());
            // A working title until the request has been handed to the list; the real caption is
            // set at the end.
            tab->setWindowTitle(QStringLiteral("Video List"));
            tab->setObjectName(QStringLiteral("VL") + panelhexid(8));
            hookdocpanelclose(tab);
            tab->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
            list = createtypedpanel<avideolistpanel>(spkvideolist, tab);
            // The tab is not docked yet, so deleting it here leaves nothing behind in the docking
            // frame.
            if (!list) {
                delete tab;
                logpanelnotavailable("activatestoredvideolist", "Tvideolistframe");
                return;
            }
            // The name is the tab's own name plus FRAME, the same word tabframe asks for when a
            // later call wants to reuse this tab.
            list->widget()->setObjectName(tab->objectName() + QStringLiteral("FRAME"));
            tab->setWidget(list->widget());
            videolistdockpanel->DockNewPanel(tab);
        }
        // New and reused tabs meet here, so a reused tab takes over the new scope and then the new
        // caption.
        list->openvideolist(prequestlevel, prequestlevelid, prequestorgid, pquestdatetype, prequestdate);
        tab->setWindowTitle(extractassetrequesttypecaption(pcaption));
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.activatestoredvideolist : "), e);
    }
}
