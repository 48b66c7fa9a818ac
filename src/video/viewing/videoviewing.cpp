// The video library's registration: the video panel and the "Videos" list
// for the main window, the channel picker for the asset panels, the main
// window's player of stored video files, and the engine's players.

#include "video/viewing/videoAVselectfrme.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videoholdfrme.h"

#include "data/datasystem.h"
#include "data/globals.h"
#include "data/faultlog.h"
#include "platform/docking/docksite.h"
#include "shell/mainformservices.h"
#include "shell/mainfrm.h"
#include "shell/storedvideoservices.h"

#include <QDockWidget>

void registervideoengineplayers();

namespace {

// The stored-video file the main window asks to play: a panel at the end of
// the "Videos" list, set up as the file's kind needs, and started.
bool playstoredvideo(const avideopanelplay& play)
{
    auto* window = dynamic_cast<Tmainform*>(mainformservices());
    Tvideoholdframe* hold = window ? dynamic_cast<Tvideoholdframe*>(window->videoholdframe()) : nullptr;
    if (!hold)
        return false;
    try {
        if (QDockWidget* dock = dockpanelof(hold)) {
            dock->setVisible(true);
            if (vo::docking::adocksite* site = vo::docking::adocksite::siteof(dock); site && site->autohidden(dock))
                site->setautohide(dock, false);
        }
        auto* v = dynamic_cast<Tvideoframe*>(hold->addvideo());
        if (!v)
            return false;
        const avideofileref& f = play.file;
        v->setassetcaption(play.caption);
        v->fImageEngine = datasystem ? datasystem->ImageEngine.get() : nullptr;
        if (play.requesttype == vcrlocalfileplay) {
            v->VideoFile = play.streamfilename;
            v->VideoFileFolder = play.streamfilelocation;
            v->DeletLocalFile = play.deletefileonexit;
        } else {
            v->VideoFile = play.streamfilename;
            v->fhost = f.serveraddress;
            v->fportno = f.serverport;
            v->setchannel(f.channel);
            v->setstarttime(f.starttime);
            v->setendtime(f.endtime);
            v->funitid = f.unitid;
            v->fassetid = f.assetid;
            v->fassetname = f.assetname;
            v->fassetorg = f.orgname;
            v->fassetorgid = f.orgid;
            v->DeviceID = f.deviceid;
            v->Replayref = f.requestref;
            v->DownloadRef = f.downloadref;
            v->SyncVideoCode = f.syncref;
        }
        v->setrequesttype(play.requesttype);
        v->start();
        return true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideoholdframe.playvideo : ") + QString::fromUtf8(e.what()), &e);
        return false;
    }
}

} // namespace

void registervideoviewing()
{
    registervideoengineplayers();
    registershellpanel(spkvideo, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tvideoframe>(owner);
    });
    registershellpanel(spkvideohold, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tvideoholdframe>(owner);
    });
    registervideoavselectframe();
    astoredvideoservices services;
    services.playvideo = playstoredvideo;
    registerstoredvideoservices(services);
}
