// The main window's map launchers: further live tracking maps docked as tabs
// of the main dock site or floating, management maps that follow and monitor
// the assets handed to them, the active management map and the map registry.

#include "shell/mainfrm.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "platform/docking/docksite.h"
#include "shell/floatingfrm.h"
#include "shell/shellpanels.h"

#include <QPointer>

#include <algorithm>

namespace {

// A new map dock panel of the window, named "AM" and 16 hexadecimal digits.
adockpanel* newmapdockpanel(Tmainform* form, const QString& caption)
{
    auto* p = new adockpanel(form->maindocksite);
    p->fpaneltype = dptmap;
    p->resize(500, 500);
    p->setWindowTitle(caption);
    // The name has to be set before wiremap runs, because wiremap builds the map widget's name
    // from it.
    p->setObjectName(QStringLiteral("AM") + panelhexid(16));
    form->hookdocpanelclose(p);
    return p;
}

// The map frame inside its panel, its show and close wired to the map.
void wiremap(QWidget* holder, amaptrackpanel* map)
{
    map->widget()->setObjectName(holder->objectName() + QStringLiteral("MAPPANEL"));
    // The two callbacks belong to the holder and can run after the map has gone. They therefore
    // keep a reference that then reads as null, and not the bare pointer.
    amapref ref = map;
    onwidgetshow(holder, [ref] {
        if (amaptrackpanel* m = ref.get())
            m->OnShow();
    });
    setpanelcloseproc(holder, [ref] {
        if (amaptrackpanel* m = ref.get())
            m->Onclose();
    });
}

} // namespace

// Gives null both when there is no main panel and when the main panel is of another type, so
// callers need a single test.
amaptrackpanel* Tmainform::mainmapframe() const { return dynamic_cast<amaptrackpanel*>(mainmappanel.get()); }

// Builds a docked map from the panel outwards: panel, buttons, map frame, map ids, docking,
// showing. It returns null when the main panel or the dock site is missing, when the map frame
// can't be created and when an exception is caught, so callers must test the result. The step
// letter moves along with the work and goes into the log: an exception while docking is reported
// with [F].
amaptrackpanel* Tmainform::loadnewmap(bool canclose, bool primarydocksite)
{
    char step = 'A';
    adockpanel* p = nullptr;
    try {
        if (!mainmappanel || !maindocksite)
            return nullptr;
        step = 'B';
        step = 'C';
        p = newmapdockpanel(this, QStringLiteral("New Map"));
        // Without canclose the panel gets no close button, and further down the map isn't allowed
        // to float either.
        maindocksite->setpanelbuttons(p, canclose ? (vo::docking::dbpin | vo::docking::dbmaximise | vo::docking::dbclose)
                                                  : (vo::docking::dbpin | vo::docking::dbmaximise));
        p->fprimarypanel = primarydocksite;
        maindocksite->setheadervisible(p, true);
        p->setFeatures(p->features() | QDockWidget::DockWidgetMovable);
        step = 'D';
        amaptrackpanel* map = createtypedpanel<amaptrackpanel>(spkmaptrack, p);
        if (!map) {
            // The panel was made before the map, so it has to be removed here. It is not docked
            // yet, and leaving it would keep an empty panel under the dock site.
            delete p;
            logpanelnotavailable("loadnewmap", "Tmaptrackframe");
            return nullptr;
        }
        p->setWidget(map->widget());
        wiremap(p, map);
        if (canclose)
            map->setcanfloat(true);
        step = 'E';
        // The new map starts with the map ids that are active in the window at this moment.
        map->setmapids(activemapids);
        step = 'F';
        maindocksite->docktospace(p);
        maindocksite->selectpanel(p);
        step = 'G';
        p->show();
        step = 'H';
        return map;
    } catch (const std::exception& e) {
        // The letter in brackets is the last step that was reached, which narrows down the call
        // that threw.
        logfaults(QStringLiteral("Tmainform.loadnewmap [") + QChar(step) + QStringLiteral("] : ")
                      + QString::fromUtf8(e.what()),
                  &e);
        return nullptr;
    }
}

