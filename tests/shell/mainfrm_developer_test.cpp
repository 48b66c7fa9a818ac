// The logo gesture, the debug menu's tools and the descriptive position test window.

#include "shell/mainfrm_focusfakes.h"

#include "comms/zqsecurity.h"
#include "data/dataservices.h"
#include "data/datafiles_assets.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/debuglog/debuglog.h"
#include "platform/ini/inifile.h"
#include "shell/descpositiontestfrm.h"
#include "shell/layoutdebugfrm.h"
#include "shell/mainfrm_developer.h"
#include "shell/modaldialog.h"
#include "shell/sqlqueryfrm.h"
#include "foundation/addeditfrm.h"
#include "data/options.h"
#include "support/mapsetbuilder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <mutex>

namespace {

// The full set of keys for the logo gesture. The gesture test also sends no keys and each pair of
// two, and none of those may start it.
constexpr Qt::KeyboardModifiers kAll = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// Fixture for the developer tools of the main window. It sends the logo gesture, picks debug menu
// items by their captions, and reads back what came of it: button states, popup texts and the
// requests the fake service received.
class Developer : public FocusWindow
{
protected:
    // The layout and position windows are reached through global pointers, so a test that stops at
    // a failed assertion would leave them to the next one. The empty factory takes back whatever a
    // test registered, which DebugMenuHoldsItsItemsInOrder needs: it starts by expecting SQL
    // Viewer to open nothing.
    void TearDown() override
    {
        delete layoutdebugform;
        delete descpositiontestform;
        registersqlqueryform({});
        FocusWindow::TearDown();
    }
    void gesture(Qt::KeyboardModifiers keys)
    {
        // One double click as the window system delivers it (a press, a
        // release, then the second press as the double click).
        focuskeys() = keys;
        // One point serves as both the local and the global position; mapToGlobal keeps the two
        // consistent for the same widget.
        const QPointF at(5, 5);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, form->velmoralogo->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, keys);
        // sendEvent calls the handlers directly, so the new button state can be checked as soon as
        // this returns. The keys are then released, or later clicks in the same test would still
        // count as modified.
        QApplication::sendEvent(form->velmoralogo, &dbl);
        focuskeys() = Qt::NoModifier;
    }
    // "setup/debug" visibility, 1 shown, 0 hidden.
    std::string buttons() const
    {
        // isHidden tells whether the button itself was hidden. isVisible would also be false for a
        // button whose window is not on screen.
        return std::string(form->setupmenubtn->isHidden() ? "0" : "1") + "/" +
               (form->debugmenubtn->isHidden() ? "0" : "1");
    }
    // Finds an action by its captions joined with '>', comparing them exactly. "Trip Data>Export
    // CSV Files" matches "Trip Data" in the given menu, then searches that action's submenu for
    // "Export CSV Files". The result is null when no caption matches.
    QAction* item(QMenu* menu, const QString& path)
    {
        QStringList parts = path.split('>');
        for (QAction* a : menu->actions()) {
            if (a->text() != parts.front())
                continue;
            if (parts.size() == 1)
                return a;
            // The first matching caption decides: a later entry with the same text is not tried.
            // The action must have a submenu here, because the recursion reads its actions at
            // once.
            return item(a->menu(), parts.mid(1).join('>'));
        }
        return nullptr;
    }
    // Runs a debug menu item as if it had been clicked. The assertion leaves only this helper when
    // the path is wrong; the calling test is marked failed but carries on.
    void trigger(const QString& path)
    {
        QAction* a = item(form->debugmenu, path);
        ASSERT_NE(a, nullptr) << path.toStdString();
        a->trigger();
    }
    // The texts of the message popups on screen.
    static QString popups()
    {
        // The texts are joined in whatever order the widgets are listed, so callers look for a
        // phrase with contains and do not compare the whole string.
        QString all;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
                all += p->htmltext() + "\n";
        return all;
    }
    std::vector<FakeFunctions::Request> sent(const QString& dataid) const
    {
        // Copies are returned, so the result stays as it was while further requests arrive. Call
        // it again inside a waiting check to see new ones.
        std::vector<FakeFunctions::Request> out;
        for (const FakeFunctions::Request& r : functions->requests())
            if (r.dataid == dataid)
                out.push_back(r);
        return out;
    }
    int requestcount(const QString& dataid) const
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const FakeFunctions::Request& r : functions->requests())
            n += r.dataid == dataid;
        return n;
    }
};

} // namespace

