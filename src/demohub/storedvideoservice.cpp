/*
 * Keeps an in-memory store of stored-video requests with their channels, answers a client's
 * requests about them and plays out downloads against a clock. seed fills the store and sets the
 * reference counters, so it comes before the rest. answer sorts a request by command and DATAID
 * and hands it to table, change, download or addchannels. The last three alter the store, and
 * advance later moves running downloads on, reports finished files through the file callback and
 * pushes notices. The store, counters, clock and callbacks share one lock, and notices go out
 * after it is released.
 */
#include "demohub/storedvideoservice.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "demohub/wirebytes.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// A small generator of its own, so a seed always gives the same store.
struct tsvrandom
{
    // Unsigned, so the multiplication in next wraps at 32 bits by definition and gives the same
    // sequence on every platform.
    std::uint32_t state;
    // Returns 0 to range - 1; range must not be 0. The low eight bits of the state are dropped
    // because in a generator of this kind they repeat after short cycles. What is left has 24
    // bits, so a range above 16777216 would not be covered.
    std::uint32_t next(std::uint32_t range)
    {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xFFFFFF) % range;
    }
};

// The day sits above bit 17 and the second of the day below it, so packed times compare in time
// order as plain integers. The second must stay under 131072; 86399 fits. Day 1, second 1 gives
// 131073.
std::uint32_t svpack(std::uint32_t day, std::uint32_t second)
{
    return (day << 17) | second;
}

// Turns a packed time into the 64-bit form kept in lasttimestamp. change reads it back with
// MSDN_2_date and the same flag, so the two calls must stay a pair.
std::uint64_t svstamp(std::uint32_t packed)
{
    return std::uint64_t(date_2_MSDN(int64structure(packed, 0), true));
}

// The packed time a fraction of the way from sdate to edate.
std::uint32_t svpartway(std::uint32_t sdate, std::uint32_t edate, double fraction)
{
    // The way is measured on real dates, not on packed values: a day is 131072 packed units but
    // 86400 seconds, so plain arithmetic on packed values would go wrong over midnight. The clamp
    // keeps the result between the two ends.
    const TDateTime from = int2date(sdate), to = int2date(edate);
    return date2int(from + (to - from) * std::clamp(fraction, 0.0, 1.0));
}

// The numbering of the seeded requests: a slot per day (kept for longer than
// the store shows), room for the largest fleet, up to three requests a
// vehicle a day, four channels a request.
constexpr std::uint32_t ksvdayslots = 1000, ksvmaxassets = 10000, ksvfirstref = 100000;
// New requests and channels: a range of their own above the seeded ones.
constexpr std::uint32_t ksvfirstnewref = 200000000, ksvnewrefspan = 1800000000;

// seed picks from these with next(6), so the number there must follow the number of entries here.
// Changing the order changes the comments that a given seed produces.
const char* const ksvcomments[] = {"Incident review", "Driver check", "O'Brien's van", "Customer complaint",
                                   "Depot gate", "Near miss"};

} // namespace

// Until setclock replaces it, the clock is the wall time in milliseconds, the unit that
// kdownloadms is compared with.
tstoredvideoservice::tstoredvideoservice(QString scratch)
    : fscratch(std::move(scratch)), fclock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// The notices go out under this fixed rid with rno 0, since they answer no request of the client.
QString tstoredvideoservice::notifyrid()
{
    return QStringLiteral("VIDEODWNMSG");
}

// Set under the lock because pushout copies the function under the same lock, possibly from
// another thread.
void tstoredvideoservice::setpush(apush push)
{
    std::lock_guard g(flock);
    fpush = std::move(push);
}

// The clock is called while the lock is held, in startdownload and advance, so it must not call a
// method here that takes the lock. Downloads already running keep the start time they got from the
// former clock.
void tstoredvideoservice::setclock(aclock clock)
{
    std::lock_guard g(flock);
    fclock = std::move(clock);
}

// Takes no lock itself although it reads members that seed writes; the callers in this code
// already hold it.
QString tstoredvideoservice::appdata() const
{
    return QStringLiteral("<IPs><D-1>%1</D-1></IPs><PORT>%2</PORT>").arg(fvideoaddress).arg(fvideoport);
}

