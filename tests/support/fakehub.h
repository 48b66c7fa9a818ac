#pragma once
// A message hub on 127.0.0.1 (ephemeral port) for tests, running on its own thread
// in the test process. It speaks the hub side of the handshake: it answers a
// machine-id request with an id, a bind with an acknowledgement or a refusal, a
// log-on with a packed log-on reply or a refusal, and takes heartbeats and log-offs.
// It decodes what clients send (frames of both versions, packed bind fields) and
// records it for the test to check. Scripted faults: replies split into pieces of n
// bytes, garbage between frames, delays, silence, dropped connections.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FakeHub {
public:
    // One message a client sent.
    struct Received {
        int connection = 0;  // 1 for the first accepted connection, and so on
        QString id;          // two hexadecimal digits
        QString body;        // after the id, as sent
        int version = 1;
        quint16 msgno = 0;
    };

    FakeHub();
    ~FakeHub();

    quint16 port() const { return m_port; }

    // --- behaviour (the texts are set before a client connects) ---
    QString machineIdToAssign = QStringLiteral("0A1B2C3D4E5F");
    std::atomic<bool> answerMachineId{true};
    QString bindRefusal;         // non-empty: 15h with this text
    std::atomic<bool> answerBind{true};
    QString loginRefusal;        // non-empty: 05 with this body
    std::atomic<bool> answerLogin{true};
    QString loginReply;          // tagged text; packed before it is sent
    std::atomic<int> hubHeartbeatMs{0};  // >0: the hub sends "03" after that much silence
    std::atomic<int> splitReplies{0};    // >0: replies written in pieces of this many bytes
    std::atomic<bool> garbageBetweenFrames{false};
    std::atomic<int> replyDelayMs{0};
    std::atomic<bool> silent{false};     // records, but answers nothing
    // Request objects: each "05" a client sends is given to this answerer (when
    // set); the elements it returns go back as one "00" frame on that connection.
    void setRequestAnswerer(std::function<QStringList(const Received& request)> answerer);

    // --- scripted actions ---
    // Closes every client connection at once (reset, no orderly close).
    void dropConnections();
    // Sends a payload to a connection (0: the latest one).
    void sendTo(int connection, const QString& payload);
    // Pushes request-object data: one "00" frame holding these elements.
    void pushRequestData(int connection, const QStringList& elements);
    // Stops accepting: the port refuses connections from now on.
    void closeListener();

    // --- what clients sent ---
    std::vector<Received> received() const;
    std::vector<Received> receivedWithId(const QString& id) const;
    int connectionsAccepted() const { return m_accepted.load(); }
    int openConnections() const;
    // The unpacked bind fields of a bind message.
    static QMap<QString, QString> bindFields(const Received& bind);
    // Waits until pred holds (checked every 2 ms) or ms passed.
    bool waitFor(const std::function<bool()>& pred, int ms = 5000) const;
    bool waitForCount(const QString& id, int n, int ms = 5000) const;

    // A field of a "05" request as sent: "ssid", "rid", "rno" or "mdata".
    static QString requestField(const Received& request, const QString& name);
    // One element of request-object data: the reply's own two-digit id, then the
    // request-object id, the request number and the reply data.
    static QString dataElement(const QString& rid, quint16 rno, const QString& replyid, const QString& data);

    // Reads a protected text (as p10 carries it, after the hexadecimal is undone);
    // ok tells whether its MAC matched.
    static QString decryptProtected(const QString& text, const QString& password, bool* ok = nullptr);

    // Builds a version-1 or version-2 frame the way the hub does.
    static QByteArray frame(const QByteArray& payload, quint16 msgno);

private:
    struct Connection;
    void run();
    void handle(Connection& c, const Received& r);
    void reply(Connection& c, const QString& payload);
    void writeRaw(Connection& c, const QByteArray& bytes);
    void parse(Connection& c);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Received> m_received;
    std::vector<std::pair<int, QString>> m_outbox;
    bool m_dropRequested = false;
    bool m_closeListenerRequested = false;
    std::function<QStringList(const Received&)> m_requestAnswerer;
    std::thread m_thread;
};
