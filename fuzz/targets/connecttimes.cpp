// The user connection history's slots over connect and disconnect rows. The
// input is read as UTF-8 lines "machineid|connecttype|dateid|timeid|action";
// each value is an integer when it reads as one, NULL for "~", a text
// otherwise; missing values are NULL. A first line "Z:<zone>" sets the local
// zone (else UTC). The window is the week ending Sunday 25 October 2026 (the
// change back from summer time in Europe), the clock 10:15 of that day.
// Checks, with the rows in the order the service sends and in input order:
// - no fault;
// - every interval copied into a slot touches that slot's half hour of wall
//   clock, and lies within the window's 7 x 48 slots;
// - every light state is 0 to 3, under every device and program filter.
#include "fuzzcheck.h"

#include "admin/userconnectgrid.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QVariant fuzzvalue(const QStringList& parts, int i)
{
    if (i >= parts.size() || parts.at(i) == QLatin1String("~"))
        return {};
    bool ok = false;
    const qlonglong n = parts.at(i).toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(parts.at(i));
}

// Seconds from the window's start of a packed local time.
std::int64_t fuzzseconds(std::uint32_t packed, std::uint32_t base)
{
    return (std::int64_t(packed >> 17) - std::int64_t(base >> 17)) * 86400 +
           std::min<std::int64_t>(packed & 131071u, 86399) - std::int64_t(base & 131071u);
}

void fuzzcheckgrid(auserconnectgrid& g)
{
    const std::uint32_t base = date2int(g.sdate);
    for (int d = 0; d < auserconnectgrid::kDays; ++d)
        for (int h = 0; h < auserconnectgrid::kSlots; ++h)
            for (const axconnectinforecord& r : g.slot(d, h).times) {
                const std::int64_t slotstart = std::int64_t(d * 48 + h) * 1800;
                FUZZ_CHECK(fuzzseconds(r.stime, base) <= slotstart + 1799, "an interval starts by its slot's end");
                FUZZ_CHECK(fuzzseconds(r.etime, base) >= slotstart, "an interval ends after its slot's start");
                FUZZ_CHECK(r.machine >= 1, "a device number is 1-based");
            }
    const int devices = int(g.machinelist.size());
    const int apps = int(g.applist.size());
    for (int dev = 0; dev <= std::min(devices, 3); ++dev)
        for (int app = 0; app <= std::min(apps, 3); ++app) {
            const auto states = g.applyfilters(dev, app);
            for (const auto& day : states)
                for (int s : day)
                    FUZZ_CHECK(s >= 0 && s <= 3, "a light state is 0 to 3");
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList lines = QString::fromUtf8(fuzz::bytes(data, size)).split(QLatin1Char('\n'));
    QByteArray zone("UTC");
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("Z:"))) {
        zone = lines.takeFirst().mid(2).trimmed().toLatin1();
        if (zone != "Europe/London" && zone != "America/New_York")
            zone = "UTC";
    }
    qputenv("TZ", zone);
    tzset();

    std::vector<QList<QVariant>> rows;
    for (const QString& line : lines) {
        if (line.isEmpty() || rows.size() >= 2000)
            continue;
        const QStringList parts = line.split(QLatin1Char('|'));
        QList<QVariant> row;
        for (int i = 0; i < 5; ++i)
            row << fuzzvalue(parts, i);
        rows.push_back(row);
    }

    auserconnectgrid g;
    g.setnewestday(EncodeDateTime(QDate(2026, 10, 25), QTime(12, 0)));
    g.fnow = [] { return EncodeDateTime(QDate(2026, 10, 25), QTime(10, 15)); };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            std::stable_sort(rows.begin(), rows.end(), [](const QList<QVariant>& a, const QList<QVariant>& b) {
                for (int i = 0; i < 4; ++i) {
                    const qlonglong x = a.at(i).toLongLong(), y = b.at(i).toLongLong();
                    if (x != y)
                        return x < y;
                }
                return a.at(4).toLongLong() > b.at(4).toLongLong();
            });
        g.clear();
        for (const QList<QVariant>& r : rows)
            g.addrow(r.at(0), r.at(1), r.at(2), r.at(3), r.at(4));
        g.finish();
        fuzzcheckgrid(g);
    }
    return 0;
}
