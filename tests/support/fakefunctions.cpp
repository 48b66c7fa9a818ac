/*
 * Scripts the service's replies on a fake hub through one answerer, added in the constructor and
 * removed in the destructor. For each request the answerer parses the mdata field, then records
 * the result and copies its answer under m_lock. Tests set answers and read records under the same
 * lock, so both can go on while requests arrive. The hub is held by reference and must outlive
 * this object.
 */
#include "support/fakefunctions.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "support/fakehub.h"

#include <QStringList>

FakeFunctions::FakeFunctions(FakeHub& hub) : m_hub(hub)
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        Request q;
        const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
        bool ok = false;
        // Two hexadecimal digits: "1E" gives 30 and "03" gives 3. Text that does not parse is
        // still recorded, as command -1.
        q.cmd = mdata.left(2).toInt(&ok, 16);
        if (!ok)
            q.cmd = -1;
        const QString rest = mdata.mid(2);
        if (q.cmd == 30) {
            q.body = unpackifpacked(rest);
        } else {
            q.dataid = getxmltag(rest, QStringLiteral("DATAID"));
            q.body = unpackifpacked(getxmltag(rest, QStringLiteral("PACDATA")));
            if (q.cmd == 3) {
                q.idflds = unpackifpacked(getxmltag(rest, QStringLiteral("IDFLDS")));
                q.fupd = getxmltag(rest, QStringLiteral("FUPD"));
                q.sdata = unpackifpacked(getxmltag(rest, QStringLiteral("SDATA")));
            }
        }
        q.rid = FakeHub::requestField(r, QStringLiteral("rid"));
        q.rno = quint16(FakeHub::requestField(r, QStringLiteral("rno")).toUInt());
        Answer a;
        {
            std::lock_guard g(m_lock);
            m_requests.push_back(q);
            // A unit call has an empty dataid, so it finds the answer set for the empty name, else
            // m_default.
            a = m_answers.value(q.dataid, m_default);
        }
        if (a.kind.isEmpty())
            return std::nullopt;
        // Repeats the request's rid and rno, which tie the reply to it.
        return QStringList{FakeHub::dataElement(q.rid, q.rno, a.kind, a.body)};
    });
}

FakeFunctions::~FakeFunctions()
{
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeFunctions::setAnswer(const QString& dataid, const Answer& answer)
{
    std::lock_guard g(m_lock);
    m_answers.insert(dataid, answer);
}

void FakeFunctions::setDefaultAnswer(const Answer& answer)
{
    std::lock_guard g(m_lock);
    m_default = answer;
}

std::vector<FakeFunctions::Request> FakeFunctions::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

bool FakeFunctions::waitForRequests(int n, int ms) const
{
    // requests() takes m_lock itself, so this must not be called with the lock held: the mutex is
    // not recursive.
    return m_hub.waitFor([&] { return int(requests().size()) >= n; }, ms);
}

QString FakeFunctions::dailyodoresult(const QString& json)
{
    return addxmltag(addxmltag(QString(), QStringLiteral("r1"), QStringLiteral("DAILYODO")),
                     QStringLiteral("r2"), json);
}
