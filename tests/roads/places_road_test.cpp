// The assets map's side panel: a place searched, a route built from search
// results, its directions with their alternatives, and a vehicle dropped on
// the route's end followed as it drives.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "gis/mapfrme.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "webpanel/googlemapfuncfrme.h"
#include "webpanel/googleplacefrme.h"
#include "webpanel/routedisplayfrme.h"
#include "webpanel/routeitemfrme.h"

#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QToolButton>

#include <memory>

namespace roads {
namespace {

// The main window's map, its dock's tab clicked when another dock is over it.
Tmapframe* shownmap()
{
    Tmapframe* map = nullptr;
    for (QWidget* w : mainform->findChildren<QWidget*>())
        if ((map = dynamic_cast<Tmapframe*>(w)) != nullptr)
            break;
    if (!map || map->isVisible())
        return map;
    QDockWidget* dock = nullptr;
    for (QWidget* a = map; a && !dock; a = a->parentWidget())
        dock = qobject_cast<QDockWidget*>(a);
    if (!dock)
        return map;
    for (QTabBar* tabs : mainform->findChildren<QTabBar*>())
        for (int i = 0; tabs->isVisible() && i < tabs->count(); ++i)
            if (tabs->tabText(i) == dock->windowTitle()) {
                click(tabs, tabs->tabRect(i).center());
                return map;
            }
    return map;
}

// The result row whose place name is text.
Tgoogleplaceframe* result(const Tgooglemapfuncframe* panel, const QString& text)
{
    for (Tgoogleplaceframe* r : panel->searchresults)
        if (r->placename->text() == text)
            return r;
    return nullptr;
}

QStringList resultnames(const Tgooglemapfuncframe* panel)
{
    QStringList names;
    for (const Tgoogleplaceframe* r : panel->searchresults)
        names << r->placename->text();
    return names;
}

// A route point filled from the search its typing starts: the text typed
// into its box, then the result named place clicked.
void fillpoint(Tgooglemapfuncframe* panel, Trouteitemframe* row, const QString& typed, const QString& place)
{
    click(row->searchlabel);
    QTest::keyClicks(row->searchlabel, typed);
    Tgoogleplaceframe* r = nullptr;
    VO_TRY_VERIFY_WITH_TIMEOUT((r = result(panel, place)) != nullptr, 20000) << "results: " << ::testing::PrintToString(resultnames(panel));
    click(r->placename);
    VO_TRY_VERIFY_WITH_TIMEOUT(row->Locked() && row->LocationValid(), 20000);
    EXPECT_EQ(row->searchlabel->text(), place);
}

// The tile dragged onto w and dropped at its centre, as the window system
// delivers a drag: entered, moved over, dropped, with the tile's own data.
void droptile(Tassetdisplayframe* tile, QWidget* w)
{
    std::unique_ptr<QMimeData> data(tile->dragdata());
    const QPointF at = QRectF(w->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the point refuses the tile";
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w, &drop);
}

TEST_F(troad, PlaceSearchedRouteBuiltFromResultsDirectionsWithAlternativesAndAVehicleOnTheEndFollowed)
{
    // The side panel is the system operator's: the supervisor, whose list
    // monitors the demonstration organisation.
    runprogram(QStringLiteral("supervisor"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 03"));
        ASSERT_TRUE(t);
        Tmapframe* map = shownmap();
        ASSERT_TRUE(map);
        VO_TRY_VERIFY(map->isVisible());

        // The side panel, from the map's expand button.
        VO_TRY_VERIFY(map->mapexpandbtn->isVisible());
        click(map->mapexpandbtn);
        Tgooglemapfuncframe* panel = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((panel = findshown<Tgooglemapfuncframe>(map)) != nullptr, 20000);

        // A place searched: the map web service's places fill the results.
        click(panel->mainsearchbtn);
        click(panel->searchmapedit);
        QTest::keyClicks(panel->searchmapedit, QStringLiteral("Harbour"));
        VO_TRY_VERIFY_WITH_TIMEOUT(result(panel, QStringLiteral("Harbour Road")) != nullptr, 20000)
            << "results: " << ::testing::PrintToString(resultnames(panel));

        // The route page: start and end chosen from the results of their typing.
        click(panel->mainroutebtn);
        ASSERT_GE(panel->routesearchframes.size(), std::size_t(2));
        Trouteitemframe* start = panel->routesearchframes.front();
        Trouteitemframe* end = panel->routesearchframes.back();
        fillpoint(panel, start, QStringLiteral("Harbour"), QStringLiteral("Harbour Road"));
        fillpoint(panel, end, QStringLiteral("Long Avenue"), QStringLiteral("Long Avenue"));

        // Directions: the route and its alternatives.
        VO_TRY_VERIFY(panel->getdirectionsbtn->isVisible() && panel->getdirectionsbtn->isEnabled());
        click(panel->getdirectionsbtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(panel->routeresults.size() >= 2, 20000)
            << panel->routeresults.size() << " routes shown; " << faultlog().toStdString();
        for (const Troutedisplayframe* r : panel->routeresults) {
            EXPECT_FALSE(r->routename->text().isEmpty());
            EXPECT_FALSE(r->routedistance->text().isEmpty());
        }

        // The vehicle dropped on the locked end: the end is the vehicle now,
        // and it follows the vehicle's live positions.
        ASSERT_TRUE(end->Locked());
        droptile(t, end->searchtextpanel);
        VO_TRY_VERIFY(end->RouteInfoType() == ritasset);
        EXPECT_EQ(end->searchlabel->text(), QStringLiteral("Demo Vehicle 03"));
        const afloatpoint dropped = end->Location();
        VO_TRY_VERIFY_WITH_TIMEOUT(end->Location().x != dropped.x || end->Location().y != dropped.y, 30000)
            << "the end stays at " << dropped.x << ", " << dropped.y << " while the vehicle drives";
    });
}

} // namespace
} // namespace roads
