/*
 * Runs the asset list's menu commands against fakes and checks what comes out: a request to the
 * function service, a call on the main window, a question to the operator or a filled video form.
 * The first three tests check plain value helpers and need no fixture. The others open a data
 * session on a fake hub, load 60 numbered assets into a real list frame and wait until its tiles
 * exist. A test then ticks assets or holds keys, triggers an item of one tile's menu and reads
 * what was recorded. Requests arrive asynchronously and are waited for; window calls and questions
 * are there once the trigger returns.
 */
#include "assets/assetcommands.h"

#include "assetfakewindow.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmenu.h"
#include "assets/videoframedebug.h"
#include "comms/commsobject_engine.h"
#include "data/commfunctions.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "demohub/assetservice.h"
#include "foundation/UIntList.h"
#include "foundation/dateselectfrm.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/mainformservices.h"
#include "support/fakeassets.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QDateEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t korg = 1111;

// The shift state the commands see through readkeys instead of the real keyboard. It outlives a
// single test, so SetUp clears it.
Qt::KeyboardModifiers heldkeys = Qt::NoModifier;
Qt::KeyboardModifiers readkeys() { return heldkeys; }

// The main window as the commands call it, recording the calls.
class fakewindow : public tassetfakewindow {
public:
    void mdvrupgradeversionClick(QObject*) override { calls << QStringLiteral("upgradeversion"); }
    bool executemapmovementrequest(const QString& description, const QString& list, std::uint32_t start,
                                   std::uint32_t end, bool ask) override
    {
        // Records the length of the period, not its ends, so the text can be compared although the
        // period depends on the current time. The flag prints as 0 or 1.
        calls << QStringLiteral("movements %1 %2 %3 %4").arg(description, list).arg(ask).arg(end - start);
        return true;
    }
    void openMDVRRemotedebugger(std::uint32_t assetid, adevicetype type) override
    {
        calls << QStringLiteral("debugger %1 %2").arg(assetid).arg(int(type));
    }
};

// The test video form as the video panels register it: what it was given and how often shown.
class faketestvideoform : public atestvideoform {
public:
    // Gets one entry per fill, so two fills in one form show that the form was reused.
    std::vector<atestvideoformdata> filled;
    int shown = 0;
    void setdata(const atestvideoformdata& data) override { filled.push_back(data); }
    void showform() override { ++shown; }
};

} // namespace

TEST(AssetCommandValues, MetersOfferedInTheUsersUnits)
{
    // 100 km is 62.14 miles, and the offer is a whole number, hence 62. The unknown format 7 gives
    // 0, not an unconverted reading.
    EXPECT_EQ(odometeroffer(100, mfmetric), 100u);
    EXPECT_EQ(odometeroffer(100, mfimperial), 62u);
    EXPECT_EQ(odometeroffer(100, 7), 0u);
    // 5400 seconds divided by 3600 is one and a half hours.
    EXPECT_DOUBLE_EQ(hourmeteroffer(5400), 1.5);
}

TEST(AssetCommandValues, RecorderToolsChooseTheDevice)
{
    struct Case {
        std::uint32_t device, video;
        adevicetype expected;
    };
    // A non-zero device id gives the first type, with or without a video id; a video id alone
    // gives the second. With both ids zero there is nothing to talk to and the result is
    // dtnoncomms.
    const Case cases[] = {{7, 7, dtvelmoraplus}, {5, 0, dtvelmoraplus}, {0, 9, dtvelmoramdvr}, {0, 0, dtnoncomms}};
    for (const Case& c : cases)
        EXPECT_EQ(recorderdevicetype(c.device, c.video, dtvelmoraplus, dtvelmoramdvr), c.expected)
            << c.device << "/" << c.video;
}

