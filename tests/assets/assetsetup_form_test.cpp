/*
 * Drives the asset set-up form against a fake or demonstration hub and checks what it shows and
 * what it sends. Most tests share a fixture whose service answers the form's requests over a
 * logged-on engine and puts its data files in the fake side; the form then works from local tables
 * named with its own prefix. The tests call the form's handlers directly and compare its widgets,
 * those tables and the service's record of calls. The options, the data system and the registered
 * download channel are process-wide, so the fixture puts them back once its forms are deleted.
 */
#include "assets/assetsetupcommands.h"
#include "assets/assetsetupfrm.h"
#include "assetsetupdemo.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/nvnetfunc.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/unitfunc.h"
#include "demohub/demohub.h"
#include "demohub/setupservice.h"
#include "foundation/DnDfunc.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/rundata.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "support/recordersitefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <tuple>

namespace {

// A selection of one asset in tagged form: D0 wraps the unit id in DD-1 and the name in DD-2.
// Further assets follow as D1, D2 and so on. open() reads the name back from the second tag.
const QString truck = QStringLiteral("<D0><DD-1>77</DD-1><DD-2>Truck 7</DD-2></D0>");
// GPRS page of the unit: port 8300 ends in 0x20.
const QByteArray gprspage =
    QByteArray::fromHex("0109010003000000" "61706E" "E404" "04000000" "686F7374" "E404" "01" "6C20");

// Stands in for an asset grid as a drag source. Both answers depend on the overlap of the form's
// type mask with accepts: with accepts at 1u << dtvelmoraplus, a mask without that bit gives false
// and an empty selection. The plain QObject serves as the grid's identity in drag data, and the
// const_cast is there because grid() is const but must return a non-const pointer.
struct FakeGrid : aassetsetupgridsource {
    QObject object;
    QString selection;
    std::uint32_t accepts = 0; // device types whose rows are all of one accepted type
    QObject* grid() const override { return const_cast<QObject*>(&object); }
    bool hasrows() const override { return true; }
    bool validassetsetupselect(std::uint32_t types) override { return (types & accepts) != 0; }
    QString buildassetsetupselect(std::uint32_t types) override { return types & accepts ? selection : QString(); }
};

// Stands in for the site administration tree. It takes a set-up drag even while selection is
// empty, so a test can bring an empty drop as far as the form's own check and then fill selection
// for a valid one.
struct FakeTree : asiteadminservices {
    QObject object;
    QString selection;
    QObject* tree() const override { return const_cast<QObject*>(&object); }
    bool validvideoaccessDnD(adataoriginset, std::optional<std::uint32_t>) override { return false; }
    QString buildvideoaccessselected(adataoriginset, std::optional<std::uint32_t>) override { return {}; }
    bool validassetsetupDnD() override { return true; }
    QString buildassetsetupselect() override { return selection; }
};

// Gives each test a running data system, a logged-on engine and one set-up service behind the fake
// hub. The service keeps its set-ups, profiles and recorded calls for the whole test, across
// several forms, so call counts add up.
class AssetSetupHub : public RecorderSiteFixture {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    // Runs when the service has a file to hand out: the file goes into the fake side, and that
    // side's address is returned to the service. The lambda uses side, so side has to stay
    // declared above service; it is then built first and destroyed last.
    tsetupservice service{[this](const QString& file, const QByteArray& data) {
        side.setFile(file, data);
        return side.address();
    }};
    int answerer = 0;
    Tdatasystem ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<acommsdownloadchannel> download;
    // Turns null by itself when the form is deleted, which is how the tests notice that a closed
    // form has gone.
    QPointer<Tassetsetupform> form;
    QStringList boxes;
    QTimer watcher;
    // The caller's values of the process-wide options, taken in SetUp and written back in TearDown
    // so that the rights set by one test do not reach the next.
    struct {
        std::uint8_t level, function;
        std::uint16_t functions;
        bool siteadmin;
    } saved{};

