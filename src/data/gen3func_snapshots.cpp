/*
 * Chooses the moments for which camera snapshots are wanted and appends one list entry per moment
 * and camera. Time selection steps evenly through a period; otherwise the position rows are split
 * into driving and stopped segments, and each segment is sampled once it closes. Both paths end in
 * addsnapshots, which as a rule looks up a stored position for the moment. It drops a moment not
 * later than the last one added, so moments must be offered in rising order. Errors go to the
 * callback and the scan carries on.
 */
#include "data/gen3func_snapshots.h"

#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t kReverseBase = 4294967295u;
constexpr double kMinMovingDistance = 100.0; // metres between two rows of a moving asset
constexpr int kStopMargin = 30;               // seconds before and after a stop

// Goes through TDateTime, whose unit is a day, so 30 seconds are added as 30000 / 86400000. A
// negative count moves back in time.
std::uint32_t addseconds(std::uint32_t packed, std::int64_t seconds)
{
    return date2int(int2date(packed) + double(seconds * 1000) / 86400000.0);
}

QString trimright(const QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    return text.left(n);
}

// Rows count from 1. The camera channel is not set here; addsnapshots fills it in each copy.
asnapshotpositionrecord readrow(const vo::db::Dataset* d, int row)
{
    const auto value = [&](const char* name) { return d->cell(row, d->fieldIndex(QLatin1String(name))); };
    asnapshotpositionrecord r;
    r.valid = true;
    r.dateid = static_cast<std::uint32_t>(value("dateid").toLongLong());
    r.speed = static_cast<std::uint16_t>(value("speed").toLongLong());
    r.longitude = value("longitude").toDouble();
    r.latitude = value("latitude").toDouble();
    r.heading = static_cast<std::uint16_t>(value("heading").toLongLong());
    r.odo = static_cast<std::uint32_t>(value("odo").toLongLong());
    r.hourmeter = static_cast<std::uint32_t>(value("hourmeter").toLongLong());
    r.gleftright = static_cast<std::uint16_t>(value("gleftright").toLongLong());
    r.gfrontback = static_cast<std::uint16_t>(value("gfrontback").toLongLong());
    r.gtopbottom = static_cast<std::uint16_t>(value("gtopbottom").toLongLong());
    r.status = trimright(value("status").toString());
    r.statusbyte = static_cast<std::uint64_t>(value("statusbyte").toLongLong());
    r.ignstatus = static_cast<std::uint8_t>(value("ignstatus").toLongLong());
    return r;
}

// Half of a whole number of seconds, halves to the even number.
std::int64_t halfeven(std::int64_t d)
{
    // 5 gives 2 (2.5 goes down to even) and 7 gives 4 (3.5 goes up to even).
    const std::int64_t q = d / 2;
    return (d % 2 == 0 || q % 2 == 0) ? q : q + 1;
}

// Keeps references to the request, the list and the callback, so all three must outlive it. A work
// dataset that is not a Query leaves fwork null, and lookups then find nothing.
class snapshotscan {
public:
    snapshotscan(vo::db::Dataset* work, const QString& table, const asnapshotrequestrecord& p,
                 QList<asnapshotpositionrecord>& out, const athreaderrorwrite& errorproc)
        : fwork(dynamic_cast<vo::db::Query*>(work)), ftable(table), fp(p), flist(out), ferror(errorproc)
    {
    }

    void timescan();
    void tripscan(const vo::db::Dataset* positions);

private:
    void addsnapshots(std::uint32_t t, std::uint8_t cameras, bool lookup);
    bool locate(std::uint32_t t, asnapshotpositionrecord& r);
    void processsnapshots(zqpositionrecordstype state, std::uint32_t start, std::uint32_t end);
    void sample(std::uint32_t start, std::uint32_t end, std::uint16_t rate, std::uint8_t cameras);
    void report(const QString& text, const std::exception& e) const
    {
        if (ferror)
            ferror(text + QString::fromUtf8(e.what()), e);
    }
    static std::uint16_t rate(std::uint16_t r) { return r == 0 ? 1 : r; } // 0 would never advance

    vo::db::Query* fwork;
    QString ftable;
    const asnapshotrequestrecord& fp;
    QList<asnapshotpositionrecord>& flist;
    const athreaderrorwrite& ferror;
    asnapshotpositionrecord fcurrent;
    // Time of the last accepted moment; it only rises, which keeps the list in time order without
    // repeats.
    std::uint32_t flastadded = 0;
};