TEST_F(Developer, LogoGestureShowsTheButtonsInTurnAndRestoresThem)
{
    start(); // an organisation operator: neither button, also once the window shows
    ASSERT_EQ(buttons(), "0/0");
    for (Qt::KeyboardModifiers partial : {Qt::KeyboardModifiers(Qt::NoModifier),
                                          Qt::ControlModifier | Qt::AltModifier, Qt::ControlModifier | Qt::ShiftModifier,
                                          Qt::AltModifier | Qt::ShiftModifier}) {
        // An incomplete set of keys must neither show a button nor start the timer, since a
        // running timer would mean that the gesture had begun.
        gesture(partial);
        EXPECT_EQ(buttons(), "0/0");
        EXPECT_FALSE(form->backdoorbtnsclosetimer->isActive());
    }
    // 30000 ms: the buttons stay for half a minute unless another gesture comes first.
    EXPECT_EQ(form->backdoorbtnsclosetimer->interval(), 30000);
    // Three full gestures make one round: 0/0 to 1/0, then 1/1, then back to 0/0. The timer runs
    // in the two middle states and has to be stopped by the third gesture, together with
    // backdooractive.
    gesture(kAll);
    EXPECT_EQ(buttons(), "1/0");
    EXPECT_TRUE(form->backdoorbtnsclosetimer->isActive());
    gesture(kAll);
    EXPECT_EQ(buttons(), "1/1");
    EXPECT_TRUE(form->backdoorbtnsclosetimer->isActive());
    gesture(kAll);
    EXPECT_EQ(buttons(), "0/0");
    EXPECT_FALSE(form->backdoorbtnsclosetimer->isActive());
    EXPECT_FALSE(form->backdooractive);

    // Left alone, the gesture ends when the timer runs out.
    form->backdoorbtnsclosetimer->setInterval(10);
    // Both gestures are sent without returning to the event loop, so even a 10 ms timer cannot run
    // out between them and 1/1 is reached.
    gesture(kAll);
    gesture(kAll);
    EXPECT_EQ(buttons(), "1/1");
    VO_TRY_VERIFY(!form->backdoorbtnsclosetimer->isActive());
    EXPECT_EQ(buttons(), "0/0");
    EXPECT_FALSE(form->backdooractive);
    // And starts afresh.
    gesture(kAll);
    EXPECT_EQ(buttons(), "1/0");
}

// With both buttons already shown by the operator's rights there is nothing to reveal. The timer
// must stay off as well: were it to run out, it would end a gesture that never began.
TEST_F(Developer, GestureChangesNothingForAnOperatorWhoSeesBothButtons)
{
    // The first hex digit, F, is 1111, which gives system level and administrator; those two
    // levels show both the setup and the debug button.
    start("FC07"); // a system administrator
    ASSERT_EQ(buttons(), "1/1");
    gesture(kAll);
    EXPECT_EQ(buttons(), "1/1");
    EXPECT_FALSE(form->backdoorbtnsclosetimer->isActive());
    EXPECT_FALSE(form->backdooractive);
}

