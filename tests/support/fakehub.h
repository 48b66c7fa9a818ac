#pragma once
// A message hub on 127.0.0.1 (ephemeral port) for tests: the hub side of
// demohub/hubserver.h with the test's scripting on top. It answers a machine-id
// request with an id, a bind with an acknowledgement or a refusal, a log-on with a
// packed log-on reply or a refusal, whatever the credentials, and records what
// clients send for the test to check. Scripted faults: replies split into chunks
// of n bytes, garbage between frames, delays, silence, dropped connections.

#include "demohub/hubserver.h"

#include <atomic>
#include <functional>

class FakeHub : public thubserver {
public:
    FakeHub();
    ~FakeHub() override;

    // --- behaviour (the texts are set before a client connects) ---
    QString machineIdToAssign = QStringLiteral("0A1B2C3D4E5F");
    std::atomic<bool> answerMachineId{true};
    QString bindRefusal;         // non-empty: 15h with this text
    std::atomic<bool> answerBind{true};
    QString loginRefusal;        // non-empty: 05 with this body
    std::atomic<bool> answerLogin{true};
    QString loginReply;          // tagged text; packed before it is sent
    std::atomic<int> hubHeartbeatMs{0};  // >0: the hub sends "03" after that much silence
    std::atomic<int> splitReplies{0};    // >0: replies written in chunks of this many bytes
    std::atomic<bool> garbageBetweenFrames{false};
    std::atomic<int> replyDelayMs{0};
    std::atomic<bool> silent{false};     // records, but answers nothing
    // The test's own answerer, one slot in the chain of addRequestAnswerer (set
    // again: replaced; empty: removed). An empty list passes the request on.
    void setRequestAnswerer(std::function<QStringList(const Received& request)> answerer);

    // --- what clients sent ---
    std::vector<Received> received() const;
    std::vector<Received> receivedWithId(const QString& id) const;
    // Waits until pred holds (checked every 2 ms) or ms passed.
    bool waitFor(const std::function<bool()>& pred, int ms = 5000) const;
    bool waitForCount(const QString& id, int n, int ms = 5000) const;

    // Reads a protected text (as p10 carries it, after the hexadecimal is undone);
    // ok tells whether its MAC matched.
    static QString decryptProtected(const QString& text, const QString& password, bool* ok = nullptr);

protected:
    void received(const Received& r) override;
    QString answer(const Received& r, const QMap<QString, QString>& bind) override;
    QString machineidreply(const Received& r) override;
    QString bindreply(const Received& r, const QMap<QString, QString>& bind) override;
    QString logonreply(const Received& r, const QMap<QString, QString>& bind) override;
    void writeframe(Connection& c, const QByteArray& bytes) override;
    int heartbeatms() const override { return silent ? 0 : hubHeartbeatMs.load(); }

private:
    mutable std::mutex m_recordLock;
    std::vector<Received> m_received;
    std::mutex m_legacyLock;
    int m_legacyAnswerer = 0;
};
