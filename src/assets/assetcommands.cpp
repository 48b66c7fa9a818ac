#include "assets/assetcommands.h"

#include "assets/assethostsetup.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmenu.h"
#include "assets/assetsetupcommands.h"
#include "assets/assetselections.h"
#include "assets/assetdisplayfrme.h"
#include "assets/videoframedebug.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/UIntList.h"
#include "foundation/dateselectfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>

// ---------------------------------------------------------------- values

std::uint32_t odometeroffer(std::uint32_t kilometres, int unit)
{
    if (unit == mfmetric)
        return kilometres;
    if (unit == mfimperial)
        return std::uint32_t(std::trunc(double(kilometres) * 0.6214));
    return 0;
}

double hourmeteroffer(std::uint32_t seconds)
{
    return double(seconds) / 3600.0;
}

adevicetype recorderdevicetype(std::uint32_t device, std::uint32_t videodevice, adevicetype devtype,
                               adevicetype videodevtype)
{
    if (device == 0 && videodevice == 0)
        return dtnoncomms;
    if (videodevice != 0 && videodevice != device)
        return videodevtype;
    return devtype;
}

aperiod wholedaysutc(const QDate& first, const QDate& last, const QTimeZone& zone)
{
    const QDateTime start(first, QTime(0, 0, 0), zone);
    const QDateTime end(last, QTime(23, 59, 59), zone);
    return {DateTimeToTDateTime(start.toUTC()), DateTimeToTDateTime(end.toUTC())};
}

aperiod tripsperiod(bool ctrl, bool shift, TDateTime nowutc, const QTimeZone& zone)
{
    if (ctrl && !shift) {
        const QDate today = TDateTimeToDateTime(nowutc).toTimeSpec(Qt::UTC).toTimeZone(zone).date();
        return wholedaysutc(today, today, zone);
    }
    return {nowutc - 1.0, nowutc};
}

QString outputquestion(bool activate, int output, const QString& description)
{
    return QStringLiteral("Are you sure you want to \n") +
           (activate ? QStringLiteral("Activate") : QStringLiteral("Deactivate")) + QStringLiteral(" Output ") +
           QString::number(output) + QStringLiteral("\non ") + description;
}

// ---------------------------------------------------------------- commands

zqcommfunctionobject* commandfunctions()
{
    amainformservices* s = mainformservices();
    return s ? s->functionobject() : nullptr;
}

QWidget* commandmainwindow()
{
    amainformservices* s = mainformservices();
    return s ? s->mainwindow() : nullptr;
}

namespace {

TDateTime nowutc()
{
    return DateTimeToTDateTime(QDateTime::currentDateTimeUtc());
}

} // namespace

tassetlistcommands::tassetlistcommands(Tassetlistframe* list) : flist(list) {}

bool tassetlistcommands::busy() const
{
    return flist->stopping || flist->datarequestbusy || (flist->mainspinner && flist->mainspinner->active());
}

QWidget* tassetlistcommands::display(const aassettarget& target) const
{
    return target.tile ? target.tile.data() : static_cast<QWidget*>(flist);
}

void tassetlistcommands::assetlist(const aassettarget& target, QString& list, QString& description) const
{
    if (flist->selectedassetslist && flist->selectedassetslist->GetCount() > 0) {
        description = QStringLiteral("Multiple Assets");
        flist->getselectedassetsNos(nullptr, list);
    } else {
        description = target.name;
        list = addxmltag(QString(), QStringLiteral("D0"), QString::number(target.assetid));
    }
}