// Replaces the whole store, so changes and requests made since the last seeding are gone. The same
// seed value, order of assets, users and day give the same requests and references again. The
// numbering has room for 10000 assets; a larger fleet would make references of different days
// collide.
void tstoredvideoservice::seed(const std::vector<tstoredvideoasset>& assets, std::uint32_t orgid,
                               const QString& orgname, const std::vector<std::uint32_t>& users, std::uint32_t gmtnow,
                               std::uint32_t seedvalue, const QString& videoaddress, quint16 videoport,
                               const afile& onfile)
{
    // Held for the whole seeding, including the calls of onfile below. Here that callback must not
    // call back into a method that takes the lock, whereas advance calls it with the lock
    // released.
    std::lock_guard g(flock);
    fstore.clear();
    fassets = assets;
    fonfile = onfile;
    fvideoaddress = videoaddress;
    fvideoport = videoport;
    // Undoes svpack: the mask 0x1FFFF keeps the low 17 bits, the second of the day.
    const std::uint32_t today = gmtnow >> 17, nowsecond = gmtnow & 0x1FFFF;
    // The states a channel can show, taken in turn.
    struct state
    {
        std::uint8_t status, result, error;
    };
    // The order and number of these entries belong to what a restart reproduces: a change here
    // gives other states to references that a client already knows.
    const state states[] = {{mdscompleted, mdrdownloaded, 0}, {mdsdownloading, mdrdownloading, 0},
                            {mdscompleted, mdrnodata, 0},     {mdscompleted, mdrerror, 6},
                            {mdscompleted, mdrerror, 14},     {mdsavailable, mdrdownloading, 8},
                            {mdscompleted, mdrdownloaded, 0}, {mdsindexing, mdrdownloading, 0}};
    // The recordings are the service's own: a vehicle's requests of a day and
    // their references follow from the seed, the vehicle's place in the fleet
    // and the day alone, never from the moment the hub started, so that a
    // reference a client kept names the same recording after a restart.
    for (std::size_t index = 0; index < assets.size(); ++index) {
        // The position in the list, not the asset's id, goes into the generator and the
        // references, so reordering the fleet renumbers its recordings.
        const tstoredvideoasset& a = assets[index];
        // The test lowers back before the body runs, so the body sees 6 down to 0: the oldest of
        // seven days first, today last. An ordinary countdown to >= 0 would not end with an
        // unsigned type.
        for (std::uint32_t back = 7; back-- > 0;) {
            const std::uint32_t day = today - back;
            // Slots are used again after 1000 days: days 45123 and 46123 both give slot 123. The
            // store shows seven days, so two days in it do not share a slot.
            const std::uint32_t slot = day % ksvdayslots;
            // Each vehicle and day gets a generator of its own, so adding a vehicle at the end or
            // moving on a day leaves the other recordings as they were. The products wrap at 32
            // bits on purpose of the mixing.
            tsvrandom rnd{(seedvalue * 2654435761u) ^ (day * 40503u) ^ (std::uint32_t(index) * 2246822519u)};
            // The value is not used but the draw moves the state on; without it the draws below
            // would shift and the seeded recordings would change.
            rnd.next(2);
            // Spreads the starting state over days and vehicles. Day 10 and index 1 give (50 + 3)
            // % 8 = 5, so that vehicle's first channel takes the sixth state.
            std::size_t turn = (day * 5 + index * 3) % std::size(states);
            // Gives 0 to 3 requests, which fits the four numbers that requestref sets aside for a
            // vehicle and day.
            const std::uint32_t count = rnd.next(4);
            std::vector<std::uint32_t> starts;
            for (std::uint32_t k = 0; k < count; ++k)
                starts.push_back(rnd.next(86000));
            // k becomes part of the reference, so sorting makes the references of a day rise with
            // the start time.
            std::sort(starts.begin(), starts.end());
            for (std::uint32_t k = 0; k < starts.size(); ++k) {
                const std::uint32_t second = starts[k];
                tstoredvideorequest r;
                r.deviceid = a.deviceid;
                // With slot 123, index 2 and k 1 this is 100000 + (1230000 + 2) * 4 + 1 = 5020009.
                // The largest value, slot 999, index 9999 and k 3, is 40099999.
                r.requestref = ksvfirstref + (slot * std::uint32_t(ksvmaxassets) + std::uint32_t(index)) * 4 + k;
                r.sdate = svpack(day, second);
                // One to five minutes long, cut at the last second of the day. Start and end thus
                // share a day, which the division further down relies on.
                r.edate = svpack(day, std::min<std::uint32_t>(86399, second + 60 * (1 + rnd.next(5))));
                r.assetid = a.assetid;
                r.orgid = orgid;
                r.ownertype = aotuser;
                // With no users the owner is 0 and no number is drawn, so the comment and channel
                // count that follow differ from those of a store seeded with users.
                r.ownerref = users.empty() ? 0 : users[rnd.next(std::uint32_t(users.size()))];
                r.activatedate = r.edate;
                r.assetname = a.name;
                r.orgname = orgname;
                r.serialno = a.unitid;
                r.comment = QLatin1String(ksvcomments[rnd.next(6)]);
                // Drawn before the time check, so a request left out now gets the same values when
                // the store is seeded later that day. A start at second 43200 appears once
                // nowsecond reaches 44100. As the starts are sorted, after one that is too late
                // the rest of today's are left out too.
                const std::uint32_t channels = 1 + rnd.next(4);
                // A request of today is asked for a quarter of an hour after
                // its start at the earliest: a later one does not exist yet.
                if (back == 0 && second + 900 > nowsecond)
                    continue;
                for (std::uint32_t c = 1; c <= channels; ++c) {
                    // turn runs on over the requests of the same vehicle and day, so its next
                    // request starts with the state after the last one used.
                    const state& st = states[turn++ % std::size(states)];
                    tstoredvideochannel ch;
                    // Four numbers a request, one a channel: request 5020009 owns 20080036 to
                    // 20080039. The highest seeded value is 160399999, below the range for new
                    // references.
                    ch.downloadref = r.requestref * 4 + (c - 1);
                    ch.channel = std::uint8_t(c);
                    ch.status = st.status;
                    ch.result = st.result;
                    ch.error = st.error;
                    // Of the seeded channels, those shown as downloaded get a file name, and
                    // onfile is told of each so that the file can exist behind the name.
                    if (st.status == mdscompleted && st.result == mdrdownloaded) {
                        ch.filename = QStringLiteral("sv%1.vvf").arg(ch.downloadref);
                        ch.lasttimestamp = svstamp(r.edate);
                        if (onfile)
                            onfile(ch.filename, a.unitid, int(c), r.sdate, r.edate);
                    } else if (st.status == mdsdownloading || st.status == mdsavailable) {
                        // A third of the span. Plain division of packed values holds because both
                        // ends lie in one day: a span of 300 seconds gives 100 seconds after the
                        // start.
                        ch.lasttimestamp = svstamp(r.sdate + (r.edate - r.sdate) / 3);
                    }
                    r.channels.push_back(ch);
                }
                fstore.push_back(std::move(r));
            }
        }
    }
    // New requests and channels of this run are numbered above every seeded
    // one, from the second the store was made, so that those of an earlier
    // run are not named again by a later one.
    const std::uint32_t fresh = ksvfirstnewref + (today * 86400u + nowsecond) % ksvnewrefspan;
    // Both counters begin at the same number but count requests and channels apart. They are
    // raised before use, so the first reference given out is one above this. The start lies
    // between 200000000 and 1999999999.
    const std::uint32_t requestref = fresh, downloadref = fresh;
    fnextrequestref = requestref;
    fnextdownloadref = downloadref;
}

