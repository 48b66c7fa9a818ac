#include "shell/mainfrm.h"

#include "gis/tatukgisfunc.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/HTMLDisplayfrm.h"
#include "data/commfunctions.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/busywindowfrm.h"
#include "foundation/filefunc.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "platform/db/sqlitedb.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "shell/appfrm.h"
#include "shell/callbackguard.h"
#include "shell/shellpanels.h"
#include "shell/updatechecker.h"
#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_live.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

amainformservices* gservices = nullptr;

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The "MainForm" section of "FormSettings.ini": the window's place and size.
QString formsettingsfile()
{
    return vo::paths::configDir() + QStringLiteral("/FormSettings.ini");
}

} // namespace

void setmainformservices(amainformservices* services)
{
    gservices = services;
}

amainformservices* mainformservices()
{
    return gservices;
}

// ---------------------------------------------------------------- creation

Tmainform::Tmainform(TClientCommsEngine* engine, std::function<void(QObject* thread)> mapcheck)
    : QMainWindow(nullptr), mapcheckproc(std::move(mapcheck)), fcommsengine(engine)
{
    setObjectName(QStringLiteral("mainform"));
    setWindowTitle(QStringLiteral("Velmora Video Tracking"));
    FormCreate();
}

Tmainform::~Tmainform()
{
    FormDestroy();
}

void Tmainform::logerror(const QString& where, const std::exception& e) const
{
    logfaults(where + messageof(e), &e);
}

QString Tmainform::datafolder() const
{
    return options().scratchfolder;
}

void Tmainform::buildtopbar()
{
    auto* bar = new QToolBar(QStringLiteral("Top Bar"), this);
    bar->setObjectName(QStringLiteral("topbar"));
    bar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, bar);
    const auto button = [this, bar](const QString& name, const QString& text, QMenu*& menu) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        menu = new QMenu(b);
        bar->addWidget(b);
        return b;
    };
    homebtn = button(QStringLiteral("homebtn"), QStringLiteral("Home"), homemenu);
    changepasswordaction = homemenu->addAction(QStringLiteral("Change Password"), this,
                                               [this] { changepasswordactionExecute(); });
    changepasswordaction->setObjectName(QStringLiteral("changepasswordaction"));
    googleapikeyitem = homemenu->addAction(QStringLiteral("Google API Key"), this, [this] { GoogleAPIKeymenuClick(); });
    homemenu->addAction(QStringLiteral("Log Off"), this, [] {
        if (appform)
            appform->executelogoff();
    });
    homemenu->addAction(QStringLiteral("Exit"), this, [this] { close(); });
    systemmenubtn = button(QStringLiteral("systemmenubtn"), QStringLiteral("System"), systemmenu);
    buildsystemmenu();
    // A home menu item: the update menus put it beside the map update check.
    // The recorder firmware update stays in the developer menu.
    checkforupdatesitem = new QAction(QStringLiteral("Check for Updates"), homemenu);
    checkforupdatesitem->setObjectName(QStringLiteral("CheckforUpdatesmenu"));
    checkforupdatesitem->setData(0);
    storedvideomenubtn = button(QStringLiteral("storedvideomenubtn"), QStringLiteral("Stored Videos"), storedvideomenu);
    setupmenubtn = button(QStringLiteral("setupmenubtn"), QStringLiteral("Setup"), setupmenu);
    setupmenu->addAction(QStringLiteral("Data Folders"), this, [this] { DataFolders1Click(); });
    debugmenubtn = button(QStringLiteral("debugmenubtn"), QStringLiteral("Debug"), debugmenu);
    debugmenu->addAction(QStringLiteral("Debug Log"), this,
                         [] { vo::debuglog::setEnabled(!vo::debuglog::isEnabled()); });
    buildsystemmenu();
    connect(homebtn, &QToolButton::clicked, this, [this] { homebtnClick(); });
    connect(systemmenubtn, &QToolButton::clicked, this, [this] { systemmenuclick(); });
    connect(storedvideomenubtn, &QToolButton::clicked, this, [this] { storedvideomenubtnClick(); });
    connect(setupmenubtn, &QToolButton::clicked, this, [this] { setupmenubtnClick(); });
    connect(debugmenubtn, &QToolButton::clicked, this, [this] { debugmenubtnClick(); });

    buildlayoutbuttons(bar);
    connect(fMapManagementaction, &QAction::triggered, this, [this] { MapManagementactionExecute(); });
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    mainspinner = new QLabel(bar);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setFixedWidth(24);
    bar->addWidget(mainspinner);
    commsled = new QLabel(bar);
    commsled->setObjectName(QStringLiteral("commsled"));
    commsled->setToolTip(QStringLiteral("Connected to Velmora Platform"));
    commsled->setFixedSize(24, 24);
    bar->addWidget(commsled);
}

