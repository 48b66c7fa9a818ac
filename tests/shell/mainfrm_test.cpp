#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/datasystem_maps.h"
#include "data/globals.h"
#include "data/notifymanager.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/sysinfo/versioninfo.h"
#include "shell/appfrm.h"
#include "shell/mainfrm_globals.h"
#include "shell/shellpanels.h"
#include "shell/dockingfrme.h"
#include "shell/fakepanels.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The service's side of the main window's exchanges: records every request
// and answers the user-profile request with the profile set by the test.
class MainWindow : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;
    std::mutex lock;
    QStringList mdata;        // every request's message
    QString profile;          // body of the profile reply
    std::atomic<int> mapchecks{0};
    Tmainform* form = nullptr;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        appstopping = false;
        vo::sysinfo::ProgramVersion v;
        v.major = 1;
        v.minor = 2;
        v.release = 3;
        v.build = 4;
        vo::sysinfo::setProgramVersion(v);
        createoptions(QCoreApplication::applicationFilePath());
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            const QString m = FakeHub::requestField(r, "mdata");
            std::lock_guard g(lock);
            mdata << m;
            if (getxmltag(m.mid(2), QStringLiteral("DATAID")) != QLatin1String("USERPROFILEDATA"))
                return QStringList{};
            return QStringList{FakeHub::dataElement(FakeHub::requestField(r, "rid"),
                                                    quint16(FakeHub::requestField(r, "rno").toUInt()), "16",
                                                    profile)};
        });
        SystemNotifyEngine = new asystemnotifyobject();
    }
    void TearDown() override
    {
        delete form;
        form = nullptr;
        delete appform;
        appform = nullptr;
        commsengine = nullptr;
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        engine.reset();
        vo::sysinfo::clearProgramVersion();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Logs on with the attribute text and opens the window.
    void open(const char* attributes = "FFFF")
    {
        hub.loginReply = replacexmltag(hub.loginReply, "satt", QString::fromLatin1(attributes));
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        commsengine = engine.get();
        form = makewindow();
    }
    Tmainform* makewindow()
    {
        // The map check hands straight back, as when the map sets are current.
        return new Tmainform(engine.get(), [this](QObject* thread) {
            ++mapchecks;
            if (auto* t = dynamic_cast<tsimpleexecthread*>(thread); t && t->RequestEvent())
                syncexecute(t->RequestEvent(), nullptr);
        });
    }
    int requestswith(const QString& dataid)
    {
        std::lock_guard g(lock);
        int n = 0;
        for (const QString& m : mdata)
            n += getxmltag(m.mid(2), QStringLiteral("DATAID")) == dataid;
        return n;
    }
    QString firstwith(const QString& dataid)
    {
        std::lock_guard g(lock);
        for (const QString& m : mdata)
            if (getxmltag(m.mid(2), QStringLiteral("DATAID")) == dataid)
                return m;
        return QString();
    }
};

TEST(Replies, SplitGivesIdNumberAndBody)
{
    areplymessage r = splitreply("01<rno>7</rno>hello");
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.rno, 7);
    EXPECT_EQ(r.body, "hello");
    r = splitreply("16<rno>x</rno><ASSETS>1</ASSETS>");
    EXPECT_EQ(r.id, 22u);
    EXPECT_EQ(r.rno, 0);
    EXPECT_EQ(r.body, "<ASSETS>1</ASSETS>");
    EXPECT_EQ(splitreply("20abc").rno, 0);
}

