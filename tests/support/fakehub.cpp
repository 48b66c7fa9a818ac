/*
 * Puts a test's scripted replies and faults into the steps that the hub server lets a subclass
 * override. Messages are copied into m_received under m_recordLock, the reply methods consult the
 * public settings each time, and writeframe delays, pads or splits what goes out. Tests follow
 * progress by polling copies of the record through waitFor.
 */
#include "support/fakehub.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"

#include <chrono>
#include <thread>

FakeHub::FakeHub()
{
    loginReply = addxmltag(QString(), "sid", "SESSION-1");
    loginReply = addxmltag(loginReply, "satt", "FFFF");
    loginReply = addxmltag(loginReply, "aid", "11");
    loginReply = addxmltag(loginReply, "oid", "22");
    loginReply = addxmltag(loginReply, "uid", "33");
    loginReply = addxmltag(loginReply, "ut", "1");
    listen(QStringLiteral("127.0.0.1"), 0);
}

FakeHub::~FakeHub()
{
    // Stops here and not in the base destructor, by which time the overrides and the members they
    // use are gone.
    shutdown();
}

void FakeHub::setRequestAnswerer(std::function<QStringList(const Received&)> answerer)
{
    std::lock_guard g(m_legacyLock);
    // The old answerer leaves the chain before the new one joins, so the test's slot never holds
    // two; 0 marks it empty.
    if (m_legacyAnswerer)
        removeRequestAnswerer(m_legacyAnswerer);
    m_legacyAnswerer = 0;
    if (answerer)
        m_legacyAnswerer = addRequestAnswerer([answerer = std::move(answerer)](const Received& r) {
            QStringList elements = answerer(r);
            return elements.isEmpty() ? std::nullopt : std::optional<QStringList>(std::move(elements));
        });
}

void FakeHub::received(const Received& r)
{
    std::lock_guard g(m_recordLock);
    m_received.push_back(r);
}

QString FakeHub::answer(const Received& r, const QMap<QString, QString>& bind)
{
    return silent ? QString() : thubserver::answer(r, bind);
}

QString FakeHub::machineidreply(const Received&)
{
    std::lock_guard g(m_recordLock);
    return answerMachineId ? "06" + machineIdToAssign : QString();
}

QString FakeHub::bindreply(const Received&, const QMap<QString, QString>&)
{
    std::lock_guard g(m_recordLock);
    if (!answerBind)
        return QString();
    return bindRefusal.isEmpty() ? QStringLiteral("14") : "15" + bindRefusal;
}

QString FakeHub::logonreply(const Received&, const QMap<QString, QString>&)
{
    std::lock_guard g(m_recordLock);
    if (!answerLogin)
        return QString();
    // Only an accepted log-on is packed; a refusal body goes out as it stands.
    return loginRefusal.isEmpty() ? "04" + packagemsg(loginReply, true, false) : "05" + loginRefusal;
}

void FakeHub::writeframe(Connection& c, const QByteArray& frame)
{
    // Read once, so a test changing the settings cannot alter the chunk size halfway through a
    // frame.
    const int delay = replyDelayMs, split = splitReplies;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    QByteArray bytes = frame;
    // The lengths are explicit; 13 takes in the literal's closing zero byte after its 12
    // characters. The literal is split because a 1 straight after \x01 would be read as part of
    // the escape.
    if (garbageBetweenFrames)
        bytes = QByteArray("\x7F junk \x02\x01" "1Z\x02", 13) + bytes + QByteArray("tail\x03", 5);
    if (split > 0) {
        // With split 10, 25 bytes go out as 10, 10 and 5. The pause makes it less likely that TCP
        // joins the chunks.
        for (qsizetype at = 0; at < bytes.size(); at += split) {
            writeraw(c, bytes.mid(at, split));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        writeraw(c, bytes);
    }
}

std::vector<FakeHub::Received> FakeHub::received() const
{
    std::lock_guard g(m_recordLock);
    return m_received;
}

std::vector<FakeHub::Received> FakeHub::receivedWithId(const QString& id) const
{
    std::vector<Received> out;
    for (const auto& r : received())
        if (r.id == id)
            out.push_back(r);
    return out;
}

bool FakeHub::waitFor(const std::function<bool()>& pred, int ms) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so it gets one check even with ms 0. It runs on
    // the caller's thread.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool FakeHub::waitForCount(const QString& id, int n, int ms) const
{
    return waitFor([&] { return int(receivedWithId(id).size()) >= n; }, ms);
}
