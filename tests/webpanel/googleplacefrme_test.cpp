/*
 * Exercises a single place row on its own: the text it shows, the record it writes back, its
 * colours and buttons, and the callbacks it makes. A record goes in through setplacerecord, and
 * the tests then read the row's labels, palettes and button properties, or the result set the row
 * points at. Callbacks are function members that a test fills with counters before it triggers
 * them. Where a worker thread calls the row, the effect is waited for, since it may reach the row
 * only after that thread has ended.
 */
#include "webpanel/googleplacefrme.h"

#include "data/datasystem.h"
#include "data/gen3func.h"
#include "foundation/imagelist.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// The location is left unlocked here, which is what makes a row holding this record ask for the
// details first. Tests that need a distance or a position set it on their copy.
zqplacerecord place(const char* name, const char* address = "Demo Town")
{
    zqplacerecord r;
    r.placetype = gmstgoogle;
    r.maintext = QString::fromUtf8(name);
    r.secondarytext = QString::fromUtf8(address);
    r.placeid = QStringLiteral("P1");
    return r;
}

QColor backof(const QWidget* w)
{
    // Reads the palette, not painted pixels, so a row that was never shown can be checked too.
    return w->palette().color(QPalette::Window);
}

// The buttons show under the mouse only (they are made at the first mouse-over).
bool buttonsshown(const Tgoogleplaceframe& row)
{
    // The null test has to come first, as there is no button before the first mouse-over.
    // isVisibleTo is used because isVisible stays false while the row itself is not shown.
    return row.zoombtn && row.zoombtn->isVisibleTo(&row) && row.directionsbtn->isVisibleTo(&row);
}

} // namespace

TEST(webpanel_placerow, ShowsTheRecordAsTextAndGrowsForALongAddress)
{
    Tgoogleplaceframe row(nullptr);
    // The tags must come out as typed characters, hence the check for plain text below.
    zqplacerecord r = place("<b>Main</b> Street");
    r.distanceactive = true;
    r.distance = 23499;
    row.setplacerecord(r);
    EXPECT_EQ(row.placename->text(), QStringLiteral("<b>Main</b> Street"));
    EXPECT_EQ(row.placename->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.distancelabel->text(), QStringLiteral("23 km"));
    EXPECT_TRUE(row.distancelabel->isVisibleTo(&row));
    EXPECT_EQ(row.height(), Tgoogleplaceframe::kdesignheight);

    r.distanceactive = false;
    // 15 characters repeated 30 times give 450, too much for the design height.
    r.secondarytext = QStringLiteral("a long address ").repeated(30);
    row.setplacerecord(r);
    EXPECT_FALSE(row.distancelabel->isVisibleTo(&row));
    EXPECT_GT(row.height(), Tgoogleplaceframe::kdesignheight);
    // The height is worked out anew for each record, so a short address brings the row back to its
    // design height.
    row.setplacerecord(place("Main Street"));
    EXPECT_EQ(row.height(), Tgoogleplaceframe::kdesignheight);
}

TEST(webpanel_placerow, WritesItsRecordBackIntoItsResultSet)
{
    asearchresultrecord set;
    set.resultlist.resize(2);
    Tgoogleplaceframe row(nullptr);
    // List and index are set before the record, because setplacerecord is what writes through
    // them. The row holds a plain pointer, so the set must outlive it.
    row.fresultslist = &set;
    row.fresultsindex = 1;
    row.setplacerecord(place("Main Street"));
    EXPECT_EQ(set.resultlist[1].maintext, QStringLiteral("Main Street"));
    row.fresultsindex = 2; // outside the set: the set is left alone
    row.setplacerecord(place("Other"));
    EXPECT_EQ(set.resultlist[1].maintext, QStringLiteral("Main Street"));
}

