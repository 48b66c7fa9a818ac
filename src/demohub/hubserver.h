#pragma once
// The hub side of the message hub protocol on a loopback address, running on its
// own thread: framing (both versions), the machine-id, bind and log-on handshake,
// heartbeats, and request objects ("05" requests handed to a chain of answerers,
// "00" request-object data back). What it answers is decided by virtual hooks, so
// the demonstration hub and the test fakes share this one implementation.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// True for an IPv4 loopback address (127.x.x.x) or "localhost".
bool isloopbackaddress(const QString& address);
// A listening TCP socket on a loopback address and port (0: any free one), or -1
// when the address is not loopback or the socket cannot be made; bound receives
// the port.
int loopbacklisten(const QString& address, quint16 port, int backlog, quint16& bound);

class thubserver {
public:
    // One message a client sent.
    struct Received {
        int connection = 0;  // 1 for the first accepted connection, and so on
        QString id;          // two hexadecimal digits
        QString body;        // after the id, as sent
        int version = 1;
        quint16 msgno = 0;
    };
    // Takes a "05" request it knows (the elements to send back as one "00" frame,
    // none for no reply) or passes it on (nullopt).
    using requestanswerer = std::function<std::optional<QStringList>(const Received& request)>;

    thubserver();
    virtual ~thubserver();
    thubserver(const thubserver&) = delete;
    thubserver& operator=(const thubserver&) = delete;

    // Listens on address:port (port 0: a free one) and starts the hub's thread.
    // Only loopback addresses are accepted; false with the reason otherwise.
    bool listen(const QString& address, quint16 port, QString* error = nullptr);
    quint16 port() const { return m_port; }
    // Ends the hub's thread and closes every connection. Subclasses call it first
    // in their destructor, since the thread calls their hooks.
    void shutdown();

    // The answerer chain: the first added is asked first. Returns an id for
    // removeRequestAnswerer. A request nobody takes is logged.
    int addRequestAnswerer(requestanswerer answerer);
    void removeRequestAnswerer(int id);
    int unansweredRequests() const { return m_unanswered.load(); }

    // Closes every client connection at once (reset, no orderly close).
    void dropConnections();
    // Sends a payload to a connection (0: the latest one).
    void sendTo(int connection, const QString& payload);
    // Pushes request-object data: one "00" frame holding these elements.
    void pushRequestData(int connection, const QStringList& elements);
    // Stops accepting: the port refuses connections from now on.
    void closeListener();
    int connectionsAccepted() const { return m_accepted.load(); }
    int openConnections() const;

    // The unpacked bind fields of a bind message.
    static QMap<QString, QString> bindFields(const Received& bind);
    // A field of a "05" request as sent: "ssid", "rid", "rno" or "mdata".
    static QString requestField(const Received& request, const QString& name);
    // The "PACDATA" of a request text, unpacked when it carries "*PACKED*".
    static QString requestData(const QString& mdata);
    // One element of request-object data: the reply's own two-digit id, then the
    // request-object id, the request number and the reply data.
    static QString dataElement(const QString& rid, quint16 rno, const QString& replyid, const QString& data);
    // Builds a version-1 or version-2 frame the way the hub does.
    static QByteArray frame(const QByteArray& payload, quint16 msgno);

protected:
    struct Connection;
    // Every message a client sent, before it is answered (hub thread).
    virtual void received(const Received&) {}
    // The payload answering a message (empty: no answer). The default answers the
    // handshake through the hooks below and hands "05" to the answerer chain;
    // bind holds the connection's last bind fields.
    virtual QString answer(const Received& r, const QMap<QString, QString>& bind);
    virtual QString machineidreply(const Received&) { return QStringLiteral("060A1B2C3D4E5F"); }
    virtual QString bindreply(const Received&, const QMap<QString, QString>&) { return QStringLiteral("14"); }
    virtual QString logonreply(const Received&, const QMap<QString, QString>& bind) = 0;
    // Writes one framed reply; fault scripting may cut, delay or garble it.
    virtual void writeframe(Connection& c, const QByteArray& bytes) { writeraw(c, bytes); }
    // A client connection closed (by the client, an error or dropConnections).
    virtual void disconnected(int /*connection*/) {}
    // The hub's own log (default: the debug log). Never given a secret.
    virtual void note(const QString& title, const QString& details = QString());
    // >0: the hub sends "03" to a connection after that much silence.
    virtual int heartbeatms() const { return 0; }
    // Hands a request to the chain; nullopt when nobody took it.
    std::optional<QStringList> askanswerers(const Received& request);
    static void writeraw(Connection& c, const QByteArray& bytes);

private:
    void run();
    void handle(Connection& c, const Received& r);
    void reply(Connection& c, const QString& payload);
    void parse(Connection& c);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_unanswered{0};
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::pair<int, QString>> m_outbox;
    bool m_dropRequested = false;
    bool m_closeListenerRequested = false;
    std::recursive_mutex m_answererLock;  // held while an answerer runs, so removal waits for it
    std::vector<std::pair<int, requestanswerer>> m_answerers;
    int m_nextAnswerer = 0;
    std::thread m_thread;
};
