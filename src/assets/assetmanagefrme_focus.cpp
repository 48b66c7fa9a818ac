// Focus handling of the asset management grid: the dock page and keyboard
// focus triggers, the focus timers and their bus messages, and the helpers the
// asset list shares.

#include "assets/assetmanagefrme.h"
#include "assets/assetmanagefrme_focus.h"

#include "assets/assetlistfrme.h"
#include "data/datafiles_positions.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/mainformhost.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "platform/docking/docksite.h"
#include "platform/debuglog/debuglog.h"
#include "assets/assetcommands.h"
#include "shell/mainformlaunchers.h"
#include "shell/dockingfrme.h"

#include <QTimer>
#include <QToolButton>

namespace {

void selectpage(adockpanel* panel)
{
    // Null is accepted, so callers can pass the result of dockpanelof unchecked; a panel outside a
    // dock site is left alone as well.
    if (!panel)
        return;
    if (vo::docking::adocksite* site = vo::docking::adocksite::siteof(panel))
        site->selectpanel(panel);
}

} // namespace

void assetpanelmaptofront(amaptrackpanel* map)
{
    if (QWidget* window = mainformwindow()) {
        // findChildren searches the whole object tree below the window, and the first primary map
        // panel found wins.
        const auto panels = window->findChildren<adockpanel*>();
        for (adockpanel* p : panels)
            if (p->fprimarypanel && p->fpaneltype == dptmap) {
                selectpage(p);
                return;
            }
    }
    if (map && map->widget())
        selectpage(dockpanelof(map->widget()));
}

void assetpanelmovemap(aassetlistmap* map, QObject* owner, std::uint32_t assetid, bool zoom, bool follow)
{
    if (!map)
        return;
    // Zoom without follow moves the map but sets no followed asset; with both off, asset 0 clears
    // the one it has.
    if (zoom || follow) {
        map->zoomtomultimapasset(owner, assetid, follow);
        if (follow)
            map->setfocusedasset(assetid);
    } else {
        map->setfocusedasset(0);
    }
}

QString focushandletag(std::uint32_t identity)
{
    return addxmltag(QString(), QStringLiteral("handle"), QString::number(identity));
}

void sendfocuswindowmessage(QObject* sender, std::uint8_t msgid, std::uint32_t identity, const QString& extra)
{
    if (SystemNotifyEngine)
        SystemNotifyEngine->sendnotifymsg(sender, snrtinfopanel, static_cast<asystemnotifymsgid>(msgid),
                                          focushandletag(identity) + extra);
}

// The limit belongs to whoever owns focustime. A refused trigger leaves it alone, so the 500 ms
// count from the last accepted one: of triggers at 0, 300 and 600 ms, the first and third pass.
bool acceptfocustrigger(double& focustime)
{
    const double now = Now();
    if (zqmillisecondsbetween(now, focustime) < 500)
        return false;
    focustime = now;
    return true;
}

// ---------------------------------------------------------------- grid

void Tassetmanageframe::focusedprocedure()
{
    if (stopping)
        return;
    try {
        if (auto* map = dynamic_cast<aassetlistmap*>(factivemap.get()))
            map->assetdisplayfocuschanged(this);
        vo::debuglog::message(QStringLiteral("Tassetmanageframe triggerfocusedmessage"));
        // Set together with the delayed timer: if a scroll stops that timer before it fires,
        // focustimerTimer sees the flag and sends the message in its place.
        focusmsgpending = true;
        delayedfocustimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("focusedprocedure"), &e);
    }
}

void Tassetmanageframe::triggerfocusedmessage()
{
    if (stopping)
        return;
    try {
        // Tested first, so a refused trigger leaves the map page, the dock focus and the timer
        // untouched.
        if (!acceptfocustrigger(focustime))
            return;
        vo::debuglog::message(QStringLiteral("Tassetmanageframe.triggerfocusedmessage ") + QString::number(fidentity));
        if (auto* map = dynamic_cast<aassetlistmap*>(factivemap.get()))
            map->assetdisplayfocuschanged(this);
        assetpanelmaptofront(factivemap.get());
        if (fparentdockform)
            fparentdockform->SetFocusedPanel(dockpanelof(this));
        focusmsgpending = true;
        delayedfocustimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggerfocusedmessage"), &e);
    }
}

void Tassetmanageframe::setasfocused()
{
    if (stopping)
        return;
    datagrid->setFocus(Qt::OtherFocusReason);
    // Called outright because a grid that already has the focus gets no focus event. If setFocus
    // leads to a trigger as well, the 500 ms limit drops the second one.
    triggerfocusedmessage();
}

void Tassetmanageframe::linkactions()
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Setup Video OnExecutes"));
        if (amainformlaunchers* l = mainformlaunchers()) {
            // The launchers keep these callbacks and may outlive the frame; the QPointer turns
            // null when the frame goes, and the call then does nothing.
            QPointer<Tassetmanageframe> self(this);
            l->setvideodownloadexecute([self] {
                if (self && self->fcommands)
                    self->fcommands->videodownloadfunc();
            });
            l->setvideoreplayexecute([self] {
                if (self && self->fcommands)
                    self->fcommands->videoreplaystreamfunc();
            });
        }
        // The identity travels here as eight upper-case hex digits, unlike the decimal handle tag:
        // 255 becomes 000000FF.
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtmapholder, snmidassetdisplayfocus,
                                              QStringLiteral("%1").arg(fidentity, 8, 16, QLatin1Char('0')).toUpper());
    } catch (const std::exception& e) {
        fault(QStringLiteral("linkactions"), &e);
    }
}

void Tassetmanageframe::focustimerTimer()
{
    // Stopping makes this a one-shot. A scroll starts the timer anew, so quick movement through
    // the rows ends in one update for the row finally reached.
    focustimer->stop();
    if (stopping || !mainqopen())
        return;
    try {
        const std::uint32_t asset = currentassetid();
        fpositioncache->setActiveAsset(asset);
        if (auto* map = dynamic_cast<aassetlistmap*>(factivemap.get()))
            assetpanelmovemap(map, this, asset, zoomcheckbtn->isChecked(), followcheckbtn->isChecked());
        sendfocusmessage(snmidfocusassetchange, addxmltag(QString(), QStringLiteral("assetid"), QString::number(asset)));
        if (focusmsgpending) {
            vo::debuglog::message(QStringLiteral("============== Focus Asset Change Timer Send Notify"));
            sendfocusmessage(snmidfocuswindowfocus);
            focusmsgpending = false;
        }
        // Comes last since scrolling may also have moved the rows in view; a resize arrives here
        // by the same timer.
        syncvisiblerows();
    } catch (const std::exception& e) {
        fault(QStringLiteral("focustimerTimer"), &e);
    }
}

void Tassetmanageframe::delayedfocustimerTimer()
{
    delayedfocustimer->stop();
    if (stopping)
        return;
    try {
        // Cleared before sending, so that a later run of focustimerTimer does not repeat the
        // message.
        focusmsgpending = false;
        sendfocusmessage(snmidfocuswindowfocus);
    } catch (const std::exception& e) {
        fault(QStringLiteral("delayedfocustimerTimer"), &e);
    }
}