    void SetUp() override
    {
        RecorderSiteFixture::SetUp();
        openrunningdata(ds, dir);
        // The answerer is in place before the log-on, so requests find the service from the start.
        // Its id is kept because TearDown has to remove this same answerer.
        answerer = hub.addRequestAnswerer([this](const FakeHub::Received& r) { return service.answer(r); });
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        aoptionsobj& o = options();
        saved = {o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin};
        setrights((1u << ufadmin) | (1u << ufasetupchange));
        // Message boxes are answered (and noted) as they appear.
        watcher.setInterval(5);
        // A modal box runs its own event loop and would hold the test for ever. The timer still
        // fires inside that loop, notes the text in boxes and ends the box with Yes, so a handler
        // that asks something returns as if the user had agreed.
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->done(QMessageBox::Yes);
            }
        });
        watcher.start();

        // Two rows for unit 77 that differ in one byte. The row with 0 appears under "Truck 7" and
        // the row with 1 under "Last Setup Sent". Swapping the final 0x20 for 0x21 turns the port
        // from 0x206C (8300) into 0x216C (8556), so one spin box tells which row is on show.
        service.addsetup({velmora_config_gprs, 0, 77, SQLstrip(vo::codepage::toText(gprspage))});
        service.addsetup({velmora_config_gprs, 1, 77, SQLstrip(vo::codepage::toText(gprspage.left(gprspage.size() - 1) + '\x21'))});
        // A profile of organisation 12 for the unit page alone. It is offered there and not on the
        // GPRS page, which the name lists below rely on.
        service.addprofile({9, 12, dtvelmoraplus, velmora_config_unit, QStringLiteral("Fleet Std"),
                            SQLstrip(getdefaultunitsetup(dtvelmoraplus, velmora_config_unit))});
    }
    // Takes things down in the reverse of their dependence: first the forms, which were given the
    // engine, then the popups, then the channel, which is unregistered before it is destroyed, and
    // last the engine it was built on. Changing the order would leave a form or the registry with
    // a pointer to a dead object.
    void TearDown() override
    {
        watcher.stop();
        for (Tassetsetupform* f : assetsetupforms())
            delete f;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<Tnotifypanelform*>(w))
                w->close();
        // Runs the deletions queued by deleteLater now, while the engine and the data system are
        // still there, instead of in some later test's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aoptionsobj& o = options();
        o.userlevel = saved.level;
        o.functionlevel = saved.function;
        o.userfunctions = saved.functions;
        o.opensiteadmin = saved.siteadmin;
        registerdownloadchannel(nullptr);
        download.reset();
        engine.reset();
        hub.removeRequestAnswerer(answerer);
        datasystem = nullptr;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
        RecorderSiteFixture::TearDown();
    }
    // Bit n of the mask grants function n. The levels are set high on purpose, so that the mask
    // alone decides what the form allows. The option holds 16 bits; the cast drops higher ones.
    static void setrights(std::uint32_t functions)
    {
        aoptionsobj& o = options();
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = std::uint16_t(functions);
    }
    // Filters the service's record in the order the calls came. An empty command matches any
    // command, but an empty dataid is no wildcard: it matches calls that carry no data id, which
    // is how the profile saves, command "13", are found.
    std::vector<tsetupservice::call> calls(const QString& dataid, const QString& command = QString()) const
    {
        std::vector<tsetupservice::call> out;
        for (const auto& c : service.calls())
            if (c.dataid == dataid && (command.isEmpty() || c.command == command))
                out.push_back(c);
        return out;
    }
    // The profile names offered for the current page, in list order, or an empty list while the
    // page has no set-up object. profileselectclick() counts the same list from 1, so in a list of
    // "Default", "Truck 7", "Last Setup Sent" the number 3 picks the last one.
    QStringList names()
    {
        QStringList n;
        if (asetupobject* o = form->findsetupobject())
            for (const auto& e : o->profilelist)
                n << e.name;
        return n;
    }
    // Opens (or reuses) the form and waits for its tables.
    void open(const QString& selection, adevicetype type)
    {
        // Counted before the request, since a reused form may still look finished from its
        // previous load. The wait below needs at least one call more than this.
        const std::size_t before = calls(QStringLiteral("ASSETSETUP")).size();
        form = requestassetsetup(nullptr, engine.get(), 12, selection, type, false);
        ASSERT_TRUE(form);
        // Shortens the delay between closing and freeing the form, so that tests waiting for its
        // deletion end quickly.
        form->ffreedelayms = 10;
        VO_TRY_VERIFY(calls(QStringLiteral("ASSETSETUP")).size() > before && form->tablemanager()->successful() &&
                      !form->tablemanager()->active() && !form->mainspinner->active());
        // The completion reaches the form through the main thread's queue.
        VO_TRY_VERIFY(form->findsetupobject() && form->findsetupobject()->populated &&
                      (xmltagcount(selection) != 1 || names().contains(getxmltag(getxmltag(selection, 1, false), 2, false))));
    }
    // Popups are top-level windows, so they are searched for among the application's, and hidden
    // ones do not count. The text is looked for inside the popup's HTML, so markup around it does
    // no harm.
    static bool popupshows(const QString& text)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible() && p->htmltext().contains(text))
                return true;
        return false;
    }
    // Returns the first value of the result as a number, or -1 when there are no rows. A COUNT(*)
    // of 0 therefore stays distinct from a query that found nothing.
    int rows(const QString& sql)
    {
        vo::db::Query q(ds.systemdb);
        q.setSQL(sql);
        q.open();
        return q.recordCount() > 0 ? q.cell(1, 0).toInt() : -1;
    }
};

} // namespace