TEST(webpanel_placerow, ColoursAndButtonsBySelectionAndMouse)
{
    Tgoogleplaceframe row(nullptr);
    EXPECT_EQ(backof(&row), QColor(Qt::white));
    EXPECT_FALSE(buttonsshown(row));

    row.FrameMouseEnter();
    EXPECT_EQ(backof(&row), QColor(240, 240, 240));
    // The child panels have backgrounds of their own, so a change of colour must reach them as
    // well as the row.
    EXPECT_EQ(backof(row.topinfopanel), QColor(240, 240, 240));
    EXPECT_TRUE(buttonsshown(row));
    EXPECT_EQ(backof(row.iconpanel), QColor(240, 240, 240));
    EXPECT_EQ(row.directionsbtn->property("imageindex").toInt(), 0);
    EXPECT_EQ(row.zoombtn->property("imageindex").toInt(), 25);
    EXPECT_EQ(row.placeaddress->palette().color(QPalette::WindowText), QColor(128, 128, 128));

    row.setselected(true);
    EXPECT_EQ(backof(&row), QColor(19, 125, 255));
    EXPECT_EQ(backof(row.fulltextbackpanel), QColor(19, 125, 255));
    // Selection swaps the picture numbers too: directions go from 0 to 12, zoom from 25 to 62.
    EXPECT_EQ(row.directionsbtn->property("imageindex").toInt(), 12);
    EXPECT_EQ(row.zoombtn->property("imageindex").toInt(), 62);
    // The address follows the name's colour only where that is white; with another text colour it
    // keeps its grey.
    const QColor fore = row.placename->palette().color(QPalette::WindowText);
    EXPECT_EQ(row.placeaddress->palette().color(QPalette::WindowText),
              fore == QColor(Qt::white) ? fore : QColor(128, 128, 128));
}

TEST(webpanel_placerow, TheHoverButtonsHaveTheirPictures)
{
    Tdatasystem ds;
    Tdatasystem* saved = datasystem;
    // The row lives in an inner block so that it is gone before the global pointer is put back and
    // ds is destroyed.
    datasystem = &ds;
    {
        Tgoogleplaceframe row(nullptr);
        row.FrameMouseEnter();
        ASSERT_TRUE(buttonsshown(row));
        const QImage directions = row.directionsbtn->icon().pixmap(32, 32).toImage();
        const QImage zoom = row.zoombtn->icon().pixmap(32, 32).toImage();
        EXPECT_FALSE(directions.isNull());
        EXPECT_FALSE(zoom.isNull());
        EXPECT_NE(directions, zoom);
        row.setselected(true);
        const QImage selecteddirections = row.directionsbtn->icon().pixmap(32, 32).toImage();
        const QImage selectedzoom = row.zoombtn->icon().pixmap(32, 32).toImage();
        EXPECT_FALSE(selecteddirections.isNull());
        EXPECT_FALSE(selectedzoom.isNull());
        // Pictures of their own for the selected row.
        EXPECT_NE(selecteddirections, directions);
        EXPECT_NE(selectedzoom, zoom);
    }
    datasystem = saved;
}

TEST(webpanel_placerow, NoDistanceBeyondTheEarthOrNotANumber)
{
    Tgoogleplaceframe row(nullptr);
    zqplacerecord r = place("Main Street");
    r.distanceactive = true;
    // An empty text means that the label is hidden. The upper limit is inclusive: 40075017 still
    // shows 40075 km, one metre more shows nothing.
    const struct {
        double metres;
        const char* shown;
    } cases[] = {{std::nan(""), ""},
                 {std::numeric_limits<double>::infinity(), ""},
                 {1e300, ""},
                 {40075018, ""},
                 {-1, ""},
                 {40075017, "40075 km"},
                 {2500, "2 km"}};
    // One row takes all the cases in turn, so the last two also prove that a hidden distance comes
    // back.
    for (const auto& c : cases) {
        r.distance = c.metres;
        row.setplacerecord(r);
        EXPECT_EQ(row.distancelabel->isVisibleTo(&row), *c.shown != 0) << c.metres;
        if (*c.shown)
            EXPECT_EQ(row.distancelabel->text(), QLatin1String(c.shown)) << c.metres;
        // Checked for hidden labels too: -1 must not leave a negative text behind.
        EXPECT_FALSE(row.distancelabel->text().contains(QLatin1Char('-'))) << c.metres;
    }
}

