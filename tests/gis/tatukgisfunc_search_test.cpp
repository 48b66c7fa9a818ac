/*
 * Turns positions into sentences, such as a road with its town, province and country, against a
 * small synthetic world written to a temporary folder. The fixture writes the world, start() waits
 * until the engine has indexed it, and search objects made by the engine answer either directly
 * through getposition_ex or through the queue of requestposition, whose answers come to a
 * callback. When nothing can be said the answer is the coordinates, with found false. Other tests
 * change the engine lock, the catalogue, the clock or the owner between searches, and the last one
 * opens map sets without an engine.
 */
#include "gis/tatukgisfunc_search.h"

#include "comms/zqsecurity.h"
#include "data/datafiles_positions.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_scramble.h"
#include "gis/tatukgisfunc_searchgeom.h"
#include "gis/tatukgisfunc_searchmap.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/db/sqlitedb.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

const QString kWorked = QStringLiteral("On Main Road, Riverton, North Province, Westland");

// A point 12 m north of Main Road, inside Riverton, North Province and Westland.
afloatpoint worked()
{
    // Metres per degree of latitude, measured over 0.01 degree and near 111000, so 12 m become
    // about 0.00011 degree.
    const double perlat = Distance(18.45, -33.5, 18.45, -33.49, dum) / 0.01;
    return {18.45, -33.5 + 12.0 / perlat};
}

const afloatpoint kCountryOnly{18.2, -33.8};
const afloatpoint kNowhere{10.0, 10.0};

QString coordinates(const afloatpoint& p)
{
    return geoposlabel(p, cfdegree, 5);
}

class PositionSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Key and scrambler must be in place before the world is written, since the later reads
        // use the same key.
        setmapfilekey(amapfilekey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
        usemapscrambler();
        root = dir.filePath(QStringLiteral("maps"));
        ASSERT_TRUE(mapsetbuilder::writesearchworld(root + QStringLiteral("/world"), 2, 12345678, true));
    }
    void TearDown() override
    {
        if (engine)
            for (ttatukmapsearchobject* s : made)
                engine->deletesearchobject(s);
        // Ended here rather than by the destructor: errors and its mutex are declared after the
        // engine and so are destroyed before it, while its callback still uses them.
        engine.reset();
    }

    // The engine over the root, once its index is built and opened.
    void start()
    {
        engine = std::make_unique<vozizuvavezovuv>([this](const QString& text, const std::exception*) {
            std::lock_guard g(errorlock);
            errors << text;
        });
        engine->setrootfolder(root);
        VO_TRY_VERIFY(engine->engineready() && !engine->building());
    }

    ttatukmapsearchobject* searcher()
    {
        ttatukmapsearchobject* s = engine->createsearchobject();
        if (s)
            made.push_back(s);
        return s;
    }

    // Fixes the arguments these tests do not vary, among them owner 0, which lets no client point
    // into the sentence.
    QString describe(ttatukmapsearchobject* s, const afloatpoint& p, bool& found,
                     adescposreqtype kind = dprtfinal, const QString& previous = QString())
    {
        return s->getposition_ex(p, found, kind, previous, mfmetric, cfdegree, false, QString(), QString(), 0,
                                 false, 0);
    }

    QStringList errorlist()
    {
        std::lock_guard g(errorlock);
        return errors;
    }

    QTemporaryDir dir;
    QString root;
    std::unique_ptr<vozizuvavezovuv> engine;
    std::vector<ttatukmapsearchobject*> made;
    std::mutex errorlock;
    QStringList errors;
};

} // namespace

