/*
 * Writes small map folders into a temporary directory, has an engine build its master index, the
 * shapefile maplayers, and reads that index back. Catalogues are written first; a build is then
 * started and waited for until the fake display logs a view reset, which marks its hand-over;
 * after that the files are compared. Errors reach the fixture through a callback guarded by a
 * mutex. The last two tests hold a running build at the fmapsetlooked hook to see what a stop does
 * to the index and the hand-over.
 */
#include "gis/tatukgisfunc.h"

#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc.h"
#include "gis/mapenginefakes.h"
#include "gis/tatukgisfunc_scramble.h"
#include "platform/shapefile/shapefile.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <thread>

namespace {

using mapsetbuilder::acatalogue;

// One index record as read back. maxscale and mapid stay text so that padding and the decimal sign
// can be checked.
struct aindexrow
{
    QString folder, maxscale, mapid;
    double minx, miny, maxx, maxy;
};

// Switches the C library's numbers to German (decimal comma), making the
// locale in folder when the system has none; false when it cannot be had.
bool germannumbers(const QString& folder)
{
    // The setting holds for the whole process, threads included, so the caller has to put the C
    // locale back.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    if (!QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/de_DE")))
        return false;
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("localedef"),
                      {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                       folder + QStringLiteral("/de_DE.UTF-8")});
    qputenv("LOCPATH", QFile::encodeName(folder));
    // The exit status of localedef is not looked at: success is decided here, by a locale that
    // loads and really has a comma. LOCPATH is needed only while the locale loads.
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point[0] == ',';
    qunsetenv("LOCPATH");
    return ok;
}

QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MasterIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setmapfilekey(amapfilekey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
        root = dir.filePath(QStringLiteral("maps"));
        engine = std::make_unique<vozizuvavezovuv>([this](const QString& text, const std::exception*) {
            std::lock_guard g(errorlock);
            errors << text;
        });
        engine->addmap(std::make_unique<fakedisplayobject>(log));
    }

    // The details are map id, left, top, right, bottom and maxscale; the set gets a catalogue but
    // no layer rows.
    bool mapset(const QString& sub, acatalogue details)
    {
        return mapsetbuilder::writecatalogue(root + QLatin1Char('/') + sub, details, {}, 12345678);
    }

    // One build from setrootfolder or rebuildmapsets, waited for on its hand-over.
    void build()
    {
        // Counted before the start, so that a quick hand-over is not missed. The first call sets
        // the root; once that is set, later calls rebuild.
        const int before = log->count(QStringLiteral("view reset"));
        if (engine->rootfolder().isEmpty())
            engine->setrootfolder(root);
        else
            engine->rebuildmapsets(false);
        VO_TRY_COMPARE(log->count(QStringLiteral("view reset")), before + 1);
    }

    // An index that cannot be opened gives no rows, the same as an empty one.
    std::vector<aindexrow> index()
    {
        std::vector<aindexrow> rows;
        auto f = vo::shapefile::ShapeFile::open(root + QStringLiteral("/maplayers"), true, false);
        if (!f)
            return rows;
        for (int i = 0; i < f->count(); ++i) {
            const vo::shapefile::ashape s = f->shape(i);
            rows.push_back({f->text(i, f->fieldindex(QStringLiteral("folder"))),
                            f->text(i, f->fieldindex(QStringLiteral("maxscale"))),
                            f->text(i, f->fieldindex(QStringLiteral("mapid"))), s.minx, s.miny, s.maxx, s.maxy});
        }
        return rows;
    }

    QStringList errorlist()
    {
        std::lock_guard g(errorlock);
        return errors;
    }

    QTemporaryDir dir;
    QString root;
    std::shared_ptr<amapcalllog> log = std::make_shared<amapcalllog>();
    std::mutex errorlock;
    QStringList errors;
    // Declared last and so destroyed first: while the engine ends, its callback can still use the
    // mutex and the error list.
    std::unique_ptr<vozizuvavezovuv> engine;
};

} // namespace