bool tassetlistcommands::askdates(const QString& title, aperiod& period)
{
    Tdateselectform dialog(commandmainwindow());
    dialog.setWindowTitle(QStringLiteral("Date Selection"));
    const std::uint32_t today = date2int(Now());
    dialog.setupform(title, dftselect, today, today, false, 0, dtnoncomms);
    const bool ok = fexecdateselect ? fexecdateselect(&dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return false;
    const adateresult r = dialog.getdateresult();
    if (!r.valid)
        return false;
    const QDate first = DateOf(int2date(r.startdate));
    const QDate last = DateOf(int2date(r.enddate));
    if (!first.isValid() || !last.isValid() || last < first)
        return false;
    period = wholedaysutc(first, last, localTimeZone());
    return true;
}

void tassetlistcommands::execute(const QString& item, const aassettarget& t)
{
    try {
        if (item == QLatin1String("ClearSelectedAssetList1")) {
            flist->ClearSelectedAssetList1Click(nullptr);
            return;
        }
        const bool stoponly = item == QLatin1String("ResetAllUpgrades1") ||
                              item == QLatin1String("Updatesoftwareversion1");
        if (stoponly ? bool(flist->stopping) : busy())
            return;
        if (t.assetid == 0)
            return;
        if (item == QLatin1String("Poll1"))
            poll(t);
        else if (item.startsWith(QLatin1String("output"), Qt::CaseInsensitive))
            output(item, t);
        else if (item == QLatin1String("SetOdometer1") || item == QLatin1String("SetHourMeter1"))
            meter(item == QLatin1String("SetOdometer1"), t);
        else if (item == QLatin1String("MapAssetMovements1"))
            trips(t);
        else if (item == QLatin1String("ZoomtoAsset1") || item == QLatin1String("FollowAsset1"))
            zoomfollow(item == QLatin1String("FollowAsset1"), t);
        else if (item == QLatin1String("MDVRCommsDebug1") || item == QLatin1String("DriveManagement1"))
            recordertool(item == QLatin1String("MDVRCommsDebug1"), t);
        else if (item == QLatin1String("AssetDeviceSetup1") || item == QLatin1String("assetsetuptracking") ||
                 item == QLatin1String("assetsetupvideo"))
            devicesetup(item, t);
        else if (item == QLatin1String("DailyODOValuesmenu") || item == QLatin1String("AreaPositionsmenu"))
            fleetfunction(item == QLatin1String("AreaPositionsmenu"), t);
        else if (item == QLatin1String("PreferredHostSettingsmenu")) {
            aassetmenuinputs in = flist->menuinputs();
            // The item's rule again, so a shortcut cannot pass it.
            if (in.hasrows && assetmenurule(item, amclistbase, in).value_or(false))
                openassethostsetup(commandmainwindow(), t.assetid, t.name);
        } else if (item == QLatin1String("videoframedebugmenu")) {
            aassetmenuinputs in = flist->menuinputs();
            if (assetmenurule(QStringLiteral("testFunctionsmenu"), amclistbase, in).value_or(false))
                videoframedebugmenuClick(t.assetid);
        } else
            listcall(item, t);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetlistframe.") + item + QStringLiteral("Click : ") +
                      QString::fromUtf8(e.what()),
                  &e);
    }
}

void tassetlistcommands::poll(const aassettarget& t)
{
    QString list, description;
    assetlist(t, list, description);
    if (!list.isEmpty())
        if (zqcommfunctionobject* f = commandfunctions())
            f->executepollrequest(display(t), description, list);
    flist->ClearSelectedAssetList1Click(nullptr);
}

void tassetlistcommands::output(const QString& item, const aassettarget& t)
{
    const int number = item.contains(QLatin1String("2")) ? 2 : 1;
    const bool activate = !item.contains(QLatin1String("deactivate"), Qt::CaseInsensitive);
    QString list, description;
    assetlist(t, list, description);
    if (list.isEmpty())
        return;
    const QString question = outputquestion(activate, number, description);
    const bool yes = fconfirm ? fconfirm(question) : datasystem && datasystem->askyesnoMessage(question);
    if (!yes)
        return;
    if (zqcommfunctionobject* f = commandfunctions())
        f->executeoutputrequest(commandmainwindow(), description, list, std::uint32_t(number), activate);
    flist->ClearSelectedAssetList1Click(nullptr);
}

void tassetlistcommands::meter(bool odometer, const aassettarget& t)
{
    zqcommfunctionobject* f = commandfunctions();
    if (!f)
        return;
    const auto unit = static_cast<ameasureformat>(flist->fmeasureformat);
    if (odometer)
        f->SetODOHourMeter(commandmainwindow(), svtodo, t.assetid, odometeroffer(t.odo, unit), unit);
    else
        f->SetODOHourMeter(commandmainwindow(), svthourmeter, t.assetid, hourmeteroffer(t.hourmeter), unit);
}

void tassetlistcommands::trips(const aassettarget& t)
{
    amainformservices* s = mainformservices();
    if (!s)
        return;
    const bool ctrl = isCtrlDown();
    const bool shift = isShiftDown();
    const aperiod p = tripsperiod(ctrl, shift, nowutc(), localTimeZone());
    s->executemapmovementrequest(QStringLiteral("Asset Movements : ") + t.name,
                                 addxmltag(QString(), QStringLiteral("A0"), QString::number(t.assetid)),
                                 date2int(p.start), date2int(p.end), ctrl && !shift);
}

void tassetlistcommands::zoomfollow(bool follow, const aassettarget& t)
{
    aassetlistmap* map = dynamic_cast<aassetlistmap*>(flist->factivemap.get());
    if (follow && isCtrlDown()) {
        if (amainformlaunchers* l = mainformlaunchers()) {
            const QString asset = addxmltag(addxmltag(QString(), QStringLiteral("id"), QString::number(t.assetid)),
                                            QStringLiteral("name"), t.name);
            l->addtomanagemap(buildxmlstr({asset}, QStringLiteral("A")), flist->holdorgid, false, false);
        }
        return;
    }
    if (!map)
        return;
    map->zoomtomultimapasset(flist, t.assetid, follow);
    if (follow)
        map->setfocusedasset(t.assetid);
}

void tassetlistcommands::recordertool(bool debugger, const aassettarget& t)
{
    const adevicetype type = recorderdevicetype(t.device, t.videodevice, t.devtype, t.videodevtype);
    amainformservices* s = mainformservices();
    if (!s)
        return;
    if (debugger && (type == dtnvnet || type == dtvelmoramdvr || type == dtvelmoraR7410))
        s->openMDVRRemotedebugger(t.assetid, type);
    else if (!debugger && (type == dtvelmoramdvr || type == dtvelmoraR7410))
        s->openMDVRDriveManager(t.assetid, type);
}

