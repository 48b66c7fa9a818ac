#pragma once
// Elapsed-time counter with which the players pace the packets they read.

#include <QString>

#include <cstdint>

class TStopWatch {
public:
    explicit TStopWatch(bool startOnCreate = false);

    void Start();
    void Stop();
    bool IsRunning() const { return fIsRunning; }
    bool IsHighResolution() const { return fIsHighResolution; }
    std::int64_t Frequency() const { return fFrequency; }

    // Between the last Start and the last Stop (a Stop not yet made counts as
    // whatever an earlier one left, 0 at first).
    std::int64_t GetElapsedTicks() const;
    std::uint64_t GetElapsedMilliseconds() const;
    // "<days> days, hh:nn:ss.z", e.g. 90061500 ms give "1 days, 01:01:01.500".
    QString GetElapsed() const;

    // The counter's current value.
    std::int64_t SetTickStamp() const;

    // The text GetElapsed gives for a count of milliseconds.
    static QString elapsedtext(std::uint64_t milliseconds);

private:
    std::int64_t fFrequency = 1000;
    bool fIsRunning = false;
    bool fIsHighResolution = false;
    std::int64_t fStartCount = 0;
    std::int64_t fStopCount = 0;
};
