/*
 * Drives a map display object against map sets written to a temporary folder, and checks which of
 * them it opens, hides and closes. A change of the viewer's extent starts a choice: a map set
 * opens if it is in view, valid and allowed by the scale. One that drops out is hidden at once and
 * closed later by a cleaner, while the engine lock closes map sets straight away. The fixture
 * waits for the engine and starts from a view that holds no map set. Hooks for the clock, the
 * cleaner pass and the choice let tests control time and nesting.
 */
#include "gis/tatukgisfunc_display.h"

#include "foundation/strfunc_dates.h"
#include "gis/tatukgisfunc_engine.h"
#include "gis/tatukgisfunc_scramble.h"
#include "platform/mapcanvas/mapviewer.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace vo::mapcanvas;
using mapsetbuilder::acatalogue;
using mapsetbuilder::alayerrow;

namespace {

constexpr std::int64_t kidA = 0xA2, kidB = 0xB3, kidC = 0xC4, kidD = 0xD5;

QString hexid(std::int64_t id)
{
    // Gives sixteen upper case digits with leading zeros, so 0xC4 becomes 00000000000000C4. The
    // cast to unsigned writes a negative id as its bit pattern instead of with a minus sign.
    return QStringLiteral("%1").arg(quint64(id), 16, 16, QLatin1Char('0')).toUpper();
}

// Degrees of longitude that span metres along latitude lat.
double degrees(double metres, double lat)
{
    // Distance gives the length of one degree at this latitude, about 92.8 km at -33.5, so 50000
    // metres come to about 0.54 degrees.
    return metres / Distance(0, lat, 1, lat, dum);
}

class DisplayObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the first map set is written, so that writing and opening work under the same
        // settings.
        setmapfilekey(amapfilekey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
        usemapscrambler();
        root = dir.filePath(QStringLiteral("maps"));
        // A: in view at 18..19, every scale, one missing and one broken layer row.
        mapset("A", {kidA, 18, -33, 19, -34, 0},
               {row(1, "land", 1), row(2, "gone", 2), row(3, "broken", 3), row(4, "roads", 4)}, true);
        // The folder is there only once the map set has been written. At 150 bytes the file is
        // longer than the 100 byte header of a shapefile, so it is the content that makes it
        // unreadable.
        QFile broken(root + "/A/broken.shp");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(150, 'x'));
        broken.close();
        // B: at 20..21, only at a scale of 0.0001 or more.
        mapset("B", {kidB, 20, -33, 21, -34, 0.0001}, {row(1, "land", 1)}, false);
        // C: over A, not valid by default.
        mapset("C", {kidC, 18, -33, 19, -34, 0}, {row(1, "land", 1)}, false);
        // D: at 22..23, from a scale of 0.00002.
        mapset("D", {kidD, 22, -33, 23, -34, 0.00002}, {row(1, "land", 1)}, false);

