/*
 * Checks layers of shapes built in memory and layers read from shapefiles. The searches go by
 * extent, condition text or relation to another shape, and their results are compared as ids or
 * pointers in order of creation. A layer owns its shapes and hands out raw pointers; shape() takes
 * a uid that starts at 1, so in the grid uid 7 carries id 6. The remaining tests follow unsaved
 * changes: savedata sets the state that revertall returns to, and mustsave tells whether anything
 * has changed since.
 */
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include "platform/shapefile/shapefile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace vo::mapcanvas;

namespace {

// A 40 x 40 grid of short lines, one every 0.1 degree, with fields id and kind.
std::unique_ptr<tmaplayer> gridlayer(bool index)
{
    auto l = std::make_unique<tmaplayer>("grid");
    l->setdefaultshapetype(shapetype::arc);
    l->addfield({"id", fieldkind::number});
    l->addfield({"kind", fieldkind::text});
    l->setusespatialindex(index);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            tmapshape* s = l->createshape();
            s->setparts({{{i * 0.1, j * 0.1}, {i * 0.1 + 0.05, j * 0.1 + 0.05}}});
            s->setfield("id", i * 40 + j);
            // The kind is "odd" where i + j is even, so the shape at the origin is "odd" and its
            // neighbours are "even".
            s->setfield("kind", (i + j) % 2 ? "even" : "odd");
        }
    // One long line over everything.
    tmapshape* s = l->createshape();
    // This line gets no kind, so searches by extent find it but kind='odd' does not. It is created
    // last, as uid 1601, and therefore ends any result it is in.
    s->setparts({{{-1, -1}, {5, 5}}});
    s->setfield("id", 9999);
    return l;
}

std::vector<int> ids(const std::vector<tmapshape*>& shapes)
{
    std::vector<int> out;
    for (const tmapshape* s : shapes)
        out.push_back(s->field("id").toInt());
    return out;
}

tmapshape* polygon(tmaplayer& l, const std::vector<mappoint>& ring)
{
    // The ring is passed open, without repeating its first point at the end.
    tmapshape* s = l.createshape(shapetype::polygon);
    s->setparts({ring});
    return s;
}

} // namespace

TEST(MapLayer, TheSpatialIndexFindsWhatAFullScanFinds)
{
    auto plain = gridlayer(false);
    auto indexed = gridlayer(true);
    // The extents take in the whole grid, a piece of one cell, a single point, two places clear of
    // every shape, and a strip reaching past the last column at 3.9.
    const mapextent extents[] = {{0, 0, 4, 4}, {1.02, 1.02, 1.08, 1.08}, {0.5, 0.5, 0.5, 0.5},
                                 {10, 10, 11, 11}, {-2, -2, -1.5, -1.5}, {3.9, 0, 4.5, 0.2}};
    // Whole vectors are compared, so the index has to give the shapes in the same order as the
    // scan, not just the same set.
    for (const mapextent& e : extents)
        for (const QString& cond : {QString(), QStringLiteral("kind='odd'"), QStringLiteral("id>=100 and id<200")})
            EXPECT_EQ(ids(plain->findshapes(e, cond)), ids(indexed->findshapes(e, cond)))
                << e.xmin << " " << e.ymin << " " << cond.toStdString();
    EXPECT_EQ(ids(indexed->findshapes({1.02, 1.02, 1.08, 1.08})), (std::vector<int>{10 * 40 + 10, 9999}));
    // A changed shape is found at its new place.
    indexed->shape(1)->setparts({{{20, 20}, {21, 21}}});
    // Uid 1 carries id 0. The index has already been searched by now, so setparts must make it
    // follow the move.
    EXPECT_EQ(ids(indexed->findshapes({20, 20, 20.5, 20.5})), std::vector<int>{0});
}

