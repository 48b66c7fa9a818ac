// The main window's video launchers: one video panel for an asset in the
// docked video list or a floating window, the replay of a recorder's stored
// video over a period the operator picks, the live video hold panels, and the
// two video actions whose handlers the focused asset grid swaps.

#include "shell/mainfrm.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/dateselectfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/floatingfrm.h"
#include "shell/shellpanels.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QPointer>

#include <cmath>

namespace {

bool hasright(int bit) { return (options().userfunctions >> bit) & 1U; }

const QString offline = QStringLiteral("Asset is currently Off-Line");

} // namespace

avideoholdpanel* Tmainform::videoholdframe() const { return dynamic_cast<avideoholdpanel*>(videodockpanel.get()); }

namespace {

zqvideodetailsrecord readvideodata(Tmainform* form, std::uint32_t assetid)
{
    if (form->fgetassetvideodata)
        return form->fgetassetvideodata(assetid);
    if (datasystem && datasystem->AssetTableManager)
        return datasystem->AssetTableManager->getassetvideodata(assetid);
    return {};
}

zqassetdetailsrecord readassetdetails(Tmainform* form, std::uint32_t assetid)
{
    if (form->fgetassetdetails)
        return form->fgetassetdetails(assetid);
    if (datasystem && datasystem->AssetTableManager)
        return datasystem->AssetTableManager->getassetdetails(assetid);
    return {};
}

void showvideomessage(Tmainform* form, const QString& text, bool error)
{
    if (form->fshowmessage)
        form->fshowmessage(text, error);
    else if (datasystem)
        datasystem->showInfoMessage(text, error ? ttierror : ttiinfo, false);
    else
        vo::debuglog::message(text);
}

// Shows the video list's dock panel with its zone's auto-hide off.
void showvideolist(Tmainform* form)
{
    adockpanel* p = form->videodockpanel ? dockpanelof(form->videodockpanel->widget()) : nullptr;
    if (!p)
        return;
    p->setVisible(true);
    if (form->maindocksite && form->maindocksite->autohidden(p))
        form->maindocksite->setautohide(p, false);
}

} // namespace

avideopanel* Tmainform::videoplay(std::uint32_t passetid, bool floating, int forcedwidth, int forcedleft,
                                  int forcedtop)
{
    if (hasright(ufblocklivevideo))
        return nullptr;
    avideopanel* panel = nullptr;
    avideoholdpanel* hold = nullptr;
    try {
        const zqvideodetailsrecord video = readvideodata(this, passetid);
        if (!video.valid || !video.connected) {
            showvideomessage(this, offline, false);
            return nullptr;
        }
        vo::debuglog::value(QStringLiteral("Video Info"), video.info);
        vo::debuglog::value(QStringLiteral("Video Server"), video.server);
        vo::debuglog::value(QStringLiteral("Video Port"), QString::number(video.port));
        const zqassetdetailsrecord asset = readassetdetails(this, passetid);
        if (floating) {
            auto* form = new Tfloatingform(this);
            panel = createtypedpanel<avideopanel>(spkvideo, form);
            if (!panel) {
                delete form;
                logpanelnotavailable("videoplay", "Tvideoframe");
                return nullptr;
            }
            int width = forcedwidth;
            if (width < 0) {
                bool ok = false;
                width = getxmltag(options().getparameter(QStringLiteral("VideoFloatWidth")), QStringLiteral("width"))
                            .toInt(&ok);
                if (!ok)
                    width = 400;
            }
            form->setclientsize(width, int(std::trunc(width * 0.66)) + panel->fheightdiff());
            form->setObjectName(QStringLiteral("VF") + panelhexid(16));
            form->setprimarycontrol(panel->widget());
            panel->setfloatingform(true);
            form->setmousemovepanel(panel->widget());
            form->SizeSaveID = QStringLiteral("VideoFloatWidth");
            if (forcedleft < -998 || forcedtop < -998)
                form->move(QCursor::pos());
            else
                form->move(forcedleft, forcedtop);
            form->show();
        } else {
            showvideolist(this);
            hold = videoholdframe();
            if (!hold) {
                logpanelnotavailable("videoplay", "Tvideoholdframe");
                return nullptr;
            }
            panel = hold->addvideo();
            if (!panel)
                return nullptr;
        }
        panel->fassetid = passetid;
        panel->funitid = getxmltag(video.info, 1);
        panel->fmac = getxmltag(video.info, 2);
        panel->fconnectaddress = getxmltag(video.info, 3);
        panel->fhost = video.server;
        panel->fportno = video.port;
        panel->fassetname = asset.assetname;
        panel->fassetorg = asset.orgname;
        panel->fassetorgid = asset.orgid;
        panel->fdevicetype = asset.devtype;
        panel->fImageEngine = datasystem ? datasystem->ImageEngine.get() : nullptr;
        return panel;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.videoplay : "), e);
        if (hold && panel)
            hold->removevideo(panel);
        return nullptr;
    }
}