// The whole list is compared, so adding, renaming or moving an item breaks this test. A separator
// would appear as an empty text and break it too.
TEST_F(Developer, DebugMenuHoldsItsItemsInOrder)
{
    start();
    QStringList top;
    for (QAction* a : form->debugmenu->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{"SQL Viewer", "Smart Inspect Toggle", "Smart Inspect File Log", "Report Designer",
                                "Toggle Silent Map Scripts", "Disable Upgrades", "Add What's New Version",
                                "MDVR Software Version Update", "Chromium Files", "Update Google Map Files", "MEMORY",
                                "Trip Data", "Layout", "Test Function", "Map Tests"}));
    QStringList layout;
    for (QAction* a : form->layoutmenu->actions())
        layout << a->text();
    EXPECT_EQ(layout, (QStringList{"Debug Form", "Stream", "File", "Clear", "Asset List Structure"}));
    EXPECT_NE(item(form->debugmenu, "Chromium Files>Delete Chromium Files"), nullptr);
    EXPECT_NE(item(form->debugmenu, "Map Tests>Descriptive Position"), nullptr);

    // Nothing registered: the SQL tool opens nothing; registered: once, shown.
    trigger("SQL Viewer");
    EXPECT_FALSE(form->SQLQueryform);
    int made = 0;
    // The factory counts its calls through a reference to a local variable. It must not be called
    // once the test has returned, and TearDown unregisters it.
    registersqlqueryform([&](QWidget* owner) {
        ++made;
        return new QWidget(owner, Qt::Window);
    });
    trigger("SQL Viewer");
    trigger("SQL Viewer");
    // Two uses and one call: the second use finds the window still held in SQLQueryform and does
    // not ask the factory again.
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(form->SQLQueryform);
    EXPECT_FALSE(form->SQLQueryform->isHidden());
}

TEST_F(Developer, SwitchesMemoryAndTripExports)
{
    start();
    // Logging is switched for the whole process, so the test starts from the state it finds and
    // toggles twice to put it back.
    const bool logon = vo::debuglog::isEnabled();
    trigger("Smart Inspect Toggle");
    EXPECT_EQ(vo::debuglog::isEnabled(), !logon);
    trigger("Smart Inspect Toggle");
    EXPECT_EQ(vo::debuglog::isEnabled(), logon);

    const bool silent = options().mapsilent;
    trigger("Toggle Silent Map Scripts");
    EXPECT_EQ(options().mapsilent, !silent);
    {
        const vo::ini::IniFile ini(options().settingsfile());
        // The default handed to ReadBool is the old value. If the toggle had not written the key,
        // the read would give that old value and the check would fail.
        EXPECT_EQ(ini.ReadBool("Maps", "Silent", silent), !silent);
    }
    // The check mark is brought up to date when the menu is about to open. Emitting the signal
    // does that without putting a menu on screen.
    emit form->debugmenu->aboutToShow();
    EXPECT_EQ(item(form->debugmenu, "Toggle Silent Map Scripts")->isChecked(), !silent);

    // The process figures as the fake system root gives them.
    const auto write = [this](const QString& name, const QByteArray& text) {
        // Folders such as proc/self/fd do not exist under the temporary root, and opening a file
        // does not create them.
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Each figure has one source here: VmRSS stands only in the status file under self, Threads
    // only in the one under the process number. The single entry in fd makes the handle count 1,
    // and 2048 kB is shown as "2,048 K".
    write("proc/self/status", "VmRSS:\t  2048 kB\n");
    write("proc/self/fd/0", "");
    write(QString("proc/%1/status").arg(QCoreApplication::applicationPid()), "Threads:\t4\n");
    QString shown;
    // The message box blocks inside trigger, so its reader has to be queued beforehand. The zero
    // timer fires in the box's own event loop, copies the text and closes the box; otherwise
    // trigger would not return.
    QTimer::singleShot(0, form, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    trigger("MEMORY");
    EXPECT_EQ(shown, "Memory: 2,048 K, Handles: 1, Threads: 4");

    // The trip exports go on the bus to the trip panels.
    std::mutex lock;
    QList<int> ids;
    int receiver = 0;
    // The address of receiver serves as the key of the registration, and the same address removes
    // it below. The callback locks before it touches ids, because a notification may be delivered
    // on another thread than the one checking the list.
    SystemNotifyEngine->registernotifyowner(
        &receiver,
        [&](asystemnotifymsgid msgid, const QString&) {
            std::lock_guard g(lock);
            ids << int(msgid);
        },
        0, snrttrippanel);
    trigger("Trip Data>Export Trip to File");
    trigger("Trip Data>Export CSV Files");
    // The lambda is evaluated afresh at each attempt and holds the lock only for that look, so the
    // callback can add its id in between.
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return ids.size() == 2;
    }());
    EXPECT_EQ(ids, (QList<int>{snmidexporttrippoints, snmidexporttripCSVpoints}));
    // The callback refers to ids and lock, both local to this test, so it has to be off the bus
    // before they are destroyed.
    SystemNotifyEngine->deregisternotifyowner(&receiver);
}

