// The client's points on the local page: a layer of 5,000 points drawn with
// the point-of-interest picture (prepared once, shared by every point) on a
// 1920 x 1080 view, beside the same layer drawn as plain points; and the place
// list of the track info panel over 20,000 client points for two words.

#include "data/options.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

using namespace vo::mapcanvas;

constexpr int drawnpoints = 5000;
constexpr int listedpoints = 20000;

struct aframe
{
    QTemporaryDir dir;
    std::unique_ptr<Tmapframe> frame;

    aframe()
    {
        options().filepath = dir.filePath("settings");
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->resize(1920, 1080);
        frame->gis->resize(1920, 1080);
        frame->fsymbolfolder = [this] { return dir.path(); };
        QDir().mkpath(dir.filePath("Symbols"));
        // A pin of the size of the real picture.
        QImage pin(32, 43, QImage::Format_ARGB32_Premultiplied);
        pin.fill(Qt::transparent);
        QPainter p(&pin);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.drawPolygon(QPolygonF{QPointF(8, 24), QPointF(16, 42), QPointF(24, 24)});
        p.end();
        pin.save(dir.filePath("Symbols/POI-Red.png"));
    }
};

// A point layer of n points spread over the view.
tmaplayer* addpoints(aframe& f, const char* name, int n, bool usersymbols)
{
    auto owned = std::make_unique<tmaplayer>(QLatin1String(name));
    owned->addfield({"POINTNAME", fieldkind::text, 40, 0});
    owned->setuserobject(std::make_unique<alayerinfoobject>());
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(18.0, 19.0), y(-34.0, -33.4);
    for (int i = 0; i < n; ++i) {
        tmapshape* s = owned->createshape(shapetype::point);
        s->addpoint({x(random), y(random)});
        // One in 2,000 has both words, the rest one of them: the whole layer is read.
        s->setfield("POINTNAME", i % 2000 == 0 ? QStringLiteral("North Gate %1").arg(i)
                                               : QStringLiteral("Place %1 North Entrance").arg(i));
    }
    tmaplayer* layer = f.frame->gis->add(std::move(owned));
    if (usersymbols)
        f.frame->setlayersymbols(layer, 1);
    f.frame->gis->setvisibleextent({18.0, -34.0, 19.0, -33.4});
    return layer;
}

void drawpoints(benchmark::State& state, bool usersymbols)
{
    aframe f;
    addpoints(f, "CPOI", drawnpoints, usersymbols);
    f.frame->gis->renderimage(); // the picture is read on the first repaint
    for (auto _ : state) {
        QImage img = f.frame->gis->renderimage();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["points"] = drawnpoints;
}

void BM_DrawUserSymbol5000(benchmark::State& state) { drawpoints(state, true); }
void BM_DrawPlainPoints5000(benchmark::State& state) { drawpoints(state, false); }

void BM_PopulatePOISearchList20000TwoWords(benchmark::State& state)
{
    aframe f;
    tmaplayer* layer = addpoints(f, "POI", listedpoints, false);
    f.frame->fpoieditlayer = layer;
    std::vector<zqtextsearchrecord> list;
    const QStringList words{QStringLiteral("north"), QStringLiteral("gate")};
    for (auto _ : state) {
        f.frame->populatePOISearchList(list, words);
        benchmark::DoNotOptimize(list.data());
    }
    f.frame->fpoieditlayer = nullptr;
    state.counters["found"] = double(list.size());
}

} // namespace

BENCHMARK(BM_DrawUserSymbol5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPlainPoints5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopulatePOISearchList20000TwoWords)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return runbenchmarks(argc, argv); }
