/*
 * Answers one HTTP request per connection, over plain TCP or TLS, on a single background thread.
 * The constructor prepares the certificates, listen opens the socket and starts the thread, and
 * run accepts clients and passes them one by one to serve. serve reads the request head, asks the
 * handler for an answer and writes it, with the same code for both transports. A pipe shared by
 * the destructor, run and serve carries the stop signal, so it has to exist before the thread
 * starts and outlive it.
 */
#include "demohub/httpsserver.h"

#include "demohub/hubserver.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QUrl>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

namespace {

void addext(X509* cert, X509* issuer, int nid, const char* value)
{
    // The context gives the extension code both certificates: "hash" is computed from the
    // subject's public key and "keyid" is taken from the issuer.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for key, named name, signed by signer (itself when null).
X509* makecert(EVP_PKEY* key, const char* name, X509* signercert, EVP_PKEY* signerkey, long serial)
{
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400);
    // The public key has to be in place before the extensions, because the subject key identifier
    // is a hash of it.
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
        // A client that connects by IP address checks it against this alternative name, so the
        // common name alone would not be enough.
        addext(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1");
        addext(cert, issuer, NID_ext_key_usage, "serverAuth");
        // This copies the issuer's subject key identifier, so the authority must be complete
        // before a certificate is made under it.
        addext(cert, issuer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(cert, signerkey ? signerkey : key, EVP_sha256());
    return cert;
}

} // namespace

// Exists only for a TLS server; a null ftls is what makes https(), writeauthority and serve treat
// the server as plain. The authority is kept after construction so that it can still be exported.
struct thttpsserver::tls {
    SSL_CTX* ctx = nullptr;
    X509* authority = nullptr;
    ~tls()
    {
        if (ctx)
            SSL_CTX_free(ctx);
        if (authority)
            X509_free(authority);
    }
};

thttpsserver::thttpsserver(bool https, ahandler handler) : fhandler(std::move(handler))
{
    if (!https)
        return;
    EVP_PKEY* cakey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ftls = std::make_unique<tls>();
    ftls->authority = makecert(cakey, "Demonstration Authority", nullptr, nullptr, 1);
    X509* cert = makecert(key, "127.0.0.1", ftls->authority, cakey, 2);
    ftls->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ftls->ctx, TLS1_2_VERSION);
    SSL_CTX_use_certificate(ftls->ctx, cert);
    SSL_CTX_use_PrivateKey(ftls->ctx, key);
    // The context holds its own references to the certificate and key, so ours are released. The
    // authority's key goes too, so this authority signs nothing further.
    X509_free(cert);
    EVP_PKEY_free(key);
    EVP_PKEY_free(cakey);
}

thttpsserver::~thttpsserver()
{
    // The byte is never read, so the pipe stays readable: it first ends a stalled wait in serve
    // and then still stops the poll in run.
    if (fwake[1] >= 0) {
        const char c = 1;
        (void)!::write(fwake[1], &c, 1);
    }
    // The thread polls these descriptors, so they are closed only after it has ended.
    if (fthread.joinable())
        fthread.join();
    if (flisten >= 0)
        ::close(flisten);
    if (fwake[0] >= 0)
        ::close(fwake[0]);
    if (fwake[1] >= 0)
        ::close(fwake[1]);
}

bool thttpsserver::listen(const QString& address, quint16 port, QString* error)
{
    if (!isloopbackaddress(address)) {
        if (error)
            *error = QStringLiteral("Refused to listen on %1: loopback addresses only").arg(address);
        return false;
    }
    // The port and the pipe are both set before the thread starts, since run polls the pipe from
    // its first pass.
    flisten = loopbacklisten(address, port, 8, fport);
    if (flisten < 0 || ::pipe(fwake) != 0) {
        if (error)
            *error = QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port);
        return false;
    }
    fthread = std::thread([this] { run(); });
    return true;
}

bool thttpsserver::writeauthority(const QString& pemfile) const
{
    if (!ftls)
        return false;
    FILE* f = std::fopen(QFile::encodeName(pemfile).constData(), "wb");
    if (!f)
        return false;
    const bool ok = PEM_write_X509(f, ftls->authority) == 1;
    // fclose runs first so that the file is closed even after a failed write, and an error while
    // flushing also counts as failure.
    return std::fclose(f) == 0 && ok;
}