void Tmainform::FormCreate()
{
    try {
        // 1. The fields of a new log-on.
        stopping = false;
        forcedclose = backdooractive = backdoorsetupvisible = backdoordebugvisible = false;
        profiledatareceived = updatecancelflag = forceupdateflag = false;
        mapupdateuserview = mapupdateforcevalidate = false;
        formdesignmode = fdmunknown;
        VideoResponseNo = 0;
        whatsnewflag = 0;
        firstcommsconnected = fcommsengine && fcommsengine->CommsActive();
        activetype = dounknown;
        monitorrecordtype = aotunknown;
        monitorrecordid = monitororgid = 0;
        monitorgroupid = 0;
        monitorcaption.clear();
        monitorimageid = 0;
        monitoruserpanel = false;
        userprofile = nullptr;
        mainsiteadminframe = nullptr;
        // The video menu's converters, reporting to the component error writer.
        storedvideo.convertGen3Videofile = [](const QString& source, const QString& folder, QString& error) {
            return convertGen3Videofile(source, folder, error, universalerror().callback());
        };
        storedvideo.convertServerVideofile = [](const QString& source, const QString& folder, QString& error) {
            return convertServerVideofile(source, folder, error, universalerror().callback());
        };
        storedvideo.extractaudiofromServerVideofile = [](const QString& source, const QString& folder, QString& error) {
            return extractaudiofromServerVideofile(source, folder, error, universalerror().callback());
        };
        storedvideo.ReindexVelmoraVideofile = [](const QString& file, QString& error) {
            return ReindexVelmoraVideofile(file, error, universalerror().callback());
        };
        storedvideo.newdownloadjob = newremotevideodownloadjob;
        overlaystoredvideoservices(storedvideo, registeredstoredvideoservices());
        buildtopbar();
        buildupdatemenus();
        builddevelopermenus();
        logofftimer = new QTimer(this);
        logofftimer->setInterval(100);
        connect(logofftimer, &QTimer::timeout, this, [this] { logofftimerTimer(); });
        forcedclosetimer = new QTimer(this);
        forcedclosetimer->setInterval(100);
        connect(forcedclosetimer, &QTimer::timeout, this, [this] { forcedclosetimerTimer(); });

        systemmessages = new tstackedmessagebox(this);
        systemmessages->setanchor(this);
        registersystemmessages(systemmessages);
        setmainformhost(this);
        setmainformservices(this);
        setmainformlaunchers(this);
        setreportwindowowner([]() -> QWidget* { return mainform; });

        // 2. and 3. The layout record's defaults; the window's place and size.
        setdefaultuserlayout();
        {
            vo::ini::IniFile ini(formsettingsfile());
            const int w = int(ini.ReadInteger("MainForm", "Width", 1200));
            const int h = int(ini.ReadInteger("MainForm", "Height", 800));
            resize(std::max(w, 400), std::max(h, 300));
            if (ini.ValueExists("MainForm", "Left") && ini.ValueExists("MainForm", "Top"))
                move(int(ini.ReadInteger("MainForm", "Left", 0)), int(ini.ReadInteger("MainForm", "Top", 0)));
            if (ini.ReadBool("MainForm", "Maximized", false))
                setWindowState(Qt::WindowMaximized);
        }

        // 4. to 6.
        validatefolders();
        validateCEFEXE();

        // 7. and 8. Map engine and browser pool, when their libraries are in.
        try {
            fmapengine = vozizuvavezovuv::Create(universalerror().callback());
            fmapengine->fmainstopping = [] { return appterminating.load() || QCoreApplication::closingDown(); };
            mapengine = fmapengine.get();
            fmapengine->setrootfolder(options().mapfolder);
        } catch (const std::exception& e) {
            mapengine = nullptr;
            fmapengine.reset();
            logerror(QStringLiteral("Tmainform.FormCreate Create mapengine : "), e);
        }
        mapholder = new QWidget(this);
        mapholder->setObjectName(QStringLiteral("mapholdingpanel"));
        mapholder->hide();
        try {
            if (const amappoolfactory factory = mappoolfactory())
                mappool = factory(mapholder, universalerror().callback());
        } catch (const std::exception& e) {
            mappool.reset();
            logerror(QStringLiteral("Tmainform.FormCreate Create Mappool : "), e);
        }

        // 9. and 10.
        validatevideodlls();
        // The one live stream manager, before the data module is made, so that
        // its position intake is pointed at the asset table manager. It goes
        // with the window's children, after the data module has let it go.
        if (!livevideomanager) {
            livevideomanager = new zqlivevideostreammanager(universalerror().callback());
            registerlivestreammanager(livevideomanager);
            connect(new QObject(this), &QObject::destroyed, [] {
                registerlivestreammanager(nullptr);
                delete std::exchange(livevideomanager, nullptr);
            });
        }
        validatessldlls();
        if (fcommsengine)
            commsfunctions = std::make_unique<zqcommfunctionobject>(universalerror().callback(), fcommsengine);
        GoogleBilling = new agooglebillingobject(universalerror().callback());
        {
            // The sender's thread reaches the general channel only through
            // this, under its lock; the tear-down closes it before the channel
            // leaves the engine.
            fusagechannel = std::make_shared<ausagechannel>();
            GoogleBilling->setsendtriggerproc(makegooglebillingsender(
                [channel = fusagechannel](const QString& msg, int timeoutms) {
                    std::lock_guard g(channel->lock);
                    return channel->comms && !channel->closed
                           && channel->comms->sendmessage(msg, false, std::uint32_t(timeoutms), false, 0);
                },
                [](const QString& text, const std::exception* e) {
                    logfaults(QStringLiteral("Tmainform.") + text, e);
                }));
        }
        requestcancellist.clear();

        // 11. Stale files of earlier runs.
        cleanstalefiles(true);

        // 12. The two request channels.
        if (fcommsengine) {
            QPointer<Tmainform> self(this);
            notifycomms = fcommsengine->addRequestObject(
                QStringLiteral("NOTIFY"), [this](const QString& t) { processnotifymessage(t); }, {}, {});
            requestcomms = fcommsengine->addRequestObject(
                QString(), [this](const QString& t) { processrequestmessage(t); },
                [this](zqClientRequestObject* s) { requesttimeoutproc(s); },
                [this](zqClientRequestObject* s) { requestcommscancel(s); });
            if (requestcomms) {
                {
                    std::lock_guard g(fusagechannel->lock);
                    fusagechannel->comms = requestcomms;
                }
                frequestcommsid = requestcomms->RequestID();
                requestcomms->setOnRequestsEmpty([this](zqClientRequestObject* s) { requestscompleted(s); });
            }
        }

        // 13.
        BusyThreadCounter = new zqthreadcontroller(
            [](const QString& text, const std::exception& e) { universalerror().writecomponenterror(text, &e); });

        // 14. The information strip and the main dock site.
        infostrip = new QWidget(this);
        infostrip->setObjectName(QStringLiteral("infostrip"));
        infostrip->setFixedHeight(140);
        auto* striplayout = new QVBoxLayout(infostrip);
        striplayout->setContentsMargins(0, 0, 0, 0);
        infopanel = createshellpanel(spkinfopanel, infostrip);
        infopanel->widget()->setObjectName(QStringLiteral("InformationPanelsFrame"));
        striplayout->addWidget(infopanel->widget());
        infostrip->hide();
        auto* centre = new QWidget(this);
        centre->setObjectName(QStringLiteral("maindocksite"));
        auto* centrelayout = new QVBoxLayout(centre);
        centrelayout->setContentsMargins(0, 0, 0, 0);
        centrelayout->addStretch(1);
        centrelayout->addWidget(infostrip);
        setCentralWidget(centre);
        setDockNestingEnabled(true);
        statusBar()->setObjectName(QStringLiteral("sbpanel"));
        setupbrowserindicator();

        // 15. to 17. The notification panel over the status bar with its list;
        // the hidden menus stay hidden until the levels show them.
        buildnotifypanel();
        settopbarbuttonvisible(setupmenubtn, false);
        settopbarbuttonvisible(debugmenubtn, false);
        // The focus hook, the information button and the launchers' menu items.
        setupfocustracking();

        // 18. The daily checks, hourly, the first run skipped.
        dailychecktimer = std::make_unique<tsimpletimethread>();
        dailychecktimer->setInterval(3600000);
        dailychecktimer->setSkipFirstExecute(true);
        {
            QPointer<Tmainform> self(this);
            dailychecktimer->setOnTimer([self](QObject*) {
                if (self && !self->stopping)
                    self->dailychecks();
            });
        }
        dailychecktimer->setactive(true);
        dailychecktimer->Start();

        // 19. The log-on set-up.
        setupsystem();

        // 20. The connection light.
        if (fcommsengine) {
            fcommsguard = std::make_shared<acallbackguard>();
            fcommsengine->setOnCommsActiveChange([this, guard = fcommsguard](TClientCommsEngine* e) {
                guard->run([this, e] { commsenginecommsstatus(e); });
            });
            commsenginecommsstatus(fcommsengine);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.FormCreate : "), e);
    }
}

void Tmainform::cleanstalefiles(bool withsubfolders)
{
    const aoptionsobj& o = options();
    // The masks apply only to the program's own data folder: a folder the
    // operator chose may hold files of theirs with these endings.
    const QString data = datafolder();
    if (!data.isEmpty() && QDir::cleanPath(data) == QDir::cleanPath(vo::paths::dataDir()))
        for (const char* mask : {"*.VDB", "*.ZIP", "*.XLS", "*.hdr", "*.vpf", "*.CSV"})
            cleanupfiles(data, QString::fromLatin1(mask), false);
    for (const QString& folder : {o.movementfolder, o.positionfolder})
        if (!folder.isEmpty() && QDir(folder).exists())
            cleanupfiles(folder, QStringLiteral("*"), false);
    if (!o.tmpfilesfolder.isEmpty() && QDir(o.tmpfilesfolder).exists())
        cleanupfiles(o.tmpfilesfolder, QStringLiteral("*"), withsubfolders);
    const QString video = data + QStringLiteral("/video");
    if (!data.isEmpty() && QDir(video).exists())
        cleanupfiles(video, QStringLiteral("*"), false);
}

void Tmainform::validatefolders()
{
    try {
        const aoptionsobj& o = options();
        for (const QString& folder : {o.scratchfolder, o.mapfolder, o.movementfolder, o.positionfolder,
                                      o.tmpfilesfolder, o.videosavefolder, o.reportfolder, o.videodllfolder,
                                      o.logfilesfolder})
            if (!folder.isEmpty())
                vo::paths::ensurePrivateDir(folder);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.validatefolders : "), e);
    }
}

// The browser runtime and the video and TLS libraries are the system's: the
// checks write nothing.
void Tmainform::validateCEFEXE() {}
void Tmainform::validatevideodlls() {}
void Tmainform::validatessldlls() {}

void Tmainform::validatemaphtmpages()
{
    try {
        if (options().skipupgrades)
            return;
        const QString google = options().mapfolder + QStringLiteral("/Google");
        QFile::remove(google + QStringLiteral("/gemap.htm"));
        QDir().mkpath(google);
        for (const char* name : {"googlemap.htm", "markerwithlabel.js", "markerclusterer.js"}) {
            const astoreditem item = storeditem(QStringLiteral(":/webmap/page/") + QLatin1String(name));
            if (!item.content.isEmpty())
                updatestoredfiles(item, QLatin1String(name), google, false);
        }
        // The page reads its icons only once it shows markers: they are drawn
        // and written off the window's thread, which the log-on keeps busy.
        if (datasystem)
            datasystem->buildstatusimages(google, true);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.validatemaphtmpages : "), e);
    }
}

// ---------------------------------------------------------------- maps ready, connection light

void Tmainform::mapsareready(QObject*)
{
    if (stopping)
        return;
    try {
        ++mapsarereadycount;
        vo::debuglog::message(QStringLiteral("mapsareready"));
        if (appform && !fmapsready)
            appform->loadchromeapp();
        aoptionsobj& o = options();
        // GMFilesOk keeps what the file check found.
        vo::debuglog::coloredMessage(0x008000, QStringLiteral("options.GMFilesOk=")
                                                   + (o.GMFilesOk ? QStringLiteral("True") : QStringLiteral("False")));
        if (mappool) {
            const QString page = o.mapfolder + QStringLiteral("/Google/googlemap.htm");
            // A first start (or a new map folder) has no page yet to load.
            if (!QFileInfo::exists(page))
                validatemaphtmpages();
            mappool->setProperty("googlemapfile", page);
        }
        // A later map check (a new map folder, the profile of a map update)
        // finds the maps ready again: the page follows the map folder, but the
        // layout and the monitored assets of the start-up are built once.
        if (!fmapsready) {
            fmapsready = true;
            startupwithmaps();
        }
        if (whatsnewflag >= 2)
            whatsnewflag -= 2;
        else
            whatsnewflag = 0;
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.mapsareready : "), e);
    }
}

void Tmainform::startupwithmaps()
{
    const aoptionsobj& o = options();
    setupprimarydockzones();
    setupformdesign(fdmmap);
    if (monitorrecordtype != aotunknown) {
        vo::debuglog::message(QStringLiteral("mapsareready Activate Current Assets to monitor"));
        if ((o.userlevel == ulorg || o.userlevel == uluser) && datasystem && datasystem->AssetTableManager)
            datasystem->AssetTableManager->requestassets(
                this, static_cast<aassetownertypes>(monitorrecordtype), monitorrecordid,
                [](QObject*) { vo::debuglog::message(QStringLiteral("PrimaryAssetsTablesLoaded")); },
                monitoruserpanel, true);
        activetype = dostartup;
        monitorassetsactionExecute(fmonitorassetsaction);
    }
    if (std::exchange(fassetspressed, false))
        assetlayoutbtnClick();
}

void Tmainform::commsenginecommsstatus(TClientCommsEngine* sender)
{
    try {
        if (!sender)
            return;
        const bool active = sender->CommsActive();
        QMetaObject::invokeMethod(
            this,
            [this, active] {
                if (stopping)
                    return;
                try {
                    commsledstate = active ? 1 : 0;
                    if (datasystem && datasystem->Pngledimages)
                        commsled->setPixmap(datasystem->Pngledimages->pixmap(commsledstate));
                    else
                        commsled->setStyleSheet(active ? QStringLiteral("background:#20c020;border-radius:12px")
                                                       : QStringLiteral("background:#c02020;border-radius:12px"));
                    commsled->repaint();
                    if (active) {
                        if (firstcommsconnected && datasystem && datasystem->AssetTableManager)
                            datasystem->AssetTableManager->RefreshAllAssetRequests();
                        firstcommsconnected = true;
                    }
                } catch (const std::exception& e) {
                    logerror(QStringLiteral("Tmainform.commsenginecommsstatus : "), e);
                }
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.commsenginecommsstatus : "), e);
    }
}

// ---------------------------------------------------------------- showing, top bar

void Tmainform::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!fshown) {
        fshown = true;
        FormShow();
    }
}

void Tmainform::FormShow()
{
    try {
        infostrip->setFixedWidth(width());
        if (infopanel && !infopanel->placeholder())
            infopanel->initialise();
        startdummyhttpget();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.FormShow : "), e);
    }
}

void Tmainform::dropmenu(QToolButton* button, QMenu* menu, const char* failtext)
{
    try {
        menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
    } catch (const std::exception& e) {
        logerror(QString::fromLatin1(failtext), e);
    }
}

void Tmainform::setupmenubtnClick()
{
    dropmenu(setupmenubtn, setupmenu, "Tmainform.setupbtnClick : ");
}

void Tmainform::debugmenubtnClick()
{
    dropmenu(debugmenubtn, debugmenu, "Tmainform.debugbtnClick : ");
}

void Tmainform::homemenuPopup()
{
    const aoptionsobj& o = options();
    googleapikeyitem->setVisible(googleapikeyvisible(o.userlevel, o.functionlevel, o.userfunctions));
}

void Tmainform::homebtnClick()
{
    homemenuPopup();
    dropmenu(homebtn, homemenu, "Tmainform.homebtnClick : ");
}

void Tmainform::systemmenuclick()
{
    dropmenu(systemmenubtn, systemmenu, "Tmainform.systemmenuclick : ");
}

void Tmainform::storedvideomenubtnClick()
{
    if (options().userfunctions & (1u << ufblockreplayvideo))
        return;
    dropmenu(storedvideomenubtn, storedvideomenu, "Tmainform.storedvideomenubtnClick : ");
}

int Tmainform::statusbarheight()
{
    return statusBar() ? statusBar()->height() : 0;
}

void Tmainform::addsystemmessage(const QString& html)
{
    // One box, one path: the data module places and styles the message.
    if (datasystem)
        datasystem->DisplayInfoMessage(nullptr, html);
    else if (systemmessages)
        systemmessages->addmessage(html);
}

void Tmainform::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    OnMoving();
}