TEST_F(MainWindow, ProfileRequestAndItsReplyApplied)
{
    options().CEFFileList = "kept-list";  // in memory only
    profile = "<ASSETS>101</ASSETS>"
              "<mapextent><left>1.5</left><top>-20.25</top><right>30</right><bottom>-40</bottom></mapextent>"
              "<STATUSPROFILE><3><desc>Parked</desc><priority>2</priority><color>255</color></3>"
              "<58><desc>Beyond</desc><priority>1</priority><color>1</color></58>"
              "<59><desc>Outside</desc><priority>1</priority><color>1</color></59>"
              "<-1><desc>Negative</desc><priority>1</priority><color>1</color></-1></STATUSPROFILE>"
              "<CEFFILES>0</CEFFILES>";
    // Decimal numbers with "." whatever the regional settings say.
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load() && form->mapsarereadycount.load() == 1);
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(QLocale::c());

    const QString request = firstwith("USERPROFILEDATA");
    ASSERT_TRUE(request.startsWith("08"));
    const QString pac = getxmltag(request.mid(2), QStringLiteral("PACDATA"));
    ASSERT_TRUE(pac.startsWith("*PACKED*"));
    EXPECT_EQ(unpackagemsg(pac.mid(8)), "<APP>2002</APP><VER>1.2.3.4</VER>");

    EXPECT_EQ(assetavailable(), "10100");
    EXPECT_DOUBLE_EQ(options().mapdefaultextents.left, 1.5);
    EXPECT_DOUBLE_EQ(options().mapdefaultextents.top, -20.25);
    EXPECT_DOUBLE_EQ(options().mapdefaultextents.bottom, -40);
    ASSERT_NE(userprofile, nullptr);
    ASSERT_EQ(userprofile->statuscodes.size(), kstatuscodecount);
    EXPECT_EQ(userprofile->statuscodes[3].description, "Parked");
    EXPECT_EQ(userprofile->statuscodes[3].priority, 2);
    EXPECT_EQ(userprofile->statuscodes[3].colour, 255);
    EXPECT_EQ(userprofile->statuscodes[58].description, "Beyond");
    for (const zqstatusrecord& r : userprofile->statuscodes)
        EXPECT_TRUE(r.description != "Outside" && r.description != "Negative");

    // The browser runtime version did not change: the list stays, nothing is saved.
    EXPECT_EQ(options().CEFFileList, "kept-list");
    vo::ini::IniFile ini(options().settingsfile(), true);
    EXPECT_NE(ini.ReadString("FileVersions", "CEF", QString()), "kept-list");

    EXPECT_EQ(mapchecks.load(), 1);
    ASSERT_NE(datasystem, nullptr);
    ASSERT_NE(datasystem->VideoDownloadManager, nullptr);
    EXPECT_TRUE(datasystem->VideoDownloadManager->Started());
    EXPECT_EQ(form->formdesignmode, fdmmap);
    ASSERT_NE(form->mainmappanel, nullptr);
    // No tracking map registered: the asset map is a bare map frame.
    EXPECT_FALSE(form->mainmappanel->placeholder());
    EXPECT_NE(dynamic_cast<Tmapframe*>(form->mainmappanel->widget()), nullptr);
}

TEST_F(MainWindow, AssetFlagsAreCutOrPadded)
{
    profile = "<ASSETS>1111111</ASSETS><GENERALPARAM><coordtype>x</coordtype></GENERALPARAM>";
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    EXPECT_EQ(assetavailable(), "11111");
}

TEST_F(MainWindow, SystemAdministratorRightsAndMenus)
{
    open("FC07");
    // 1111 1100 0000 0111: system administrator; the alarms character (9) is "0".
    EXPECT_EQ(options().userlevel, ulsystem);
    EXPECT_EQ(options().functionlevel, fladministrator);
    const std::uint16_t all = 0x7FFF;
    const std::uint16_t forced = all & ~std::uint16_t((1u << ufalarms) | (1u << ufblocklivevideo) | (1u << ufblockreplayvideo));
    EXPECT_EQ(options().userfunctions & forced, forced);
    EXPECT_FALSE(options().userfunctions & (1u << ufalarms));
    EXPECT_TRUE(options().opensiteadmin);
    EXPECT_EQ(assetavailable(), "11111");
    EXPECT_FALSE(form->setupmenubtn->isHidden());
    EXPECT_FALSE(form->debugmenubtn->isHidden());
    EXPECT_TRUE(CheckHasAgentRights());
}

