// The main window's asset panel launchers: asset lists as tabs of the asset
// list docking frame, asset management grids as tabs of the asset management
// docking frame, single-asset views and live video views in floating windows,
// and the monitor record that tells a list or grid which assets to load.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/docking/docksite.h"
#include "shell/dockingfrme.h"
#include "shell/floatingfrm.h"
#include "shell/shellpanels.h"

#include <QCursor>
#include <QLabel>
#include <QPointer>

namespace {

// Width first, then height, the second tag added to the text of the first. newlivevideoview saves
// this text as an option and reads both numbers back by the same two tag names, so the names have
// to match there.
QString sizetext(int w, int h)
{
    return addxmltag(addxmltag(QString(), QStringLiteral("width"), QString::number(w)), QStringLiteral("height"),
                     QString::number(h));
}

// The content frame of a tab (named the tab's name + "FRAME") when it is a T.
template <class T>
T* tabcontent(adockpanel* tab)
{
    // Null comes back in three cases: no tab, no child of that name, or a child that is not a T.
    // Callers test the one result for all three. The lookup depends on the object names
    // newassettab gives, so renaming a tab or its content later would hide the content from here.
    if (!tab)
        return nullptr;
    return dynamic_cast<T*>(tab->findChild<QWidget*>(tab->objectName() + QStringLiteral("FRAME")));
}

// The index is kept as a property besides being drawn, because an icon cannot be turned back into
// its number; tabimage reads it when a split copies a tab. It is stored even when there is no
// image list to draw from.
void settabimage(adockpanel* tab, int index)
{
    tab->setProperty("imageindex", index);
    if (datasystem && datasystem->pngimages20x25)
        tab->setWindowIcon(datasystem->pngimages20x25->icon(index));
}

int tabimage(const adockpanel* tab)
{
    // A missing tab or one without the property counts as image 0, the same image newassettab
    // starts with.
    const QVariant v = tab ? tab->property("imageindex") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

// A new tab of an asset docking frame with its list or grid inside, named
// "AM" + 8 hexadecimal digits and the frame tab name + "FRAME"; none (and
// nothing left) when the panel's library is not registered.
template <class T>
T* newassettab(Tmainform* form, adockpaneltype type, ashellpanelkind kind, const QString& caption, int height,
               adockpanel*& tab)
{
    // The tab goes back through the reference parameter while the panel is the return value. The
    // form is its parent, so Qt deletes it with the form if nothing does so earlier.
    tab = new adockpanel(form);
    tab->fpaneltype = type;
    // A height of 0 or less keeps the height the tab was built with; the lists pass 0 and the
    // management grid passes 500.
    tab->resize(500, height > 0 ? height : tab->height());
    tab->setWindowTitle(caption);
    tab->setObjectName(QStringLiteral("AM") + panelhexid(8));
    form->hookdocpanelclose(tab);
    // The floatable feature is left out, so the user can move or close the tab but not float it as
    // a window of its own.
    tab->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    settabimage(tab, 0);
    T* panel = createtypedpanel<T>(kind, tab);
    if (!panel) {
        // Both the object and the caller's pointer are cleared, so after a null result there is no
        // tab to dock, name or close.
        delete tab;
        tab = nullptr;
        return nullptr;
    }
    // This name is what tabcontent searches for. Without it the next command would find the tab
    // but not its panel, and would treat it as a tab that holds something else.
    panel->widget()->setObjectName(tab->objectName() + QStringLiteral("FRAME"));
    tab->setWidget(panel->widget());
    panel->factivemap = form->mainmapframe();
    return panel;
}

// The shared last step for lists and grids, new or reused: the record's assets are loaded, then
// its caption and image replace those of the tab. A reused tab thus stops showing the title of its
// former assets.
void loadpanel(aassetpanel* panel, adockpanel* tab, const zqmonitordatarecord& r, int usertype, const QString& mapids)
{
    panel->loadassetmanagerecords(r.monitorrecordtype, r.monitorrecordid, r.monitororgid, r.monitorgroupid, usertype,
                                  mapids, false, QString());
    // A panel may have no caption label, while the tab title below is set either way.
    if (panel->listcaption)
        panel->listcaption->setText(r.monitorcaption);
    tab->setWindowTitle(r.monitorcaption);
    settabimage(tab, r.monitorimageid);
}

} // namespace

// Turns the current selection of the main window into a monitor record. The caller's record is
// replaced as a whole, and a selection that cannot be monitored gives aotunknown, on which both
// action handlers stop.
void Tmainform::GetSelecteAssetData(zqmonitordatarecord& record)
{
    const bool orglevel = options().userlevel >= ulorg;
    // Below ulorg the caption is led by the organisation's name: with activeorgname "North" and
    // activedesc "Van 3" it reads "North : Van 3". From ulorg upwards it is just "Van 3".
    const QString levelcaption = orglevel ? activedesc : activeorgname + QStringLiteral(" : ") + activedesc;
    const auto fill = [&record](std::uint8_t type, std::uint32_t id, std::uint32_t org, const QString& caption,
                                int image, bool userpanel) {
        // The reset comes first so that fields not set below, such as monitorgroupid, hold their
        // defaults and not values from an earlier use of the record.
        record = zqmonitordatarecord();
        record.monitorrecordtype = type;
        record.monitorrecordid = id;
        record.monitororgid = org;
        record.monitorcaption = caption;
        record.monitorimageid = std::uint8_t(image);
        record.monitoruserpanel = userpanel;
    };
    switch (activetype) {
    case douser: fill(aotuser, activeid, activeorgid, levelcaption, 1, options().opensiteadmin); break;
    case doorg:
    // An organisation is its own owner, so activeid serves as both the record id and the
    // organisation id, and the caption needs no organisation prefix.
    case dosystemorg: fill(aotorg, activeid, activeid, activedesc, 0, false); break;
    case doorgprofile: fill(aotvisualprofile, activeid, activeorgid, levelcaption, 2, false); break;
    // The unqualified monitor names here are not fields of the record being filled; they are the
    // values held outside it for the startup view, copied in unchanged.
    case dostartup:
        fill(monitorrecordtype, monitorrecordid, monitororgid, monitorcaption, monitorimageid, monitoruserpanel);
        break;
    default: fill(aotunknown, 0, 0, QString(), 0, false); break;
    }
}

void Tmainform::GetAssetlistAssetData(zqmonitordatarecord& record)
{
    // Set before the first early return, so a caller that gets no list, or a logged exception
    // before the type is read, sees aotunknown.
    record = zqmonitordatarecord();
    record.monitorrecordtype = aotunknown;
    try {
        if (stopping || !assetlistdockpanel)
            return;
        adockpanel* tab = assetlistdockpanel->Getactivepanel();
        auto* list = tabcontent<aassetlistpanel>(tab);
        if (!list)
            return;
        // The hold fields describe what the list has loaded, so this answers for the visible tab
        // and not for the current selection, which may have moved on since. The caption is read
        // from the tab title, where loadpanel and newassetlist put it.
        record.monitorrecordtype = list->holdrecordtype;
        record.monitorrecordid = list->holdrecordid;
        record.monitororgid = list->holdorgid;
        record.monitorgroupid = list->holdgroupid;
        record.monitorcaption = tab->windowTitle();
        record.monitorimageid = 0;
        record.monitoruserpanel = monitoruserpanel;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.GetAssetlistAssetData : "), e);
    }
}

void Tmainform::getactiveorginfo(zqactiveorgrecord& record)
{
    // An orgid of 0 is the answer for "none"; it stands whenever a later test returns early. The
    // other fields of the record are not reset here.
    record.orgid = 0;
    try {
        // From ulorg upwards the organisation is the one the connection reports, whatever tab is
        // open. Below that level it follows the active tab, since such a user may have assets of
        // several organisations open.
        if (options().userlevel >= ulorg) {
            if (fcommsengine) {
                record.agentid = fcommsengine->AgentID();
                record.orgid = fcommsengine->OrgID();
                record.orgname = fcommsengine->OrgName();
            }
            return;
        }
        if (!siteadminpanel)
            return;
        aassetpanel* panel = nullptr;
        // The design mode decides which docking frame is asked: lists in the map design, grids in
        // the asset design. Another mode, a missing frame or a tab with other content leaves panel
        // null.
        if (formdesignmode == fdmmap && assetlistdockpanel)
            panel = tabcontent<aassetlistpanel>(assetlistdockpanel->Getactivepanel());
        else if (formdesignmode == fdmasset && assetmanagedockpanel)
            panel = tabcontent<aassetmanagepanel>(assetmanagedockpanel->Getactivepanel());
        if (!panel)
            return;
        record.orgid = panel->holdorgid;
        siteadminpanel->getorgname(record.orgid, record);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.getactiveorginfo : "), e);
    }
}

void Tmainform::monitorassetsactionExecute(QObject*)
{
    if (stopping)
        return;
    try {
        // The design is switched before the docking frame is tested, so the test applies to the
        // window as it stands after the switch.
        setupformdesign(fdmmap);
        if (!assetlistdockpanel)
            return;
        zqmonitordatarecord r;
        GetSelecteAssetData(r);
        if (r.monitorrecordtype == aotunknown)
            return;
        adockpanel* tab = nullptr;
        aassetlistpanel* list = nullptr;
        // Ctrl asks for a new tab; without it the active tab is loaded again with the new
        // selection. With no active tab a new one is made in either case. An active tab that holds
        // no asset list ends the command and is left untouched.
        const bool ctrl = isCtrlDown();
        if (!ctrl) {
            tab = assetlistdockpanel->Getactivepanel();
            if (tab) {
                list = tabcontent<aassetlistpanel>(tab);
                if (!list)
                    return; // the active tab holds something else
            }
        }
        bool fresh = false;
        if (ctrl || !tab) {
            // On success this also sets tab, which loadpanel and the docking step below need.
            list = newassettab<aassetlistpanel>(this, dpassetlist, spkassetlist, QStringLiteral("Asset List"), 0, tab);
            if (!list) {
                logpanelnotavailable("monitorassetsactionExecute", "Tassetlistframe");
                return;
            }
            fresh = true;
        }
        loadpanel(list, tab, r, activeusertype, activemapids);
        // A new tab joins the frame only once it is loaded.
        if (fresh)
            assetlistdockpanel->DockNewPanel(tab);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.monitorassetsactionExecute : "), e);
    }
}

void Tmainform::manageassetsactionExecute(QObject*)
{
    if (stopping)
        return;
    try {
        setupformdesign(fdmasset);
        if (!assetmanagedockpanel)
            return;
        zqmonitordatarecord r;
        // Same selection record as for the lists, but shown in the asset design; the choice
        // between a new tab and the active one is left to newassetmanagementexecute.
        GetSelecteAssetData(r);
        if (r.monitorrecordtype != aotunknown)
            newassetmanagementexecute(r);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.manageassetsactionExecute : "), e);
    }
}

void Tmainform::displayallassetsactionExecute()
{
    if (stopping)
        return;
    try {
        auto* panel = dynamic_cast<aassetpanel*>(getactiveassetdisplay());
        // The active map is preferred and the main map frame is the fallback. If there is no map,
        // or the active display is not an asset panel, nothing happens.
        amaptrackpanel* map = factivemap.get() ? factivemap.get() : mainmapframe();
        if (panel && map)
            panel->displayallassetsonmap(map);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.displayallassetsactionExecute : "), e);
    }
}

// The same path as manageassetsactionExecute, with the record built from the arguments and not
// from the selection. The parameters share their names with the startup values GetSelecteAssetData
// reads, so inside this method those names mean the arguments.
void Tmainform::newassetmanagementrequest(aassetownertypes monitorrecordtype, std::uint32_t monitorrecordid,
                                          std::uint32_t monitororgid, std::uint32_t monitorgroupid,
                                          const QString& monitorcaption, int monitorimageid, bool monitoruserpanel)
{
    if (stopping)
        return;
    try {
        setupformdesign(fdmasset);
        if (!assetmanagedockpanel)
            return;
        zqmonitordatarecord r;
        r.monitorrecordtype = monitorrecordtype;
        r.monitorrecordid = monitorrecordid;
        r.monitororgid = monitororgid;
        r.monitorgroupid = monitorgroupid;
        r.monitorcaption = monitorcaption;
        // The image index is stored in 8 bits, so only 0 to 255 come through unchanged; 256 would
        // turn into 0.
        r.monitorimageid = std::uint8_t(monitorimageid);
        r.monitoruserpanel = monitoruserpanel;
        if (r.monitorrecordtype != aotunknown)
            newassetmanagementexecute(r);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.newassetmanagementrequest : "), e);
    }
}

// Opens the record's assets in the management docking frame, by the same Ctrl rule as the lists.
// It does not switch the design itself: the two request methods do that first, and a split starts
// from a grid already on show.
void Tmainform::newassetmanagementexecute(const zqmonitordatarecord& record)
{
    if (stopping || record.monitorrecordtype == aotunknown || !assetmanagedockpanel)
        return;
    try {
        adockpanel* tab = nullptr;
        aassetmanagepanel* grid = nullptr;
        const bool ctrl = isCtrlDown();
        if (!ctrl) {
            tab = assetmanagedockpanel->Getactivepanel();
            if (tab) {
                grid = tabcontent<aassetmanagepanel>(tab);
                if (!grid)
                    return;
            }
        }
        bool fresh = false;
        if (ctrl || !tab) {
            grid = newassettab<aassetmanagepanel>(this, dptassetmanage, spkassetgrid, QStringLiteral("Asset Management"),
                                                  500, tab);
            if (!grid) {
                logpanelnotavailable("newassetmanagementexecute", "Tassetmanageframe");
                return;
            }
            // Set on a new grid before its assets load; a reused grid keeps the frame it was given
            // when it was made.
            grid->fparentdockform = assetmanagedockpanel;
            fresh = true;
        }
        // Worked out for each load, because a reused grid may have shown another kind of record
        // before. It takes both a user record and admin rights, and is set ahead of the load.
        grid->SetUserManager(record.monitorrecordtype == aotuser && CheckHasAdminRights());
        loadpanel(grid, tab, record, activeusertype, activemapids);
        if (fresh)
            assetmanagedockpanel->DockNewPanel(tab);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.newassetmanagementexecute : "), e);
    }
}

void Tmainform::splitassetmanagewindow(QObject* sender)
{
    if (stopping || !assetmanagedockpanel)
        return;
    try {
        // The sender must be the grid itself, since its hold fields are the source for the copy.
        auto* grid = dynamic_cast<aassetmanagepanel*>(sender);
        if (!grid)
            return;
        // The copy is made only when the toggle reports true; otherwise the method ends with no
        // new grid.
        if (!assetmanagedockpanel->togglewindowsplit())
            return;
        adockpanel* tab = nullptr;
        // Climbs from the grid's widget to the nearest enclosing tab, however many containers lie
        // between. With no tab found the caption is empty and the image 0.
        for (QWidget* p = grid->widget()->parentWidget(); p && !tab; p = p->parentWidget())
            tab = dynamic_cast<adockpanel*>(p);
        zqmonitordatarecord r;
        r.monitorrecordtype = grid->holdrecordtype;
        r.monitorrecordid = grid->holdrecordid;
        r.monitororgid = grid->holdorgid;
        r.monitorgroupid = grid->holdgroupid;
        r.monitorcaption = tab ? tab->windowTitle() : QString();
        r.monitorimageid = std::uint8_t(tabimage(tab));
        r.monitoruserpanel = grid->holdusermanager;
        // The new site has no tab yet, so the grid opens there.
        newassetmanagementexecute(r);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.splitassetmanagewindow : "), e);
    }
}

// Opens a new tab on each call, whether or not Ctrl is down, and returns its list, or null when
// stopping, without a frame or library, or after an exception. The list sits inside the tab, so
// the pointer is good only while that tab exists.
aassetlistpanel* Tmainform::newassetlist(aassetownertypes pmonitortype, std::uint32_t pmonitorid,
                                         std::uint32_t pmonitororgid, std::uint32_t pmonitorgroupid, int pusertype,
                                         const QString& pcaption, const QString& pmapids, int pimageindex)
{
    if (stopping)
        return nullptr;
    adockpanel* tab = nullptr;
    try {
        setupformdesign(fdmmap);
        if (!assetlistdockpanel)
            return nullptr;
        aassetlistpanel* list =
            newassettab<aassetlistpanel>(this, dpassetlist, spkassetlist, QStringLiteral("Asset List"), 0, tab);
        if (!list) {
            logpanelnotavailable("newassetlist", "Tassetlistframe");
            return nullptr;
        }
        settabimage(tab, pimageindex);
        // Here the tab is docked before its assets load, the reverse of
        // monitorassetsactionExecute. A failed load therefore leaves a docked tab behind, which
        // the handler below closes; tab is declared outside the try block for that reason.
        assetlistdockpanel->DockNewPanel(tab);
        list->loadassetmanagerecords(pmonitortype, pmonitorid, pmonitororgid, pmonitorgroupid, pusertype, pmapids,
                                     false, QString());
        if (list->listcaption)
            list->listcaption->setText(pcaption);
        tab->setWindowTitle(pcaption);
        return list;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.newassetlist : "), e);
        if (tab)
            tab->close();
        return nullptr;
    }
}

void Tmainform::newsingleassetview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                   int pwidth, int pheight)
{
    try {
        auto* form = new Tfloatingform(this);
        form->setclientsize(pwidth, pheight);
        form->setObjectName(QStringLiteral("SAM") + panelhexid(16));
        form->WidthLimit = true;
        auto* view = createtypedpanel<asingleassetpanel>(spksingleasset, form);
        if (!view) {
            // The window has not been shown yet, so deleting it leaves no trace on screen.
            delete form;
            logpanelnotavailable("newsingleassetview", "Tassetsingleviewframe");
            return;
        }
        view->widget()->setObjectName(form->objectName() + QStringLiteral("SAMPANEL"));
        form->setprimarycontrol(view->widget());
        view->setfloatingform(true);
        view->ffloating = true;
        // The asset id and the requesting owner are set before loadassetinfo, which takes no
        // arguments and so has to find them in the view.
        view->setassetid(passetid);
        view->frequestownertype = pownertype;
        view->frequestownerid = powernerid;
        form->move(QCursor::pos());
        form->show();
        view->loadassetinfo();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("newsingleassetview : "), e);
    }
}

