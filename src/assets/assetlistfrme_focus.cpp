// Focus handling of the asset list: the dock page and keyboard focus
// triggers, the focus timers and their bus messages.

#include "assets/assetlistfrme.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetmanagefrme_focus.h"
#include "data/datafiles_positions.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"

#include <QTimer>
#include <QToolButton>

// Turns focus changes of the panel into map updates and bus messages. The triggers tell the map at
// once, but only mark the focus message as owed and start the delayed timer. Whichever timer
// handler sends that message clears focusmsgpending. The focus timer also moves the map to the
// current tile's asset, announces the asset and makes it the cache's active one. The handlers
// return early once stopping is set.
void Tassetlistframe::focusedprocedure()
{
    if (stopping)
        return;
    try {
        if (aassetlistmap* map = listmap())
            map->assetdisplayfocuschanged(this);
        if (holdrecordtype != aotunknown) {
            focusmsgpending = true;
            delayedfocustimer->start();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("focusedprocedure"), &e);
    }
}

void Tassetlistframe::triggerfocusedmessage()
{
    if (stopping)
        return;
    try {
        // A refused trigger ends here, before the map, the cache or the timers are touched.
        if (!acceptfocustrigger(focustime))
            return;
        vo::debuglog::message(QStringLiteral("Tassetlistframe.triggerfocusedmessage ") + QString::number(fidentity));
        // An open asset info card keeps the focus where it is.
        if (assetinfocontainer && assetinfocontainer->control())
            return;
        if (aassetlistmap* map = listmap())
            map->assetdisplayfocuschanged(this);
        // tileof can give no tile, for instance when no row is current; the cache then keeps its
        // active asset.
        if (Tassetdisplayframe* tile = tileof(currentassetpanel); tile && fpositioncache)
            fpositioncache->setActiveAsset(tile->fassetid);
        assetpanelmaptofront(factivemap.get());
        // Focus is taken only in a visible dock panel and only when the list lacks it. After
        // setasfocused has already focused the list, this step does nothing.
        if (adockpanel* panel = dockpanelof(this); panel && panel->isVisible() && !assetlist->hasFocus())
            assetlist->setFocus(Qt::OtherFocusReason);
        focusmsgpending = true;
        delayedfocustimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggerfocusedmessage"), &e);
    }
}

void Tassetlistframe::setasfocused()
{
    if (stopping)
        return;
    assetlist->setFocus(Qt::OtherFocusReason);
    triggerfocusedmessage();
}

void Tassetlistframe::linkactions() {}

void Tassetlistframe::focustimerTimer()
{
    // The step reached is named in the fault log.
    char step = 'A';
    try {
        focustimer->stop();
        step = 'B';
        // This handler sends the owed focus message itself further down, so the delayed timer must
        // not send it a second time.
        delayedfocustimer->stop();
        if (stopping)
            return;
        step = 'C';
        Tassetdisplayframe* tile = tileof(currentassetpanel);
        aassetlistmap* map = listmap();
        // Without a focused tile or a map the list does nothing more: no messages,
        // the position cache keeps its active asset.
        if (!tile || !map)
            return;
        step = 'D';
        const std::uint32_t asset = tile->fassetid;
        // The letter only tells the fault log whether following or zooming was on: E when at least
        // one button is checked, F when neither is. The call below is the same for both.
        step = followcheckbtn->isChecked() || zoomcheckbtn->isChecked() ? 'E' : 'F';
        assetpanelmovemap(map, this, asset, zoomcheckbtn->isChecked(), followcheckbtn->isChecked());
        step = 'G';
        // The asset change goes out before the window focus message, so receivers hear of the
        // asset first.
        sendfocuswindowmessage(this, snmidfocusassetchange, fidentity,
                               addxmltag(QString(), QStringLiteral("assetid"), QString::number(asset)));
        step = 'H';
        if (focusmsgpending) {
            sendfocuswindowmessage(this, snmidfocuswindowfocus, fidentity);
            focusmsgpending = false;
        }
        step = 'I';
        if (fpositioncache)
            fpositioncache->setActiveAsset(asset);
    } catch (const std::exception& e) {
        fault(QStringLiteral("focustimerTimer [") + QLatin1Char(step) + QStringLiteral("]"), &e);
    }
}

void Tassetlistframe::delayedfocustimerTimer()
{
    try {
        delayedfocustimer->stop();
        if (stopping)
            return;
        // Cleared before sending, so a later run of the focus timer does not repeat the message.
        focusmsgpending = false;
        sendfocuswindowmessage(this, snmidfocuswindowfocus, fidentity);
    } catch (const std::exception& e) {
        fault(QStringLiteral("delayedfocustimerTimer"), &e);
    }
}