// Follows one form through its whole life: load, profile choice, refused name, new and changed
// profile, send, and close. The steps build on each other, since the page chosen last is the one
// that gets saved or sent.
TEST_F(AssetSetupHub, OneUnitLoadsSavesProfilesSendsAndTellsTheDeviceOnClose)
{
    open(truck, dtvelmoraplus);
    const auto tables = calls(QStringLiteral("ASSETSETUP"));
    // For a single asset rd-1 is 3 and rd-4 carries the unit id, 77. A selection of several assets
    // asks with 2 and 0 instead, as the next test shows.
    EXPECT_EQ(getxmltag(tables.back().body, QStringLiteral("QUERY")),
              QStringLiteral("<rd-1>3</rd-1><rd-2>12</rd-2><rd-3>1</rd-3><rd-4>77</rd-4>"));
    // The request names the prefix under which the form later finds its tables, such as prefix +
    // "_profiles". Each side must use the same one, or the form would look for tables that were
    // never filled.
    EXPECT_EQ(getxmltag(tables.back().body, QStringLiteral("PFN")), form->tableprefix());
    EXPECT_TRUE(form->tableprefix().startsWith(QStringLiteral("DS")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Truck 7"));
    EXPECT_EQ(names(), (QStringList{"Default", "Truck 7", "Last Setup Sent", "Fleet Std"}));

    // The device's own GPRS page, its last byte 0x20 included; the last sent one differs.
    ASSERT_TRUE(form->selectpage(velmora_config_gprs));
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap4f4"))->value(), 8300);
    form->profileselectclick(3);
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap4f4"))->value(), 0x216C);
    // Goes back to the asset's own page, because the save below takes what is on show. Left on
    // entry 3, the profile would hold the page ending in 0x21 and the body compared further down
    // would differ.
    form->profileselectclick(2);

    // A name holding tags is refused: tagged text has no escaping.
    form->newprofilemenuclick(false);
    form->profilenameedit->setText(QStringLiteral("a<b>"));
    form->p1savebtnClick();
    // Nothing was sent, and the form stays in edit mode so that the name can be corrected. The
    // watcher has already closed the message box by the time p1savebtnClick() returns.
    EXPECT_TRUE(calls(QString(), QStringLiteral("13")).empty());
    EXPECT_EQ(form->currentmode, fmeditprofile);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("A profile name cannot hold \"<\" or \">\"")});
    form->CancelprofilemenuClick();
    EXPECT_EQ(form->currentmode, fmselectprofile);
    EXPECT_TRUE(form->updatebtn->isEnabled());

    // A new organisation profile, its name trimmed.
    form->newprofilemenuclick(false);
    EXPECT_EQ(form->currentmode, fmeditprofile);
    // Sending is off while a profile is being edited and comes back when the edit is saved or
    // cancelled.
    EXPECT_FALSE(form->updatebtn->isEnabled());
    form->profilenameedit->setText(QStringLiteral("  Night Run "));
    form->p1savebtnClick();
    const auto saves = calls(QString(), QStringLiteral("13"));
    ASSERT_EQ(saves.size(), 1u);
    const QString escaped = SQLstrip(vo::codepage::toText(gprspage));
    // A new profile goes out with PD-1 at 0, the organisation in PD-2, the trimmed name in PD-6
    // and the page on show in PD-7. The comparison is exact, so a final 0x20 lost on the way would
    // be caught here.
    EXPECT_EQ(saves[0].body, QStringLiteral("<D-1>6</D-1><D-2>12</D-2><D-3><PD-1>0</PD-1><PD-2>12</PD-2><PD-3>False</PD-3>"
                                            "<PD-4>1</PD-4><PD-5>4</PD-5><PD-6>Night Run</PD-6><PD-7>") +
                                 escaped + QStringLiteral("</PD-7></D-3>"));
    EXPECT_EQ(form->currentmode, fmselectprofile);
    // The request held no 100, so the form has the new id from outside it, and the local row is
    // stored under the same id. "Fleet Std" is missing from the list below because this is the
    // GPRS page.
    EXPECT_EQ(form->editprofileid, 100u);
    EXPECT_EQ(names(), (QStringList{"Default", "Truck 7", "Last Setup Sent", "Night Run"}));
    EXPECT_EQ(form->profileselectbtn->text(), QStringLiteral("Night Run"));
    // Built while the form lives: the prefix cannot be read from it after closing, when the name
    // is needed once more.
    const QString profiles = form->tableprefix() + QStringLiteral("_profiles");
    EXPECT_EQ(rows(QStringLiteral("SELECT orgid FROM ") + profiles + QStringLiteral(" WHERE profileid=100")), 12);

    // Edited later: answered 04, the row changes.
    form->editprofilemenuclick();
    form->profilenameedit->setText(QStringLiteral("Night Run 2"));
    form->p1savebtnClick();
    ASSERT_EQ(calls(QString(), QStringLiteral("13")).size(), 2u);
    EXPECT_EQ(names().last(), QStringLiteral("Night Run 2"));
    // The last profile now has the new name, in the service as well as in the form's list: the
    // second save carried the id and changed the row instead of adding one.
    EXPECT_EQ(service.profiles().back().profilename, QStringLiteral("Night Run 2"));

    // Sending the page: the last-sent row is the page now, and the device is to be told.
    form->profileselectclick(2);
    form->updatebtnClick();
    const auto sends = calls(QStringLiteral("SENDASSETSETUP"));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].body.toStdString(),
              (QStringLiteral("<PD-1>0</PD-1><PD-2>1</PD-2><PD-3>4</PD-3><PD-4>GPRS</PD-4><PD-5>") + truck +
               QStringLiteral("</PD-5><PD-6>") + escaped + QStringLiteral("</PD-6>"))
                  .toStdString());
    // The send puts the unit on the list of devices to disconnect and shows the panel for it. The
    // request itself goes out later, from that panel or on closing.
    EXPECT_EQ(form->devicedisconnectlist, QList<std::uint32_t>{77});
    EXPECT_FALSE(form->deviceupdatepanel->isHidden());
    form->profileselectclick(3);
    // Entry 3 held 0x216C until now. Reading 8300 shows that the send replaced the local last-sent
    // row without a new load.
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap4f4"))->value(), 8300);

    // Closing sends the pending disconnect without waiting, and the form goes a little later.
    const QString setups = form->tableprefix() + QStringLiteral("_setups");
    // Makes sure the table exists first; otherwise the check after closing, that it is gone, would
    // prove nothing.
    ASSERT_TRUE(ds.systemdb->tableExists(setups));
    QPointer<Tassetsetupform> closing = form;
    form->close();
    EXPECT_TRUE(closing); // not yet freed: the window thread was not held
    VO_TRY_VERIFY(!calls(QStringLiteral("DISCONNECTUNITS")).empty());
    // On closing, the unit list goes inside I-2 after an I-1 of 1. The panel's button sends the
    // bare list, as the next test expects.
    EXPECT_EQ(calls(QStringLiteral("DISCONNECTUNITS"))[0].body, QStringLiteral("<I-1>1</I-1><I-2><A0>77</A0></I-2>"));
    VO_TRY_VERIFY(!closing);
    EXPECT_FALSE(ds.systemdb->tableExists(setups));
    EXPECT_FALSE(ds.systemdb->tableExists(profiles));
}

