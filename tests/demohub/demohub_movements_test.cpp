/*
 * Starts a demonstration hub inside the test, logs a real client engine on to it and checks the
 * movement history the hub sends for its five vehicles. Replies reach the two mvreplies lists
 * through callbacks, and the notice on NOTIFYCTRL names a package that is fetched, extracted into
 * the session database and read back by SQL into a map keyed by asset. That round is repeated
 * until the live trips show up. Only then are the rows walked from oldest to newest, with the
 * running trip, the last ended trip and the last parked row carried along.
 */
#include "demohub/demohub.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "support/rundata.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The engine's callbacks add texts while the test body searches them, so both go through the lock.
struct mvreplies
{
    std::mutex lock;
    QStringList texts;
    void add(const QString& t)
    {
        std::lock_guard g(lock);
        texts << t;
    }
    // An empty result means the answer has not come yet, which is what the caller polls for. The
    // test repeats its request and the texts are kept, so the reply id alone could match an
    // earlier round; the reqid tells the rounds apart.
    QString withreqid(const QString& replyid, const QString& reqid)
    {
        std::lock_guard g(lock);
        for (const QString& t : std::as_const(texts))
            if (t.startsWith(replyid) && getxmltag(t, QStringLiteral("reqid")) == reqid)
                return t;
        return QString();
    }
};

// One row of the movement summary. The uid ties a trip's start, stops and end together; the times
// stay in the integer form that int2date turns into days.
struct mvrow
{
    int uid = 0, type = 0;
    std::uint32_t timeref = 0, stime = 0, etime = 0;
    double slon = 0, slat = 0, elon = 0, elat = 0;
};

} // namespace

