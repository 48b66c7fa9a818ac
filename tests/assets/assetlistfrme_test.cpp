/*
 * Follows the asset list panel from the package its table manager fetches to the tiles on the
 * screen. SetUp publishes 300 assets and a group, makeframe shows a panel of a known height, and
 * bind loads it and waits; the tests then read tiles, count text, map registrations, cached
 * positions and bus notices. The position cache follows the rows in view, so the resizing and
 * scrolling checks ask which assets it holds. Profile, notify engine and keyboard source are
 * process-wide and are reset after a test. The last test runs the same panel against the
 * demonstration hub.
 */
#include "assets/assetlistfrme.h"

#include "assets/assetdisplayfrme.h"
#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "demohub/assetservice.h"
#include "demohub/demohub.h"
#include "foundation/UIntList.h"
#include "foundation/listcontrolobject.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "platform/db/dataset.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "assetmanagefrme_fixture.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint32_t korg = 1111;

using fakemap = tpanelfakemap;

// Stands in for the real keyboard, so a test can hold Ctrl or Shift without sending key events. It
// sits at namespace level because readkeys is a free function with no object to reach it through.
Qt::KeyboardModifiers heldkeys = Qt::NoModifier;
Qt::KeyboardModifiers readkeys() { return heldkeys; }

// Padded to three digits, 7 gives Asset 007, so text order and number order agree for the 300
// assets.
QString assetname(int i)
{
    return QStringLiteral("Asset %1").arg(i, 3, 10, QLatin1Char('0'));
}

