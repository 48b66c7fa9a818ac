/*
 * Pairs ordered connect and disconnect rows into intervals and spreads them over the half-hour
 * slots of a seven-day window. The caller sets the window with setnewestday and empties the grid
 * with clear, then passes the rows to addrow and calls finish; applyfilters can then run
 * repeatedly on the stored slots. The open interval is held in fstart and fend, where 0 means
 * unset, and belongs to the current fmachine and fapp. A change of either closes it through
 * checkendtime, which hands it to buildgridrecords.
 */
#include "admin/userconnectgrid.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QTime>
#include <QTimeZone>

namespace {

constexpr std::int64_t kWindowSeconds = std::int64_t(auserconnectgrid::kDays) * 86400;

// The packed form of an event's UTC date and time read as local time; false
// for a row without a valid date and time.
bool localeventtime(const QVariant& dateid, const QVariant& timeid, std::uint32_t& packed)
{
    // packed is written only on success, so a caller must test the result before using it.
    if (dateid.isNull() || timeid.isNull())
        return false;
    bool okd = false, okt = false;
    const qint64 d = dateid.toLongLong(&okd);
    const qint64 t = timeid.toLongLong(&okt);
    if (!okd || !okt || d < 0 || d > 99999999 || t < 0 || t > 999999)
        return false;
    // The decimal digits are split by position: 20240315 gives 2024, 3 and 15, and 93005 gives
    // 09:30:05. The range check above keeps each part small enough for int.
    const QDate day(int(d / 10000), int(d / 100 % 100), int(d % 100));
    const QTime time(int(t / 10000), int(t / 100 % 100), int(t % 100));
    if (!day.isValid() || !time.isValid() || day.year() < 2000)
        return false;
    packed = date2int(utctolocaltime(EncodeDateTime(day, time)));
    return true;
}

} // namespace

TDateTime utctolocaltime(TDateTime utc)
{
    const QDateTime at(DateOf(utc), TimeOf(utc), QTimeZone::utc());
    return DateTimeToTDateTime(at.toTimeZone(localTimeZone()));
}

TDateTime localtoutctime(TDateTime local)
{
    // A wall-clock time inside a spring gap moves on to the first valid one.
    const QDateTime at(DateOf(local), TimeOf(local), localTimeZone());
    return DateTimeToTDateTime(at.toUTC());
}

void auserconnectgrid::setnewestday(TDateTime newest)
{
    const QDate day = DateOf(newest);
    edate = EncodeDateTime(day, QTime(23, 59, 59, 999));
    // Both ends count as days of the window, so a newest day of 10 March gives an oldest day of 4
    // March.
    sdate = EncodeDateTime(day.addDays(-(kDays - 1)), QTime(0, 0));
}

void auserconnectgrid::clear()
{
    // Only the collected data goes; sdate, edate and fnow keep their values.
    for (auto& row : gridrecords)
        for (auto& s : row)
            s.times.clear();
    machinelist.clear();
    applist.clear();
    fhavemachine = fhaveapp = false;
    fmachine = 0;
    fapp = 0;
    fstart = fend = 0;
}

std::int64_t auserconnectgrid::windowseconds(std::uint32_t packed) const
{
    // The bits from 17 up hold the day and the low 17 bits the second of the day. With sdate at
    // midnight, 01:00 three days later gives 3 * 86400 + 3600 = 262800.
    const std::uint32_t base = date2int(sdate);
    const std::int64_t days = std::int64_t(packed >> 17) - std::int64_t(base >> 17);
    const std::int64_t secs = std::min<std::int64_t>(packed & 131071u, 86399);
    return days * 86400 + secs - std::int64_t(base & 131071u);
}