// The movement list of every vehicle, as the hub serves it once the live
// positions have come in: read oldest first, each trip's end follows its own
// start (never another trip's), and each trip sets off after the one before
// ended, from where that one ended (the vehicle was parked there).
TEST(DemoHubMovements, EachTripStartsAfterAndWhereTheOneBeforeEnded)
{
    QTemporaryDir dir;
    Tdatasystem ds;
    openrunningdata(ds, dir);
    tdemosettings settings;
    settings.vehicles = 5;
    settings.seed = 7;
    settings.positionintervalms = 200;
    // Taken before the hub starts, so that a trip the hub begins itself cannot lie before it by
    // more than rounding.
    const std::uint32_t started = date2int(GMTNow());
    tdemohub hub(settings);
    ASSERT_TRUE(hub.start(nullptr));
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    mvreplies general, notify;
    zqClientRequestObject* obj =
        engine->addRequestObject(QStringLiteral("GENERAL"), [&](const QString& t) { general.add(t); }, {}, {});
    engine->addRequestObject(QStringLiteral("NOTIFYCTRL"), [&](const QString& t) { notify.add(t); }, {}, {});
    ASSERT_NE(obj, nullptr);

    // The organisation's positions asked for, as the asset list does once its tables are in.
    {
        QString payload = addxmltag(QString(), QStringLiteral("Type"), QString::number(aotorg));
        payload = addxmltag(payload, QStringLiteral("ID"), QStringLiteral("1001"));
        QString message = packmsgid(cctrackingreq);
        message = addxmltag(message, QStringLiteral("DATAID"), QStringLiteral("ADDREQUEST"));
        message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
        ASSERT_TRUE(obj->sendmessage(message, false, 0, 0, 60000));
    }

    int asked = 0;
    std::map<int, std::vector<mvrow>> list; // by asset, in the list's order (newest first)
    // One movement request of the whole fleet over the last day and the next
    // hour, its package read into the session database.
    const auto request = [&]() -> bool {
        // A new number for each try, as 16 upper-case hex digits: the first is 00000000000000D1.
        // It also goes into the table prefix, so a repeated request reads tables of its own and
        // not those left by the round before.
        const QString reqid = QStringLiteral("%1").arg(0xD0 + ++asked, 16, 16, QLatin1Char('0')).toUpper();
        const QString prefix = QStringLiteral("TRACK") + reqid;
        QString payload = addxmltag(QString(), QStringLiteral("reqid"), reqid);
        payload = addxmltag(payload, QStringLiteral("nqueue"), QStringLiteral("NOTIFYCTRL"));
        payload = addxmltag(payload, QStringLiteral("PFN"), prefix);
        // Dates count in days, so 1.0 is a day back and 1.0 / 24 an hour ahead. The hour ahead
        // keeps rows stamped while the request is under way inside the range.
        payload = addxmltag(payload, QStringLiteral("startdate"), QString::number(date2int(GMTNow() - 1.0)));
        payload = addxmltag(payload, QStringLiteral("enddate"), QString::number(date2int(GMTNow() + 1.0 / 24)));
        payload = addxmltag(payload, QStringLiteral("reqdate"), QStringLiteral("False"));
        QStringList assets;
        for (int i = 0; i < settings.vehicles; ++i)
            assets << QString::number(101 + i);
        payload = addxmltag(payload, QStringLiteral("assets"), buildxmlstr(assets, QStringLiteral("A")));
        // The main window's movement request: command, DATAID, packed PACDATA.
        const QString message =
            addxmltag(addxmltag(packmsgid(ccmaprequest), QStringLiteral("DATAID"), QStringLiteral("MOVEMENTDATA")),
                      QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
        if (!obj->sendmessage(message, true, 60000, true, 0))
            return false;
        // The result is a notice to the queue named in nqueue, so it is looked for in notify and
        // not in general. The wait ends early once the text with this reqid is there.
        if (!QTest::qWaitFor([&] { return !notify.withreqid(packmsgid(crrequestresult), reqid).isEmpty(); }, 20000))
            return false;
        const QString result = notify.withreqid(packmsgid(crrequestresult), reqid);
        QByteArray package;
        if (!engine->retrievestreamfile(getxmltag(result, QStringLiteral("B")), getxmltag(result, QStringLiteral("C")),
                                        package, QStringLiteral("DOWNLOAD"), 20000))
            return false;
        QString error, info;
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        ds.extractdbpackage(package, error, false, QString(), true, true, tmp, info);
        if (!error.isEmpty())
            return false;
        // Emptied for each round; otherwise a repeat would append the same trips a second time.
        list.clear();
        vo::db::Query q(ds.systemdb);
        // The column order here fixes the field numbers used below. Rows with the same timeref are
        // ordered by type, so the later walk in reverse sees them in a settled order too.
        q.setSQL(QStringLiteral("SELECT assetid,UID,tripobjtype,timeref,stime,etime,sloclong,sloclat,eloclong,eloclat FROM ") +
                 prefix + QStringLiteral("_mapmovesummary ORDER BY assetid,timeref DESC,tripobjtype DESC"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            mvrow r;
            r.uid = q.field(1)->asInteger();
            r.type = q.field(2)->asInteger();
            // Read as 64 bits and then narrowed, since an unsigned 32-bit time can be too large
            // for a signed int.
            r.timeref = std::uint32_t(q.field(3)->asLargeInt());
            r.stime = std::uint32_t(q.field(4)->asLargeInt());
            r.etime = std::uint32_t(q.field(5)->asLargeInt());
            r.slon = q.field(6)->asFloat();
            r.slat = q.field(7)->asFloat();
            r.elon = q.field(8)->asFloat();
            r.elat = q.field(9)->asFloat();
            list[q.field(0)->asInteger()].push_back(r);
        }
        return true;
    };
    // Until every vehicle's live trip (begun since the hub started) is in the package.
    const auto live = [&] {
        // An asset without rows has no entry in the map at all, so only the count reveals it.
        if (int(list.size()) != settings.vehicles)
            return false;
        // The front row is the newest. One unit of rounding is allowed: with started at 1000, a
        // start at 999 passes and one at 998 does not.
        for (const auto& [asset, rows] : list)
            if (rows.empty() || rows.front().type == motparked || rows.front().stime + 1 < started)
                return false;
        return true;
    };
    // The condition is evaluated again until it holds, and each evaluation sends a new request. A
    // failed request skips live() and simply leads to the next try.
    VO_TRY_VERIFY_WITH_TIMEOUT(request() && live(), 30000);

    for (const auto& [asset, rows] : list) {
        SCOPED_TRACE(asset);
        // The day's last trip before the live one is within the recorders'
        // last hour, long enough to move about in, with its stops.
        std::vector<const mvrow*> ends;
        for (const mvrow& r : rows)
            if (r.type == motendtrip)
                ends.push_back(&r);
        // The rows are newest first, so ends[0] belongs to the live trip and ends[1] to the one
        // before it. The assertion guards that index.
        ASSERT_GE(ends.size(), 2u);
        const mvrow& last = *ends[1];
        EXPECT_LT(last.etime, started);
        EXPECT_GE(int2date(last.stime), int2date(started) - 1.0 / 24);
        // The difference in days times 24 times 60 gives minutes: 0.025 days is 36 minutes and
        // passes.
        EXPECT_GE((int2date(last.etime) - int2date(last.stime)) * 24 * 60, 30.0);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const mvrow& r) { return r.type == motstationary && r.uid == last.uid; }));
        // Oldest first: a trip's start, then (stops between) its own end.
        int open = 0;
        // Both pointers refer to elements of rows, which does not change during the walk.
        const mvrow* lasttrip = nullptr;
        const mvrow* parked = nullptr;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const mvrow& r = *it;
            if (r.type == motparked)
                parked = &r;
            if (r.type == motstarttrip) {
                EXPECT_EQ(open, 0) << "trip " << r.uid << " starts while trip " << open << " runs";
                open = r.uid;
                // The oldest trip in the list has nothing before it to compare with, so it only
                // takes part in the check on open.
                if (lasttrip) {
                    EXPECT_GT(r.stime, lasttrip->etime) << "trip " << r.uid;
                    EXPECT_NEAR(r.slon, lasttrip->elon, 1e-9) << "trip " << r.uid;
                    EXPECT_NEAR(r.slat, lasttrip->elat, 1e-9) << "trip " << r.uid;
                    ASSERT_NE(parked, nullptr);
                    EXPECT_NEAR(r.slon, parked->slon, 1e-9) << "trip " << r.uid;
                    EXPECT_NEAR(r.slat, parked->slat, 1e-9) << "trip " << r.uid;
                }
                // Forgotten once used, so the next trip needs a parked row of its own between the
                // two.
                parked = nullptr;
            }
            if (r.type == motendtrip) {
                EXPECT_EQ(r.uid, open) << "trip " << r.uid << " ends while trip " << open << " runs";
                open = 0;
                lasttrip = &r;
            }
        }
    }
    // The handlers refer to general and notify, which are declared after engine and would be
    // destroyed before it. Removing the objects and resetting the engine here ends that use first.
    engine->removeRequestObject(QStringLiteral("GENERAL"));
    engine->removeRequestObject(QStringLiteral("NOTIFYCTRL"));
    engine.reset();
    // These globals outlive the test, while ds and the temporary folder do not, so they are
    // cleared for the tests that follow in the same process.
    datasystem = nullptr;
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}
