// The asset management grid's commands.
#include "assets/assetcommands.h"

#include "assets/assethostsetup.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmanagefrme.h"
#include "assets/assetmenu.h"
#include "assets/assetselections.h"
#include "assets/assetsetupcommands.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/datafiles_positions.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QDateTime>
#include <QTimeZone>

namespace {

bool isitem(const QString& item, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (item == QLatin1String(n))
            return true;
    return false;
}

} // namespace

tassetgridcommands::tassetgridcommands(Tassetmanageframe* grid) : fgrid(grid) {}

bool tassetgridcommands::idle() const
{
    return !fgrid->stopping && fgrid->mainqopen() && !fgrid->mainq->isEmpty() &&
           !(fgrid->mainspinner && fgrid->mainspinner->active());
}

bool tassetgridcommands::ask(const QString& question) const
{
    return fconfirm ? fconfirm(question) : datasystem && datasystem->askyesnoMessage(question);
}

int tassetgridcommands::busywait(int timeoutms) const
{
    if (fbusywait)
        return fbusywait(timeoutms);
    return activatebusywindow(fgrid, busywindow, {}, {}, timeoutms);
}

void tassetgridcommands::reload()
{
    fgrid->loadassetmanagerecords(fgrid->holdrecordtype, fgrid->holdrecordid, fgrid->holdorgid, fgrid->holdgroupid,
                                  fgrid->holdusertype, fgrid->holdmapids, true, QString());
}

QString tassetgridcommands::description() const
{
    if (fgrid->selectedrows().size() > 1)
        return QStringLiteral("Multiple Assets");
    return fgrid->selectionrowof(fgrid->currentrecno()).description;
}

void tassetgridcommands::execute(const QString& item, QAction* action)
{
    try {
        if (fgrid->stopping)
            return;
        // Administration and group items run on the grid itself.
        if (fgrid->adminmenuitem(item))
            return;
        // The stop-only commands name no asset.
        if (item == QLatin1String("ResetAllUpgrades1")) {
            if (zqcommfunctionobject* f = commandfunctions())
                f->resetallassetupgrades(fgrid);
            return;
        }
        if (item == QLatin1String("MDVRSoftwareVersionUpdate1")) {
            if (amainformservices* s = mainformservices())
                s->mdvrupgradeversionClick(fgrid);
            return;
        }
        if (item != QLatin1String("DropCurrentConnection1"))
            fgrid->setasfocused();
        if (item == QLatin1String("CorrectLastPosition1")) {
            correctlastposition();
            return;
        }
        if (!idle())
            return;
        const aselectionrow row = fgrid->selectionrowof(fgrid->currentrecno());
        if (row.assetid == 0)
            return;
        aassetlistmap* map = dynamic_cast<aassetlistmap*>(fgrid->factivemap.get());
        amainformservices* s = mainformservices();
        zqcommfunctionobject* f = commandfunctions();
        if (item == QLatin1String("ZoomtoAsset1")) {
            if (map)
                map->zoomtomultimapasset(fgrid, row.assetid, false);
        } else if (item == QLatin1String("FollowAsset1")) {
            if (isCtrlDown()) {
                if (amainformlaunchers* l = mainformlaunchers()) {
                    const QString asset =
                        addxmltag(addxmltag(QString(), QStringLiteral("id"), QString::number(row.assetid)),
                                  QStringLiteral("name"), row.description);
                    l->addtomanagemap(buildxmlstr({asset}, QStringLiteral("A")), fgrid->holdorgid, false, false);
                }
            } else if (map) {
                map->zoomtomultimapasset(fgrid, row.assetid, true);
                map->setfocusedasset(row.assetid);
            }
        } else if (item == QLatin1String("rackMovement1")) {
            if (!s)
                return;
            const bool ctrl = isCtrlDown();
            const bool shift = isShiftDown();
            const aperiod p =
                tripsperiod(ctrl, shift, DateTimeToTDateTime(QDateTime::currentDateTimeUtc()), localTimeZone());
            s->executemapmovementrequest(QStringLiteral("Asset Movements : ") + row.description,
                                         addxmltag(QString(), QStringLiteral("A0"), QString::number(row.assetid)),
                                         date2int(p.start), date2int(p.end), ctrl && !shift);
        } else if (item.startsWith(QLatin1String("Channel"))) {
            liveviedo(item.mid(7, 1).toInt());
        } else if (item == QLatin1String("LiveVideoTracking1")) {
            if (amainformlaunchers* l = mainformlaunchers())
                l->newlivevideoview(row.assetid, static_cast<aassetownertypes>(fgrid->holdrecordtype),
                                    fgrid->holdrecordid, nullptr, true);
        } else if (item == QLatin1String("Reports1")) {
            if (s)
                s->ReportsSystemMenuClick(nullptr);
        } else if (item == QLatin1String("SetOdometer1") || item == QLatin1String("SetHourMeter1")) {
            meter(item == QLatin1String("SetOdometer1"));
        } else if (isitem(item, {"AssetDeviceSetup1", "assetsetuptracking", "assetsetupvideo"})) {
            devicesetup(item);
        } else if (item == QLatin1String("PreferredHostSettingsmenu")) {
            if (CheckHasAdminRights())
                openassethostsetup(commandmainwindow(), row.assetid, row.description);
        } else if (item == QLatin1String("DropCurrentConnection1")) {
            if (f && f->sendassetdisconnect(fgrid, row.assetid))
                reload();
        } else if (item == QLatin1String("MDVRCommsDebug1") || item == QLatin1String("DriveManagement1")) {
            const adevicetype type = recorderdevicetype(row.device, row.videodevice, row.devtype, row.videodevtype);
            if (!s)
                return;
            if (item == QLatin1String("MDVRCommsDebug1") &&
                (type == dtnvnet || type == dtvelmoramdvr || type == dtvelmoraR7410))
                s->openMDVRRemotedebugger(row.assetid, type);
            else if (item == QLatin1String("DriveManagement1") && (type == dtvelmoramdvr || type == dtvelmoraR7410))
                s->openMDVRDriveManager(row.assetid, type);
        } else if (item == QLatin1String("AddCurrentLocationPOI1")) {
            auipositionrecord position;
            if (s && s->haseditmap(fgrid->holdorgid) && fgrid->fpositioncache &&
                fgrid->fpositioncache->getpositionrecord(row.assetid, position) && position.posrecordvalid)
                s->addeditmappoi(fgrid->holdorgid, position.latitude, position.longitude);
        } else {
            selectioncall(item, action);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetmanageframe.") + item + QStringLiteral("Click : ") +
                      QString::fromUtf8(e.what()),
                  &e);
    }
}