TEST_F(PositionSearch, SentencesOfTheSyntheticWorld)
{
    start();
    ttatukmapsearchobject* s = searcher();
    ASSERT_NE(s, nullptr);
    struct Case
    {
        afloatpoint at;
        QString expected;
        bool found;
    };
    const Case cases[] = {
        {worked(), kWorked, true},
        // Only the country: the last entry, the first phrase keeps its word.
        {kCountryOnly, QStringLiteral("In Westland"), true},
        {kNowhere, coordinates(kNowhere), false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the call has to set it in either case.
        bool found = !c.found;
        EXPECT_EQ(describe(s, c.at, found), c.expected);
        EXPECT_EQ(found, c.found);
    }
    // A plain previous text is the answer, found.
    bool found = false;
    EXPECT_EQ(describe(s, worked(), found, dprtfinal, QStringLiteral("Gone past the depot")),
              QStringLiteral("Gone past the depot"));
    EXPECT_TRUE(found);
    EXPECT_TRUE(errorlist().isEmpty()) << errorlist().join('\n').toStdString();
}

TEST_F(PositionSearch, RawResultsFedBackGiveTheSameSentenceWithoutAnyLayer)
{
    start();
    bool found = false;
    // dprtpredata gives the levels found as tagged text instead of a sentence, in a form that a
    // later call can word without searching.
    const QString raw = describe(searcher(), worked(), found, dprtpredata);
    ASSERT_TRUE(found);
    ASSERT_TRUE(raw.startsWith(QStringLiteral("*PRE*<time>"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("<3><I-1>2</I-1></3>")));  // built-up area searched, none

    // The map set can no longer be opened: the restored levels still word it.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/world/map.mdb")));
    // A new object, because the first may still hold the map set open.
    ttatukmapsearchobject* fresh = searcher();
    found = false;
    EXPECT_EQ(describe(fresh, worked(), found, dprtfinal, raw), kWorked);
    EXPECT_TRUE(found);
    EXPECT_EQ(breakoutdescriptiveposition(worked(), raw, {}, mfmetric, cfdegree), kWorked);
}

TEST_F(PositionSearch, SuburbAloneIsAcceptedByNoEntry)
{
    const QString only = root + QStringLiteral("/world");
    // Replaces the catalogue, so of the world's layers only the suburb can be searched.
    QFile::remove(only + QStringLiteral("/map.mdb"));
    mapsetbuilder::alayerrow row;
    row.layerid = 1;
    row.filename = QStringLiteral("suburb");
    row.descpostype = 8;
    // The tag carries the same number as descpostype and holds the name of the field to read.
    row.descposfields = QStringLiteral("<8>NAME</8>");
    row.descsearchradius = 500;
    ASSERT_TRUE(mapsetbuilder::writecatalogue(only, {2, 18.0, -33.0, 19.0, -34.0, 0}, {row}, 12345678));
    start();
    ttatukmapsearchobject* s = searcher();
    // With no other level beside it the suburb makes no sentence, so both the final and the raw
    // request fall back to the coordinates.
    for (const adescposreqtype kind : {dprtfinal, dprtpredata}) {
        bool found = true;
        EXPECT_EQ(describe(s, worked(), found, kind), coordinates(worked()));
        EXPECT_FALSE(found);
    }
}

TEST_F(PositionSearch, EngineNotReadyLockedOrWithoutIndexGivesTheCoordinates)
{
    engine = std::make_unique<vozizuvavezovuv>();
    bool found = true;
    EXPECT_EQ(describe(searcher(), worked(), found), coordinates(worked()));
    EXPECT_FALSE(found);
    engine.reset();
    // The engine is already gone, so its pointer must not reach deletesearchobject in TearDown,
    // where a new engine stands.
    made.clear();

    start();
    ttatukmapsearchobject* s = searcher();
    engine->setenginelock(true);
    EXPECT_EQ(describe(s, worked(), found), coordinates(worked()));
    EXPECT_FALSE(found);
    engine->setenginelock(false);
    EXPECT_EQ(describe(s, worked(), found), kWorked);
    EXPECT_TRUE(found);

    // The queued search answers the same way.
    engine->setenginelock(true);
    std::atomic<int> answers{0};
    QString answer;
    // The count goes up after the text is stored, so once the wait sees it the answer is complete.
    // Answer and count are captured by reference and must outlive the request.
    s->requestposition(5, 6, [&](const QString& a) { answer = a; ++answers; }, worked(), dprtfinal, QString(),
                       mfmetric, cfdegree, false, QString(), QString(), 0);
    VO_TRY_COMPARE(answers.load(), 1);
    EXPECT_EQ(getxmltag(answer, QStringLiteral("posdesc")), coordinates(worked()));

    // Unlocked, a compressed previous text ("[*]") is searched decoded.
    engine->setenginelock(false);
    s->requestposition(7, 8, [&](const QString& a) { answer = a; ++answers; }, worked(), dprtfinal,
                       QStringLiteral("[*]") + ziptxtdata(QStringLiteral("Gone past the depot")), mfmetric, cfdegree,
                       false, QString(), QString(), 0);
    VO_TRY_COMPARE(answers.load(), 2);
    // The two numbers of the request, 7 and 8, come back as refid and postime, which lets a caller
    // match answers to requests.
    EXPECT_EQ(answer, QStringLiteral("<refid>7</refid><postime>8</postime><posdesc>Gone past the depot</posdesc>"));
}

TEST_F(PositionSearch, MapSetWithMapIdZeroIsNeverSearched)
{
    start();
    // Changed after the index was built, which still lists the set, so the refusal has to come
    // when the set is searched.
    ASSERT_TRUE(mapsetbuilder::updatecatalogue(root + QStringLiteral("/world"), {0, 18.0, -33.0, 19.0, -34.0, 0}));
    bool found = true;
    EXPECT_EQ(describe(searcher(), worked(), found), coordinates(worked()));
    EXPECT_FALSE(found);
}

TEST_F(PositionSearch, QueuedRequestsFromThreeThreadsAreEachAnsweredOnceWhileTheMapsChange)
{
    start();
    ttatukmapsearchobject* s = searcher();
    std::mutex lock;
    QMap<std::uint32_t, int> answered;
    QMap<std::uint32_t, QString> times, texts;
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([s, t, &lock, &answered, &times, &texts] {
            // Thread t takes every third number from t on: 17, 17 and 16 requests, together 0 to
            // 49 once each.
            for (int i = t; i < 50; i += 3)
                s->requestposition(
                    std::uint32_t(1000 + i), std::uint32_t(7000 + i),
                    [&](const QString& a) {
                        std::lock_guard g(lock);
                        const std::uint32_t id = getxmltag(a, QStringLiteral("refid")).toUInt();
                        ++answered[id];
                        times[id] = getxmltag(a, QStringLiteral("postime"));
                        texts[id] = getxmltag(a, QStringLiteral("posdesc"));
                    },
                    worked(), dprtfinal, QString(), mfmetric, cfdegree, false, QString(), QString(), 0);
        });
    }
    // Meanwhile the main thread locks, unlocks and rebuilds the index.
    for (int round = 0; round < 3; ++round) {
        engine->setenginelock(true);
        engine->setenginelock(false);
    }
    engine->rebuildmapsets(true);
    for (std::thread& w : writers)
        w.join();
    // The mutex is held for one look at a time, so that callbacks can get in between the looks.
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return answered.size() == 50;
    }());
    VO_TRY_VERIFY(engine->engineready() && !engine->building());
    std::lock_guard g(lock);
    for (int i = 0; i < 50; ++i) {
        const std::uint32_t id = std::uint32_t(1000 + i);
        // Counted per id, so a request answered twice fails as well as one lost.
        EXPECT_EQ(answered.value(id), 1) << id;
        EXPECT_EQ(times.value(id), QString::number(7000 + i));
        // A request met by a locked or rebuilding engine gets the coordinates, others the
        // sentence; which one depends on timing, so both pass.
        EXPECT_TRUE(texts.value(id) == kWorked || texts.value(id) == coordinates(worked()))
            << texts.value(id).toStdString();
    }
}

