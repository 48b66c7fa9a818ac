/*
 * Drives a single asset tile directly, without a list or a hub. A test sets the tile's public data
 * fields, calls paintpaneldata() to turn them into texts, lights and icons, and reads the child
 * widgets back. Selection, hover, drag and click are tested through setters, events sent to the
 * child widgets and simulated mouse input, with callbacks in place of the owning list. The fixture
 * swaps in its own global profile and sets the operator's level and functions, restoring them
 * afterwards.
 */
#include "assets/assetdisplayfrme.h"

#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_dates.h"
#include "support/qtwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A tile with a profile (the status table) and the operator's options.
class AssetTile : public ::testing::Test {
protected:
    auserprofileobject profile;
    auserprofileobject* heldprofile = nullptr;
    // A reference to the program's shared options. Just the two fields the fixture changes are
    // saved and restored.
    aoptionsobj& opts = options();
    std::uint8_t heldlevel = 0;
    std::uint16_t heldfunctions = 0;

    void SetUp() override
    {
        heldprofile = userprofile;
        userprofile = &profile;
        heldlevel = opts.userlevel;
        heldfunctions = opts.userfunctions;
        // This level without extra functions does not see the warning mark, so a test has to grant
        // that right itself.
        opts.userlevel = ulorg;
        opts.userfunctions = 0;
    }
    void TearDown() override
    {
        userprofile = heldprofile;
        opts.userlevel = heldlevel;
        opts.userfunctions = heldfunctions;
    }

    // A moving asset, fixed now.
    static void moving(Tassetdisplayframe& t)
    {
        // Without this flag the tile shows the no-tracking text and white lights, whatever the
        // other fields hold.
        t.fposdatavalid = true;
        t.ftrackingconnectbyte = 1;
        t.fstatus = QStringLiteral("03");
        t.fspeed = 100;
        t.fheading = 90;
        // The age of the fix is measured against the current time, so it is set afresh to keep the
        // tile from counting as stale.
        t.fpositiondate = date2int(GMTNow());
    }
};

TEST_F(AssetTile, WithoutPositionShowsNoTrackingAndNoMenuMarkOnHover)
{
    Tassetdisplayframe t;
    // Set to show that a missing position overrides it: the video light stays white all the same.
    t.fvideoconnected = true;
    t.paintpaneldata();
    EXPECT_EQ(t.statuslabel->text(), QStringLiteral("No Tracking Information Available"));
    for (tassetlight* l : {t.trackconnectled, t.videoconnectled, t.timeexpiredled})
        EXPECT_EQ(l->fillcolour(), QColor(Qt::white));
    EXPECT_TRUE(t.trackconnectled->toolTip().isEmpty());
    // isVisibleTo() tells whether the part would show if the tile did, so the tile need not be on
    // screen.
    EXPECT_FALSE(t.activestatus->isVisibleTo(&t));
    QEvent enter(QEvent::Enter);
    // sendEvent() delivers at once, so the hover state can be read on the next line.
    QCoreApplication::sendEvent(t.assetname, &enter);
    EXPECT_FALSE(t.mouseover());
    EXPECT_FALSE(t.menuselectbtn->isVisibleTo(&t));
}

TEST_F(AssetTile, ANarrowerTileKeepsItsMenuMarkAndNameInView)
{
    // The list gives every tile its own width; the design width is only the
    // tile's start.
    for (const int width : {Tassetdisplayframe::designwidth, 300, 240}) {
        SCOPED_TRACE(width);
        Tassetdisplayframe t;
        moving(t);
        t.paintpaneldata();
        t.resize(width, Tassetdisplayframe::designheight);
        t.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(t.assetname, &enter);
        ASSERT_TRUE(t.menuselectbtn->isVisible());
        // The visible region is clipped by the parent widgets, so it equals the whole rectangle
        // only if no panel cuts the mark off. It is waited for because layout may settle after the
        // window is exposed.
        VO_TRY_VERIFY(t.menuselectbtn->visibleRegion().boundingRect() == t.menuselectbtn->rect())
            << "the menu mark shows " << t.menuselectbtn->visibleRegion().boundingRect().width() << " of 19";
        // The mark's right edge must lie on the tile's right edge: in a tile 240 wide, a mark 19
        // wide starts at 221.
        EXPECT_EQ(t.menuselectbtn->mapTo(&t, QPoint(t.menuselectbtn->width(), 0)).x(), width);
        EXPECT_FALSE(t.assetname->visibleRegion().isEmpty());
    }
}

