/*
 * Performs blocking GET requests through libcurl and reports their outcome in plain result structs
 * instead of exceptions. Each request builds a Session on its stack, which holds the shared
 * settings and frees the handle on return, then adds its own callbacks and limits and runs the
 * transfer. A callback can stop a transfer only through its return value, so it also leaves a flag
 * in a transfer struct, from which the request later picks the error text. The one setting shared
 * between requests is the authority file, copied under a lock when a Session is made.
 */
#include "platform/http/httpclient.h"

#include <QFile>
#include <QSaveFile>

#include <curl/curl.h>

#include <mutex>

namespace vo::http {
namespace {

// curl_global_init has to come before other libcurl use and is run once, even when the first
// requests start on several threads.
std::once_flag g_curlInit;
std::mutex g_authorityLock;
QByteArray g_authorityFile;

// Without a write function libcurl would print the body to standard output. Returning less than
// the full length would make the transfer fail.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Returns a copy, so the lock is not held while a request runs.
QByteArray authorityFile()
{
    std::lock_guard g(g_authorityLock);
    return g_authorityFile;
}

// One easy handle with the settings every request shares.
struct Session {
    CURL* curl = nullptr;
    struct curl_slist* headers = nullptr;
    QByteArray url, agent, authority;
    // libcurl keeps the address of this buffer, so a Session must stay where it was built; this is
    // one reason copying is deleted.
    char errbuf[CURL_ERROR_SIZE] = {0};

    // On failure curl stays null and no option is set; the requests test it before doing anything
    // else. protocols is a comma-separated list of the schemes allowed.
    Session(const QString& address, const QString& userAgent, long timeoutMs, const char* protocols)
        : url(address.toUtf8()), agent(userAgent.toUtf8()), authority(authorityFile())
    {
        std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl = curl_easy_init();
        if (!curl)
            return;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 demands that the certificate matches the host name of the address.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)); // 1.2 or later
        if (!authority.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, authority.constData());
        // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        // The answer must come from the server itself, never from a cache on the way.
        headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
        // libcurl does not copy the list, so it is kept in the Session and freed only in the
        // destructor, after the transfer.
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    ~Session()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The buffer has the more detailed text but may be left empty; the general text for the code
    // then stands in.
    QString errorOf(CURLcode rc) const
    {
        return errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
    }
};

struct Transfer {
    QSaveFile* file = nullptr;
    std::int64_t bytes = 0;
    bool failedWrite = false;
    const DownloadOptions* options = nullptr;
    bool cancelled = false;
};

// Any count other than the one offered ends the transfer with a write error; failedWrite tells
// downloadToFile that the disk and not the network was the cause.
size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * count);
    if (t->file->write(data, n) != n) {
        t->failedWrite = true;
        return 0;
    }
    t->bytes += n;
    return size_t(n);
}

// libcurl passes the total first, the option's callback takes the received count first. A non-zero
// return aborts the transfer; with no callback set it runs on.
int progressOf(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->options->progress && !t->options->progress(std::int64_t(received), std::int64_t(total))) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

struct MemoryTransfer {
    QByteArray body;
    std::int64_t maxBytes = 0;
    bool tooLong = false;
    const GetOptions* options = nullptr;
    bool cancelled = false;
};

size_t writeMemory(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<MemoryTransfer*>(user);
    const qint64 n = qint64(size * count);
    // Tested before appending, so body never grows beyond maxBytes: with a limit of 10 and 8 bytes
    // held, a chunk of 2 is taken and a chunk of 3 is refused.
    if (t->body.size() + n > t->maxBytes) {
        t->tooLong = true;
        return 0;
    }
    t->body.append(data, n);
    return size_t(n);
}

// The byte counts are ignored; this is only the regular chance to ask whether the caller wants to
// stop.
int progressOfMemory(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<MemoryTransfer*>(user);
    if (t->options->cancelled && t->options->cancelled()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// An error text must not carry the query of the address: it may hold a key.
QString withoutQuery(QString error, const QString& url)
{
    // For an address ending in "a?k=1" each "k=1" in the text becomes "...". The size test skips
    // an empty query, since replacing an empty string would put dots between all characters.
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q >= 0 && q + 1 < url.size())
        error.replace(url.mid(q + 1), QStringLiteral("..."));
    return error;
}

} // namespace

// Any answer counts as success here, a 404 or a 302 included, since the status is what was asked
// for; error is set only when the exchange itself failed.
StatusResult requestStatus(const QString& url, const QString& agent, long timeoutMs)
{
    StatusResult result;
    Session s(url, agent, timeoutMs, "http,https");
    if (!s.curl) {
        result.error = QStringLiteral("cannot start an HTTP session");
        return result;
    }
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, &discardBody);
    const CURLcode rc = curl_easy_perform(s.curl);
    if (rc == CURLE_OK)
        curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &result.status);
    else
        result.error = s.errorOf(rc);
    return result;
}