TEST_F(PositionSearch, MapSetNoLongerNeededIsFreedAfterTwoMinutesUnlessNeededAgain)
{
    // A second map set to the east: only its suburb.
    const QString east = root + QStringLiteral("/east");
    ASSERT_TRUE(mapsetbuilder::writelayer(east, QStringLiteral("suburb"), vo::shapefile::stpolygon,
                                          {{mapsetbuilder::rectangle(20.0, -33.0, 21.0, -34.0), "Eastfield"}},
                                          false));
    mapsetbuilder::alayerrow row;
    row.filename = QStringLiteral("suburb");
    row.descpostype = 8;
    row.descposfields = QStringLiteral("<8>NAME</8>");
    ASSERT_TRUE(mapsetbuilder::writecatalogue(east, {3, 20.0, -33.0, 21.0, -34.0, 0}, {row}, 12345678));
    start();
    ttatukmapsearchobject* s = searcher();
    // The time is counted in days: seconds() turns 120 s into 120 / 86400. Setting it by hand
    // spares the test the two minutes.
    std::atomic<double> now{45000.0};
    s->setclock([&] { return now.load(); });
    const auto seconds = [](double n) { return n / 86400.0; };
    // Lists each open set by its last folder name, with + while it is alive and - once the last
    // search did not need it.
    const auto open = [s] {
        QStringList list;
        for (const auto& [folder, alive] : s->openmapsets())
            list << folder.section(QLatin1Char('/'), -1) + (alive ? QStringLiteral("+") : QStringLiteral("-"));
        return list;
    };
    bool found = false;
    describe(s, worked(), found);
    // The eastern point lies outside the world's set, which is therefore marked not alive from
    // this moment.
    describe(s, {20.5, -33.5}, found);
    EXPECT_EQ(open(), (QStringList{QStringLiteral("world-"), QStringLiteral("east+")}));
    EXPECT_TRUE(s->cleaneractive());

    // 119 s is under the limit of two minutes, so both sets stay. The cleaner is called directly
    // instead of waiting for it to run by itself.
    now = now + seconds(119);
    s->cleanclosedsearchmaps(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(open().size(), 2);

    // Needed again before the cleaner came by: kept.
    now = now + seconds(2);
    // 121 s after world was dropped, this search needs it again and makes it alive before the
    // cleaner looks; now east is the one whose time starts.
    describe(s, worked(), found);
    s->cleanclosedsearchmaps(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(open(), (QStringList{QStringLiteral("world+"), QStringLiteral("east-")}));

    // East has now been idle for 121 s, over the limit, while world is alive and has no limit.
    now = now + seconds(121);
    s->cleanclosedsearchmaps(nullptr);
    VO_TRY_COMPARE(open(), (QStringList{QStringLiteral("world+")}));
    // Every open map set is alive: the cleaner stops.
    s->cleanclosedsearchmaps(nullptr);
    EXPECT_FALSE(s->cleaneractive());
}

TEST_F(PositionSearch, PositionCacheDescribesThroughTheRegisteredSearch)
{
    start();
    // A local of the test body, so it is destroyed before TearDown ends the engine it points to.
    zqassetpositioncacheobject cache(engine.get(), [this](const QString& t, const std::exception*) {
        std::lock_guard g(errorlock);
        errors << t;
    });
    cache.setRefreshInterval(5);
    cache.addassettocache(1);
    auipositionrecord r;
    r.assetid = 1;
    r.posvalid = r.posrecordvalid = true;
    r.longitude = worked().x;
    r.latitude = worked().y;
    r.posdate = 100;
    cache.updatepositionrecord(1, r);
    // Each look fetches the record afresh, as the description is filled in some time after the
    // update.
    VO_TRY_VERIFY(cache.getpositionrecord(1, r) && r.posdescpopulated);
    EXPECT_EQ(r.posdesc, kWorked);
}

TEST_F(PositionSearch, ClientPointsAreNamedOnlyForTheirOwners)
{
    // The client map set (map id 1) with two points of interest either side of the
    // worked position (a layer is searched only where its extent holds the position).
    const QString client = root + QStringLiteral("/client");
    const auto east = [](double metres) {
        // A degree of longitude shrinks with latitude, so it is measured at -33.5: near 93000 m,
        // which makes 20 m about 0.0002 degree. Negative metres go west.
        const double perlon = Distance(18.45, -33.5, 18.46, -33.5, dum) / 0.01;
        return afloatpoint{worked().x + metres / perlon, worked().y};
    };
    const auto point = [](const afloatpoint& p, const char* name, int owner) {
        return mapsetbuilder::arecord{mapsetbuilder::pointshape(p.x, p.y), {QString::fromLatin1(name), 50, owner, 1}};
    };
    ASSERT_TRUE(mapsetbuilder::writerecords(
        client, QStringLiteral("C0000000200000001"), vo::shapefile::stpoint,
        {{QStringLiteral("POINTNAME"), vo::shapefile::fieldtype::text, 40, 0},
         {QStringLiteral("arearadius"), vo::shapefile::fieldtype::number, 10, 0},
         {QStringLiteral("ownerid"), vo::shapefile::fieldtype::integer, 10, 0},
         {QStringLiteral("ownertype"), vo::shapefile::fieldtype::integer, 4, 0}},
        {point(east(20), "Depot 4", 5), point(east(-10), "Rival Depot", 9)}, true));
    mapsetbuilder::alayerrow row;
    row.filename = QStringLiteral("C0000000200000001");
    row.descpostype = 2;
    row.descposfields = QStringLiteral("<2>POINTNAME</2>");
    row.descsearchradius = 100;
    ASSERT_TRUE(mapsetbuilder::writecatalogue(client, {1, 18.0, -33.0, 19.0, -34.0, 0}, {row}, 12345678));
    start();
    // The index leaves the client folder out, so the engine is told of map id 1 and its folder
    // here.
    engine->setmaplist(QStringLiteral("<m><a>1</a><b>client</b><c>0</c><d>0</d><e>0</e></m>"));
    ttatukmapsearchobject* s = searcher();
    const auto forowner = [&](std::uint32_t org) {
        bool found = false;
        return s->getposition_ex(worked(), found, dprtfinal, QString(), mfmetric, cfdegree, false, QString(),
                                 QString(), org, false, 0);
    };
    // Rival Depot is nearer, 10 m against 20 m, yet must not be named: the owner filter comes
    // before the distance.
    EXPECT_EQ(forowner(5), QStringLiteral("At Depot 4, on Main Road, Riverton, North Province, Westland"));
    EXPECT_EQ(forowner(9), QStringLiteral("At Rival Depot, on Main Road, Riverton, North Province, Westland"));
    // No owner: an empty filter names no client point.
    EXPECT_EQ(forowner(0), kWorked);
    // While the client files are replaced their map set is closed and not opened.
    engine->setclientfileslocked(true);
    EXPECT_EQ(forowner(5), kWorked);
    engine->setclientfileslocked(false);
    EXPECT_EQ(forowner(5), QStringLiteral("At Depot 4, on Main Road, Riverton, North Province, Westland"));
    EXPECT_TRUE(errorlist().isEmpty()) << errorlist().join('\n').toStdString();
}

// ---------------------------------------------------------------- id lists and the client filter

TEST_F(PositionSearch, IdListsAndTheClientFilter)
{
    start();
    ttatukmapsearchobject* s = searcher();
    // Ids are hexadecimal and counted: 1F is added twice and removed once, leaving 1, and 20 is
    // added once. A second removal brings 1F to 0 and drops it.
    s->addvalidmaplist(QStringLiteral("<1>1F</1>"), true);
    s->addvalidmaplist(QStringLiteral("<1>1F</1><2>20</2>"), true);
    s->delvalidmaplist(QStringLiteral("<1>1F</1>"));
    using ids = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ(s->validmaps(), (ids{{0x1F, 1}, {0x20, 1}}));
    s->delvalidmaplist(QStringLiteral("<1>1F</1>"));
    EXPECT_EQ(s->validmaps(), (ids{{0x20, 1}}));

    // A bad element ends the update there, reported.
    s->setorgids(QStringLiteral("<1>12</1><2>x</2><3>15</3>"));
    // 12 was read before the bad x and stays; 15 comes after it and is not taken.
    EXPECT_EQ(s->orgids(), (std::vector<std::int64_t>{12}));
    EXPECT_TRUE(errorlist().filter(QStringLiteral("ttatukmapsearchobject setorgids : ")).size() == 1);

    // The first list matches ownerid whatever the ownertype, the second only together with
    // ownertype 3. An empty list leaves out its part, brackets and "or" included.
    EXPECT_EQ(ttatukmapsearchobject::clientfilter({12, 15}, {7}),
              QStringLiteral("(ownerid=12 or ownerid=15) or (ownertype=3 and (ownerid=7))"));
    EXPECT_EQ(ttatukmapsearchobject::clientfilter({}, {7, 8}),
              QStringLiteral("(ownertype=3 and (ownerid=7 or ownerid=8))"));
    EXPECT_EQ(ttatukmapsearchobject::clientfilter({}, {}), QString());
}

// ---------------------------------------------------------------- map sets opened for searching

TEST(SearchMapSet, OnlyRowsNamingAnOpenableSearchLayerAreOpened)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("set"));
    vo::shapefile::ashape road;
    road.type = vo::shapefile::starc;
    road.parts.push_back({{1.0, 1.0}, {2.0, 2.0}});
    ASSERT_TRUE(mapsetbuilder::writelayer(folder, QStringLiteral("roads"), vo::shapefile::starc,
                                          {{road, "Main Road"}}, false));
    QList<mapsetbuilder::alayerrow> rows;
    const auto row = [&](int type, const QString& file, const QString& fields) {
        mapsetbuilder::alayerrow r;
        r.filename = file;
        r.descpostype = type;
        r.descposfields = fields;
        r.descsearchradius = 250;
        r.descmindistance = 30;
        rows << r;
    };
    const QString fields = QStringLiteral("<5>NAME</5>");
    // Each row but the last has one thing wrong: type 0, 10 or 256 out of range, blank fields, or
    // a file that is not there. The last is opened although its file name ends in blanks.
    row(0, QStringLiteral("roads"), fields);
    row(10, QStringLiteral("roads"), fields);
    row(256, QStringLiteral("roads"), fields);
    row(5, QStringLiteral("roads"), QStringLiteral("  "));
    row(5, QStringLiteral("missing"), fields);
    row(5, QStringLiteral("roads  "), fields);
    ASSERT_TRUE(mapsetbuilder::writecatalogue(folder, {7, 1, 2, 2, 1, 0}, rows, 0));
    QStringList errors;
    {
        // The block closes the set again before the catalogue is altered below.
        ttatukmapactivesearchmap map(folder, [&](const QString& e) { errors << e; });
        EXPECT_TRUE(map.active());
        EXPECT_TRUE(map.alive());
        EXPECT_EQ(map.mapid(), 7);
        int total = 0;
        // Summed over all types, so a layer filed under a wrong type is noticed too.
        for (int k = 0; k < descdeftypecount; ++k)
            total += int(map.layers(k).size());
        ASSERT_EQ(total, 1);
        ASSERT_EQ(map.layers(5).size(), 1u);
        const auto* info = dynamic_cast<const asearchlayerinfoobject*>(map.layers(5)[0]->userobject());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->searchradius, 250);
        EXPECT_EQ(info->mindistance, 30);
        EXPECT_EQ(info->searchstring, fields);
        // The blanks after the file name must be gone, since the underscore follows directly.
        EXPECT_TRUE(map.layers(5)[0]->name().startsWith(QStringLiteral("roads_")));
    }

    // A catalogue without the column descmindistance: its map id, no layer.
    {
        vo::db::Database db;
        db.setFileName(folder + QStringLiteral("/map.mdb"));
        db.setOpenMode(vo::db::Database::OpenMode::keepjournal);
        db.open();
        db.execute(QStringLiteral("ALTER TABLE layers DROP COLUMN descmindistance"));
    }
    {
        // The map id does not depend on the layers table: it still reads 7, and the missing column
        // is not reported as an error.
        ttatukmapactivesearchmap map(folder, [&](const QString& e) { errors << e; });
        EXPECT_EQ(map.mapid(), 7);
        EXPECT_TRUE(map.layers(5).empty());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // No catalogue: inactive, map id 0, nothing open; a not-alive stamp is kept.
    ttatukmapactivesearchmap none(dir.filePath(QStringLiteral("nothing")), {}, nullptr, [] { return 12.5; });
    EXPECT_FALSE(none.active());
    EXPECT_FALSE(none.alive());
    EXPECT_EQ(none.mapid(), 0);
    none.setalive(true);
    none.setalive(false);
    EXPECT_EQ(none.lastused(), 12.5);
}
