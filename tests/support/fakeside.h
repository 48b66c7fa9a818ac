#pragma once
// A file server for side connections on 127.0.0.1 (ephemeral port), serving one
// connection at a time on its own thread. It reads the framed request (0x01, length
// as 4 hex digits, 0x02, tagged body and 2 check digits), checks length and check
// digits, and answers as the file servers do: "UPLOAD" gets 01 05 02, then the data
// (D-5 bytes), then 01 03 02; "CONNECTTEST" gets 01 03 02; any other command is a
// download of the file named by D-4: 01 05 + size as 16 hex digits + 02 + the bytes,
// after which the client's 01 03 02 is awaited; an unknown file gets 01 04 02.
// Plans, taken one per connection, change the answers for fault cases.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A listening TCP socket on a loopback address (127.x.x.x) and port (0: any free
// one), shared by the fakes; -1 when it cannot be made. bound receives the port.
int fakeListen(const char* address, quint16 port, int backlog, quint16& bound);

class FakeSide {
public:
    struct Plan {
        char code = 0;             // first answer's code; 0: as the command asks
        char afterData = 0x03;     // upload: the answer to the data
        QByteArray rawAnswer;      // non-empty: sent instead of the first answer
        qint64 dropAfterBytes = -1;  // download: close after that many file bytes
        bool silent = false;       // answer nothing, keep the line open until the client goes
    };
    struct Request {
        QByteArray raw;           // the whole request as received
        QByteArray lengthField;   // the 4 hex digits
        bool lengthOk = false;    // the field equals the body's size
        bool checkOk = false;     // the 2 check digits match the tagged text
        QStringList elements;     // D-1 ... in order
        QByteArray uploaded;      // upload: the data received; raw answer: all the client sent after it
        bool acknowledged = false;  // download: 01 03 02 received after the data
    };

    FakeSide();
    ~FakeSide();
    FakeSide(const FakeSide&) = delete;
    FakeSide& operator=(const FakeSide&) = delete;

    quint16 port() const { return m_port; }
    QString address() const;

    void setFile(const QString& name, const QByteArray& content);
    void pushPlan(const Plan& plan);
    std::vector<Request> requests() const;
    // Waits up to timeoutMs until at least n requests are recorded (the server
    // records after its last answer, which may be after the client returned).
    bool waitForRequests(size_t n, int timeoutMs = 3000) const;
    int connections() const { return m_connections.load(); }

private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    QMap<QString, QByteArray> m_files;
    std::deque<Plan> m_plans;
    std::vector<Request> m_requests;
};