// A real engine logged on to the fake hub, the data module and its manager, and
// organisation 1111's package of 300 assets and two groups.
class AssetList : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    auserprofileobject profile;
    // The profile found before the test, put back by TearDown.
    auserprofileobject* heldprofile = nullptr;
    // The data module, its engine and asset table manager.
    tassetdatasession session;
    // Short names for members of session, so they have to be declared after it.
    std::unique_ptr<Tdatasystem>& ds = session.ds;
    std::unique_ptr<TClientCommsEngine>& engine = session.engine;
    std::unique_ptr<asystemnotifyobject> bus;
    // Its address serves as the owner key of the bus registration; the value is not used.
    int busreceiver = 0;
    // Guards busmessages between the bus callback and the test's own reads.
    std::mutex buslock;
    std::vector<std::pair<int, QString>> busmessages;
    QStringList messages;
    fakemap map;
    // Holds a plain pointer to map, so it is declared after it and is reset first in TearDown.
    std::unique_ptr<Tassetlistframe> frame;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldprofile = userprofile;
        userprofile = &profile;
        heldkeys = Qt::NoModifier;
        setkeyboardshiftstatesource(readkeys);
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        bus->registernotifyowner(
            &busreceiver,
            [this](asystemnotifymsgid id, const QString& data) {
                std::lock_guard g(buslock);
                busmessages.push_back({int(id), data});
            },
            0, snrtinfopanel);
        // The globals are saved and set before this can fail, so TearDown can put them back either
        // way.
        ASSERT_TRUE(session.open(hub, dir.path()));

        std::vector<tpackageasset> assets;
        // Published from 300 down to 1, so a list that comes out in name order cannot have got it
        // from the package.
        for (int i = 300; i >= 1; --i) {
            tpackageasset a;
            a.assetid = std::uint32_t(i);
            // The blanks must be gone by the time the name reaches a tile.
            a.description = assetname(i) + QStringLiteral("  ");
            a.orgid = korg;
            a.device = 500 + i;
            a.devtype = 2;
            // Odd ids get a video device and even ids none: asset 3 has 903, asset 4 has 0.
            a.videodevice = i % 2 ? 900 + i : 0;
            a.videodevtype = i % 2 ? 8 : 0;
            assets.push_back(a);
        }
        // Group 5 holds assets 1, 2 and 3, which are also the first three rows of the full list.
        std::vector<tpackagegroup> groups{{5, 0, korg, QStringLiteral("North Depot "), {1, 2, 3}}};
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets, groups);
    }

    void TearDown() override
    {
        // Goes first, because a closing panel still sends a notice to the bus and takes itself off
        // the map.
        frame.reset();
        session.close();
        // Cleared before the bus is freed, so the global does not point at a dead object.
        SystemNotifyEngine = nullptr;
        bus.reset();
        userprofile = heldprofile;
        setkeyboardshiftstatesource(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    // A shown list whose list area is listheight pixels high.
    void makeframe(fakemap* map = nullptr, int listheight = 1000)
    {
        frame = std::make_unique<Tassetlistframe>();
        frame->factivemap = map;
        // Messages end up in a list instead of a dialog that would wait for a user.
        frame->fshowmessage = [this](const QString& text, ataskicons, bool) { messages << text; };
        // This interval and the resize delay below are cut to 1, so the tests wait for results and
        // not for timers.
        frame->cacheupdatetimer->setInterval(1);
        frame->flistcontrol->setresizedelay(1);
        frame->show();
        sizelist(listheight);
    }
    // The frame also holds parts other than the list, so their height is measured and added. With
    // a frame of 700 and a list of 600, a wanted 1000 means a frame of 1100. The wait is for the
    // layout to follow.
    void sizelist(int listheight)
    {
        const int others = frame->height() - frame->assetlist->height();
        frame->resize(358, listheight + others);
        VO_TRY_COMPARE(frame->assetlist->height(), listheight);
    }
    // Binds to the organisation, or to one of its groups, and returns when no request is out and
    // the first data is in. With the data already loaded the wait can end at once.
    void bind(std::uint32_t group = 0, bool force = false)
    {
        frame->loadassetmanagerecords(aotorg, korg, korg, group, 0, QString(), force, QString());
        VO_TRY_VERIFY(!frame->datarequestbusy && frame->firstdataloaded);
    }
    // Counts under the lock, so it can be polled while notices are still coming in.
    int buscount(int id)
    {
        std::lock_guard g(buslock);
        return int(std::count_if(busmessages.begin(), busmessages.end(), [id](const auto& m) { return m.first == id; }));
    }
    // row counts the tiles on show from 0, not the records, so after scrolling tile(0) is no
    // longer record 1.
    Tassetdisplayframe* tile(int row) { return qobject_cast<Tassetdisplayframe*>(frame->flistcontrol->item(row)->control()); }
    // Hands the text to the panel as the manager's answer would.
    void answer(const QString& info)
    {
        // Waits for exactly one more message, so this helper fits replies the panel answers with a
        // message.
        const int before = messages.size();
        // The hand-over may run after the panel has gone; the guarded pointer then makes it do
        // nothing.
        QPointer<Tassetlistframe> f(frame.get());
        // tablesloaded takes its text from the sender, so the reply goes through syncexecute and
        // not through a direct call.
        syncexecute([f](QObject* s) { if (f) f->tablesloaded(s); }, nullptr, info);
        VO_TRY_COMPARE(messages.size(), before + 1);
    }
};

TEST(AssetListWidth, DefaultWidthIsTheTileAndItsMargin)
{
    // The same 358 is the width sizelist gives the frame and the locked size the shell panel
    // reports.
    EXPECT_EQ(getassetlistdefaultwidth(), 358);
}

TEST(AssetListRegistry, TheShellMakesTheListThroughItsFactory)
{
    registerassetlistframe();
    QWidget owner;
    aassetlistpanel* panel = createtypedpanel<aassetlistpanel>(spkassetlist, &owner);
    ASSERT_NE(panel, nullptr);
    auto* list = dynamic_cast<Tassetlistframe*>(panel);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(panel->widget(), list);
    // The factory has to pass the owner on as parent, which also makes the owner free the panel.
    EXPECT_EQ(list->parentWidget(), &owner);
    EXPECT_NE(panel->listcaption, nullptr);
    EXPECT_EQ(panel->lockedframesize, 358);
    EXPECT_EQ(panel->contentkind(), dftassetlist);
    // An empty factory takes the place of the real one, so the registration does not reach later
    // tests.
    registershellpanel(spkassetlist, {});
}

TEST_F(AssetList, BindsShowsTheVisibleTilesAndRebindsOnlyOnChange)
{
    makeframe(&map);
    bind();
    // A list of 1000 pixels holds 20 tiles of 50.
    EXPECT_EQ(frame->flistcontrol->itemcount(), 20);
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("1 to 20 [300]"));
    EXPECT_EQ(tile(0)->assetname->text(), QStringLiteral("Asset 001"));
    EXPECT_EQ(tile(19)->assetname->text(), QStringLiteral("Asset 020"));
    // Rows alternate between a tinted and a white background, starting with the tinted one.
    EXPECT_EQ(tile(0)->paintcolor(), QColor(0xFF, 0xFB, 0xF0));
    EXPECT_EQ(tile(1)->paintcolor(), QColor(Qt::white));
    // The first record is selected by loading alone, with no click.
    EXPECT_TRUE(tile(0)->selected());
    EXPECT_EQ(tile(0)->statusline(), QStringLiteral("No Tracking Information Available"));
    EXPECT_EQ(frame->assetgroupdisplaypanel->text(), QStringLiteral("All Assets"));
    ASSERT_EQ(map.registrations.size(), 1u);
    EXPECT_TRUE(map.registrations[0].forced);
    // The full list is registered with no ids rather than with 300 of them; a group names its
    // members, as below.
    EXPECT_TRUE(map.registrations[0].ids.isEmpty());
    // Counts the fetches of the package; it should grow when the data is asked for again and not
    // when the view changes.
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 1);

    // The same binding again changes nothing.
    frame->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
    EXPECT_FALSE(frame->datarequestbusy);

    // A group: the held tables, the join, the title and a forced map group.
    bind(5);
    EXPECT_EQ(frame->assetgroupdisplaypanel->text(), QStringLiteral("North Depot"));
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("1 to 3 [3]"));
    ASSERT_EQ(map.registrations.size(), 2u);
    EXPECT_EQ(map.registrations[1].ids, (QList<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(map.registrations[1].forced);

    // A group the tables do not hold: all assets.
    bind(9);
    EXPECT_EQ(frame->holdgroupid, 0u);
    EXPECT_EQ(frame->assetgroupdisplaypanel->text(), QStringLiteral("All Assets"));
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("1 to 20 [300]"));
    // Still one fetch: group 5 and the unknown group 9 were both answered from the tables already
    // held.
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 1);

    // The refresh button while spinning does nothing; idle, it asks again.
    frame->mainspinner->setactive(true);
    frame->mainspinnerClick();
    EXPECT_FALSE(frame->datarequestbusy);
    frame->mainspinner->setactive(false);
    frame->mainspinnerClick();
    EXPECT_TRUE(frame->datarequestbusy);
    frame->mainspinnerClick();  // outstanding: dropped
    VO_TRY_VERIFY(!frame->datarequestbusy);
    // Three clicks came after the first load, but one fell while the spinner was on and one while
    // a request was out, so the count goes from 1 to 2.
    VO_TRY_COMPARE(service.count(QStringLiteral("ASSETTABLE")), 2);

    // Taken while the panel lives, since the close notice is compared with it after the panel has
    // gone.
    const QString handle = QString::number(frame->identity());
    // One registration on the bus, although the panel has been bound several times by now.
    VO_TRY_COMPARE(buscount(snmidfocuswindowregister), 1);
    {
        // The block releases the lock before the panel is destroyed; the bus callback needs the
        // same lock to note the closing.
        std::lock_guard g(buslock);
        const auto reg = std::find_if(busmessages.begin(), busmessages.end(),
                                      [](const auto& m) { return m.first == snmidfocuswindowregister; });
        EXPECT_EQ(reg->second, QStringLiteral("<handle>%1</handle><primary>true</primary><owntype>2</owntype>"
                                              "<ownid>1111</ownid><assetid>0</assetid><focus>true</focus>")
                                   .arg(handle));
    }
    frame.reset();
    // Destroying the panel takes it off the map once, despite its several registrations there.
    EXPECT_EQ(map.removed, 1);
    VO_TRY_COMPARE(buscount(snmidfocuswindowclose), 1);
    std::lock_guard g(buslock);
    EXPECT_EQ(busmessages.back().second, QStringLiteral("<handle>%1</handle>").arg(handle));
}

