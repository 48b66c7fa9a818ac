// The system menu's visibility for each kind of operator, the SMS window, the
// MDVR console launchers, "Layout" > "Clear" and the "Data Folders" editor.

#include "shell/mainfrm_focusfakes.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/smsmsgfrm.h"
#include "foundation/addeditfrm.h"
#include "foundation/threadfunc_workers.h"
#include "gis/tatukgisfunc.h"
#include "platform/ini/inifile.h"
#include "platform/docking/docksite.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <mutex>

namespace {

// Builds a rights mask from bit positions: each argument becomes a single set bit and the bits are
// OR-ed, so positions 0 and 3 give 1 | 8 = 9. The trailing 0u makes an empty argument list yield
// 0, and the cast drops whatever lies above bit 15.
template <class... B>
std::uint16_t rights(B... bits)
{
    return std::uint16_t(((1u << bits) | ... | 0u));
}

// Adds two things to FocusWindow: the removal of the SMS window after each test, and a reader that
// turns a menu into a list of texts which can be compared in one expectation.
class Tools : public FocusWindow
{
protected:
    void TearDown() override
    {
        // The SMS window hangs on a global pointer and is a child of the main window, so it goes
        // before the base class tears down. Where the pointer is null, delete does nothing.
        delete smsmsgform;
        FocusWindow::TearDown();
    }
    // The visible items of a menu, separators as "-".
    static QStringList visible(QMenu* menu)
    {
        QStringList out;
        // isVisible() on an action is the action's own flag, not whether the menu is on screen, so
        // closed menus can be read too. A submenu contributes only its title; its items need a
        // call of their own.
        for (QAction* a : menu->actions())
            if (a->isVisible())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
};

} // namespace

// Checks the visibility rules as a table, without a window. Level, function, rights and developer
// mode go in, and the four resulting flags are compared one by one, so a failing row shows which
// flag is off.
TEST(SystemMenuVisibility, FollowsLevelRightsAndDeveloperMode)
{
    struct row
    {
        const char* who;
        // The first three lines are inputs and the last line holds the expected flags. The rows
        // below are filled by position, so a new field must be added to each row at the same
        // place.
        std::uint8_t level, function;
        std::uint16_t rights;
        bool developer;
        bool poiaoi, servervideo, sendsms, reportviewer;
    };
    // The rows contrast single conditions. With the same ufadmin mask, a system administrator gets
    // server video but a system operator does not, and an agent administrator is refused because
    // of the level. Developer mode brings the report viewer at system level, but not for an
    // organisation or a user.
    const row rows[] = {
        {"POI right, no admin", ulsystem, fladministrator, rights(ufPOIAOI), false, true, false, false, false},
        {"system administrator", ulsystem, fladministrator, rights(ufadmin), false, false, true, false, false},
        {"system supervisor", ulsystem, flsupervisor, rights(ufadmin, ufsendsms), false, false, true, true, false},
        {"system operator with admin right", ulsystem, floperator, rights(ufadmin), false, false, false, false,
         false},
        {"agent administrator", ulagent, fladministrator, rights(ufadmin, ufPOIAOI), true, true, false, false,
         false},
        {"system level, developer mode", ulsystem, floperator, 0, true, false, false, false, true},
        {"organisation, developer mode", ulorg, fladministrator, rights(ufsendsms), true, false, false, true,
         false},
        {"user, developer mode", uluser, flcustomer, 0, true, false, false, false, false},
    };
    for (const row& r : rows) {
        // The expectations share their source lines across all rows, so the trace is what names
        // the failing operator in the output.
        SCOPED_TRACE(r.who);
        const asystemmenuvisibility v = systemmenuvisibility(r.level, r.function, r.rights, r.developer);
        EXPECT_EQ(v.poiaoi, r.poiaoi);
        EXPECT_EQ(v.servervideo, r.servervideo);
        EXPECT_EQ(v.sendsms, r.sendsms);
        EXPECT_EQ(v.reportviewer, r.reportviewer);
    }
}

TEST_F(Tools, MenuShowsTheItemsOfTheOperatorInOrder)
{
    start();
    aoptionsobj& o = options();
    o.userlevel = ulagent;
    o.functionlevel = fladministrator;
    o.userfunctions = rights(ufadmin, ufPOIAOI);
    o.developer = true;
    // The first operator is applied by calling the handler directly; the second, further down,
    // goes through the menu's aboutToShow signal, which also proves that the handler is connected.
    form->SystemMenuPopup();
    const QStringList agent = visible(form->systemmenu);
    const int reports = agent.indexOf("Reports");
    // indexOf() gives -1 when the item is absent, and the slice taken next would then start at a
    // meaningless place.
    ASSERT_GE(reports, 0);
    // Eight entries from "Reports" onward fix both content and order. The two dashes at the end
    // stand next to each other because visible() lists a separator by its own flag, even when
    // nothing visible lies between it and the next one.
    EXPECT_EQ(agent.mid(reports, 8),
              (QStringList{"Reports", "Points and Areas of Interest", "Play Local Video File",
                           "Convert Local Video File", "Load Snapshot Catalog", "Video Tools", "-", "-"}));
    EXPECT_FALSE(agent.contains("Admin Tools"));
    EXPECT_FALSE(agent.contains("Report Viewer"));
    EXPECT_FALSE(agent.contains("Send SMS Message"));
    EXPECT_EQ(visible(form->VideoTools1), (QStringList{"Play Gen3 Video File", "Convert Gen3 Video File"}));

    // Only the level and the rights change here. The administrator function and developer mode
    // carry over from the agent, so the differences below come from those two values alone.
    o.userlevel = ulsystem;
    o.userfunctions = rights(ufadmin, ufsendsms);
    emit form->systemmenu->aboutToShow();
    const QStringList admin = visible(form->systemmenu);
    EXPECT_FALSE(admin.contains("Points and Areas of Interest"));
    EXPECT_TRUE(admin.contains("Admin Tools"));
    EXPECT_TRUE(admin.contains("Report Viewer"));
    EXPECT_TRUE(admin.contains("Send SMS Message"));
    // The agent saw just the first two entries of this submenu; the server items, the re-indexing
    // and the audio extraction appear together with their separators.
    EXPECT_EQ(visible(form->VideoTools1),
              (QStringList{"Play Gen3 Video File", "Convert Gen3 Video File", "-", "Play Server Video File",
                           "Convert Server Video File", "Re-Index Video File", "-", "Extract Audio"}));
    EXPECT_EQ(visible(form->AdminToolsmenu), (QStringList{"Find Asset From Comms No", "Comms No Asset History"}));
}

// What the operator's click on "System" drops: the program update check
// belongs to the home menu and the recorder firmware update to the developer
// menu, for every operator.
TEST_F(Tools, SystemMenuHoldsNeitherTheUpdateCheckNorTheRecorderFirmwareUpdate)
{
    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    struct row
    {
        const char* who;
        std::uint8_t level, function;
        std::uint16_t rights;
    };
    // Two very different operators, a customer without rights and a system administrator, must
    // both miss the two entries, which shows that the absence does not depend on rights.
    for (const row& r : {row{"organisation user", ulorg, flcustomer, 0},
                         row{"system administrator", ulsystem, fladministrator, rights(ufadmin, ufsendsms)}}) {
        SCOPED_TRACE(r.who);
        options().userlevel = r.level;
        options().functionlevel = r.function;
        options().userfunctions = r.rights;
        QTest::mouseClick(form->systemmenubtn, Qt::LeftButton);
        VO_TRY_VERIFY(form->systemmenu->isVisible());
        const QStringList shown = visible(form->systemmenu);
        EXPECT_TRUE(shown.contains("Reports"));
        EXPECT_FALSE(shown.contains("Check for Updates"));
        EXPECT_FALSE(shown.contains("MDVR Software Version Update"));
        // Closing the popup makes the visibility check of the next row prove that its own click
        // opened the menu.
        form->systemmenu->hide();
    }
    QStringList debug;
    // Collected without looking at visibility: the test asks where the entry lives, not who sees
    // it.
    for (QAction* a : form->debugmenu->actions())
        debug << a->text();
    EXPECT_TRUE(debug.contains("MDVR Software Version Update"));
}

// System > "Send SMS Message" opens the window centred on the main window,
// and a second time where the operator left it.
TEST_F(Tools, SendSmsOpensCentredOnTheMainWindow)
{
    start();
    options().userfunctions = rights(ufsendsms);
    // A position away from the screen origin keeps a centred window from landing at (0, 0), which
    // is tested separately below as the sign of a window that was never placed.
    form->setGeometry(120, 60, 600, 440);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Follows the operator's clicks instead of triggering the action. A failed ASSERT inside the
    // lambda leaves only the lambda, which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto choose = [this] {
        QTest::mouseClick(form->systemmenubtn, Qt::LeftButton);
        VO_TRY_VERIFY(form->systemmenu->isVisible());
        ASSERT_TRUE(form->SendSMSMessage1->isVisible());
        QTest::mouseClick(form->systemmenu, Qt::LeftButton, {},
                          form->systemmenu->actionGeometry(form->SendSMSMessage1).center());
        VO_TRY_VERIFY(smsmsgform && smsmsgform->isVisible());
    };
    ASSERT_NO_FATAL_FAILURE(choose());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(smsmsgform));
    const QRect owner = form->frameGeometry();
    const QRect shown = smsmsgform->frameGeometry();
    EXPECT_NE(shown.topLeft(), QPoint(0, 0));
    // One pixel of tolerance, since centring halves the difference in size and an odd one, such as
    // 600 - 401 = 199, has no exact half.
    EXPECT_LE(std::abs(shown.center().x() - owner.center().x()), 1);
    EXPECT_LE(std::abs(shown.center().y() - owner.center().y()), 1);

    smsmsgform->move(shown.topLeft() + QPoint(30, 20));
    // The position is read back rather than computed, so the comparison holds even if the window
    // system adjusted the move.
    const QPoint moved = smsmsgform->pos();
    ASSERT_NO_FATAL_FAILURE(choose());
    EXPECT_EQ(smsmsgform->pos(), moved);
}