// Opens a map in its own window, using the size saved under MapFloatWidth. Like loadnewmap it
// returns null when the frame is not available or an exception is caught.
amaptrackpanel* Tmainform::loadfloatmap(const QString& captionstr, int pleft, int ptop)
{
    Tfloatingform* form = nullptr;
    try {
        const QString saved = options().getparameter(QStringLiteral("MapFloatWidth"));
        bool okw = false, okh = false;
        // Width and height are checked separately. If the saved text has a width of 640 and no
        // readable height, the window opens at 640 by 300.
        int w = getxmltag(saved, QStringLiteral("width")).toInt(&okw);
        int h = getxmltag(saved, QStringLiteral("height")).toInt(&okh);
        if (!okw)
            w = 400;
        if (!okh)
            h = 300;
        form = new Tfloatingform(this);
        form->setclientsize(w, h);
        form->setObjectName(QStringLiteral("MF") + panelhexid(16));
        form->setcaptiontext(captionstr);
        form->setcaptionpanel(true);
        amaptrackpanel* map = createtypedpanel<amaptrackpanel>(spkmaptrack, form);
        if (!map) {
            delete form;
            logpanelnotavailable("loadfloatmap", "Tmaptrackframe");
            return nullptr;
        }
        // The map's widget becomes the form's primary control, and the map is told that it floats
        // before its map ids are set.
        form->setprimarycontrol(map->widget());
        map->setfloatingform(true);
        map->widget()->setObjectName(form->objectName() + QStringLiteral("MAPPANEL"));
        map->setcanfloat(true);
        map->setmapids(activemapids);
        wirefloatingpanel(form, map);
        // This must be the same key as the one read at the top of the method, or the size kept for
        // this form and the size read for the next one would go separate ways.
        form->SizeSaveID = QStringLiteral("MapFloatWidth");
        // The offset keeps the new window from covering the corner it was placed by: a corner at
        // 200, 100 gives 210, 110.
        form->move(pleft + 10, ptop + 10);
        form->show();
        return map;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("loadfloatmap : "), e);
        return nullptr;
    }
}

// A shorter way to a docked map than loadnewmap: it needs the dock site but no main panel, leaves
// the panel's buttons and features as created, and always marks the panel as primary.
void Tmainform::newmapactionExecute(QObject*)
{
    try {
        if (!maindocksite)
            return;
        adockpanel* p = newmapdockpanel(this, QStringLiteral("Map"));
        p->fprimarypanel = true;
        amaptrackpanel* map = createtypedpanel<amaptrackpanel>(spkmaptrack, p);
        if (!map) {
            delete p;
            logpanelnotavailable("newmapactionExecute", "Tmaptrackframe");
            return;
        }
        p->setWidget(map->widget());
        wiremap(p, map);
        map->setmapids(activemapids);
        maindocksite->docktospace(p, true);
        maindocksite->selectpanel(p);
        p->show();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("newmapactionExecute : "), e);
    }
}

