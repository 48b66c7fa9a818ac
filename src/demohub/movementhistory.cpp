/*
 * Keeps positions, trips, stops and parked periods per vehicle in memory and turns a chosen
 * stretch of them into a downloadable package. simulate() replaces the whole history with a
 * made-up day, so it has to run before append() starts adding live positions. A request goes from
 * answer(), which checks and queues it, to deliver() on the worker, which calls package(), puts
 * the bytes on the side server and pushes the result. The vehicles and the package counter are
 * shared between threads under flock; package() works on copies, so the lock is not held while
 * files are written.
 */
#include "demohub/movementhistory.h"
#include "demohub/wirebytes.h"

#include "data/datafiles.h"
#include "demohub/demofleet.h"
#include "demohub/sideserver.h"
#include "demohub/storedvideoservice.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/shapefile/shapefile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <random>

namespace sf = vo::shapefile;

using namespace demowire;

namespace {

// Times held as doubles count days, so seconds are divided by this before they are added to one.
constexpr double kday = 86400.0;
constexpr int kstep = 30; // seconds between the positions of a simulated trip
// The shortest parked period the history keeps: a shorter pause between two
// trips is no period of its own.
constexpr double kminperiod = 60.0;
// The simulated day's last trip ends at least this long before the present.
constexpr int kminparked = 5 * 60;

// Packed times are unpacked to day counts before they are subtracted. The result is negative when
// the end lies before the start.
double secondsbetween(std::uint32_t packedstart, std::uint32_t packedend)
{
    return (int2date(packedend) - int2date(packedstart)) * kday;
}


// Treats the surface as flat: a degree of latitude counts as 111320 m, a degree of longitude as
// that times the cosine of the mean latitude, so 55660 m at latitude 60. Good for the short steps
// between neighbouring positions, not for long distances.
double metresbetween(double lon1, double lat1, double lon2, double lat2)
{
    const double k = 111320.0;
    const double dx = (lon2 - lon1) * k * std::cos((lat1 + lat2) / 2 * M_PI / 180);
    const double dy = (lat2 - lat1) * k;
    return std::sqrt(dx * dx + dy * dy);
}

// A position the shapes may carry: finite degrees within their range.
bool isplace(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && std::abs(lon) <= 180 && std::abs(lat) <= 90;
}

// One item of a package in time order, numbered by its place.
struct anitem
{
    std::uint32_t assetid;
    // Exactly one of t and p is set. Both point into the vehicles package() has copied, so those
    // vectors must not change while items are in use.
    const tmovementhistory::trip* t;
    const tmovementhistory::period* p;
    std::uint32_t stime;
};

} // namespace

tmovementhistory::tmovementhistory(tsideserver* files, QString scratch, qint64 mapid, std::uint32_t orgid, pushproc push)
    : ffiles(files), fscratch(std::move(scratch)), fmapid(mapid), forgid(orgid), fpush(std::move(push))
{
    fworker = std::make_unique<tdemojobworker<job>>([this](const job& j) { deliver(j); });
}

// Stops the worker before the members go, since a running job reads the history and uses the side
// server and the push callback through this object.
tmovementhistory::~tmovementhistory()
{
    fworker->stop();
}

