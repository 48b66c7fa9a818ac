// The map object editor over a map of 10,000 points and 2,000 areas, loaded
// from a data package as the server sends it: importing 10,000 points from a
// shapefile (target 2 s), writing the recovery archive (target 100 ms), and the
// Edit click that picks the nearest of 10,000 points (target 5 ms). The same
// eight parts packed at each deflate level show what the level costs.

#include "data/datasystem.h"
#include "data/options.h"
#include "demohub/mapeditservice.h"
#include "gis/mapfrme.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/paths/apppaths.h"
#include "platform/shapefile/shapefile.h"
#include "platform/zipfile/zipfile.h"
#include "tracking/MapEditWorkFrme.h"

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Ids follow from these counts: points take 1 to 10,000, areas 10,001 to 12,000, so no point
// shares an id with an area. The import check also relies on kPoints, since the shapefile holds as
// many points as the map.
constexpr int kPoints = 10000;
constexpr int kAreas = 2000;

// One world serves every benchmark: it holds the data system, the service with the map, and the
// shapefile to import. Each benchmark then calls open() for an editor of its own. dir is declared
// first, so it is destroyed last, after whatever uses the files in it.
struct world
{
    QTemporaryDir dir;
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<tmapeditservice> service;
    QByteArray package;
    QString importfile;

    world()
    {
        vo::paths::setRoot(dir.path());
        options().movementfolder = dir.filePath(QStringLiteral("moves"));
        options().scratchfolder = dir.filePath(QStringLiteral("scratch"));
        ds = std::make_unique<Tdatasystem>();
        // The global only borrows the pointer; ds stays the owner, so the destructor clears the
        // global before it frees the object.
        datasystem = ds.get();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ds->opensystemdatabase();
        service = std::make_unique<tmapeditservice>(nullptr, dir.filePath(QStringLiteral("server")));
        service->setorganisation(1001, 7);
        std::vector<tmapeditservice::point> points;
        // A grid of 100 by 100, 0.01 degree apart: i = 5050 gives column 50 and row 50, so POINT
        // 05050 lies at 18.50, -33.50, the point BM_EditPick aims at.
        for (int i = 0; i < kPoints; ++i)
            points.push_back({i + 1, QStringLiteral("POINT %1").arg(i, 5, 10, QLatin1Char('0')), 18.0 + (i % 100) * 0.01,
                              -34.0 + (i / 100) * 0.01, 50, i % 3});
        std::vector<tmapeditservice::area> areas;
        // Squares of 0.01 degree on a 0.02 degree grid, 50 to a row, so neighbours never touch.
        // Each ring repeats its first corner to close.
        for (int i = 0; i < kAreas; ++i) {
            const double x = 18.0 + (i % 50) * 0.02, y = -34.0 + (i / 50) * 0.02;
            areas.push_back({kPoints + i + 1, QStringLiteral("AREA %1").arg(i, 4, 10, QLatin1Char('0')),
                             {{x, y}, {x + 0.01, y}, {x + 0.01, y + 0.01}, {x, y + 0.01}, {x, y}}, i % 2});
        }
        service->setmap(std::move(points), std::move(areas), {{1, 0, QStringLiteral("ONE")}, {2, 0, QStringLiteral("TWO")}});
        namespace sf = vo::shapefile;
        importfile = dir.filePath(QStringLiteral("import"));
        auto file = sf::ShapeFile::create(importfile, sf::stpoint, {{QStringLiteral("pointname"), sf::fieldtype::text, 40, 0}}, false);
        // These points start at 19.0, -33.0, east of the map's last column at 18.99, so none falls
        // on a point already there.
        for (int i = 0; i < kPoints; ++i) {
            sf::ashape s;
            s.type = sf::stpoint;
            s.parts = {{{19.0 + (i % 100) * 0.001, -33.0 + (i / 100) * 0.001}}};
            file->settext(file->addshape(s), 0, QStringLiteral("IMPORTED %1").arg(i));
        }
        file->close();
        // create() took the name without an extension; importshapefile gets the full name of the
        // .shp file.
        importfile += QStringLiteral(".shp");
    }
    ~world()
    {
        datasystem = nullptr;
        ds.reset();
        vo::paths::setRoot(QString());
    }

