#pragma once
// The movement history the demonstration hub keeps per vehicle: at start-up
// the fleet is driven through the previous 24 hours in simulated time (trips
// along the demonstration roads with the ignition on, short stops inside
// trips, parked periods between them), and every position the fleet reports
// afterwards is appended. "MOVEMENTDATA" is acknowledged at once; the movement package
// of the listed assets and period is then made on the hub's side server and
// its result pushed to the request's queue.

#include "demohub/hubserver.h"
#include "demohub/jobworker.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class tsideserver;
class tstoredvideoservice;
struct tdemovehicle;

class tmovementhistory {
public:
    struct position
    {
        std::uint32_t dateid = 0; // packed UTC
        double lon = 0, lat = 0;
        int speed = 0, heading = 0;
        bool ignition = false;
        int odometer = 0; // km
    };
    struct trip
    {
        std::uint32_t stime = 0, etime = 0;
        double slon = 0, slat = 0, elon = 0, elat = 0;
        int sodo = 0, eodo = 0, stops = 0, maxspeed = 0;
        double speedsum = 0;
        int speedcount = 0;
    };
    struct period
    {
        std::uint32_t stime = 0, etime = 0;
        double lon = 0, lat = 0;
        int stoptype = 3; // 1 stationary inside a trip, 3 parked
    };
    struct vehicle
    {
        std::uint32_t device = 0;
        int devtype = 0;
        std::vector<position> positions;
        std::vector<trip> trips;
        std::vector<period> periods;
        double metres = 0;
        bool livetrip = false;
    };
    using pushproc = std::function<void(int connection, const QStringList& elements)>;

    // files: the side server the packages go to (kept, not owned).
    tmovementhistory(tsideserver* files, QString scratch, qint64 mapid, std::uint32_t orgid, pushproc push);
    ~tmovementhistory();
    tmovementhistory(const tmovementhistory&) = delete;
    tmovementhistory& operator=(const tmovementhistory&) = delete;

    // The store whose requests and files the packages carry (kept, not owned;
    // none: the packages carry no stored video).
    void setstoredvideos(const tstoredvideoservice* store) { fstoredvideos = store; }
    // Drives the vehicles through the 24 hours before nowutc (day-count UTC),
    // ending each parked; returns the vehicles as the day left them (where
    // they stand, in the order given), for the live fleet to go on from.
    std::vector<tdemovehicle> simulate(const std::vector<tdemovehicle>& vehicles, std::uint32_t seed, double nowutc);
    // A position the fleet reported: it extends the vehicle's live trip.
    void append(const tdemovehicle& v, double utc);
    std::optional<QStringList> answer(const thubserver::Received& r);

    // The movement package of the assets over the packed UTC period, its
    // tables and trip shapefiles under the prefix.
    QByteArray package(const QString& prefix, const QList<std::uint32_t>& assets, std::uint32_t start,
                       std::uint32_t end) const;
    vehicle kept(std::uint32_t assetid) const;
    // Waits until every acknowledged request has had its result pushed.
    void waitidle();

private:
    struct job
    {
        int connection = 0;
        QString reqid, queue, prefix;
        QList<std::uint32_t> assets;
        std::uint32_t start = 0, end = 0;
    };
    void deliver(const job& j);

    tsideserver* ffiles;
    QString fscratch;
    qint64 fmapid;
    std::uint32_t forgid;
    pushproc fpush;
    std::atomic<const tstoredvideoservice*> fstoredvideos{nullptr};
    mutable std::mutex flock;
    std::map<std::uint32_t, vehicle> fvehicles;
    int fpackages = 0;
    // Last: its thread delivers with everything above.
    std::unique_ptr<tdemojobworker<job>> fworker;
};
