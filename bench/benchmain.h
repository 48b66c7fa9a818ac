#pragma once
// The main of a benchmark program whose code needs a Qt application: offscreen
// unless a platform is set, numbers written with ".", then Google Benchmark with
// the program's arguments. atend runs after the last benchmark, while the
// application still exists (for state the benchmarks keep between runs). The
// cores the process may use (its affinity mask, which taskset sets) are
// printed first: the library's own heading gives the machine's.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <sched.h>

#include <clocale>
#include <cstdio>

inline int runbenchmarks(int argc, char** argv, void (*atend)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        std::printf("cores this process may use: %d\n", CPU_COUNT(&cores));
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    if (atend)
        atend();
    benchmark::Shutdown();
    return 0;
}
