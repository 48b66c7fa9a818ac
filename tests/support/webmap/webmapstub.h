#pragma once
// Web map test support: the pool's profile gets a request interceptor that sends
// the map library's address to a stub library (scheme "vostub") and refuses every
// other remote request; page folders written from the program's page files; and
// a blocking read-back of page scripts.

#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace vo::test {

// Once per process, before the first page: registers the stub scheme and hooks
// the pool's profile. libraryavailable false refuses the library too.
void installwebmapstub();
void setwebmaplibraryavailable(bool available);
// Remote requests refused so far (the library's address excluded).
int webmapblockedrequests();

// Writes the program's page files into folder (made when missing); returns the
// page file's path (folder + "/googlemap.htm").
QString writewebmappage(const QString& folder);

// Runs script in the page's main world and returns its value (invalid on time-out).
QVariant runjs(QWebEnginePage* page, const QString& script, int timeoutms = 10000);

} // namespace vo::test
