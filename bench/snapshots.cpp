// Snapshot pictures: writing 100 pictures of 352 x 240 as JPEG with the EXIF
// author and comment, against the plain QImage JPEG save of the same pictures
// in the same run (goal: within 1.3 x); and loading a catalogue of 500
// pictures into the scanner's grid (goal: under 200 ms, the thumbnails read
// only when a cell is drawn), against the same entries written out of the
// archive. Clock: the process's CPU time on both sides (every thread counted;
// the JPEG writer, the archive reader and the grid work on the calling thread).
// Figures and ratios, printed after the last benchmark, are the medians over
// the repetitions (--benchmark_repetitions).

#include "video/recorded/snapshotviewfrme.h"

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include "data/options.h"
#include "platform/zipfile/zipfile.h"
#include "video/engine/videofunc_snapshot.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<QImage> snapbenchpictures()
{
    std::vector<QImage> out;
    for (int i = 0; i < 100; ++i) {
        QImage p(352, 240, QImage::Format_RGB32);
        p.fill(QColor(20 + i, 60, 120));
        QPainter g(&p);
        g.setPen(Qt::white);
        g.drawText(20, 40, QStringLiteral("Vehicle %1  AV%2").arg(i).arg(i % 4 + 1));
        g.drawEllipse(100 + i, 80, 60, 60);
        out.push_back(p);
    }
    return out;
}

QString snapbenchinfo(int i)
{
    asnapshotpositionrecord r;
    r.valid = true;
    r.reqid = std::uint16_t(i);
    r.dateid = 0x7A000000u + std::uint32_t(i) * 300;
    r.avchannel = std::uint8_t(i % 4 + 1);
    r.longitude = 18.42;
    r.latitude = -33.92;
    r.status = QStringLiteral("0312");
    return inforecord2string(r);
}

void BM_WriteSnapshotImages(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::vector<QImage> pictures = snapbenchpictures();
    timedfigure(state, "write", [&] {
        for (int i = 0; i < 100; ++i)
            Tsnapshotviewframe::writesnapshotimage(pictures[std::size_t(i)], snapbenchinfo(i),
                                                   dir.filePath(QStringLiteral("Image%1_0.jpg").arg(i)));
    });
}
BENCHMARK(BM_WriteSnapshotImages)->Unit(benchmark::kMillisecond);

void BM_PlainJpegSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::vector<QImage> pictures = snapbenchpictures();
    timedfigure(state, "plain save", [&] {
        for (int i = 0; i < 100; ++i)
            pictures[std::size_t(i)].save(dir.filePath(QStringLiteral("Plain%1.jpg").arg(i)), "JPG", 90);
    });
}
BENCHMARK(BM_PlainJpegSave)->Unit(benchmark::kMillisecond);

// The 500-picture catalogue, made once for the run.
struct snapbenchcatalog
{
    QTemporaryDir work;
    QString catalog;
    snapbenchcatalog()
    {
        const std::vector<QImage> pictures = snapbenchpictures();
        vo::zipfile::ZipWriter zip;
        for (int i = 0; i < 500; ++i) {
            const QString name = work.filePath(QStringLiteral("Image%1_0.jpg").arg(i, 9, 10, QLatin1Char('0')));
            Tsnapshotviewframe::writesnapshotimage(pictures[std::size_t(i % 100)], snapbenchinfo(i), name);
            zip.addFile(QFileInfo(name).fileName(), name);
        }
        catalog = work.filePath(QStringLiteral("bench.vsc"));
        zip.writeFile(catalog);
    }
};

snapbenchcatalog& snapcatalog()
{
    static snapbenchcatalog c;
    return c;
}

void BM_LoadCatalogue500(benchmark::State& state)
{
    const QString catalog = snapcatalog().catalog;
    benchdatamodule data;
    QTemporaryDir work;
    options().tmpfilesfolder = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(options().tmpfilesfolder);
    Tsnapshotviewframe scanner;
    scanner.resize(730, 600);
    scanner.fscanmap = [] { return nullptr; };
    const double t = timedfigure(state, "load", [&] { scanner.LoadSnapshotCatalog(catalog); });
    if (scanner.images()->rowCount() != 500)
        state.SkipWithError("the grid does not hold the 500 pictures");
    state.counters["thumbnails_read"] = scanner.images()->thumbnailsread();
    state.counters["load_ms"] = t * 1000;
    state.counters["goal_ms"] = 200;
}
BENCHMARK(BM_LoadCatalogue500)->Unit(benchmark::kMillisecond)->Iterations(5);

// The baseline: the same entries read out of the archive in their order and
// written to new plain files, nothing else (the grid's load removes the
// pictures it showed, writes the same files, then reads every picture's record
// and fills the grid).
void BM_PlainExtract500(benchmark::State& state)
{
    const QString catalog = snapcatalog().catalog;
    QTemporaryDir out;
    timedfigure(state, "plain extract", [&] {
        for (const QString& f : QDir(out.path()).entryList(QDir::Files))
            QFile::remove(out.filePath(f));
        vo::zipfile::ZipReader zip;
        zip.openFile(catalog);
        const QList<vo::zipfile::ZipEntryInfo> entries = zip.entries();
        for (int i = 0; i < entries.size(); ++i) {
            const QByteArray bytes = zip.readAt(i);
            QFile f(out.filePath(entries.at(i).name));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(bytes);
        }
    });
}
BENCHMARK(BM_PlainExtract500)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

void report()
{
    const char* clock = "process CPU";
    printratio("100 snapshot pictures written", "write", "plain save", "<= 1.3", clock);
    printfigure("the 500-picture catalogue loaded", "load", "< 200 ms", clock);
    printratio("the catalogue loaded against its entries written out", "load", "plain extract", "none", clock);
}

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, report);
}
