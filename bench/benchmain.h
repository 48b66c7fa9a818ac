#pragma once
// The main of a benchmark program whose code needs a Qt application: offscreen
// unless a platform is set, then Google Benchmark with the program's arguments.

#include <benchmark/benchmark.h>

#include <QApplication>

inline int runbenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