TEST_F(Developer, WhatsNewVersionIsRegisteredWithTheService)
{
    start();
    trigger("Add What's New Version");
    ASSERT_EQ(requestcount("ADDWHATSNEW"), 1);
    FakeFunctions::Request r;
    // The service also receives requests that have nothing to do with this item, so the one wanted
    // is picked by its id and not by its position.
    for (const FakeFunctions::Request& each : functions->requests())
        if (each.dataid == "ADDWHATSNEW")
            r = each;
    EXPECT_EQ(r.cmd, 8);
    // The version comes from buildfullversion and is not written out, so the check holds for any
    // build number.
    EXPECT_EQ(r.body, "<APP>2002</APP><VER>" + buildfullversion() + "</VER>");
    VO_TRY_VERIFY(popups().contains("What's New Version Added"));

    zqClientRequestObject* comms = form->requestcomms;
    // Without a comms object the item must report the failure and send nothing, which leaves the
    // count at 1. The pointer is put back right after the trigger, before a check is made.
    form->requestcomms = nullptr;
    trigger("Add What's New Version");
    form->requestcomms = comms;
    EXPECT_EQ(requestcount("ADDWHATSNEW"), 1);
    VO_TRY_VERIFY(popups().contains("Unable to send Request"));
}

TEST_F(Developer, TestFunctionAsksForTheAssetTablesAgain)
{
    start();
    // A requester of an organisation's assets.
    QObject requester;
    // The id under which the asset request goes out is not written into the test. It is learned by
    // waiting for exactly one more request and reading the last one.
    const std::size_t before = functions->requests().size();
    datasystem->AssetTableManager->requestassets(&requester, aotorg, 22, {}, false, true);
    VO_TRY_VERIFY(functions->requests().size() == before + 1);
    const QString dataid = functions->requests().back().dataid;
    // Counting by this id keeps other traffic out of the comparison: Test Function must raise this
    // count by one.
    const int asked = requestcount(dataid);
    trigger("Test Function");
    VO_TRY_COMPARE(requestcount(dataid), asked + 1);
    // The request is registered under the address of a local object, so it is withdrawn before
    // that object goes out of scope.
    datasystem->AssetTableManager->removerequest(&requester, aotorg, 22);
}

TEST_F(Developer, LayoutInspectorIsOneWindowOverTheMainDockSite)
{
    start();
    trigger("Layout>Debug Form");
    ASSERT_TRUE(layoutdebugform);
    EXPECT_EQ(layoutdebugform->DockSite(), form->maindocksite);
    EXPECT_TRUE(layoutdebugform->OnCloseProc());
    // Kept to compare addresses: the second use must bring back the same window and not put a new
    // one in its place.
    Tlayoutdebugform* first = layoutdebugform;
    trigger("Layout>Debug Form");
    EXPECT_EQ(layoutdebugform, first);
    EXPECT_FALSE(layoutdebugform->isHidden());
    layoutdebugform->close();
    // Closing also frees the window, but not necessarily before close returns, so the global
    // pointer is given time to become null.
    VO_TRY_VERIFY(!layoutdebugform);
}