TEST_F(AssetTile, ColoursOfSelectedCheckedAndHover)
{
    Tassetdisplayframe t;
    moving(t);
    t.paintpaneldata();
    EXPECT_EQ(t.backgroundcolour(), QColor(Qt::white));
    EXPECT_EQ(t.fdotimage, 0);
    t.setselected(true);
    t.setchecked(true);
    // Selected and checked show at the same time: one colour for the tile, another for its right
    // panel, and white status text that stays readable on the dark background.
    EXPECT_EQ(t.backgroundcolour(), QColor(0x13, 0x7D, 0xFF));
    EXPECT_EQ(t.rightpanel->palette().color(QPalette::Window), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(t.fdotimage, 1);
    EXPECT_EQ(t.statuslabel->palette().color(QPalette::WindowText), QColor(Qt::white));
    t.setselected(false);
    t.setchecked(false);
    EXPECT_EQ(t.statuslabel->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));

    // Hover: moving between parts within the leave delay keeps it; leaving ends it.
    t.mouseleavetimer->setInterval(1);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(t.assetname, &enter);
    EXPECT_TRUE(t.mouseover());
    EXPECT_EQ(t.backgroundcolour(), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_TRUE(t.menuselectbtn->isVisibleTo(&t));
    // Leaving a part starts the timer rather than ending the hover, and entering another part
    // stops it. No event loop runs between these calls, so even a delay of 1 ms cannot run out
    // here.
    QCoreApplication::sendEvent(t.assetname, &leave);
    QCoreApplication::sendEvent(t.statuslabel, &enter);
    EXPECT_FALSE(t.mouseleavetimer->isActive());
    QCoreApplication::sendEvent(t.statuslabel, &leave);
    // Waiting runs the event loop, which lets the leave timer fire.
    VO_TRY_VERIFY(!t.mouseover());
    EXPECT_FALSE(t.menuselectbtn->isVisibleTo(&t));
    EXPECT_EQ(t.backgroundcolour(), QColor(Qt::white));
    // A new paint colour waits while hovered.
    QCoreApplication::sendEvent(t.assetname, &enter);
    t.setpanelcolor(QColor(0xFF, 0xFB, 0xF0));
    EXPECT_EQ(t.backgroundcolour(), QColor(0xF0, 0xF0, 0xF0));
}

TEST_F(AssetTile, StatusLineSpeedAndIcons)
{
    Tassetdisplayframe t;
    moving(t);
    t.fmeasureformat = mfimperial;
    t.paintpaneldata();
    // The speed is held in km/h and converted for display: 100 becomes 62 mph. The line ends with
    // a space after the speed.
    EXPECT_TRUE(t.statusline().endsWith(QStringLiteral("] 62 mph ")));
    EXPECT_TRUE(t.activestatus->property("moving").toBool());
    EXPECT_EQ(t.activestatus->property("imageindex").toInt(), 18);
    EXPECT_EQ(t.trackconnectled->fillcolour(), QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(t.trackconnectled->toolTip(), QStringLiteral("Tracking Device Connected 3G"));
    // No recorder: the video light copies the tracking light.
    EXPECT_EQ(t.videoconnectled->toolTip(), QStringLiteral("Tracking Device Connected 3G"));

    // The format is read when painting, so a change shows after the next paintpaneldata().
    t.fmeasureformat = mfmetric;
    t.paintpaneldata();
    EXPECT_TRUE(t.statusline().endsWith(QStringLiteral("] 100 km/h ")));

    // A fix older than a day: stale id 99, standard icon 10, no speed, the full date.
    t.fpositiondate = date2int(GMTNow() - 3);
    t.paintpaneldata();
    EXPECT_FALSE(t.activestatus->property("moving").toBool());
    EXPECT_EQ(t.activestatus->property("imageindex").toInt(), 10);
    // The speed sits between two spaces; with no speed both remain, hence two after the bracket.
    EXPECT_TRUE(t.statusline().endsWith(QStringLiteral("]  ")));
    // The date pattern takes 3+1+2+1+3+1+4+1+5 = 21 characters, so the separator begins at index
    // 21.
    EXPECT_EQ(t.statusline().indexOf(QStringLiteral(" : [")), 21);  // "ddd dd mmm yyyy hh:nn"
    EXPECT_EQ(t.timeexpiredled->fillcolour(), QColor(0xFF, 0x00, 0x00));

    // Not pairs of hexadecimal digits: the tile still paints.
    t.fstatus = QStringLiteral("zz9");
    // The fix is made fresh again, so the missing speed comes from the unreadable status and not
    // from its age.
    t.fpositiondate = date2int(GMTNow());
    t.paintpaneldata();
    EXPECT_TRUE(t.statusline().contains(QStringLiteral(" : [")));
    EXPECT_FALSE(t.statusline().contains(QStringLiteral("km/h")));
}

TEST_F(AssetTile, CaseOnlyChangeOfPlaceLeavesStatusLine)
{
    Tassetdisplayframe t;
    moving(t);
    t.flocationdescription = QStringLiteral("Main Road, Springfield");
    t.paintpaneldata();
    const QString shown = t.statuslabel->text();
    t.flocationdescription = QStringLiteral("MAIN ROAD, springfield");
    t.paintpaneldata();
    // Places are compared without regard to case, so the label keeps its first spelling and is not
    // rewritten.
    EXPECT_EQ(t.statuslabel->text(), shown);
    t.flocationdescription = QStringLiteral("Main Road, Shelbyville");
    t.paintpaneldata();
    // A real change of place still gets through.
    EXPECT_TRUE(t.statuslabel->text().endsWith(QStringLiteral("Shelbyville")));
}

TEST_F(AssetTile, WarningMarkFollowsLevelAndFunctions)
{
    struct row {
        std::uint8_t level;
        bool showwarnings;
        bool visible;
    };
    // The two higher levels see the mark without the function; ulorg sees it only with the
    // function granted.
    for (const row r : {row{ulsystem, false, true}, row{ulagent, false, true}, row{ulorg, false, false},
                        row{ulorg, true, true}, row{uluser, false, false}}) {
        opts.userlevel = r.level;
        // ufshowwarnings is a bit position, so the mask is 1 shifted by it.
        opts.userfunctions = r.showwarnings ? std::uint16_t(1u << ufshowwarnings) : 0;
        Tassetdisplayframe t;
        moving(t);
        t.falarmledvisible = true;
        t.paintpaneldata();
        EXPECT_EQ(t.alertstatus->isVisibleTo(&t), r.visible) << int(r.level) << " " << r.showwarnings;
        // With no alarm the mark is hidden at every level.
        t.falarmledvisible = false;
        t.paintpaneldata();
        EXPECT_FALSE(t.alertstatus->isVisibleTo(&t));
    }
}

TEST_F(AssetTile, DragStartsOnlyFromTheTextParts)
{
    Tassetdisplayframe t;
    int drags = 0;
    t.fstartdrag = [&](Tassetdisplayframe* tile) {
        EXPECT_EQ(tile, &t);
        ++drags;
    };
    // The icon and the lights are refused as drag sources, even when the drag handler is called
    // directly.
    for (QObject* o : {static_cast<QObject*>(t.activestatus), static_cast<QObject*>(t.trackconnectled),
                       static_cast<QObject*>(t.timeexpiredled)})
        t.OnDnDStart(o);
    EXPECT_EQ(drags, 0);
    for (QObject* o : {static_cast<QObject*>(t.assetname), static_cast<QObject*>(t.statuslabel),
                       static_cast<QObject*>(t.timeexpiredlabel)})
        t.OnDnDStart(o);
    EXPECT_EQ(drags, 3);

    // With the mouse: the name label ignores the press, so every panel around
    // it sees it too; the drag still starts from the name, and from no light.
    t.show();
    for (QWidget* w : {static_cast<QWidget*>(t.assetname), static_cast<QWidget*>(t.trackconnectled)}) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(w, QPoint(20, 2));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(20, 2));
    }
    // Three direct calls plus one mouse drag from the name make 4. The drag from the light adds
    // none, and the press seen by several panels still counts once.
    EXPECT_EQ(drags, 4);

    // The texts come from the owner; without one they stay empty.
    QString text = QStringLiteral("stale");
    // With no callback set the text is cleared, so a caller cannot mistake its old content for an
    // answer.
    t.GetSelectedAssets(text);
    EXPECT_TRUE(text.isEmpty());
    t.fselectedassetidsproc = [](Tassetdisplayframe*, QString& s) { s += QStringLiteral("<A1>7</A1>"); };
    t.GetSelectedAssetIDs(text);
    EXPECT_EQ(text, QStringLiteral("<A1>7</A1>"));
}