std::vector<tstoredvideorequest>
tstoredvideoservice::requests(const std::function<bool(const tstoredvideorequest&)>& keep) const
{
    // keep runs with the lock held and must not call back into the service. The rows are copied,
    // so the caller can use them after the store has changed. An empty keep takes them all.
    std::lock_guard g(flock);
    std::vector<tstoredvideorequest> out;
    for (const tstoredvideorequest& r : fstore)
        if (!keep || keep(r))
            out.push_back(r);
    return out;
}

std::optional<QStringList> tstoredvideoservice::answer(const thubserver::Received& r, std::uint32_t userid,
                                                       const apublish& publish)
{
    // The first two characters of mdata are the command and the DATAID tag names the operation;
    // both must match. For anything else nullopt tells the caller that the request is not one for
    // this service.
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const bool istable = command == packmsgid(ccgentablerequest) &&
                       (dataid == QLatin1String("STOREDVIDEOLISTREQUEST") || dataid == QLatin1String("STOREDVIDEOREQUEST"));
    // These six go to change. The text VIDEORERQUEST is compared as it stands, so its spelling
    // must not be tidied. It has no branch of its own in change and is carried out there as a
    // reset.
    const bool func = command == packmsgid(ccfuncrequest) &&
                      (dataid == QLatin1String("VIDEOLOCKCHANGE") || dataid == QLatin1String("VIDEOREMOVE") ||
                       dataid == QLatin1String("VIDEORERQUEST") || dataid == QLatin1String("VIDEORESUME") ||
                       dataid == QLatin1String("VIDEOCOMMENTCHANGE") || dataid == QLatin1String("VIDEOFILESEEN"));
    const bool newrequest = command == packmsgid(ccfuncrequest) && dataid == QLatin1String("VIDEODOWNLOADREQUEST");
    const bool morechannels = command == packmsgid(ccfuncrequest) && dataid == QLatin1String("VIDEOADDTODOWNLOADREQUEST");
    if (!istable && !func && !newrequest && !morechannels)
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    // A missing or unreadable number becomes 0, and a larger one is cut to 16 bits.
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString body = thubserver::requestData(mdata);
    // A failure in a handler, for instance in the database work of table, becomes an error reply
    // with the reason instead of reaching the caller. The handlers lock through guards, so the
    // lock is released on that way out as well.
    try {
        if (newrequest)
            return download(rid, rno, userid, body);
        if (morechannels)
            return addchannels(rid, rno, userid, body);
        if (istable)
            return table(rid, rno, body, dataid == QLatin1String("STOREDVIDEOLISTREQUEST"), publish);
        return change(rid, rno, dataid, body);
    } catch (const std::exception& e) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("The request failed: ") + QString::fromUtf8(e.what()))};
    }
}