TEST_F(AssetList, WithoutMapLoadsAndShowsAssets)
{
    // The null map is the point here: loading and painting must work without one.
    makeframe(nullptr, 500);
    bind(5);
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("1 to 3 [3]"));
    // There is room for ten tiles at this height, but the group has three assets.
    EXPECT_EQ(frame->flistcontrol->itemcount(), 3);
}

TEST_F(AssetList, ErrorAndInvalidRepliesLeaveThePanel)
{
    makeframe(&map);
    service.setRefusal(aotorg, 2222, QStringLiteral("No such organisation"));
    frame->loadassetmanagerecords(aotorg, 2222, 2222, 0, 0, QString(), false, QString());
    VO_TRY_COMPARE(messages.size(), 1);
    // The service's own text is shown behind an error mark.
    EXPECT_EQ(messages[0], QStringLiteral("Error : No such organisation"));
    EXPECT_FALSE(frame->datarequestbusy);
    EXPECT_FALSE(frame->mainspinner->active());
    // The refusal ends the request and stops the spinner, but it must not count as a first load or
    // start the refresh timer.
    EXPECT_FALSE(frame->firstdataloaded);
    EXPECT_FALSE(frame->timerefresh->isActive());

    const QString invalid = QStringLiteral("Error : Internal Systems Error. Please nofity your System Administrator");
    // The id and the prefix are there but the type is missing, and that is enough to refuse the
    // reply.
    answer(QStringLiteral("<ID>2222</ID><PFN>A0200000457</PFN>"));
    EXPECT_EQ(messages.back(), invalid);
    // A prefix that is no plain name never reaches SQL.
    answer(QStringLiteral("<TYPE>2</TYPE><ID>2222</ID><PFN>x; DROP</PFN>"));
    EXPECT_EQ(messages.back(), invalid);
    // The refused replies left no trace: no prefix kept, no query opened, nothing registered on
    // the map.
    EXPECT_TRUE(frame->holdtableprefix.isEmpty());
    EXPECT_FALSE(frame->mainq->active());
    EXPECT_TRUE(map.registrations.empty());
    // Only a hand-over thread is a sender.
    QObject other;
    frame->tablesloaded(&other);
    EXPECT_FALSE(frame->mainq->active());
}

