#include "support/fakehttp.h"

#include "support/fakeside.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

void addext(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for key, named name, signed by signer (itself when null).
X509* makecert(EVP_PKEY* key, const char* name, X509* signercert, EVP_PKEY* signerkey, long serial)
{
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* issuer = signercert ? signercert : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    if (!signercert) {
        addext(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addext(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addext(cert, issuer, NID_subject_key_identifier, "hash");
    } else {
        addext(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        addext(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1");
        addext(cert, issuer, NID_ext_key_usage, "serverAuth");
        addext(cert, issuer, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, signerkey ? signerkey : key, EVP_sha256());
    return cert;
}

} // namespace

struct FakeHttp::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls()
    {
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

FakeHttp::FakeHttp(bool https)
{
    m_status.insert(QStringLiteral("/ok"), 200);
    m_status.insert(QStringLiteral("/moved"), 302);
    if (https) {
        EVP_PKEY* cakey = EVP_EC_gen("P-256");
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* ca = makecert(cakey, "Fake Test Authority", nullptr, nullptr, 1);
        X509* cert = makecert(key, "127.0.0.1", ca, cakey, 2);
        m_authority = m_dir.filePath(QStringLiteral("authority.pem"));
        if (FILE* f = std::fopen(QFile::encodeName(m_authority).constData(), "wb")) {
            PEM_write_X509(f, ca);
            std::fclose(f);
        }
        m_tls = std::make_unique<Tls>();
        m_tls->ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_tls->ctx, cert);
        SSL_CTX_use_PrivateKey(m_tls->ctx, key);
        X509_free(cert);
        X509_free(ca);
        EVP_PKEY_free(key);
        EVP_PKEY_free(cakey);
    }
    m_listen = fakeListen("127.0.0.1", 0, 8, m_port);
    if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

FakeHttp::~FakeHttp()
{
    if (m_wake[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    if (m_wake[0] >= 0) ::close(m_wake[0]);
    if (m_wake[1] >= 0) ::close(m_wake[1]);
}

QString FakeHttp::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port).arg(path);
}

void FakeHttp::setStatus(const QString& path, int status)
{
    std::lock_guard lock(m_mutex);
    m_status.insert(path, status);
}

void FakeHttp::setFile(const QString& path, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_files.insert(path, body);
}

void FakeHttp::queueReply(const QString& path, int status, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_queued[path].append({status, body});
}

void FakeHttp::setRedirect(const QString& path, const QString& location)
{
    std::lock_guard lock(m_mutex);
    m_redirects.insert(path, location);
}

void FakeHttp::setStall(const QString& path, bool stall)
{
    std::lock_guard lock(m_mutex);
    m_stalls.removeAll(path);
    if (stall)
        m_stalls.append(path);
}

QStringList FakeHttp::requestLines() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const QString& head : m_requests)
        lines.append(head.section(QStringLiteral("\r\n"), 0, 0));
    return lines;
}

QStringList FakeHttp::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeHttp::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 5000) < 0) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void FakeHttp::serve(int fd)
{
    // A client that stops talking never holds the server for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) { // a client that refuses the certificate ends here
            SSL_free(ssl);
            ERR_clear_error();
            return;
        }
    }
    const auto readsome = [&](char* buf, int size) -> long {
        return ssl ? SSL_read(ssl, buf, size) : long(::read(fd, buf, size_t(size)));
    };
    const auto writeall = [&](const QByteArray& data) {
        qsizetype at = 0;
        while (at < data.size()) {
            const long n = ssl ? SSL_write(ssl, data.constData() + at, int(data.size() - at))
                               : long(::write(fd, data.constData() + at, size_t(data.size() - at)));
            if (n <= 0) return;
            at += n;
        }
    };
    QByteArray head;
    bool complete = true;
    while (!head.contains("\r\n\r\n") && head.size() < 16384) {
        char buf[1024];
        const long n = readsome(buf, sizeof buf);
        if (n <= 0) {
            complete = false;
            break;
        }
        head.append(buf, n);
    }
    if (complete) {
        head = head.left(head.indexOf("\r\n\r\n"));
        const QString text = QString::fromLatin1(head);
        const QString path = text.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('?'), 0, 0);
        int status = 404;
        QByteArray body = "ok";
        QString location = QStringLiteral("/ok");
        bool stall = false;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(text);
            stall = m_stalls.contains(path);
            if (m_redirects.contains(path)) {
                status = 302;
                location = m_redirects.value(path);
            } else if (!m_queued.value(path).isEmpty()) {
                const auto reply = m_queued[path].takeFirst();
                status = reply.first;
                body = reply.second;
            } else if (m_files.contains(path)) {
                status = 200;
                body = m_files.value(path);
            } else {
                status = m_status.value(path, 404);
            }
        }
        if (stall) {
            // Silent until the client hangs up or the server is told to go.
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                    break;
                char buf[256];
                if (fds[0].revents && readsome(buf, sizeof buf) <= 0) {
                    ++m_closedStalls;
                    break;
                }
            }
            if (ssl)
                SSL_free(ssl);
            ERR_clear_error();
            return;
        }
        QByteArray answer = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\n";
        if (status == 302) answer += "Location: " + location.toUtf8() + "\r\n";
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        writeall(answer);
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
}
