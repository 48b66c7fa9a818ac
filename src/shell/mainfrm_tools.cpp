// The system menu and the small tool launchers of the main window: which
// items an operator sees, the SMS window, the comms-number look-ups, the MDVR
// consoles the asset lists and grids open for a recorder, and "Layout" >
// "Clear" of the debug menu, and the "Data Folders" editor of the setup menu.

#include "shell/mainfrm.h"

#include "gis/mapmanagefrm.h"
#include "gis/tatukgisfunc.h"

#include "data/datasystem.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsmsgfrm.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/shellpanels.h"
#include "video/engine/nvnetconsolefunc.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QDockWidget>
#include <QMenu>

namespace {

// Request type behind "Find Asset From Comms No". The opener takes it as a plain int, so the
// compiler does not check that it and the next constant agree with the dialog.
constexpr int kaidrtlinked = 0;
constexpr int kaidrtdevishist = 1;

// The second argument is a bit position, not a mask: rights 0x0008 with bit 3 gives true, with bit
// 2 false. Positions 0 to 15 are meaningful for a 16-bit set.
bool hasright(std::uint16_t rights, int bit) { return (rights >> bit) & 1U; }

} // namespace

// All three tests must hold: system user level, the admin right, and one of two function levels. A
// supervisor passes as well as an administrator.
bool systemadministrator(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t userfunctions)
{
    return userlevel == ulsystem && hasright(userfunctions, ufadmin)
           && (functionlevel == fladministrator || functionlevel == flsupervisor);
}

// Works from its arguments alone, so the rules can be checked without a window or the global
// options. SystemMenuPopup applies the result.
asystemmenuvisibility systemmenuvisibility(std::uint8_t userlevel, std::uint8_t functionlevel,
                                           std::uint16_t userfunctions, bool developer)
{
    asystemmenuvisibility v;
    v.poiaoi = hasright(userfunctions, ufPOIAOI);
    v.servervideo = systemadministrator(userlevel, functionlevel, userfunctions);
    v.sendsms = hasright(userfunctions, ufsendsms);
    // Goes by user level and the developer flag; unlike the other three, no bit of userfunctions
    // is consulted.
    v.reportviewer = userlevel == ulsystem && developer;
    return v;
}

