/*
 * Moves files and memory blocks to and from file servers over short TCP connections, finds a
 * server that answers, and holds helpers for server file names and web addresses. A transfer
 * builds its request bytes once from the session values, then upload or download runs the exchange
 * inside attemptloop, which connects, repeats failed attempts and closes the connection. Failures
 * come back as false, with details sent to the error procedure or the debug log. The session must
 * be set before a transfer, since its values go into the request; fsessionlock guards them.
 */
#include "comms/commsobject_side.h"

#include "comms/commsobject.h"
#include "comms/zqsecurity.h"
#include "foundation/gsmmaths.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/http/httpclient.h"
#include "platform/net/tcpclient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <stdexcept>

using vo::net::SocketError;
using vo::net::TcpClient;

namespace {

// Both directions use these bytes: a message starts with 0x01, and 0x02 ends an answer or the
// length field of a request. The byte after 0x01 in an answer is its code, so 01 03 02 means
// accepted.
constexpr char kStart = 0x01;
constexpr char kSeparator = 0x02;
constexpr char kAccepted = 0x03;
constexpr char kRefused = 0x04;
constexpr char kGoAhead = 0x05;
// The most that download reads in one piece, and so also the step in which progress is reported.
constexpr qsizetype kChunk = 64 * 1024;

// The digit count is a minimum: 255 with 4 digits gives 00FF, while a value that needs more digits
// is written in full and not cut.
QString hexText(std::uint64_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

struct tserveraddress {
    QString host;
    quint16 port = 0;
    bool valid = false;
};

// Splits host:port. "host:8080" gives port 8080, while "host:0", "host:80a" and "host:70000" come
// back with valid false and port 0. Nothing is thrown, so callers must look at valid.
tserveraddress parseserver(const QString& server)
{
    tserveraddress a;
    a.host = tokenvalue(server, QStringLiteral(":"), 1);
    const QString porttext = tokenvalue(server, QStringLiteral(":"), 2);
    bool ok = !porttext.isEmpty();
    // isDigit also accepts the digits of other scripts, hence the test for ASCII.
    for (QChar c : porttext)
        ok = ok && c.isDigit() && c.unicode() < 128;
    const uint port = ok ? porttext.toUInt(&ok) : 0;
    a.valid = ok && !a.host.isEmpty() && port > 0 && port <= 65535;
    a.port = a.valid ? quint16(port) : 0;
    return a;
}

// The longest answer line taken from a file server: code and 16 size digits, with
// room to spare; a longer one is refused rather than collected.
constexpr qsizetype kAnswerLimit = 256;

// The server's answer up to, and without, its 0x02; empty when none came in time.
QByteArray readanswer(TcpClient& client, int timeoutms)
{
    try {
        QByteArray line = client.readUntil(kSeparator, timeoutms, kAnswerLimit);
        line.chop(1);
        return line;
    } catch (const SocketError& e) {
        // A timeout is turned into an empty answer, which the callers treat as no usable reply.
        // Any other socket error goes on to the caller's own handling.
        if (e.kind() == vo::net::ErrorKind::TimedOut)
            return QByteArray();
        throw;
    }
}

void closeclient(TcpClient& client)
{
    // The same client object is used for the next attempt, so unread bytes of a broken exchange
    // are thrown away and cannot be taken for the next answer.
    client.discardInput();
    client.disconnect();
}

// Connects, logging a failure under the operation's name; true when connected.
bool connectclient(TcpClient& client, const tserveraddress& a, int timeoutms, const char* opname)
{
    // An attempt must start on a fresh connection, because the old one may have stopped in the
    // middle of an exchange.
    if (client.connected())
        closeclient(client);
    try {
        // A bad address is raised as a socket error so that it is logged in the same way as a
        // failed connect; the handler just below catches it.
        if (!a.valid)
            throw SocketError(vo::net::ErrorKind::HostNotFound,
                              QStringLiteral("invalid server address ") + a.host);
        client.connect(a.host, a.port, QString(), timeoutms);
    } catch (const SocketError& e) {
        vo::debuglog::message(QStringLiteral("TClientCommsEngine.%1 Connect : ").arg(QLatin1String(opname)) +
                              e.text());
    }
    return client.connected();
}

// Empty text passes, so the caller has to check the length itself, as download does.
bool ishexdigits(const QByteArray& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

// Frames the elements as 0x01, four hex digits of length, 0x02, then the body with two check
// digits at its end. The length covers the body and the check digits but not the six bytes in
// front: 40 bytes in all after the separator are announced as 0028.
QByteArray buildsiderequest(const QStringList& elements)
{
    QString body = buildxmlstr(elements, QStringLiteral("D"));
    // The check value is worked out over the text before its own two digits are added.
    body += hexText(ZELTCRC(body), 2);
    // The length counts what is sent: a character outside the Basic Multilingual
    // Plane is two UTF-16 units but one byte.
    const QByteArray bytes = vo::codepage::toBytes(body);
    QByteArray framed;
    framed.reserve(6 + bytes.size());
    framed += kStart;
    framed += hexText(std::uint64_t(bytes.size()), 4).toLatin1();
    framed += kSeparator;
    framed += bytes;
    return framed;
}

QString uploadextension(const QString& sourcefile)
{
    // The second "."-separated token of the plain file name, as the file servers
    // expect ("report.final.zip" gives "final"); never of the folder path, whose
    // dots could put a separator into the server file name.
    return tokenvalue(QFileInfo(sourcefile).fileName(), QStringLiteral("."), 2);
}

// Gives names such as 000000FF-date-id.zip for user 255: the user id in 8 hex digits, the packed
// UTC date in decimal and a unique id in 16 hex digits. The unique id keeps two uploads of one
// user on the same day apart.
QString makeuploadname(std::uint32_t userid, const QString& extension)
{
    const std::uint32_t packed = date2int(DateTimeToTDateTime(QDateTime::currentDateTimeUtc()));
    return hexText(userid, 8) + QLatin1Char('-') + QString::number(packed) + QLatin1Char('-') +
           hexText(getuniqueid(), 16) + QLatin1Char('.') + extension;
}

// Reduces a name to its last path part: "a\b\c.txt" and "a/b/c.txt" both give "c.txt". An empty
// result means that there is no usable name, as for "folder/", ".." or a name with a zero
// character.
QString servicefilename(const QString& name)
{
    QString plain = name;
    plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trimmed before the comparison below, so that ".." with blanks around it is refused too.
    plain = plain.section(QLatin1Char('/'), -1).trimmed();
    if (plain == QLatin1String(".") || plain == QLatin1String("..") || plain.contains(QChar(0)))
        return QString();
    return plain;
}

// Empty when servicefilename refuses the name; callers must test for that before opening anything.
// Otherwise the path is just joined, without a look at whether the file exists.
QString servicefilepath(const QString& folder, const QString& name)
{
    const QString plain = servicefilename(name);
    return plain.isEmpty() ? QString() : QDir(folder).filePath(plain);
}

// True for status 200 or 302. A request that fails outright is passed to errorproc; another
// status, such as 404, gives false without a report.
bool CheckUrl(const QString& address, const acommserrorproc& errorproc)
{
    QString url = address;
    if (!url.toLower().contains(QLatin1String("http://")) && !url.toLower().startsWith(QLatin1String("https://")))
        url = QStringLiteral("http://") + url;
    const vo::http::StatusResult r = vo::http::requestStatus(url, QStringLiteral("InetURL:/1.0"));
    if (!r.error.isEmpty()) {
        if (errorproc)
            errorproc(QStringLiteral("CheckUrl : ") + r.error, std::runtime_error(r.error.toStdString()));
        return false;
    }
    const QString status = QString::number(r.status);
    return status == QLatin1String("200") || status == QLatin1String("302");
}

zqsideconnections::zqsideconnections(acommserrorproc errorproc) : ferrorproc(std::move(errorproc)) {}

void zqsideconnections::setsession(const QString& ssid, const QString& username, const QString& orgname,
                                   std::uint32_t userid)
{
    // The four values change together under the lock. A transfer already under way is not
    // affected, because its request bytes were built beforehand.
    std::lock_guard g(fsessionlock);
    fssid = ssid;
    fusername = username;
    forgname = orgname;
    fuserid = userid;
}

QString zqsideconnections::SSID() const
{
    std::lock_guard g(fsessionlock);
    return fssid;
}

std::uint32_t zqsideconnections::userid() const
{
    std::lock_guard g(fsessionlock);
    return fuserid;
}

void zqsideconnections::report(const QString& text, const std::exception& e) const
{
    if (ferrorproc)
        ferrorproc(text, e);
}

// The order of the elements is fixed: encrypted session id, encrypted user@organisation, command,
// name and, for uploads, the size.
QByteArray zqsideconnections::request(const QString& command, const QString& name, const QString& size) const
{
    QString ssid, user;
    {
        // One consistent session, even while a new log-on replaces it.
        std::lock_guard g(fsessionlock);
        ssid = fssid;
        user = fusername + QLatin1Char('@') + forgname;
    }
    QStringList elements{zqEncrypt(ssid, universalpwd()), zqEncrypt(user, universalpwd()), command, name};
    // A null size means that there is none and leaves the element out; an empty but non-null
    // string would still be sent as an element.
    if (!size.isNull())
        elements << size;
    return buildsiderequest(elements);
}

// Runs the exchange until it succeeds, asks to stop or the attempts are used up. The exchange
// returns true for success and false for another try, and sets stop when the server's refusal is
// final. An exception from it costs one attempt and does not leave this method.
bool zqsideconnections::attemptloop(const char* opname, const char* stage, const QString& server,
                                    const std::function<bool(TcpClient& client, bool& stop)>& exchange)
{
    const tserveraddress address = parseserver(server);
    const QString prefix = QStringLiteral("TClientCommsEngine.%1 %2").arg(QLatin1String(opname), QLatin1String(stage));
    TcpClient client;
    bool success = false;
    bool stop = false;
    for (int attempt = 0; attempt < attempts && !success && !stop; ++attempt) {
        try {
            // A failed connect is already logged by connectclient and simply uses up the attempt.
            if (connectclient(client, address, connectwaitms, opname))
                success = exchange(client, stop);
        } catch (const SocketError& e) {
            // A dropped or reset connection is routine here (the next attempt follows);
            // any other socket failure is a fault worth the error procedure.
            if (IsTCPConnecterror(e.text()))
                vo::debuglog::message(prefix + QLatin1Char(' ') + e.text());
            else
                report(prefix + QStringLiteral(" : ") + e.text(), e);
        } catch (const std::exception& e) {
            report(prefix + QStringLiteral(" : ") + QString::fromUtf8(e.what()), e);
        }
    }
    closeclient(client);
    return success;
}

// Works in two rounds: the request must be answered with a go-ahead before the data is sent, and a
// second answer tells whether the data was taken. Repeated attempts send the same request and so
// the same server file name.
bool zqsideconnections::upload(const char* opname, const QString& server, const QByteArray& data,
                               const QByteArray& req)
{
    return attemptloop(opname, "UPLOAD", server, [&](TcpClient& client, bool& stop) {
        client.writeAll(req);
        QByteArray answer = readanswer(client, uploadwaitms);
        // No answer or a malformed one leaves stop unset, so the next attempt follows.
        if (answer.size() != 2 || answer[0] != kStart)
            return false;
        if (answer[1] != kGoAhead) {  // refused before the data: the server will not take it
            stop = true;
            return false;
        }
        client.writeAll(data);
        answer = readanswer(client, uploadwaitms);
        if (answer.size() != 2 || answer[0] != kStart)
            return false;
        if (answer[1] == kAccepted)
            return true;
        // After the data, 01 04 leads to another attempt, while any code other than accepted or
        // refused ends the upload.
        stop = answer[1] != kRefused;  // refused after the data: try again
        return false;
    });
}

// serverfilename is filled in before the transfer, so it is set even when the upload fails; the
// return value decides whether the name can be used.
bool zqsideconnections::uploadfile(const QString& server, const QString& sourcefile, QString& serverfilename,
                                   bool deletesource)
{
    try {
        if (SSID().isEmpty())
            return false;
        if (!QFileInfo::exists(sourcefile)) {
            const QString msg = QStringLiteral("File ") + sourcefile + QStringLiteral(" does not exists");
            report(QStringLiteral("TClientCommsEngine.uploadfile : ") + msg, std::runtime_error(msg.toStdString()));
            return false;
        }
        QFile file(sourcefile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // Read once into memory, so that the announced size and the bytes agree in every attempt,
        // even if the file changes meanwhile.
        const QByteArray data = file.readAll();
        file.close();
        serverfilename = makeuploadname(userid(), uploadextension(sourcefile));
        const QByteArray req = request(QStringLiteral("UPLOAD"), serverfilename, QString::number(data.size()));
        const bool ok = upload("uploadfile", server, data, req);
        // The source goes only after the server has accepted the data; a failure to delete it does
        // not change the result.
        if (ok && deletesource)
            QFile::remove(sourcefile);
        return ok;
    } catch (const std::exception& e) {
        report(QStringLiteral("TClientCommsEngine.uploadfile : ") + QString::fromUtf8(e.what()), e);
        return false;
    }
}

bool zqsideconnections::uploadstream(const QString& server, const QByteArray& stream, QString& serverfilename)
{
    try {
        // An empty block is refused quietly, before a name is made or a connection opened.
        if (stream.isEmpty())
            return false;
        serverfilename = makeuploadname(userid(), QStringLiteral("vsf"));
        const QByteArray req = request(QStringLiteral("UPLOAD"), serverfilename, QString::number(stream.size()));
        return upload("uploadstream", server, stream, req);
    } catch (const std::exception& e) {
        report(QStringLiteral("TClientCommsEngine.uploadstream : ") + QString::fromUtf8(e.what()), e);
        return false;
    }
}

// A good answer is 01 05 followed by 16 hex digits of size, then the raw bytes. begin runs again
// in each attempt that gets this far, so it must reset what an earlier attempt stored; chunk gets
// a part and the running total including it.
bool zqsideconnections::download(const char* opname, const QString& server, const QByteArray& req,
                                 std::uint32_t waitms, const std::function<bool(std::uint64_t size)>& begin,
                                 const std::function<bool(const QByteArray& chunk, std::uint64_t done)>& chunk)
{
    // Capped at 2147483647, since a larger value would not fit the signed wait time.
    const int wait = int(std::min<std::uint32_t>(waitms, std::uint32_t(std::numeric_limits<int>::max())));
    return attemptloop(opname, "DOWNLOAD", server, [&](TcpClient& client, bool& stop) {
        client.writeAll(req);
        const QByteArray answer = readanswer(client, wait);
        if (answer.isEmpty() || answer[0] != kStart)
            return false;
        // An answer with another code is a refusal and ends the attempts; no answer, or a bad size
        // field below, allows another try.
        if (answer.size() < 2 || answer[1] != kGoAhead) {
            stop = true;
            return false;
        }
        if (answer.size() < 18 || !ishexdigits(answer.mid(2, 16)))
            return false;
        // For example, 00000000000186A0 announces 100000 bytes.
        const std::uint64_t size = answer.mid(2, 16).toULongLong(nullptr, 16);
        if (!begin(size)) {
            stop = true;
            return false;
        }
        std::uint64_t done = 0;
        while (done < size) {
            // The last piece is cut to what is left, so nothing beyond the file is waited for:
            // 100000 bytes arrive as 65536 and 34464. A size of 0 skips the loop and goes straight
            // to the confirmation.
            const qsizetype n = qsizetype(std::min<std::uint64_t>(kChunk, size - done));
            const QByteArray part = client.readExactly(n, wait);
            done += std::uint64_t(part.size());
            // The exception makes attemptloop report the failure and start the file again from its
            // first byte in the next attempt.
            if (!chunk(part, done))
                throw std::runtime_error("the received data could not be stored");
        }
        // Tells the server that everything arrived, as start, accepted and separator. If this
        // write fails, the attempt counts as failed although the data is complete.
        client.writeAll(QByteArray("\x01\x03\x02", 3));
        return true;
    });
}

bool zqsideconnections::retrievefile_ex(const QString& server, const QString& sourcefile, const QString& targetfile,
                                        std::uint64_t progressid, const accprogressproc& progress,
                                        const QString& downloadcommand, std::uint32_t waitms)
{
    // How far the exchange had come, for a failure the attempts do not handle:
    // A folder, B old target, C request, D exchange, E target opened, F file bytes,
    // G file closed.
    char step = 'A';
    try {
        const QFileInfo target(targetfile);
        if (!QDir().mkpath(target.absolutePath()))
            throw std::runtime_error("cannot make the folder " + target.absolutePath().toStdString());
        step = 'B';
        // The old file is removed before the server is asked, so it is gone even if the download
        // then fails; callers must go by the return value.
        if (target.exists() && !QFile::remove(targetfile))
            throw std::runtime_error("cannot delete the old file " + targetfile.toStdString());
        step = 'C';
        const QByteArray req = request(downloadcommand, sourcefile);
        step = 'D';
        QFile file(targetfile);
        std::uint64_t total = 0;
        auto begin = [&](std::uint64_t size) {
            // An earlier attempt may have left the file open, and a QFile that is open cannot be
            // opened again. Truncating then drops the bytes of that attempt.
            file.close();
            step = 'E';
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error(file.errorString().toStdString());
            total = size;
            step = 'F';
            return true;
        };
        auto chunk = [&](const QByteArray& part, std::uint64_t done) {
            // A short write, for instance on a full disk, returns false, which download turns into
            // a failed attempt.
            if (file.write(part) != part.size())
                return false;
            // The percentage is rounded: 65536 of 100000 bytes gives 66, the last piece gives 100.
            // A repeated attempt starts low again, so progress can go backwards.
            if (progress && total > 0)
                progress(progressid, std::uint8_t(std::lround(double(done) * 100.0 / double(total))));
            return true;
        };
        const bool ok = download("retrievefile_ex", server, req, waitms, begin, chunk);
        step = 'G';
        // Closed before returning, so that buffered bytes are written out and the caller can open
        // the file.
        file.close();
        return ok;
    } catch (const std::exception& e) {
        report(QStringLiteral("TClientCommsEngine.retrievefile(EX) [%1] : ").arg(QLatin1Char(step)) +
                   QString::fromUtf8(e.what()),
               e);
        return false;
    }
}

bool zqsideconnections::retrievefile(const QString& server, const QString& sourcefile, const QString& targetfile,
                                     const QString& downloadcommand, std::uint32_t waitms)
{
    return retrievefile_ex(server, sourcefile, targetfile, 0, {}, downloadcommand, waitms);
}

bool zqsideconnections::retrievestreamfile(const QString& server, const QString& sourcefile, QByteArray& stream,
                                           const QString& downloadcommand, std::uint32_t waitms,
                                           std::uint64_t maxsize)
{
    try {
        const QByteArray req = request(downloadcommand, sourcefile);
        // The caller's limit is itself capped at 2147483647, so a maxsize of 5000000000 has no
        // further effect. A size equal to the limit is still accepted.
        const std::uint64_t limit =
            std::min<std::uint64_t>(maxsize, std::uint64_t(std::numeric_limits<int>::max()));
        auto begin = [&](std::uint64_t size) {
            // The announced size is the server's word, not memory to set aside: the
            // buffer grows only with the bytes that arrive, and a size over the
            // caller's limit is refused before any is read.
            if (size > limit) {
                const QString msg =
                    QStringLiteral("announced size %1 exceeds the limit of %2 bytes").arg(size).arg(limit);
                report(QStringLiteral("TClientCommsEngine.retrievestreamfile DOWNLOAD : ") + msg,
                       std::length_error(msg.toStdString()));
                // Returning false makes download stop, as a new attempt would be told the same
                // size; the caller's stream keeps its old content.
                return false;
            }
            // Drops what an earlier attempt had appended. If the last attempt breaks off, the
            // stream is left with a part of the data, so it counts only when the method returns
            // true.
            stream.clear();
            return true;
        };
        auto chunk = [&](const QByteArray& part, std::uint64_t) {
            stream.append(part);
            return true;
        };
        return download("retrievestreamfile", server, req, waitms, begin, chunk);
    } catch (const std::exception& e) {
        report(QStringLiteral("TClientCommsEngine.retrievestreamfile (Stream) : ") + QString::fromUtf8(e.what()), e);
        return false;
    }
}

// Tries the listed servers in random order and returns the first that accepts a CONNECTTEST
// request, as host:port. An empty list, no accepting server or a failure all give an empty string.
QString zqsideconnections::findvalidhost(const QString& hostlist)
{
    try {
        if (hostlist.trimmed().isEmpty())
            return QString();
        QStringList entries;
        expandxml(hostlist, entries);
        const QByteArray req = request(QStringLiteral("CONNECTTEST"), QString());
        TcpClient client;
        while (!entries.isEmpty()) {
            // takeAt removes the entry it picks, so each one is tried at most once and the loop
            // ends. The index runs from 0 to size - 1.
            const QString entry = entries.takeAt(qsizetype(QRandomGenerator::global()->bounded(int(entries.size()))));
            const tserveraddress address = parseserver(entry);
            if (!address.valid)
                continue;
            try {
                if (client.connected())
                    closeclient(client);
                // A failed connect is expected while searching; it is passed over without a log
                // entry, and the test below moves on to the next entry.
                try {
                    client.connect(address.host, address.port, QString(), connectwaitms);
                } catch (const SocketError&) {
                }
                if (!client.connected())
                    continue;
                client.writeAll(req);
                const QByteArray answer = readanswer(client, hosttestwaitms);
                if (answer.size() >= 2 && answer[0] == kStart && answer[1] == kAccepted) {
                    closeclient(client);
                    // Rebuilt from the parsed values, so "host:0080" comes back as "host:80".
                    return address.host + QLatin1Char(':') + QString::number(address.port);
                }
            } catch (const std::exception& e) {
                // A socket error carries its own text; for other exceptions the cast gives null
                // and what() is used. The failure is logged and the search goes on with the
                // remaining entries.
                const SocketError* se = dynamic_cast<const SocketError*>(&e);
                vo::debuglog::message(QStringLiteral("TClientCommsEngine.findvalidhost Request : ") +
                                      (se ? se->text() : QString::fromUtf8(e.what())));
            }
        }
        closeclient(client);
    } catch (const std::exception& e) {
        report(QStringLiteral("TClientCommsEngine.findvalidhost : ") + QString::fromUtf8(e.what()), e);
    }
    return QString();
}