bool snapshotscan::locate(std::uint32_t t, asnapshotpositionrecord& r)
{
    // The name is joined into the SQL text, so anything but a plain identifier is refused before
    // the query is built.
    if (!vo::db::isPlainIdentifier(ftable))
        throw std::runtime_error("Invalid table name '" + ftable.toStdString() + "'");
    // The in-memory catalogue is the main database of a memory-only connection
    // and attached as its own schema on a file connection.
    vo::db::Database* db = fwork->database();
    const QString name = (db && db->memoryOnly()) ? ftable
                                                  : QLatin1String(vo::db::kMemorySchema) + QLatin1Char('.') + ftable;
    fwork->close();
    // Relies on reversedate being kReverseBase minus the row's time: the smallest value not below
    // kReverseBase - t then belongs to the latest row at or before t.
    fwork->setSQL(QStringLiteral("SELECT TOP 1 * FROM ") + name + QStringLiteral(" WHERE reversedate>=") +
                  QString::number(kReverseBase - t) + QStringLiteral(" ORDER BY reversedate"));
    fwork->open();
    const bool found = !fwork->isEmpty();
    if (found) {
        r = readrow(fwork, 1);
        // The entry carries the wanted time, not the time of the row that supplied the position.
        r.dateid = t;
    }
    fwork->close();
    return found;
}

void snapshotscan::addsnapshots(std::uint32_t t, std::uint8_t cameras, bool lookup)
{
    try {
        if (t <= flastadded)
            return;
        const bool timescan = fp.selecttype == srttime;
        asnapshotpositionrecord r;
        if (lookup) {
            bool found = false;
            if (fwork) {
                try {
                    found = locate(t, r);
                } catch (const std::exception& e) {
                    report(QStringLiteral("Gen3Func selectsnapshotpositions addsnapshots Locate Nearest Position : "), e);
                    // Leaves flastadded alone, so a failed lookup adds nothing and does not block
                    // later moments.
                    return;
                }
            }
            if (!found) {
                // A time scan keeps a moment without a position as an otherwise default record; a
                // trip scan drops it.
                if (!timescan)
                    return;
                r = asnapshotpositionrecord{};
                r.dateid = t;
            }
        } else {
            r = fcurrent;
        }
        for (int i = 0; i < 8; ++i) {
            // Bit 0 is channel 1, so a mask of 5 gives entries for channels 1 and 3.
            if (cameras & (1u << i)) {
                asnapshotpositionrecord entry = r;
                entry.avchannel = static_cast<std::uint8_t>(i + 1);
                flist.append(entry);
            }
        }
        flastadded = t;
    } catch (const std::exception& e) {
        report(QStringLiteral("Gen3Func selectsnapshotpositions addsnapshots : "), e);
    }
}

void snapshotscan::sample(std::uint32_t start, std::uint32_t end, std::uint16_t samplerate, std::uint8_t cameras)
{
    const std::int64_t d = zqsecondsbetween(int2date(start), int2date(end));
    const std::uint16_t step = rate(samplerate);
    if (d == 0) {
        addsnapshots(start, cameras, true);
    } else if (step >= d) {
        // A segment no longer than the step gets a single snapshot at its middle: 25 seconds at a
        // rate of 30 gives one at second 12.
        addsnapshots(addseconds(start, halfeven(d)), cameras, true);
    } else {
        // 100 seconds at a rate of 30 gives seconds 0, 30, 60 and 90; the end itself is not forced
        // in.
        for (std::uint32_t t = start; t <= end; t = addseconds(t, step))
            addsnapshots(t, cameras, true);
    }
}

void snapshotscan::processsnapshots(zqpositionrecordstype state, std::uint32_t start, std::uint32_t end)
{
    try {
        // Drops only segments wholly outside the limits or just touching them. One that overlaps
        // is sampled over its full length.
        if (fp.limitscantime && (end <= fp.limitstarttime || start >= fp.limitendtime))
            return;
        if (state == prttrip && fp.checkfordriving) {
            sample(start, end, fp.drivingsamplerate, fp.drivingcameras);
        } else if (state == prtstopped && fp.checkforstopped) {
            // The lead-in moment is dropped if driving samples have already passed it. The one
            // after the stop in turn suppresses driving samples up to that time.
            addsnapshots(addseconds(start, -kStopMargin), fp.stoppedcameras, true);
            sample(start, end, fp.stoppedsamplerate, fp.stoppedcameras);
            addsnapshots(addseconds(end, kStopMargin), fp.stoppedcameras, true);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("Gen3Func selectsnapshotpositions processsnapshots : "), e);
    }
}

