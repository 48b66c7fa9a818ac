// The asset list's popup menu and function bar.
#include "assets/assetcommands.h"
#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmenu.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/listcontrolobject.h"
#include "foundation/smallbusypanel.h"
#include "platform/db/dataset.h"
#include "platform/debuglog/debuglog.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

// A null tile gives a default target, and a tile without a name label gives an empty name.
aassettarget Tassetlistframe::targetof(Tassetdisplayframe* tile) const
{
    aassettarget t;
    if (!tile)
        return t;
    t.assetid = tile->fassetid;
    t.name = tile->assetname ? tile->assetname->text() : QString();
    t.device = tile->fdeviceid;
    t.videodevice = tile->fvideodevice;
    t.devtype = tile->fdevtype;
    t.videodevtype = tile->fvideodevtype;
    t.odo = tile->fodo;
    t.hourmeter = tile->fhourmeter;
    t.coordinates = tile->fcoordinates;
    t.tile = tile;
    return t;
}

// Covers only the operator's side; fillassetmenu adds the tile's device type and ids after the
// base pass.
aassetmenuinputs Tassetlistframe::menuinputs() const
{
    return operatormenuinputs(adminallowed, mainqopen() && !mainq->isEmpty(), holdorgid);
}

// A null tile means the list's own menu and stands for the tile of the current panel; a caller
// with a tile gets the menu for that one.
void Tassetlistframe::fillassetmenu(QMenu* menu, Tassetdisplayframe* tile)
{
    if (!menu)
        return;
    try {
        // Recorded before the null tile is replaced, otherwise both cases would be logged as
        // external.
        const bool external = tile != nullptr;
        vo::debuglog::message(external ? QStringLiteral("External Popup") : QStringLiteral("Internal Popup"));
        if (!tile)
            tile = tileof(currentassetpanel);
        // Taken when the menu opens and captured by value, so the command gets the asset fields
        // the tile had then, even if the tile shows another asset by the time an item is chosen.
        const aassettarget target = targetof(tile);
        QPointer<Tassetlistframe> self(this);
        buildassetlistmenu(menu, [self, target](const QString& item, QAction*) {
            if (self && self->fcommands)
                self->fcommands->execute(item, target);
        });
        aassetmenuinputs in = menuinputs();
        baseassetpopupset(menu, in);
        // With no tile at all the base pass is the final result.
        if (!tile)
            return;
        in.devtype = tile->fdevtype;
        in.device = tile->fdeviceid;
        in.videodevice = tile->fvideodevice;
        // An empty tile has asset id 0, so its menu gets the point of interest rule and loses both
        // device set-up items, but skips the device rules.
        postassetpopupset(menu, in, tile->fassetid != 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetpopupPopup"), &e);
    }
}

void Tassetlistframe::assetmenubtnClick()
{
    if (stopping)
        return;
    fillassetmenu(assetpopupmenu, nullptr);
    assetpopupmenu->popup(assetmenubtn->mapToGlobal(QPoint(0, assetmenubtn->height() + 2)));
}

void Tassetlistframe::followcheckbtnClick()
{
    try {
        // Both states come from the buttons' tags. If zoom is on when follow is pressed, the state
        // goes from {false, true} to {true, false}, and the buttons get glyphs 1 and 2.
        afollowzoomstate state{buttonison(followcheckbtn), buttonison(zoomcheckbtn)};
        const bool on = pressfollowzoom(state, true);
        setbuttonstatus(followcheckbtn, state.follow, state.follow ? 1 : 0);
        setbuttonstatus(zoomcheckbtn, state.zoom, state.zoom ? 3 : 2);
        Tassetdisplayframe* tile = tileof(currentassetpanel);
        // The map is told only when follow was turned on and the current tile holds an asset;
        // turning it off just updates the buttons.
        if (on && tile && tile->fassetid != 0)
            if (aassetlistmap* map = listmap()) {
                map->zoomtomultimapasset(this, tile->fassetid, true);
                map->setfocusedasset(tile->fassetid);
            }
    } catch (const std::exception& e) {
        fault(QStringLiteral("followcheckbtnClick"), &e);
    }
}

void Tassetlistframe::zoomcheckbtnClick()
{
    try {
        afollowzoomstate state{buttonison(followcheckbtn), buttonison(zoomcheckbtn)};
        const bool on = pressfollowzoom(state, false);
        setbuttonstatus(followcheckbtn, state.follow, state.follow ? 1 : 0);
        setbuttonstatus(zoomcheckbtn, state.zoom, state.zoom ? 3 : 2);
        Tassetdisplayframe* tile = tileof(currentassetpanel);
        if (on && tile && tile->fassetid != 0)
            if (aassetlistmap* map = listmap()) {
                // The mirror of the follow press: the last argument is false and the focused asset
                // is set to 0 instead of this asset's id.
                map->zoomtomultimapasset(this, tile->fassetid, false);
                map->setfocusedasset(0);
            }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomcheckbtnClick"), &e);
    }
}

void Tassetlistframe::mapfiltercheckbtnClick()
{
    // This button toggles alone, without touching follow or zoom.
    const bool on = !buttonison(mapfiltercheckbtn);
    setbuttonstatus(mapfiltercheckbtn, on, on ? 7 : 6);
}

void Tassetlistframe::zoommaptoallextentsbtnClick()
{
    // Does nothing while the list is stopping, a data request is running or the spinner is active.
    if (stopping || datarequestbusy || mainspinner->active())
        return;
    try {
        if (aassetlistmap* map = listmap())
            map->zoomtoassetsextents(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoommaptoallextentsbtnClick"), &e);
    }
}