namespace {

// The map engine as the test window sees it, counting what it hands out.
class countingengine : public adatamapengine
{
public:
    // The real engine is only borrowed. It has to outlive this wrapper's last forwarded call.
    explicit countingengine(vozizuvavezovuv* real) : freal(real) {}
    ttatukmapsearchobject* createsearchobject() override
    {
        ttatukmapsearchobject* obj = freal->createsearchobject();
        made.push_back(obj);
        return obj;
    }
    void deletesearchobject(ttatukmapsearchobject* obj) override
    {
        // Noted before the object is destroyed. Afterwards the pointer is only compared with those
        // in made and must not be followed.
        returned.push_back(obj);
        freal->deletesearchobject(obj);
    }
    vozizuvavezovuv* freal;
    std::vector<ttatukmapsearchobject*> made, returned;
};

} // namespace

// Opens the test window over a small map set made for the purpose and runs its simple, POI and
// full checks in turn. The map engine is replaced by one that counts search objects, to show that
// the window hands back what it took.
TEST_F(Developer, DescriptivePositionTestWindow)
{
    start();
    {
        vo::ini::IniFile ini(options().settingsfile());
        // Must be written before the window opens, since 77 is expected in ftestorgid as soon as
        // it exists.
        ASSERT_TRUE(ini.WriteInteger("Installation", "DescPosTestOrg", 77));
    }
    // The client files: a point of the test organisation at the test position
    // and another organisation's area around it.
    const QString root = dir.filePath("clientmaps");
    using vo::shapefile::fieldtype;
    const double x = TDescpositiontestform::testlongitude, y = TDescpositiontestform::testlatitude;
    // The point lies exactly on the test position and carries owner 77, the organisation set
    // above, so the POI check has something to find.
    ASSERT_TRUE(mapsetbuilder::writerecords(
        root, "C0000000200000001", vo::shapefile::stpoint,
        {{"POINTNAME", fieldtype::text, 40, 0}, {"arearadius", fieldtype::number, 10, 0},
         {"ownerid", fieldtype::integer, 10, 0}, {"ownertype", fieldtype::integer, 4, 0}},
        {{mapsetbuilder::pointshape(x, y), {"Test Depot", 50, 77, 1}}}, false));
    // The area reaches 0.01 degrees to each side of the test position and so covers it, but its
    // owner is 9. That is why the expected answer further down is "AOI : False": an area of
    // another organisation does not count.
    ASSERT_TRUE(mapsetbuilder::writerecords(
        root, "C0000000100000001", vo::shapefile::stpolygon,
        {{"AREANAME", fieldtype::text, 40, 0}, {"ownerid", fieldtype::integer, 10, 0}},
        {{mapsetbuilder::rectangle(x - 0.01, y + 0.01, x + 0.01, y - 0.01), {"Other Yard", 9}}}, false));
    // Two globals lead to a map engine, the pointer and the registered interface. Both are
    // remembered here and put back at the end, so that later tests do not reach the local engine.
    vozizuvavezovuv* previous = mapengine;
    adatamapengine* previousregistered = registeredmapengine();
    auto engine = std::make_unique<vozizuvavezovuv>();
    engine->setrootfolder(root);
    mapengine = engine.get();
    countingengine counting(engine.get());
    registermapengine(&counting);

    trigger("Map Tests>Descriptive Position");
    QPointer<TDescpositiontestform> w = descpositiontestform;
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Descriptive Position Test");
    EXPECT_EQ(w->ftestorgid, 77u);
    EXPECT_TRUE(w->fullcheckbox->isChecked());
    // Opening takes one search object from the registered engine, and the window keeps it for its
    // later checks.
    ASSERT_EQ(counting.made.size(), 1u);
    EXPECT_EQ(w->fdescposobject, counting.made[0]);
    trigger("Map Tests>Descriptive Position");
    EXPECT_EQ(descpositiontestform, w.data());

    w->simpleextractbox->setChecked(true);
    // The old text shows that the click really wrote the result: an empty answer could not be told
    // from no answer if the box had been empty before.
    w->resulttxt->setPlainText("stale");
    QTest::mouseClick(w->checkbtn, Qt::LeftButton);
    EXPECT_EQ(w->resulttxt->toPlainText(), "");
    EXPECT_EQ(w->timelabel->text().size(), 6); // "ss.zzz"

    w->poicheckbox->setChecked(true);
    QTest::mouseClick(w->checkbtn, Qt::LeftButton);
    EXPECT_EQ(w->resulttxt->toPlainText(), "POI : True, AOI : False");

    // "Full": the window's own search object gives the final description of
    // the test position; the map set names nothing there, so the position.
    w->fullcheckbox->setChecked(true);
    w->sourcetxt->clear();
    // Cleared so that the six characters checked below must come from this run and not from the
    // one before.
    w->timelabel->clear();
    QTest::mouseClick(w->checkbtn, Qt::LeftButton);
    EXPECT_EQ(w->resulttxt->toPlainText(), "Long: 28.14100, Lat: -26.00250");
    EXPECT_EQ(w->timelabel->text().size(), 6);

    // The window has to be gone before the engine is: its search object goes back through the
    // counting wrapper to the real engine.
    w->close();
    VO_TRY_VERIFY(!w);
    EXPECT_FALSE(descpositiontestform);
    // Equal lists mean that each object handed out came back exactly once, in the same order.
    EXPECT_EQ(counting.returned, counting.made);

    engine.reset();
    registermapengine(previousregistered);
    mapengine = previous;
}