void tassetgridcommands::selectioncall(const QString& item, QAction* action)
{
    zqcommfunctionobject* f = commandfunctions();
    QString list;
    fgrid->buildgenericassetidselected(list);
    if (list.isEmpty() || !f)
        return;
    if (item == QLatin1String("Poll1")) {
        f->executepollrequest(fgrid, description(), list);
    } else if (item.startsWith(QLatin1String("output"), Qt::CaseInsensitive)) {
        const int number = item.contains(QLatin1String("2")) ? 2 : 1;
        const bool activate = !item.contains(QLatin1String("deactivate"), Qt::CaseInsensitive);
        const QString what = description();
        if (ask(outputquestion(activate, number, what)))
            f->executeoutputrequest(commandmainwindow(), what, list, std::uint32_t(number), activate);
    } else if (item == QLatin1String("SMSIDRequestmenu")) {
        f->executesmsidrequest(fgrid, description(), list);
    } else if (item == QLatin1String("ResetUnit1")) {
        f->sendunitreset(fgrid, list);
    } else if (item == QLatin1String("MarkforUpgrademenu")) {
        f->sendassetupgrade(fgrid, list, isCtrlDown());
    } else if (item == QLatin1String("MarkforUpgradeReset1")) {
        f->sendassetupgradereset(fgrid, list);
    } else if (isitem(item, {"Unlocked1", "System1", "Agent1", "Organisation1"}) && action) {
        f->sendassetvideoviewlevel(fgrid, list, std::uint8_t(action->property("tag").toInt()));
    }
}

void tassetgridcommands::liveviedo(int channel)
{
    const aselectionrow row = fgrid->selectionrowof(fgrid->currentrecno());
    if (channel < 1 || channel > 4)
        return;
    if (row.videodevice == 0) {
        if (datasystem)
            datasystem->showInfoMessage(QStringLiteral("Asset does not have a video streaming device installed"),
                                        ttiinfo, false);
        return;
    }
    if (row.videodevtype != dtnvnet && row.videodevtype != dtvelmoramdvr && row.videodevtype != dtvelmoraR7410) {
        if (datasystem)
            datasystem->showInfoMessage(QStringLiteral("Installed device does not have video functionality"), ttiinfo,
                                        false);
        return;
    }
    if (amainformlaunchers* l = mainformlaunchers())
        if (avideopanel* panel = l->videoplay(row.assetid, isCtrlDown(), -1, -999, -999)) {
            panel->setassetcaption(row.description);
            panel->setchannel(std::uint8_t(channel));
            panel->setrequesttype(vcrlivevideo);
            panel->frequestownertype = fgrid->holdrecordtype;
            panel->frequestownerid = fgrid->holdrecordid;
            panel->start();
        }
}

