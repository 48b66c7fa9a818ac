/*
 * Looks up points and areas of one owner around a fixed position. The fixture writes a point layer
 * and an area layer, starts the engine on their folder and takes a query object from it. A test
 * chooses the owner through forgid, which stays in force for the searches that follow, and then
 * calls searchPOI() or searchAOI(), which fill in the result passed to them.
 */
#include "gis/tatukgisfunc_clientquery.h"

#include "gis/tatukgisfunc.h"
#include "support/mapsetbuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vo::shapefile::afield;
using vo::shapefile::fieldtype;

const afloatpoint kP{18.45, -33.5};

// Turns metres into degrees by measuring how long 0.01 degree is at kP, once for each axis, since
// a degree of longitude is shorter than one of latitude here. Thirty metres north come to about
// 0.00027 degrees.
afloatpoint offset(double northm, double eastm)
{
    const double perlat = Distance(kP.x, kP.y, kP.x, kP.y + 0.01, dum) / 0.01;
    const double perlon = Distance(kP.x, kP.y, kP.x + 0.01, kP.y, dum) / 0.01;
    return {kP.x + eastm / perlon, kP.y + northm / perlat};
}

class ClientQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("maps"));
        const QList<afield> points{{QStringLiteral("POINTNAME"), fieldtype::text, 40, 0},
                                   {QStringLiteral("arearadius"), fieldtype::number, 10, 0},
                                   {QStringLiteral("ownerid"), fieldtype::integer, 10, 0},
                                   {QStringLiteral("ownertype"), fieldtype::integer, 4, 0}};
        const auto point = [](const afloatpoint& p, const char* name, double radius, int owner) {
            return mapsetbuilder::arecord{mapsetbuilder::pointshape(p.x, p.y), {QString::fromLatin1(name), radius, owner, 1}};
        };
        // The order of the records counts: East Gate and West Gate are equally far from kP, and
        // the test expects the one written first.
        ASSERT_TRUE(mapsetbuilder::writerecords(
            root, QStringLiteral("C0000000200000001"), vo::shapefile::stpoint, points,
            {point(offset(0, 30), "East Gate", 50, 5), point(offset(0, -30), "West Gate", 50, 5),
             point(offset(10, 0), "Kiosk", 5, 5), point(offset(1, 0), "Neighbour", 50, 9),
             point(kP, "Exactly Here", 50, 6), point(offset(1, 0), "Nearly Here", 50, 6),
             point(offset(3000, 0), "Far North", 5000, 8)},
            false));
        const QList<afield> areas{{QStringLiteral("AREANAME"), fieldtype::text, 40, 0},
                                  {QStringLiteral("ownerid"), fieldtype::integer, 10, 0}};
        const auto box = [](double half, const char* name, int owner) {
            return mapsetbuilder::arecord{
                mapsetbuilder::rectangle(kP.x - half, kP.y + half, kP.x + half, kP.y - half),
                {QString::fromLatin1(name), owner}};
        };
        // The three boxes lie inside one another around kP. The smallest belongs to another owner,
        // so size alone can't give the right answer.
        ASSERT_TRUE(mapsetbuilder::writerecords(root, QStringLiteral("C0000000100000001"), vo::shapefile::stpolygon,
                                                areas,
                                                {box(0.05, "Yard", 5), box(0.01, "Inner Yard", 5),
                                                 box(0.001, "Other Yard", 9)},
                                                false));
        engine = std::make_unique<vozizuvavezovuv>();
        engine->setrootfolder(root);
        // The cast gives null if the engine makes another type of query object, and the assertion
        // then stops the test before it is used.
        query = dynamic_cast<ttatukclientqueryobject*>(engine->createClientQueryobject());
        ASSERT_NE(query, nullptr);
    }

    QTemporaryDir dir;
    QString root;
    std::unique_ptr<vozizuvavezovuv> engine;
    ttatukclientqueryobject* query = nullptr;
};

} // namespace

TEST_F(ClientQuery, NearestPointOfTheOwnerWithinItsRadius)
{
    aclientqueryresult r;
    query->searchPOI(kP, -1, r);
    EXPECT_FALSE(r.found);  // owner 0
    query->searchAOI(kP, r);
    EXPECT_FALSE(r.found);

    struct Case
    {
        std::uint32_t owner;
        double distance;
        QString expected;  // empty: not found
    };
    // A distance of -1 leaves the limit to each point's own radius. Far North has radius 5000, but
    // a 5000 m square centred on kP reaches only 2500 m north, short of its 3000 m.
    const Case cases[] = {
        // Two at 30 m with radius 50: the first met; the kiosk at 10 m has radius 5.
        {5, -1, QStringLiteral("East Gate")},
        // Another owner's point at 1 m is never found.
        {9, -1, QStringLiteral("Neighbour")},
        // Distance 0: only a point exactly there.
        {6, 0, QStringLiteral("Exactly Here")},
        // 3000 m north lies outside the 5000 m square.
        {8, -1, QString()},
    };
    for (const Case& c : cases) {
        query->forgid = c.owner;
        // A fresh result for each case, so that a name from the case before can't pass for a
        // match.
        aclientqueryresult result;
        query->searchPOI(kP, c.distance, result);
        EXPECT_EQ(result.found, !c.expected.isEmpty()) << c.owner;
        EXPECT_EQ(result.name, c.expected) << c.owner;
    }
    query->forgid = 5;
    query->searchPOI(kP, -1, r);
    // Record numbers start at 1, and East Gate is the first record.
    EXPECT_EQ(r.UID, 1);
    EXPECT_NEAR(r.centroid.x, offset(0, 30).x, 1e-9);
}

TEST_F(ClientQuery, SmallestAreaOfTheOwnerHoldingThePosition)
{
    query->forgid = 5;
    aclientqueryresult r;
    query->searchAOI(kP, r);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.name, QStringLiteral("Inner Yard"));
    EXPECT_NEAR(r.centroid.x, kP.x, 1e-9);
    EXPECT_NEAR(r.centroid.y, kP.y, 1e-9);

    // 8000 m north is about 0.072 degrees, beyond the 0.05 that Yard reaches. r still holds the
    // earlier hit, so the search itself has to clear found.
    query->searchAOI(offset(0, 8000), r);
    EXPECT_FALSE(r.found);
}
