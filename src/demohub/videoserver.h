#pragma once
// The video server of the demonstration fleet's recorders on a loopback
// address: it takes the requests of the client's video objects (tagged text,
// packed, in hub frames) and answers with the server's envelopes: live video
// paced at real time with a position a second, replays of the recorders' ring
// with jumps, server files played or downloaded raw. Every connection is
// served on a thread of its own. The test fake derives from it and adds
// faults through the write hook; without a ring it only records and sends
// what it is told.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class tvideoring;

// A recorder the server knows, as the fleet has it now.
struct tvideodevice
{
    QString name;
    bool online = true;
    double lon = 0, lat = 0, speedkmh = 0, heading = 0;
};
using tvideodevicelookup = std::function<std::optional<tvideodevice>(const QString& unitid)>;

// A server video file: whose recorder, which channel, which span.
struct tvideoserverfile
{
    QString unitid;
    int channel = 1;
    qint64 startms = 0, endms = 0;
};

class tvideoserver
{
public:
    struct Request
    {
        int connection = 0;
        QString text;         // the tagged text, unpacked
        int kind = -1;
        int step = -1;        // R-2 (live: none, -1)
        QStringList fields;   // live: R-2 ...; others: RD-1 ... (download: R-3)
        bool packed = true;   // false: plain tagged text (a console's raw recorder packet)
    };

    tvideoserver();
    virtual ~tvideoserver();
    tvideoserver(const tvideoserver&) = delete;
    tvideoserver& operator=(const tvideoserver&) = delete;

    // The answering side; without a ring the server answers nothing itself.
    void setring(std::shared_ptr<tvideoring> ring, tvideodevicelookup devices);
    void addfile(const QString& name, const tvideoserverfile& file);

    bool listen(const QString& address, quint16 port, QString* error = nullptr);
    // Ends every thread; subclasses call it first in their destructor.
    void shutdown();
    quint16 port() const { return fport; }
    QString address() const { return faddress; }

    std::vector<Request> requests() const;
    int connectionsAccepted() const { return faccepted.load(); }
    int openConnections() const;
    // One envelope (type, its length, payload) in a hub frame to a connection
    // (0: the latest); raw bytes as they stand.
    void sendenvelope(int connection, std::uint32_t type, const QByteArray& payload);
    void sendmessage(int connection, const QByteArray& envelope);
    void sendraw(int connection, const QByteArray& bytes);
    // Resets every connection.
    void dropConnections();

protected:
    struct Connection;
    // Every request, before the server answers it (connection thread).
    virtual void received(const Request&) {}
    // Writes one framed message; fault scripting may cut, hold or drop it.
    virtual void writemessage(Connection& c, const QByteArray& frame) { writeraw(c, frame); }
    // True: frames of version 2 (18 header bytes) whatever their size.
    virtual bool version2frames() const { return false; }
    static void writeraw(Connection& c, const QByteArray& bytes);
    static void closeconnection(Connection& c);

private:
    void acceptloop();
    void serve(std::shared_ptr<Connection> c);
    void parse(Connection& c);
    void handle(Connection& c, const Request& r);
    void pump(Connection& c);
    QByteArray frameof(Connection& c, const QByteArray& payload);
    void send(Connection& c, std::uint32_t type, const QByteArray& payload);
    std::shared_ptr<Connection> find(int connection) const;
    QByteArray gpstext(const QString& unitid, qint64 ms) const;
    QByteArray gpsrecord(const QString& unitid, qint64 ms) const;
    bool filebytes(const QString& name, QByteArray& bytes);

    QString faddress;
    quint16 fport = 0;
    int flisten = -1;
    int fwake[2] = {-1, -1};
    std::atomic<bool> fstop{false};
    std::atomic<int> faccepted{0};
    std::thread facceptthread;
    mutable std::mutex flock;
    std::vector<std::shared_ptr<Connection>> fconnections;
    std::vector<Request> frequests;
    std::shared_ptr<tvideoring> fring;
    tvideodevicelookup fdevices;
    QMap<QString, tvideoserverfile> ffiles;
    std::mutex ffilelock;
    QMap<QString, QByteArray> ffilebytes; // made when first asked and kept
};
