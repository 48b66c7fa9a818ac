#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 (ephemeral port) for tests. It answers every
// request by its path (the request target without its query): first with the
// next reply queued for the path, else with the file set for it (status 200 and
// the body), else with the status set for it ("/ok" 200, "/moved" 302 unless set
// otherwise; any other path 404). It records the request heads it was sent.
// A stalled path answers nothing and holds the connection until the client
// closes it (or the server goes).
//
// Made with https, it speaks TLS with a certificate for 127.0.0.1 signed by an
// authority of its own, made when the server starts; authorityFile() is that
// authority's PEM file, for a test to trust.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class FakeHttp {
public:
    explicit FakeHttp(bool https = false);
    ~FakeHttp();
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& path) const;
    void setStatus(const QString& path, int status);
    void setFile(const QString& path, const QByteArray& body);
    // Queues one answer for path, used before the file and the status.
    void queueReply(const QString& path, int status, const QByteArray& body);
    // A redirect answer (302) for path to location.
    void setRedirect(const QString& path, const QString& location);
    void setStall(const QString& path, bool stall);
    // Stalled connections the client has closed so far.
    int closedStalls() const { return m_closedStalls.load(); }
    // The request heads received so far (request line and header lines).
    QStringList requests() const;
    // Their request lines ("GET /path?query HTTP/1.1").
    QStringList requestLines() const;
    QString authorityFile() const { return m_authority; }

private:
    struct Tls;
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QMap<QString, int> m_status;
    QMap<QString, QByteArray> m_files;
    QMap<QString, QList<QPair<int, QByteArray>>> m_queued;
    QMap<QString, QString> m_redirects;
    QStringList m_stalls;
    std::atomic<int> m_closedStalls{0};
    QStringList m_requests;
    QTemporaryDir m_dir;
    QString m_authority;
    std::unique_ptr<Tls> m_tls;
};
