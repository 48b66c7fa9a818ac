/*
 * Turns a choice of assets into an opened set-up form. Both commands check rows and rights, then
 * hand their targets to open, which has buildassetsetuplist pick the device side, compare the
 * types and build the selection text before requestassetsetup shows the form. No state is kept
 * between calls, and a fault is logged and gives no form.
 */
#include "assets/assetsetupcommands.h"

#include "assets/assetsetupfrm.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc.h"

namespace {

// The device a command is for: the submenu names it; the single item takes the
// video device only for an asset with a video device and no tracking device.
bool videoside(const aassetsetuptarget& t, aassetsetupside side)
{
    if (side == assetsetupsingle)
        return t.videodevice != 0 && t.device == 0;
    return side == assetsetupvideo;
}

const QString samedevicetype = QStringLiteral("All Selected Assets must have the same Device Type");

Tassetsetupform* open(const aassetsetupcontext& c, const QList<aassetsetuptarget>& targets, aassetsetupside side)
{
    QString list;
    adevicetype type = dtnoncomms;
    if (!buildassetsetuplist(targets, side, list, type)) {
        showmsgwindow(c.displaycontrol, ncterror, samedevicetype, {});
        return nullptr;
    }
    // Ends without a message when none of several targets has the device, or when the one target
    // has no device type.
    if (list.isEmpty() || type == dtnoncomms)
        return nullptr;
    // The last argument lets a form that is already open be used again.
    return requestassetsetup(c.mainwindow, c.engine, c.orgid, list, type, false);
}

} // namespace

bool buildassetsetuplist(const QList<aassetsetuptarget>& targets, aassetsetupside side, QString& list,
                         adevicetype& type)
{
    list.clear();
    type = dtnoncomms;
    bool first = true;
    for (int i = 0; i < targets.size(); ++i) {
        const aassetsetuptarget& t = targets[i];
        const bool video = videoside(t, side);
        const std::uint32_t device = video ? t.videodevice : t.device;
        const adevicetype devtype = video ? t.videodevtype : t.devtype;
        // One target is taken as it is; of several, those without that device are left out.
        if (targets.size() > 1 && device == 0)
            continue;
        // A separate flag marks the first target kept, because its type may itself be dtnoncomms.
        if (!first && devtype != type) {
            list.clear();
            type = dtnoncomms;
            return false;
        }
        first = false;
        type = devtype;
        // i counts the targets, not the elements: if the second of three lacks the device, the
        // text holds D0 and D2. The form reads by position, so the gap does no harm.
        list = addxmltag(list, QStringLiteral("D%1").arg(i),
                         buildxmlstr({QString::number(t.assetid), t.name}, QStringLiteral("DD")));
    }
    return true;
}

Tassetsetupform* assetlistdevicesetup(const aassetsetupcontext& context, aassetsetupside side,
                                      const aassetsetuptarget& tile, const QList<aassetsetuptarget>& selected)
{
    try {
        const std::uint16_t f = options().userfunctions;
        // The view right is enough to open; the form checks the change right itself.
        const bool allowed = context.hasrows && ((f >> ufadmin) & 1u) &&
                             (((f >> ufasetupview) & 1u) || ((f >> ufasetupchange) & 1u));
        if (!allowed)
            return nullptr;
        // A selection replaces the tile, even when the tile is not part of it.
        if (!selected.isEmpty())
            return open(context, selected, side);
        if (tile.assetid == 0)
            return nullptr;
        return open(context, {tile}, side);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetlistframe.AssetDeviceSetup1Click : ") + QString::fromUtf8(e.what()), &e);
    }
    return nullptr;
}

Tassetsetupform* assetgriddevicesetup(const aassetsetupcontext& context, aassetsetupside side,
                                      const QList<aassetsetuptarget>& rows)
{
    try {
        if (!context.hasrows || rows.isEmpty() || !CheckHasAdminRights())
            return nullptr;
        return open(context, rows, side);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetmanageframe.AssetDeviceSetup1Click : ") + QString::fromUtf8(e.what()), &e);
    }
    return nullptr;
}