// Builds each day without the lock and swaps the finished map in at the end, so a reader sees the
// old history or the new one, never a mixture. A day is an opening parked period followed by pairs
// of trip and parked period, the last pair being timed backwards from nowutc.
std::vector<tdemovehicle> tmovementhistory::simulate(const std::vector<tdemovehicle>& vehicles, std::uint32_t seed,
                                                    double nowutc)
{
    std::map<std::uint32_t, vehicle> made;
    std::vector<tdemovehicle> parked;
    for (const tdemovehicle& live : vehicles) {
        // A fleet of its own drives the vehicle along its road, only while a trip runs.
        tdemofleet drive(seed + live.assetid, int(live.road) + 1, live.assetid);
        // Multiplying by an odd constant modulo 2^32 is one to one, so two assets never seed this
        // generator alike.
        std::mt19937 random(seed ^ (live.assetid * 2654435761u));
        std::uniform_int_distribution<int> triplength(20 * 60, 70 * 60), stoplength(2 * 60, 5 * 60),
            parkedlength(20 * 60, 90 * 60), stopafter(6 * 60, 25 * 60), lasttriplength(35 * 60, 50 * 60);
        vehicle v;
        v.device = live.device;
        v.devtype = live.devtype;
        double t = nowutc - 1.0;
        const double end = nowutc;
        auto seconds = [](int s) { return s / kday; };
        // The last vehicle of the private fleet plays this asset. The result refers into the
        // fleet, so its values change with drive.advance().
        auto here = [&drive]() -> const tdemovehicle& { return drive.vehicles().back(); };
        // Records the vehicle where it stands now. A heading of 359.6 rounds to 360 and is stored
        // as 0; the odometer drops the part of a kilometre, so 12999 m is stored as 12.
        auto addposition = [&](double at, int speed, bool ignition) {
            const tdemovehicle& d = here();
            const position p{date2int(at), d.lon, d.lat, speed, int(std::lround(d.heading)) % 360, ignition,
                             int(v.metres / 1000)};
            // One position per second: a later one of the same second replaces it.
            if (!v.positions.empty() && v.positions.back().dateid == p.dateid)
                v.positions.back() = p;
            else
                v.positions.push_back(p);
        };
        // The day opens parked, part way through a parked period.
        {
            period p;
            p.stime = date2int(t);
            p.lon = here().lon;
            p.lat = here().lat;
            addposition(t, 0, false);
            t += seconds(std::uniform_int_distribution<int>(5 * 60, 60 * 60)(random));
            p.etime = date2int(std::min(t, end));
            v.periods.push_back(p);
        }
        // The day ends parked: the vehicle sets off again once the live
        // positions come in, from where it stopped. Its last trip is one of
        // some length within the recorders' last hour, so that its video can
        // still be replayed; the trips before it end in time for it.
        const double lastarrival = end - seconds(kminparked);
        // The last trip takes 35 to 50 minutes and ends 5 minutes before the end, so it sets off
        // 40 to 55 minutes before the present.
        const double laststart = lastarrival - seconds(lasttriplength(random));
        for (;;) {
            // With 10 minutes or less left before the last departure no other trip is fitted in,
            // and this pass makes the last one. An earlier trip thus has room for more than 8
            // minutes, as it is due to end 2 minutes before laststart.
            const bool final = t + seconds(10 * 60) >= laststart;
            if (final) {
                // The parked period running lasts until the last trip sets off.
                t = std::max(t, laststart);
                v.periods.back().etime = date2int(t);
            }
            trip tr;
            tr.stime = date2int(t);
            tr.slon = here().lon;
            tr.slat = here().lat;
            tr.sodo = int(v.metres / 1000);
            const double length = seconds(triplength(random));
            // The 2 minutes kept free absorb the final 30 s step, which may run past tripend, and
            // still leave a parked period longer than kminperiod.
            const double tripend = final ? lastarrival : std::min(laststart - seconds(2 * 60), t + length);
            double nextstop = t + seconds(stopafter(random));
            addposition(t, 0, true);
            while (t < tripend) {
                // A stop begins only with more than 8 minutes left. It lasts 5 minutes at most
                // plus the rest of a 60 s step, so it cannot carry the trip past its end.
                if (t >= nextstop && tripend - t > seconds(8 * 60)) {
                    period s;
                    s.stoptype = 1;
                    s.stime = date2int(t);
                    s.lon = here().lon;
                    s.lat = here().lat;
                    const double stopend = t + seconds(stoplength(random));
                    while (t < stopend) {
                        // Standing still is recorded once a minute. A stop drawn as 150 s ends at
                        // the third step, after 180 s.
                        t += seconds(60);
                        addposition(t, 0, true);
                    }
                    s.etime = date2int(t);
                    v.periods.push_back(s);
                    ++tr.stops;
                    nextstop = t + seconds(stopafter(random));
                    continue;
                }
                // Copied before the fleet moves, because here() refers to the moving vehicle. Read
                // afterwards, both ends of the step would be the same place and no distance would
                // add up.
                const double lon = here().lon, lat = here().lat;
                drive.advance(kstep);
                t += seconds(kstep);
                v.metres += metresbetween(lon, lat, here().lon, here().lat);
                const int speed = int(std::lround(here().speedkmh));
                tr.maxspeed = std::max(tr.maxspeed, speed);
                // Speeds are summed over driving steps alone, so the average made of them in
                // package() leaves stops out.
                tr.speedsum += speed;
                ++tr.speedcount;
                addposition(t, speed, true);
            }
            tr.etime = date2int(t);
            tr.elon = here().lon;
            tr.elat = here().lat;
            tr.eodo = int(v.metres / 1000);
            v.trips.push_back(tr);
            period p;
            p.stime = tr.etime;
            p.lon = tr.elon;
            p.lat = tr.elat;
            // Falls in the same second as the trip's last position and replaces it, so the trip
            // ends with speed 0 and the ignition off.
            addposition(t, 0, false);
            // Parking is cut off at laststart: a draw of 90 minutes with 30 left gives 30, and the
            // next pass makes the last trip.
            t = final ? end : std::min(laststart, t + seconds(parkedlength(random)));
            p.etime = date2int(t);
            v.periods.push_back(p);
            if (final)
                break;
        }
        if (v.periods.back().etime < date2int(end))
            v.periods.back().etime = date2int(end);
        // A copy of the live vehicle that takes over the place on the road; fields not set here
        // keep their live values.
        tdemovehicle where = live;
        const tdemovehicle& d = here();
        where.road = d.road;
        where.segment = d.segment;
        where.along = d.along;
        where.forward = d.forward;
        where.lon = d.lon;
        where.lat = d.lat;
        where.heading = d.heading;
        where.speedkmh = d.speedkmh;
        parked.push_back(where);
        made[live.assetid] = std::move(v);
    }
    // A vehicle missing from the list loses its history here. livetrip is false for the new
    // entries, so the next append() opens a trip.
    std::lock_guard g(flock);
    fvehicles = std::move(made);
    return parked;
}