TEST(AssetCommandValues, PeriodsAreWholeLocalDaysInUtc)
{
    const QTimeZone berlin("Europe/Berlin");
    // Zone data comes from the machine; without it the expected times below mean nothing, so the
    // test stops here.
    ASSERT_TRUE(berlin.isValid());
    const aperiod p = wholedaysutc(QDate(2026, 3, 3), QDate(2026, 3, 5), berlin);
    // Berlin is one hour ahead of UTC in early March, so midnight on the 3rd is 23:00 UTC on the
    // 2nd. The end day counts in full: 23:59:59 on the 5th is 22:59:59 UTC.
    EXPECT_EQ(TDateTimeToDateTime(p.start).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QStringLiteral("2026-03-02T23:00:00"));
    EXPECT_EQ(TDateTimeToDateTime(p.end).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QStringLiteral("2026-03-05T22:59:59"));
    // Summer time moves the day's edges by two hours.
    const aperiod summer = wholedaysutc(QDate(2026, 7, 1), QDate(2026, 7, 1), berlin);
    EXPECT_EQ(TDateTimeToDateTime(summer.start).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QStringLiteral("2026-06-30T22:00:00"));

    const TDateTime now = EncodeDateTime(QDate(2026, 3, 4), QTime(12, 0, 0));
    const aperiod day = tripsperiod(true, true, now, berlin);
    // With both flags set the period is the 24 hours up to now, not a calendar day. A TDateTime
    // counts in days, so one day back is now - 1.0.
    EXPECT_DOUBLE_EQ(day.end, now);
    EXPECT_DOUBLE_EQ(day.start, now - 1.0);
    const aperiod today = tripsperiod(true, false, now, berlin);
    // With the second flag off the period starts at local midnight: 4 March began in Berlin at
    // 23:00 UTC on the 3rd.
    EXPECT_EQ(TDateTimeToDateTime(today.start).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QStringLiteral("2026-03-03T23:00:00"));
    EXPECT_EQ(outputquestion(true, 1, QStringLiteral("Multiple Assets")),
              QStringLiteral("Are you sure you want to \nActivate Output 1\non Multiple Assets"));
}

