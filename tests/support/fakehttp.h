#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 (ephemeral port) for tests. It answers every
// request with the status set for its path ("/ok" 200, "/moved" 302 unless set
// otherwise; any other path 404) and records the request heads it was sent.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class FakeHttp {
public:
    FakeHttp();
    ~FakeHttp();
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& path) const;
    void setStatus(const QString& path, int status);
    // The request heads received so far (request line and header lines).
    QStringList requests() const;

private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QMap<QString, int> m_status;
    QStringList m_requests;
};
