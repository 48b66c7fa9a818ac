// The program vidadev-oruz.

#include "admin/siteadminfrme.h"
#include "assets/assetidentifyfrm.h"
#include "assets/assetlistfrme.h"
#include "assets/infopanelsfrme.h"
#include "assets/videoframedebug.h"
#include "assets/assetmanagefrme.h"
#include "comms/commsobject_engine.h"
#include "data/dataservices.h"
#include "data/options.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "history/mapmovementfrm.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/logonfrm.h"
#include "shell/mapframeservices_shell.h"
#include "shell/shellpanels.h"
#include "shell/sqlqueryfrm.h"
#include "shell/stallprobe.h"
#include "shell/velmora.h"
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

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QTimer>

#include <cstring>

#ifndef VO_PROGRAM_VERSION
#define VO_PROGRAM_VERSION "1.0.0"
#endif

namespace {

// The main window's browser pool: the web map library's pool, reached by every
// map frame's bridge as the process-wide mappool while it lives. The window
// hands it the map page file as the property "googlemapfile".
class amainmappool : public QObject, public amapbrowserpool
{
public:
    amainmappool(QWidget* holder, auniversalerrorwrite fault)
        : fpool(holder, [fault](const QString& text) {
              if (fault)
                  fault(text, nullptr);
          })
    {
        fpool.setGoogleAPIKey(options().mapservicekey());
        fpool.setisDeveloper(options().developer);
        mappool = &fpool;
    }
    ~amainmappool() override
    {
        if (mappool == &fpool)
            mappool = nullptr;
    }
    void CloseAllBrowsers() override { fpool.CloseAllBrowsers(); }
    int NoOfBrowsers() const override { return fpool.NoOfBrowsers(); }
    int NoOfAvailableBrowsers() const override { return fpool.NoOfAvailableBrowsers(); }
    void CloseAvailableBrowsers() override { fpool.CloseAvailableBrowsers(); }
    void setOnBrowserCountChange(std::function<void()> proc) override
    {
        fpool.fonbrowsercountchange = [proc = std::move(proc)](tmapbrowserpool*) {
            if (proc)
                proc();
        };
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "googlemapfile")
            fpool.setGoogleMapFile(property("googlemapfile").toString());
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
        f->DeviceType = std::uint8_t(d.fdevicetype);
    }
    void showform() override { fslot.showform(); }

private:
    ttestvideoformslot fslot;
};

} // namespace

int main(int argc, char** argv)
{
    bool demologon = false;
    const char* stallprobefile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo-logon") == 0)
            demologon = true;
        else if (std::strcmp(argv[i], "--stall-probe") == 0 && i + 1 < argc)
            stallprobefile = argv[++i];
        else if (std::strcmp(argv[i], "--log-stderr") == 0)
            vo::debuglog::setStderr(true);
    }
    vo::debuglog::setEnabled(true);

    // Nothing else is done before this instance knows it may run.
    const std::unique_ptr<QLockFile> instance = acquiresingleinstance();
    if (!instance)
        return 0;

    // Qt 6.4's dock widgets cannot dock a floated panel again under Wayland:
    // ask for XWayland unless the platform was chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // For measuring how long the window's thread is kept from its events.
    if (stallprobefile)
        astallprobe::startwritingto(QString::fromLocal8Bit(stallprobefile), &app);
    // The panel libraries put their factories into the shell's registry.
    registerassetlistframe();
    registerinfopanelframe();
    registertrackinginfoframe();
    registermapinfoframe();
    registerassetsingleviewframe();
    registermaptrackframe();
    registermapframeservices();
    registergooglemapfuncframe();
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
    settestvideoformfactory([](QWidget* owner) { return new atestvideoformwindow(owner); });
    registerliveviews();
    registerassetliveviewdrops();
    // The decode and draw engine: every stream's windows get players, and the
    // data module gets its shared image engine.
    registervideoplayerfactory(zqvideostreamplayerobj::factory());
    registervideoimageenginefactory(zqvideoimageengine::factory());
    amainblockoptions mb;
    mb.programversion = QStringLiteral(VO_PROGRAM_VERSION);
    if (demologon) {
        // The demonstration presses "Login" once, with the password from the
        // environment, and only towards a hub on this machine.
        mb.firstlogon = [](QWidget* owner) {
            Tlogonform form(owner, commsengine, &options());
            logonform = &form;
            QTimer::singleShot(0, &form, [&form] {
                const QByteArray password = qgetenv("VO_DEMO_PASSWORD");
                if (!isloopbackhost(options().hostname)) {
                    form.setrunlabel(QStringLiteral("Demonstration log-on only to a hub on this machine"));
                    vo::debuglog::message(QStringLiteral("demo-logon refused: host is not a loopback address"));
                    return;
                }
                if (password.isEmpty())
                    return;
                form.passwordbox->setText(QString::fromUtf8(password));
                form.logonbtnClick();
            });
            form.exec();
            logonform = nullptr;
            return form.loginresult;
        };
    }
    const int code = runmainblock(mb);
    return code;
}