void Tmainform::newlivevideoview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                 QWidget* sourcepanel, bool autostart)
{
    try {
        QPoint at;
        QSize size;
        // Opened from a live video panel, the window takes that panel's size and screen position
        // and so appears over it. From elsewhere the saved size is used, placed relative to the
        // main window.
        if (sourcepanel && dynamic_cast<avideolivepanel*>(sourcepanel)) {
            at = sourcepanel->mapToGlobal(QPoint(0, 0));
            size = sourcepanel->size();
        } else {
            aoptionsobj& o = options();
            const QString name = QStringLiteral("LiveVideoViewSize");
            QString saved = o.getparameter(name);
            bool ok = false;
            int w = getxmltag(saved, QStringLiteral("width")).toInt(&ok);
            // A missing or unreadable width discards the saved height too: the text becomes 800 by
            // 150 and is saved. The height is then read from that new text, not from the old one.
            if (saved.isEmpty() || !ok) {
                w = 800;
                saved = sizetext(w, 150);
                o.saveparameter(name, saved);
            }
            int h = getxmltag(saved, QStringLiteral("height")).toInt(&ok);
            // Only the height is bad here, so the width stays: a saved width of 640 with no height
            // gives 640 by 150, which is saved for the next time.
            if (saved.isEmpty() || !ok) {
                h = 150;
                o.saveparameter(name, sizetext(w, h));
            }
            size = QSize(w, h);
            at = centerscreenrects(QRect(QPoint(0, 0), size), frameGeometry(), false, QPoint());
        }
        auto* form = new Tfloatingform(this);
        form->setObjectName(QStringLiteral("LVF") + panelhexid(16));
        form->setclientsize(size.width(), size.height());
        auto* view = createtypedpanel<avideolivepanel>(spkvideolive, form);
        if (!view) {
            delete form;
            logpanelnotavailable("newlivevideoview", "Tvideoliveframe");
            return;
        }
        view->widget()->setObjectName(form->objectName() + QStringLiteral("LVFPANEL"));
        form->setprimarycontrol(view->widget());
        view->setfloating(true);
        // The view's settings go in before loadassetinfo, as for the single-asset view, but here
        // the load and the wiring come before the window is shown.
        view->fautostart = autostart;
        view->fassetid = passetid;
        view->frequestownertype = pownertype;
        view->frequestownerid = powernerid;
        view->loadassetinfo();
        wirefloatingpanel(form, view);
        form->move(at);
        form->show();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("newlivevideoview : "), e);
    }
}

void Tmainform::newlivevideopanel(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                  bool pfloating, avideoliveholdpanel* pholdframe)
{
    try {
        avideoliveholdpanel* hold = pholdframe;
        // The holder is chosen in order: the one passed in, then the active video panel, then a
        // new one. pfloating matters only in the last case; an existing holder stays as it is.
        if (!hold)
            hold = factivevideopanel.get();
        if (!hold)
            hold = loadnewvideopanels(pfloating, false);
        if (hold)
            hold->addliveviewpanel(passetid, pownertype, powernerid);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.newlivevideopanel : "), e);
    }
}

void Tmainform::PrimaryAssetsTablesLoaded(QObject*) {}
