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
// recordfigure (or timedfigure), the report reads medianfigure and prints the
// line with printratio after the last benchmark.

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <cstdio>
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

// Records the figure of a call that ran its benchmark for `iterations`. The
// library calls a benchmark without a fixed iteration count a few times with
// growing counts before its first repetition, and every repetition then runs
// the count it settled on: only the calls of the largest count are kept, so
// the figures are the repetitions' and not the trial calls'.
inline void recordfigure(const std::string& name, benchmark::IterationCount iterations, double value)
{
    static std::map<std::string, benchmark::IterationCount> counts;
    auto [it, made] = counts.try_emplace(name, iterations);
    if (iterations < it->second)
        return;
    if (iterations > it->second) {
        it->second = iterations;
        benchfigures()[name].clear();
    }
    recordfigure(name, value);
}

// timedrun whose mean is recorded as a repetition's figure under name.
inline double timedfigure(benchmark::State& state, const std::string& name, const std::function<void()>& work)
{
    const double t = timedrun(state, work);
    recordfigure(name, state.max_iterations, t);
    return t;
}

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

// Prints a figure's median in ms with its goal, when it was recorded.
inline void printfigure(const char* what, const std::string& name, const char* goal, const char* clock)
{
    if (!hasfigure(name))
        return;
    std::printf("%s: %.2f ms (goal %s; %s, median of %zu repetitions)\n", what, medianfigure(name) * 1000, goal, clock,
                figurecount(name));
}

// Prints the ratio of two figures' medians (the work over its baseline), when
// both were recorded.
inline void printratio(const char* what, const std::string& work, const std::string& baseline, const char* goal,
                       const char* clock)
{
    if (!hasfigure(work) || !hasfigure(baseline) || medianfigure(baseline) <= 0)
        return;
    std::printf("%s: %s %.2f ms against %s %.2f ms, ratio %.2f (goal %s; %s, medians of %zu and %zu repetitions)\n",
                what, work.c_str(), medianfigure(work) * 1000, baseline.c_str(), medianfigure(baseline) * 1000,
                medianfigure(work) / medianfigure(baseline), goal, clock, figurecount(work), figurecount(baseline));
}