TEST_F(MasterIndexTest, IndexHoldsOnlyTheIndexableMapSetsAndLeavesCataloguesAlone)
{
    ASSERT_TRUE(mapset(QStringLiteral("x"), {2, 18.5, -33.25, 19.75, -34.125, 0.00002}));
    // Unlike x, these three must stay out: one lies under Backup, one is the client folder with
    // map id 1, one has a rectangle of zeros.
    ASSERT_TRUE(mapset(QStringLiteral("Backup/y"), {3, 10, 10, 11, 9, 0}));
    ASSERT_TRUE(mapset(QStringLiteral("client"), {1, 10, 10, 11, 9, 0}));
    ASSERT_TRUE(mapset(QStringLiteral("nowhere"), {4, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("broken")));
    {
        // The name in capitals must be found too, since the single error expected below comes from
        // trying to open this file.
        QFile bad(root + QStringLiteral("/broken/MAP.MDB"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a catalogue at all, not even close to one");
    }
    QMap<QString, QPair<QByteArray, TDateTime>> before;
    for (const char* sub : {"x", "Backup/y", "client", "nowhere"}) {
        const QString mdb = root + QLatin1Char('/') + QLatin1String(sub) + QStringLiteral("/map.mdb");
        before[mdb] = {readall(mdb), zqgetfiledate(mdb, ftmodify)};
    }
    // Numbers stay "." numbers under a locale with a decimal comma.
    const bool german = germannumbers(dir.filePath(QStringLiteral("locale")));
    build();
    std::setlocale(LC_NUMERIC, "C");

    EXPECT_TRUE(engine->engineready());
    EXPECT_TRUE(isSHPEncrypted(root + QStringLiteral("/maplayers.shp")));
    const auto rows = index();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, root + QStringLiteral("/x"));
    // Eight decimals with a point: a number formatted by the C library under the German locale
    // would read 0,00002000.
    EXPECT_EQ(rows[0].maxscale, QStringLiteral("0.00002000"));
    EXPECT_EQ(rows[0].mapid, QStringLiteral("0000000000000002"));
    // Exact comparison works because 18.5, -33.25, 19.75 and -34.125 are binary fractions that a
    // double holds without rounding.
    EXPECT_EQ(rows[0].minx, 18.5);
    EXPECT_EQ(rows[0].maxy, -33.25);
    EXPECT_EQ(rows[0].maxx, 19.75);
    EXPECT_EQ(rows[0].miny, -34.125);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(readall(it.key()), it.value().first) << it.key().toStdString();
        EXPECT_EQ(zqgetfiledate(it.key(), ftmodify), it.value().second) << it.key().toStdString();
        // SQLite creates such files beside a database in write-ahead mode; their absence shows
        // that the build left nothing next to the catalogue.
        EXPECT_FALSE(QFileInfo::exists(it.key() + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(it.key() + QStringLiteral("-shm")));
    }
    const QStringList errs = errorlist();
    ASSERT_EQ(errs.size(), 1);
    EXPECT_TRUE(errs[0].startsWith(QStringLiteral("vozizuvavezovuv checkmapstructures addmapset Open Mapset : ")));
    if (!german)
        std::fprintf(stderr, "note: no de_DE.UTF-8 locale could be had; the decimal comma case was not run\n");
}

TEST_F(MasterIndexTest, PlainIndexIsReplacedByAScrambledOne)
{
    ASSERT_TRUE(mapset(QStringLiteral("a"), {2, 1, 2, 3, 1, 0}));
    {
        auto plain = vo::shapefile::ShapeFile::create(root + QStringLiteral("/maplayers"), vo::shapefile::stpolygon,
                                                      {{QStringLiteral("folder"), vo::shapefile::fieldtype::text, 200, 0},
                                                       {QStringLiteral("mapid"), vo::shapefile::fieldtype::text, 16, 0}},
                                                      false);
        ASSERT_NE(plain, nullptr);
        const int id = plain->addshape(mapsetbuilder::rectangle(5, 6, 7, 5));
        plain->settext(id, 0, QStringLiteral("elsewhere"));
    }
    ASSERT_FALSE(isSHPEncrypted(root + QStringLiteral("/maplayers.shp")));
    build();
    EXPECT_TRUE(isSHPEncrypted(root + QStringLiteral("/maplayers.shp")));
    const auto rows = index();
    // The old record, elsewhere, must not be carried over.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, root + QStringLiteral("/a"));
}

TEST_F(MasterIndexTest, ChangedScaleRewritesThatValueOnlyAndDeletedSetLosesItsRectangle)
{
    ASSERT_TRUE(mapset(QStringLiteral("a"), {2, 1, 2, 3, 1, 0.00002}));
    ASSERT_TRUE(mapset(QStringLiteral("b"), {3, 4, 5, 6, 4, 0.00002}));
    build();
    ASSERT_EQ(index().size(), 2u);
    const QByteArray shp = readall(root + QStringLiteral("/maplayers.shp"));
    const QByteArray dbf = decryptdata(0, readall(root + QStringLiteral("/maplayers.dbf")));

    // Only the scale changes, so the shapes must stay the same byte for byte.
    ASSERT_TRUE(mapsetbuilder::updatecatalogue(root + QStringLiteral("/b"), {3, 4, 5, 6, 4, 0.00005}));
    build();
    EXPECT_EQ(readall(root + QStringLiteral("/maplayers.shp")), shp);
    const QByteArray changed = decryptdata(0, readall(root + QStringLiteral("/maplayers.dbf")));
    ASSERT_EQ(changed.size(), dbf.size());
    // Header of 32 + 3 x 32 + 1 bytes; records of 1 + 200 + 14 + 16 bytes;
    // maxscale of the second record at 129 + 231 + 201.
    const int field = 129 + 231 + 201;
    // The field begins at 561: 129 for the header, 231 for the record of a, then 1 deletion mark
    // and 200 of folder. Bytes 561 to 574 may differ, which relies on a being indexed before b.
    for (int i = 0; i < dbf.size(); ++i) {
        if (i < field || i >= field + 14) {
            ASSERT_EQ(changed[i], dbf[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(changed.mid(field, 14), QByteArray("    0.00005000"));
    EXPECT_EQ(dbf.mid(field, 14), QByteArray("    0.00002000"));

    ASSERT_TRUE(QDir(root + QStringLiteral("/a")).removeRecursively());
    build();
    const auto rows = index();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, root + QStringLiteral("/b"));
    EXPECT_EQ(rows[0].maxscale, QStringLiteral("0.00005000"));
}

TEST_F(MasterIndexTest, EmptyRootGivesNoIndex)
{
    // The root folder does not even exist here, as no map set was written; the build must still
    // hand over or this wait would fail.
    build();
    EXPECT_FALSE(engine->engineready());
    EXPECT_TRUE(QDir(root).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(errorlist().isEmpty());
}

TEST_F(MasterIndexTest, DestroyingTheEngineDuringABuildJoinsIt)
{
    ASSERT_TRUE(mapset(QStringLiteral("a"), {2, 1, 2, 3, 1, 0}));
    ASSERT_TRUE(mapset(QStringLiteral("b"), {3, 4, 5, 6, 4, 0}));
    std::atomic<int> looked{0};
    std::atomic<bool> sawstop{false};
    // Runs on the build thread and holds it at the first map set until it is told to stop, so the
    // engine is destroyed in mid-build for certain.
    engine->fmapsetlooked = [&](QObject* sender) {
        ++looked;
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        while (thread && !thread->ISTerminated())
            std::this_thread::yield();
        sawstop = true;
    };
    engine->setrootfolder(root);
    VO_TRY_VERIFY(looked.load() == 1);
    // The hook refers to locals of this test, so the thread has to be finished when this returns.
    engine.reset();
    EXPECT_TRUE(sawstop.load());
    EXPECT_EQ(looked.load(), 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/maplayers.shp")));
    // Gives a hand-over still in the queue the chance to arrive; it must not reset the view.
    QCoreApplication::processEvents();
    EXPECT_EQ(log->count(QStringLiteral("view reset")), 0);
}

TEST_F(MasterIndexTest, AStoppedBuildsHandOverWaitsForTheBuildThatFollows)
{
    ASSERT_TRUE(mapset(QStringLiteral("a"), {2, 1, 2, 3, 1, 0}));
    ASSERT_TRUE(mapset(QStringLiteral("b"), {3, 4, 5, 6, 4, 0}));
    // A finished build first, so that the engine not being ready later can only come from the
    // rebuilds.
    build();
    ASSERT_TRUE(engine->engineready());
    const int resets = log->count(QStringLiteral("view reset"));

    // Build 1 stops at its first map set; build 2 holds there until released.
    std::atomic<int> looked{0};
    std::atomic<bool> release{false};
    engine->fmapsetlooked = [&](QObject* sender) {
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        // n counts over both builds: 1 waits until stopped, 2 waits for release or a stop, 3 and
        // above pass straight through.
        const int n = ++looked;
        while (thread && !thread->ISTerminated() && (n == 1 || (n == 2 && !release.load())))
            std::this_thread::yield();
    };
    engine->rebuildmapsets(false);
    VO_TRY_VERIFY(looked.load() == 1);
    engine->rebuildmapsets(false); // stops build 1, whose hand-over is then queued
    VO_TRY_VERIFY(looked.load() == 2);
    // Delivers the hand-over of build 1 while build 2 is held: it must neither make the engine
    // ready nor reset the view.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine->engineready());
    EXPECT_EQ(log->count(QStringLiteral("view reset")), resets);

    release = true;
    VO_TRY_COMPARE(log->count(QStringLiteral("view reset")), resets + 1);
    EXPECT_TRUE(engine->engineready());
    EXPECT_EQ(index().size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(log->count(QStringLiteral("view reset")), resets + 1);
}