// Adds one live reading under the lock; an asset not seen before gets an empty entry. The first
// call for a vehicle opens its live trip and ends the parked period before it, and later calls
// move that trip's end forward.
void tmovementhistory::append(const tdemovehicle& live, double utc)
{
    std::lock_guard g(flock);
    vehicle& v = fvehicles[live.assetid];
    v.device = live.device;
    v.devtype = live.devtype;
    const std::uint32_t now = date2int(utc);
    // Measured while the last entry is still the previous position. Without one the distance stays
    // as it is.
    if (!v.positions.empty())
        v.metres += metresbetween(v.positions.back().lon, v.positions.back().lat, live.lon, live.lat);
    const int speed = int(std::lround(live.speedkmh));
    const position p{now, live.lon, live.lat, speed, int(std::lround(live.heading)) % 360, true, int(v.metres / 1000)};
    // A reading in the same second as the last position, or earlier, takes its place, so that a
    // second is not listed twice.
    if (!v.positions.empty() && v.positions.back().dateid >= now)
        v.positions.back() = p;
    else
        v.positions.push_back(p);
    if (!v.livetrip) {
        // The live trip starts when and where the simulated day left the
        // vehicle parked, or at this position when the day ended otherwise;
        // always after the last trip ended, so that its start never shares
        // a second with that trip's end (the list would interleave the two).
        std::uint32_t start = now;
        double slon = live.lon, slat = live.lat;
        // True when the newest thing known is a parked period. A trip that ended after that period
        // began would mean the vehicle has driven since.
        const bool wasparked = !v.periods.empty() && v.periods.back().stoptype == 3 &&
                               (v.trips.empty() || v.trips.back().etime <= v.periods.back().stime);
        if (wasparked) {
            // Parked until 12:00:00 and first heard at 12:00:20, the vehicle gets a trip that
            // starts at 12:00:00 at the parked place, so the way covered in those 20 s belongs to
            // the trip.
            start = std::min(now, v.periods.back().etime);
            slon = v.periods.back().lon;
            slat = v.periods.back().lat;
        } else if (!v.periods.empty()) {
            start = std::max(start, v.periods.back().etime);
        }
        if (!v.trips.empty() && start <= v.trips.back().etime)
            start = date2int(int2date(v.trips.back().etime) + 1.0 / kday);
        // The parked period now ends where the trip begins, without gap or overlap. What is left
        // of it is dropped when too short: 45 s goes, 90 s stays.
        if (wasparked) {
            v.periods.back().etime = start;
            if (secondsbetween(v.periods.back().stime, start) < kminperiod)
                v.periods.pop_back();
        }
        trip t;
        t.stime = start;
        t.slon = slon;
        t.slat = slat;
        t.sodo = int(v.metres / 1000);
        v.trips.push_back(t);
        v.livetrip = true;
        // The trip's route begins at its start.
        if (start < now && isplace(slon, slat)) {
            // Takes ignition, heading and odometer from the current reading. When start equals
            // now, that reading is itself the route's first point.
            position first = p;
            first.dateid = start;
            first.lon = slon;
            first.lat = slat;
            first.speed = 0;
            // The current reading is already in the list, so appending would put the start after
            // it and break the time order. A position already held for that second is kept.
            auto at = std::lower_bound(v.positions.begin(), v.positions.end(), start,
                                       [](const position& x, std::uint32_t d) { return x.dateid < d; });
            if (at == v.positions.end() || at->dateid != start)
                v.positions.insert(at, first);
        }
    }
    // Taken after the push above, which may move the trips in memory. The end is held at or after
    // the start, because a start moved past the last trip's end can lie after now.
    trip& t = v.trips.back();
    t.etime = std::max(t.stime, now);
    t.elon = live.lon;
    t.elat = live.lat;
    t.eodo = int(v.metres / 1000);
    t.maxspeed = std::max(t.maxspeed, speed);
    t.speedsum += speed;
    ++t.speedcount;
}

