#include "demohub/assetservice.h"

#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

namespace assetservice {

std::optional<tassetrequest> readrequest(const thubserver::Received& r)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    tassetrequest q;
    q.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const bool table = command == packmsgid(cctablesrequest) && q.dataid == QLatin1String("ASSETTABLE");
    const bool tracking = command == packmsgid(cctrackingreq);
    if (!table && !tracking)
        return std::nullopt;
    q.rid = thubserver::requestField(r, QStringLiteral("rid"));
    q.rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString data = thubserver::requestData(mdata);
    q.type = getxmltag(data, QStringLiteral("Type")).toInt();
    q.id = getxmltag(data, QStringLiteral("ID")).toUInt();
    q.prefix = getxmltag(data, QStringLiteral("PFN"));
    q.extuser = getxmltag(data, QStringLiteral("EXTUSER"));
    return q;
}

QString tablesready(const tassetrequest& q, const QString& server, const QString& fileref)
{
    return thubserver::dataElement(q.rid, q.rno, packmsgid(cctablesrequest),
                                   QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(server, fileref));
}

QString refusal(const tassetrequest& q, const QString& text)
{
    return thubserver::dataElement(q.rid, q.rno, packmsgid(0), text);
}

QString position(const QString& message)
{
    return thubserver::dataElement(QStringLiteral("POSITION"), 0, packmsgid(16), message);
}

QString positionfile(int type, quint32 id, const QString& server, const QString& fileref)
{
    const QString first = QStringLiteral("<reqtype>%1</reqtype><reqid>%2</reqid>").arg(type).arg(id);
    return thubserver::dataElement(QStringLiteral("POSITION"), 0, packmsgid(34),
                                   QStringLiteral("<A>%1</A><B>%2</B><C>%3</C>").arg(first, server, fileref));
}

} // namespace assetservice