TEST_F(AssetList, CacheNoticesRepaintOnceAndTheWindowFollowsRowCounts)
{
    makeframe(nullptr, 1000);
    bind();
    VO_TRY_COMPARE(frame->currtoprecno, 1);
    EXPECT_EQ(frame->currvisablepanels, 20);
    // The cache holds the 20 rows in view and not the 300 of the list.
    EXPECT_EQ(frame->fpositioncache->cachecount(), 20);

    // The burst is the test's own: the cache's worker stays out of the count.
    frame->fpositioncache->setPositionUpdateProc({});
    int paints = 0;
    // The panel's own handler is kept and called from the counting one, so its work after a paint
    // goes on.
    const auto paint = frame->flistcontrol->fonafterpaint;
    frame->flistcontrol->fonafterpaint = [&](zqlistcontrolobj* s) {
        ++paints;
        paint(s);
    };
    // A thousand requests from another thread have to fold into one repaint. The thread is joined
    // first, so none of them is still to come when the counting starts.
    std::thread cache([&] {
        for (int i = 0; i < 1000; ++i)
            frame->triggerrefresh();
    });
    cache.join();
    VO_TRY_COMPARE(paints, 1);
    // The count is checked again once the timer has stopped, because a second repaint still due
    // would otherwise slip past the first check.
    VO_TRY_VERIFY(!frame->timerefresh->isActive());
    EXPECT_EQ(paints, 1);

    // Fewer rows, overlapping the old window: a record of a row in both stays.
    auipositionrecord marked;
    marked.posvalid = marked.posrecordvalid = true;
    // A speed the test can recognise: reading 77 back shows that the record was kept, and anything
    // else that it was loaded anew.
    marked.speed = 77;
    frame->fpositioncache->updatepositionrecord(5, marked);
    // Twelve rows of 50 pixels: the window shrinks from records 1 to 20 to records 1 to 12, so row
    // 5 lies in both and 20 drops out.
    sizelist(600);
    VO_TRY_COMPARE(frame->currvisablepanels, 12);
    EXPECT_EQ(frame->currtoprecno, 1);
    auipositionrecord r;
    frame->fpositioncache->getpositionrecord(5, r);
    EXPECT_EQ(r.speed, 77);
    EXPECT_FALSE(frame->fpositioncache->holdsasset(20));

    // Scrolling fetches the rows on demand and re-synchronises nothing.
    for (int i = 0; i < 8; ++i)
        frame->assetscrollbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The checks below need the view to lie past the twelve synchronised rows, so the test stops
    // if the scrolling fell short.
    ASSERT_GT(frame->flistcontrol->toprecno(), 12);
    // Names run in id order here, so the record number is also the asset id and can be used to ask
    // the cache.
    const auto cursor = std::uint32_t(frame->flistcontrol->cursorrecord());
    EXPECT_FALSE(frame->cacheupdatetimer->isActive());
    // Scrolling leaves the synchronised window at record 1; the scrolled row is in the cache
    // because it was fetched when needed.
    EXPECT_EQ(frame->currtoprecno, 1);
    EXPECT_TRUE(frame->fpositioncache->holdsasset(cursor));

    // A window that does not overlap the synchronised one reloads in full.
    frame->fpositioncache->updatepositionrecord(cursor, marked);
    frame->fpositioncache->getpositionrecord(cursor, r);
    ASSERT_EQ(r.speed, 77);
    // Eight rows at the scrolled position share nothing with records 1 to 12, so the whole window
    // is loaded afresh and the mark set above is lost.
    sizelist(400);
    VO_TRY_COMPARE(frame->currvisablepanels, 8);
    EXPECT_EQ(frame->currtoprecno, frame->flistcontrol->toprecno());
    frame->fpositioncache->getpositionrecord(cursor, r);
    EXPECT_NE(r.speed, 77);

    // With the query closed the count text is left and no window refresh runs.
    frame->mainq->close();
    frame->recordcountpanel->setText(QStringLiteral("kept"));
    frame->flistcontrol->refresh();
    frame->refreshpositioncache();
    // Neither the repaint nor the refresh may read a closed query, so the text set by hand stays.
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("kept"));
    EXPECT_FALSE(frame->cacheupdatetimer->isActive());
}