TEST_F(MainWindow, OrganisationOperatorMonitorsItselfAndReconnectionResendsAssetRequests)
{
    profile = "<ASSETS>1</ASSETS>";
    open("5000");  // 0101 0000: organisation level, operator
    EXPECT_EQ(options().userlevel, ulorg);
    EXPECT_EQ(options().functionlevel, floperator);
    EXPECT_FALSE(CheckHasAgentRights());
    EXPECT_TRUE(form->setupmenubtn->isHidden());
    EXPECT_TRUE(form->debugmenubtn->isHidden());
    EXPECT_EQ(form->monitorrecordtype, aotuser);
    EXPECT_EQ(form->monitorrecordid, 33u);
    EXPECT_EQ(form->activeorgid, 22u);
    VO_TRY_VERIFY(form->mapsarereadycount.load() == 1 && requestswith("ASSETTABLE") == 1);
    VO_TRY_COMPARE(form->commsledstate, 1);

    // The first connection sent nothing again; a reconnection does.
    // The connection is lost and comes back (the command connection may bring
    // it back itself first: one reconnection either way).
    engine->setcommsactive(false);
    engine->setcommsactive(true);
    VO_TRY_COMPARE(requestswith("ASSETTABLE"), 2);
    VO_TRY_COMPARE(form->commsledstate, 1);
}

TEST_F(MainWindow, NumberedReplyClosesOnlyItsBusyWindow)
{
    profile = "<ASSETS>1</ASSETS>";
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    auto* busy = new Tbusywindow(form);
    busywindow = busy;
    form->VideoResponseNo = 7;
    form->processrequestmessage("01<rno>0</rno>hello");
    form->processrequestmessage("01<rno>5</rno>hello");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(busy->result(), 0);
    form->processrequestmessage("01<rno>7</rno>hello");
    VO_TRY_COMPARE(busy->result(), int(mrOk));
    busywindow = nullptr;
    delete busy;
}

TEST_F(MainWindow, TextResultIsKeptAndClosesTheBusyWindow)
{
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    auto* busy = new Tbusywindow(form);
    busywindow = busy;
    form->processrequestmessage("20<rno>3</rno>secret text");
    VO_TRY_COMPARE(busy->result(), int(mrOk));
    EXPECT_EQ(form->commsTextData(), "secret text");
    busywindow = nullptr;
    delete busy;
}

TEST_F(MainWindow, MapReportStructureIsAskedForWhenMissing)
{
    profile = "<MAPREPORT>12345</MAPREPORT>";
    open();
    VO_TRY_COMPARE(requestswith("DOWNLOADREPORTSTRUCTURE"), 1);
    const QString m = firstwith("DOWNLOADREPORTSTRUCTURE");
    EXPECT_EQ(m, "16<DATAID>DOWNLOADREPORTSTRUCTURE</DATAID><PACDATA>0_025</PACDATA>");
    EXPECT_EQ(options().mapreportdate, 12345);
}

TEST_F(MainWindow, AnnouncedMapReportStructureReplacesTheLocalOneOnlyWhenItArrives)
{
    FakeSide side;
    side.setFile("MapReport.vrs", QByteArray("<report>new</report>"));
    profile = "<MAPREPORT>12345</MAPREPORT>";
    open();
    VO_TRY_COMPARE(requestswith("DOWNLOADREPORTSTRUCTURE"), 1);
    const QString file = options().mapfolder + "/Google/MapReport.vrs";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    const auto content = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("<report>old</report>");
    }
    const auto announce = [&](const QString& name) {
        hub.pushRequestData(0, {FakeHub::dataElement("NOTIFY", 0, packmsgid(31),
                                                     buildxmlstr({"0", side.address(), name}, "R"))});
    };

    // A structure the file server does not have leaves the old one.
    announce("Missing.vrs");
    ASSERT_TRUE(side.waitForRequests(1));
    EXPECT_EQ(content(), "<report>old</report>");

    announce("MapReport.vrs");
    VO_TRY_COMPARE(content(), QByteArray("<report>new</report>"));
    VO_TRY_COMPARE(qint64(date2int(zqgetfiledate(file, ftmodify))), 12345);
    EXPECT_FALSE(QFileInfo::exists(file + ".part"));
}