// Picks the matching requests, writes them as one row a channel into a work database, packs that
// table and publishes the package. The reply carries no rows, just the server and the file name to
// fetch them from. With list the numbers are level, id, from and to; without it they are asset,
// first day and number of days.
QStringList tstoredvideoservice::table(const QString& rid, quint16 rno, const QString& body, bool list,
                                       const apublish& publish)
{
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    // The prefix goes into the published file name and the package's table name, so it must pass
    // the plain-name check before it is used.
    const QString prefix = getxmltag(body, QStringLiteral("PFN"));
    if (!demowire::plainname(prefix))
        return reply(crerror, QStringLiteral("The request has no valid table prefix"));
    const QString query = getxmltag(body, QStringLiteral("QUERY"));
    // The fourth flag stays false when list is not set, which is why the check below looks at it
    // for a list alone.
    bool ok[4] = {};
    const std::uint32_t rd1 = getxmltag(query, QStringLiteral("rd-1")).toUInt(&ok[0]);
    const std::uint32_t rd2 = getxmltag(query, QStringLiteral("rd-2")).toUInt(&ok[1]);
    const std::uint32_t rd3 = getxmltag(query, QStringLiteral("rd-3")).toUInt(&ok[2]);
    const std::uint32_t rd4 = list ? getxmltag(query, QStringLiteral("rd-4")).toUInt(&ok[3]) : 0;
    if (!ok[0] || !ok[1] || !ok[2] || (list && !ok[3]))
        return reply(crerror, QStringLiteral("Invalid stored video request"));
    std::function<bool(const tstoredvideorequest&)> keep;
    if (list) {
        const std::uint8_t level = std::uint8_t(rd1);
        const std::uint32_t id = rd2, from = rd3, to = rd4;
        // Overlap is enough and the ends count: a request from 10:00 to 10:05 is kept for a window
        // that begins at 10:05. The values are captured by copy, so the filter does not depend on
        // the locals around it.
        keep = [=](const tstoredvideorequest& q) {
            if (q.sdate > to || q.edate < from)
                return false;
            // The system and agent levels leave the id out of account. An unknown level matches
            // nothing, so the client gets an empty table and not an error.
            switch (level) {
            case vrlsystem:
            case vrlagent:
                return true;
            case vrlorg:
                return q.orgid == id;
            case vrluser:
                return q.ownerref == id;
            case vrlasset:
                return q.assetid == id;
            default:
                return false;
            }
        };
    } else {
        // The low 17 bits of rd-2 are dropped, leaving its day. A day count of 0 is taken as 1; a
        // count of 3 covers first to first + 2. A request belongs to the day it starts on.
        const std::uint32_t asset = rd1, first = rd2 >> 17, days = std::max<std::uint32_t>(1, rd3);
        keep = [=](const tstoredvideorequest& q) {
            const std::uint32_t day = q.sdate >> 17;
            return q.assetid == asset && day >= first && day < first + days;
        };
    }
    // requests takes the lock itself, so this must stay ahead of the guard on the next line; with
    // a mutex that is not recursive the thread would otherwise wait for itself.
    const std::vector<tstoredvideorequest> rows = requests(keep);
    // Held to the end of the method: it covers the package counter and the video address, and also
    // the call of publish, which therefore must not call back into the service.
    std::lock_guard g(flock);
    const QString file = QDir(fscratch).filePath(QStringLiteral("storedvideos%1.db").arg(++fpackages));
    // The counter can reach the same name again in a later run, and CREATE TABLE would fail on a
    // file left over with that table in it.
    QFile::remove(file);
    QByteArray package;
    {
        // This block ends the database and the objects that use it before the file is removed
        // below; on Windows a file still open could not be deleted.
        vo::db::Database out;
        out.setFileName(file);
        out.open();
        // The insert names no columns, so these 25 must stay in the order of the value list below.
        // reqday and reqseconds are the two halves of sdate.
        out.execute(QStringLiteral(
            "CREATE TABLE storedvideos (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, "
            "edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, "
            "lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
            "activatedate INTEGER, ownertype INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), "
            "orgid INTEGER, orgname VARCHAR(50), serialno VARCHAR(20), reqday INTEGER, reqseconds INTEGER, "
            "appdata MEMO)"));
        // One transaction for all the rows; SQLite would otherwise commit each insert by itself,
        // which is far slower.
        out.execute(QStringLiteral("BEGIN"));
        {
            // The inner block ends the insert query before COMMIT and before the table is opened
            // for reading.
            vo::db::Query ins(&out);
            ins.setSQL(QStringLiteral("INSERT INTO storedvideos VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,"
                                      "?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25)"));
            const QString app = appdata();
            for (const tstoredvideorequest& q : rows)
                for (const tstoredvideochannel& c : q.channels) {
                    // An empty file name is written as a single space, as statusnotice does too. A
                    // request whose channels have all been removed yields no row.
                    const QVariantList v{q.deviceid, q.requestref, c.downloadref, q.sdate, q.edate, c.channel,
                                         c.filename.isEmpty() ? QStringLiteral(" ") : c.filename, c.status, c.result,
                                         c.error, q.assetid, c.ownerviewed, c.deletedate, q.comment, q.activatedate,
                                         q.ownertype, q.ownerref, qint64(c.lasttimestamp), q.assetname, q.orgid,
                                         q.orgname, q.serialno, q.sdate >> 17, q.sdate & 0x1FFFF, app};
                    ins.clearParams();
                    for (int k = 0; k < v.size(); ++k)
                        ins.setParam(k + 1, v[k]);
                    ins.execSQL();
                }
        }
        out.execute(QStringLiteral("COMMIT"));
        vo::db::Table t(&out);
        t.setTableName(QStringLiteral("storedvideos"));
        t.open();
        adbpackager p(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix), QStringLiteral("DBtype"),
                                         QStringLiteral("0")));
        p.addtable(&t, prefix, QString(), QStringLiteral("storedvideos"));
        p.closepackage();
        package = p.packagedata();
        t.close();
        out.close();
    }
    QFile::remove(file);
    // The counter is still the one of this call because the lock is held, so two answers of one
    // run do not share a name even with the same prefix.
    const QString name = QStringLiteral("storedvideos-%1-%2.zip").arg(prefix).arg(fpackages);
    // A missing publish function and one that returns an empty text end alike, in the error reply
    // below.
    const QString server = publish ? publish(name, package) : QString();
    if (server.isEmpty())
        return reply(crerror, QStringLiteral("The stored videos could not be published"));
    // The two-argument form of arg fills both places in one pass, so a percent sign in the server
    // text is not taken for a place marker.
    return reply(crtablereqmsg, QStringLiteral("<A>0</A><B>%1</B><C>%2</C><D></D>").arg(server, name));
}

