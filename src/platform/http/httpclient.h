#pragma once
// A plain HTTP(S) status request over libcurl. Certificates and host names are
// always checked; redirects are not followed, so a redirect answer is seen as such.

#include <QString>

namespace vo::http {

struct StatusResult {
    long status = 0;  // the HTTP status code; 0 when no answer came
    QString error;    // empty on success, else why no status was read
};

// Requests url with a GET (no cache), discards the body and returns the status.
// agent is the User-Agent text; timeoutMs limits the whole exchange.
StatusResult requestStatus(const QString& url, const QString& agent, long timeoutMs = 30000);

} // namespace vo::http