TEST_F(MainWindow, MessageOfTheMapCheckReachesTheStackedBox)
{
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    EXPECT_EQ(registeredsystemmessages(), form->systemmessages);
    // The user's own map check, with the map sets current, tells the window.
    tsimpleexecthread carrier;
    carrier.setInfo("<RESULT>True</RESULT><FORCED>False</FORCED>");
    datasystem->checkmapversion(&carrier);
    VO_TRY_COMPARE(form->systemmessages->count(), 1);
    EXPECT_TRUE(form->systemmessages->html(0).contains("Latest version of Maps are installed"));
}

TEST_F(MainWindow, MovingTellsTheMessageWindows)
{
    open();
    std::atomic<int> moves{0};
    int receiver = 0;
    SystemNotifyEngine->registernotifyowner(
        &receiver,
        [&moves](asystemnotifymsgid id, const QString&) {
            if (id == snmidmainformmove)
                ++moves;
        },
        0, snrtmsgwindow);
    form->show();
    form->move(form->pos() + QPoint(40, 30));
    VO_TRY_VERIFY(moves.load() >= 1);
    SystemNotifyEngine->deregisternotifyowner(&receiver);
}

TEST_F(MainWindow, ForcedLogOffNoticeRunsTheCycleAndANewWindowIsBuilt)
{
    open();
    delete form;  // the application form makes its own
    form = nullptr;
    {
        std::lock_guard g(lock);
        mdata.clear();
    }
    struct Seen {
        bool notifygone = false, generalgone = false, businactive = false, busempty = false;
    } seen;
    QString generalid;
    int logons = 0;
    appform = new Tappform(
        [&](Tappform*) {
            ++logons;
            seen.notifygone = engine->findRequestObject("NOTIFY") == nullptr;
            seen.generalgone = engine->findRequestObject(generalid) == nullptr;
            seen.businactive = !SystemNotifyEngine->active();
            int receiver = 0;
            SystemNotifyEngine->registernotifyowner(&receiver, [](asystemnotifymsgid, const QString&) {}, 0,
                                                    snrtgeneric);
            seen.busempty = SystemNotifyEngine->receivercount() == 0;
            return true;
        },
        [this] { return makewindow(); });
    QPointer<Tmainform> first(mainform);
    ASSERT_FALSE(first.isNull());
    ASSERT_NE(first->requestcomms, nullptr);
    generalid = first->requestcomms->RequestID();
    VO_TRY_COMPARE(requestswith("USERPROFILEDATA"), 1);

    hub.pushRequestData(0, {FakeHub::dataElement("NOTIFY", 0, "18", QString())});
    VO_TRY_COMPARE(appform->logoffcycles, 1);
    EXPECT_EQ(logons, 1);
    EXPECT_TRUE(seen.notifygone);
    EXPECT_TRUE(seen.generalgone);
    EXPECT_TRUE(seen.businactive);
    EXPECT_TRUE(seen.busempty);
    ASSERT_NE(mainform, nullptr);
    EXPECT_TRUE(first.isNull());  // the old window is gone
    EXPECT_TRUE(SystemNotifyEngine->active());
    EXPECT_FALSE(appstopping.load());
    EXPECT_NE(engine->findRequestObject("NOTIFY"), nullptr);
    VO_TRY_COMPARE(requestswith("USERPROFILEDATA"), 2);
}