TEST(MapLayer, FindFirstAndNextWalkTheMatches)
{
    auto l = gridlayer(true);
    std::vector<int> walked;
    // The extent reaches columns 0, 1 and 2 of the first row, ids 0, 40 and 80. Id 40 has i + j =
    // 1 and is "even", which leaves 0 and 80. FindNext takes no arguments and goes on with the
    // extent and condition given to FindFirst.
    for (tmapshape* s = l->FindFirst({0, 0, 0.26, 0.01}, "kind='odd'"); s; s = l->FindNext())
        walked.push_back(s->field("id").toInt());
    EXPECT_EQ(walked, (std::vector<int>{0, 2 * 40})); // the long line has no kind
    EXPECT_EQ(ids(l->findshapes({0, 0, 0.26, 0.01}, "kind='odd'")), walked);
    // A condition that does not parse and one that names an unknown field both come out as
    // equeryerror.
    EXPECT_THROW(l->FindFirst({0, 0, 1, 1}, "kind="), equeryerror);
    EXPECT_THROW(l->findshapes({0, 0, 1, 1}, "nosuchfield=1"), equeryerror);
}

TEST(MapLayer, TheLayerQueryLimitsWhatIsFound)
{
    auto l = gridlayer(false);
    l->setquery("id<3");
    EXPECT_EQ(ids(l->findshapes({-5, -5, 5, 5})), (std::vector<int>{0, 1, 2}));
    // A refused query must leave the one before it in force.
    EXPECT_THROW(l->setquery("id<"), equeryerror);
    EXPECT_EQ(l->query(), "id<3");
}