avideopanel* Tmainform::videoreplayplay(std::uint32_t passetid, std::uint32_t pstarttime, std::uint32_t pendtime,
                                        std::uint8_t pchannels, bool floating, adevicetype pdevtype)
{
    if (hasright(ufblockreplayvideo))
        return nullptr;
    try {
        const zqvideodetailsrecord video = readvideodata(this, passetid);
        if (!video.valid || !video.connected) {
            showvideomessage(this, offline, false);
            return nullptr;
        }
        // The dialog works in local time; the panel gets the GMT forms back.
        std::uint32_t start = 0, end = 0;
        if (pstarttime == 0) {
            TDateTime now = Now();
            const QTime t = TimeOf(now);
            now -= t.second() / 86400.0 + t.msec() / 86400000.0;
            end = date2int(now);
            start = date2int(now - 1.0 / 48.0);
        } else {
            start = date2int(GetLocalTime(int2date(pstarttime)));
            end = date2int(GetLocalTime(int2date(pendtime)));
        }
        Tdateselectform dialog(this);
        dialog.setupform(QStringLiteral("Replay Request"), dftvideoreplay, start, end, false, pchannels, pdevtype);
        adateresult result;
        for (;;) {
            const bool ok = fexecdateselect ? fexecdateselect(&dialog) : dialog.exec() == QDialog::Accepted;
            if (!ok)
                return nullptr;
            result = dialog.getdateresult();
            if (zqsecondsbetween(int2date(result.startdate), int2date(result.enddate)) <= 1800)
                break;
            showvideomessage(this, QStringLiteral("Maximum Request Time Period = 30 min"), false);
        }
        if (stopping)
            return nullptr;
        avideopanel* panel = nullptr;
        QObject* registered = datasystem ? datasystem->FindVideoReplayFrame(passetid) : nullptr;
        if (auto* scan = dynamic_cast<asnapshotscanpanel*>(registered)) {
            scan->stopthescan();
            registered = nullptr;
        }
        panel = dynamic_cast<avideopanel*>(registered);
        if (!panel) {
            panel = videoplay(passetid, floating, -1, -999, -999);
            if (!panel)
                return nullptr;
            if (datasystem)
                datasystem->RegisterVideoReplayFrame(passetid, panel->widget());
        }
        panel->setstarttime(result.startgmt);
        panel->setendtime(result.endgmt);
        panel->setchannel(result.channels);
        panel->setforcedSD(result.forcedSD);
        return panel;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.videoreplayplay : "), e);
        showvideomessage(this, QStringLiteral("System Error : Please notify your System Administrator"), true);
        return nullptr;
    }
}

void Tmainform::livestreamExecute(QObject* sender)
{
    try {
        vo::debuglog::value(QStringLiteral("LivestreamExecute Sender"), sender ? sender->objectName() : QString());
        showvideolist(this);
        if (avideoholdpanel* hold = videoholdframe())
            hold->addvideo();
        else
            logpanelnotavailable("livestreamExecute", "Tvideoholdframe");
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.livestreamExecute : "), e);
    }
}