void snapshotscan::timescan()
{
    const std::uint32_t start = fp.limitscantime ? fp.limitstarttime : fp.starttime;
    const std::uint32_t end = fp.limitscantime ? fp.limitendtime : fp.endtime;
    const std::uint16_t step = rate(fp.timesamplerate);
    for (std::uint32_t t = start; t <= end; t = addseconds(t, step))
        addsnapshots(t, fp.timecameras, true);
    // Makes sure the end is covered when the step misses it, as with 0 to 100 by 30; if the loop
    // already added it, addsnapshots ignores the repeat.
    addsnapshots(end, fp.timecameras, true);
}

// The positions must not be the work query itself, because lookups close and reopen that one
// between rows.
void snapshotscan::tripscan(const vo::db::Dataset* positions)
{
    const int rows = (positions && positions->active()) ? positions->recordCount() : 0;
    zqpositionrecordstype state = prttrip;
    std::uint32_t segstart = 0, segend = 0;
    asnapshotpositionrecord previous;
    for (int row = 1; row <= rows; ++row) {
        try {
            previous = fcurrent;
            fcurrent = readrow(positions, row);
            const std::uint32_t t = fcurrent.dateid;
            if (row == 1) {
                // The first row is itself the position, so it is copied without a lookup.
                if (fp.checkfordriving)
                    addsnapshots(t, fp.drivingcameras, false);
                state = prttrip;
                segstart = segend = t;
                continue;
            }
            // A row without GPS lock cannot change the state, but it still extends the segment and
            // becomes the previous row for the next comparison.
            if (!GPSIsUnlocked(fcurrent.statusbyte)) {
                // Ignition status going from 0 to 1 does not count as moving, nor does falling
                // from above the idle speed to it or below. With an idle limit of 5, 40 then 3 is
                // a stop, while 3 then 4 can be moving if the rows are 100 metres apart.
                const bool moving =
                    fcurrent.speed != 0 && fcurrent.ignstatus != 0 &&
                    (fcurrent.ignstatus != 1 || previous.ignstatus != 0) &&
                    (fcurrent.speed > fp.maxidlespeed || !(previous.speed > fp.maxidlespeed)) &&
                    Distance(previous.longitude, previous.latitude, fcurrent.longitude, fcurrent.latitude, dum) >=
                        kMinMovingDistance;
                if (moving && state == prtstopped) {
                    // Must run before state and segstart change: the closing segment ends at the
                    // previous row, and the new one starts at this row.
                    processsnapshots(state, segstart, segend);
                    state = prttrip;
                    segstart = t;
                } else if (!moving && state == prttrip) {
                    processsnapshots(state, segstart, segend);
                    state = prtstopped;
                    segstart = t;
                }
            }
            segend = t;
        } catch (const std::exception& e) {
            report(QStringLiteral("Gen3Func selectsnapshotpositions : "), e);
        }
    }
    // No later row closes the last segment, so it is closed here, unless the last row's time was
    // the last moment added.
    if (rows > 0 && fcurrent.dateid != flastadded) {
        processsnapshots(state, segstart, segend);
        if (fcurrent.dateid > flastadded) {
            // If sampling stopped short of the last row, that row gets its own snapshot, with
            // cameras chosen by its speed rather than by the segment state.
            if (fcurrent.speed == 0) {
                if (fp.checkforstopped)
                    addsnapshots(fcurrent.dateid, fp.stoppedcameras, true);
            } else if (fp.checkfordriving) {
                addsnapshots(fcurrent.dateid, fp.drivingcameras, true);
            }
        }
    }
}

} // namespace

// The list is emptied first and filled in place. Text is returned only when both trip flags are
// off; errors reach the callback alone, and the result is then still empty.
QString selectsnapshotpositions(vo::db::Dataset* positions, vo::db::Dataset* workdataset, const QString& memorytable,
                                const asnapshotrequestrecord& params, QList<asnapshotpositionrecord>& list,
                                const athreaderrorwrite& errorproc)
{
    list.clear();
    try {
        snapshotscan scan(workdataset, memorytable, params, list, errorproc);
        if (params.selecttype == srttime) {
            scan.timescan();
        } else {
            if (!params.checkfordriving && !params.checkforstopped)
                return QStringLiteral("Driving and Stopped Snapshot Flags are Disabled");
            scan.tripscan(positions);
        }
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(QStringLiteral("Gen3Func selectsnapshotpositions : ") + QString::fromUtf8(e.what()), e);
    }
    return QString();
}
