#pragma once
// The half-hour slots of a user's connections over seven days: connect and
// disconnect events (device, program, UTC date and time, action) are paired into
// intervals, each copied into every half hour it touches, and each half hour
// gets a light state under a device and a program filter. Everything is
// computed on packed local wall-clock values (day and second of the day), so a
// week holding a 23- or 25-hour day still has exactly 7 x 48 slots.

#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QList>
#include <QVariant>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>

// UTC and local wall-clock time of one moment, with the zone's offset at that
// moment (not today's), so that a summer time looked at in winter keeps its hour.
TDateTime utctolocaltime(TDateTime utc);
TDateTime localtoutctime(TDateTime local);

// One connected interval, copied into every slot it touches.
struct axconnectinforecord
{
    std::uint8_t machine = 0; // device number, 1-based
    std::uint32_t app = 0;    // client program id
    std::uint32_t stime = 0;  // packed local date-times
    std::uint32_t etime = 0;
    bool visible = true;
};

struct axconnectrecord
{
    QVector<axconnectinforecord> times;
};

class auserconnectgrid
{
public:
    static constexpr int kDays = 7;
    static constexpr int kSlots = 48;
    static constexpr int kSlotSeconds = 1800;

    // The window: 00:00 of the oldest day, the last millisecond of the newest.
    TDateTime sdate = 0;
    TDateTime edate = 0;
    // The newest day becomes the day of `newest`, the oldest six days before.
    void setnewestday(TDateTime newest);

    // The local time now (tests inject theirs).
    std::function<TDateTime()> fnow;

    void clear();
    // One event row: machineid, connecttype, dateid (yyyymmdd), timeid (hhnnss),
    // action (1 connect, 0 disconnect). Rows must come ordered by machine,
    // program, date, time and action descending. False (and nothing done) for
    // a row that gives no time.
    bool addrow(const QVariant& machineid, const QVariant& connecttype, const QVariant& dateid,
                const QVariant& timeid, const QVariant& action);
    // Closes the interval still open after the last row.
    void finish();

    // Filters: 0 = all, else the 1-based device number or position in applist.
    // Marks each interval visible or not and returns the light state of every
    // slot (0 silver, 1 lime, 2 yellow, 3 blue).
    std::array<std::array<int, kSlots>, kDays> applyfilters(int devicefilter, int appfilter);

    const axconnectrecord& slot(int day, int halfhour) const { return gridrecords[day][halfhour]; }
    QList<std::uint64_t> machinelist;
    QList<std::uint32_t> applist;

private:
    void checkendtime();
    void buildgridrecords(std::uint32_t start, std::uint32_t end);
    // Seconds from sdate to a packed local time (may be negative or past the window).
    std::int64_t windowseconds(std::uint32_t packed) const;

    std::array<std::array<axconnectrecord, kSlots>, kDays> gridrecords;
    bool fhavemachine = false;
    bool fhaveapp = false;
    std::uint64_t fmachine = 0;
    std::uint32_t fapp = 0;
    std::uint32_t fstart = 0;
    std::uint32_t fend = 0;
};
