/*
 * Plays the hub's end of one request object. A callback registered with the FakeHub turns each
 * matching request into an Action and claims it with an empty answer, while the push methods build
 * tagged bodies that all leave through pushRaw. Nothing links the two directions: a test reads the
 * recorded actions and pushes whatever replies it wants itself.
 */
#include "support/fakenotify.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"

FakeNotify::FakeNotify(FakeHub& hub, std::function<QStringList(const FakeHub::Received&)> other)
    : m_hub(hub), m_other(std::move(other))
{
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        // An empty list from m_other is turned into nullopt, which lets the next answerer try. The
        // empty list at the end of this callback differs: it takes the request and sends nothing
        // back.
        if (FakeHub::requestField(r, QStringLiteral("rid")) != QLatin1String(requestobject)) {
            QStringList elements = m_other ? m_other(r) : QStringList{};
            return elements.isEmpty() ? std::nullopt : std::optional<QStringList>(elements);
        }
        const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
        Action a;
        a.raw = mdata;
        a.msgid = mdata.left(2);
        a.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
        QString packed = getxmltag(mdata, QStringLiteral("PACDATA"));
        // The marker is eight characters long, hence mid(8). Without it tags stays empty and the
        // text is kept only in raw.
        if (packed.startsWith(QLatin1String("*PACKED*")))
            a.tags = unpackagemsg(packed.mid(8));
        std::lock_guard g(m_lock);
        m_actions.push_back(a);
        return QStringList{};
    });
}

FakeNotify::~FakeNotify()
{
    // The callback captures this, so it has to leave the chain before the members it uses are
    // destroyed.
    m_hub.removeRequestAnswerer(m_answerer);
}

QString FakeNotify::hexid(std::uint64_t id)
{
    // Zero padded and upper case: 255 becomes "00000000000000FF".
    return QStringLiteral("%1").arg(qulonglong(id), 16, 16, QLatin1Char('0')).toUpper();
}

void FakeNotify::pushRaw(int replyid, const QString& body)
{
    m_hub.pushRequestData(0, {FakeHub::dataElement(QLatin1String(requestobject), 0, packmsgid(std::uint32_t(replyid)), body)});
}

void FakeNotify::pushError(std::uint64_t reqid, const QString& errmsg)
{
    pushRaw(crerror, addxmltag(addxmltag(QString(), QStringLiteral("reqid"), hexid(reqid)), QStringLiteral("errmsg"), errmsg));
}

void FakeNotify::pushStatus(std::uint64_t reqid, int statusid, const QString& statusmsg, const QString& popmsg)
{
    QString body = addxmltag(QString(), QStringLiteral("reqid"), hexid(reqid));
    body = addxmltag(body, QStringLiteral("statusid"), QString::number(statusid));
    body = addxmltag(body, QStringLiteral("statusmsg"), statusmsg);
    if (!popmsg.isEmpty())
        body = addxmltag(body, QStringLiteral("popmsg"), popmsg);
    pushRaw(crstatusinfo, body);
}

void FakeNotify::pushTicker(std::uint64_t reqid)
{
    pushRaw(crticker, addxmltag(QString(), QStringLiteral("reqid"), hexid(reqid)));
}

void FakeNotify::pushResult(std::uint64_t reqid, const QString& address, const QString& file)
{
    QString body = addxmltag(QString(), QStringLiteral("reqid"), hexid(reqid));
    body = addxmltag(body, QStringLiteral("A"), QStringLiteral("0"));
    body = addxmltag(body, QStringLiteral("B"), address);
    body = addxmltag(body, QStringLiteral("C"), file);
    pushRaw(crrequestresult, body);
}

void FakeNotify::pushNotice(const QString& title, const QString& msg, int type, std::uint64_t idref)
{
    QString body = addxmltag(QString(), QStringLiteral("title"), title);
    body = addxmltag(body, QStringLiteral("msg"), msg);
    // Type 0 is a real value and is sent, unlike idref 0.
    if (type >= 0)
        body = addxmltag(body, QStringLiteral("type"), QString::number(type));
    if (idref != 0)
        body = addxmltag(body, QStringLiteral("idref"), hexid(idref));
    pushRaw(crnotifymessage, body);
}

std::vector<FakeNotify::Action> FakeNotify::actions() const
{
    std::lock_guard g(m_lock);
    return m_actions;
}

bool FakeNotify::waitForActions(size_t n, int ms) const
{
    // The predicate locks m_lock through actions(), so this must not be called with that mutex
    // held.
    return m_hub.waitFor([&] { return actions().size() >= n; }, ms);
}
