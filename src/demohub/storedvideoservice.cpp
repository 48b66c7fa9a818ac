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

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// A small generator of its own, so a seed always gives the same store.
struct tsvrandom
{
    std::uint32_t state;
    std::uint32_t next(std::uint32_t range)
    {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xFFFFFF) % range;
    }
};

std::uint32_t svpack(std::uint32_t day, std::uint32_t second)
{
    return (day << 17) | second;
}

std::uint64_t svstamp(std::uint32_t packed)
{
    return std::uint64_t(date_2_MSDN(int64structure(packed, 0), true));
}

const char* const ksvcomments[] = {"Incident review", "Driver check", "O'Brien's van", "Customer complaint",
                                   "Depot gate", "Near miss"};

} // namespace

tstoredvideoservice::tstoredvideoservice(QString scratch) : fscratch(std::move(scratch)) {}

QString tstoredvideoservice::appdata() const
{
    return QStringLiteral("<IPs><D-1>%1</D-1></IPs><PORT>%2</PORT>").arg(fvideoaddress).arg(fvideoport);
}

void tstoredvideoservice::seed(const std::vector<tstoredvideoasset>& assets, std::uint32_t orgid,
                               const QString& orgname, const std::vector<std::uint32_t>& users, std::uint32_t gmtnow,
                               std::uint32_t seedvalue, const QString& videoaddress, quint16 videoport,
                               const afile& onfile)
{
    std::lock_guard g(flock);
    fstore.clear();
    fvideoaddress = videoaddress;
    fvideoport = videoport;
    tsvrandom rnd{seedvalue * 2654435761u + 7};
    std::uint32_t requestref = 5000, downloadref = 90000;
    const std::uint32_t today = gmtnow >> 17, nowsecond = gmtnow & 0x1FFFF;
    // The states a channel can show, taken in turn.
    struct state
    {
        std::uint8_t status, result, error;
    };
    const state states[] = {{mdscompleted, mdrdownloaded, 0}, {mdsdownloading, mdrdownloading, 0},
                            {mdscompleted, mdrnodata, 0},     {mdscompleted, mdrerror, 6},
                            {mdscompleted, mdrerror, 14},     {mdsavailable, mdrdownloading, 8},
                            {mdscompleted, mdrdownloaded, 0}, {mdsindexing, mdrdownloading, 0}};
    std::size_t turn = 0;
    for (const tstoredvideoasset& a : assets)
        for (std::uint32_t back = 0; back < 7; ++back) {
            const std::uint32_t day = today - back;
            const std::uint32_t count = rnd.next(4);
            std::vector<std::uint32_t> starts;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t latest = back == 0 ? (nowsecond > 900 ? nowsecond - 900 : 0) : 86000;
                if (latest < 600)
                    break;
                starts.push_back(rnd.next(latest));
            }
            std::sort(starts.begin(), starts.end());
            for (const std::uint32_t second : starts) {
                tstoredvideorequest r;
                r.deviceid = a.deviceid;
                r.requestref = ++requestref;
                r.sdate = svpack(day, second);
                r.edate = svpack(day, std::min<std::uint32_t>(86399, second + 60 * (1 + rnd.next(5))));
                r.assetid = a.assetid;
                r.orgid = orgid;
                r.ownertype = aotuser;
                r.ownerref = users.empty() ? 0 : users[rnd.next(std::uint32_t(users.size()))];
                r.activatedate = r.edate;
                r.assetname = a.name;
                r.orgname = orgname;
                r.serialno = a.unitid;
                r.comment = QLatin1String(ksvcomments[rnd.next(6)]);
                const std::uint32_t channels = 1 + rnd.next(4);
                for (std::uint32_t c = 1; c <= channels; ++c) {
                    const state& s = states[turn++ % std::size(states)];
                    tstoredvideochannel ch;
                    ch.downloadref = ++downloadref;
                    ch.channel = std::uint8_t(c);
                    ch.status = s.status;
                    ch.result = s.result;
                    ch.error = s.error;
                    if (s.status == mdscompleted && s.result == mdrdownloaded) {
                        ch.filename = QStringLiteral("sv%1.vvf").arg(ch.downloadref);
                        ch.lasttimestamp = svstamp(r.edate);
                        if (onfile)
                            onfile(ch.filename, a.unitid, int(c), r.sdate, r.edate);
                    } else if (s.status == mdsdownloading || s.status == mdsavailable) {
                        ch.lasttimestamp = svstamp(r.sdate + (r.edate - r.sdate) / 3);
                    }
                    r.channels.push_back(ch);
                }
                fstore.push_back(std::move(r));
            }
        }
}

std::vector<tstoredvideorequest>
tstoredvideoservice::requests(const std::function<bool(const tstoredvideorequest&)>& keep) const
{
    std::lock_guard g(flock);
    std::vector<tstoredvideorequest> out;
    for (const tstoredvideorequest& r : fstore)
        if (!keep || keep(r))
            out.push_back(r);
    return out;
}

