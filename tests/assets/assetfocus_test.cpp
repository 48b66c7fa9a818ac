// Focus handling of the asset list and the asset management grid: the
// keyboard-focus guard, the focus and delayed focus timers, the map's zoom and
// follow and the focus-window messages.

#include "assetmanagefrme_fixture.h"
#include "foundation/listcontrolobject.h"
#include "foundation/smallbusypanel.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// Each test makes one panel over ten assets of one organisation, with or without a map, and starts
// from a loaded panel, short focus timers and an empty bus.
class AssetFocus : public AssetPanelFixture
{
protected:
    std::unique_ptr<Tassetmanageframe> grid;
    std::unique_ptr<Tassetlistframe> list;

    void destroypanels() override
    {
        grid.reset();
        list.reset();
    }
    // A null map gives a grid that drives no map. The map is set before the load, so it is already
    // there when the first rows arrive.
    void makegrid(amaptrackpanel* withmap)
    {
        servepackage(aotorg, korg, 10);
        grid = std::make_unique<Tassetmanageframe>();
        grid->factivemap = withmap;
        grid->fshowmessage = [](const QString&, ataskicons, bool) {};
        grid->resize(1000, 600);
        grid->show();
        grid->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
        VO_TRY_VERIFY(grid->firstdataloaded && !grid->mainspinner->active());
        // Shortened to one millisecond only after the load has finished, so the tests wait for the
        // timer and not for its normal interval.
        grid->focustimer->setInterval(1);
        grid->focustime = 0;
        // Whatever the load itself has sent is dropped here, so the tests can count messages from
        // zero.
        clearbus();
    }
    void makelist(amaptrackpanel* withmap)
    {
        servepackage(aotorg, korg, 10);
        list = std::make_unique<Tassetlistframe>();
        list->factivemap = withmap;
        list->fshowmessage = [](const QString&, ataskicons, bool) {};
        list->show();
        list->resize(358, 800);
        list->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
        VO_TRY_VERIFY(list->firstdataloaded && !list->datarequestbusy);
        // The tests move the cursor to record 3, so more than three items must exist before they
        // begin.
        VO_TRY_VERIFY(list->flistcontrol->itemcount() > 3);
        list->focustimer->setInterval(1);
        list->focustime = 0;
        clearbus();
    }
    // Takes a row counted from zero. Row r holds asset r + 1 in these grids, so moverow(2) puts
    // the focus on asset 3.
    void moverow(int row) { grid->datagrid->setCurrentIndex(grid->mainsource->index(row, 0)); }
};

// Two timers can send the window message: the focus timer after a row change, or the delayed timer
// when no row change follows. The test checks that one trigger never leads to both.
TEST_F(AssetFocus, GridTriggersWithin500msActOnceAndTheFocusTimerSendsTheWindowMessage)
{
    makegrid(&map);
    const int before = map.focuschanges;
    grid->triggerfocusedmessage();
    grid->triggerfocusedmessage();
    EXPECT_EQ(map.focuschanges, before + 1);
    EXPECT_TRUE(grid->focusmsgpending);
    EXPECT_TRUE(grid->delayedfocustimer->isActive());

    // A focus change within the second: the focus timer sends the one window message.
    moverow(2);
    // Checked without waiting: the row change itself stops the delayed timer, which leaves the
    // pending window message to the focus timer. Were both left running, the message could go out
    // twice.
    EXPECT_FALSE(grid->delayedfocustimer->isActive());
    VO_TRY_COMPARE(buscount(snmidfocusassetchange), 1);
    VO_TRY_COMPARE(buscount(snmidfocuswindowfocus), 1);
    EXPECT_FALSE(grid->focusmsgpending);
    EXPECT_FALSE(grid->delayedfocustimer->isActive());
    const QString handle = QStringLiteral("<handle>%1</handle>").arg(grid->identity());
    // Row 2 is asset 3, so the asset message carries the handle followed by asset id 3, while the
    // window message carries the handle alone.
    EXPECT_EQ(busdata(snmidfocusassetchange).front(), handle + QStringLiteral("<assetid>3</assetid>"));
    EXPECT_EQ(busdata(snmidfocuswindowfocus).front(), handle);

    // The dock page alone: the delayed timer sends it.
    grid->delayedfocustimer->setInterval(1);
    // No row changes here, so the count of window messages goes from one to two while the count of
    // asset messages stays at one.
    grid->focusedprocedure();
    VO_TRY_COMPARE(buscount(snmidfocuswindowfocus), 2);
    EXPECT_EQ(buscount(snmidfocusassetchange), 1);

    // Becoming the active panel tells the map holders, which do nothing with it.
    grid->linkactions();
    VO_TRY_COMPARE(buscount(snmidassetdisplayfocus), 1);
    // The identity is written as eight upper-case hexadecimal digits, padded with zeros: 0x1a2b
    // would read 00001A2B.
    EXPECT_EQ(busdata(snmidassetdisplayfocus).front(),
              QStringLiteral("%1").arg(grid->identity(), 8, 16, QLatin1Char('0')).toUpper());
}