void tassetgridcommands::meter(bool odometer)
{
    zqcommfunctionobject* f = commandfunctions();
    const std::uint32_t asset = fgrid->currentassetid();
    auipositionrecord position;
    if (!f || !fgrid->fpositioncache || !fgrid->fpositioncache->getpositionrecord(asset, position) ||
        !position.posrecordvalid)
        return;
    const auto unit = static_cast<ameasureformat>(fgrid->fmeasureformat);
    if (odometer)
        f->SetODOHourMeter(commandmainwindow(), svtodo, asset, odometeroffer(position.odo, unit), unit);
    else
        f->SetODOHourMeter(commandmainwindow(), svthourmeter, asset, hourmeteroffer(position.hourmeter), unit);
}

void tassetgridcommands::devicesetup(const QString& item)
{
    aassetsetupside side = assetsetupsingle;
    if (item == QLatin1String("assetsetuptracking"))
        side = assetsetuptracking;
    else if (item == QLatin1String("assetsetupvideo"))
        side = assetsetupvideo;
    aassetsetupcontext context;
    context.mainwindow = commandmainwindow();
    context.engine = datasystem ? datasystem->fcommsengine : nullptr;
    context.displaycontrol = fgrid;
    context.orgid = fgrid->holdorgid;
    context.hasrows = true;
    QList<aselectionrow> rows = fgrid->selectedrows();
    if (rows.size() <= 1)
        rows = {fgrid->selectionrowof(fgrid->currentrecno())};
    QList<aassetsetuptarget> targets;
    for (const aselectionrow& r : rows)
        targets << aassetsetuptarget{r.assetid, r.description, r.device, r.videodevice, r.devtype, r.videodevtype};
    assetgriddevicesetup(context, side, targets);
}

void tassetgridcommands::correctlastposition()
{
    try {
        if (!idle())
            return;
        const QList<aselectionrow> selected = fgrid->selectedrows();
        if (selected.size() > 1 &&
            !ask(QStringLiteral("Are you sure you want to correct the Last Position for multiple ") +
                 QStringLiteral("Vehicles ") + QStringLiteral(" ?")))
            return;
        QString list;
        if (selected.isEmpty()) {
            const std::uint32_t current = fgrid->currentassetid();
            if (current != 0)
                list = addxmltag(QString(), QStringLiteral("D0"), QString::number(current));
        } else {
            for (int i = 0; i < selected.size(); ++i)
                list = addxmltag(list, QStringLiteral("D") + QString::number(i),
                                 QString::number(selected[i].assetid));
        }
        if (list.isEmpty())
            return;
        QString message = addxmltag(packmsgid(ccfuncrequest), QStringLiteral("DATAID"),
                                    QStringLiteral("REMOVEFUTUREPOSITIONS"));
        message = addxmltag(message, QStringLiteral("PACDATA"),
                            QLatin1String(kZqPackedMarker) + packagemsg(list, true));
        if (!fgrid->frequestobject || !fgrid->frequestobject->sendmessage(message, true, 60000, false, 0)) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Unable to send Position Correction Request"), ttierror,
                                            false);
            return;
        }
        fgrid->mainspinner->setactive(true);
        if (busywait(90000) == 1)
            reload();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetmanageframe.CorrectLastPosition1Click : ") + QString::fromUtf8(e.what()), &e);
    }
}

void tassetgridcommands::videodownloadfunc()
{
    try {
        if (!idle())
            return;
        const aselectionrow row = fgrid->selectionrowof(fgrid->currentrecno());
        if (row.assetid == 0)
            return;
        if (row.videodevice == 0) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Not connected to a device able to display video"),
                                            ttierror, false);
            return;
        }
        // The window asks channels and period, then sends a complete request.
        if (amainformservices* s = mainformservices())
            s->executevideodownload(row.assetid, std::uint8_t(row.videodevtype), 0, 0, 0);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetmanageframe.videodownloadfunc : ") + QString::fromUtf8(e.what()), &e);
    }
}

void tassetgridcommands::videoreplaystreamfunc()
{
    try {
        if (!idle())
            return;
        const aselectionrow row = fgrid->selectionrowof(fgrid->currentrecno());
        if (row.assetid == 0 || row.videodevice == 0)
            return;
        if (amainformlaunchers* l = mainformlaunchers())
            l->videoreplayplay(row.assetid, 0, 0, 1, false, row.videodevtype);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetmanageframe.videoreplaystreamfunc : ") + QString::fromUtf8(e.what()), &e);
    }
}
