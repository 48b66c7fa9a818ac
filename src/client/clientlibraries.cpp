// The client program's panel libraries and engines, registered with the shell.
#include "client/clientlibraries.h"

#include "admin/siteadminfrme.h"
#include "assets/assetidentifyfrm.h"
#include "assets/assetlistfrme.h"
#include "assets/infopanelsfrme.h"
#include "assets/videoframedebug.h"
#include "assets/assetmanagefrme.h"
#include "data/options.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "history/mapmovementfrm.h"
#include "shell/appfrm.h"
#include "shell/mapframeservices_shell.h"
#include "shell/shellpanels.h"
#include "shell/sqlqueryfrm.h"
#include "tracking/assetsingleviewfrme.h"
#include "tracking/mapinfofrme.h"
#include "tracking/maptrackfrme.h"
#include "tracking/trackingInfoFrme.h"
#include "video/recorded/videorecorded.h"
#include "video/recorded/videoexportfrm.h"
#include "video/recorded/snapshotviewfrme.h"
#include "video/engine/nvnetconsolefunc.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_player.h"
#include "video/viewing/testvideofrm.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"
#include "assets/assetliveviewdrop.h"
#include "webmap/googlemapfunc.h"
#include "webpanel/googlemapfuncfrme.h"

#include <QDynamicPropertyChangeEvent>

namespace {

// The main window's browser pool: the web map library's pool, reached by every
// map frame's bridge as the process-wide mappool while it lives. The window
// hands it the map page file as the property "googlemapfile".
class amainmappool : public QObject, public amapbrowserpool
{
public:
    // The pool reports text only, so the wrapper passes no exception object on, and an empty fault
    // procedure is simply skipped.
    amainmappool(QWidget* holder, auniversalerrorwrite fault)
        : fpool(holder, [fault](const QString& text) {
              if (fault)
                  fault(text, nullptr);
          })
    {
        fpool.setGoogleAPIKey(options().mapservicekey());
        fpool.setisDeveloper(options().developer);
        // Published last, after the key and the developer flag are set, so whoever reaches the
        // pool through mappool finds it configured.
        mappool = &fpool;
    }
    ~amainmappool() override
    {
        // Another holder may have put its own pool in place since; the pointer is cleared only
        // while it still names this one, so destroying an older pool does not unhook a newer one.
        if (mappool == &fpool)
            mappool = nullptr;
    }
    void CloseAllBrowsers() override { fpool.CloseAllBrowsers(); }
    int NoOfBrowsers() const override { return fpool.NoOfBrowsers(); }
    int NoOfAvailableBrowsers() const override { return fpool.NoOfAvailableBrowsers(); }
    void CloseAvailableBrowsers() override { fpool.CloseAvailableBrowsers(); }
    void setOnBrowserCountChange(std::function<void()> proc) override
    {
        // The pool's own argument is dropped, as the interface's callback takes none. An empty
        // procedure is accepted and turns the notice into a no-op.
        fpool.fonbrowsercountchange = [proc = std::move(proc)](tmapbrowserpool*) {
            if (proc)
                proc();
        };
    }

protected:
    bool event(QEvent* e) override
    {
        // Qt sends this event for properties set by name without being declared on the class, so
        // the shell can hand over the file without knowing this type. The cast is valid only after
        // the type check, and the value is read back because the event carries just the name.
        if (e->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "googlemapfile")
            fpool.setGoogleMapFile(property("googlemapfile").toString());
        // The base class still sees the event, also when the property was handled above.
        return QObject::event(e);
    }

private:
    tmapbrowserpool fpool;
};

// "Video Frame Debug" of the asset list: the video test form, filled with the
// asset's details.
class atestvideoformwindow final : public atestvideoform
{
public:
    explicit atestvideoformwindow(QWidget* owner) : fslot(owner) {}
    void setdata(const atestvideoformdata& d) override
    {
        // The fields are written straight into the form the slot supplies, so setdata has to come
        // before showform for the form to open with this asset's details.
        Ttestvideoform* f = fslot.form();
        f->Assetid = d.fassetid;
        f->AssetName = d.fassetname;
        f->AssetOrgID = d.fassetorgid;
        f->Organisation = d.fassetorg;
        f->Server = d.fhost;
        f->ServerPort = d.fportno;
        f->UnitID = d.funitid;
        f->UnitMac = d.fmac;
        f->UnitConnectAddress = d.fconnectaddress;
        // The form keeps the device type as a plain byte, hence the explicit conversion from the
        // enumeration.
        f->DeviceType = std::uint8_t(d.fdevicetype);
    }
    void showform() override { fslot.showform(); }

private:
    ttestvideoformslot fslot;
};

} // namespace

void registerclientlibraries()
{
    registerassetlistframe();
    registerinfopanelframe();
    registertrackinginfoframe();
    registermapinfoframe();
    registerassetsingleviewframe();
    registermaptrackframe();
    registermapframeservices();
    registergooglemapfuncframe();
    // The shell holds the pool as a plain QObject. Since make_shared creates the real type,
    // releasing the last reference runs amainmappool's destructor, which takes mappool back.
    registermappool([](QWidget* holder, auniversalerrorwrite fault) -> std::shared_ptr<QObject> {
        return std::make_shared<amainmappool>(holder, std::move(fault));
    });
    registerassetmanageframe();
    registersiteadminframe();
    registermapmovementframe();
    registerassetidentifyform();
    registersqlqueryformfactory();
    registervideorecorded();
    registervideoexportform();
    registersnapshotscan();
    registermdvrconsoleopener(&openmdvrconsoleform);
    registerreportselectframe();
    registerreportviewerframe();
    registervideoviewing();
    // The raw pointer returned here ends up in the unique_ptr of the test form's slot, which
    // deletes it; the owner window is only passed on to the form slot.
    settestvideoformfactory([](QWidget* owner) { return new atestvideoformwindow(owner); });
    registerliveviews();
    registerassetliveviewdrops();
    // The decode and draw engine: every stream's windows get players, and the
    // data module gets its shared image engine.
    registervideoplayerfactory(zqvideostreamplayerobj::factory());
    // Players and image engine are registered as two separate factories, both from the engine's
    // own classes; replacing the engine means changing both lines.
    registervideoimageenginefactory(zqvideoimageengine::factory());
}