// Takes one form through three selections in turn: three assets, a drop from the grid and a drop
// of a group. The page stays on GPRS after the first part, which the later requests depend on.
TEST_F(AssetSetupHub, SeveralAssetsDropsAndTheClearRequest)
{
    const QString three = QStringLiteral("<D0><DD-1>77</DD-1><DD-2>A</DD-2></D0><D1><DD-1>78</DD-1><DD-2>B</DD-2></D1>"
                                         "<D2><DD-1>79</DD-1><DD-2>C</DD-2></D2>");
    open(three, dtvelmoraplus);
    EXPECT_EQ(getxmltag(calls(QStringLiteral("ASSETSETUP")).back().body, QStringLiteral("QUERY")),
              QStringLiteral("<rd-1>2</rd-1><rd-2>12</rd-2><rd-3>1</rd-3><rd-4>0</rd-4>"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Multiple Assets"));
    EXPECT_FALSE(form->selectedidicator->isHidden());
    EXPECT_EQ(form->selectedidicator->text(), QStringLiteral("3"));
    EXPECT_TRUE(form->selectedidicator->styleSheet().contains(QStringLiteral("#ff0000")));
    EXPECT_EQ(form->currentsetupid, velmora_config_unit);
    // Several assets share no own or last sent set-up, so the list has just "Default" and the
    // profiles stored for the page. On the GPRS page that leaves "Default" alone.
    EXPECT_EQ(names(), (QStringList{"Default", "Fleet Std"}));
    ASSERT_TRUE(form->selectpage(velmora_config_gprs));
    EXPECT_EQ(names(), (QStringList{"Default"}));

    // A send to several assets leaves the local last-sent rows alone.
    const QString setups = form->tableprefix() + QStringLiteral("_setups");
    form->updatebtnClick();
    ASSERT_EQ(calls(QStringLiteral("SENDASSETSETUP")).size(), 1u);
    EXPECT_EQ(form->devicedisconnectlist, (QList<std::uint32_t>{77, 78, 79}));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ") + setups), 0);
    // Sends the pending list at once. Afterwards the list is empty and the panel hidden, so
    // closing the form has nothing left to send.
    form->deviceupdatetriggerClick();
    VO_TRY_VERIFY(!calls(QStringLiteral("DISCONNECTUNITS")).empty() && !form->mainspinner->active());
    EXPECT_EQ(calls(QStringLiteral("DISCONNECTUNITS"))[0].body,
              QStringLiteral("<A0>77</A0><A1>78</A1><A2>79</A2>"));
    EXPECT_TRUE(form->devicedisconnectlist.isEmpty());
    EXPECT_TRUE(form->deviceupdatepanel->isHidden());

    // Grid rows of another device type are refused at drag-over; of this one taken.
    FakeGrid grid;
    registerassetsetupgridsource(&grid);
    QMimeData data;
    // The drag data carries a reference to the object, not the rows. The form can judge the drag
    // because the grid with this object is registered as a source.
    settreereference(&data, &grid.object);
    grid.accepts = 1u << dtvelmoramdvr;
    EXPECT_FALSE(form->dragaccepted(&data));
    grid.accepts = 1u << dtvelmoraplus;
    EXPECT_TRUE(form->dragaccepted(&data));
    grid.selection = QStringLiteral("<D0><DD-1>81</DD-1><DD-2>X</DD-2></D0><D1><DD-1>82</DD-1><DD-2>Y</DD-2></D1>"
                                    "<D2><DD-1>83</DD-1><DD-2>Z</DD-2></D2>");
    form->executeDrop(&grid.object);
    // The grid lives on the stack, so it leaves the registry before the test ends and before
    // TearDown deletes the form.
    removeassetsetupgridsource(&grid);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Multiple Assets"));
    EXPECT_EQ(form->holdassets, grid.selection);
    form->CancelLastUpdate1Click();
    const auto clears = calls(QStringLiteral("ASSETSETUPCLEAR"));
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].body, QStringLiteral("<PD-1>0</PD-1><PD-2>4</PD-2>"));
    EXPECT_TRUE(popupshows(QStringLiteral("Last Setup Cleared")));

    // Groups from the site administration tree.
    FakeTree tree;
    setsiteadminservices(&tree);
    settreereference(&data, &tree.object);
    EXPECT_TRUE(form->dragaccepted(&data));
    form->executeDrop(&tree.object);
    // The tree allowed the drag, but its selection is still empty, so the refusal comes at the
    // drop.
    EXPECT_TRUE(popupshows(QStringLiteral("No valid selected items for request")));
    tree.selection = QStringLiteral("<A1><A1-1>1</A1-1><A1-2>12</A1-2><A1-3>Org</A1-3></A1>");
    form->executeDrop(&tree.object);
    setsiteadminservices(nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Multiple Groups"));
    EXPECT_EQ(form->holdreqtype, rtgroup);
    form->updatebtnClick();
    ASSERT_EQ(calls(QStringLiteral("SENDASSETSETUP")).size(), 2u);
    // PD-1 is 1 for groups and 0 for assets. The selection names a group and no unit ids, so
    // nothing joins the disconnect list.
    EXPECT_TRUE(calls(QStringLiteral("SENDASSETSETUP"))[1].body.startsWith(QStringLiteral("<PD-1>1</PD-1>")));
    EXPECT_TRUE(form->devicedisconnectlist.isEmpty());
}

TEST_F(AssetSetupHub, WithoutTheRightToChangeOnlyTheAssetIsOffered)
{
    setrights(1u << ufadmin | 1u << ufasetupview);
    open(truck, dtvelmoraplus);
    // View without change leaves out "Default", the last sent set-up and the profiles. The list is
    // rebuilt on each page change, hence the second check after selectpage().
    EXPECT_EQ(names(), (QStringList{"Truck 7"}));
    ASSERT_TRUE(form->selectpage(velmora_config_unit));
    EXPECT_EQ(names(), (QStringList{"Truck 7"}));
    EXPECT_FALSE(form->updatebtn->isEnabled());
    EXPECT_FALSE(form->p1savebtn->isEnabled());
    // The command twice: one form.
    Tassetsetupform* first = form;
    // Unit 78 has no stored set-up, yet open() waits for "Truck 8" in the list: the entry takes
    // its name from the selection.
    open(QStringLiteral("<D0><DD-1>78</DD-1><DD-2>Truck 8</DD-2></D0>"), dtvelmoraplus);
    EXPECT_EQ(form.data(), first);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Truck 8"));
    EXPECT_EQ(assetsetupforms().size(), 1);
}

TEST_F(AssetSetupHub, SimPasswordAndShareKeyStayOutOfLogsAndClipboard)
{
    std::mutex lock;
    QStringList entries;
    // The sink holds references to lock and entries, both local to this test, so it has to be
    // taken out again before they go. The lock lets it accept entries from whichever thread logs
    // them.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        entries << e.title + QLatin1Char(' ') + e.details;
    });
    open(QStringLiteral("<D0><DD-1>90</DD-1><DD-2>Bus</DD-2></D0>"), dtvelmoramdvr);
    s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    p.gsm.password = QStringLiteral("SimSecret9");
    p.wifi.ShareKey = QStringLiteral("KeySecret8");
    QGuiApplication::clipboard()->clear();
    // Each of the two pages is filled, sent and then copied through displaysetupdata(), the steps
    // where a secret could reach the log or the clipboard.
    for (std::uint8_t page : {velmoramdvr_paramgroup__gsm, velmoramdvr_paramgroup__wifi}) {
        ASSERT_TRUE(form->selectpage(page));
        form->populatepanel(velmoramdvrgrouppage(p, page));
        form->updatebtnClick();
        form->displaysetupdata();
    }
    ASSERT_EQ(calls(QStringLiteral("SENDASSETSETUP")).size(), 2u);
    // The password does travel in the request. Without this check, a page that never held it would
    // pass the search below just as well.
    EXPECT_TRUE(calls(QStringLiteral("SENDASSETSETUP"))[0].body.contains(QStringLiteral("SimSecret9")));
    vo::debuglog::setExtraSink({});
    // Looks for the plain text and the hexadecimal display, for the password also without its
    // spaces. The comparison ignores case, so upper-case and lower-case hex digits are both found.
    const QStringList secrets{QStringLiteral("SimSecret9"), QStringLiteral("KeySecret8"),
                              txt2hexdisplay(QStringLiteral("SimSecret9")), txt2hexdisplay(QStringLiteral("KeySecret8")),
                              txt2hexdisplay(QStringLiteral("SimSecret9")).remove(QLatin1Char(' '))};
    // Held until the test ends. The sink had to be removed first: an entry logged by the calls
    // below would otherwise wait on a mutex this thread already holds.
    std::lock_guard g(lock);
    for (const QString& e : entries)
        for (const QString& s : secrets)
            EXPECT_FALSE(e.contains(s, Qt::CaseInsensitive)) << e.toStdString();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    // Other pages copy as bracketed hexadecimal.
    ASSERT_TRUE(form->selectpage(velmoramdvr_paramgroup__fuel));
    form->displaysetupdata();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[FFFFFF0000]"));
}