// Finds the device's request or channel and alters it in place. dwnref is compared with request
// references or, without fullreq, with download references. A reference that matches nothing gives
// no error: the reply is the same empty list.
QStringList tstoredvideoservice::change(const QString& rid, quint16 rno, const QString& dataid, const QString& body)
{
    bool okd = false, okr = false;
    const std::uint32_t device = getxmltag(body, QStringLiteral("devid")).toUInt(&okd);
    const std::uint32_t ref = getxmltag(body, QStringLiteral("dwnref")).toUInt(&okr);
    if (!okd || !okr)
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror), QStringLiteral("Invalid video change"))};
    const bool full = txt2bool(getxmltag(body, QStringLiteral("fullreq")));
    std::lock_guard g(flock);
    for (auto it = fstore.begin(); it != fstore.end(); ++it) {
        tstoredvideorequest& q = *it;
        if (q.deviceid != device)
            continue;
        const bool whole = q.requestref == ref;
        if (dataid == QLatin1String("VIDEOLOCKCHANGE") && whole) {
            // A missing or unreadable newdt gives 0. The date is kept for each channel, so the
            // whole request is set in one go.
            const std::uint32_t when = getxmltag(body, QStringLiteral("newdt")).toUInt();
            for (tstoredvideochannel& c : q.channels)
                c.deletedate = when;
        } else if (dataid == QLatin1String("VIDEOCOMMENTCHANGE") && whole) {
            q.comment = getxmltag(body, QStringLiteral("comment")).trimmed();
        } else if (dataid == QLatin1String("VIDEOREMOVE") && full && whole) {
            // Erasing makes the iterator and q invalid, so the loop must be left at once.
            fstore.erase(it);
            break;
        } else {
            for (auto c = q.channels.begin(); c != q.channels.end(); ++c) {
                // With fullreq the channels of the matching request are all hit; without it, the
                // one with that download reference. In the seeded numbering 5020009 with fullreq
                // means the whole request, 20080037 without it just channel 2.
                const bool hit = (full && whole) || (!full && c->downloadref == ref);
                if (!hit)
                    continue;
                if (dataid == QLatin1String("VIDEOFILESEEN")) {
                    c->ownerviewed = true;
                } else if (dataid == QLatin1String("VIDEOREMOVE")) {
                    // The erase ends the use of this iterator, hence the break. The request stays
                    // in the store even when this was its last channel.
                    q.channels.erase(c);
                    break;
                } else {
                    // A reset starts again; a resume carries on where the download stopped.
                    const bool resume = dataid == QLatin1String("VIDEORESUME");
                    double done = 0;
                    // A channel that has no time reached yet resumes from the start, and the test
                    // of the span keeps the division below from dividing by zero.
                    if (resume && c->lasttimestamp != 0 && q.edate > q.sdate) {
                        const TDateTime reached = MSDN_2_date(std::int64_t(c->lasttimestamp), true).Date;
                        // The share already fetched: 100 seconds reached of a 300 second span give
                        // about 0.33. startdownload limits the value, so a time at or past the end
                        // does no harm here.
                        done = (reached - int2date(q.sdate)) / (int2date(q.edate) - int2date(q.sdate));
                    }
                    c->status = resume ? mdsdownloading : mdsavailable;
                    c->result = mdrdownloading;
                    c->error = 0;
                    // The name comes back when advance completes the download; until then the
                    // channel must not point to a file.
                    c->filename.clear();
                    if (!resume)
                        c->lasttimestamp = 0;
                    // No notice is made here. The next advance sends the first one, as
                    // startdownload resets the step last told.
                    startdownload(*c, done);
                }
            }
        }
    }
    // The client's notification control sends these without waiting and
    // takes only errors, status, activity, results and notices: nothing
    // goes back once the change is made.
    return QStringList{};
}

