/*
 * Plays the video server for the demonstration: it accepts connections, reads framed requests and
 * answers with live video, replays, server files, snapshots and console texts. One thread accepts,
 * and each connection has its own thread in serve, which alternates between parse for incoming
 * bytes and pump for whatever is due to go out. handle turns a request into answers at once or
 * into streaming state that pump works off. flock guards the connection list, the request log and
 * the ring; each connection's writelock keeps its messages whole. Without a ring, requests are
 * recorded and passed to received, but nothing is answered here.
 */
#include "demohub/videoserver.h"
#include "demohub/wirebytes.h"

#include "comms/zqsecurity.h"
#include "demohub/hubserver.h"
#include "demohub/videoconsole.h"
#include "demohub/videoring.h"
#include "demohub/videosamples.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace demowire;

namespace {

// Envelope types of the answers. Several go out with an empty payload, where the type itself is
// the message.
constexpr std::uint32_t kHeader = 0x2009, kUnavailable = 0x50001003,
                        kError = 0x50001004, kGpsData = 0x50001006, kNoReplayData = 0x50001009,
                        kServerVideo = 0x50001012, kMdvrVideo = 0x50001013, kCts = 0x50001019, kResetPlayer = 0x50001020,
                        kEndRequest = 0x50001021, kFileInfo = 0x50001022, kFileSend = 0x50001023,
                        kText = 0x50001010;
// The recorder whose fourth camera answers snapshots with no footage.
constexpr const char* kDemoBlankSnapshotUnit = "60002";



// Real time, used for pacing, delays and the live position interval. The ring may run on another
// clock, so its frames are compared with ring->now() instead.
qint64 wallms() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

// State of one client. The streaming fields are changed by the connection's own thread, through
// handle and pump; the descriptor, the message number and the locks are also used by threads that
// call the send functions or close connections.
struct tvideoserver::Connection
{
    // Becomes -1 when serve closes the socket, and that is how the other methods tell an ended
    // connection.
    std::atomic<int> fd{-1};
    int number = 0;
    std::mutex writelock; // one message at a time
    std::mutex fdlock;    // the descriptor is closed or shut down under it
    quint16 msgno = 0;
    // Bytes received but not yet taken up by parse, possibly half a message.
    QByteArray in;
    // What the connection streams.
    enum class Mode { idle, live, playback } mode = Mode::idle;
    QString unitid;
    tvideodevice device;
    int channel = 1;
    // 0 sends every live frame; n above 0 sends just the key frame of each second whose number
    // divides by n.
    int lifv = 0;
    qint64 next = 0;    // frame index of the next frame
    qint64 nextgps = 0; // wall time of the next live position
    // Playback (replay of the ring or a server file): frames [first, end).
    bool serverfile = false;
    QString filename;
    std::shared_ptr<const tvideosegment> fileframes;
    qint64 spanstart = 0, spanend = 0; // ms
    // The next frame to send and the first one past the end, both as frame indices since 1970.
    qint64 cursor = 0, endindex = 0;
    qint64 basewall = 0, baseindex = 0; // pacing: index baseindex went out at basewall
    bool playing = false;
    std::uint16_t frameno = 0;
    QByteArray download; // the file waiting for step 5
    // Console answers a recorder gives later: due wall time, type, payload.
    std::vector<std::tuple<qint64, std::uint32_t, QByteArray>> later;
    std::thread thread;  // serves it
    // Set as the thread's last act, so a join after seeing it hardly waits.
    std::atomic<bool> ended{false};
};

tvideoserver::tvideoserver() = default;

tvideoserver::~tvideoserver() { shutdown(); }

void tvideoserver::setring(std::shared_ptr<tvideoring> ring, tvideodevicelookup devices)
{
    std::lock_guard g(flock);
    fring = std::move(ring);
    fdevices = std::move(devices);
}

void tvideoserver::addfile(const QString& name, const tvideoserverfile& file)
{
    // Stored under the lower-case name, and lookups lower theirs too, so the case of a requested
    // name does not matter.
    std::lock_guard g(ffilelock);
    ffiles.insert(name.toLower(), file);
}

bool tvideoserver::listen(const QString& address, quint16 port, QString* error)
{
    faddress = address;
    // The pipe exists to wake the accept thread, which waits without a timeout. Whatever was
    // opened before a failure is closed by shutdown.
    flisten = loopbacklisten(address, port, 16, fport);
    if (flisten < 0 || ::pipe2(fwake, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("The video server cannot listen on %1:%2").arg(address).arg(port);
        return false;
    }
    facceptthread = std::thread([this] { acceptloop(); });
    return true;
}

void tvideoserver::shutdown()
{
    // The exchange lets a second call, such as the destructor's after an explicit shutdown, return
    // at once.
    if (fstop.exchange(true))
        return;
    if (fwake[1] >= 0) {
        const char b = 1;
        (void)!::write(fwake[1], &b, 1);
    }
    // The accept thread ends first, so that no connection can join the list after it is copied
    // below.
    if (facceptthread.joinable())
        facceptthread.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard g(flock);
        for (auto& c : fconnections)
            closeconnection(*c);
        connections = fconnections;
    }
    // Joined without flock, because the serving threads take that lock in parse, handle and pump
    // and could otherwise never finish.
    for (auto& c : connections)
        if (c->thread.joinable())
            c->thread.join();
    // Closed last, when no thread polls these descriptors any more. The references make the -1
    // reach the members themselves.
    for (int& fd : {std::ref(flisten), std::ref(fwake[0]), std::ref(fwake[1])})
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void tvideoserver::acceptloop()
{
    while (!fstop) {
        pollfd p[2] = {{flisten, POLLIN, 0}, {fwake[0], POLLIN, 0}};
        // No timeout: the loop sleeps until a client comes or shutdown writes to the pipe.
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(flisten, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->number = ++faccepted;
        std::lock_guard g(flock);
        // Connections that ended are let go, so a long run does not gather them.
        for (auto it = fconnections.begin(); it != fconnections.end();) {
            // Joining under flock cannot lock up, since a thread that has set ended no longer asks
            // for any lock.
            if ((*it)->ended) {
                (*it)->thread.join();
                it = fconnections.erase(it);
            } else {
                ++it;
            }
        }
        fconnections.push_back(c);
        c->thread = std::thread([this, c] { serve(c); });
    }
}

void tvideoserver::closeconnection(Connection& c)
{
    // Shuts the socket down but leaves closing to serve, whose poll and recv wake up from it.
    // Under fdlock the number cannot be closed and given to another file in between.
    std::lock_guard g(c.fdlock);
    if (c.fd >= 0)
        ::shutdown(c.fd, SHUT_RDWR);
}

void tvideoserver::writeraw(Connection& c, const QByteArray& bytes)
{
    qsizetype done = 0;
    // send may take a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a vanished
    // client into an error instead of a signal that would end the process. An error is not
    // reported; the serving thread notices the loss when it reads. Callers hold writelock.
    while (done < bytes.size() && c.fd >= 0) {
        const ssize_t n = ::send(c.fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

int tvideoserver::openConnections() const
{
    std::lock_guard g(flock);
    return int(std::count_if(fconnections.begin(), fconnections.end(), [](const auto& c) { return c->fd >= 0; }));
}

std::vector<tvideoserver::Request> tvideoserver::requests() const
{
    std::lock_guard g(flock);
    return frequests;
}

std::shared_ptr<tvideoserver::Connection> tvideoserver::find(int connection) const
{
    std::lock_guard g(flock);
    // Searches from the newest: number 0 means the latest connection still open.
    for (auto it = fconnections.rbegin(); it != fconnections.rend(); ++it)
        if ((connection == 0 || (*it)->number == connection) && (*it)->fd >= 0)
            return *it;
    return nullptr;
}

QByteArray tvideoserver::frameof(Connection& c, const QByteArray& payload)
{
    // The short form has four hex digits for the length, so a payload above 65535 bytes must take
    // version 2, whose digits say 0004 and whose real length follows as 4 bytes after the \x02.
    const bool v2 = version2frames() || payload.size() > 65535;
    // Runs from 1 to 65535 and then starts at 1 again, leaving 0 out. The counter belongs to the
    // connection, so the caller must hold writelock.
    c.msgno = c.msgno == 65535 ? 1 : quint16(c.msgno + 1);
    QByteArray f;
    f.append('\x01');
    f.append(v2 ? '2' : '1');
    f.append("000");
    f.append(v2 ? QByteArray("0004") : QByteArray::number(payload.size(), 16).toUpper().rightJustified(4, '0'));
    f.append(QByteArray::number(c.msgno, 16).toUpper().rightJustified(4, '0'));
    f.append('\x02');
    if (v2)
        le32(f, std::uint32_t(payload.size()));
    return f + payload;
}

void tvideoserver::send(Connection& c, std::uint32_t type, const QByteArray& payload)
{
    // Numbering and writing happen under one lock, so numbers go out in order even when several
    // threads send.
    std::lock_guard g(c.writelock);
    writemessage(c, frameof(c, demovideoenvelope(type, payload)));
}

void tvideoserver::sendenvelope(int connection, std::uint32_t type, const QByteArray& payload)
{
    if (auto c = find(connection))
        send(*c, type, payload);
}

void tvideoserver::sendmessage(int connection, const QByteArray& envelope)
{
    if (auto c = find(connection)) {
        // The envelope is taken as it stands; only the message frame is put around it.
        std::lock_guard g(c->writelock);
        writemessage(*c, frameof(*c, envelope));
    }
}

void tvideoserver::sendraw(int connection, const QByteArray& bytes)
{
    if (auto c = find(connection)) {
        // Goes out without envelope or message frame and uses up no message number.
        std::lock_guard g(c->writelock);
        writeraw(*c, bytes);
    }
}

void tvideoserver::dropConnections()
{
    std::lock_guard g(flock);
    for (auto& c : fconnections)
        {
            std::lock_guard f(c->fdlock);
            if (c->fd < 0)
                continue;
            // Linger on with zero time makes the close that serve does afterwards discard unsent
            // data instead of waiting to deliver it.
            linger l{1, 0};
            ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(c->fd, SHUT_RDWR);
        }
}

void tvideoserver::serve(std::shared_ptr<Connection> c)
{
    char buf[65536];
    while (!fstop) {
        const bool streaming = c->mode != Connection::Mode::idle;
        pollfd p{c->fd, POLLIN, 0};
        // The timeout sets how often pump runs without input. A frame is due about every 66 ms, so
        // 10 ms keeps a stream even; when idle, 100 ms is the most a delayed console answer waits
        // beyond its time.
        const int r = ::poll(&p, 1, streaming ? 10 : 100);
        if (r < 0)
            break;
        // A hang-up or an error also goes to recv, which then returns 0 or less and ends the loop.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            c->in.append(buf, qsizetype(n));
            parse(*c);
        }
        pump(*c);
    }
    {
        // Taking writelock first lets a message being sent by another thread finish before the
        // descriptor goes away. fdlock then keeps closeconnection and dropConnections off it.
        std::lock_guard w(c->writelock);
        std::lock_guard g(c->fdlock);
        ::close(c->fd.exchange(-1));
    }
    c->ended = true;
}

// Takes complete messages off the front of the buffer until the rest is too short. Since a message
// may arrive in pieces, each early return leaves the bytes for the next call.
void tvideoserver::parse(Connection& c)
{
    for (;;) {
        const qsizetype start = c.in.indexOf('\x01');
        if (start < 0) {
            c.in.clear();
            return;
        }
        c.in.remove(0, start);
        if (c.in.size() < 14)
            return;
        const bool v2 = c.in[1] == '2';
        // Start byte, version, three characters, four hex length digits, four of the number and
        // \x02 make 14 bytes; version 2 adds its 4-byte length.
        qsizetype header = v2 ? 18 : 14;
        if (c.in.size() < header)
            return;
        bool ok = false;
        qsizetype length = 0;
        if (v2) {
            length = qsizetype(std::uint8_t(c.in[14])) | qsizetype(std::uint8_t(c.in[15])) << 8 |
                     qsizetype(std::uint8_t(c.in[16])) << 16 | qsizetype(std::uint8_t(c.in[17])) << 24;
            // A limit of 16 MB, so a garbled length cannot make the buffer wait for gigabytes.
            ok = length < (1 << 24);
        } else {
            length = c.in.mid(5, 4).toInt(&ok, 16);
        }
        if (!ok || c.in[13] != '\x02') {
            // Not a real header: dropping just the start byte lets the search find the next one,
            // even inside what looked like this message.
            c.in.remove(0, 1);
            continue;
        }
        if (c.in.size() < header + length)
            return;
        const QString payload = vo::codepage::toText(c.in.mid(header, length));
        c.in.remove(0, header + length);
        Request r;
        r.connection = c.number;
        if (payload.startsWith(QLatin1String("*PACKED*")))
            r.text = unpackagemsg(payload.mid(8), true, false);
        else if (payload.startsWith(QLatin1String("<R-1>")))
            r.packed = false; // a console's packet to a network recorder goes as plain text
        else
            continue; // heartbeats and anything else that is no request
        if (!r.packed)
            r.text = payload;
        // A kind or step that is no number becomes -1, which matches no branch in handle.
        r.kind = getxmltag(r.text, QStringLiteral("R-1")).toInt(&ok);
        if (!ok)
            r.kind = -1;
        if (r.kind == 1 || r.kind == 14) {
            // Live requests have no step: R-2 to R-8 become fields 0 to 6, so R-7 is field 5.
            for (int i = 2; i <= 8; ++i)
                r.fields << getxmltag(r.text, QStringLiteral("R-%1").arg(i));
        } else {
            r.step = getxmltag(r.text, QStringLiteral("R-2")).toInt(&ok);
            if (!ok)
                r.step = -1;
            const QString r3 = getxmltag(r.text, QStringLiteral("R-3"));
            if (r.kind == 8) {
                // For a download the whole R-3 is the file name; in the other kinds it holds RD-1,
                // RD-2 and so on, read up to the first one missing.
                r.fields << r3;
            } else {
                for (int i = 1; i <= 16; ++i) {
                    const QString tag = QStringLiteral("RD-%1").arg(i);
                    if (!r3.contains(QLatin1Char('<') + tag + QLatin1Char('>')))
                        break;
                    r.fields << getxmltag(r3, tag);
                }
            }
        }
        {
            // Logged before the answer goes out, so whoever sees an answer also finds its request
            // in requests(). The lock is released before received and handle run.
            std::lock_guard g(flock);
            frequests.push_back(r);
        }
        received(r);
        handle(c, r);
    }
}

QByteArray tvideoserver::gpstext(const QString& unitid, qint64 ms) const
{
    // Looked up anew at each call, so a moving vehicle's stream follows it. An unknown unit gets
    // the values of a default device rather than an error.
    tvideodevice d;
    if (fdevices)
        if (auto found = fdevices(unitid))
            d = *found;
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(demopackeddate(ms), 8, 16, QLatin1Char('0'))
        .arg(coordinate(d.lon, true), 6, 16, QLatin1Char('0'))
        .arg(coordinate(d.lat, false), 6, 16, QLatin1Char('0'))
        .arg(std::lround(d.speedkmh), 4, 16, QLatin1Char('0'))
        .arg(std::lround(d.heading) % 360, 4, 16, QLatin1Char('0'))
        .arg(QStringLiteral("0100"))
        .toUpper()
        .toLatin1();
}

QByteArray tvideoserver::gpsrecord(const QString& unitid, qint64 ms) const
{
    tvideodevice d;
    if (fdevices)
        if (auto found = fdevices(unitid))
            d = *found;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    QByteArray b;
    const QTime t = utc.time();
    recorderdate(b, utc);
    be32(b, coordinate(d.lat, false));
    be32(b, coordinate(d.lon, true));
    be16(b, std::uint16_t(std::lround(d.speedkmh)));
    be16(b, 40);
    // A heading that rounds to 360 is written as 0.
    be16(b, std::uint16_t(std::lround(d.heading) % 360));
    b.append(char(0));
    be32(b, 1);
    be32(b, 1000 + std::uint32_t(t.second()));
    be32(b, 250);
    return b;
}

bool tvideoserver::filebytes(const QString& name, QByteArray& bytes)
{
    // The lock is held while encoding, so two clients asking for the same file cause one encode,
    // and the second gets the stored bytes.
    std::lock_guard g(ffilelock);
    const QString key = name.toLower();
    if (!ffiles.contains(key))
        return false;
    if (!ffilebytes.contains(key)) {
        const tvideoserverfile f = ffiles.value(key);
        tvideodevice d;
        if (fdevices)
            if (auto found = fdevices(f.unitid))
                d = *found;
        tvideosegment frames;
        // A failure stores nothing, so a later request tries again.
        if (!tvideoring::encodespan(d.name, f.channel, f.startms, f.endms, frames))
            return false;
        ffilebytes.insert(key, demoservervideofile(f.unitid.toUInt(), std::uint8_t(f.channel), frames,
                                                   [this, &f](qint64 ms) { return gpsrecord(f.unitid, ms); }));
    }
    bytes = ffilebytes.value(key);
    return true;
}

// Answers by kind: 11 and 13 console, 1 and 14 live, 4 replay from the ring, 6 play of a server
// file, 12 snapshots, 8 file download. The kinds with steps rely on what step 0 left in the
// connection, such as the device or the file.
void tvideoserver::handle(Connection& c, const Request& r)
{
    std::shared_ptr<tvideoring> ring;
    {
        std::lock_guard g(flock);
        ring = fring;
    }
    if (!ring)
        return; // scripted: the test answers
    auto lookup = [this](const QString& unit) -> std::optional<tvideodevice> {
        return fdevices ? fdevices(unit) : std::nullopt;
    };
    auto startplayback = [&](qint64 offsetms, bool play) {
        c.mode = Connection::Mode::playback;
        // The current frame and the current wall time become the base that pump paces from, so a
        // jump restarts the timing instead of rushing to catch up.
        c.cursor = tvideoring::frameat(c.spanstart + offsetms);
        c.endindex = tvideoring::frameat(c.spanend);
        c.playing = play;
        c.basewall = wallms();
        c.baseindex = c.cursor;
    };
    const auto fileinfo = [&](const QString& name) -> std::optional<tvideoserverfile> {
        std::lock_guard g(ffilelock);
        const QString key = name.toLower();
        if (!ffiles.contains(key))
            return std::nullopt;
        return ffiles.value(key);
    };
    if (r.kind == 11 || r.kind == 13) {
        for (const tconsoleanswer& a : videoconsoleanswers(r.kind, r.step, r.text, r.packed)) {
            if (a.delayms <= 0)
                send(c, a.type, a.payload);
            else
                c.later.emplace_back(wallms() + a.delayms, a.type, a.payload);
        }
        return;
    }
    if (r.kind == 1 || r.kind == 14) {
        c.unitid = r.fields.value(5);
        const auto d = lookup(c.unitid);
        // Live needs a recorder that is online; replay and snapshots ask only that it is known.
        if (!d || !d->online) {
            send(c, kUnavailable, QByteArray());
            return;
        }
        c.device = *d;
        // Counted from 0 on the wire and from 1 in the ring.
        c.channel = r.fields.value(6).toInt() + 1;
        // Without the tag the text is empty and converts to 0, so all frames are sent.
        c.lifv = getxmltag(r.text, QStringLiteral("LIFV")).toInt();
        send(c, kHeader, QByteArray());
        c.mode = Connection::Mode::live;
        // From the key frame that begins the current second.
        c.next = tvideoring::frameat(ring->now()) / tvideoring::fps * tvideoring::fps;
        // Due at once, so the first position goes out with the first frames.
        c.nextgps = wallms();
        c.frameno = 0;
        return;
    }
    // Step 0 of a replay or a snapshot scan: the recorder named by RD-6, or
    // "unavailable" when the server knows none.
    const auto connectrecorder = [&]() -> bool {
        c.unitid = r.fields.value(5);
        const auto d = lookup(c.unitid);
        if (!d) {
            send(c, kUnavailable, QByteArray());
            return false;
        }
        c.device = *d;
        return true;
    };
    if (r.kind == 4) {
        if (r.step == 0) {
            if (!connectrecorder())
                return;
            c.serverfile = false;
            send(c, kCts, QByteArray());
        } else if (r.step == 2) {
            c.spanstart = demopackedms(r.fields.value(0).toUInt());
            c.spanend = demopackedms(r.fields.value(1).toUInt());
            // Taken as it comes, already counted from 1, unlike the live and snapshot requests.
            c.channel = r.fields.value(2).toInt();
            const qint64 offset = r.fields.value(4).toLongLong() * 1000;
            // Checks the point where play begins, not the start of the span, so a span whose first
            // part has left the ring still plays from a later offset. The end is exclusive, hence
            // the - 1.
            if (c.spanend <= c.spanstart || !ring->holds(c.spanstart + offset) || !ring->holds(c.spanend - 1)) {
                send(c, kNoReplayData, QByteArray());
                return;
            }
            send(c, kHeader, QByteArray());
            // A value of 2 opens the replay paused: pump sends nothing until a jump in step 3
            // starts it.
            startplayback(offset, r.fields.value(6).toInt() != 2);
        } else if (r.step == 3 && !c.serverfile && c.spanend > c.spanstart) {
            // Also once the span was played to its end: the replay goes on
            // from the new position. A replay's jump begins a new media
            // stream, where a server file's only resets the player: the
            // client meets both answers a server may give.
            const qint64 offset = r.fields.value(0).toLongLong() * 1000;
            if (!ring->holds(c.spanstart + offset) || c.spanstart + offset >= c.spanend) {
                send(c, kNoReplayData, QByteArray());
                return;
            }
            send(c, kHeader, QByteArray());
            startplayback(offset, true);
        }
        return;
    }
    if (r.kind == 6) {
        if (r.step == 0) {
            c.filename = r.fields.value(3);
            const auto f = fileinfo(c.filename);
            if (!f) {
                send(c, kError, QByteArrayLiteral("Video File Not Found"));
                return;
            }
            c.unitid = f->unitid;
            if (auto d = lookup(c.unitid))
                c.device = *d;
            c.serverfile = true;
            c.spanstart = f->startms;
            c.spanend = f->endms;
            c.channel = f->channel;
            // 9 bytes: channel, then packed start and end, which give the client the length before
            // any video comes.
            QByteArray info(1, char(f->channel));
            le32(info, demopackeddate(f->startms));
            le32(info, demopackeddate(f->endms));
            send(c, kFileInfo, info);
            send(c, kCts, QByteArray());
        } else if ((r.step == 2 || r.step == 3) && c.serverfile) {
            if (!c.fileframes) {
                auto frames = std::make_shared<tvideosegment>();
                if (!tvideoring::encodespan(c.device.name, c.channel, c.spanstart, c.spanend, *frames)) {
                    send(c, kError, QByteArrayLiteral("Video File Not Found"));
                    return;
                }
                c.fileframes = frames;
            }
            if (r.step == 2) {
                send(c, kHeader, QByteArray());
                startplayback(0, true);
            } else {
                send(c, kResetPlayer, QByteArray());
                // Seconds from the start of the file. A jump past the end finds the cursor beyond
                // endindex, and pump then just sends the end of the request.
                startplayback(r.fields.value(0).toLongLong() * 1000, true);
            }
        }
        return;
    }
    if (r.kind == 12) {
        // Snapshots: step 0 connects, each step 7 asks for the key frame of one
        // camera at a moment; the answer is that frame and "*RFN*".
        if (r.step == 0) {
            if (connectrecorder())
                send(c, kCts, QByteArray());
        } else if (r.step == 7) {
            const qint64 at = demopackedms(r.fields.value(0).toUInt());
            const int channel = r.fields.value(2).toInt() + 1; // 0-based on the wire
            // One recorder's fourth camera has nothing recorded.
            const bool blank = c.unitid == QLatin1String(kDemoBlankSnapshotUnit) && channel == 4;
            // The key frame that begins the second of the moment; a scan asks
            // for one picture a minute, so the minute is not encoded for it.
            const qint64 index = tvideoring::frameat(at) / tvideoring::fps * tvideoring::fps;
            tvideoringframe f;
            if (blank || !ring->holds(at) || !ring->keyframe(c.device.name, channel, index, f) || !f.key) {
                send(c, kText, QByteArrayLiteral("No video footage to display"));
                return;
            }
            QByteArray payload;
            // The same layout as a live picture: milliseconds of the second, packed date, then the
            // frame's data.
            le32(payload, std::uint32_t(f.ms % 1000));
            le32(payload, demopackeddate(f.ms));
            send(c, kIFrame, payload + f.data);
            send(c, kText, QByteArrayLiteral("*RFN*"));
        }
        return;
    }
    if (r.kind == 8) {
        if (r.step == 0) {
            if (!filebytes(r.fields.value(0), c.download)) {
                send(c, kError, QByteArrayLiteral("Video File Not Found"));
                return;
            }
            // The size goes ahead as hex text, so 170 bytes are announced as AA. The bytes
            // themselves wait for step 5.
            send(c, kFileSend, QByteArray::number(c.download.size(), 16).toUpper());
        } else if (r.step == 5 && !c.download.isEmpty()) {
            // Raw bytes without frames, so the lock must cover the whole file: a message in the
            // middle would become part of it.
            std::lock_guard g(c.writelock);
            writeraw(c, c.download);
        }
    }
}

// Sends whatever has come due since the last call and returns; serve calls it again after each
// wait.
void tvideoserver::pump(Connection& c)
{
    // Answers stand in the order of the requests, not of their times, so all are looked at.
    for (auto it = c.later.begin(); it != c.later.end();) {
        if (std::get<0>(*it) > wallms()) {
            ++it;
            continue;
        }
        send(c, std::get<1>(*it), std::get<2>(*it));
        it = c.later.erase(it);
    }
    if (c.mode == Connection::Mode::idle)
        return;
    std::shared_ptr<tvideoring> ring;
    {
        std::lock_guard g(flock);
        ring = fring;
    }
    if (!ring)
        return;
    if (c.mode == Connection::Mode::live) {
        const qint64 now = ring->now();
        // Sends every frame whose time has come, so a late call catches up. The index moves on
        // before the frame is fetched: one that cannot be had is skipped and not tried again.
        while (tvideoring::frametime(c.next) <= now && c.fd >= 0) {
            tvideoringframe f;
            const qint64 index = c.next++;
            if (c.lifv > 0) {
                // Limited live sends only the key frame of every lifv-th
                // second: the seconds between are not encoded for it.
                if (index % tvideoring::fps != 0 || (index / tvideoring::fps) % c.lifv != 0 ||
                    !ring->keyframe(c.device.name, c.channel, index, f))
                    continue;
            } else if (!ring->frame(c.device.name, c.channel, index, f)) {
                continue;
            }
            QByteArray payload;
            le32(payload, std::uint32_t(f.ms % 1000));
            le32(payload, demopackeddate(f.ms));
            send(c, f.key ? kIFrame : kVFrame, payload + f.data);
        }
        if (wallms() >= c.nextgps) {
            // Counted from the time it was due, not from now, so delays do not slow the average of
            // one a second.
            c.nextgps += 1000;
            send(c, kGpsData, gpstext(c.unitid, now));
        }
        return;
    }
    if (!c.playing)
        return;
    // Two seconds after the base 30 more frames are due. Frames are counted from the base, so
    // uneven calls cause no drift.
    const qint64 due = c.baseindex + (wallms() - c.basewall) * tvideoring::fps / 1000;
    while (c.cursor < c.endindex && c.cursor <= due && c.fd >= 0) {
        tvideoringframe f;
        const qint64 index = c.cursor++;
        if (c.serverfile) {
            // fileframes begins at the span's first frame, so the index since 1970 becomes a place
            // in the vector.
            const qint64 at = index - tvideoring::frameat(c.spanstart);
            if (!c.fileframes || at < 0 || at >= qint64(c.fileframes->size()))
                continue;
            f = (*c.fileframes)[std::size_t(at)];
            const QByteArray head = demoserverframeheader(c.frameno++, std::uint32_t(f.data.size()), f.key ? 0 : 2,
                                                          std::uint32_t(f.ms / 1000), std::uint32_t(f.ms % 1000) * 1000u);
            send(c, kServerVideo, head + f.data);
        } else {
            // The ring accepts moments up to a minute ahead, so a span reaching past now is held
            // back here. The cursor steps back and the same frame is tried at the next call.
            if (tvideoring::frametime(index) > ring->now()) {
                --c.cursor; // not recorded yet
                return;
            }
            if (!ring->frame(c.device.name, c.channel, index, f))
                continue;
            // A ring replay has a shorter header of 12 bytes: number, a zero byte, type, seconds
            // and microseconds, without the length a server frame carries.
            QByteArray head;
            be16(head, c.frameno++);
            head.append('\0');
            head.append(char(f.key ? 0 : 2));
            le32(head, std::uint32_t(f.ms / 1000));
            le32(head, std::uint32_t(f.ms % 1000) * 1000u);
            send(c, kMdvrVideo, head + f.data);
        }
    }
    // The span stays stored, so a later step 3 can start again from a new position.
    if (c.cursor >= c.endindex) {
        send(c, kEndRequest, QByteArray());
        c.mode = Connection::Mode::idle;
    }
}