// Checks the list building first, without a form, then the two commands that use it, from the
// asset list and from the grid.
TEST_F(AssetSetupHub, PanelCommandsChooseTheDeviceAndRefuseMixedTypes)
{
    aassetsetupcontext c;
    c.engine = engine.get();
    c.orgid = 12;
    c.hasrows = true;
    // After the id and name come two device ids and then their two types in the same order; 0 with
    // dtnoncomms means there is no such device. So plus has just the first, mdvr just the second,
    // and both has the two.
    aassetsetuptarget plus{77, QStringLiteral("Truck 7"), 5001, 0, dtvelmoraplus, dtnoncomms};
    aassetsetuptarget mdvr{78, QStringLiteral("Bus"), 0, 6001, dtnoncomms, dtvelmoramdvr};
    aassetsetuptarget both{79, QStringLiteral("Van"), 5002, 6002, dtvelmoraplus, dtvelmoramdvr};

    QString list;
    adevicetype type = dtnoncomms;
    ASSERT_TRUE(buildassetsetuplist({mdvr}, assetsetupsingle, list, type));
    EXPECT_EQ(type, dtvelmoramdvr);
    EXPECT_EQ(list, QStringLiteral("<D0><DD-1>78</DD-1><DD-2>Bus</DD-2></D0>"));
    ASSERT_TRUE(buildassetsetuplist({both}, assetsetupsingle, list, type));
    // With two devices present, the single command takes the first one's type. The asset above,
    // with no first device, fell back to its MDVR.
    EXPECT_EQ(type, dtvelmoraplus);
    ASSERT_TRUE(buildassetsetuplist({plus, mdvr, both}, assetsetupvideo, list, type));
    // The video command leaves out the asset without a second device but keeps the positions of
    // the input, so the tags start at D1 and not D0.
    EXPECT_EQ(list, QStringLiteral("<D1><DD-1>78</DD-1><DD-2>Bus</DD-2></D1><D2><DD-1>79</DD-1><DD-2>Van</DD-2></D2>"));
    EXPECT_FALSE(buildassetsetuplist({plus, mdvr}, assetsetupsingle, list, type));
    // The list still held the previous result, so being empty shows that a refusal clears it.
    EXPECT_TRUE(list.isEmpty());

    // The list: ticked assets of two types are refused, not thinned out.
    EXPECT_EQ(assetlistdevicesetup(c, assetsetupsingle, plus, {plus, mdvr}), nullptr);
    EXPECT_TRUE(popupshows(QStringLiteral("All Selected Assets must have the same Device Type")));
    EXPECT_TRUE(assetsetupforms().isEmpty());
    // Without set-up view or change the list opens nothing.
    setrights(1u << ufadmin);
    EXPECT_EQ(assetlistdevicesetup(c, assetsetupsingle, plus, {}), nullptr);
    setrights(1u << ufadmin | 1u << ufasetupview);
    // With nothing ticked, the command uses the asset it was opened on, here 77.
    form = assetlistdevicesetup(c, assetsetupsingle, plus, {});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->holddevtype, dtvelmoraplus);
    EXPECT_EQ(form->holdassets, QStringLiteral("<D0><DD-1>77</DD-1><DD-2>Truck 7</DD-2></D0>"));
    // The grid needs administration rights.
    options().opensiteadmin = false;
    EXPECT_EQ(assetgriddevicesetup(c, assetsetupvideo, {both}), nullptr);
    options().opensiteadmin = true;
    // The form already open is used again. Its type changes to the MDVR because the video command
    // looks at the asset's second device.
    EXPECT_EQ(assetgriddevicesetup(c, assetsetupvideo, {both}), form.data());
    EXPECT_EQ(form->holddevtype, dtvelmoramdvr);
    // Lets the last load finish before TearDown deletes the form and the engine.
    VO_TRY_VERIFY(!form->mainspinner->active());
}