    // A loaded editor on a map frame (its tables and files fresh from the package).
    struct editorview
    {
        std::unique_ptr<QWidget> parent;
        Tmapframe* map = nullptr;
        Tmapeditworkframe* editor = nullptr;
    };
    // Builds the widgets, then fills the editor from a new package. The ids 1001 and 7 match those
    // given to the service. The package must be extracted before populatetables reads it. The
    // caller has to move the map back to parent before deleting the editor.
    editorview open()
    {
        editorview v;
        v.parent = std::make_unique<QWidget>();
        v.parent->resize(1000, 700);
        auto* layout = new QVBoxLayout(v.parent.get());
        v.map = new Tmapframe(v.parent.get(), false);
        v.editor = new Tmapeditworkframe(v.parent.get());
        layout->addWidget(v.editor);
        v.editor->setOrgID(1001);
        v.editor->setAgentID(7);
        v.editor->setownermap(v.map);
        // This puts the map inside the editor's own panel, so deleting the editor would delete the
        // map too unless it is given another parent first.
        v.editor->mappanel->layout()->addWidget(v.map);
        v.editor->fclock = [] { return 10.0; };
        v.editor->fpopup = [](const QString&, int) {};
        const QByteArray bytes = service->package(v.editor->mapfilename);
        QString error, data;
        ds->extractdbpackage(bytes, error, false, QString(), true, true, options().movementfolder, data);
        v.editor->populatetables();
        // The hexadecimal 3E9 is 1001, the organisation set above.
        v.editor->recoveryfilename = QStringLiteral("O000003E9_RECOVERY.zip");
        return v;
    }
};

world* g_world = nullptr;

// Built on first use and held by a plain pointer, not a static object, so that main chooses when
// it is destroyed.
world& theworld()
{
    if (!g_world)
        g_world = new world;
    return *g_world;
}

void BM_ImportPoints(benchmark::State& state)
{
    world& w = theworld();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a new editor: a second import into the same one would give 30,000
        // points and fail the count below.
        auto v = w.open();
        state.ResumeTiming();
        v.editor->importshapefile(w.importfile);
        state.PauseTiming();
        if (v.editor->POIlayer->count() != 2 * kPoints)
            state.SkipWithError("not every point was imported");
        v.editor->changesmade = false;
        v.map->setParent(v.parent.get());
        delete v.editor;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecoveryArchive(benchmark::State& state)
{
    world& w = theworld();
    auto v = w.open();
    for (auto _ : state)
        v.editor->createrecoveryfile();
    v.map->setParent(v.parent.get());
    delete v.editor;
}
BENCHMARK(BM_RecoveryArchive)->Unit(benchmark::kMillisecond);

// The eight parts of the loaded map in memory, packed at the level of the
// argument (0: the library's own, its hardest); the archive's size as a counter.
void BM_PartsArchiveLevel(benchmark::State& state)
{
    world& w = theworld();
    auto v = w.open();
    std::vector<std::pair<QString, QByteArray>> parts;
    for (const QString& name : v.editor->partnames(v.editor->mapfilename)) {
        QFile f(options().movementfolder + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly)) {
            // The loop over state does not run once an error is set, so the break still leads to
            // the cleanup at the end.
            state.SkipWithError("a part is missing");
            break;
        }
        parts.emplace_back(name, f.readAll());
    }
    qsizetype size = 0;
    for (auto _ : state) {
        // A new writer each time, as entries add up in it. The parts were read beforehand, so no
        // disk reading is timed.
        vo::zipfile::ZipWriter zip;
        zip.setCompressionLevel(int(state.range(0)));
        for (const auto& [name, data] : parts)
            zip.addEntry(name, data);
        size = zip.toData().size();
    }
    state.counters["archive_kB"] = double(size) / 1024.0;
    v.map->setParent(v.parent.get());
    delete v.editor;
}
BENCHMARK(BM_PartsArchiveLevel)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_EditPick(benchmark::State& state)
{
    world& w = theworld();
    auto v = w.open();
    // A window 0.01 degree wide and high around 18.5, -33.5. The neighbouring points, 0.01 away,
    // fall outside it, which leaves one candidate. Top is the larger latitude.
    v.map->fliveextents.left = 18.495;
    v.map->fliveextents.right = 18.505;
    v.map->fliveextents.top = -33.495;
    v.map->fliveextents.bottom = -33.505;
    v.editor->editbtn->click();
    int picked = 0;
    for (auto _ : state) {
        v.editor->onmapclickfunc(nullptr, 18.5001, -33.5001);
        state.PauseTiming();
        // Adds 1 when the click opened a point for editing. The cancel then ends that edit,
        // untimed, so that the next click picks again.
        picked += v.editor->editstate == meedit;
        v.editor->canceleditbtnClick();
        state.ResumeTiming();
    }
    if (picked == 0)
        state.SkipWithError("no point was picked");
    v.map->setParent(v.parent.get());
    delete v.editor;
}
BENCHMARK(BM_EditPick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        // Deleting the world here, after the last benchmark, runs its destructor, which closes the
        // data system and removes the temporary folder.
        delete g_world;
        g_world = nullptr;
    });
}