TEST_F(AssetList, ClicksCheckFocusAndFollow)
{
    makeframe(&map, 500);
    bind();
    ASSERT_EQ(frame->flistcontrol->cursorrecord(), 1);
    // checks means that the click turns the tick over, moves that the cursor goes to the clicked
    // tile. Ctrl ticks without moving, Shift does neither, and Ctrl with Shift, Alt and a plain
    // click move without ticking.
    struct row {
        Qt::KeyboardModifiers keys;
        bool checks;
        bool moves;
    };
    // Starts away from the cursor and steps on after each move, so the next click again falls on a
    // tile without the focus.
    int target = 2;
    for (const row r : {row{Qt::ControlModifier, true, false}, row{Qt::ShiftModifier, false, false},
                        row{Qt::ControlModifier | Qt::ShiftModifier, false, true}, row{Qt::AltModifier, false, true},
                        row{Qt::NoModifier, false, true}}) {
        heldkeys = r.keys;
        const int cursor = frame->flistcontrol->cursorrecord();
        Tassetdisplayframe* t = tile(target);
        const bool checked = t->checked();
        frame->assetlistClick(t);
        EXPECT_EQ(t->checked(), r.checks ? !checked : checked) << int(r.keys);
        // The tick on the tile and the id in the checked list must agree after each kind of click.
        EXPECT_EQ(frame->selectedassetslist->IndexOf(t->fassetid) >= 0, t->checked());
        // Tiles count from 0 and records from 1, so clicking tile 2 puts the cursor on record 3.
        EXPECT_EQ(frame->flistcontrol->cursorrecord(), r.moves ? target + 1 : cursor) << int(r.keys);
        if (r.moves) {
            EXPECT_TRUE(t->selected());
            ++target;
        }
    }
    heldkeys = Qt::NoModifier;
    EXPECT_TRUE(frame->focustimer->isActive());

    // The focused tile again: a re-zoom only with follow on and another asset followed.
    Tassetdisplayframe* focused = tile(target - 1);
    frame->assetlistClick(focused);
    // Follow is off, so clicking the focused tile again leaves the map alone.
    EXPECT_TRUE(map.calls.isEmpty());
    frame->followcheckbtn->setChecked(true);
    // Follow is on, but the map already follows this very asset, so there is still nothing to do.
    map.followed = focused->fassetid;
    frame->assetlistClick(focused);
    EXPECT_TRUE(map.calls.isEmpty());
    // The map now follows no asset, so the same click zooms with follow and then sets the focus.
    map.followed = 0;
    frame->assetlistClick(focused);
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom %1 follow").arg(focused->fassetid),
                                      QStringLiteral("focus %1").arg(focused->fassetid)}));

    // The check box of a tile keeps the checked list.
    Tassetdisplayframe* t = tile(0);
    t->setchecked(true);
    frame->checkboxClick(t);
    EXPECT_GE(frame->selectedassetslist->IndexOf(t->fassetid), 0);
    t->setchecked(false);
    frame->checkboxClick(t);
    EXPECT_LT(frame->selectedassetslist->IndexOf(t->fassetid), 0);
    // A drop target that took the selection clears it through the tile.
    t->setchecked(true);
    frame->checkboxClick(t);
    // The panel must have given the tile this handler, since the next line calls it.
    ASSERT_TRUE(t->OnClearSelectedAssets);
    t->OnClearSelectedAssets(t);
    EXPECT_EQ(frame->selectedassetslist->Count(), 0);

    // The menu mark opens the info card beside the tile.
    std::uint32_t cardasset = 0;
    // Replaces the real card with a bare widget of known size and notes the asset it was asked
    // for.
    frame->finfopanelfactory = [&](QWidget* owner, std::uint32_t id, aassetownertypes, std::uint32_t, amaptrackpanel*) {
        cardasset = id;
        auto* w = new QWidget(owner);
        w->setFixedSize(200, 120);
        return w;
    };
    // A click on the name is not a click on the menu mark, so no card is made.
    frame->assetlistitemclick(t, t->assetname);
    EXPECT_EQ(cardasset, 0u);
    frame->assetlistitemclick(t, t->menuselectbtn);
    EXPECT_EQ(cardasset, t->fassetid);
    EXPECT_TRUE(frame->assetinfocontainer->isVisible());
    frame->closecontainer();
    EXPECT_FALSE(frame->assetinfocontainer->isVisible());
    // Closing gives the card up as well as hiding it, so the next one starts with an empty
    // container.
    EXPECT_EQ(frame->assetinfocontainer->control(), nullptr);
}