// The demonstration hub's plus unit and MDVR, as the README's demonstration
// shows them to its supervisor.
TEST(AssetSetupDemo, PlusUnitAndMdvrShowTheirStoredPages)
{
    tsetupdemoscope scope;
    aoptionsobj& o = scope.o;
    o.userlevel = ulsystem;
    o.functionlevel = fladministrator;
    o.userfunctions = std::uint16_t((1u << ufadmin) | (1u << ufasetupchange));
    {
        // The inner block ends the hub, the engine and the channel before scope goes, because
        // locals are destroyed in reverse order.
        tdemohub hub{tdemosettings()};
        ASSERT_TRUE(hub.start(nullptr));
        auto engine = startdemologon(hub.port(), QStringLiteral("supervisor"), QStringLiteral("demo"));
        ASSERT_NE(engine, nullptr);
        VO_TRY_VERIFY(engine->CommsActive());
        acommsdownloadchannel download(engine.get());
        registerdownloadchannel(&download);

        QPointer<Tassetsetupform> form =
            requestassetsetup(nullptr, engine.get(), tdemohub::orgid,
                              QStringLiteral("<D0><DD-1>101</DD-1><DD-2>Demo Vehicle 01</DD-2></D0>"), dtvelmoraplus,
                              false);
        ASSERT_TRUE(form);
        VO_TRY_VERIFY(setupsloaded(*form));
        ASSERT_TRUE(form->selectpage(velmora_config_speedidlebrake));
        EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap2f1"))->value(), 120);
        form->profileselectclick(3);
        EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap2f1"))->value(), 100);
        form->updatebtnClick();
        EXPECT_FALSE(form->deviceupdatepanel->isHidden());

        requestassetsetup(nullptr, engine.get(), tdemohub::orgid,
                          QStringLiteral("<D0><DD-1>102</DD-1><DD-2>Demo Vehicle 02</DD-2></D0>"), dtvelmoramdvr, false);
        // The asset id and the tab are part of the condition, so that what is left from asset 101
        // cannot end the wait early.
        VO_TRY_VERIFY(setupsloaded(*form) && form->holdassetid == 102 && form->currenttab() == Tassetsetupform::tabmdvr);
        VO_TRY_VERIFY(form->findChild<QAbstractButton*>(QStringLiteral("vmdvrp1s1f1"))->isChecked());
        ASSERT_TRUE(form->selectpage(velmoramdvr_paramgroup__tracking));
        EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("vmdvrp7f1"))->value(), 110);
        ASSERT_TRUE(form->selectpage(velmoramdvr_paramgroup__version));
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("vmdvrp11f1"))->text(), QStringLiteral("2.4.1"));
        // Deleted directly, ahead of the channel and the engine it uses. close() would free it
        // only after a delay, and the channel has to be unregistered before this block destroys
        // it.
        delete form.data();
        registerdownloadchannel(nullptr);
        engine.reset();
    }
}