void thttpsserver::run()
{
    // A client that hangs up while the answer is written must not end the
    // process: the write fails with EPIPE instead (TLS writes go through write()).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        pollfd fds[2] = {{flisten, POLLIN, 0}, {fwake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return;
        // The stop signal is checked before the listener, so a waiting client does not delay the
        // end.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(flisten, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // serve leaves the descriptor open on each of its paths, because SSL_set_fd does not hand
        // over ownership; it is closed here.
        serve(fd);
        ::close(fd);
    }
}

void thttpsserver::serve(int fd)
{
    // A client that stops talking never holds the server for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (ftls) {
        ssl = SSL_new(ftls->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) { // a client that refuses the certificate ends here
            SSL_free(ssl);
            ERR_clear_error();
            return;
        }
    }
    // Both transports return zero or less on end of stream, timeout or error, so callers need a
    // single test.
    const auto readsome = [&](char* buf, int size) -> long {
        return ssl ? SSL_read(ssl, buf, size) : long(::read(fd, buf, size_t(size)));
    };
    const auto writeall = [&](const QByteArray& data) {
        qsizetype at = 0;
        while (at < data.size()) {
            // One call may take only part of the data, so the loop continues from where it
            // stopped; after a failure the rest is dropped.
            const long n = ssl ? SSL_write(ssl, data.constData() + at, int(data.size() - at))
                               : long(::send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL));
            if (n <= 0)
                return;
            at += n;
        }
    };
    QByteArray head;
    bool complete = true;
    // The size limit keeps a client that never sends the blank line from growing the buffer
    // without end. With reads of 1024 bytes, head holds at most 16383 + 1024 = 17407 bytes.
    while (!head.contains("\r\n\r\n") && head.size() < 16384) {
        char buf[1024];
        const long n = readsome(buf, sizeof buf);
        if (n <= 0) {
            // The client left or fell silent before finishing its head, so the handler is not
            // called and nothing is answered.
            complete = false;
            break;
        }
        head.append(buf, n);
    }
    bool stalled = false;
    if (complete) {
        thttprequest q;
        q.head = QString::fromLatin1(head.left(head.indexOf("\r\n\r\n")));
        // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1", the path "/a" and the query "x=1".
        q.target = q.head.section(QLatin1Char(' '), 1, 1);
        q.path = q.target.section(QLatin1Char('?'), 0, 0);
        q.query = q.target.contains(QLatin1Char('?')) ? q.target.section(QLatin1Char('?'), 1) : QString();
        thttpanswer a;
        try {
            // Without a handler the default answer goes out, status 404 with body "ok".
            a = fhandler ? fhandler(q) : thttpanswer{};
        } catch (...) {
            // An exception leaving the thread's function would end the process, so it becomes a
            // 500 answer.
            a = thttpanswer{500, "error", {}, false};
        }
        if (a.stall) {
            stalled = true;
            // Silent until the client hangs up or the server is told to go.
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {fwake[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                    break;
                char buf[256];
                // Whatever the client still sends is read and dropped, otherwise poll would report
                // it again at once. Only an end on the client's side is counted, not a stop of the
                // server.
                if (fds[0].revents && readsome(buf, sizeof buf) <= 0) {
                    ++fclosedstalls;
                    break;
                }
            }
        } else {
            QByteArray answer = "HTTP/1.0 " + QByteArray::number(a.status) + " Status\r\n";
            if (!a.location.isEmpty())
                answer += "Location: " + a.location.toUtf8() + "\r\n";
            if (a.status == 200 && a.body.startsWith('{'))
                answer += "Content-Type: application/json; charset=UTF-8\r\n";
            answer += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
            writeall(answer);
        }
    }
    if (ssl) {
        // The TLS close notice tells the client that the answer ended and was not cut off. After a
        // stall there was no answer to end.
        if (!stalled)
            SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
}

QString queryvalue(const QString& query, const QString& name)
{
    // The first matching part wins, and names are compared as sent, undecoded. For "a=1&b=2%20x"
    // the name "b" gives "2 x". Only the first "=" separates, so "t=a=b" gives "a=b"; parts
    // without "=" or without a name are skipped.
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq) == name)
            return QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8());
    }
    return QString();
}