// Hands out a copy made under the lock, so the caller can read it while positions still come in.
// An unknown asset gives an empty vehicle, not an error.
tmovementhistory::vehicle tmovementhistory::kept(std::uint32_t assetid) const
{
    std::lock_guard g(flock);
    const auto it = fvehicles.find(assetid);
    return it == fvehicles.end() ? vehicle() : it->second;
}

// Returns nothing for a message that is no movement request. A valid one is only acknowledged
// here; its result is pushed later with the same reqid, which ties the two together.
std::optional<QStringList> tmovementhistory::answer(const thubserver::Received& r)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    if (mdata.left(2) != packmsgid(ccmaprequest) || getxmltag(mdata, QStringLiteral("DATAID")) != QLatin1String("MOVEMENTDATA"))
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString body = thubserver::requestData(mdata);
    job j;
    j.connection = r.connection;
    j.reqid = getxmltag(body, QStringLiteral("reqid"));
    j.queue = getxmltag(body, QStringLiteral("nqueue"));
    if (!plainname(j.queue))
        j.queue = QStringLiteral("NOTIFYCTRL");
    j.prefix = getxmltag(body, QStringLiteral("PFN"));
    j.start = getxmltag(body, QStringLiteral("startdate")).toUInt();
    j.end = getxmltag(body, QStringLiteral("enddate")).toUInt();
    QStringList ids;
    expandxml(getxmltag(body, QStringLiteral("assets")), ids);
    // toUInt() gives 0 for text that is no number, so such entries are left out along with a
    // literal 0.
    for (const QString& id : ids)
        if (const std::uint32_t a = id.trimmed().toUInt())
            j.assets << a;
    // A start equal to the end is allowed. The prefix is checked before the request is accepted
    // because package() makes file names of it and throws on one that is not plain.
    if (!plainname(j.prefix) || j.assets.isEmpty() || j.end < j.start)
        return QStringList{thubserver::dataElement(
            rid, rno, packmsgid(crerror),
            addxmltag(addxmltag(QString(), QStringLiteral("reqid"), j.reqid), QStringLiteral("errmsg"),
                      QStringLiteral("The movement request is not valid")))};
    fworker->push(j);
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString())};
}

