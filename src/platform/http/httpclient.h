#pragma once
// The program's one HTTP(S) client over libcurl: a status request, a download
// to a file and a web service GET into memory. Certificates and host names are
// always checked. The status request and the download follow no redirects, so a
// redirect answer is seen as such; the GET into memory follows a few, https only.

#include <QString>

#include <cstdint>
#include <functional>

namespace vo::http {

struct StatusResult {
    long status = 0;  // the HTTP status code; 0 when no answer came
    QString error;    // empty on success, else why no status was read
};

// Requests url with a GET (no cache), discards the body and returns the status.
// agent is the User-Agent text; timeoutMs limits the whole exchange.
StatusResult requestStatus(const QString& url, const QString& agent, long timeoutMs = 30000);

struct DownloadOptions {
    QString agent;
    // Limits the whole exchange and the connection set-up.
    long timeoutMs = 60000;
    long connectTimeoutMs = 15000;
    // Only "https" addresses are fetched (otherwise "http" as well).
    bool httpsOnly = false;
    // Called as bytes arrive (total 0 while unknown); false cancels the transfer.
    std::function<bool(std::int64_t received, std::int64_t total)> progress;
};

struct DownloadResult {
    long status = 0;         // the HTTP status code; 0 when no answer came
    std::int64_t bytes = 0;  // bytes written to the target
    bool cancelled = false;  // the progress callback stopped it
    QString error;           // empty when the body of a 200 answer is in the target
    bool ok() const { return error.isEmpty() && status == 200; }
};

// Fetches url with a GET into target. The body goes to a partial file beside
// the target that replaces it only when a 200 answer arrived whole; on any
// failure the target is left as it was and the partial file is removed.
DownloadResult downloadToFile(const QString& url, const QString& target, const DownloadOptions& options = {});

struct GetOptions {
    QString agent;
    // Limits the whole exchange and the connection set-up.
    long timeoutMs = 20000;
    long connectTimeoutMs = 10000;
    // A longer body fails the request.
    std::int64_t maxBytes = 8 * 1024 * 1024;
    int maxRedirects = 5;
    // A PEM file whose authorities are trusted for this request in place of
    // the system's; empty: the system's.
    QString authorityFile;
    // Polled while the transfer runs (at least about once a second, also while
    // the peer is silent); true aborts it.
    std::function<bool()> cancelled;
};

struct GetResult {
    long status = 0;         // the HTTP status code of the last answer; 0 when none came
    QByteArray body;         // the body of a successful answer
    bool cancelled = false;  // the cancel callback stopped it
    QString error;           // empty on success; never holds the address's query
    bool ok() const { return error.isEmpty(); }
};

// GETs an "https" address into memory, following at most maxRedirects
// redirects to "https" addresses, with TLS 1.2 or later. An answer status of
// 400 or more, a body over maxBytes, a time-out or a cancel is a failure.
GetResult getToMemory(const QString& url, const GetOptions& options = {});

// Tests only: the authorities in this PEM file are trusted in place of the
// system's (empty: the system's again). The program never calls it.
void setTrustedAuthorityFile(const QString& pemFile);

} // namespace vo::http
