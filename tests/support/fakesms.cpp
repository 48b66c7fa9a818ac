/*
 * Records every request and picks its answer in a fixed order: silence, table download, scripted
 * reply, link question, then plain "command OK". The callback only extracts the fields; answer()
 * does the rest under the mutex that the setters also take.
 */
#include "support/fakesms.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"
#include "support/fakehub.h"

FakeSmsService::FakeSmsService(FakeHub& hub) : m_hub(hub)
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        return answer(FakeHub::requestField(r, QStringLiteral("rid")),
                      quint16(FakeHub::requestField(r, QStringLiteral("rno")).toUInt()),
                      FakeHub::requestField(r, QStringLiteral("mdata")));
    });
}

FakeSmsService::~FakeSmsService()
{
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeSmsService::script(const QString& dataid, const QList<Reply>& replies)
{
    std::lock_guard g(m_lock);
    // Appends, so replies left over from an earlier call are used first.
    m_scripts[dataid] += replies;
}

void FakeSmsService::setSilent(bool on)
{
    std::lock_guard g(m_lock);
    m_silent = on;
}

void FakeSmsService::setLinkQuestion(const QString& question)
{
    std::lock_guard g(m_lock);
    m_question = question;
}

void FakeSmsService::setTableDownload(const QString& dataid, const QString& address, const QString& file)
{
    std::lock_guard g(m_lock);
    m_downloads[dataid] = QStringLiteral("<A>0</A><B>%1</B><C>%2</C><D></D>").arg(address, file);
}

std::vector<FakeSmsService::Request> FakeSmsService::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

std::vector<FakeSmsService::Request> FakeSmsService::requests(const QString& dataid) const
{
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.dataid == dataid)
            out.push_back(r);
    return out;
}

bool FakeSmsService::waitForRequests(const QString& dataid, int n, int ms) const
{
    // Each check goes through requests(), which locks m_lock, so the caller must not hold it.
    return m_hub.waitFor([&] { return int(requests(dataid).size()) >= n; }, ms);
}

QStringList FakeSmsService::answer(const QString& rid, quint16 rno, const QString& mdata)
{
    Request r;
    r.rid = rid;
    r.rno = rno;
    r.command = mdata.left(2);
    r.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    r.payload = getxmltag(mdata, QStringLiteral("PACDATA"));
    if (r.payload.startsWith(QLatin1String("*PACKED*")))
        r.payload = unpackagemsg(r.payload.mid(8));

    std::lock_guard g(m_lock);
    // Recorded before the silence check, so a test can still wait for requests that get no answer.
    // Silence also leaves scripted replies unused.
    m_requests.push_back(r);
    if (m_silent)
        return {};
    auto element = [&](int kind, const QString& body) {
        return QStringList{FakeHub::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), body)};
    };
    // A download set for a name hides any script for it.
    if (m_downloads.contains(r.dataid))
        return element(crtablereqmsg, m_downloads.value(r.dataid));
    QList<Reply>& scripted = m_scripts[r.dataid];
    if (!scripted.isEmpty()) {
        // Taken out of the stored list through the reference: with two replies scripted, the third
        // request falls through to the cases below.
        const Reply next = scripted.takeFirst();
        return element(next.kind, next.body);
    }
    const bool link =
        r.dataid == QLatin1String("ASSETDEVICECONNECT") || r.dataid == QLatin1String("VIDEODEVICECONNECT");
    // A missing I-4 counts as not forced. The question is kept, so each unforced link request
    // meets it again.
    if (link && !m_question.isEmpty() && getxmltag(r.payload, QStringLiteral("I-4")) != QLatin1String("True"))
        return element(crcquestion, addxmltag(QString(), QStringLiteral("Q"), m_question));
    return element(crcmdok, QString());
}