bool auserconnectgrid::addrow(const QVariant& machineid, const QVariant& connecttype, const QVariant& dateid,
                              const QVariant& timeid, const QVariant& action)
{
    std::uint32_t when = 0;
    if (!localeventtime(dateid, timeid, when))
        return false;
    bool okaction = false;
    const qint64 act = action.toLongLong(&okaction);
    const bool connect = okaction && act == 1;
    const bool disconnect = okaction && act == 0;
    const std::int64_t at = windowseconds(when);
    if (disconnect && at < 0) {
        // Ended before the window began: nothing of it is shown, and a connect
        // before it must not stay open into the window.
        fstart = fend = 0;
        return true;
    }
    // A connect past the window is dropped before its device or program can enter the lists.
    if (connect && at >= kWindowSeconds)
        return true;

    const std::uint64_t machine = machineid.toULongLong();
    if (!fhavemachine || machine != fmachine) {
        // The old interval must be closed before the new device is appended, because
        // buildgridrecords numbers a record by the current size of machinelist.
        if (fhavemachine)
            checkendtime();
        machinelist << machine;
        fmachine = machine;
        fhavemachine = true;
        // Makes the next block run even if the new device starts with the same program id.
        fhaveapp = false;
    }
    const std::uint32_t app = static_cast<std::uint32_t>(connecttype.toLongLong());
    if (!fhaveapp || app != fapp) {
        // Closed while fapp still names the old program, since the record takes its program from
        // there.
        if (fhaveapp)
            checkendtime();
        // A program used on several devices is listed once; its position here is what the program
        // filter refers to.
        if (!applist.contains(app))
            applist << app;
        fapp = app;
        fhaveapp = true;
    }
    if (connect) {
        fstart = when;
        fend = 0;
    } else if (disconnect) {
        fend = when;
        if (fstart == 0)
            fstart = date2int(sdate); // connected since the window began
        checkendtime();
    }
    return true;
}

void auserconnectgrid::finish()
{
    checkendtime();
}

void auserconnectgrid::checkendtime()
{
    if (fstart != 0) {
        // Also reached when the device or program changes, so an unmatched connect there runs up
        // to now too.
        if (fend == 0)
            fend = date2int(fnow ? fnow() : Now()); // still connected
        buildgridrecords(fstart, fend);
    }
    fstart = fend = 0;
}

void auserconnectgrid::buildgridrecords(std::uint32_t start, std::uint32_t end)
{
    // Clipping affects only the choice of slots; the record keeps the real start and end. An
    // interval from second 5400 to 9000 touches slots 3 to 5, as 5400 / 1800 = 3 and 9000 / 1800 =
    // 5.
    const std::int64_t s = std::max<std::int64_t>(windowseconds(start), 0);
    const std::int64_t e = std::min<std::int64_t>(windowseconds(end), kWindowSeconds - 1);
    if (e < s || s >= kWindowSeconds || e < 0)
        return;
    axconnectinforecord rec;
    rec.machine = static_cast<std::uint8_t>(machinelist.size());
    rec.app = fapp;
    rec.stime = start;
    rec.etime = end;
    for (std::int64_t n = s / kSlotSeconds; n <= e / kSlotSeconds; ++n)
        gridrecords[n / kSlots][n % kSlots].times << rec;
}

std::array<std::array<int, auserconnectgrid::kSlots>, auserconnectgrid::kDays>
auserconnectgrid::applyfilters(int devicefilter, int appfilter)
{
    std::array<std::array<int, kSlots>, kDays> states{};
    // A program position beyond applist lets nothing through, rather than everything.
    const bool appok = appfilter > 0 && appfilter <= applist.size();
    for (int d = 0; d < kDays; ++d)
        for (int h = 0; h < kSlots; ++h) {
            QSet<int> machines;
            QSet<std::uint32_t> apps;
            const axconnectinforecord* only = nullptr;
            int passing = 0;
            for (axconnectinforecord& r : gridrecords[d][h].times) {
                // The flag is stored in the slot itself, so readers of slot() see the result of
                // the latest filter call.
                r.visible = (devicefilter <= 0 || r.machine == devicefilter) &&
                            (appfilter <= 0 || (appok && r.app == applist.at(appfilter - 1)));
                if (!r.visible)
                    continue;
                ++passing;
                machines.insert(r.machine);
                apps.insert(r.app);
                only = &r;
            }
            int state = 0;
            // The order of the tests matters: a mix of devices or programs gives 3 before the
            // plain count can give 2.
            if (passing == 0)
                state = 0;
            else if (machines.size() > 1 || apps.size() > 1)
                state = 3;
            else if (passing > 1)
                state = 2;
            else {
                // A single interval gives 1 only if it covers the slot to its last second. Slot 3
                // of the first day runs from 5400 to 7199, so a start at 5401 or an end at 7198
                // gives 2.
                const std::int64_t slotstart = std::int64_t(d * kSlots + h) * kSlotSeconds;
                const bool whole = std::max<std::int64_t>(windowseconds(only->stime), 0) <= slotstart &&
                                   windowseconds(only->etime) >= slotstart + kSlotSeconds - 1;
                state = whole ? 1 : 2;
            }
            states[d][h] = state;
        }
    return states;
}