// An asset id of 0 means that any management map will do. The active one is tried first, then the
// register in its own order. Null tells the caller to open a new map.
amaptrackpanel* Tmainform::findmanagemap(std::uint32_t assetid)
{
    try {
        if (amaptrackpanel* active = factivemanagemap.get()) {
            if (assetid == 0 || active->getfocusedasset() == assetid)
                return active;
            // With an asset id, an active map that follows another asset is passed over.
        }
        for (const amapref& ref : fmapregister) {
            amaptrackpanel* map = ref.get();
            // The register can still hold references to maps that are gone, since they are cleared
            // out when a map registers or deregisters. Ordinary maps are in it as well and are
            // skipped by their flag.
            if (!map || !map->fmanagemap)
                continue;
            if (assetid == 0 || map->getfocusedasset() == assetid)
                return map;
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.addtomanagemap findmanagemap : "), e);
    }
    return nullptr;
}

// The number comes from counting the registered management maps: with two of them the next is 3.
// It serves as a caption and is not a lasting id, since it falls again when maps close.
int Tmainform::nextmanagemapid()
{
    int n = 0;
    try {
        for (const amapref& ref : fmapregister)
            if (amaptrackpanel* map = ref.get(); map && map->fmanagemap)
                ++n;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.managemapmenuClick.nextmanagemapid : "), e);
        return n;
    }
    return n + 1;
}

// Hands a tagged list of assets to a management map, reusing one that fits or opening a new docked
// one. With pfollow the first asset decides which map fits; without it the search runs with asset
// id 0 and takes the first management map it finds.
void Tmainform::addtomanagemap(const QString& passetlist, std::uint32_t porgid, bool pfollow, bool pdirections)
{
    if (stopping)
        return;
    try {
        QString caption = QStringLiteral("Assets");
        std::uint32_t assetid = 0;
        const QString first = getxmltag(passetlist, 1);
        if (pfollow) {
            assetid = getxmltag(first, QStringLiteral("id")).toUInt();
            caption = getxmltag(first, QStringLiteral("name"));
        }
        amaptrackpanel* map = findmanagemap(assetid);
        if (map) {
            // A map that is reused keeps its caption and is brought forward if it is a page of the
            // main map's tab group.
            map->registermonitorasset(passetlist, porgid, pfollow);
            setactivemainmap(map);
        } else {
            map = loadnewmap(true, true);
            if (!map)
                return;
            if (adockpanel* p = dockpanelof(map->widget())) {
                p->setWindowTitle(QStringLiteral("Manage ") + caption);
                p->fprimarypanel = true;
            }
            // This flag is what findmanagemap and nextmanagemapid look for, so without it the next
            // call would not find this map and would open another.
            map->fmanagemap = true;
            map->registermonitorasset(passetlist, porgid, pfollow);
            map->SetMapAsOwner();
        }
        if (pdirections) {
            QString name = caption;
            // Without pfollow the id was left at 0 for the search above, so the first asset's id
            // and name are read now for the route.
            if (!pfollow) {
                assetid = getxmltag(first, QStringLiteral("id")).toUInt();
                name = getxmltag(first, QStringLiteral("name"));
            }
            map->triggerassetroute(assetid, name);
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.addtomanagemap : "), e);
    }
}

// With Ctrl held the map floats, otherwise it is docked. Both ways join below, where the map is
// marked as a management map, made the owner and given the focus.
void Tmainform::managemapmenuClick(QObject*)
{
    try {
        const int n = nextmanagemapid();
        const QString caption = QStringLiteral("Manage Map ") + QString::number(n);
        amaptrackpanel* map = nullptr;
        if (isCtrlDown()) {
            QPoint at;
            // Without a main map the point stays at 0, 0 and loadfloatmap places the window at 10,
            // 10.
            if (mainmappanel && mainmappanel->widget())
                at = mainmappanel->widget()->mapToGlobal(QPoint(0, 0));
            map = loadfloatmap(caption, at.x(), at.y());
        } else {
            map = loadnewmap(true, true);
            if (map)
                if (adockpanel* p = dockpanelof(map->widget()))
                    p->setWindowTitle(caption);
        }
        if (!map)
            return;
        map->fmanagemap = true;
        map->SetMapAsOwner();
        map->FocusOnMap();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.managemapmenuClick : "), e);
    }
}

void Tmainform::setactivemainmap(amaptrackpanel* setmap)
{
    if (stopping || !setmap || !maindocksite)
        return;
    try {
        adockpanel* mainpanel = mainmapdockpanel;
        adockpanel* panel = dockpanelof(setmap->widget());
        if (!mainpanel || !panel || panel == mainpanel)
            return;
        // An index on its own proves nothing, because a panel in another zone can have the same
        // one. The page at that index in the main map's zone must be this very panel.
        const int index = maindocksite->indexinzone(panel);
        // Only a page of the main map's tab group is brought forward there.
        if (index < 0 || maindocksite->pageat(mainpanel, index) != panel)
            return;
        // A page that is already in front is left alone, so no needless selection is triggered.
        if (maindocksite->selectedpage(mainpanel) != panel)
            maindocksite->selectpanel(panel);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.setactivemainmap : "), e);
    }
}

void Tmainform::clearmanagemainmap(amaptrackpanel* setmap)
{
    if (stopping)
        return;
    // Another map may have become the active one in the meantime, so the reference is cleared just
    // when it still names the map that is asking.
    if (setmap && factivemanagemap.get() == setmap)
        factivemanagemap = nullptr;
}

// Registering the same map twice leaves one entry, so maps may call this more than once.
void Tmainform::registermap(amaptrackpanel* rmap)
{
    if (!rmap)
        return;
    // Maps whose widget is gone leave the list on the way.
    fmapregister.erase(std::remove_if(fmapregister.begin(), fmapregister.end(),
                                      [](const amapref& r) { return r.get() == nullptr; }),
                       fmapregister.end());
    for (const amapref& r : fmapregister)
        if (r.get() == rmap)
            return;
    fmapregister.emplace_back(rmap);
}

void Tmainform::deregistermap(amaptrackpanel* rmap)
{
    // While the window is stopping the register is left as it is.
    if (stopping || !rmap)
        return;
    // A map deregistering from its destructor may already read as none.
    fmapregister.erase(std::remove_if(fmapregister.begin(), fmapregister.end(),
                                      [rmap](const amapref& r) { return r.get() == rmap || r.get() == nullptr; }),
                       fmapregister.end());
}
