// The map canvas over a map set of 100,000 line shapes made by the map set
// builder (a shapefile opened with its spatial index): a redraw of a
// 1920 x 1080 view that shows the whole map set, and an extent query of a
// 1 km square through the spatial index.
//
// The baseline draws the same lines, already in screen points, with plain
// QPainter::drawPolyline and the layer's pen into an image of the same size
// and format: no index walk, no locks. It reports the redraw's ratio (at most
// 1.5x, and under 100 ms).

#include "foundation/GISFunc.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "support/mapsetbuilder.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QApplication>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>

#include <clocale>
#include <random>

namespace {

using namespace vo::mapcanvas;

struct afixture
{
    QTemporaryDir dir;
    tmapviewer viewer;
    tmaplayer* layer = nullptr;

    afixture()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> x(18.0, 19.0), y(-34.0, -33.0), step(-0.002, 0.002);
        std::vector<mapsetbuilder::afeature> features;
        features.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            vo::shapefile::ashape s;
            s.type = vo::shapefile::starc;
            double px = x(rng), py = y(rng);
            std::vector<vo::shapefile::apoint> part{{px, py}};
            for (int p = 0; p < 3; ++p)
                part.push_back({px += step(rng), py += step(rng)});
            s.parts.push_back(part);
            features.push_back({s, QStringLiteral("Road %1").arg(i)});
        }
        mapsetbuilder::writelayer(dir.path(), QStringLiteral("roads"), vo::shapefile::starc, features, false);
        auto l = std::make_unique<tshapefilelayer>(dir.filePath(QStringLiteral("roads.shp")));
        l->setusespatialindex(true);
        l->open();
        layer = viewer.add(std::move(l));
        viewer.resize(1920, 1080);
        viewer.setvisibleextent({18.0, -34.0, 19.0, -33.0});
        usegisviewscale();
    }
};

afixture& fixture()
{
    static afixture f;
    return f;
}

double redraw = 0; // mean seconds of a redraw, for the baseline's ratio

void BM_Redraw1920x1080(benchmark::State& state)
{
    afixture& f = fixture();
    QImage image;
    f.viewer.render(image); // the index is built once
    redraw = timedrun(state, [&] {
        f.viewer.render(image);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_Redraw1920x1080)->Unit(benchmark::kMillisecond);

void BM_Query1kmSquare(benchmark::State& state)
{
    afixture& f = fixture();
    const afloatrect square = Distancerect(setfloatpoint(18.5, -33.5), 1);
    const mapextent e = setgisextent(square);
    (void)f.layer->findshapes(e);
    std::size_t found = 0;
    for (auto _ : state) {
        found = f.layer->findshapes(e).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["shapes"] = double(found);
}
BENCHMARK(BM_Query1kmSquare)->Unit(benchmark::kMicrosecond);

void BM_PlainPolylines1920x1080(benchmark::State& state)
{
    afixture& f = fixture();
    std::vector<QPolygonF> lines;
    for (tmapshape* s : f.layer->findshapes(f.viewer.visibleextent()))
        for (const mappart& part : s->parts()) {
            QPolygonF poly;
            for (const mappoint& p : part)
                poly << f.viewer.maptoscreen(p);
            lines.push_back(poly);
        }
    const tlayerparams prm = f.layer->params();
    QPen pen(prm.line.color, prm.line.width);
    pen.setCosmetic(true);
    QImage image(f.viewer.renderimage().size(), QImage::Format_ARGB32_Premultiplied);
    const double t = timedrun(state, [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(pen);
        for (const QPolygonF& l : lines)
            p.drawPolyline(l);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    });
    if (t > 0)
        state.counters["ratio_redraw"] = redraw / t;
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_PlainPolylines1920x1080)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
