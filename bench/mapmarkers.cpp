// The asset layer of a map frame with 5,000 assets (headings and status
// colours spread over the range) redrawn on a 1920 x 1080 view, labels off and
// then on, against 5,000 cached sprites of the same pictures drawn at the same
// points with QPainter::drawImage. The sprite run reports the two ratios
// (layer time over sprite time).

#include "data/options.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "gis/mapfrme_markersdraw.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>

#include <chrono>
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
        // Cached: one shared image per file, as a sprite atlas would keep them.
        std::map<qint64, QImage> shared;
        for (auto& [pt, img] : sprites)
            img = shared.try_emplace(img.cacheKey(), img).first->second;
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

double layeroff = 0, layeron = 0;

double timed(benchmark::State& state, const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    return n ? total / double(n) : 0;
}

void BM_AssetLayer(benchmark::State& state)
{
    afixture& f = fixture();
    const bool on = state.range(0) != 0;
    f.labels(on);
    QImage image;
    const double t = timed(state, [&] {
        f.frame->gis->render(image);
        benchmark::DoNotOptimize(image.constBits());
    });
    (on ? layeron : layeroff) = t;
}
BENCHMARK(BM_AssetLayer)->ArgName("labels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CachedSprites(benchmark::State& state)
{
    afixture& f = fixture();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const double t = timed(state, [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        for (const auto& [pt, img] : f.sprites)
            p.drawImage(QPointF(pt.x() - img.width() / 2.0, pt.y() - img.height() / 2.0), img);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    });
    if (t > 0) {
        state.counters["ratio_labels_off"] = layeroff / t;
        state.counters["ratio_labels_on"] = layeron / t;
    }
}
BENCHMARK(BM_CachedSprites)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