TEST_F(AssetSetupHub, LostCommunicationsEndTheTableRequest)
{
    // The hub takes the request but gives no answer, so the load is surely still running when the
    // connection is cut.
    hub.silent = true;
    const std::size_t before = hub.received().size();
    form = requestassetsetup(nullptr, engine.get(), 12, truck, dtvelmoraplus, false);
    ASSERT_TRUE(form);
    VO_TRY_VERIFY(hub.received().size() > before && form->tablemanager()->active());
    // The listener closes first. If the connections were dropped before it, the client could
    // connect again and the loss might pass unnoticed.
    hub.closeListener();
    hub.dropConnections();
    VO_TRY_VERIFY(popupshows(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform")));
    EXPECT_FALSE(form->tablemanager()->active());
    EXPECT_FALSE(form->tablemanager()->successful());
    VO_TRY_VERIFY(!form->mainspinner->active());
    // The page shows the defaults, and only "Default" is offered.
    EXPECT_EQ(names(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"))->value(), 3);
    // The load is over: "Update" no longer waits for it.
    VO_TRY_VERIFY(form->updatebtn->isEnabled());
}

// "Update" waits for the asset's tables: while they load it is off and a click
// on it neither sends nor complains; once they are in, the click sends the page.
TEST_F(AssetSetupHub, UpdateWaitsUntilTheTablesOfTheLoadAreIn)
{
    std::mutex lock;
    std::optional<FakeHub::Received> held;
    // Replaces the fixture's answerer and stores the new id in the same member, so TearDown
    // removes the one now in use.
    hub.removeRequestAnswerer(answerer);
    answerer = hub.addRequestAnswerer([&](const FakeHub::Received& r) -> std::optional<QStringList> {
        if (getxmltag(r.body, QStringLiteral("DATAID")) == QLatin1String("ASSETSETUP")) {
            std::lock_guard g(lock);
            // Holds back just the first table request and returns an empty list for it; later ones
            // go to the service as usual. The stored request is answered further down.
            if (!held) {
                held = r;
                return QStringList{};
            }
        }
        return service.answer(r);
    });
    form = requestassetsetup(nullptr, engine.get(), 12, truck, dtvelmoraplus, false);
    ASSERT_TRUE(form);
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return held.has_value();
    }());
    ASSERT_TRUE(form->isVisible());
    EXPECT_FALSE(form->updatebtn->isEnabled());
    // A real mouse click, unlike updatebtnClick(), is stopped by a disabled button, and that is
    // the behaviour being checked. Events are then processed so that anything the click did start
    // would show.
    QTest::mouseClick(form->updatebtn, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls(QStringLiteral("SENDASSETSETUP")).empty());
    EXPECT_FALSE(popupshows(QStringLiteral("Unable to send Request")));

    // The tables come: the asset's own page shows and "Update" sends it.
    const std::optional<QStringList> reply = service.answer(*held);
    ASSERT_TRUE(reply);
    // The answer goes to the connection the held request came from, since that is where the form's
    // engine waits for it.
    hub.pushRequestData(held->connection, *reply);
    VO_TRY_VERIFY(form->findsetupobject() && form->findsetupobject()->populated && names().contains(QStringLiteral("Truck 7")));
    VO_TRY_VERIFY(form->updatebtn->isEnabled());
    QTest::mouseClick(form->updatebtn, Qt::LeftButton);
    VO_TRY_COMPARE(calls(QStringLiteral("SENDASSETSETUP")).size(), 1u);
    EXPECT_FALSE(popupshows(QStringLiteral("Unable to send Request")));
}

// The service keeps what was sent to assets as each one's last sent set-up:
// the next form reads it back under "Last Setup Sent", while the asset's own
// entry keeps what the device reported.
TEST_F(AssetSetupHub, APageSentIsTheAssetsLastSentSetupInTheNextForm)
{
    // The unit page as the device reported it.
    service.addsetup({velmora_config_unit, 0, 77, SQLstrip(getdefaultunitsetup(dtvelmoraplus, velmora_config_unit))});
    open(truck, dtvelmoraplus);
    ASSERT_EQ(form->currentsetupid, velmora_config_unit);
    auto* sleep = form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"));
    // Values are compared relative to this one, so the test does not depend on what the default
    // is.
    const int reported = sleep->value();
    sleep->setValue(reported + 42);
    form->updatebtnClick();
    ASSERT_EQ(calls(QStringLiteral("SENDASSETSETUP")).size(), 1u);
    QPointer<Tassetsetupform> closing = form;
    form->close();
    // The form must be gone before the next open(), or it would be used again. Its local tables go
    // with it, so the last sent set-up seen next has to come from the service.
    VO_TRY_VERIFY(!closing);

    open(truck, dtvelmoraplus);
    form->profileselectclick(2);
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"))->value(), reported);
    form->profileselectclick(3);
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"))->value(), reported + 42);
    // The other pages' last sent set-ups stay.
    ASSERT_TRUE(form->selectpage(velmora_config_gprs));
    form->profileselectclick(3);
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap4f4"))->value(), 0x216C);
    closing = form;
    form->close();
    VO_TRY_VERIFY(!closing);

    // Sent to two assets: each one's last sent set-up is the page.
    const QString two = QStringLiteral("<D0><DD-1>77</DD-1><DD-2>A</DD-2></D0><D1><DD-1>78</DD-1><DD-2>B</DD-2></D1>");
    open(two, dtvelmoraplus);
    // The page starts from "Default" with two assets, so the value is set outright. It differs
    // from reported + 42, which unit 77 had as its last sent set-up until now.
    form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"))->setValue(reported + 7);
    form->updatebtnClick();
    // One send came from the first form and one from this; the service counts across forms.
    ASSERT_EQ(calls(QStringLiteral("SENDASSETSETUP")).size(), 2u);
    closing = form;
    form->close();
    VO_TRY_VERIFY(!closing);
    open(truck, dtvelmoraplus);
    form->profileselectclick(3);
    EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"))->value(), reported + 7);
}