// A list bound to organisation 1111's 60 assets on the fake hub, the main
// window's function object answered by the fake service.
class AssetCommands : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the objects that keep their files in it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    FakeFunctions functions{hub};
    auserprofileobject profile;
    auserprofileobject* heldprofile = nullptr;
    // The data module, its engine and asset table manager.
    tassetdatasession session;
    // A reference to the session's own pointer, bound before open() runs, so it follows whatever
    // open() puts there.
    std::unique_ptr<Tdatasystem>& ds = session.ds;
    std::unique_ptr<TClientCommsEngine>& engine = session.engine;
    std::unique_ptr<zqcommfunctionobject> funcs;
    fakewindow window;
    std::unique_ptr<Tassetlistframe> frame;
    QStringList questions;
    bool answer = true;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        // The profile is a global pointer; the earlier one is kept so that TearDown can put it
        // back before this fixture's profile is destroyed.
        heldprofile = userprofile;
        userprofile = &profile;
        heldkeys = Qt::NoModifier;
        setkeyboardshiftstatesource(readkeys);
        // A fatal failure here skips the test body but still runs TearDown, which then meets a
        // null funcs and frame.
        ASSERT_TRUE(session.open(hub, dir.path()));
        // Holds the engine's raw pointer, so the session has to be open before this and closed
        // after funcs is gone.
        funcs = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, engine.get());
        window.functions = funcs.get();
        setmainformservices(&window);

        // Ids run from 1, so row n of the loaded list shows asset n + 1. The tests rely on this:
        // row 3 is asset 4.
        const std::vector<tpackageasset> assets = numberedassets(60, korg, 1);
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);

        frame = std::make_unique<Tassetlistframe>();
        // Stands in for the question to the operator, which would otherwise wait for a person.
        frame->fcommands->fconfirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        frame->flistcontrol->setresizedelay(1);
        frame->show();
        frame->resize(358, 600);
        frame->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
        // The load completes through the event loop. More than 5 items are needed because row 5 is
        // the highest that a test reads.
        VO_TRY_VERIFY(!frame->datarequestbusy && frame->firstdataloaded && frame->flistcontrol->itemcount() > 5);
    }

    void TearDown() override
    {
        // Takes things down in reverse order of use: the frame before the services it calls, and
        // funcs before the session that owns its engine.
        frame.reset();
        setmainformservices(nullptr);
        funcs.reset();
        session.close();
        userprofile = heldprofile;
        setkeyboardshiftstatesource(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    Tassetdisplayframe* tile(int row)
    {
        // The row must exist in the list; the cast gives null if the item's control is not an
        // asset tile.
        return qobject_cast<Tassetdisplayframe*>(frame->flistcontrol->item(row)->control());
    }
    // Opens the tile's menu as a right click would and chooses the item.
    void choose(Tassetdisplayframe* t, const char* item)
    {
        // Emitting the signal runs the menu's preparation without opening a popup.
        emit t->assetpopup->aboutToShow();
        QAction* a = findassetmenuitem(t->assetpopup, QLatin1String(item));
        // A fatal failure leaves only this helper; the calling test carries on.
        ASSERT_NE(a, nullptr) << item;
        a->trigger();
    }
};

TEST_F(AssetCommands, PollFromATilesMenuPollsThatTileEvenWhileAnotherHasTheFocus)
{
    frame->setcurrentassetpanel(frame->flistcontrol->item(0));
    choose(tile(3), "Poll1");
    ASSERT_TRUE(functions.waitForRequests(1));
    EXPECT_EQ(functions.requests()[0].cmd, 30);
    // The tile the menu belongs to decides, not the focused one: asset 4 of row 3 is sent although
    // row 0, asset 1, is current.
    EXPECT_TRUE(functions.requests()[0].body.contains(QLatin1String("<assets><D0>4</D0></assets>")))
        << functions.requests()[0].body.toStdString();
}

TEST_F(AssetCommands, TickedAssetsArePolledOnceAndTheTicksCleared)
{
    for (int id : {42, 17, 23})
        frame->selectedassetslist->Add(id);
    choose(tile(0), "Poll1");
    ASSERT_TRUE(functions.waitForRequests(1));
    // The ids go out in ascending order, not in the order ticked, and asset 1 of the clicked tile
    // is not among them. The number in each tag is the length of the text before it: the first
    // element has 11 characters and the second 13, giving A11 and A24.
    EXPECT_TRUE(functions.requests()[0].body.contains(
        QLatin1String("<assets><A0>17</A0><A11>23</A11><A24>42</A24></assets>")))
        << functions.requests()[0].body.toStdString();
    EXPECT_EQ(frame->selectedassetslist->GetCount(), 0);
}

TEST_F(AssetCommands, AnOutputAnsweredNoSendsNothingAndKeepsTheTicks)
{
    frame->selectedassetslist->Add(17);
    frame->selectedassetslist->Add(23);
    answer = false;
    choose(tile(0), "output1activate");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], outputquestion(true, 1, QStringLiteral("Multiple Assets")));
    EXPECT_EQ(frame->selectedassetslist->GetCount(), 2);
    answer = true;
    choose(tile(0), "Output2Deactivate");
    ASSERT_TRUE(functions.waitForRequests(1));
    // One request in total also shows that the refused command sent none; the one that arrived is
    // for output 2.
    ASSERT_EQ(functions.requests().size(), 1u);
    EXPECT_TRUE(functions.requests()[0].body.contains(QLatin1String("<md-1>2</md-1><md-2>False</md-2>")));
    EXPECT_EQ(frame->selectedassetslist->GetCount(), 0);
}

TEST_F(AssetCommands, TripsWithCtrlAndShiftAskNothingAndTakeTheLastDay)
{
    // The keys are read while the item is triggered, so they must be set before choose() and can
    // be released right after it.
    heldkeys = Qt::ControlModifier | Qt::ShiftModifier;
    choose(tile(1), "MapAssetMovements1");
    heldkeys = Qt::NoModifier;
    // One day is 1 << 17 in the packed form.
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("movements Asset Movements : Asset 002 <A0>2</A0> 0 %1")
                                            .arg(1u << 17)});
}