void tassetlistcommands::devicesetup(const QString& item, const aassettarget& t)
{
    aassetsetupside side = assetsetupsingle;
    if (item == QLatin1String("assetsetuptracking"))
        side = assetsetuptracking;
    else if (item == QLatin1String("assetsetupvideo"))
        side = assetsetupvideo;
    aassetsetupcontext context;
    context.mainwindow = commandmainwindow();
    context.engine = datasystem ? datasystem->fcommsengine : nullptr;
    context.displaycontrol = display(t);
    context.orgid = flist->holdorgid;
    context.hasrows = flist->menuinputs().hasrows;
    aassetsetuptarget tile{t.assetid, t.name, t.device, t.videodevice, t.devtype, t.videodevtype};
    QList<aassetsetuptarget> selected;
    if (flist->selectedassetslist && flist->selectedassetslist->GetCount() > 0 && flist->lookupq) {
        QList<std::uint32_t> ids;
        for (int i = 0; i < flist->selectedassetslist->GetCount(); ++i)
            ids << std::uint32_t(flist->selectedassetslist->Get(i));
        for (const aselectionrow& r : readtickedassets(flist->lookupq, flist->holdtablename, ids, true))
            selected << aassetsetuptarget{r.assetid, RTrim(r.description), r.device, r.videodevice, r.devtype,
                                          r.videodevtype};
    }
    assetlistdevicesetup(context, side, tile, selected);
}

void tassetlistcommands::fleetfunction(bool area, const aassettarget& t)
{
    aassetlistmap* map = dynamic_cast<aassetlistmap*>(flist->factivemap.get());
    if (area && !map)
        return;
    QString list, description;
    assetlist(t, list, description);
    aperiod p;
    if (!askdates(area ? QStringLiteral("Area Positions Dates") : QStringLiteral("Daily ODOs"), p))
        return;
    zqcommfunctionobject* f = commandfunctions();
    if (!f)
        return;
    if (area) {
        afloatrect extents;
        if (!map->currentliveextents(extents))
            return;
        f->reqareapositions(display(t), list, p.start, p.end, extents);
    } else {
        f->reqdaileyodos(display(t), list, p.start, p.end);
    }
}

void tassetlistcommands::listcall(const QString& item, const aassettarget& t)
{
    amainformservices* s = mainformservices();
    zqcommfunctionobject* f = commandfunctions();
    QWidget* d = display(t);
    QString list, description;
    if (item == QLatin1String("LiveVideoTracking1")) {
        if (amainformlaunchers* l = mainformlaunchers())
            l->newlivevideoview(t.assetid, static_cast<aassetownertypes>(flist->holdrecordtype), flist->holdrecordid,
                                nullptr, true);
    } else if (item == QLatin1String("Reports1")) {
        if (s)
            s->ReportsSystemMenuClick(t.tile.data());
    } else if (item == QLatin1String("DropCurrentConnection1")) {
        if (f)
            f->sendassetdisconnect(d, t.assetid);
    } else if (item == QLatin1String("MenuItem2")) {
        if (f && f->sendremovefuturepositions(d, t.assetid))
            flist->loadassetmanagerecords(flist->holdrecordtype, flist->holdrecordid, flist->holdorgid,
                                          flist->holdgroupid, flist->holdusertype, flist->holdmapids, true,
                                          QString());
    } else if (item == QLatin1String("ResetAllUpgrades1")) {
        if (f)
            f->resetallassetupgrades(d);
    } else if (item == QLatin1String("Updatesoftwareversion1")) {
        if (s)
            s->mdvrupgradeversionClick(d);
    } else if (item == QLatin1String("AddCurrentLocationPOI1")) {
        if (s && s->haseditmap(flist->holdorgid))
            s->addeditmappoi(flist->holdorgid, t.coordinates.y, t.coordinates.x);
    } else if (item.startsWith(QLatin1String("videoview"))) {
        static const char* const levels[] = {"videoviewunlockedmenu", "videoviewsystemmenu", "videoviewagentmenu",
                                             "videovieworgmenu"};
        for (int level = 0; level < 4; ++level)
            if (item == QLatin1String(levels[level])) {
                assetlist(t, list, description);
                if (f && !list.isEmpty())
                    f->sendassetvideoviewlevel(d, list, std::uint8_t(level));
            }
    } else {
        // The commands that act on the selection and clear it.
        assetlist(t, list, description);
        if (list.isEmpty() || !f)
            return;
        if (item == QLatin1String("SMSIDRequestmenu"))
            f->executesmsidrequest(d, description, list);
        else if (item == QLatin1String("ResetUnit1"))
            f->sendunitreset(d, list);
        else if (item == QLatin1String("MarkforUpgrade1"))
            f->sendassetupgrade(d, list, isCtrlDown());
        else if (item == QLatin1String("UnmarkforUpgrade1"))
            f->sendassetupgradereset(d, list);
        else
            return;
        flist->ClearSelectedAssetList1Click(nullptr);
    }
}
