#pragma once
// A frame server for the general client connection: one host on a loopback address
// (127.0.0.x) and port, serving its connections on its own thread. It decodes the
// frames clients send and records them; it can send frames or raw bytes, drop every
// connection, answer a chosen payload with raw bytes (a file download), and delay
// its accepting: until the delay has passed its accept queue is kept full, so a
// client's connect only completes some time after that (on the client's retry).

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FakeFrameServer {
public:
    struct Frame {
        int connection = 0;   // 1 for the first accepted connection, and so on
        QByteArray raw;       // header and payload as received
        QByteArray payload;
    };

    explicit FakeFrameServer(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0,
                             int acceptDelayMs = 0);
    ~FakeFrameServer();
    FakeFrameServer(const FakeFrameServer&) = delete;
    FakeFrameServer& operator=(const FakeFrameServer&) = delete;

    bool listening() const { return m_listen >= 0; }
    quint16 port() const { return m_port; }
    QString address() const { return m_address; }

    std::vector<Frame> frames() const;
    int accepted() const { return m_accepted.load(); }
    // Connections the client closed (an orderly close or a reset seen by a read).
    int closedByClient() const { return m_closedByClient.load(); }
    bool waitFor(const std::function<bool()>& pred, int ms = 5000) const;

    // Raw bytes to the latest connection.
    void send(const QByteArray& bytes);
    // Resets every connection; returns once they are closed.
    void dropConnections();
    // When a frame with this payload arrives, these bytes are written back as they stand.
    void setRawReply(const QByteArray& payload, const QByteArray& bytes);

private:
    struct Conn {
        int fd = -1;
        int number = 0;
        QByteArray in;
    };
    void run();
    void parse(Conn& c);
    void writeAll(int fd, const QByteArray& bytes);

    QString m_address;
    int m_listen = -1;
    int m_filler = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    int m_acceptDelayMs = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closedByClient{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<QByteArray> m_outbox;
    bool m_dropRequested = false;
    QMap<QByteArray, QByteArray> m_rawReplies;
    std::thread m_thread;
};
