#pragma once
// Timing of a benchmark's work for the ratios against a baseline of the same
// run. The time is the CPU time of the benchmark's thread: the machines the
// benchmarks run on are shared, and a wall time there counts the other
// programs' turns too. Everything a ratio compares runs on the calling thread.

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

// The calling thread's CPU time in seconds.
inline double threadseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs work once an iteration and gives the mean seconds of one.
inline double timedrun(benchmark::State& state, const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = threadseconds();
        work();
        total += threadseconds() - t0;
        ++n;
    }
    return n ? total / double(n) : 0;
}
