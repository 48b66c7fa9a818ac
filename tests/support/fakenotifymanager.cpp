/*
 * Answers table-set requests from a map of sets keyed by command id. Each request is parsed,
 * recorded and then matched against that map; the set found there decides between a download
 * reply, an error and silence. The reply carries only the side server's address and a file name,
 * so the client has to fetch the package from there. One mutex guards both the sets and the
 * recorded requests.
 */
#include "support/fakenotifymanager.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "support/fakehub.h"
#include "support/fakeside.h"

#include <QStringList>

FakeNotifyService::FakeNotifyService(FakeHub& hub, FakeSide& side) : m_hub(hub), m_side(side)
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
        Request q;
        q.rid = FakeHub::requestField(r, QStringLiteral("rid"));
        q.rno = quint16(FakeHub::requestField(r, QStringLiteral("rno")).toUInt());
        q.command = unpackmsgid(mdata);
        const QString body = mdata.mid(2);
        q.dataid = getxmltag(body, QStringLiteral("DATAID"));
        const QString pac = getxmltag(body, QStringLiteral("PACDATA"));
        q.packedmarker = pac.startsWith(QLatin1String("*PACKED*"));
        if (q.packedmarker) {
            const QString plain = unpackagemsg(pac.mid(8), true, false);
            // A tag that is absent gets no key, so a test can tell it from one sent empty.
            for (const char* name : {"PFN", "DBtype", "DBExport"})
                if (xmltagexists(plain, QLatin1String(name)))
                    q.packed.insert(QLatin1String(name), getxmltag(plain, QLatin1String(name)));
        }
        q.userdata = deletexmltag(deletexmltag(body, QStringLiteral("DATAID")), QStringLiteral("PACDATA"));

        std::lock_guard g(m_lock);
        // Recorded before the request is matched, so requests() and requestcount() also include
        // those passed on to other answerers.
        m_requests.push_back(q);
        if (q.dataid != QLatin1String("PRIMARYTABLE") || !m_sets.contains(q.command))
            return std::nullopt;
        const Set& s = m_sets[q.command];
        switch (s.answer) {
        case Answer::Silent:
            // An empty list still claims the request; nullopt would offer it to the next answerer.
            return QStringList{};
        case Answer::Error:
            return QStringList{FakeHub::dataElement(q.rid, q.rno, packmsgid(crerror), s.errortext)};
        case Answer::Package:
            break;
        }
        return QStringList{FakeHub::dataElement(
            q.rid, q.rno, packmsgid(crtablereqmsg),
            QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(m_side.address(), s.filename))};
    });
}

FakeNotifyService::~FakeNotifyService()
{
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeNotifyService::setPackage(std::uint32_t command, const QString& filename, const QByteArray& package)
{
    // The file is stored before the set names it, so a reply cannot point at a package still to be
    // added.
    if (!package.isEmpty())
        m_side.setFile(filename, package);
    std::lock_guard g(m_lock);
    // Only the name changes here, so setPackage and setAnswer can be called in either order.
    m_sets[command].filename = filename;
}

void FakeNotifyService::setAnswer(std::uint32_t command, Answer answer, const QString& errortext)
{
    std::lock_guard g(m_lock);
    // Creates the set if there is none, so an error or silent answer needs no package.
    Set& s = m_sets[command];
    s.answer = answer;
    s.errortext = errortext;
}

std::vector<FakeNotifyService::Request> FakeNotifyService::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

int FakeNotifyService::requestcount() const
{
    std::lock_guard g(m_lock);
    return int(m_requests.size());
}

void FakeNotifyService::push(const QString& rid, std::uint32_t replyid, const QString& data, quint16 rno)
{
    m_hub.pushRequestData(0, {FakeHub::dataElement(rid, rno, packmsgid(replyid), data)});
}
