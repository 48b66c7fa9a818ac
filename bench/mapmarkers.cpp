// The asset layer of a map frame with 5,000 assets (headings and status
// colours spread over the range) redrawn on a 1920 x 1080 view, labels off and
// then on, against 5,000 cached sprites of the same pictures drawn at the same
// points with QPainter::drawImage (the two ratios, layer time over sprite
// time). A second baseline also draws each label as a cached QStaticText on a
// filled box above its sprite, for the ratio of the labelled layer (at most
// 1.5x, and under 33 ms). That baseline does other
// work than the layer: it draws all 5,000 labels where they fall and looks for
// no free place, while the layer tries the places around each asset and leaves
// out a label that overlaps one placed before. Then the first drawing of a
// fleet of new label texts, with and without its texts measured ahead. Last,
// a fleet's markers added and moved one by one against plain shapes of a
// layer. Clock: the process's
// CPU time on both sides of each ratio, every thread counted (Qt may hand
// large fills to its pooled threads). The figures and ratios, printed after
// the last benchmark, are the medians over the repetitions
// (--benchmark_repetitions).

#include "data/options.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "gis/mapfrme_markersdraw.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QStaticText>
#include <QTemporaryDir>

#include <random>

namespace {

using namespace vo::mapcanvas;

constexpr int assets = 5000;

// One picture per file name: an arrow of the heading on a disc.
void writepictures(const QString& folder)
{
    QDir().mkpath(folder);
    for (const char* kind : {"cary-", "carv-"})
        for (int h = 0; h < 360; h += 45) {
            QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(kind[3] == 'y' ? QColor(30, 90, 200) : QColor(200, 60, 30));
            p.drawEllipse(QRectF(2, 2, 28, 28));
            p.translate(16, 16);
            p.rotate(h);
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF{QPointF(0, -12), QPointF(7, 9), QPointF(0, 5), QPointF(-7, 9)});
            p.end();
            img.save(folder + "/" + kind + QString::number(h) + ".png");
        }
}

struct afixture
{
    QTemporaryDir dir;
    std::unique_ptr<Tmapframe> frame;
    tmaplayer* layer = nullptr;
    std::vector<std::pair<QPointF, QImage>> sprites;

    afixture()
    {
        options().filepath = dir.filePath("settings");
        writepictures(dir.filePath("Symbols"));
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->fsymbolfolder = [this] { return dir.filePath("Symbols"); };
        frame->addmultiassetassetlayer(1);
        layer = frame->assetlayer(1);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> x(18.0, 19.0), y(-34.0, -33.0);
        std::uniform_int_distribution<int> heading(0, 359), colour(0, 0xFFFFFF), video(0, 3);
        for (int i = 0; i < assets; ++i)
            frame->addmultimapasset(1, acvehicle, std::uint32_t(i + 1), {x(rng), y(rng)}, std::uint16_t(heading(rng)),
                                    QStringLiteral("Asset %1").arg(i + 1), QString(), ascmoving,
                                    video(rng) == 0 ? asvideo : asdefault, std::uint32_t(colour(rng)), 0);
        frame->gis->resize(1920, 1080);
        frame->gis->setvisibleextent({18.0, -34.0, 19.0, -33.0});
        QImage warm;
        frame->gis->render(warm); // pictures read once

        // The same pictures at the same screen points.
        const mapextent v = frame->gis->visibleextent();
        const double zoom = 1920.0 / v.width();
        const QString folder = dir.filePath("Symbols");
        for (tmapshape* s : layer->shapes()) {
            const mappoint p = s->point(0, 0);
            const QImage img(folder + "/"
                             + assetsymbolname(acvehicle, std::uint8_t(s->field("symboltype").toInt()),
                                               std::uint16_t(s->field("heading").toInt())));
            sprites.push_back({QPointF((p.x - v.xmin) * zoom, (v.ymax - p.y) * zoom), img});
        }
        // Cached: one shared image per file, premultiplied, as a sprite atlas
        // would keep them (a picture as read would be converted at every draw).
        std::map<qint64, QImage> shared;
        for (auto& [pt, img] : sprites)
            img = shared.try_emplace(img.cacheKey(), img.convertToFormat(QImage::Format_ARGB32_Premultiplied))
                      .first->second;
    }
    void labels(bool on)
    {
        tlayerparams prm = layer->params();
        prm.label.visible = on;
        layer->setparams(prm);
    }
};

afixture& fixture()
{
    static afixture f;
    return f;
}

