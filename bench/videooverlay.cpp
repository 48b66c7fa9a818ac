// The on-screen data drawn on a 704 x 576 picture at position 9 with status
// and speed, g-sensor and coordinates, printed in microseconds beside a plain
// QImage copy of the same picture in the same run.

#include "video/engine/videofunc_overlay.h"

#include "data/gen3func.h"

#include "benchmain.h"
#include "benchratio.h"

#include <QImage>

#include <cstdio>

namespace {

// Times a plain deep copy of a picture and then the same copy with the overlay drawn on it, so the
// difference between the two is the drawing alone. Each benchmark leaves its seconds in one of
// these two variables. The report handed to runbenchmarks then divides one by the other.
double ovbcopy = 0, ovbdraw = 0;

QImage ovbpicture()
{
    QImage p(704, 576, QImage::Format_RGB32);
    p.fill(QColor(90, 120, 150));
    return p;
}

void BM_PlainCopy(benchmark::State& state)
{
    const QImage source = ovbpicture();
    ovbcopy = timedrun(state, [&] {
        QImage p = source.copy();
        benchmark::DoNotOptimize(p.bits());
    });
}

void BM_Overlay(benchmark::State& state)
{
    const QImage source = ovbpicture();
    apositionrecord r;
    r.statusbytes = QStringLiteral("03");
    r.speed = 62;
    r.longitude = 28.123456;
    r.latitude = -26.5;
    r.gleftright = 0x8019;
    avideooverlaysettings s;
    s.trackinfodisplay = true;
    s.position = tiprightbottom;
    // The text is composed once, before the timed part, so the figure holds only the drawing; the
    // lambda gives every position the same status.
    s.statustext = composetrackinfotext(
        r,
        [](const apositionrecord&) {
            astatusresultrecord a;
            a.valid = true;
            a.description = QStringLiteral("Moving, Ignition On");
            return a;
        },
        {tisstatus, tisgsensor, tislonglat}, cfdegree, mfmetric);
    ovbdraw = timedrun(state, [&] {
        QImage p = source.copy();
        drawvideooverlay(p, s);
        benchmark::DoNotOptimize(p.bits());
    });
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_Overlay)->Unit(benchmark::kMicrosecond)->MinTime(1);

void ovbreport()
{
    // Still zero when the plain copy did not run, for example because a filter left it out, and
    // then there is no divisor.
    if (ovbcopy > 0)
        std::printf("plain copy %.1f us  overlay (copy included) %.1f us  ratio %.2f\n", ovbcopy * 1e6, ovbdraw * 1e6,
                    ovbdraw / ovbcopy);
}

} // namespace

int main(int argc, char** argv) { return runbenchmarks(argc, argv, ovbreport); }