void tmovementhistory::waitidle()
{
    fworker->waitidle();
}

// Runs on the worker. An exception from package() goes to the request's queue as an error with its
// reqid, so the client is not left waiting for a result.
void tmovementhistory::deliver(const job& j)
{
    QString name;
    QByteArray data;
    try {
        data = package(j.prefix, j.assets, j.start, j.end);
        // Locked after package() has returned, because package() takes flock itself and one thread
        // must not lock a std::mutex twice. The counter gives each package its own name:
        // movements1.zip, then movements2.zip.
        std::lock_guard g(flock);
        name = QStringLiteral("movements%1.zip").arg(++fpackages);
    } catch (const std::exception& e) {
        fpush(j.connection, {thubserver::dataElement(
                                j.queue, 0, packmsgid(crerror),
                                addxmltag(addxmltag(QString(), QStringLiteral("reqid"), j.reqid), QStringLiteral("errmsg"),
                                          QStringLiteral("The movement data could not be made: ") +
                                              QString::fromUtf8(e.what())))});
        return;
    }
    // The file is in place before the result names it; the other way round the client could ask
    // for it too early.
    ffiles->setFile(name, data);
    QString result = addxmltag(QString(), QStringLiteral("reqid"), j.reqid);
    result = addxmltag(result, QStringLiteral("A"), QStringLiteral("0"));
    result = addxmltag(result, QStringLiteral("B"), ffiles->address());
    result = addxmltag(result, QStringLiteral("C"), name);
    fpush(j.connection, {thubserver::dataElement(j.queue, 0, packmsgid(crrequestresult), result)});
}