// A forced log-off that comes while the window waits in a loop of its own (the
// movement period dialog, then the busy window of the movement request)
// closes that first: the window is freed from the top-level loop, after its
// dialog's or busy window's loop has returned, and a new one is made.
TEST_F(MainWindow, ForcedLogOffUnderADialogOrABusyWindowEndsItsLoopFirst)
{
    open();
    delete form;  // the application form makes its own
    form = nullptr;
    int logons = 0;
    appform = new Tappform(
        [&](Tappform*) {
            ++logons;
            return true;
        },
        [this] { return makewindow(); });
    appform->toplooplevel = QThread::currentThread()->loopLevel(); // the test's waits run no loop
    struct Case {
        const char* name;
        bool requestdates;
    };
    for (const Case c : {Case{"period dialog", true}, Case{"busy window", false}}) {
        SCOPED_TRACE(c.name);
        const int cycles = appform->logoffcycles;
        QPointer<Tmainform> old(mainform);
        ASSERT_FALSE(old.isNull());
        VO_TRY_VERIFY(old->profiledatareceived.load());
        bool nested = false, busy = false;
        QTimer::singleShot(0, old, [&] {
            nested = QThread::currentThread()->loopLevel() > appform->toplooplevel;
            busy = busywindow != nullptr;
            hub.pushRequestData(0, {FakeHub::dataElement("NOTIFY", 0, "18", QString())});
        });
        EXPECT_FALSE(old->executemapmovementrequest("Asset Movements:Truck 7", "<A>7</A>", 1000, 2000,
                                                    c.requestdates));
        EXPECT_TRUE(nested);
        EXPECT_EQ(busy, !c.requestdates);
        // The dialog's loop has returned into a window that is still whole.
        ASSERT_FALSE(old.isNull());
        VO_TRY_COMPARE(appform->logoffcycles, cycles + 1);
        EXPECT_TRUE(old.isNull());
        ASSERT_NE(mainform, nullptr);
        EXPECT_EQ(busywindow, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(logons, 2);
}

} // namespace

// The service answers so fast that the reply is handled before the send has
// returned: the busy window the request then waits in still closes with it.
TEST_F(MainWindow, NumberedReplyBeforeTheSendReturnsClosesItsBusyWindow)
{
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    form->busywindowms = 20000; // bounds the wait only when the reply is missed
    zqClientRequestObject* comms = form->requestcomms;
    ASSERT_NE(comms, nullptr);
    int answered = 0;
    comms->beforesendhook = [&] {
        ++answered;
        form->processrequestmessage(QStringLiteral("01<rno>%1</rno>Request queued").arg(comms->ResponseNo()));
    };
    EXPECT_TRUE(form->executevideoaddchanneldownload(7, 99, 3));
    comms->beforesendhook = nullptr;
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(form->VideoResponseNo.load(), 0);
}

// A web-map usage report under way on the sender's thread while the window
// closes: the channel it uses leaves the engine only once the send is over.
TEST_F(MainWindow, UsageSendInFlightWhileTheWindowCloses)
{
    open();
    VO_TRY_VERIFY(form->profiledatareceived.load());
    zqClientRequestObject* comms = form->requestcomms;
    ASSERT_NE(comms, nullptr);
    Tmainform* closing = form;
    std::atomic<bool> insend{false}, closingseen{false};
    comms->beforesendhook = [&] {
        insend = true;
        // Held inside the send until the window has begun its tear-down.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!closing->stopping.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        closingseen = closing->stopping.load();
    };
    agooglebillingobject* usage = GoogleBilling;
    ASSERT_NE(usage, nullptr);
    usage->add(gbtmap);
    std::thread sender([usage] { usage->sendbilling(); });
    VO_TRY_VERIFY(insend.load());
    delete form;
    form = nullptr;
    sender.join();
    EXPECT_TRUE(closingseen.load());
    VO_TRY_COMPARE(requestswith("GOOGLEBILLING"), 1);
}

// The picture of the profile's what's-new date is looked for where it is
// saved, whatever data folder the operator chose: present, it is not fetched
// again; missing, it is fetched into that same folder.
TEST_F(MainWindow, WhatsNewPictureIsLookedForWhereItIsSaved)
{
    aoptionsobj& o = options();
    o.scratchfolder = dir.path() + "/OperatorData";
    o.whatsnewdate = "20260101";
    o.whatsnewserver = "http://127.0.0.1:9";
    std::mutex fetchlock;
    QStringList fetched;
    amapcheckservices sv = mapcheckservices();
    sv.httpget = [&](const QString&, const QString&, const QString& target) {
        std::lock_guard g(fetchlock);
        fetched << target;
        QFile f(target);
        return f.open(QIODevice::WriteOnly);
    };
    setmapcheckservices(sv);
    const QString picture = whatsnewfolder() + "/whatsnew20260101.gif";
    ASSERT_NE(QFileInfo(picture).absolutePath(), QFileInfo(o.scratchfolder + "/whatsnew/x").absolutePath());
    ASSERT_TRUE(QDir().mkpath(whatsnewfolder()));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    profile = "<WHATSNEW>20260101</WHATSNEW>";
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "missing");
        if (!present)
            ASSERT_TRUE(QFile::remove(picture));
        if (!engine)
            open();
        else
            form = makewindow();
        VO_TRY_VERIFY(form->profiledatareceived.load());
        // The fetch runs on a worker that a teardown before it starts would stop.
        if (!present)
            VO_TRY_VERIFY(([&] {
                std::lock_guard g(fetchlock);
                return !fetched.isEmpty();
            })());
        delete form; // its workers are joined
        form = nullptr;
        std::lock_guard g(fetchlock);
        EXPECT_EQ(fetched, present ? QStringList() : QStringList{picture});
    }
    EXPECT_EQ(whatsnewflag.load(), 0);
    setmapcheckservices(amapcheckservices());
}