// ---------------------------------------------------------------- downloads

tstoredvideochannel tstoredvideoservice::requestedchannel(std::uint8_t channel)
{
    // The caller must hold the lock, since the counter and the clock are used without taking it.
    // The new channel belongs to no request until the caller adds it.
    tstoredvideochannel c;
    c.downloadref = ++fnextdownloadref;
    c.channel = channel;
    c.status = mdsrequested;
    c.result = mdrdownloading;
    startdownload(c, 0);
    return c;
}

// Sets a start time in the past to stand for what is already done: with a third done, the start
// lies a third of kdownloadms back. advance then needs no separate count of progress. The caller
// holds the lock.
void tstoredvideoservice::startdownload(tstoredvideochannel& c, double donefraction)
{
    // The upper limit leaves a hundredth to go, so a resumed download still finishes through
    // advance, which sets the file name and reports the file.
    donefraction = std::clamp(donefraction, 0.0, 0.99);
    // At least 1, because advance reads 0 as no download running.
    c.downloadstartms = std::max<std::int64_t>(1, fclock() - std::int64_t(donefraction * double(kdownloadms)));
    // The steps run from 0 to 9, so -1 differs from each of them and the next advance sends a
    // notice, or completes the download.
    c.toldstep = -1;
}

// Builds the text in layers: the channel's state goes into notifydata, that with the references
// and the owner into DATA, and that beside the STATUS command. It reads the video address through
// appdata, so the caller holds the lock.
QString tstoredvideoservice::statusnotice(const tstoredvideorequest& q, const tstoredvideochannel& c) const
{
    QString status = addxmltag(QString(), QStringLiteral("filename"), c.filename.isEmpty() ? QStringLiteral(" ") : c.filename);
    status = addxmltag(status, QStringLiteral("status"), QString::number(c.status));
    status = addxmltag(status, QStringLiteral("resultstatus"), QString::number(c.result));
    status = addxmltag(status, QStringLiteral("lasterrorcode"), QString::number(c.error));
    status = addxmltag(status, QStringLiteral("lasttimestamp"), QString::number(c.lasttimestamp));
    status = addxmltag(status, QStringLiteral("appdata"), appdata());
    QString data = addxmltag(QString(), QStringLiteral("deviceid"), QString::number(q.deviceid));
    data = addxmltag(data, QStringLiteral("downloadref"), QString::number(c.downloadref));
    data = addxmltag(data, QStringLiteral("requestref"), QString::number(q.requestref));
    data = addxmltag(data, QStringLiteral("ownertype"), QString::number(q.ownertype));
    data = addxmltag(data, QStringLiteral("ownerid"), QString::number(q.ownerref));
    data = addxmltag(data, QStringLiteral("notifydata"), status);
    const QString text = addxmltag(addxmltag(QString(), QStringLiteral("cmd"), QStringLiteral("STATUS")),
                                   QStringLiteral("DATA"), data);
    return thubserver::dataElement(notifyrid(), 0, packmsgid(crremotesql), text);
}

void tstoredvideoservice::pushout(std::uint32_t userid, const QStringList& notices)
{
    // The function is copied under the lock and called after its release, so that it may call back
    // into the service. For the same reason a caller must not hold the lock here.
    apush push;
    {
        std::lock_guard g(flock);
        push = fpush;
    }
    if (push && !notices.isEmpty())
        push(userid, notices);
}

namespace {

// One row of the download manager's table as SQL values, texts made safe.
QString svsqlrow(const tstoredvideorequest& q, const tstoredvideochannel& c, const QString& appdata)
{
    const auto text = [](const QString& t) { return QLatin1Char('\'') + checkstring(t) + QLatin1Char('\''); };
    // The 22 values follow the column list of the insert in download and must change together with
    // it. They differ from the published table: there is no ownertype, reqday or reqseconds. The
    // fixed 0 stands in the ownerviewed column, as a new request has not been viewed.
    const QStringList v{QString::number(q.deviceid), QString::number(q.requestref), QString::number(c.downloadref),
                        QString::number(q.sdate), QString::number(q.edate), QString::number(c.channel),
                        text(c.filename), QString::number(c.status), QString::number(c.result),
                        QString::number(c.error), QString::number(q.assetid), QStringLiteral("0"),
                        QString::number(c.deletedate), text(q.comment), QString::number(q.activatedate),
                        QString::number(q.ownerref), QString::number(c.lasttimestamp), text(q.assetname),
                        QString::number(q.orgid), text(q.orgname), text(q.serialno), text(appdata)};
    return QLatin1Char('(') + v.join(QLatin1Char(',')) + QLatin1Char(')');
}

// False for a missing, negative or too large number as well as for other text; out is then 0.
// Blanks around the number are accepted.
bool svnumber(const QString& body, const char* tag, std::uint32_t& out)
{
    bool ok = false;
    out = getxmltag(body, QLatin1String(tag)).trimmed().toUInt(&ok);
    return ok;
}

} // namespace

