#pragma once
// The demonstration fleet: vehicles driving along the roads of the demonstration
// map at 30-90 km/h, moved in steps of simulated time. Seeded, so one seed always
// gives the same drive.

#include <QString>

#include <cstdint>
#include <random>
#include <vector>

struct tdemopoint {
    double lon = 0;
    double lat = 0;
};

// One road of the demonstration map: its name and its points (WGS84 degrees).
struct tdemoroad {
    QString name;
    std::vector<tdemopoint> points;
};

// The roads of the demonstration map; the map set and the drive share them.
const std::vector<tdemoroad>& demoroads();
// The demonstration map's extent, roads and a margin.
void demoextent(double& left, double& top, double& right, double& bottom);

struct tdemovehicle {
    std::uint32_t assetid = 0;
    QString name;
    QString regno;
    std::uint32_t device = 0;
    // Where it is and how it goes.
    double lon = 0;
    double lat = 0;
    double speedkmh = 0;
    double heading = 0;  // degrees clockwise from north
    // The g-forces the last step gave the recorder's sensor: sideways
    // (positive to the left, as in a right turn), along (positive when
    // speeding up) and up and down.
    double gleftright = 0;
    double gfrontback = 0;
    double gtopbottom = 0;
    // On which road, between which points, how far along, which way.
    std::size_t road = 0;
    std::size_t segment = 0;
    double along = 0;  // metres from the segment's start, in the direction of travel
    bool forward = true;
    // The unit fitted (an adevicetype): the plain tracking unit, except for the
    // set-up examples, a plus unit and an MDVR that also records video.
    std::uint8_t devtype = 2;
    std::uint32_t videodevice = 0;
    std::uint8_t videodevtype = 0;
};

// A stored set-up page of a demonstration unit: the one it reported (setupid 0)
// or the one last sent to it (1); the text has one character per byte.
struct tdemosetup {
    std::uint32_t assetid = 0;
    int setuptype = 0;
    int setupid = 0;
    QString text;
};

class tdemofleet;
struct tpackagecommsno;
// The communication numbers of the fleet's devices: every tracking unit an
// internet address and a SIM number, every recorder a data number.
std::vector<tpackagecommsno> democommsnumbers(const tdemofleet& fleet);
// The set-ups the fleet's plus unit and MDVR have stored.
std::vector<tdemosetup> demosetups(const tdemofleet& fleet);

// The most vehicles a fleet can have: the tracking units are numbered from
// 50000 and the recorders from 60000, and the two ranges must stay apart.
inline constexpr int maxdemofleetsize = 10000;

class tdemofleet {
public:
    tdemofleet(std::uint32_t seed, int count, std::uint32_t firstassetid = 101);
    // Moves every vehicle seconds of simulated time on; speeds drift within 30-90 km/h.
    void advance(double seconds);
    const std::vector<tdemovehicle>& vehicles() const { return fvehicles; }
    // Puts the vehicle of that asset where another drive left it: road,
    // place along it, direction and speed; its identity and unit stay.
    void setwhere(const tdemovehicle& where);

private:
    void place(tdemovehicle& v) const;
    std::mt19937 frandom;
    std::vector<tdemovehicle> fvehicles;
};