TEST_F(AssetTile, AQuickClickOnTheNameIsAClickHoweverLateTheClickDelayEnds)
{
    // A busy machine runs the click delay's end late: the operator's quick
    // click still chooses the tile (the list moves its cursor on a click, and
    // only takes the focus on a long click).
    Tassetdisplayframe t;
    int clicks = 0, longclicks = 0;
    t.fclickevent = [&](Tassetdisplayframe*) { ++clicks; };
    t.flongclickevent = [&](Tassetdisplayframe*) { ++longclicks; };
    // A clock under the test's control: press and release both happen at 10000, so the button was
    // held for 0 ms.
    std::int64_t now = 10000;
    t.fclickcontrol->setClock([&] { return now; });
    t.show();
    QTest::mousePress(t.assetname, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(t.assetname, Qt::LeftButton, {}, QPoint(2, 2));
    // The delay now ends at 11500. Measured up to this moment the press would last 1500 ms, over
    // the long-click limit of 500; measured up to the release it is a plain click.
    now += 1500; // the delay's tick, a second and a half after the release
    // The click delay itself runs on the real event loop, so the result has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks + longclicks > 0; }, 10000));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(longclicks, 0);
}

TEST_F(AssetTile, MenuMarkCallsTheClickProcedure)
{
    Tassetdisplayframe t;
    QWidget* clicked = nullptr;
    t.fclickprocedure = [&](Tassetdisplayframe*, QWidget* c) { clicked = c; };
    t.menuselectbtn->click();
    // The callback receives the widget that was clicked, which lets one procedure serve several
    // parts of the tile.
    EXPECT_EQ(clicked, t.menuselectbtn);
    // These timings are the tile's own defaults. The delay of 150 has to stay below the long-click
    // duration of 500 for the two kinds of click to be told apart.
    EXPECT_EQ(t.fclickcontrol->ClickDelay(), 150);
    EXPECT_EQ(t.fclickcontrol->LongClickDuration(), 500);
    EXPECT_TRUE(t.fclickcontrol->DnDEnabled());
}

} // namespace