TEST(AssetListInfoPanel, StaysInsideTheMainWindow)
{
    const QRect client(100, 100, 800, 600);  // 100..899, 100..699
    struct row {
        QRect tile;
        QPoint expected;
    };
    // The card goes 5 to the right of the tile and 3 above its top: 100 + 344 + 5 = 449 and 200 -
    // 3 = 197. From 849 a width of 200 would pass 900, so x becomes 700; from 647 a height of 120
    // would pass 700, so y becomes 580; and 101 - 3 = 98 is raised to 100.
    for (const row r : {row{QRect(100, 200, 344, 50), QPoint(449, 197)},    // beside the tile
                        row{QRect(500, 200, 344, 50), QPoint(700, 197)},    // near the right edge
                        row{QRect(100, 650, 344, 50), QPoint(449, 580)},    // near the bottom
                        row{QRect(100, 101, 344, 50), QPoint(449, 100)}}) { // above the top
        // The function works on plain rectangles, so no window has to be shown.
        EXPECT_EQ(Tassetlistframe::infopanelposition(r.tile, QSize(200, 120), client), r.expected) << r.tile.x();
    }
}

TEST_F(AssetList, PushedPositionChangesTheTileAtTheNextRepaint)
{
    // The time zone belongs to the whole process, so the old value is kept for the end of the
    // test.
    const QByteArray heldtz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed variable.
    tzset();
    makeframe(nullptr, 500);
    bind();
    frame->fpositioncache->setRefreshInterval(5);
    // The cache must be in step with the rows on show before the push, so that asset 2 is one it
    // holds.
    VO_TRY_COMPARE(frame->currtoprecno, 1);
    Tassetdisplayframe* second = tile(1);
    ASSERT_EQ(second->fassetid, 2u);

    apositionrecord p;
    p.valid = true;
    p.date = EncodeDateTime(QDate(2026, 7, 1), QTime(10, 15));  // UTC
    p.longitude = 18.4;
    p.latitude = -33.9;
    p.speed = 40;
    p.statusbytes = QStringLiteral("03");
    // POS-1 names the asset and POS-2 carries the position as text.
    service.pushposition(addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QStringLiteral("2")),
                                   QStringLiteral("POS-2"), buildpositionstring(p)));
    // Berlin is two hours ahead in July; the fix is days old, so no speed.
    VO_TRY_COMPARE_WITH_TIMEOUT(second->statusline(), QStringLiteral("Wed 01 Jul 2026 12:15 : [Moving]  "), 10000);
    // The neighbouring tile keeps its text: the push was for asset 2 alone.
    EXPECT_EQ(tile(0)->statusline(), QStringLiteral("No Tracking Information Available"));
    // A null value means that the variable was not set at all, so it is removed rather than left
    // behind as an empty one.
    if (heldtz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", heldtz);
    tzset();
}