        // The mutex lets this handler run on another thread than the test's; errorlist copies the
        // list under the same lock.
        engine = std::make_unique<vozizuvavezovuv>([this](const QString& text, const std::exception*) {
            std::lock_guard g(lock);
            errors << text;
        });
        QString list;
        // The e element is the flag for valid by default, F for C alone. Ids are decimal here,
        // unlike the hexadecimal ids in the list given to addvalidmaplist.
        for (auto [id, def] : {std::pair{kidA, true}, {kidB, true}, {kidC, false}, {kidD, true}})
            list += QStringLiteral("<m><a>%1</a><b>x</b><c>0</c><d>F</d><e>%2</e></m>").arg(id).arg(def ? "T" : "F");
        engine->setmaplist(list);
        engine->setrootfolder(root);
        // The engine builds in the background, so a display added before this wait could choose
        // while map sets are still unknown.
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->engineready() && !engine->building(), 20000);

        viewer.resize(960, 540);
        viewer.setvisibleextent({0, 0, 1, 1}); // no map set there
        wrapper = std::make_unique<ttatukengine>(&viewer, nullptr, [](const QString&) {});
        wrapper->addoceanlayer();
        display = engine->addmap(&viewer, wrapper.get());
        ASSERT_NE(display, nullptr);
        display->fclock = [this] { return clock.load(); };
    }

    void TearDown() override
    {
        // The viewer and the wrapper are declared after the engine and so are destroyed before it;
        // the display works on both and has to go first. It is null if the set-up stopped early.
        if (display)
            engine->deletemap(display);
    }

    static alayerrow row(std::int64_t id, const char* file, int level)
    {
        alayerrow r;
        r.layerid = id;
        // The blanks stand for a padded text column. The expected layer names begin with land_, so
        // the blanks have to be trimmed.
        r.filename = QString::fromLatin1(file) + "   ";
        r.levelpriority = level;
        r.layertype = 5;
        r.params = QStringLiteral("[TatukGIS Layer]\nArea.Color=RED\nArea.Pattern=SOLID\n");
        r.displayname = QStringLiteral("Land");
        return r;
    }

    void mapset(const QString& sub, const acatalogue& details, const QList<alayerrow>& rows, bool withroads)
    {
        const QString folder = root + "/" + sub;
        ASSERT_TRUE(mapsetbuilder::writelayer(
            folder, "land", vo::shapefile::stpolygon,
            {{mapsetbuilder::rectangle(details.west, details.north, details.east, details.south), "Land"}}, true));
        if (withroads) {
            vo::shapefile::ashape road;
            road.type = vo::shapefile::starc;
            road.parts.push_back({{18.1, -33.5}, {18.9, -33.5}});
            ASSERT_TRUE(mapsetbuilder::writelayer(folder, "roads", vo::shapefile::starc, {{road, "Main"}}, false));
        }
        ASSERT_TRUE(mapsetbuilder::writecatalogue(folder, details, rows, 0));
    }

    // A view widthmetres wide, centred on (x, y).
    void view(double x, double y, double widthmetres)
    {
        const double w = degrees(widthmetres, y);
        // The height is a five hundredth of the width, so the width decides the scale. Setting the
        // extent makes the display choose at once, which is why tests can check the result on the
        // next line.
        viewer.setvisibleextent({x - w / 2, y - w / 1000, x + w / 2, y + w / 1000});
    }

    ttatukmapactivemapobj* open(const char* sub) { return display->activemap(root + "/" + sub); }

    QStringList errorlist()
    {
        std::lock_guard g(lock);
        return errors;
    }

    QTemporaryDir dir;
    QString root;
    std::unique_ptr<vozizuvavezovuv> engine;
    tmapviewer viewer;
    std::unique_ptr<ttatukengine> wrapper;
    ttatukmapdisplayobject* display = nullptr;
    std::atomic<TDateTime> clock{46000.0};
    std::mutex lock;
    QStringList errors;
};

} // namespace

TEST_F(DisplayObjectTest, OpensOnlyMapSetsInViewAllowedByScaleAndValid)
{
    view(18.5, -33.5, 50000);
    ASSERT_NE(open("A"), nullptr);
    EXPECT_TRUE(open("A")->alive());
    EXPECT_EQ(open("C"), nullptr); // in view, not valid
    EXPECT_EQ(open("B"), nullptr);
    // The rows' layers in catalogue order, the missing and the broken skipped.
    const QStringList layers = open("A")->layernames();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_TRUE(layers[0].startsWith("land_"));
    EXPECT_TRUE(layers[1].startsWith("roads_"));
    tmaplayer* land = viewer.get(layers[0]);
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(land->caption(), "Land_land");
    EXPECT_EQ(land->params().area.color, QColor(Qt::red));
    EXPECT_EQ(layerinfo(land)->id, 1);
    EXPECT_EQ(layerinfo(land)->layerpos, 1);
    // Lines above areas, the ocean at the bottom.
    EXPECT_LT(viewer.zorder(viewer.get(layers[1])), viewer.zorder(land));
    EXPECT_EQ(viewer.layer(viewer.layercount() - 1)->name(), "OCEAN");
    // Only the broken file is reported; the missing one is passed over without an error.
    const QStringList errs = errorlist();
    ASSERT_EQ(errs.size(), 1) << errs.join('\n').toStdString();
    EXPECT_TRUE(errs[0].startsWith("vozizuvavezovuv ttatukmapdisplayobject ttatukmapactivemapobj create Open Layer Local (" +
                                   root + "/A/broken.shp) : "))
        << errs[0].toStdString();

    // B in view but the scale is too small, then zoomed in far enough.
    view(20.5, -33.5, 50000);
    // 960 pixels count as 0.254 m, so a view of 50000 m has a scale of about 0.000005, below the
    // 0.0001 that B asks for. At 2000 m it is 0.000127 and B opens.
    EXPECT_EQ(open("B"), nullptr);
    EXPECT_FALSE(open("A")->alive()); // panned away: hidden at once
    EXPECT_FALSE(viewer.get(layers[0])->active());
    view(20.5, -33.5, 2000);
    ASSERT_NE(open("B"), nullptr);
}

TEST_F(DisplayObjectTest, ScaleSwitchesBetween126And128Kilometres)
{
    // D asks for 0.00002, reached at 0.254 / 0.00002 = 12700 m. A view of 12800 m gives 0.0000198,
    // one of 12600 m gives 0.0000202.
    view(22.5, -33.5, 12800);
    EXPECT_EQ(open("D"), nullptr);
    view(22.5, -33.5, 12600);
    EXPECT_NE(open("D"), nullptr);
}