TEST_F(MainWindow, OrganisationUserLayoutReachesTheHubWithUserAndApplication)
{
    profile = "<ASSETS>1</ASSETS>";
    open("5000"); // organisation operator
    VO_TRY_VERIFY(form->mapsarereadycount.load() == 1);
    setdefaultuserlayout();
    form->saveuserlayout();
    VO_TRY_VERIFY(requestswith("USERLAYOUT") == 1);
    const QString msg = firstwith("USERLAYOUT");
    EXPECT_EQ(getxmltag(msg, QStringLiteral("PACDATA")),
              "<SITEREC>" + vo::codepage::toText(QByteArray("\x01\x09\x01\x00\x03\x01", 6)) + "</SITEREC>");
    EXPECT_EQ(unpackagemsg(getxmltag(msg, QStringLiteral("DUI"))),
              QStringLiteral("%1").arg(engine->UserID(), 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(getxmltag(msg, QStringLiteral("APPID")), QString("2002"));
}

// The first maps-ready opens the monitored requestor's asset list; a later
// one (the check a new map folder starts) runs none of the start-up steps again.
TEST_F(MainWindow, MapsReadyMonitorsTheProfilesRequestorOnceInAnAssetListTab)
{
    registershellpanel(spkassetlist, [](QWidget* owner) { return std::make_unique<fakelist>(owner); });
    profile = "<ASSETS>1</ASSETS>";
    open("5000"); // organisation level: the operator's own requestor
    VO_TRY_VERIFY(form->mapsarereadycount.load() == 1);
    ASSERT_NE(form->assetlistdockpanel, nullptr);
    EXPECT_EQ(form->activetype, dostartup);
    ASSERT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    adockpanel* tab = form->assetlistdockpanel->Getactivepanel();
    auto* list = tab->findChild<fakelist*>(tab->objectName() + "FRAME");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(form->monitorcaption.isEmpty());
    EXPECT_EQ(tab->windowTitle(), form->monitorcaption);
    EXPECT_EQ(list->loads, 1);
    EXPECT_EQ(list->holdrecordtype, aotuser);
    EXPECT_EQ(list->holdrecordid, 33u);
    EXPECT_EQ(list->mapids, form->activemapids);

    const auto panels = form->maindocksite->panels().size();
    const int checks = mapchecks.load();
    const QString newmap = dir.path() + "/NewMaps";
    form->fexecdatafolders = [&](Taddeditform* d) {
        d->field(1)->Data = newmap;
        d->okbtnClick();
        return d->result() == QDialog::Accepted;
    };
    form->DataFolders1Click();
    VO_TRY_VERIFY(form->mapsarereadycount.load() == 2);
    EXPECT_EQ(mapchecks.load(), checks + 1);
    EXPECT_EQ(options().mapfolder, newmap);
    EXPECT_EQ(list->loads, 1);
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    EXPECT_EQ(form->maindocksite->panels().size(), panels);
    registershellpanel(spkassetlist, {});
}

// A first start in a fresh map folder writes the web map page with its icons
// (the 7 status and 72 heading icons, in the profile's colours). The log-on
// keeps the window's thread busy, and the page reads its icons only once it
// shows markers: they are drawn and written on a thread of their own, whose
// faults reach the log through the window's event loop afterwards.
TEST_F(MainWindow, AFirstStartWritesTheWebMapPageAndItsIconsOffTheWindowsThread)
{
    registermappool([](QWidget*, auniversalerrorwrite) { return std::make_shared<QObject>(); });
    profile = "<STATUSPROFILE><3><desc>Moving</desc><priority>2</priority><color>255</color></3></STATUSPROFILE>";
    open();
    const QString google = options().mapfolder + QStringLiteral("/Google");
    ASSERT_FALSE(QFileInfo::exists(google + QStringLiteral("/googlemap.htm")));
    VO_TRY_VERIFY(form->mapsarereadycount.load() == 1);
    EXPECT_TRUE(QFileInfo::exists(google + QStringLiteral("/googlemap.htm")));
    ASSERT_NE(datasystem, nullptr);
    datasystem->waitmapstatusimages();
    EXPECT_EQ(QDir(google).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 79);
    for (const QString& name : {QStringLiteral("STDIcon0.png"), QStringLiteral("MoveIcon0.png"),
                                QStringLiteral("MoveIcon71.png")})
        EXPECT_EQ(QImage(google + QLatin1Char('/') + name).size(), QSize(25, 25)) << name.toStdString();
    // A heading icon in the profile's colour of status 3 (255: red).
    const QImage moving(google + QStringLiteral("/MoveIcon0.png"));
    int red = 0;
    for (int y = 0; y < moving.height(); ++y)
        for (int x = 0; x < moving.width(); ++x) {
            const QColor c = moving.pixelColor(x, y);
            red += c.alpha() == 255 && c.red() > 240 && c.green() < 16 && c.blue() < 16;
        }
    EXPECT_GE(red, 15);

    // The same check again with one icon that cannot be written: nothing is
    // logged while the check runs on the window's thread, the fault comes after.
    QStringList faults;
    datasystem->ferrorproc = [&](const QString& text, const std::exception*) { faults << text; };
    ASSERT_TRUE(QFile::remove(google + QStringLiteral("/STDIcon2.png")));
    ASSERT_TRUE(QDir().mkpath(google + QStringLiteral("/STDIcon2.png")));
    form->validatemaphtmpages();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    datasystem->waitmapstatusimages();
    VO_TRY_VERIFY(faults.join('\n').contains(QStringLiteral("Tdatasystem.buildmapstatusimages buildmapPNG : ")));
    EXPECT_EQ(QDir(google).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 78);
    datasystem->ferrorproc = nullptr;
    registermappool({});
}