// The demonstration hub's fleet as the run command shows it.
TEST(AssetListDemo, FleetOfFiftyInNameOrder)
{
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    auserprofileobject profile;
    auserprofileobject* heldprofile = userprofile;
    userprofile = &profile;
    tdemohub hub{tdemosettings()};
    ASSERT_TRUE(hub.start(nullptr));
    auto ds = std::make_unique<Tdatasystem>();
    datasystem = ds.get();
    ds->fdatafolder = dir.filePath(QStringLiteral("data"));
    ds->ferrorproc = [](const QString&, const std::exception*) {};
    ds->opensystemdatabase();
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    // The log-on finishes in the background, so the engine is handed to the data system and the
    // table manager once it reports active.
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    ds->fcommsengine = engine.get();
    ds->AssetTableManager =
        std::make_unique<aassettablemanager>(ds.get(), dir.filePath(QStringLiteral("positions")), engine.get());
    {
        // Lives in a block of its own, so that it is gone before the manager, engine and data
        // system it uses are taken down.
        Tassetlistframe frame;
        frame.show();
        frame.resize(358, 1200);
        frame.loadassetmanagerecords(aotorg, tdemohub::orgid, tdemohub::orgid, 0, 0, QString(), false, QString());
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.firstdataloaded, 15000);
        // Just the total is checked, since the range before it depends on how many tiles fit.
        EXPECT_TRUE(frame.recordcountpanel->text().endsWith(QStringLiteral("[50]")));
        QStringList names;
        for (int i = 0; i < frame.flistcontrol->itemcount(); ++i)
            names << qobject_cast<Tassetdisplayframe*>(frame.flistcontrol->item(i)->control())->assetname->text();
        // Enough names for the order check below to mean something.
        ASSERT_GT(names.size(), 10);
        EXPECT_EQ(names.front(), QStringLiteral("Demo Vehicle 01"));
        // Comparing with a sorted copy checks the order without writing out the fleet's names.
        QStringList sorted = names;
        sorted.sort();
        EXPECT_EQ(names, sorted);
    }
    // The manager was built on the engine and the data system, so it goes first, then the engine,
    // and the data system last.
    ds->AssetTableManager.reset();
    engine.reset();
    datasystem = nullptr;
    ds.reset();
    userprofile = heldprofile;
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}

} // namespace