TEST(webpanel_placerow, LeavingEndsTheMouseOverOnlyAfterTheDelay)
{
    Tgoogleplaceframe row(nullptr);
    QStringList seen;
    row.fmouseenterexitproc = [&](Tgoogleplaceframe* r) { seen.append(r->fmouseover ? "in" : "out"); };
    row.FrameMouseEnter();
    row.FrameMouseLeave();
    row.FrameMouseEnter(); // onto one of its own controls: no flicker
    // Entering again stops the timer that the leave had started, so the mouse-over goes on as if
    // it had never ended.
    EXPECT_FALSE(row.mouseleavetimer->isActive());
    row.FrameMouseLeave();
    EXPECT_TRUE(row.fmouseover);
    VO_TRY_COMPARE(seen.size(), 2);
    // Two entries for three enters and leaves before the last one: the second enter reported
    // nothing.
    EXPECT_EQ(seen, QStringList({"in", "out"}));
    EXPECT_FALSE(buttonsshown(row));
}

TEST(webpanel_placerow, ButtonsWaitForTheDetailsRequest)
{
    Tgoogleplaceframe row(nullptr);
    int zooms = 0, routes = 0;
    row.fzoombtnclick = [&](Tgoogleplaceframe*) { ++zooms; };
    row.froutebtnclick = [&](Tgoogleplaceframe*) { ++routes; };
    row.fdetailbusy = true;
    row.zoombtnClick();
    row.directionsbtnClick();
    // Clicks made while busy are dropped, not kept for later, so the counts below end at 1 and not
    // 2.
    EXPECT_EQ(zooms + routes, 0);
    row.fdetailbusy = false;
    row.zoombtnClick();
    row.directionsbtnClick();
    EXPECT_EQ(zooms, 1);
    EXPECT_EQ(routes, 1);
}

TEST(webpanel_placerow, LocationFromTheRecordOrAfterTheDetailsRequest)
{
    auto row = std::make_unique<Tgoogleplaceframe>(nullptr);
    int asked = 0, shown = 0;
    std::thread details;
    row->fdetailsrequestproc = [&](Tgoogleplaceframe* r) {
        ++asked;
        // Ends the request from another thread, as a background request would. The thread is
        // joined before the row can go, since it uses the row's pointer.
        details = std::thread([r] { r->enddetailsproc(); });
    };
    row->flocationinfoproc = [&](Tgoogleplaceframe*) {
        // The callback has to arrive on the main thread although enddetailsproc ran on the worker.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++shown;
    };
    row->setplacerecord(place("Main Street"));
    row->setalldisplayed(true);
    EXPECT_EQ(asked, 1);
    details.join();
    VO_TRY_COMPARE(shown, 1);
    EXPECT_FALSE(row->fdetailbusy);

    zqplacerecord located = place("Main Street");
    located.locationlocked = true;
    row->setplacerecord(located);
    // A locked location needs no request: the callback comes straight from the record and asked
    // stays at 1.
    row->triggerlocationinfo();
    VO_TRY_COMPARE(shown, 2);
    EXPECT_EQ(asked, 1);
}

TEST(webpanel_placerow, AnAssetRowFollowsItsLivePosition)
{
    asearchresultrecord set;
    set.resultlist.resize(1);
    Tgoogleplaceframe row(nullptr);
    row.fresultslist = &set;
    row.fresultsindex = 0;
    zqplacerecord r = place("Truck 7", "Main Street");
    r.placetype = gmstasset;
    r.locationlocked = true;
    r.location = afloatpoint{18.5, -33.9};
    row.setplacerecord(r);
    int moves = 0;
    // Set after the first record, so that only the live updates can count as moves.
    row.flocationmoveproc = [&](Tgoogleplaceframe*) { ++moves; };

    auipositionrecord p;
    p.longitude = 18.6;
    p.latitude = -33.9;
    p.posdesc = QStringLiteral("Station Road");
    std::thread([&] { row.posrecordupdate(p); }).join();
    VO_TRY_COMPARE(row.placeaddress->text(), QStringLiteral("Station Road"));
    EXPECT_EQ(set.resultlist[0].secondarytext, QStringLiteral("Station Road"));
    EXPECT_EQ(set.resultlist[0].location.x, 18.6);
    EXPECT_EQ(moves, 0); // not selected: the map is not moved

    row.setselected(true);
    // Now that the row is selected, the same kind of update also reports a move, once.
    p.longitude = 18.7;
    std::thread([&] { row.posrecordupdate(p); }).join();
    VO_TRY_COMPARE(moves, 1);
    EXPECT_EQ(row.placerecord().location.x, 18.7);
}