// Checks the request, stores it with one channel for each bit asked for, and pushes the new rows
// to the asking user. The downloads run from here on, but their progress shows when advance is
// called.
QStringList tstoredvideoservice::download(const QString& rid, quint16 rno, std::uint32_t userid, const QString& body)
{
    const auto refuse = [&](const QString& why) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror), why)};
    };
    std::uint32_t asset = 0, channels = 0, sdate = 0, edate = 0;
    // Bits 0 to 5 stand for channels 1 to 6. Higher bits are ignored, so a mask of 0x40 alone is
    // refused as asking for nothing. Packed times compare in time order, so the last test refuses
    // an empty or backward span.
    if (!svnumber(body, "asset", asset) || !svnumber(body, "channels", channels) || !svnumber(body, "startdate", sdate)
        || !svnumber(body, "enddate", edate) || (channels & 0x3F) == 0 || edate <= sdate)
        return refuse(QStringLiteral("Invalid video download request"));
    // Declared outside the locked block so that it can be pushed after the lock is released;
    // pushout takes the lock itself.
    QString notice;
    {
        std::lock_guard g(flock);
        const auto a = std::find_if(fassets.begin(), fassets.end(),
                                    [asset](const tstoredvideoasset& x) { return x.assetid == asset; });
        // A device id of 0 marks an asset without a recorder.
        if (a == fassets.end() || a->deviceid == 0)
            return refuse(QStringLiteral("The asset has no video recorder"));
        tstoredvideorequest q;
        q.deviceid = a->deviceid;
        q.requestref = ++fnextrequestref;
        q.sdate = sdate;
        q.edate = edate;
        q.assetid = asset;
        // The organisation is taken over from the first stored request, as seed gives its requests
        // one and the same. With an empty store it is 0 with an empty name.
        q.orgid = fstore.empty() ? 0 : fstore.front().orgid;
        q.orgname = fstore.empty() ? QString() : fstore.front().orgname;
        q.ownertype = aotuser;
        q.ownerref = userid;
        q.activatedate = edate;
        q.assetname = a->name;
        q.serialno = a->unitid;
        q.comment = getxmltag(body, QStringLiteral("comment")).trimmed();
        QStringList rows;
        for (std::uint8_t channel = 1; channel <= 6; ++channel) {
            // A mask of 5 (binary 101) passes for channels 1 and 3.
            if (!(channels & (1u << (channel - 1))))
                continue;
            const tstoredvideochannel c = requestedchannel(channel);
            rows << svsqlrow(q, c, appdata());
            q.channels.push_back(c);
        }
        // Stored before the notice goes out, so a client that asks again on hearing it finds the
        // request.
        fstore.push_back(q);
        // One insert for all the rows. The mask check above ensures at least one channel, so the
        // list after VALUES is not empty.
        const QString sql = QStringLiteral(
                                "INSERT INTO SYSTEM_videorequests (deviceid,requestref,downloadref,sdate,edate,channel,"
                                "filename,status,resultstatus,lasterrorcode,assetid,ownerviewed,deletedate,comment,"
                                "activatedate,ownerref,lasttimestamp,assetname,orgid,orgname,serialno,appdata) VALUES ")
                          + rows.join(QLatin1Char(','));
        QString text = addxmltag(QString(), QStringLiteral("cmd"), QStringLiteral("ADD"));
        text = addxmltag(text, QStringLiteral("sdate"), QString::number(sdate));
        text = addxmltag(text, QStringLiteral("edate"), QString::number(edate));
        text = addxmltag(text, QStringLiteral("SQL"), SQLstrip(sql));
        notice = thubserver::dataElement(notifyrid(), 0, packmsgid(crremotesql), text);
    }
    // The new request goes into its owner's download table; the stored-video
    // lists then ask for the span again.
    pushout(userid, {notice});
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString())};
}