TEST_F(Developer, SqlViewerOpensTheQueryWindowOfTheSystemDatabaseOnce)
{
    start();
    // Registers the real query window; the menu test above uses a plain widget in its place.
    registersqlqueryformfactory();
    trigger("SQL Viewer");
    auto* sql = dynamic_cast<TSQLQueryform*>(form->SQLQueryform.data());
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->parentWidget(), form);
    EXPECT_FALSE(sql->isModal());
    EXPECT_FALSE(sql->isHidden());
    // The table list must already be filled when the window opens, without a click.
    EXPECT_GT(sql->tablelist->count(), 0);
    trigger("SQL Viewer");
    EXPECT_EQ(form->SQLQueryform.data(), sql);
    // Closing frees it; the next use makes a new one.
    sql->close();
    VO_TRY_VERIFY(!form->SQLQueryform);
    trigger("SQL Viewer");
    EXPECT_TRUE(dynamic_cast<TSQLQueryform*>(form->SQLQueryform.data()));
    // TearDown deletes the layout and position windows but not this one, so the test ends it here.
    delete form->SQLQueryform.data();
}

TEST_F(Developer, MdvrSoftwareUpdateSendsTheChosenFileName)
{
    start();
    const QString folder = dir.filePath("mdvrsoftware");
    QDir().mkpath(folder);
    {
        // The file has to exist for the dialog to accept it. Its content plays no part in the
        // check, as the request carries only the name, without the folder.
        QFile f(folder + "/vmdvr_2.5.1.gz");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("gz");
    }
    // The starting folder differs from the one the file is in, so the last check can tell that the
    // choice was remembered.
    options().savefolder("OpenMDVRSoftwareFiles", dir.path());
    const auto choose = [&](const QString& file) {
        // The item blocks in its dialog, so the second function is what works the dialog while the
        // first is still running. An empty name stands for cancelling.
        return withmodaldialog<QFileDialog>(form, [&] { trigger("MDVR Software Version Update"); },
                                       [&](QFileDialog* d) {
                                           if (file.isEmpty()) {
                                               d->reject();
                                               return;
                                           }
                                           d->selectFile(file);
                                           // accept is protected in QFileDialog but public in
                                           // QDialog. Through the base pointer the call is allowed
                                           // and, being virtual, still runs the file dialog's own
                                           // version.
                                           static_cast<QDialog*>(d)->accept();
                                       });
    };
    // Cancelled: nothing goes out.
    EXPECT_TRUE(choose(QString()));
    EXPECT_TRUE(sent("SETUNITSOFTWAREVERSION").empty());

    EXPECT_TRUE(choose(folder + "/vmdvr_2.5.1.gz"));
    VO_TRY_VERIFY(sent("SETUNITSOFTWAREVERSION").size() == 1);
    EXPECT_EQ(sent("SETUNITSOFTWAREVERSION")[0].body, "vmdvr_2.5.1.gz");
    // The folder chosen is where the next choice starts.
    EXPECT_EQ(QDir::cleanPath(options().getfolder("OpenMDVRSoftwareFiles")), QDir::cleanPath(folder));
}

