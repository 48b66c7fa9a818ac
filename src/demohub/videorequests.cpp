#include "demohub/videorequests.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "demohub/demofleet.h"
#include "demohub/sideserver.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QStringList>

tvideorequests::tvideorequests(tsideserver& side, QString scratchfolder)
    : fside(side), fscratch(std::move(scratchfolder))
{
}

void tvideorequests::setvideoserver(const QString& address, quint16 port)
{
    std::lock_guard g(flock);
    fvideoaddress = address;
    fvideoport = port;
}

std::optional<QStringList> tvideorequests::answer(const thubserver::Received& r, std::uint32_t userid,
                                                  const std::vector<tdemovehicle>& vehicles)
{
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    if (command == packmsgid(ccvideodownloads) && dataid == QLatin1String("PRIMARYTABLE")) {
        const QString file = package(userid, vehicles);
        if (file.isEmpty())
            return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                       QStringLiteral("Video requests are not available"))};
        return QStringList{thubserver::dataElement(
            rid, rno, packmsgid(crtablereqmsg),
            QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(fside.address(), file))};
    }
    if (command == packmsgid(ccfuncrequest)
        && (dataid == QLatin1String("VIDEODOWNLOADREQUEST") || dataid == QLatin1String("VIDEOADDTODOWNLOADREQUEST")))
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString())};
    return std::nullopt;
}

QString tvideorequests::package(std::uint32_t userid, const std::vector<tdemovehicle>& vehicles)
{
    std::lock_guard g(flock);
    if (ffiles.contains(userid))
        return ffiles.value(userid);
    try {
        vo::db::Database src;
        src.setFileName(fscratch + QStringLiteral("/videos-%1.db").arg(userid));
        src.open();
        src.execute(QStringLiteral("DROP TABLE IF EXISTS videorequests"));
        src.execute(QStringLiteral(
            "CREATE TABLE videorequests (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, "
            "edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, "
            "lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
            "activatedate INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), orgid INTEGER, "
            "orgname VARCHAR(50), serialno VARCHAR(20), appdata MEMO)"));
        // Three requests of two channels: one downloaded, one on its way (both
        // still to be seen) and one seen already.
        struct state {
            int status, result;
            bool viewed;
        };
        const state states[] = {{mdscompleted, mdrdownloaded, false}, {mdsdownloading, mdrdownloading, false},
                                {mdscompleted, mdrdownloaded, true}};
        const TDateTime now = GMTNow();
        vo::db::Query insert(&src);
        insert.setSQL(QStringLiteral("INSERT INTO videorequests VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,0,?10,?11,0,?12,"
                                     "?13,?14,0,?15,1001,'Demo Fleet',?16,?17)"));
        const std::size_t n = std::min<std::size_t>(3, vehicles.size());
        for (std::size_t i = 0; i < n; ++i) {
            const tdemovehicle& v = vehicles[i];
            const std::uint32_t start = date2int(now - (double(i) + 2) / 24.0);
            const std::uint32_t end = date2int(now - (double(i) + 2) / 24.0 + 5.0 / 1440.0);
            for (int channel = 1; channel <= 2; ++channel) {
                const int download = int(i) * 10 + channel;
                insert.clearParams();
                const QVariantList values{
                    v.device, int(i) + 1, download, start, end, channel,
                    states[i].status == mdscompleted ? QStringLiteral("demo%1.vvf").arg(download) : QStringLiteral(" "),
                    states[i].status, states[i].result, v.assetid, states[i].viewed, QStringLiteral("Demonstration"),
                    date2int(now - double(i) / 24.0), userid, v.name, QString::number(v.device),
                    QStringLiteral("<IPs><D-1>%1</D-1></IPs><PORT>%2</PORT>").arg(fvideoaddress).arg(fvideoport)};
                for (int k = 0; k < values.size(); ++k)
                    insert.setParam(k + 1, values[k]);
                insert.execSQL();
            }
        }
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("videorequests"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>SYSTEM</PFN><DBtype>0</DBtype>"));
        p.addtable(&t, QStringLiteral("SYSTEM"), QString(), QStringLiteral("videorequests"));
        p.closepackage();
        const QString file = QStringLiteral("videos-%1.zip").arg(userid);
        fside.setFile(file, p.packagedata());
        ffiles.insert(userid, file);
        return file;
    } catch (const std::exception&) {
        return QString();
    }
}