std::optional<QStringList> tstoredvideoservice::answer(const thubserver::Received& r, const apublish& publish)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const bool istable = command == packmsgid(ccgentablerequest) &&
                       (dataid == QLatin1String("STOREDVIDEOLISTREQUEST") || dataid == QLatin1String("STOREDVIDEOREQUEST"));
    const bool func = command == packmsgid(ccfuncrequest) &&
                      (dataid == QLatin1String("VIDEOLOCKCHANGE") || dataid == QLatin1String("VIDEOREMOVE") ||
                       dataid == QLatin1String("VIDEORERQUEST") || dataid == QLatin1String("VIDEORESUME") ||
                       dataid == QLatin1String("VIDEOCOMMENTCHANGE") || dataid == QLatin1String("VIDEOFILESEEN"));
    if (!istable && !func)
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString body = thubserver::requestData(mdata);
    try {
        if (istable)
            return table(rid, rno, body, dataid == QLatin1String("STOREDVIDEOLISTREQUEST"), publish);
        return change(rid, rno, dataid, body);
    } catch (const std::exception& e) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("The request failed: ") + QString::fromUtf8(e.what()))};
    }
}

QStringList tstoredvideoservice::table(const QString& rid, quint16 rno, const QString& body, bool list,
                                       const apublish& publish)
{
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    const QString prefix = getxmltag(body, QStringLiteral("PFN"));
    if (!demowire::plainname(prefix))
        return reply(crerror, QStringLiteral("The request has no valid table prefix"));
    const QString query = getxmltag(body, QStringLiteral("QUERY"));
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
        keep = [=](const tstoredvideorequest& q) {
            if (q.sdate > to || q.edate < from)
                return false;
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
        const std::uint32_t asset = rd1, first = rd2 >> 17, days = std::max<std::uint32_t>(1, rd3);
        keep = [=](const tstoredvideorequest& q) {
            const std::uint32_t day = q.sdate >> 17;
            return q.assetid == asset && day >= first && day < first + days;
        };
    }
    const std::vector<tstoredvideorequest> rows = requests(keep);
    std::lock_guard g(flock);
    const QString file = QDir(fscratch).filePath(QStringLiteral("storedvideos%1.db").arg(++fpackages));
    QFile::remove(file);
    QByteArray package;
    {
        vo::db::Database out;
        out.setFileName(file);
        out.open();
        out.execute(QStringLiteral(
            "CREATE TABLE storedvideos (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, "
            "edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, "
            "lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
            "activatedate INTEGER, ownertype INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), "
            "orgid INTEGER, orgname VARCHAR(50), serialno VARCHAR(20), reqday INTEGER, reqseconds INTEGER, "
            "appdata MEMO)"));
        out.execute(QStringLiteral("BEGIN"));
        {
            vo::db::Query ins(&out);
            ins.setSQL(QStringLiteral("INSERT INTO storedvideos VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,"
                                      "?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25)"));
            const QString app = appdata();
            for (const tstoredvideorequest& q : rows)
                for (const tstoredvideochannel& c : q.channels) {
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
    const QString name = QStringLiteral("storedvideos-%1-%2.zip").arg(prefix).arg(fpackages);
    const QString server = publish ? publish(name, package) : QString();
    if (server.isEmpty())
        return reply(crerror, QStringLiteral("The stored videos could not be published"));
    return reply(crtablereqmsg, QStringLiteral("<A>0</A><B>%1</B><C>%2</C><D></D>").arg(server, name));
}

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
            const std::uint32_t when = getxmltag(body, QStringLiteral("newdt")).toUInt();
            for (tstoredvideochannel& c : q.channels)
                c.deletedate = when;
        } else if (dataid == QLatin1String("VIDEOCOMMENTCHANGE") && whole) {
            q.comment = getxmltag(body, QStringLiteral("comment")).trimmed();
        } else if (dataid == QLatin1String("VIDEOREMOVE") && full && whole) {
            fstore.erase(it);
            break;
        } else {
            for (auto c = q.channels.begin(); c != q.channels.end(); ++c) {
                const bool hit = (full && whole) || (!full && c->downloadref == ref);
                if (!hit)
                    continue;
                if (dataid == QLatin1String("VIDEOFILESEEN")) {
                    c->ownerviewed = true;
                } else if (dataid == QLatin1String("VIDEOREMOVE")) {
                    q.channels.erase(c);
                    break;
                } else {
                    // A reset starts again; a resume carries on where the download stopped.
                    const bool resume = dataid == QLatin1String("VIDEORESUME");
                    c->status = resume ? mdsdownloading : mdsavailable;
                    c->result = mdrdownloading;
                    c->error = 0;
                    c->filename.clear();
                    if (!resume)
                        c->lasttimestamp = 0;
                }
            }
        }
    }
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString())};
}
