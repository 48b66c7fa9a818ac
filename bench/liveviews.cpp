// The live view holder's height slider: a holder of 4 live views of 4 channel
// panels each, moved between two slider positions, until the views and their
// rows are laid out again (goal: under 16 ms of main-thread time for one
// change). Its baseline in the same run resizes 4 plain rows of 4 plain
// widgets of the same sizes; the ratio is printed beside it.

#include "video/viewing/videolivefrme.h"
#include "video/viewing/videoliveholdfrme.h"

#include "data/datafiles_positions.h"
#include "foundation/universal.h"

#include "benchmain.h"
#include "benchratio.h"

#include <QLayout>
#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

double& lvholdseconds()
{
    static double s = 0;
    return s;
}

double& lvbaseseconds()
{
    static double s = 0;
    return s;
}

void settle()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void BM_HolderSliderChange(benchmark::State& state)
{
    TVideoLiveHoldFrame holder;
    holder.fonnewview = [](Tvideoliveframe* v) {
        v->fstartpanel = [](Tvideoframe*) {};
        v->fmessage = [](const QString&) {};
        v->fgetassetvideodata = [](std::uint32_t) { return zqvideodetailsrecord{}; };
        v->fautostart = false;
        v->setrecorder(60000 + v->fassetid, dtvelmoramdvr, 15);
    };
    holder.resize(1600, 1000);
    holder.show();
    for (std::uint32_t a = 1; a <= 4; ++a)
        holder.addliveviewpanel(a, 3, 1);
    for (Tvideoliveframe* v : holder.views())
        for (int c = 1; c <= 4; ++c)
            v->livevideo(QString::number(c));
    settle();
    int position = 0;
    lvholdseconds() = timedrun(state, [&] {
        position = position == 0 ? 9 : 0;
        holder.noofpanelsbar->setValue(position);
        for (Tvideoliveframe* v : holder.views()) {
            v->layout()->activate();
            v->resizetimerTimer();
        }
        settle();
    });
    state.counters["ms"] = lvholdseconds() * 1000;
}

void BM_PlainRowsResize(benchmark::State& state)
{
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    QList<QWidget*> rows;
    QList<QWidget*> cells;
    for (int r = 0; r < 4; ++r) {
        auto* row = new QWidget(&box);
        auto* h = new QHBoxLayout(row);
        for (int c = 0; c < 4; ++c) {
            auto* cell = new QWidget(row);
            h->addWidget(cell);
            cells << cell;
        }
        column->addWidget(row);
        rows << row;
    }
    box.resize(1600, 1000);
    box.show();
    settle();
    int height = 160;
    lvbaseseconds() = timedrun(state, [&] {
        height = height == 160 ? 295 : 160;
        for (QWidget* row : rows)
            row->setFixedHeight(height);
        for (QWidget* cell : cells)
            cell->setFixedWidth(int((height - 40) * 1.5));
        settle();
    });
    state.counters["ms"] = lvbaseseconds() * 1000;
}

BENCHMARK(BM_PlainRowsResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderSliderChange)->Unit(benchmark::kMillisecond);

void lvreport()
{
    if (lvbaseseconds() > 0)
        std::printf("slider change: %.2f ms main-thread time (goal < 16 ms); plain rows %.2f ms; ratio %.2f\n",
                    lvholdseconds() * 1000, lvbaseseconds() * 1000, lvholdseconds() / lvbaseseconds());
}

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, lvreport);
}