TEST_F(Developer, ChromiumAndMapFileItemsPublishAndDeleteTheirLists)
{
    start();
    const QString root = dir.filePath("browserfiles");
    QDir().mkpath(root + "/locales");
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(root + "/libcef.so", "cef");
    write(root + "/locales/en-GB.pak", "pak");
    const auto publish = [&](const QString& path, const QString& folder) {
        // Runs a publishing item and answers its folder prompt by typing. An empty folder cancels,
        // and so does a row without a line edit, so the prompt cannot stay open and block the
        // test.
        return withmodaldialog<Taddeditform>(form, [&] { trigger(path); },
                                        [&](Taddeditform* d) {
                                            d->focusfield(0);
                                            // The folder row is its line with a button.
                                            QWidget* row = d->editorof(0);
                                            auto* edit = row ? row->findChild<QLineEdit*>() : nullptr;
                                            if (!edit || folder.isEmpty()) {
                                                d->reject();
                                                return;
                                            }
                                            // Typing replaces the selected text; without this the
                                            // folder would be added to whatever the prompt already
                                            // proposes.
                                            edit->selectAll();
                                            QTest::keyClicks(edit, folder);
                                            d->okbtnClick();
                                        });
    };
    // A cancelled prompt publishes nothing.
    EXPECT_TRUE(publish("Chromium Files>Update Chromium Files", QString()));
    EXPECT_TRUE(sent("SETCEFFILES").empty());

    EXPECT_TRUE(publish("Chromium Files>Update Chromium Files", root));
    VO_TRY_VERIFY(sent("SETCEFFILES").size() == 1);
    const QString files = getxmltag(sent("SETCEFFILES")[0].body, "files");
    // The list is unpacked in two steps, first SQLUnstrip and then unzipping. The names checked
    // below lie at the top and one folder down, which shows that subfolders are included.
    const QString json = unziptxtdata(nullptr, SQLUnstrip(files));
    EXPECT_TRUE(json.contains("libcef.so")) << json.toStdString();
    EXPECT_TRUE(json.contains("en-GB.pak")) << json.toStdString();

    EXPECT_TRUE(publish("Update Google Map Files", root));
    VO_TRY_VERIFY(sent("SETGMFILES").size() == 1);
    EXPECT_FALSE(getxmltag(sent("SETGMFILES")[0].body, "files").isEmpty());

    // Deleting needs the list the service gave; with it the listed files go.
    options().CEFFileList.clear();
    // With an empty list the item may only report it. The file check after the popup shows that
    // nothing was deleted.
    trigger("Chromium Files>Delete Chromium Files");
    VO_TRY_VERIFY(popups().contains("Chromium File List not populated"));
    EXPECT_TRUE(QFile::exists(root + "/libcef.so"));
    // Points the deletion at the temporary folder, where the listed names are then looked up.
    form->filelistsfolder = root;
    // The text that was published is used unchanged as the list from the service, so this also
    // shows that the deletion can read what the publishing wrote.
    options().CEFFileList = files;
    trigger("Chromium Files>Delete Chromium Files");
    VO_TRY_VERIFY(popups().contains("Chromium Files Deleted"));
    EXPECT_FALSE(QFile::exists(root + "/libcef.so"));
    EXPECT_FALSE(QFile::exists(root + "/locales/en-GB.pak"));
    options().CEFFileList.clear();
}