void BM_AssetLayer(benchmark::State& state)
{
    afixture& f = fixture();
    const bool on = state.range(0) != 0;
    f.labels(on);
    QImage image;
    timedfigure(state, on ? "layer, labels on" : "layer, labels off", [&] {
        f.frame->gis->render(image);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_AssetLayer)->ArgName("labels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CachedSprites(benchmark::State& state)
{
    afixture& f = fixture();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    timedfigure(state, "sprites", [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        for (const auto& [pt, img] : f.sprites)
            p.drawImage(QPointF(pt.x() - img.width() / 2.0, pt.y() - img.height() / 2.0), img);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_CachedSprites)->Unit(benchmark::kMillisecond);

void BM_CachedSpritesAndLabels(benchmark::State& state)
{
    afixture& f = fixture();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, f.layer->params().label.fontsize * 96 / 72));
    std::vector<QStaticText> texts;
    std::vector<QSizeF> sizes;
    for (int i = 0; i < assets; ++i) {
        texts.emplace_back(QStringLiteral("Asset %1").arg(i + 1));
        texts.back().prepare(QTransform(), font);
        sizes.push_back(texts.back().size() + QSizeF(4, 2));
    }
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    timedfigure(state, "sprites and labels", [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        for (int i = 0; i < assets; ++i) {
            const auto& [pt, img] = f.sprites[std::size_t(i)];
            p.drawImage(QPointF(pt.x() - img.width() / 2.0, pt.y() - img.height() / 2.0), img);
            const QRectF box(QPointF(pt.x(), pt.y() - 34 - sizes[std::size_t(i)].height()), sizes[std::size_t(i)]);
            p.fillRect(box, QColor(200, 60, 30));
            p.setPen(Qt::white);
            p.drawStaticText(box.topLeft() + QPointF(2, 1), texts[std::size_t(i)]);
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_CachedSpritesAndLabels)->Unit(benchmark::kMillisecond);

// The first drawing of a fleet just put on the map: 5,000 markers whose label
// texts no drawing has seen yet (new texts every iteration), drawn with the
// sizes of their texts measured in the passes of the event loop after the
// markers came (as they come in the program, a while before their
// positions), against the same first drawing made at once, which measures
// every text itself. The measuring in those passes is a figure of its own.
// Clock: the process's CPU time.
struct afreshfleet
{
    std::unique_ptr<Tmapframe> frame;
    int round = 0;

    afreshfleet()
    {
        afixture& f = fixture();
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->fsymbolfolder = [&f] { return f.dir.filePath("Symbols"); };
        frame->gis->resize(1920, 1080);
    }
    // The fixture's fleet again with the texts of this round.
    void put()
    {
        frame->addmultiassetassetlayer(1);
        frame->clearmultiassetassetlayer(1);
        ++round;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> x(18.0, 19.0), y(-34.0, -33.0);
        std::uniform_int_distribution<int> heading(0, 359), colour(0, 0xFFFFFF), video(0, 3);
        for (int i = 0; i < assets; ++i)
            frame->addmultimapasset(1, acvehicle, std::uint32_t(i + 1), {x(rng), y(rng)}, std::uint16_t(heading(rng)),
                                    QStringLiteral("Asset %1 r%2").arg(i + 1).arg(round), QString(), ascmoving,
                                    video(rng) == 0 ? asvideo : asdefault, std::uint32_t(colour(rng)), 0);
        frame->gis->setvisibleextent({18.0, -34.0, 19.0, -33.0});
    }
};

void measureahead()
{
    while (assetlabelswaiting() > 0)
        QCoreApplication::processEvents();
}

void BM_FirstDrawing(benchmark::State& state)
{
    static afreshfleet fresh;
    const bool ahead = state.range(0) != 0;
    const std::string name = ahead ? "first drawing, texts measured ahead" : "first drawing, texts measured in it";
    QImage image;
    double drawn = 0, measured = 0;
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh.put();
        const double t0 = processseconds();
        if (ahead)
            measureahead();
        const double t1 = processseconds();
        state.ResumeTiming();
        fresh.frame->gis->render(image);
        benchmark::DoNotOptimize(image.constBits());
        const double t2 = processseconds();
        state.PauseTiming();
        measureahead(); // nothing left when measured ahead
        state.ResumeTiming();
        measured += t1 - t0;
        drawn += t2 - t1;
        ++n;
    }
    recordfigure(name, drawn / double(n));
    if (ahead)
        recordfigure("measuring ahead, all passes", measured / double(n));
}
BENCHMARK(BM_FirstDrawing)->ArgName("ahead")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// A fleet put on the map: 5,000 markers added one by one to an empty asset
// layer, each only when its asset has none yet, then every one moved once on
// the main thread, against the same shapes made and moved on a plain layer
// with no look-up. The plain run reports the ratio: a look-up that walks the
// layer makes it grow with the fleet.
void BM_AddAndMoveFleetMarkers(benchmark::State& state)
{
    afixture& f = fixture();
    constexpr std::uint32_t layerid = 7;
    timedfigure(state, "fleet added and moved", [&] {
        f.frame->addmultiassetassetlayer(layerid);
        for (int i = 0; i < assets; ++i)
            f.frame->addmultimapasset(layerid, acvehicle, std::uint32_t(i + 1), {18.0 + i * 1e-4, -33.5}, 90,
                                      QStringLiteral("Asset %1").arg(i + 1), QString(), ascmoving, asdefault, 0xFF, 0);
        for (int i = 0; i < assets; ++i)
            f.frame->movemultimapasset(layerid, std::uint32_t(i + 1), false, {18.5, -33.0 - i * 1e-4}, 180, 0xFF00,
                                       asdefault, QString(), 0);
        benchmark::DoNotOptimize(f.frame->assetlayer(layerid)->count());
        f.frame->removemultiassetassetlayer(layerid);
    });
}
BENCHMARK(BM_AddAndMoveFleetMarkers)->Unit(benchmark::kMillisecond);

void BM_PlainLayerShapes(benchmark::State& state)
{
    timedfigure(state, "plain shapes", [&] {
        tmaplayer layer(QStringLiteral("plain"));
        for (const char* name : {"assetid", "maptype", "heading", "assetclass", "symboltype", "symbolid",
                                 "statuscolor"})
            layer.addfield({QLatin1String(name), fieldkind::number, 10, 0});
        layer.addfield({QStringLiteral("caption"), fieldkind::text, 30, 0});
        layer.addfield({QStringLiteral("labeldata"), fieldkind::text, 50, 0});
        std::vector<tmapshape*> made;
        for (int i = 0; i < assets; ++i) {
            tmapshape* s = layer.createshape(shapetype::point);
            s->addpoint({18.0 + i * 1e-4, -33.5});
            s->setfield(QStringLiteral("assetid"), double(i + 1));
            s->setfield(QStringLiteral("maptype"), 0);
            s->setfield(QStringLiteral("heading"), 90);
            s->setfield(QStringLiteral("assetclass"), int(acvehicle));
            s->setfield(QStringLiteral("symboltype"), int(asdefault));
            s->setfield(QStringLiteral("statuscolor"), double(0xFF));
            s->setfield(QStringLiteral("caption"), QStringLiteral("Asset %1").arg(i + 1));
            s->setfield(QStringLiteral("labeldata"), QString());
            s->setfield(QStringLiteral("symbolid"), int(ascmoving));
            made.push_back(s);
        }
        for (int i = 0; i < assets; ++i) {
            tmapshape* s = made[std::size_t(i)];
            s->setpoint(0, 0, {18.5, -33.0 - i * 1e-4});
            s->setfield(QStringLiteral("heading"), 180);
            s->setfield(QStringLiteral("statuscolor"), double(0xFF00));
            s->setfield(QStringLiteral("symbolid"), int(asdefault));
            s->setfield(QStringLiteral("labeldata"), QString());
        }
        benchmark::DoNotOptimize(layer.count());
    });
}
BENCHMARK(BM_PlainLayerShapes)->Unit(benchmark::kMillisecond);

} // namespace

void report()
{
    const char* clock = "process CPU";
    printfigure("5,000 labelled markers at 1920 x 1080", "layer, labels on", "< 33 ms", clock);
    printratio("labels off against cached sprites", "layer, labels off", "sprites", "none", clock);
    printratio("labels on against cached sprites", "layer, labels on", "sprites", "none", clock);
    printratio("labels on against sprites and static-text labels", "layer, labels on", "sprites and labels", "<= 1.5",
               clock);
    printfigure("first drawing of 5,000 new labels, texts measured ahead", "first drawing, texts measured ahead",
                "none", clock);
    printfigure("first drawing of 5,000 new labels, texts measured in it", "first drawing, texts measured in it",
                "none", clock);
    printfigure("measuring 5,000 texts ahead, over all its passes", "measuring ahead, all passes", "none", clock);
    printratio("a fleet added and moved against plain shapes", "fleet added and moved", "plain shapes", "none", clock);
}

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, report);
}
