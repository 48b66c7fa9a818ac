#pragma once
// Timing of a benchmark's work for the ratios against a baseline of the same
// run. Both sides of a ratio are timed with one clock that counts every
// thread doing the work: the process's CPU time (processseconds), which on a
// shared machine leaves out the other programs' turns, or the wall time
// (wallseconds) where waiting is part of the work, with the benchmark pinned
// to its cores. threadseconds stays for figures of one thread alone (the
// window's thread), never for a ratio whose work runs on other threads.
//
// A ratio is printed from the medians over the repetitions
// (--benchmark_repetitions): each repetition records its figure with
// recordfigure, the report reads medianfigure.

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline double clockseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time of every thread of this process, in seconds.
inline double processseconds() { return clockseconds(CLOCK_PROCESS_CPUTIME_ID); }
// The calling thread's CPU time in seconds.
inline double threadseconds() { return clockseconds(CLOCK_THREAD_CPUTIME_ID); }
// A steady wall clock in seconds.
inline double wallseconds() { return clockseconds(CLOCK_MONOTONIC); }

// Runs work once an iteration and gives the mean process CPU seconds of one.
inline double timedrun(benchmark::State& state, const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = processseconds();
        work();
        total += processseconds() - t0;
        ++n;
    }
    return n ? total / double(n) : 0;
}

// The figures of every repetition, by name.
inline std::map<std::string, std::vector<double>>& benchfigures()
{
    static std::map<std::string, std::vector<double>> m;
    return m;
}

inline void recordfigure(const std::string& name, double value) { benchfigures()[name].push_back(value); }

inline bool hasfigure(const std::string& name)
{
    const auto it = benchfigures().find(name);
    return it != benchfigures().end() && !it->second.empty();
}

// The median of a figure's repetitions (the mean of the middle two for an
// even count); 0 when none was recorded.
inline double medianfigure(const std::string& name)
{
    const auto it = benchfigures().find(name);
    if (it == benchfigures().end() || it->second.empty())
        return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::size_t figurecount(const std::string& name)
{
    const auto it = benchfigures().find(name);
    return it == benchfigures().end() ? 0 : it->second.size();
}

// The cores this process may run on (its affinity mask), not the machine's.
inline int allowedcores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}
