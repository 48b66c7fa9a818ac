#pragma once
// Side connections: short-lived TCP exchanges with a file server, apart from the hub
// connections. One framed request names the session, the user and the command; then
// the raw file bytes travel. The same request tests which of several hosts answers.
// Every operation blocks its caller (callers run them on worker threads), makes its
// own connection and shares nothing with the others, so several may run at once.

#include "comms/commsobject_frame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>

namespace vo::net {
class TcpClient;
}

// Progress of a transfer: the caller's id and the percentage received (0-100).
using accprogressproc = std::function<void(std::uint64_t id, std::uint8_t percent)>;

// The framed side request: 0x01, the body length as 4 upper-case hex digits, 0x02,
// then the body: the elements tagged D-1, D-2, ... followed by their ZELTCRC check
// value as 2 upper-case hex digits. Windows-1252 bytes.
QByteArray buildsiderequest(const QStringList& elements);

// The server file name of an upload: user id as 8 hex digits, "-", the packed UTC
// time in decimal, "-", a new unique id as 16 hex digits, ".", extension.
QString makeuploadname(std::uint32_t userid, const QString& extension);
// The extension an upload of that file takes: the second "."-separated token of its
// file name (folders not counted); empty when the name has no ".".
QString uploadextension(const QString& sourcefile);

// A file name that came from the service, reduced to a plain name (backslashes read
// as separators, the folders dropped); empty when nothing usable is left ("", ".", "..").
QString servicefilename(const QString& name);
// That plain name inside folder; empty when the name gives none.
QString servicefilepath(const QString& folder, const QString& name);

// True when the address answers HTTP 200 or 302 ("http://" is put in front when the
// address has none). Failures go to errorproc as "CheckUrl : " + message.
bool CheckUrl(const QString& address, const acommserrorproc& errorproc = {});

class zqsideconnections {
public:
    explicit zqsideconnections(acommserrorproc errorproc = {});

    // The session the requests name; the engine sets it on log-on.
    void setsession(const QString& ssid, const QString& username, const QString& orgname,
                    std::uint32_t userid);
    // Both may be read on any thread while a log-on replaces the session.
    QString SSID() const;
    std::uint32_t userid() const;

    bool uploadfile(const QString& server, const QString& sourcefile, QString& serverfilename,
                    bool deletesource);
    bool uploadstream(const QString& server, const QByteArray& stream, QString& serverfilename);
    bool retrievefile_ex(const QString& server, const QString& sourcefile, const QString& targetfile,
                         std::uint64_t progressid, const accprogressproc& progress,
                         const QString& downloadcommand, std::uint32_t waitms);
    bool retrievefile(const QString& server, const QString& sourcefile, const QString& targetfile,
                      const QString& downloadcommand, std::uint32_t waitms);
    // A file whose announced size exceeds maxsize is refused at once (reported, no
    // further attempt); the stream grows only as the bytes arrive.
    bool retrievestreamfile(const QString& server, const QString& sourcefile, QByteArray& stream,
                            const QString& downloadcommand, std::uint32_t waitms,
                            std::uint64_t maxsize = kStreamDownloadLimit);
    static constexpr std::uint64_t kStreamDownloadLimit = 512ull * 1024 * 1024;
    // The first server address of the tagged host list that answers the host test,
    // tried in random order, each once; empty when none answers.
    QString findvalidhost(const QString& hostlist);

    // Limits, in milliseconds, and the attempts per transfer.
    int uploadwaitms = 10000;
    int hosttestwaitms = 5000;
    int connectwaitms = 10000;
    int attempts = 3;

private:
    QByteArray request(const QString& command, const QString& name, const QString& size = QString()) const;
    bool upload(const char* opname, const QString& server, const QByteArray& data, const QByteArray& req);
    bool download(const char* opname, const QString& server, const QByteArray& req, std::uint32_t waitms,
                  const std::function<bool(std::uint64_t size)>& begin,
                  const std::function<bool(const QByteArray& chunk, std::uint64_t done)>& chunk);
    void report(const QString& text, const std::exception& e) const;
    // Runs up to `attempts` exchanges on one client until one succeeds or asks to
    // stop; socket errors go to the debug log, others to the error procedure, both
    // under "TClientCommsEngine." + opname + " " + stage.
    bool attemptloop(const char* opname, const char* stage, const QString& server,
                     const std::function<bool(vo::net::TcpClient& client, bool& stop)>& exchange);

    acommserrorproc ferrorproc;
    // Written by the log-on, read by the transfers on their worker threads.
    mutable std::mutex fsessionlock;
    QString fssid, fusername, forgname;
    std::uint32_t fuserid = 0;
};