TEST_F(AssetFocus, GridMovesTheMapByItsZoomAndFollowButtons)
{
    makegrid(&map);
    struct step
    {
        bool zoom, follow;
        int row;
        QStringList calls;
    };
    // Each step goes to another row, because choosing the current row again changes no focus. With
    // neither button down the map gets asset 0. Zoom alone passes asset 3 for row 2, and follow
    // alone both zooms to and focuses asset 4 for row 3.
    const step steps[] = {
        {false, false, 1, {QStringLiteral("focus 0")}},
        {true, false, 2, {QStringLiteral("zoom 3 nofollow")}},
        {false, true, 3, {QStringLiteral("zoom 4 follow"), QStringLiteral("focus 4")}},
    };
    // The bus is not cleared between steps, so the expected count grows by one each time. Waiting
    // for it also makes sure that the focus timer has run before the map's calls are compared.
    int sent = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(s.row);
        map.calls.clear();
        grid->zoomcheckbtn->setChecked(s.zoom);
        grid->followcheckbtn->setChecked(s.follow);
        moverow(s.row);
        ++sent;
        VO_TRY_COMPARE(buscount(snmidfocusassetchange), sent);
        EXPECT_EQ(map.calls, s.calls);
        EXPECT_EQ(grid->fpositioncache->ActiveAsset(), std::uint32_t(s.row + 1));
    }
}

TEST_F(AssetFocus, GridWithoutMapStillSendsTheAssetAndKeepsItsCache)
{
    makegrid(nullptr);
    moverow(4);
    VO_TRY_COMPARE(buscount(snmidfocusassetchange), 1);
    EXPECT_EQ(grid->fpositioncache->ActiveAsset(), 5u);
    // The rows in view are in the cache.
    EXPECT_EQ(grid->visibletop, 1);
    EXPECT_EQ(grid->visiblebottom, 10);
    EXPECT_TRUE(grid->fpositioncache->holdsasset(10));
}

TEST_F(AssetFocus, ListFocusTimerFollowsTheFocusedTileAndSendsOnce)
{
    makelist(&map);
    const int before = map.focuschanges;
    list->triggerfocusedmessage();
    list->triggerfocusedmessage();
    EXPECT_EQ(map.focuschanges, before + 1);
    list->followcheckbtn->setChecked(true);
    map.calls.clear();
    // Record 3 is asset 3 here, whereas the grid's row index is one lower than its asset.
    list->flistcontrol->setcursorrecord(3);
    VO_TRY_COMPARE(buscount(snmidfocusassetchange), 1);
    VO_TRY_COMPARE(buscount(snmidfocuswindowfocus), 1);
    EXPECT_FALSE(list->delayedfocustimer->isActive());
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom 3 follow"), QStringLiteral("focus 3")}));
    EXPECT_EQ(list->fpositioncache->ActiveAsset(), 3u);
}

TEST_F(AssetFocus, ListFocusTimerWithoutAMapOnlyStopsTheDelayedTimer)
{
    makelist(nullptr);
    const std::uint32_t active = list->fpositioncache->ActiveAsset();
    list->delayedfocustimer->setInterval(3600 * 1000); // it must not end on its own here
    // Sets up by hand the state of a window message that is still waiting, so the test can see the
    // focus timer cancel it.
    list->focusmsgpending = true;
    list->delayedfocustimer->start();
    list->flistcontrol->setcursorrecord(3);
    // The cursor move must have started the timer. Otherwise the wait below would pass at once and
    // the zero counts would prove nothing.
    ASSERT_TRUE(list->focustimer->isActive());
    VO_TRY_VERIFY(!list->focustimer->isActive());
    EXPECT_FALSE(list->delayedfocustimer->isActive());
    EXPECT_EQ(buscount(snmidfocusassetchange), 0);
    EXPECT_EQ(buscount(snmidfocuswindowfocus), 0);
    EXPECT_EQ(list->fpositioncache->ActiveAsset(), active);
}

TEST_F(AssetFocus, ListWithAnOpenInfoCardIgnoresTheFocus)
{
    makelist(&map);
    // Any control in the container counts as an open card, so a plain label is enough.
    list->assetinfocontainer->setcontrol(new QLabel(QStringLiteral("card")));
    const int before = map.focuschanges;
    list->triggerfocusedmessage();
    EXPECT_EQ(map.focuschanges, before);
    EXPECT_FALSE(list->focusmsgpending);
    EXPECT_FALSE(list->delayedfocustimer->isActive());
}

} // namespace