TEST_F(DisplayObjectTest, ValidListCountsUses)
{
    view(18.5, -33.5, 50000);
    EXPECT_EQ(open("C"), nullptr);
    const QString c = "<1>" + hexid(kidC) + "</1>";
    // Takes effect without a change of view: C opens on the call itself.
    display->addvalidmaplist(c, true);
    ASSERT_NE(open("C"), nullptr);
    // With false, an id already in the list gains no use, so the count stays at 1.
    display->addvalidmaplist(c, false);
    EXPECT_EQ(display->validmapcount(kidC), 1);
    display->addvalidmaplist(c, true);
    EXPECT_EQ(display->validmapcount(kidC), 2);
    // Takes the count from 2 to 1, so C stays. The next call ends the last use, and C is hidden
    // but its object remains.
    display->delvalidmaplist(c);
    EXPECT_TRUE(open("C")->alive());
    display->delvalidmaplist(c);
    EXPECT_FALSE(display->isvalidmap(kidC));
    EXPECT_FALSE(open("C")->alive());
    EXPECT_TRUE(open("A")->alive());
}

TEST_F(DisplayObjectTest, HiddenMapSetsAreFreedAfterTwoMinutes)
{
    std::atomic<int> passes{0};
    display->fcleanerpass = [&] { ++passes; };
    display->setcleanerinterval(5);
    const double minute = 1.0 / 1440;

    view(18.5, -33.5, 50000);
    ttatukmapactivemapobj* a = open("A");
    ASSERT_NE(a, nullptr);
    const QString firstlayer = a->layernames().first();
    view(20.5, -33.5, 50000);
    EXPECT_FALSE(a->alive());

    clock = clock + 1.9 * minute;
    const int seen = passes;
    // One pass may have begun before the clock moved, so two are awaited to be sure that a full
    // one saw the new time. Running the events then lets a close handed to this thread happen
    // before the check.
    VO_TRY_VERIFY(passes >= seen + 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(open("A"), a);
    view(18.5, -33.5, 50000); // back within two minutes: the same open map set
    EXPECT_EQ(open("A"), a);
    EXPECT_TRUE(a->alive());
    EXPECT_TRUE(viewer.get(firstlayer)->active());

    view(20.5, -33.5, 50000);
    clock = clock + 2.1 * minute;
    VO_TRY_VERIFY(open("A") == nullptr);
    // Looked up by the name saved earlier, because the map set and its layers are gone and their
    // pointers must not be used.
    EXPECT_EQ(viewer.get(firstlayer), nullptr);
    EXPECT_EQ(display->activemapcount(), 0);
}

TEST_F(DisplayObjectTest, AChoiceStartedWhileOneRunsDoesNothing)
{
    tmapviewer other;
    other.resize(960, 540);
    other.setvisibleextent({0, 0, 1, 1});
    ttatukmapdisplayobject* second = engine->addmap(&other, nullptr);
    ASSERT_NE(second, nullptr);
    int nested = 0;
    // Runs inside the first display's choice. The nested attempt belongs to another display, so
    // its refusal shows that the guard is shared between displays.
    display->fduringchoice = [&] {
        ++nested;
        const double w = degrees(50000, -33.5);
        other.setvisibleextent({18.5 - w / 2, -33.6, 18.5 + w / 2, -33.4}); // its choice is refused
    };
    view(18.5, -33.5, 50000);
    EXPECT_EQ(nested, 1);
    EXPECT_NE(open("A"), nullptr);
    EXPECT_EQ(second->activemapcount(), 0);
    display->fduringchoice = nullptr;
    second->setuplayers(); // the same extent, never chosen: now it runs
    EXPECT_EQ(second->activemapcount(), 1);
    // Has to come before the local viewer goes out of scope, as the second display works on it.
    engine->deletemap(second);
}

TEST_F(DisplayObjectTest, TheEngineLockClosesEverythingAndTheUnlockChoosesAgain)
{
    int userbuilt = 0, userremoved = 0;
    wrapper->fcreateusermapproc = [&](QObject*) { ++userbuilt; };
    wrapper->fcloseusermapproc = [&](QObject*) { ++userremoved; };
    view(18.5, -33.5, 50000);
    ASSERT_NE(open("A"), nullptr);
    engine->setenginelock(true);
    // Closed on the call itself, without the two minutes that a hidden map set gets.
    EXPECT_EQ(display->activemapcount(), 0);
    EXPECT_EQ(viewer.layercount(), 1); // the ocean
    EXPECT_EQ(userremoved, 1);
    view(18.6, -33.5, 50000); // nothing opens while locked
    EXPECT_EQ(display->activemapcount(), 0);
    engine->setenginelock(false);
    EXPECT_NE(open("A"), nullptr);
    // Only the unlock calls it; opening A through the first view did not.
    EXPECT_EQ(userbuilt, 1);
    EXPECT_EQ(viewer.layercount(), 3);
}