avideoliveholdpanel* Tmainform::loadnewvideopanels(bool pfloat, bool forcenew)
{
    int step = 0;
    try {
        QPointer<Tmainform> self(this);
        const auto wire = [self](avideoliveholdpanel* frame) {
            frame->fonframeclose = [self](avideoliveholdpanel* f) {
                if (self)
                    self->videopanelcloseproc(f);
            };
        };
        if (pfloat) {
            step = 1;
            auto* form = new Tfloatingform(this);
            form->setObjectName(QStringLiteral("VHP") + panelhexid(16));
            auto* frame = createtypedpanel<avideoliveholdpanel>(spkvideoliveholder, form);
            if (!frame) {
                delete form;
                logpanelnotavailable("loadnewvideopanels", "TVideoLiveHoldFrame");
                return nullptr;
            }
            step = 2;
            frame->widget()->setObjectName(form->objectName() + QStringLiteral("VIDEOHOLDPANEL"));
            frame->fcanfloat = false;
            frame->ffloatingform = true;
            wire(frame);
            frame->widget()->setContentsMargins(3, 3, 3, 3);
            apanelref<avideoliveholdpanel> ref = frame;
            form->OnFormClosed = [ref](Tfloatingform*) {
                if (avideoliveholdpanel* f = ref.get())
                    f->OnOwnerClose();
            };
            form->setmousemovepanel(frame->widget());
            form->setprimarycontrol(frame->widget());
            form->setcaptiontext(QStringLiteral("Live Video"));
            form->setcaptionpanel(true);
            step = 3;
            QWidget* over = mainmappanel ? mainmappanel->widget() : nullptr;
            if (!over && fprimarydockpanel)
                over = fprimarydockpanel;
            if (over) {
                form->setclientsize(over->width(), over->height());
                form->move(over->mapToGlobal(QPoint(0, 0)));
            } else {
                form->move(QCursor::pos());
            }
            form->show();
            return frame;
        }
        step = 4;
        if (!forcenew)
            for (adockpanel* p : findChildren<adockpanel*>())
                if (p->fpaneltype == dptvideoholdpanel)
                    if (auto* frame = dynamic_cast<avideoliveholdpanel*>(
                            p->findChild<QWidget*>(p->objectName() + QStringLiteral("VIDEOHOLDPANEL")))) {
                        if (maindocksite)
                            maindocksite->selectpanel(p);
                        return frame;
                    }
        step = 5;
        if (!maindocksite)
            return nullptr;
        auto* p = new adockpanel(maindocksite);
        p->fpaneltype = dptvideoholdpanel;
        p->resize(500, 500);
        p->setWindowTitle(QStringLiteral("Video Panels"));
        p->setObjectName(QStringLiteral("VHP") + panelhexid(16));
        p->fprimarypanel = true;
        hookdocpanelclose(p);
        auto* frame = createtypedpanel<avideoliveholdpanel>(spkvideoliveholder, p);
        if (!frame) {
            delete p;
            logpanelnotavailable("loadnewvideopanels", "TVideoLiveHoldFrame");
            return nullptr;
        }
        step = 6;
        frame->widget()->setObjectName(p->objectName() + QStringLiteral("VIDEOHOLDPANEL"));
        p->setWidget(frame->widget());
        frame->fcanfloat = true;
        wire(frame);
        if (frame->floatframebtn)
            frame->floatframebtn->setVisible(true);
        apanelref<avideoliveholdpanel> ref = frame;
        setpanelcloseproc(p, [ref] {
            if (avideoliveholdpanel* f = ref.get())
                f->OnOwnerClose();
        });
        maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise | vo::docking::dbclose);
        maindocksite->setheadervisible(p, true);
        step = 7;
        maindocksite->docktospace(p);
        maindocksite->selectpanel(p);
        p->show();
        return frame;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.loadnewvideopanels [") + QString::number(step) + QStringLiteral("] : "),
                      e);
        return nullptr;
    }
}

avideoliveholdpanel* Tmainform::getactivevideopanel()
{
    if (avideoliveholdpanel* active = factivevideopanel.get())
        return active;
    return loadnewvideopanels(isCtrlDown(), false);
}

void Tmainform::videopanelcloseproc(avideoliveholdpanel* frame)
{
    if (frame && factivevideopanel.get() == frame)
        factivevideopanel = nullptr;
}

// ---------------------------------------------------------------- the two video actions

namespace {

QAction* videoaction(Tmainform* form, QAction*& action, const char* name, const QString& text)
{
    if (!action) {
        action = new QAction(text, form);
        action->setObjectName(QLatin1String(name));
    }
    return action;
}

// The action runs the handler set on it, or its default.
void sethandler(QAction* action, std::function<void()> handler, std::function<void()> fallback)
{
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    std::function<void()> run = handler ? std::move(handler) : std::move(fallback);
    QObject::connect(action, &QAction::triggered, action, [run] {
        try {
            run();
        } catch (const std::exception& e) {
            logshellfault(QStringLiteral("Tmainform.videoaction : "), e);
        }
    });
}

} // namespace

void Tmainform::setvideodownloadexecute(std::function<void()> handler)
{
    QPointer<Tmainform> self(this);
    sethandler(videoaction(this, videodownload, "videodownload", QStringLiteral("Video Download")), std::move(handler),
               [self] {
                   if (self)
                       self->videodownloadExecute();
               });
}

void Tmainform::setvideoreplayexecute(std::function<void()> handler)
{
    QPointer<Tmainform> self(this);
    sethandler(videoaction(this, videoreplay, "videoreplay", QStringLiteral("Video Replay")), std::move(handler),
               [self] {
                   if (self)
                       self->videoreplayExecute();
               });
}

void Tmainform::videodownloadExecute()
{
    ++videodownloaddefaultcount;
    vo::debuglog::message(QStringLiteral("Tmainform.videodownloadExecute"));
}

void Tmainform::videoreplayExecute()
{
    ++videoreplaydefaultcount;
    vo::debuglog::message(QStringLiteral("Tmainform.videoreplayExecute"));
}