DownloadResult downloadToFile(const QString& url, const QString& target, const DownloadOptions& options)
{
    DownloadResult result;
    Session s(url, options.agent, options.timeoutMs, options.httpsOnly ? "https" : "http,https");
    if (!s.curl) {
        result.error = QStringLiteral("cannot start an HTTP session");
        return result;
    }
    QSaveFile file(target);
    // Without this, a folder that allows no temporary file would make QSaveFile write straight
    // over the target, and a broken transfer would then damage it.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString();
        return result;
    }
    Transfer t;
    t.file = &file;
    t.options = &options;
    curl_easy_setopt(s.curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &t);
    // The progress function is called only when this is switched off.
    curl_easy_setopt(s.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFOFUNCTION, &progressOf);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFODATA, &t);
    // An error status ends the transfer before its body is written.
    curl_easy_setopt(s.curl, CURLOPT_FAILONERROR, 1L);

    const CURLcode rc = curl_easy_perform(s.curl);
    // Read after a failure too, so that a 404 refused by FAILONERROR still shows in result.status.
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.cancelled = t.cancelled;
    // The flags are tested before the libcurl code, which would only say that a callback ended the
    // transfer.
    if (rc != CURLE_OK) {
        result.error = t.cancelled ? QStringLiteral("cancelled")
                       : t.failedWrite ? QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString()
                                       : s.errorOf(rc);
    } else if (result.status != 200) {
        result.error = QStringLiteral("HTTP status ") + QString::number(result.status);
    }
    if (!result.error.isEmpty()) {
        // After cancelWriting, commit does not touch the target; it discards the temporary file.
        file.cancelWriting();
        file.commit();
        return result;
    }
    // The target is replaced only here, so bytes is filled in after this has succeeded.
    if (!file.commit()) {
        result.error = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + file.errorString();
        return result;
    }
    result.bytes = t.bytes;
    return result;
}

GetResult getToMemory(const QString& url, const GetOptions& options)
{
    GetResult result;
    Session s(url, options.agent, options.timeoutMs, "https");
    if (!s.curl) {
        result.error = QStringLiteral("cannot start an HTTP session");
        return result;
    }
    // Set after the Session's own authority file, so the file given for this request wins over the
    // process-wide one.
    const QByteArray authority = QFile::encodeName(options.authorityFile);
    if (!authority.isEmpty())
        curl_easy_setopt(s.curl, CURLOPT_CAINFO, authority.constData());
    MemoryTransfer t;
    t.maxBytes = options.maxBytes;
    t.options = &options;
    // Overrides the Session, which follows no redirects. The scheme list for redirects is separate
    // from the one for the first address, so it is set as well.
    curl_easy_setopt(s.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(s.curl, CURLOPT_MAXREDIRS, long(options.maxRedirects));
    curl_easy_setopt(s.curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(s.curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    // Refuses an answer whose announced length is already too large; writeMemory counts the bytes
    // for answers that announce none.
    curl_easy_setopt(s.curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBytes));
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, &writeMemory);
    curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(s.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFOFUNCTION, &progressOfMemory);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(s.curl, CURLOPT_FAILONERROR, 1L);

    const CURLcode rc = curl_easy_perform(s.curl);
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.cancelled = t.cancelled;
    // An overrun found by writeMemory arrives as a plain write error, so tooLong has to be tested
    // next to the libcurl code for the announced case.
    if (rc != CURLE_OK) {
        result.error = t.cancelled ? QStringLiteral("cancelled")
                       : t.tooLong || rc == CURLE_FILESIZE_EXCEEDED
                           ? QStringLiteral("the answer is longer than %1 bytes").arg(options.maxBytes)
                       : rc == CURLE_HTTP_RETURNED_ERROR ? QStringLiteral("HTTP status ") + QString::number(result.status)
                                                         : withoutQuery(s.errorOf(rc), url);
        return result;
    }
    // The body is handed over only on success, so a failed request never returns part of one.
    // Unlike in downloadToFile, a status such as 204 passes.
    result.body = std::move(t.body);
    return result;
}

// Affects requests started afterwards; a running one keeps the copy its Session took.
void setTrustedAuthorityFile(const QString& pemFile)
{
    std::lock_guard g(g_authorityLock);
    g_authorityFile = QFile::encodeName(pemFile);
}

} // namespace vo::http
