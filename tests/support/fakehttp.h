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

#include "demohub/httpsserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

class FakeHttp {
public:
    explicit FakeHttp(bool https = false);
    ~FakeHttp();
    FakeHttp(const FakeHttp&) = delete;
    FakeHttp& operator=(const FakeHttp&) = delete;

    quint16 port() const { return m_server->port(); }
    QString url(const QString& path) const;
    void setStatus(const QString& path, int status);
    void setFile(const QString& path, const QByteArray& body);
    // Queues one answer for path, used before the file and the status.
    void queueReply(const QString& path, int status, const QByteArray& body);
    // A redirect answer (302) for path to location.
    void setRedirect(const QString& path, const QString& location);
    void setStall(const QString& path, bool stall);
    // Stalled connections the client has closed so far.
    int closedStalls() const { return m_server->closedstalls(); }
    // The request heads received so far (request line and header lines).
    QStringList requests() const;
    // Their request lines ("GET /path?query HTTP/1.1").
    QStringList requestLines() const;
    QString authorityFile() const { return m_authority; }

private:
    thttpanswer answer(const thttprequest& request);

    mutable std::mutex m_mutex;
    QMap<QString, int> m_status;
    QMap<QString, QByteArray> m_files;
    QMap<QString, QList<QPair<int, QByteArray>>> m_queued;
    QMap<QString, QString> m_redirects;
    QStringList m_stalls;
    QStringList m_requests;
    QTemporaryDir m_dir;
    QString m_authority;
    std::unique_ptr<thttpsserver> m_server; // last: it stops before what it reads goes
};
