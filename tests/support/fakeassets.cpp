#include "support/fakeassets.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "support/fakehub.h"

#include <QStringList>

namespace {

QString msgid(int id)
{
    return QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

FakeAssetService::FakeAssetService(FakeHub& hub) : m_hub(hub)
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
        const QString id = mdata.left(2);
        if (id != msgid(20) && id != msgid(13))
            return std::nullopt;
        Request q;
        q.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
        q.rid = FakeHub::requestField(r, QStringLiteral("rid"));
        q.rno = quint16(FakeHub::requestField(r, QStringLiteral("rno")).toUInt());
        const QString data = FakeHub::requestData(mdata);
        q.type = getxmltag(data, QStringLiteral("Type")).toInt();
        q.id = getxmltag(data, QStringLiteral("ID")).toUInt();
        q.prefix = getxmltag(data, QStringLiteral("PFN"));
        q.extuser = getxmltag(data, QStringLiteral("EXTUSER"));
        if (id == msgid(20) && q.dataid != QLatin1String("ASSETTABLE"))
            return std::nullopt;
        std::lock_guard g(m_lock);
        m_requests.push_back(q);
        // Registrations and releases are not answered.
        if (id != msgid(20))
            return QStringList{};
        const key k(q.type, q.id);
        if (m_refusals.contains(k))
            return QStringList{FakeHub::dataElement(q.rid, q.rno, msgid(0), m_refusals.value(k))};
        if (m_packages.contains(k)) {
            const auto& file = m_packages[k];
            return QStringList{FakeHub::dataElement(q.rid, q.rno, msgid(20),
                                         QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(file.first, file.second))};
        }
        return QStringList{};
    });
}

FakeAssetService::~FakeAssetService()
{
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeAssetService::setPackage(int type, quint32 id, const QString& server, const QString& fileref)
{
    std::lock_guard g(m_lock);
    m_packages[key(type, id)] = {server, fileref};
}

void FakeAssetService::setRefusal(int type, quint32 id, const QString& text)
{
    std::lock_guard g(m_lock);
    m_refusals[key(type, id)] = text;
}

std::vector<FakeAssetService::Request> FakeAssetService::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

int FakeAssetService::count(const QString& dataid) const
{
    int n = 0;
    for (const Request& r : requests())
        n += r.dataid == dataid ? 1 : 0;
    return n;
}

void FakeAssetService::pushposition(const QString& message)
{
    m_hub.pushRequestData(0, {FakeHub::dataElement(QStringLiteral("POSITION"), 0, msgid(16), message)});
}

void FakeAssetService::pushpositionfile(int type, quint32 id, const QString& server, const QString& fileref)
{
    const QString first = QStringLiteral("<reqtype>%1</reqtype><reqid>%2</reqid>").arg(type).arg(id);
    m_hub.pushRequestData(0, {FakeHub::dataElement(QStringLiteral("POSITION"), 0, msgid(34),
                                                   QStringLiteral("<A>%1</A><B>%2</B><C>%3</C>")
                                                       .arg(first, server, fileref))});
}