// Writes the chosen history into a scratch database and two shapefiles, then packs them. Trips and
// periods that overlap the asked time are written whole, while rows of the positions table are cut
// to it. An asset without history adds no movement rows and causes no error.
QByteArray tmovementhistory::package(const QString& prefix, const QList<std::uint32_t>& assets, std::uint32_t start,
                                     std::uint32_t end) const
{
    if (!plainname(prefix))
        throw std::runtime_error("the table prefix is not plain");
    std::map<std::uint32_t, vehicle> chosen;
    {
        std::lock_guard g(flock);
        for (std::uint32_t a : assets) {
            const auto it = fvehicles.find(a);
            if (it != fvehicles.end())
                chosen[a] = it->second;
        }
    }
    QDir().mkpath(fscratch);
    const QString base = fscratch + QLatin1Char('/') + prefix;
    // A database left by an earlier package of the same prefix would already hold these tables,
    // and CREATE TABLE would fail.
    QFile::remove(base + QStringLiteral(".db"));
    vo::db::Database src;
    src.setFileName(base + QStringLiteral(".db"));
    src.open();
    src.execute(QStringLiteral(
        "CREATE TABLE maptrips (UID integer, assetid integer, stime integer, etime integer, slocationlong double,"
        " slocationlat double, elocationlong double, elocationlat double, slocationdesc varchar(512),"
        " elocationdesc varchar(512), sodo integer, eodo integer, stationarycnt integer, eventcnt integer,"
        " gpsunlockcnt integer, maxspeed integer, avespeed integer)"));
    src.execute(QStringLiteral(
        "CREATE TABLE mapstationary (UID integer, assetid integer, stime integer, etime integer, stoptype integer,"
        " locationlong double, locationlat double, locationdesc varchar(512))"));
    src.execute(QStringLiteral(
        "CREATE TABLE mapmovesummary (UID integer, assetid integer, tripobjtype integer, timeref integer,"
        " stime integer, etime integer, sloclong double, sloclat double, eloclong double, eloclat double,"
        " slocationdesc varchar(512), elocationdesc varchar(512), sodo integer, eodo integer, stationarycnt integer,"
        " eventcnt integer, gpsunlockcnt integer, maxspeed integer, avespeed integer)"));
    src.execute(QStringLiteral(
        "CREATE TABLE positions (assetid integer, deviceid integer, dateid integer, longitude double, latitude double,"
        " speed integer, heading integer, statuscodes varchar(40), statusflag bigint, ignstatus integer,"
        " odometer integer, validodometer boolean, hourmeter integer, validhours boolean, gleftright integer,"
        " gfrontback integer, gtopbottom integer)"));
    src.execute(QStringLiteral("CREATE TABLE mapdeviceinfo (deviceid integer, devtype integer)"));
    src.execute(QStringLiteral(
        "CREATE TABLE videoreflist (assetid integer, deviceid integer, requestref integer, sdate integer,"
        " edate integer, comment varchar(100), activatedate integer)"));
    src.execute(QStringLiteral(
        "CREATE TABLE videofiles (assetid integer, deviceid integer, requestref integer, downloadref integer,"
        " sdate integer, edate integer, channel integer, filename varchar(100), status integer, resultstatus integer,"
        " lasterrorcode integer, lasttimestamp integer, deletedate integer, ownertype integer, ownerref integer,"
        " assetname varchar(50), orgname varchar(50), serialno varchar(30), orgid integer, appdata varchar(100))"));

    // Trips and periods in time order, numbered from 1.
    std::vector<anitem> items;
    for (const auto& [a, v] : chosen) {
        // Asked for 10:00 to 11:00, this takes a trip from 9:30 to 10:00 and leaves out one that
        // starts at 11:01.
        for (const trip& t : v.trips)
            if (t.etime >= start && t.stime <= end)
                items.push_back({a, &t, nullptr, t.stime});
        for (const period& p : v.periods)
            if (p.etime >= start && p.stime <= end)
                items.push_back({a, nullptr, &p, p.stime});
    }
    // At equal start times a trip sorts before a period, so a stop that begins in the same second
    // finds its trip already numbered.
    std::stable_sort(items.begin(), items.end(), [](const anitem& x, const anitem& y) {
        return x.stime != y.stime ? x.stime < y.stime : (x.p != nullptr) < (y.p != nullptr);
    });

    QString error;
    const QList<sf::afield> routefields{{QStringLiteral("RType"), sf::fieldtype::integer, 4, 0},
                                        {QStringLiteral("RouteNo"), sf::fieldtype::integer, 11, 0}};
    QList<sf::afield> pointfields = routefields;
    pointfields << sf::afield{QStringLiteral("PDate"), sf::fieldtype::integer, 11, 0};
    auto routes = sf::ShapeFile::create(base + QStringLiteral("_TripRoute"), sf::starc, routefields, false, &error);
    auto points = sf::ShapeFile::create(base + QStringLiteral("_TripRoutePts"), sf::stpoint, pointfields, false, &error);
    if (!routes || !points)
        throw std::runtime_error(error.toStdString());

    // One transaction around the inserts spares SQLite a commit for each row.
    src.execute(QStringLiteral("BEGIN"));
    vo::db::Statement trips(src, QStringLiteral("INSERT INTO maptrips VALUES (?,?,?,?,?,?,?,?,'','',?,?,?,0,0,?,?)"));
    vo::db::Statement stops(src, QStringLiteral("INSERT INTO mapstationary VALUES (?,?,?,?,?,?,?,'')"));
    vo::db::Statement summary(src, QStringLiteral(
                                       "INSERT INTO mapmovesummary VALUES (?,?,?,?,?,?,?,?,?,?,'','',?,?,?,0,0,?,?)"));
    // Reuses a prepared statement: SQLite takes no new bindings on a stepped statement until it is
    // reset. Parameters count from 1, the list from 0.
    auto run = [](vo::db::Statement& s, const QVariantList& values) {
        s.reset();
        for (int i = 0; i < values.size(); ++i)
            s.bind(i + 1, values[i]);
        s.step();
    };
    // Trips and parked periods are numbered; a stop inside a trip carries
    // its trip's number, which is how a trip finds its stops.
    int uid = 0;
    // The newest trip number per asset, since trips of several assets are interleaved in time.
    // Trip, stop, parking and trip of one asset get 1, 1, 2 and 3.
    std::map<std::uint32_t, int> tripof;
    for (const anitem& it : items) {
        const qint64 a = it.assetid;
        if (it.p && it.p->stoptype == 1) {
            const auto trip = tripof.find(it.assetid);
            if (trip == tripof.end())
                continue; // a stop of no trip in the period: nothing could show it
            const period& p = *it.p;
            run(stops, {trip->second, a, qint64(p.stime), qint64(p.etime), p.stoptype, p.lon, p.lat});
            run(summary, {trip->second, a, p.stoptype, qint64(p.stime), qint64(p.stime), qint64(p.etime), p.lon,
                          p.lat, p.lon, p.lat, 0, 0, 0, 0, 0});
            continue;
        }
        ++uid;
        if (it.t)
            tripof[it.assetid] = uid;
        if (it.t) {
            const trip& t = *it.t;
            const int ave = t.speedcount ? int(std::lround(t.speedsum / t.speedcount)) : 0;
            run(trips, {uid, a, qint64(t.stime), qint64(t.etime), t.slon, t.slat, t.elon, t.elat, t.sodo, t.eodo, t.stops,
                        t.maxspeed, ave});
            // A trip has two summary rows, type 0 placed at its start and type 2 at its end.
            // Ordered by timeref, a trip from 9:00 to 9:40 with a stop at 9:20 reads start, stop,
            // end.
            for (int type : {0, 2})
                run(summary, {uid, a, type, qint64(type == 0 ? t.stime : t.etime), qint64(t.stime), qint64(t.etime),
                              t.slon, t.slat, t.elon, t.elat, t.sodo, t.eodo, t.stops, t.maxspeed, ave});
            sf::ashape line;
            line.type = sf::starc;
            std::vector<sf::apoint> path;
            // Takes the positions of the whole trip, even those outside the asked time, so the
            // route is not cut at its edge. Line and points carry the trip's number as RouteNo,
            // which ties them to its row in maptrips.
            for (const position& p : chosen[it.assetid].positions)
                if (p.dateid >= t.stime && p.dateid <= t.etime && isplace(p.lon, p.lat)) {
                    path.push_back({p.lon, p.lat});
                    const int id = points->addshape([&] {
                        sf::ashape s;
                        s.type = sf::stpoint;
                        s.parts = {{{p.lon, p.lat}}};
                        return s;
                    }());
                    points->setnumber(id, 0, 1);
                    points->setnumber(id, 1, uid);
                    points->setnumber(id, 2, p.dateid);
                }
            // A line needs two points. With fewer positions the route becomes a straight line from
            // the trip's start to its end, if both are real places.
            if (path.size() < 2 && isplace(t.slon, t.slat) && isplace(t.elon, t.elat))
                path = {{t.slon, t.slat}, {t.elon, t.elat}};
            line.parts = {path};
            const int id = routes->addshape(line);
            routes->setnumber(id, 0, 1);
            routes->setnumber(id, 1, uid);
        } else {
            const period& p = *it.p;
            run(stops, {uid, a, qint64(p.stime), qint64(p.etime), p.stoptype, p.lon, p.lat});
            run(summary, {uid, a, p.stoptype, qint64(p.stime), qint64(p.stime), qint64(p.etime), p.lon, p.lat, p.lon,
                          p.lat, 0, 0, 0, 0, 0});
        }
    }
    vo::db::Statement positions(src, QStringLiteral(
                                         "INSERT INTO positions VALUES (?,?,?,?,?,?,?,?,?,?,?,'True',0,'False',0,0,0)"));
    vo::db::Statement devices(src, QStringLiteral("INSERT INTO mapdeviceinfo VALUES (?,?)"));
    for (const auto& [a, v] : chosen) {
        run(devices, {qint64(v.device), v.devtype});
        for (const position& p : v.positions)
            if (p.dateid >= start && p.dateid <= end)
                run(positions, {qint64(a), qint64(v.device), qint64(p.dateid), p.lon, p.lat, p.speed, p.heading,
                                QString(), qint64(p.ignition ? 1 : 0), p.ignition ? 1 : 0, p.odometer});
    }

    // The stored-video requests of the listed vehicles that touch the period,
    // one row each, and every channel file of them.
    if (const tstoredvideoservice* store = fstoredvideos.load()) {
        const QString app = store->appdata();
        vo::db::Statement refs(src, QStringLiteral("INSERT INTO videoreflist VALUES (?,?,?,?,?,?,?)"));
        vo::db::Statement files(src, QStringLiteral(
                                         "INSERT INTO videofiles VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        // Tests the asked assets, not the copied vehicles, so a vehicle without movement history
        // still has its videos listed.
        const auto touches = [&](const tstoredvideorequest& q) {
            return assets.contains(q.assetid) && q.sdate <= end && q.edate >= start;
        };
        for (const tstoredvideorequest& q : store->requests(touches)) {
            run(refs, {qint64(q.assetid), qint64(q.deviceid), qint64(q.requestref), qint64(q.sdate), qint64(q.edate),
                       q.comment, qint64(q.activatedate)});
            for (const tstoredvideochannel& c : q.channels)
                run(files, {qint64(q.assetid), qint64(q.deviceid), qint64(q.requestref), qint64(c.downloadref),
                            qint64(q.sdate), qint64(q.edate), int(c.channel),
                            c.filename.isEmpty() ? QStringLiteral(" ") : c.filename, int(c.status), int(c.result),
                            int(c.error), qint64(c.lasttimestamp), qint64(c.deletedate), int(q.ownertype),
                            qint64(q.ownerref), q.assetname, q.orgname, q.serialno, qint64(q.orgid), app});
        }
    }
    src.execute(QStringLiteral("COMMIT"));
    // Closed before the packing below reads the files back from the scratch folder.
    routes->close();
    points->close();

    QString mapinfo;
    // One element serves all the assets, as they share one map. The map's id is written in
    // upper-case hexadecimal: 255 becomes FF.
    const QString element = buildxmlstr({buildxmlstr({QString::number(fmapid, 16).toUpper()}, QStringLiteral("MAP")),
                                         QString(), QString::number(forgid)},
                                        QStringLiteral("MD"));
    for (std::uint32_t a : assets)
        mapinfo = addxmltag(mapinfo, QString::number(a), element);
    const QString ndx = addxmltag(
        QString(), QStringLiteral("positions"),
        buildxmlstr({addxmltag(addxmltag(QString(), QStringLiteral("ndxname"), QStringLiteral("NDX1")),
                               QStringLiteral("ndxcol"), QStringLiteral("assetid,dateid"))},
                    QStringLiteral("NV")));
    QString user = addxmltag(QString(), QStringLiteral("PFN"), prefix);
    user = addxmltag(user, QStringLiteral("DBtype"), QStringLiteral("0"));
    user = addxmltag(user, QStringLiteral("NDX"), ndx);
    // No target is given, so the bytes are fetched with packagedata() after closepackage(). The
    // tables are read through src, which therefore stays open until then.
    adbpackager out(nullptr, user);
    out.packagetxt = addxmltag(QString(), QStringLiteral("MAPINFO"), mapinfo);
    for (const char* name :
         {"maptrips", "mapstationary", "mapmovesummary", "positions", "mapdeviceinfo", "videoreflist", "videofiles"}) {
        vo::db::Table t(&src);
        t.setTableName(QLatin1String(name));
        t.open();
        out.addtable(&t, prefix, QString(), QLatin1String(name));
    }
    // A shapefile is three files of one base name: shapes, their index and the field table.
    // Readers need them side by side, so the names are kept in the package.
    for (const char* kind : {"_TripRoute", "_TripRoutePts"})
        for (const char* ext : {".shp", ".shx", ".dbf"}) {
            const QString file = prefix + QLatin1String(kind) + QLatin1String(ext);
            out.addfilefile(fscratch + QLatin1Char('/') + file, file);
        }
    out.closepackage();
    src.close();
    return out.packagedata();
}
