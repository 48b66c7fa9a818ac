#pragma once
// A small HTTP/1.0 server on a loopback address, plain or with TLS, for the
// demonstration services and the test fakes. With TLS it makes, when it is
// made, an authority of its own and a certificate for 127.0.0.1 signed by it;
// a client trusts the authority's PEM file (writeauthority). Requests are
// served one at a time on the server's thread by the handler; an answer may
// stall: nothing is sent and the connection is held until the client closes it
// or the server goes.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct thttprequest
{
    QString head;   // request line and header lines
    QString target; // as sent: path and query
    QString path;   // without the query
    QString query;  // after "?", as sent (still percent-encoded)
};

struct thttpanswer
{
    int status = 404;
    QByteArray body = "ok";
    QString location; // of a redirect
    bool stall = false;
};

class thttpsserver
{
public:
    using ahandler = std::function<thttpanswer(const thttprequest& request)>;

    thttpsserver(bool https, ahandler handler);
    ~thttpsserver();
    thttpsserver(const thttpsserver&) = delete;
    thttpsserver& operator=(const thttpsserver&) = delete;

    // Loopback addresses only; port 0 picks a free one. False with the reason.
    bool listen(const QString& address, quint16 port, QString* error);
    quint16 port() const { return fport; }
    bool https() const { return ftls != nullptr; }
    // Writes the authority's certificate as PEM; false when it cannot.
    bool writeauthority(const QString& pemfile) const;
    // Stalled connections the client has closed so far.
    int closedstalls() const { return fclosedstalls.load(); }

private:
    struct tls;
    void run();
    void serve(int fd);

    ahandler fhandler;
    std::unique_ptr<tls> ftls;
    int flisten = -1;
    int fwake[2] = {-1, -1};
    quint16 fport = 0;
    std::thread fthread;
    std::atomic<int> fclosedstalls{0};
};

// Percent-decoding of one query value ("+" stays "+").
QString queryvalue(const QString& query, const QString& name);