// Creates the items once and hides none of them; visibility is left to SystemMenuPopup. Calling it
// again is harmless, because each of the two menus has its own guard.
void Tmainform::buildsystemmenu()
{
    // Takes a member function pointer so that each entry is one call. Passing the window as
    // context ends the connection when the window goes, and the object name lets an item be found
    // by name.
    const auto item = [this](QMenu* menu, const char* name, const QString& text, void (Tmainform::*handler)()) {
        QAction* a = menu->addAction(text, this, [this, handler] { (this->*handler)(); });
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    const auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Guarded apart from the system menu, so the debug submenu is still built when there is no
    // system menu, or when that menu has been filled already.
    if (debugmenu && !layoutmenu) {
        layoutmenu = debugmenu->addMenu(QStringLiteral("Layout"));
        layoutmenu->setObjectName(QStringLiteral("layoutmenu"));
        item(layoutmenu, "layoutclear", QStringLiteral("Clear"), &Tmainform::layoutclearClick);
    }
    // PlayLocalVideoFile1 doubles as the "already built" mark. Without this test a second call
    // would add every item again and connect aboutToShow twice.
    if (!systemmenu || PlayLocalVideoFile1)
        return;
    QMenu* m = systemmenu;
    // Added directly rather than through the helper, because its handler takes an argument and
    // does not fit the helper's pointer type.
    ReportsSystemMenu = m->addAction(QStringLiteral("Reports"), this, [this] { ReportsSystemMenuClick(this); });
    ReportsSystemMenu->setObjectName(QStringLiteral("ReportsSystemMenu"));
    PointsandAreasofInterest1 = item(m, "PointsandAreasofInterest1", QStringLiteral("Points and Areas of Interest"),
                                     &Tmainform::PointsandAreasofInterest1Click);
    PlayLocalVideoFile1 =
        item(m, "PlayLocalVideoFile1", QStringLiteral("Play Local Video File"), &Tmainform::PlayLocalVideoFile1Click);
    ExportLocalVideoFile1 = item(m, "ExportLocalVideoFile1", QStringLiteral("Convert Local Video File"),
                                 &Tmainform::ExportLocalVideoFile1Click);
    LoadSnapshotCatalogmenu = item(m, "LoadSnapshotCatalogmenu", QStringLiteral("Load Snapshot Catalog"),
                                   &Tmainform::LoadSnapshotCatalogmenuClick);
    VideoTools1 = m->addMenu(QStringLiteral("Video Tools"));
    VideoTools1->setObjectName(QStringLiteral("VideoTools1"));
    PlayGen3VideoFile1 = item(VideoTools1, "PlayGen3VideoFile1", QStringLiteral("Play Gen3 Video File"),
                              &Tmainform::PlayGen3VideoFile1Click);
    ConvertGen3VideoFile1 = item(VideoTools1, "ConvertGen3VideoFile1", QStringLiteral("Convert Gen3 Video File"),
                                 &Tmainform::ConvertGen3VideoFile1Click);
    // N4 and N5 are kept in members because they are hidden together with the server video items;
    // otherwise stray lines would remain in the submenu.
    N4 = separator(VideoTools1, "N4");
    PlayServerVideoFile1 = item(VideoTools1, "PlayServerVideoFile1", QStringLiteral("Play Server Video File"),
                                &Tmainform::PlayServerVideoFile1Click);
    ConvertServerVideoFile1 = item(VideoTools1, "ConvertServerVideoFile1",
                                   QStringLiteral("Convert Server Video File"), &Tmainform::ConvertServerVideoFile1Click);
    reindexvideofilemenu = item(VideoTools1, "reindexvideofilemenu", QStringLiteral("Re-Index Video File"),
                                &Tmainform::reindexvideofilemenuClick);
    N5 = separator(VideoTools1, "N5");
    ExtractAudio1 = item(VideoTools1, "ExtractAudio1", QStringLiteral("Extract Audio"), &Tmainform::ExtractAudio1Click);
    N6 = separator(m, "N6");
    SendSMSMessage1 =
        item(m, "SendSMSMessage1", QStringLiteral("Send SMS Message"), &Tmainform::SendSMSMessage1Click);
    ReportViewerMenu =
        item(m, "ReportViewerMenu", QStringLiteral("Report Viewer"), &Tmainform::ReportViewerMenuClick);
    AdminToolsmenu = m->addMenu(QStringLiteral("Admin Tools"));
    AdminToolsmenu->setObjectName(QStringLiteral("AdminToolsmenu"));
    FindAssetFromcommsnomenu = item(AdminToolsmenu, "FindAssetFromcommsnomenu",
                                    QStringLiteral("Find Asset From Comms No"),
                                    &Tmainform::FindAssetFromcommsnomenuClick);
    CommsNoAssetHistory1 = item(AdminToolsmenu, "CommsNoAssetHistory1", QStringLiteral("Comms No Asset History"),
                                &Tmainform::CommsNoAssetHistory1Click);
    m->addSeparator();
    // Rights are read again at each opening, so a change in the options shows up the next time the
    // menu opens, with no rebuild.
    connect(m, &QMenu::aboutToShow, this, [this] { SystemMenuPopup(); });
}

void Tmainform::SystemMenuPopup()
{
    try {
        // The builder sets this pointer and the ones used below in a single pass, so null here
        // means there are no items to adjust.
        if (!PlayLocalVideoFile1)
            return;
        const aoptionsobj& o = options();
        const asystemmenuvisibility v =
            systemmenuvisibility(o.userlevel, o.functionlevel, o.userfunctions, o.developer);
        PointsandAreasofInterest1->setVisible(v.poiaoi);
        // The two Gen3 items are not in this list, so the Video Tools submenu still has entries
        // for an operator without server video rights.
        for (QAction* a : {N4, PlayServerVideoFile1, ConvertServerVideoFile1, reindexvideofilemenu, N5, ExtractAudio1})
            a->setVisible(v.servervideo);
        // A submenu's entry is hidden through its menuAction; calling setVisible on the QMenu
        // itself would act on the popup window instead.
        AdminToolsmenu->menuAction()->setVisible(v.servervideo);
        SendSMSMessage1->setVisible(v.sendsms);
        ReportViewerMenu->setVisible(v.reportviewer);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.SystemMenuPopup : "), e);
    }
}

void Tmainform::SendSMSMessage1Click()
{
    try {
        showsmsmsgform(this, fcommsengine);
    } catch (const std::exception& e) {
        // Exceptions end here, as in the other handlers, because Qt does not support throwing out
        // of a slot into its event loop.
        logshellfault(QStringLiteral("Tmainform.SendSMSMessage1Click : "), e);
    }
}

namespace {

// Shared by both comms-number items, which differ only in requesttype. The method name serves the
// log texts alone, so a fault can be traced to the item that was clicked.
void openassetidentify(Tmainform* form, const char* method, int requesttype)
{
    try {
        // The dialog's library registers its opener unless the window has its own.
        const auto opener = form->fopenassetidentify ? form->fopenassetidentify : assetidentifyopener();
        // With no opener the click leaves a log entry and opens nothing.
        if (!opener) {
            logpanelnotavailable(method, "Tassetidentifyform");
            return;
        }
        opener(form, requesttype);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.") + QString::fromLatin1(method) + QStringLiteral(" : "), e);
    }
}

} // namespace

void Tmainform::FindAssetFromcommsnomenuClick()
{
    openassetidentify(this, "FindAssetFromcommsnomenuClick", kaidrtlinked);
}

void Tmainform::CommsNoAssetHistory1Click()
{
    openassetidentify(this, "CommsNoAssetHistory1Click", kaidrtdevishist);
}

namespace {

// The recorder's details for a console, or nothing when it is off line (told).
bool readmdvrdetails(Tmainform* form, std::uint32_t assetid, adevicetype type, amdvrconsoledetails& d)
{
    zqvideodetailsrecord video;
    // The window's own hook takes precedence over the asset table. If neither exists, the record
    // stays as constructed and the test below decides.
    if (form->fgetassetvideodata)
        video = form->fgetassetvideodata(assetid);
    else if (datasystem && datasystem->AssetTableManager)
        video = datasystem->AssetTableManager->getassetvideodata(assetid);
    // An invalid record and a disconnected recorder are treated alike: the operator gets the same
    // message, and the false result makes openmdvrconsole stop before any console opens.
    if (!video.valid || !video.connected) {
        const QString text = QStringLiteral("Asset is currently Off-Line");
        if (form->fshowmessage)
            form->fshowmessage(text, false);
        else if (datasystem)
            datasystem->showInfoMessage(text, ttiinfo, false);
        return false;
    }
    zqassetdetailsrecord asset;
    if (form->fgetassetdetails)
        asset = form->fgetassetdetails(assetid);
    else if (datasystem && datasystem->AssetTableManager)
        asset = datasystem->AssetTableManager->getassetdetails(assetid);
    d.assetid = assetid;
    d.assetname = asset.assetname;
    // The info text holds several values that are picked out by tag number: 1 is the unit id, 2
    // the mac and 3 the connect address. Changing a number silently fills the wrong field.
    d.unitid = getxmltag(video.info, 1);
    d.mac = getxmltag(video.info, 2);
    d.connectaddress = getxmltag(video.info, 3);
    d.devicetype = type;
    d.orgname = asset.orgname;
    d.hosts = video.server;
    d.port = video.port;
    // The video device's version wins, with the general device version as fallback: an empty
    // videodevversion and a devversion of "2.1" give "2.1".
    d.firmware = asset.videodevversion.isEmpty() ? asset.devversion : asset.videodevversion;
    return true;
}

// Common path of both consoles: gather the details, then hand them to the window's hook or,
// failing that, to the registered opener. The drivemanager flag selects the console and the names
// used in the log.
void openmdvrconsole(Tmainform* form, std::uint32_t assetid, adevicetype type, bool drivemanager)
{
    const char* method = drivemanager ? "openMDVRDriveManager" : "openMDVRRemotedebugger";
    try {
        amdvrconsoledetails d;
        if (!readmdvrdetails(form, assetid, type, d))
            return;
        // Only the drive manager is given the firmware version. Clearing it before the split below
        // makes the hook and the opener see the same value.
        if (!drivemanager)
            d.firmware.clear();
        if (form->fopenmdvrconsole) {
            form->fopenmdvrconsole(form, drivemanager, d);
            return;
        }
        // Looked up at each call rather than stored, so an opener registered after the window was
        // created is still found.
        const amdvrconsoleopener opener = mdvrconsoleopener();
        if (!opener) {
            logpanelnotavailable(method, drivemanager ? "Tmdvrhdddebugform" : "Tmdvrcommsform");
            return;
        }
        // The values are matched by position, and most of them are neighbouring strings, so two
        // swapped entries would still compile. Keep this order in step with the members of
        // amdvrconsolesetup.
        opener(form, drivemanager,
               amdvrconsolesetup{d.assetid, d.assetname, d.unitid, d.mac, d.connectaddress, d.orgname, d.hosts,
                                 d.firmware, d.port, d.devicetype});
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.") + QString::fromLatin1(method) + QStringLiteral(" : "), e);
    }
}

} // namespace

void Tmainform::openMDVRRemotedebugger(std::uint32_t passetid, adevicetype pdevicetype)
{
    openmdvrconsole(this, passetid, pdevicetype, false);
}

void Tmainform::openMDVRDriveManager(std::uint32_t passetid, adevicetype pdevicetype)
{
    openmdvrconsole(this, passetid, pdevicetype, true);
}

void Tmainform::layoutclearClick()
{
    try {
        if (!maindocksite)
            return;
        for (QDockWidget* p : maindocksite->panels())
            maindocksite->closepanel(p);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.layoutclearClick : "), e);
    }
}

// ---------------------------------------------------------------- data folders

namespace {

// The hook receives the error flag as it is, while the data system's last argument is its
// opposite: true for information, false for an error.
void tellmessage(Tmainform* form, const QString& text, bool error)
{
    if (form->fshowmessage)
        form->fshowmessage(text, error);
    else if (datasystem)
        datasystem->showInfoMessage(text, error ? ttierror : ttiinfo, !error);
}

// Only case is ignored: "D:/Maps" equals "d:/maps", but "D:/Maps/" counts as a different folder. A
// change of case alone is therefore no change.
bool samefolder(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// Lets the operator edit both folders, stores what changed, then follows one of two paths: a new
// data folder ends in a log-off, while a new map folder alone is applied to the running window.
void Tmainform::DataFolders1Click()
{
    try {
        aoptionsobj& o = options();
        const auto errors = [](const QString& text, const std::exception*) {
            logfaults(QStringLiteral("Tmainform.DataFolders1Click : ") + text);
        };
        // The dialog checks that a changed folder can be made before it closes,
        // so a refused folder changes nothing.
        const auto validate = [](Taddeditform* d) {
            // Gives the index of the first refused field, or -1 when all pass: a bad map folder
            // beside a good data folder gives 1.
            for (int i = 0; i < d->fieldcount(); ++i) {
                taeditobject* f = d->field(i);
                const QString folder = f->Data.trimmed();
                // Unchanged folders are skipped, so nothing is created for them and an old folder
                // that cannot be reached does not block the other field.
                if (samefolder(folder, f->OldData))
                    continue;
                // mkpath creates missing parents and also succeeds when the folder already exists.
                // It does create the folder, so an accepted path is on disk before the options
                // change.
                if (folder.isEmpty() || !QDir().mkpath(folder)) {
                    f->errormsg = QStringLiteral("Unable to create folder ") + folder;
                    return i;
                }
            }
            return -1;
        };
        // The QPointer turns null if the dialog is destroyed elsewhere, which the test after exec
        // relies on.
        QPointer<Taddeditform> dialog = openaddedit(this, efuncedit, QString(), {}, validate, errors);
        if (!dialog) {
            tellmessage(this, QStringLiteral("Error : Unable to create Data Folders editor"), true);
            return;
        }
        dialog->flocaladdedit = true;
        dialog->fmanualclose = true;
        dialog->setWindowTitle(QStringLiteral("Data Folders"));
        const taespinrecord spin = buildspinrecord();
        // The order of these two calls fixes the indexes read back below: field(0) is the data
        // folder and field(1) the map folder.
        dialog->addeditobject(QStringLiteral("Data Folder"), QString(), o.scratchfolder, o.scratchfolder,
                              QStringLiteral("scratchfolder"), QString(), 250, spin, etfolder);
        dialog->addeditobject(QStringLiteral("Map Folder"), QString(), o.mapfolder, o.mapfolder,
                              QStringLiteral("mapfolder"), QString(), 250, spin, etfolder);
        const bool accepted = fexecdatafolders ? fexecdatafolders(dialog) : dialog->exec() == QDialog::Accepted;
        // exec runs its own event loop, in which the dialog can be destroyed. Its fields must not
        // be read then.
        if (!dialog)
            return;
        const QString newdata = dialog->field(0)->Data.trimmed();
        const QString newmap = dialog->field(1)->Data.trimmed();
        // The texts are copied out first because the fields go with the dialog. Deleting before
        // the accepted test frees it on cancel too.
        delete dialog.data();
        if (!accepted)
            return;
        // An empty entry counts as unchanged, so a blank field cannot wipe a stored folder.
        const bool datachanged = !newdata.isEmpty() && !samefolder(newdata, o.scratchfolder);
        const bool mapchanged = !newmap.isEmpty() && !samefolder(newmap, o.mapfolder);
        if (!datachanged && !mapchanged)
            return;
        // Copied before the option is overwritten, since the clean-up after the window closes
        // needs the old path.
        const QString olddata = o.scratchfolder;
        if (datachanged) {
            // The three working folders follow the data folder: "D:/Track" gives
            // "D:/Track/MapData", "D:/Track/PositionData" and "D:/Track/TempFiles". All four are
            // set before validatefolders runs.
            o.scratchfolder = newdata;
            o.movementfolder = newdata + QStringLiteral("/MapData");
            o.positionfolder = newdata + QStringLiteral("/PositionData");
            o.tmpfilesfolder = newdata + QStringLiteral("/TempFiles");
            validatefolders();
        }
        if (mapchanged)
            o.mapfolder = newmap;
        // Saving comes before the paths divide, so a map folder changed together with the data
        // folder is stored even though the log-off path returns early.
        o.save(QStringLiteral("datamanagement"));
        if (datachanged) {
            // The panels of this log-on stand on the open data module: a new
            // log-on opens the new folder with every hook of the set-up in
            // place. The old folder's databases go once this window has closed
            // its own.
            vo::debuglog::value(QStringLiteral("DataFolders1Click Data Folder"), newdata);
            // The path is captured by value because this function has long returned when the
            // signal fires. destroyed is emitted from the QObject destructor, when the main
            // window's own members are gone, so the lambda must not use the window.
            connect(this, &QObject::destroyed, [olddata] { deletesystemdatabases(olddata); });
            if (fdatafolderlogoff)
                fdatafolderlogoff();
            else
                LogoffActionExecute();
            return;
        }
        // Only a map change gets this far, so newmap is neither empty nor the old folder. The
        // engine keeps its present root if the folder has vanished since the dialog checked it.
        if (mapengine && QDir(newmap).exists())
            mapengine->setrootfolder(newmap);
        validatemaphtmpages();
        mapupdateuserview = false;
        mapupdateforcevalidate = false;
        startmapcheck();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.DataFolders1Click : "), e);
    }
}

// ---------------------------------------------------------------- map management

void Tmainform::MapManagementactionExecute()
{
    try {
        if (stopping)
            return;
        tobjectstype kind = mmotunknown;
        std::uint32_t id = activeid;
        QString name = activedesc;
        // Translates the selected node into the form's object kind. mmotunknown never reaches the
        // form, because any type not listed returns without opening it.
        switch (activetype) {
        case dosystem:
            kind = mmotsystem;
            // The system node replaces the active id and description with 0 and a fixed name; the
            // other kinds pass on those of the selection.
            id = 0;
            name = QStringLiteral("System");
            break;
        case doagent:
        case dosystemagent: kind = mmotagent; break;
        case doorg:
        case dosystemorg: kind = mmotorg; break;
        case doorgprofile: kind = mmotvprofile; break;
        default: return;
        }
        openmapmanageform(this, fcommsengine, siteadminservices(), kind, id, name);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.MapManagementactionExecute : "), e);
    }
}