TEST(MapLayer, RelationsInteriorHoldsAndInteriorsMeet)
{
    tmaplayer l;
    tmapshape* square = polygon(l, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    tmapshape* inner = polygon(l, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    tmapshape* across = polygon(l, {{8, 8}, {12, 8}, {12, 12}, {8, 12}});
    tmapshape* away = polygon(l, {{20, 20}, {21, 20}, {21, 21}});
    tmapshape* point = l.createshape(shapetype::point);
    point->addpoint({5, 5});
    tmapshape* line = l.createshape(shapetype::arc);
    // The line runs through (5, 5) too, yet it is not expected among the shapes that hold the
    // point.
    line->setparts({{{-5, 5}, {15, 5}}});
    // The order of the shapes matters for holds: square with inner is true, inner with square is
    // false. Meet asks only that the interiors share something, so it is true both ways round.
    const QString holds = "T*F**F***", meet = "T********";
    // The square reaches 10 and across starts at 8, so they meet but neither holds the other. The
    // line lies at y = 5, above inner, which ends at 4, and below across, so it meets neither.
    struct
    {
        tmapshape* a;
        tmapshape* b;
        bool holds, meet;
    } cases[] = {{square, inner, true, true},  {square, across, false, true}, {square, away, false, false},
                 {square, point, true, true},  {square, line, false, true},   {inner, square, false, true},
                 {point, square, false, true}, {line, inner, false, false},   {line, across, false, false},
                 {inner, point, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(shaperelates(*c.a, *c.b, holds), c.holds) << c.a->uid() << " " << c.b->uid();
        EXPECT_EQ(shaperelates(*c.a, *c.b, meet), c.meet) << c.a->uid() << " " << c.b->uid();
    }
    // A mask that is not supported throws; answering false would look like a real result.
    EXPECT_THROW(shaperelates(*square, *inner, "T*T******"), equeryerror);
    // As a query: the shapes that hold the point (itself among them).
    EXPECT_EQ(l.findshapes({-100, -100, 100, 100}, {}, point, holds), (std::vector<tmapshape*>{square, point}));
}

TEST(MapLayer, RevertAllPutsBackEveryUnsavedChange)
{
    auto l = gridlayer(false);
    // Saving first makes the newly built grid the state to go back to.
    l->savedata();
    EXPECT_FALSE(l->mustsave());
    const auto before = l->shape(5)->parts();
    l->shape(5)->setparts({{{9, 9}, {9.5, 9.5}}});
    l->shape(6)->setfield("kind", "changed");
    ASSERT_TRUE(l->deleteshape(7));
    tmapshape* added = l->createshape();
    added->addpoint({1, 1});
    EXPECT_TRUE(l->mustsave());
    // One shape deleted and one added leave the count at 1601, so the count proves nothing by
    // itself; the lookups of uids 7 and 1602 below show that both changes were undone.
    EXPECT_EQ(l->count(), 1601);
    l->revertall();
    EXPECT_FALSE(l->mustsave());
    EXPECT_EQ(l->count(), 1601);
    EXPECT_EQ(l->shape(5)->parts(), before);
    EXPECT_EQ(l->shape(6)->field("kind").toString(), "even");
    ASSERT_NE(l->shape(7), nullptr);
    EXPECT_EQ(l->shape(7)->field("id").toInt(), 6);
    EXPECT_EQ(l->shape(1602), nullptr);
}

TEST(MapLayer, QueriesRunOnWorkerThreadsWhileShapesChange)
{
    auto l = gridlayer(true);
    // Counts the workers still querying, so that the main thread goes on moving shapes until the
    // last one is done.
    std::atomic<int> running{4};
    std::atomic<int> empty{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int q = 0; q < 100; ++q) {
                // Only uids 1 to 200 are moved, to x from 0 to 1.99, which stays inside this
                // extent. Others never move, such as id 200 at x = 0.5, which is "odd", so no
                // query may come back empty.
                const auto found = l->findshapes({0, 0, 2, 2}, "kind='odd'");
                empty += found.empty();
                // Strictly rising uids rule out a shape found twice as well as a wrong order.
                for (std::size_t i = 1; i < found.size(); ++i)
                    ASSERT_LT(found[i - 1]->uid(), found[i]->uid());
            }
            --running;
        });
    // Shapes move (inside the queried extent) for as long as the queries run.
    for (int i = 0; running > 0; i = (i + 1) % 200)
        l->shape(1 + i)->setparts({{{i * 0.01, 0}, {i * 0.01 + 0.001, 0.001}}});
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(empty.load(), 0);
}

TEST(ShapefileLayer, OpensChangesAndSavesPlainAndScrambled)
{
    // XOR undoes itself, so the same function serves for writing and reading. The key depends on
    // the position in the file and not on the start of the buffer, so blocks may be cut
    // differently each time.
    vo::shapefile::setscrambler([](std::int64_t position, void* buffer, std::size_t count) {
        auto* b = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < count; ++i)
            b[i] ^= std::uint8_t(0x5A + position + std::int64_t(i));
    });
    QTemporaryDir dir;
    for (bool scrambled : {false, true}) {
        const QString base = dir.filePath(scrambled ? "s" : "p");
        {
            // The block ends the life of f before a layer opens the same files.
            auto f = vo::shapefile::ShapeFile::create(base, vo::shapefile::stpolygon,
                                                      {{"NAME", vo::shapefile::fieldtype::text, 20, 0},
                                                       {"SIZE", vo::shapefile::fieldtype::number, 10, 2}},
                                                      scrambled);
            ASSERT_TRUE(f);
            vo::shapefile::ashape s;
            s.type = vo::shapefile::stpolygon;
            s.parts = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}};
            const int id = f->addshape(s);
            f->settext(id, 0, "Field");
            f->setnumber(id, 1, 2.5);
        }
        tshapefilelayer layer(base + ".shp");
        // Has to come before open(), which reads the files by this setting.
        layer.setscrambled(scrambled);
        layer.open();
        ASSERT_EQ(layer.count(), 1);
        EXPECT_EQ(layer.defaultshapetype(), shapetype::polygon);
        // The column was created as NAME; field names are found whatever their case.
        EXPECT_EQ(layer.shape(1)->field("name").toString(), "Field");
        EXPECT_EQ(layer.shape(1)->field("SIZE").toDouble(), 2.5);
        EXPECT_EQ(layer.extent(), (mapextent{0, 0, 1, 1}));
        layer.shape(1)->setpoint(0, 2, {2, 2});
        layer.shape(1)->setfield("name", "Changed");
        layer.savedata();
        EXPECT_FALSE(layer.mustsave());

        // A second layer reads from disk, so the changes must have reached the files and not only
        // the memory of the first layer.
        tshapefilelayer again(base + ".shp");
        again.setscrambled(scrambled);
        again.open();
        EXPECT_EQ(again.shape(1)->point(0, 2).x, 2);
        EXPECT_EQ(again.shape(1)->field("NAME").toString(), "Changed");

        // Both mistakes must be noticed: plain files opened as scrambled, and scrambled files
        // opened as plain.
        tshapefilelayer wrongway(base + ".shp");
        wrongway.setscrambled(!scrambled);
        EXPECT_THROW(wrongway.open(), std::runtime_error);
    }
    // The scrambler is set for the whole process, so it is removed before other tests run.
    vo::shapefile::setscrambler(nullptr);
}