TEST_F(Tools, SendSmsTwiceShowsOneForm)
{
    start();
    form->SendSMSMessage1->trigger();
    // A QPointer turns null when its object is destroyed. Had the second trigger replaced the
    // form, the comparison below would therefore fail instead of reading a dead pointer.
    QPointer<Tsmsmsgform> first = smsmsgform;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), form);
    form->SendSMSMessage1->trigger();
    EXPECT_EQ(smsmsgform, first.data());
    // Counts the direct children by C++ type, which would also catch a second form that was
    // created while the global still pointed to the first.
    int forms = 0;
    for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        forms += dynamic_cast<Tsmsmsgform*>(w) ? 1 : 0;
    EXPECT_EQ(forms, 1);
}

TEST_F(Tools, CommsNumberItemsOpenTheDialogInTheirRequestType)
{
    start();
    QList<int> types;
    // Stands in for the dialog and records the request type, so the expected list 0, 1 also
    // reflects the order of the two triggers.
    form->fopenassetidentify = [&](QWidget* owner, int type) {
        EXPECT_EQ(owner, form);
        types << type;
    };
    form->FindAssetFromcommsnomenu->trigger();
    form->CommsNoAssetHistory1->trigger();
    EXPECT_EQ(types, (QList<int>{0, 1}));
}