// Adds channels to a request that exists, found by device and request reference together. Asking
// for channels it already has, or for none, is not an error: the answer is still OK, but nothing
// changes and no notice is sent.
QStringList tstoredvideoservice::addchannels(const QString& rid, quint16 rno, std::uint32_t userid, const QString& body)
{
    const auto refuse = [&](const QString& why) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror), why)};
    };
    std::uint32_t device = 0, request = 0, channels = 0;
    if (!svnumber(body, "device", device) || !svnumber(body, "request", request) || !svnumber(body, "channels", channels))
        return refuse(QStringLiteral("Invalid video download request"));
    QString notice;
    {
        std::lock_guard g(flock);
        const auto q = std::find_if(fstore.begin(), fstore.end(), [&](const tstoredvideorequest& x) {
            return x.deviceid == device && x.requestref == request;
        });
        if (q == fstore.end())
            return refuse(QStringLiteral("The video request is not known"));
        // A request owned by a user can be extended by that user alone; for other owner types the
        // asker is not compared.
        if (q->ownertype == aotuser && q->ownerref != userid)
            return refuse(QStringLiteral("The video request is not yours"));
        QString added;
        for (std::uint8_t channel = 1; channel <= 6; ++channel) {
            // Keeps a channel from appearing twice in a request: with channels 1 and 2 held, a
            // mask of 7 adds channel 3 alone.
            const bool held = std::any_of(q->channels.begin(), q->channels.end(),
                                          [channel](const tstoredvideochannel& c) { return c.channel == channel; });
            if (held || !(channels & (1u << (channel - 1))))
                continue;
            const tstoredvideochannel c = requestedchannel(channel);
            added += addxmltag(QString(), QStringLiteral("CH"),
                               buildxmlstr({QString::number(c.downloadref), QString::number(c.channel),
                                            QString::number(c.status), QString(), QString::number(c.result)},
                                           QStringLiteral("RI")));
            q->channels.push_back(c);
        }
        if (!added.isEmpty()) {
            QString data = addxmltag(QString(), QStringLiteral("deviceid"), QString::number(q->deviceid));
            data = addxmltag(data, QStringLiteral("requestref"), QString::number(q->requestref));
            data = addxmltag(data, QStringLiteral("ownertype"), QString::number(q->ownertype));
            data = addxmltag(data, QStringLiteral("ownerid"), QString::number(q->ownerref));
            data = addxmltag(data, QStringLiteral("notifycmd"), QString::number(vucmdaddchannels));
            data = addxmltag(data, QStringLiteral("notifydata"), added);
            const QString text = addxmltag(addxmltag(QString(), QStringLiteral("cmd"), QStringLiteral("VIDEOSQL")),
                                           QStringLiteral("DATA"), data);
            notice = thubserver::dataElement(notifyrid(), 0, packmsgid(crremotesql), text);
        }
    }
    // Pushed with user id 0, as in advance, and not to the asker; the owner's type and id travel
    // inside the notice.
    if (!notice.isEmpty())
        pushout(0, {notice});
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString())};
}

// Works out each running download's state from the clock, not from the number of calls. After a
// long gap it therefore sends one notice with the latest step, or the completion, and leaves out
// those between.
void tstoredvideoservice::advance()
{
    // Copies of what onfile needs, gathered under the lock, so that the callback can run after its
    // release without touching the store.
    struct made
    {
        QString name, unitid;
        int channel;
        std::uint32_t sdate, edate;
    };
    std::vector<made> files;
    QStringList notices;
    afile onfile;
    {
        std::lock_guard g(flock);
        onfile = fonfile;
        const std::int64_t now = fclock();
        for (tstoredvideorequest& q : fstore)
            for (tstoredvideochannel& c : q.channels) {
                if (c.downloadstartms == 0)
                    continue;
                // If the clock is set back, the elapsed time counts as 0 and does not go negative.
                const std::int64_t elapsed = std::max<std::int64_t>(0, now - c.downloadstartms);
                if (elapsed >= kdownloadms) {
                    // Cleared so that the completion is reported once; later calls pass over this
                    // channel.
                    c.downloadstartms = 0;
                    c.status = mdscompleted;
                    c.result = mdrdownloaded;
                    c.filename = QStringLiteral("sv%1.vvf").arg(c.downloadref);
                    c.lasttimestamp = svstamp(q.edate);
                    // serialno holds the asset's unit id, set by seed and download, so onfile gets
                    // the same kind of argument here as during seeding.
                    files.push_back({c.filename, q.serialno, c.channel, q.sdate, q.edate});
                    notices << statusnotice(q, c);
                    continue;
                }
                // A notice each tenth of the way.
                const int step = int(elapsed * 10 / kdownloadms);
                // At 37 percent the step is 3, and nothing more is sent until 40 percent is
                // reached. This keeps frequent calls from flooding the client.
                if (step == c.toldstep)
                    continue;
                c.toldstep = step;
                c.status = mdsdownloading;
                c.result = mdrdownloading;
                // The recording time reached moves evenly from start to end: halfway through a
                // five minute span it stands at two and a half minutes.
                c.lasttimestamp = svstamp(svpartway(q.sdate, q.edate, double(elapsed) / double(kdownloadms)));
                notices << statusnotice(q, c);
            }
    }
    // The file is on the video server before the client hears it is there.
    for (const made& f : files)
        if (onfile)
            onfile(f.name, f.unitid, f.channel, f.sdate, f.edate);
    pushout(0, notices);
}
