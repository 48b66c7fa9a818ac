/*
 * Answers requests by data id and keeps a record of those it takes. A scripted reply is looked up
 * first, then the stored profile, then the report structure, whose file is fetched from a side
 * server. The setters and the callback share this state under one mutex, so a test can change the
 * answers between requests.
 */
#include "support/fakeprofile.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "support/fakeside.h"

FakeProfileService::FakeProfileService(FakeHub& hub) : m_hub(hub)
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
        Request q;
        q.rid = FakeHub::requestField(r, QStringLiteral("rid"));
        q.rno = quint16(FakeHub::requestField(r, QStringLiteral("rno")).toUInt());
        q.command = mdata.left(2);
        q.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
        q.data = FakeHub::requestData(mdata);
        std::lock_guard g(m_lock);
        const bool profile = q.dataid == QLatin1String("USERPROFILEDATA");
        const bool report = q.dataid == QLatin1String("DOWNLOADREPORTSTRUCTURE");
        // Ids that nothing here handles are passed on unrecorded, so count() stays 0 for them.
        if (!profile && !report && !m_replies.contains(q.dataid))
            return std::nullopt;
        m_requests.push_back(q);
        // Checked before the built-in ids, so setReply can override even "USERPROFILEDATA". The
        // entry is not used up: it answers every later request of that id until replaced.
        if (m_replies.contains(q.dataid)) {
            const auto& [id, body] = m_replies[q.dataid];
            return QStringList{FakeHub::dataElement(q.rid, q.rno, packmsgid(std::uint32_t(id)), body)};
        }
        if (profile)
            return QStringList{FakeHub::dataElement(q.rid, q.rno, packmsgid(22), m_profile)};
        // With no structure set, the request is recorded and claimed but gets no answer.
        if (m_reportfile.isEmpty())
            return QStringList{};
        // The structure is announced on "NOTIFY", not as a reply to the request.
        return QStringList{FakeHub::dataElement(
            QStringLiteral("NOTIFY"), 0, packmsgid(31),
            buildxmlstr({QStringLiteral("0"), m_reportserver, m_reportfile}, QStringLiteral("R")))};
    });
}

FakeProfileService::~FakeProfileService()
{
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeProfileService::setProfile(const QString& body)
{
    std::lock_guard g(m_lock);
    m_profile = body;
}

void FakeProfileService::setReply(const QString& dataid, int replyid, const QString& body)
{
    std::lock_guard g(m_lock);
    m_replies.insert(dataid, {replyid, body});
}

void FakeProfileService::setReportStructure(FakeSide& side, const QString& name, const QByteArray& content)
{
    // The file is on the server before its name can be announced.
    side.setFile(name, content);
    std::lock_guard g(m_lock);
    m_reportserver = side.address();
    m_reportfile = name;
}

void FakeProfileService::pushnotice(int id, const QString& body)
{
    m_hub.pushRequestData(0, {FakeHub::dataElement(QStringLiteral("NOTIFY"), 0, packmsgid(std::uint32_t(id)), body)});
}

std::vector<FakeProfileService::Request> FakeProfileService::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

int FakeProfileService::count(const QString& dataid) const
{
    int n = 0;
    // requests() takes the lock and returns a copy, so the loop runs without holding it.
    for (const auto& r : requests())
        n += r.dataid == dataid ? 1 : 0;
    return n;
}