// ---------------------------------------------------------------- closing

void Tmainform::closeEvent(QCloseEvent* event)
{
    vo::debuglog::message(QStringLiteral("Main Form Close Query"));
    appclosequery();
    FormClose();
    event->accept();
}

void Tmainform::FormClose()
{
    stopping = true;
    forcedclosetimer->stop();
    try {
        vo::ini::IniFile ini(formsettingsfile());
        const bool maximised = isMaximized();
        ini.WriteBool("MainForm", "Maximized", maximised);
        if (!maximised) {
            ini.WriteInteger("MainForm", "Left", x());
            ini.WriteInteger("MainForm", "Top", y());
            ini.WriteInteger("MainForm", "Width", width());
            ini.WriteInteger("MainForm", "Height", height());
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.FormClose : "), e);
    }
    if (!forcedclose) {
        appterminating = true;
        QCoreApplication::quit();
    }
}

void Tmainform::forcedclosetimerTimer()
{
    forcedclosetimer->stop();
    close();
}

// ---------------------------------------------------------------- destruction

void Tmainform::joinworkers()
{
    std::vector<std::shared_ptr<tsimpleexecthread>> workers;
    std::shared_ptr<tsimpleexecthread> mapcheck;
    {
        std::lock_guard g(fworkerlock);
        workers.swap(fworkers);
        mapcheck = std::move(mapcheckthread);
    }
    for (auto& w : workers)
        w->terminate();
    if (mapcheck)
        mapcheck->terminate();
    // The last reference joins each one.
    workers.clear();
    mapcheck.reset();
}

void Tmainform::FormDestroy()
{
    if (fdestroyed)
        return;
    fdestroyed = true;
    const auto step = [](const char* text, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            logfaults(QString::fromLatin1(text) + messageof(e), &e);
        }
    };
    // 1.
    stopping = true;
    stopfocustracking();
    if (forcedclosetimer)
        forcedclosetimer->stop();
    if (logofftimer)
        logofftimer->stop();
    if (gservices == this)
        gservices = nullptr;
    if (mainformlaunchers() == this)
        setmainformlaunchers(nullptr);
    // 2. The daily checks: stopped and joined.
    step("Tmainform.FormDestroy Terminate Daily Checks Timer : ", [this] {
        if (dailychecktimer) {
            dailychecktimer->setactive(false);
            dailychecktimer->setClosed(true);
            dailychecktimer->setWaitLimit(std::chrono::milliseconds(teardownwaitms));
            dailychecktimer->waitfornotbusy();
            dailychecktimer.reset();
        }
    });
    // The update check: cancelled and joined, its events reach nothing after this.
    step("Tmainform.FormDestroy Terminate Update Check : ", [this] {
        if (checkforupdate) {
            checkforupdate->Cancel();
            checkforupdate->wait();
            checkforupdate.reset();
        }
    });
    // 3.
    if (!appterminating && !appstopping && monitorrecordid != 0 && datasystem && datasystem->AssetTableManager)
        step("Tmainform.FormDestroy remove Primary Monitor Assets : ", [this] {
            datasystem->AssetTableManager->removerequest(this, static_cast<aassetownertypes>(monitorrecordtype),
                                                         monitorrecordid);
        });
    // The workers of the replies and the map check, and the web-map usage
    // sender, use the general channel: they end before it goes.
    joinworkers();
    if (fusagechannel) {
        std::lock_guard g(fusagechannel->lock);
        fusagechannel->closed = true;
        fusagechannel->comms = nullptr;
    }
    // 4. The request channels leave the engine whenever it is still there:
    // their deliveries must not reach a window that is gone.
    if (fcommsengine) {
        step("Tmainform.FormDestroy remove notifycomms : ", [this] {
            if (notifycomms)
                fcommsengine->removeRequestObject(QStringLiteral("NOTIFY"));
            notifycomms = nullptr;
        });
        step("Tmainform.FormDestroy remove requestcomms : ", [this] {
            if (requestcomms)
                fcommsengine->removeRequestObject(frequestcommsid);
            requestcomms = nullptr;
        });
    }
    // A delivery that was under way when the channels left may have started one more.
    joinworkers();
    // 5. to 7.
    step("Tmainform.FormDestroy remove Comms Functions Engine : ", [this] { commsfunctions.reset(); });
    // 8.
    step("Tmainform.FormDestroy remove BusyThreadCounter : ", [this] {
        if (BusyThreadCounter) {
            BusyThreadCounter->setStopping(true);
            BusyThreadCounter->setWaitLimit(std::chrono::milliseconds(teardownwaitms));
            BusyThreadCounter->waitfornotbusy();
            delete BusyThreadCounter;
            BusyThreadCounter = nullptr;
        }
    });
    // 9.
    if (fcommsguard)
        fcommsguard->close();
    if (fcommsengine)
        fcommsengine->setOnCommsActiveChange({});
    // The notification list's queries stand on the system database.
    step("Tmainform.FormDestroy notify panel : ", [this] { freenotifypanel(); });
    // 10. and 11.
    step("Tmainform.FormDestroy Close SystemDB : ", [] {
        if (datasystem && datasystem->systemdb)
            datasystem->systemdb->close();
    });
    step("Tmainform.FormDestroy datasystem free : ", [] {
        Tdatasystem* ds = datasystem;
        datasystem = nullptr;
        delete ds;
    });
    // 12. and 13.
    step("Tmainform.FormDestroy remove mapengine : ", [this] {
        mappool.reset();
        mapengine = nullptr;
        fmapengine.reset();
    });
    step("Tmainform.FormDestroy remove GoogleBilling : ", [] {
        agooglebillingobject* b = GoogleBilling;
        GoogleBilling = nullptr;
        delete b;
    });
    // 14.
    step("Tmainform.FormDestroy free : ", [this] {
        // The dock layout goes first: its frames still speak to the main map.
        delete maindocksite;
        maindocksite = nullptr;
        mainmappanel.reset();
        infopanel.reset();
        delete userprofile;
        userprofile = nullptr;
        requestcancellist.clear();
    });
    // What this window gave the lower layers.
    if (registeredsystemmessages() == systemmessages)
        registersystemmessages(nullptr);
    if (mainformhost() == this)
        setmainformhost(nullptr);
    setreportwindowowner({});
    // 15.
    step("Tmainform.FormDestroy cleanup : ", [this] { cleanstalefiles(false); });
    // 16.
    vo::debuglog::message(QStringLiteral("MAINFORM Destroy"));
}