TEST_F(AssetCommands, RecorderDebugAndSelectionTextsOfTheList)
{
    choose(tile(0), "MDVRCommsDebug1");
    EXPECT_TRUE(window.calls.isEmpty()); // a tracking unit is no recorder
    frame->selectedassetslist->Add(2);
    frame->selectedassetslist->Add(1);
    QString text;
    // Ticks take precedence over the tile passed in: row 5 is asset 6, yet assets 1 and 2 are
    // returned. The second tag is A45 because the first element is 45 characters long.
    frame->getselectedassets(tile(5), text);
    EXPECT_EQ(text, "<A0><AD-1>1</AD-1><AD-2>Asset 001</AD-2></A0><A45><AD-1>2</AD-1><AD-2>Asset 002</AD-2></A45>");
    frame->selectedassetslist->Clear();
    // The text still holds the previous answer; the result shows that it is replaced, not appended
    // to.
    frame->getselectedassets(tile(5), text);
    EXPECT_EQ(text, "<A1><AD-1>6</AD-1><AD-2>Asset 006</AD-2></A1>");
    frame->getselectedassetIDs(tile(5), text);
    EXPECT_EQ(text, "<A1><AD-1>6</AD-1><AD-2>2</AD-2><AD-3>1111</AD-3></A1>");
    QString tiletext;
    // The tile gets its text from the list that owns it, so the two must agree.
    tile(5)->GetSelectedAssets(tiletext);
    EXPECT_EQ(tiletext, "<A1><AD-1>6</AD-1><AD-2>Asset 006</AD-2></A1>");
}

TEST_F(AssetCommands, VideoFrameDebugShowsOffLineOrFillsTheOneForm)
{
    aoptionsobj& opts = options();
    // options() is shared by the whole program, so a full copy is kept and written back at the
    // end.
    const aoptionsobj held = opts;
    opts.userlevel = ulsystem;
    opts.functionlevel = fladministrator;
    opts.developer = true;
    frame->adminallowed = true;
    int made = 0;
    faketestvideoform* form = nullptr;
    // The factory captures this test's locals by reference, so it has to be removed before the
    // test returns.
    settestvideoformfactory([&](QWidget* owner) {
        ++made;
        EXPECT_EQ(owner, &window.window);
        return form = new faketestvideoform;
    });
    // The information box is modal: its text is read and the box closed as it shows.
    QStringList messages;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    // The modal box runs its own event loop inside choose(), which would not return by itself. An
    // interval of 0 fires on each pass of that loop and closes the box.
    boxes.start(0);

    // Asset 3 has no video record yet.
    choose(tile(2), "videoframedebugmenu");
    EXPECT_EQ(messages, QStringList{QStringLiteral("Asset is currently Off-Line")});
    EXPECT_EQ(made, 0);

    const QString info = QStringLiteral("<u>MDVR77</u><m>00:1A:2B:3C:4D:5E</m><c>10.0.0.9:7000</c>");
    service.pushposition(
        addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QStringLiteral("3")), QStringLiteral("POS-5"),
                  buildxmlstr({QStringLiteral("1"), info, QStringLiteral("video.example"), QStringLiteral("8554")},
                              QStringLiteral("V"))));
    // The pushed record arrives asynchronously; chosen too early, the item would report the asset
    // as off-line again.
    VO_TRY_VERIFY_WITH_TIMEOUT(ds->AssetTableManager->getassetvideodata(3).connected, 10000);
    choose(tile(2), "videoframedebugmenu");
    choose(tile(2), "videoframedebugmenu");
    // Two uses make one form, filled and shown twice.
    EXPECT_EQ(made, 1);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->filled.size(), 2u);
    EXPECT_EQ(form->shown, 2);
    EXPECT_EQ(testvideoform(), form);
    const atestvideoformdata& d = form->filled.back();
    EXPECT_EQ(d.fassetid, 3u);
    EXPECT_EQ(d.funitid, QStringLiteral("MDVR77"));
    EXPECT_EQ(d.fmac, QStringLiteral("00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(d.fconnectaddress, QStringLiteral("10.0.0.9:7000"));
    EXPECT_EQ(d.fhost, QStringLiteral("video.example"));
    EXPECT_EQ(d.fportno, 8554);
    EXPECT_EQ(d.fassetname, QStringLiteral("Asset 003"));
    EXPECT_EQ(d.fassetorgid, korg);
    EXPECT_EQ(d.fdevicetype, adevicetype(1));
    // Still the one message from before the video record arrived.
    EXPECT_EQ(messages.size(), 1);

    // The item's rule is checked again on use: without the developer flag nothing happens.
    opts.developer = false;
    choose(tile(2), "videoframedebugmenu");
    EXPECT_EQ(form->filled.size(), 2u);
    EXPECT_EQ(messages.size(), 1);

    boxes.stop();
    settestvideoformfactory({});
    opts = held;
}