// Opens the recorder consoles through replaced hooks. The data lambdas capture the two records by
// reference, so changing a record between calls changes what the next call sees.
TEST_F(Tools, MdvrConsolesOpenOnlyForAConnectedRecorder)
{
    start();
    zqvideodetailsrecord video;
    video.valid = true;
    video.connected = false;
    // The numbered tags come back below as unit id, MAC address and connect address, in that
    // order.
    video.info = "<1>UNIT9</1><2>00:11:22:33:44:55</2><3>10.1.2.3:9000</3>";
    video.server = "vs1.example,vs2.example";
    video.port = 7001;
    zqassetdetailsrecord asset;
    asset.assetname = "Truck 9";
    asset.orgname = "Fleet";
    asset.devversion = "D1";
    form->fgetassetvideodata = [&](std::uint32_t) { return video; };
    form->fgetassetdetails = [&](std::uint32_t) { return asset; };
    QStringList shown;
    form->fshowmessage = [&](const QString& text, bool) { shown << text; };
    std::vector<std::pair<bool, amdvrconsoledetails>> opened;
    form->fopenmdvrconsole = [&](QWidget*, bool drive, const amdvrconsoledetails& d) { opened.emplace_back(drive, d); };

    form->openMDVRRemotedebugger(9, adevicetype(3));
    EXPECT_EQ(shown, QStringList{"Asset is currently Off-Line"});
    EXPECT_TRUE(opened.empty());

    video.connected = true;
    form->openMDVRRemotedebugger(9, adevicetype(3));
    form->openMDVRDriveManager(9, adevicetype(4));
    // Up to here the video version is empty and the console reports the asset's "D1" as firmware;
    // once it is set, the same call reports "V2".
    asset.videodevversion = "V2";
    form->openMDVRDriveManager(9, adevicetype(4));
    ASSERT_EQ(opened.size(), 3u);
    const amdvrconsoledetails& c = opened[0].second;
    EXPECT_FALSE(opened[0].first);
    EXPECT_EQ(c.assetid, 9u);
    EXPECT_EQ(c.assetname, "Truck 9");
    EXPECT_EQ(c.unitid, "UNIT9");
    EXPECT_EQ(c.mac, "00:11:22:33:44:55");
    EXPECT_EQ(c.connectaddress, "10.1.2.3:9000");
    EXPECT_EQ(c.devicetype, 3);
    EXPECT_EQ(c.orgname, "Fleet");
    EXPECT_EQ(c.hosts, "vs1.example,vs2.example");
    EXPECT_EQ(c.port, 7001);
    EXPECT_TRUE(opened[1].first);
    EXPECT_EQ(opened[1].second.firmware, "D1");
    EXPECT_EQ(opened[2].second.firmware, "V2");
    // Still the single message from the disconnected attempt: the three successful openings told
    // the operator nothing.
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(Tools, LayoutClearClosesEveryDockedPanel)
{
    start();
    // Without panels at the start, a count of zero open ones at the end would prove nothing.
    ASSERT_FALSE(form->maindocksite->panels().empty());
    ASSERT_NE(form->layoutmenu, nullptr);
    QAction* clear = form->layoutmenu->findChild<QAction*>(QStringLiteral("layoutclear"));
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    int open = 0;
    // A panel counts as closed when it is hidden, so the test accepts both clearing by hiding and
    // clearing by removal from the site.
    for (QDockWidget* p : form->maindocksite->panels())
        open += p->isHidden() ? 0 : 1;
    EXPECT_EQ(open, 0);
}

namespace {

// Fixture for the folder editor. It replaces the log-off and the map check by recorders and fills
// in the dialog through a hook, so a test only names two folders and then looks at options,
// settings file and disk.
class Folders : public Tools
{
protected:
    int logoffs = 0;
    QList<QString> checks; // the info texts of the map checks started
    // Guards the list of checks, which the map check hook appends to while the test polls its
    // size.
    std::mutex checklock;
    void startfolders()
    {
        // The hooks are members of the form, so the window must exist before they can be set.
        start();
        form->fdatafolderlogoff = [this] { ++logoffs; };
        form->mapcheckproc = [this](QObject* thread) {
            std::lock_guard g(checklock);
            checks << static_cast<tsimpleexecthread*>(thread)->Info();
        };
    }
    // Runs the dialog with the two folders typed in and OK pressed; the
    // dialog's own result.
    bool choose(const QString& data, const QString& map)
    {
        bool shown = false;
        // Takes the place of the modal run: it types into both fields, presses OK and hands the
        // dialog's answer back to the click handler. It refers to locals of choose(), so it may
        // run only while DataFolders1Click() is active.
        form->fexecdatafolders = [&](Taddeditform* d) {
            shown = true;
            EXPECT_EQ(d->windowTitle(), "Data Folders");
            EXPECT_EQ(d->field(0)->fieldname, "scratchfolder");
            EXPECT_EQ(d->field(1)->fieldname, "mapfolder");
            EXPECT_EQ(d->field(0)->selecttype, etfolder);
            d->field(0)->Data = data;
            d->field(1)->Data = map;
            d->okbtnClick();
            return d->result() == QDialog::Accepted;
        };
        form->DataFolders1Click();
        EXPECT_TRUE(shown);
        return shown;
    }
    QString savedfolder(const char* key) const
    {
        vo::ini::IniFile ini(options().settingsfile());
        return ini.ReadString("DataManagement", key, QStringLiteral("<none>"));
    }
    int checkcount()
    {
        // The mutex is not recursive: a caller that already holds it must read the list directly.
        std::lock_guard g(checklock);
        return checks.size();
    }
};

} // namespace

TEST_F(Folders, SameFolderInAnotherCaseChangesNothing)
{
    startfolders();
    aoptionsobj& o = options();
    // Copies, because o refers to the live options and would change along with them.
    const QString data = o.scratchfolder, map = o.mapfolder;
    const QString saved = savedfolder("DataFolder");
    // The database must be connected beforehand, or finding it connected afterwards would say
    // nothing about the edit.
    ASSERT_TRUE(datasystem && datasystem->systemdb && datasystem->systemdb->connected());
    choose(data.toUpper(), map.toLower());
    EXPECT_EQ(o.scratchfolder, data);
    EXPECT_EQ(o.mapfolder, map);
    EXPECT_EQ(logoffs, 0);
    EXPECT_EQ(checkcount(), 0);
    EXPECT_TRUE(datasystem->systemdb->connected());
    EXPECT_EQ(savedfolder("DataFolder"), saved);
}

TEST_F(Folders, ChangedDataFolderIsSavedAndLogsOff)
{
    startfolders();
    const QString newdata = dir.path() + "/NewData";
    choose(newdata, options().mapfolder);
    const aoptionsobj& o = options();
    EXPECT_EQ(o.scratchfolder, newdata);
    // The working folders are derived from the data folder, so changing one entry has to move all
    // three.
    EXPECT_EQ(o.movementfolder, newdata + "/MapData");
    EXPECT_EQ(o.positionfolder, newdata + "/PositionData");
    EXPECT_EQ(o.tmpfilesfolder, newdata + "/TempFiles");
    EXPECT_TRUE(QDir(newdata + "/PositionData").exists());
    EXPECT_EQ(savedfolder("DataFolder"), newdata);
    EXPECT_EQ(logoffs, 1);
    EXPECT_EQ(checkcount(), 0);
}

// The old folder, once the window has closed its database, loses the system
// databases this program made there and keeps every other file of the operator's.
TEST_F(Folders, ChangedDataFolderDeletesOnlyTheProgramsDatabasesOfTheOldOne)
{
    startfolders();
    const QString old = options().scratchfolder;
    // The name is noted now because the system database object may no longer be usable once the
    // window is gone.
    const QString current = QFileInfo(datasystem->systemdatabasefile()).fileName();
    const QStringList made{"System_20260101.VDB", "System_20260101.VDB-wal", "System_20260101.VDB-shm"};
    // Each name misses the pattern of "System_", eight digits and ".VDB" in one way: no prefix,
    // letters for digits, four digits, text before the prefix, or another ending.
    const QStringList foreign{"notes.VDB", "System_notes.VDB", "System_2026.VDB", "mySystem_20260101.VDB", "keep.txt"};
    for (const QString& n : made + foreign) {
        QFile f(old + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    choose(dir.path() + "/NewData", options().mapfolder);
    ASSERT_EQ(logoffs, 1);
    EXPECT_TRUE(QFile::exists(old + "/" + current)); // still the window's own until it closes
    // The clean-up belongs to the closing of the window, so the files are examined only after its
    // destruction. Clearing the pointer keeps later code from using the deleted window.
    delete form;
    form = nullptr;
    for (const QString& n : made + QStringList{current})
        EXPECT_FALSE(QFile::exists(old + "/" + n)) << n.toStdString();
    for (const QString& n : foreign)
        EXPECT_TRUE(QFile::exists(old + "/" + n)) << n.toStdString();
}

TEST_F(Folders, ChangedMapFolderMovesTheMapsAndStartsTheCheck)
{
    startfolders();
    const QString newmap = dir.path() + "/NewMaps";
    choose(options().scratchfolder, newmap);
    EXPECT_EQ(options().mapfolder, newmap);
    EXPECT_EQ(savedfolder("MapFolder"), newmap);
    EXPECT_EQ(logoffs, 0);
    if (mapengine)
        EXPECT_EQ(mapengine->rootfolder(), newmap);
    EXPECT_TRUE(QDir(newmap + "/Google").exists()); // the web map's page folder
    // Waits, since the check may start after the click has returned; only then is the first list
    // entry known to exist.
    VO_TRY_COMPARE(checkcount(), 1);
    std::lock_guard g(checklock);
    EXPECT_EQ(getxmltag(checks.front(), "RESULT"), "False");
}

TEST_F(Folders, FolderThatCannotBeMadeIsRefused)
{
    startfolders();
    // A path below a plain file can never become a folder, so creation fails whatever permissions
    // the test runs with.
    QFile blocker(dir.path() + "/plainfile");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString data = options().scratchfolder;
    const QString saved = savedfolder("DataFolder");
    EXPECT_TRUE(choose(blocker.fileName() + "/Data", options().mapfolder));
    EXPECT_EQ(options().scratchfolder, data);
    EXPECT_EQ(logoffs, 0);
    EXPECT_EQ(savedfolder("DataFolder"), saved);
}
