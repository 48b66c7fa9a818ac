/*
 * Builds a seeded set of vehicles and moves them along a fixed set of polylines, keeping for each
 * its road, segment, metres along and direction. Longitude, latitude and heading are derived from
 * those four by place(), so any change to them has to be followed by a call of place(). A step
 * moves the vehicle, drifts its speed, places it and then compares old and new speed and heading
 * for the g-forces. Random values come from the one generator seeded in the constructor, so the
 * order of draws and steps decides the drive. The phone numbers and set-up pages are worked out
 * from the finished fleet.
 */
#include "demohub/demofleet.h"

#include "data/nvnetfunc.h"
#include "data/unitfunc.h"
#include "demohub/assetservice.h"
#include "platform/codepage/codepage.h"

#include <algorithm>
#include <cmath>

namespace {

// Length of a degree of latitude; a degree of longitude is this times the cosine of the latitude.
constexpr double metresperdegree = 111320.0;
constexpr double minspeed = 30, maxspeed = 90;

// Metres east from a to b, negative to the west. At latitude -33.94 the cosine is about 0.83, so
// 0.05 degrees of longitude is about 4.6 km.
double dx(const tdemopoint& a, const tdemopoint& b)
{
    return (b.lon - a.lon) * metresperdegree * std::cos(a.lat * M_PI / 180.0);
}

double dy(const tdemopoint& a, const tdemopoint& b)
{
    return (b.lat - a.lat) * metresperdegree;
}

// Treats the ground as flat, which is close enough for segments of a few kilometres. The cosine is
// taken at the first point, so swapping the points can change the result by a hair.
double length(const tdemopoint& a, const tdemopoint& b)
{
    return std::hypot(dx(a, b), dy(a, b));
}

constexpr double gravity = 9.81;

// What a sensor in the vehicle felt over a step: the turn pushes sideways by
// speed x rate of turn, a change of speed pushes along; the road adds a little
// up and down with the speed change. Kept within 1.8 g (a turn at the end of a
// road is a sharp one).
void sensegforces(tdemovehicle& v, double speedbefore, double headingbefore, double seconds)
{
    // A step without time would divide by zero below; the vehicle keeps the forces it had.
    if (seconds <= 0)
        return;
    // Takes the short way round through north: from 350 to 10 degrees the difference is -340,
    // which becomes 20, a right turn.
    double turn = v.heading - headingbefore;
    while (turn > 180)
        turn -= 360;
    while (turn < -180)
        turn += 360;
    const double mps = v.speedkmh / 3.6;
    const auto clampg = [](double g) { return std::clamp(g, -1.8, 1.8); };
    // At 60 km/h (16.7 m/s) a turn of 90 degrees in 10 seconds gives about 0.27 g; the same turn
    // in 1 second would give 2.7 and is cut to 1.8.
    v.gleftright = clampg(mps * (turn * M_PI / 180.0) / seconds / gravity);
    v.gfrontback = clampg((v.speedkmh - speedbefore) / 3.6 / seconds / gravity);
    // Starts from 0.05 g at a steady speed and cannot pass 0.95 g, since half of the along force
    // is at most 0.9.
    v.gtopbottom = clampg(0.05 + std::abs(v.gfrontback) / 2);
}

} // namespace

const std::vector<tdemoroad>& demoroads()
{
    // Built at the first call and kept, so references to the roads stay valid. Points are
    // longitude first. The ring repeats its first point as its last, which is how advance() knows
    // it for a loop; the other roads have ends where vehicles turn round.
    static const std::vector<tdemoroad> roads = {
        {QStringLiteral("Ring Road"),
         {{18.55, -33.90}, {18.60, -33.899}, {18.65, -33.90}, {18.651, -33.94}, {18.65, -33.98}, {18.60, -33.981},
          {18.55, -33.98}, {18.549, -33.94}, {18.55, -33.90}}},
        {QStringLiteral("Main Street"), {{18.549, -33.94}, {18.58, -33.938}, {18.62, -33.942}, {18.651, -33.94}}},
        {QStringLiteral("Long Avenue"), {{18.60, -33.899}, {18.598, -33.93}, {18.602, -33.96}, {18.60, -33.981}}},
        {QStringLiteral("Diagonal Drive"), {{18.55, -33.90}, {18.575, -33.921}, {18.60, -33.94}, {18.65, -33.98}}},
        {QStringLiteral("Harbour Road"), {{18.57, -33.98}, {18.575, -33.96}, {18.59, -33.95}, {18.598, -33.945}}},
    };
    return roads;
}

void demoextent(double& left, double& top, double& right, double& bottom)
{
    // Starts with each edge at the opposite extreme, so the first point replaces all four. Top is
    // the largest latitude, here -33.899 before the margin.
    left = 180, right = -180, top = -90, bottom = 90;
    for (const auto& r : demoroads())
        for (const auto& p : r.points) {
            left = std::min(left, p.lon);
            right = std::max(right, p.lon);
            top = std::max(top, p.lat);
            bottom = std::min(bottom, p.lat);
        }
    const double margin = 0.01;
    left -= margin, right += margin, top += margin, bottom -= margin;
}

tdemofleet::tdemofleet(std::uint32_t seed, int count, std::uint32_t firstassetid) : frandom(seed)
{
    const auto& roads = demoroads();
    // Four draws are made for each vehicle, in the order speed, segment, direction, distance.
    // Adding, dropping or moving a draw gives another fleet for the same seed.
    std::uniform_real_distribution<double> speed(minspeed, maxspeed);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < count; ++i) {
        tdemovehicle v;
        v.assetid = firstassetid + std::uint32_t(i);
        v.name = QStringLiteral("Demo Vehicle %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        v.regno = QStringLiteral("DF %1").arg(100 + i);
        v.device = 50000 + std::uint32_t(i);
        v.speedkmh = speed(frandom);
        // Deals the roads out in turn: with five roads the sixth vehicle is back on the first.
        v.road = std::size_t(i) % roads.size();
        // A road of n points has n - 1 segments, so the draw is scaled by that and cut down: on
        // the ring with 9 points a draw of 0.5 gives segment 4. Segment + 1 must stay a valid
        // point, as it is read below.
        v.segment = std::size_t(unit(frandom) * double(roads[v.road].points.size() - 1));
        v.forward = unit(frandom) < 0.5;
        const auto& pts = roads[v.road].points;
        v.along = unit(frandom) * length(pts[v.segment], pts[v.segment + 1]);
        place(v);
        fvehicles.push_back(v);
    }
    // The set-up examples: the first vehicle has a plus unit, the second an MDVR.
    if (fvehicles.size() > 0)
        fvehicles[0].devtype = dtvelmoraplus;
    // The MDVR is tracker and recorder in one, so both numbers are the same. democommsnumbers()
    // relies on this to give it no second entry as a recorder.
    if (fvehicles.size() > 1) {
        fvehicles[1].devtype = dtvelmoramdvr;
        fvehicles[1].videodevice = fvehicles[1].device;
        fvehicles[1].videodevtype = dtvelmoramdvr;
    }
    // Every fifth vehicle from the third carries a recorder next to its tracking unit.
    for (std::size_t i = 2; i < fvehicles.size(); i += 5) {
        // Numbered by place in the fleet, so the third vehicle gets 60002 and the eighth 60007.
        fvehicles[i].videodevice = 60000 + std::uint32_t(i);
        fvehicles[i].videodevtype = dtvelmoramdvr;
    }
}

std::vector<tpackagecommsno> democommsnumbers(const tdemofleet& fleet)
{
    std::vector<tpackagecommsno> out;
    for (const tdemovehicle& v : fleet.vehicles()) {
        if (v.devtype != 0) {
            // The number is padded to a fixed width: device 50000 becomes 1000050000, and asset
            // 101 gets the SIM number 0821000101.
            out.push_back({v.device, QStringLiteral("10%1").arg(v.device, 8, 10, QLatin1Char('0')), 0});
            out.push_back({v.device, QStringLiteral("0821%1").arg(v.assetid, 6, 10, QLatin1Char('0')), 1});
        }
        // Skips a vehicle without a recorder and a unit that is its own recorder.
        if (v.videodevice != 0 && v.videodevice != v.device)
            out.push_back({v.videodevice, QStringLiteral("0832%1").arg(v.assetid, 6, 10, QLatin1Char('0')), 3});
    }
    return out;
}

std::vector<tdemosetup> demosetups(const tdemofleet& fleet)
{
    std::vector<tdemosetup> out;
    for (const tdemovehicle& v : fleet.vehicles()) {
        if (v.devtype == dtvelmoraplus) {
            for (int type = velmora_config_unit; type <= velmora_config_driverid; ++type)
                out.push_back({v.assetid, type, 0, getdefaultunitsetup(dtvelmoraplus, std::uint8_t(type))});
            // Sent later: a speed limit of 100 km/h.
            avelmoraplusrecords r;
            // The default page is unpacked, one value is changed and the page is packed again, so
            // the rest of the sent page equals the reported one.
            extractvelmoraplusdata(velmora_config_speedidlebrake,
                                   getdefaultunitsetup(dtvelmoraplus, velmora_config_speedidlebrake), r);
            r.speedbrake.speedvalue = 100;
            out.push_back({v.assetid, velmora_config_speedidlebrake, 1,
                           velmorapluspopulate(velmora_config_speedidlebrake, r)});
        } else if (v.devtype == dtvelmoramdvr) {
            s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
            p.tracking.maxspeed = 110;
            p.video.livevideoenabled = 0x0F;
            // The system group is left out of the stored pages; the versions follow as a page of
            // their own.
            for (int group = velmoramdvr_paramgroup__video; group <= velmoramdvr_paramgroup__gsensor; ++group)
                if (group != velmoramdvr_paramgroup__system)
                    out.push_back({v.assetid, group, 0, velmoramdvrgrouppage(p, std::uint8_t(group))});
            s_VMDVR_Versions versions;
            versions.software = QStringLiteral("2.4.1");
            versions.kernel = QStringLiteral("3.10");
            versions.ramdisk = QStringLiteral("R12");
            versions.mcu = QStringLiteral("M7");
            versions.hardware = QStringLiteral("H2");
            out.push_back({v.assetid, velmoramdvr_paramgroup__version, 0,
                           vo::codepage::toText(recordstream(versions))});
        }
    }
    return out;
}

// Position and heading from road, segment, direction and distance along.
void tdemofleet::place(tdemovehicle& v) const
{
    const auto& pts = demoroads()[v.road].points;
    // a is the end the vehicle comes from and b the end it drives to, so that along counts from a
    // in either direction.
    const tdemopoint& a = v.forward ? pts[v.segment] : pts[v.segment + 1];
    const tdemopoint& b = v.forward ? pts[v.segment + 1] : pts[v.segment];
    const double l = length(a, b);
    // A segment of no length places the vehicle at its start. The clamp also takes up the small
    // difference between the lengths measured from either end.
    const double f = l > 0 ? std::clamp(v.along / l, 0.0, 1.0) : 0.0;
    v.lon = a.lon + (b.lon - a.lon) * f;
    v.lat = a.lat + (b.lat - a.lat) * f;
    // East goes first and north second, which turns the angle into a compass heading: due east is
    // 90, due west comes out as -90 and becomes 270.
    double h = std::atan2(dx(a, b), dy(a, b)) * 180.0 / M_PI;
    v.heading = h < 0 ? h + 360 : h;
}

void tdemofleet::setwhere(const tdemovehicle& where)
{
    for (tdemovehicle& v : fvehicles) {
        if (v.assetid != where.assetid)
            continue;
        const auto& pts = demoroads()[where.road % demoroads().size()].points;
        // Checked before anything is written, so a place that does not exist on the road leaves
        // the vehicle as it was. An unknown asset id is ignored too.
        if (where.segment + 1 >= pts.size())
            return;
        v.road = where.road % demoroads().size();
        v.segment = where.segment;
        v.along = std::max(0.0, where.along);
        v.forward = where.forward;
        v.speedkmh = std::clamp(where.speedkmh, minspeed, maxspeed);
        place(v);
        return;
    }
}

void tdemofleet::advance(double seconds)
{
    // The drift is per step and not per second: a deviation of 4 km/h is drawn whether the step is
    // short or long.
    std::normal_distribution<double> drift(0, 4);
    for (auto& v : fvehicles) {
        const double speedbefore = v.speedkmh, headingbefore = v.heading;
        const auto& pts = demoroads()[v.road].points;
        const bool loop = pts.front().lon == pts.back().lon && pts.front().lat == pts.back().lat;
        // Metres to drive at the speed held before this step's drift: 60 km/h for 3 seconds is 50
        // m.
        double left = v.speedkmh / 3.6 * seconds;
        // A bounded walk: a step never crosses more segments than the road has twice.
        for (std::size_t guard = 0; left > 0 && guard < 2 * pts.size() + 2; ++guard) {
            const double l = length(pts[v.segment], pts[v.segment + 1]);
            if (v.along + left <= l) {
                v.along += left;
                break;
            }
            // The rest of this segment is used up and what remains is driven on the next one.
            left -= l - v.along;
            // Zero is right after turning round as well, since the distance counts from the end
            // the vehicle now leaves.
            v.along = 0;
            const std::size_t last = pts.size() - 2;
            if (v.forward) {
                if (v.segment < last)
                    ++v.segment;
                else if (loop)
                    v.segment = 0;
                else
                    v.forward = false;  // end of the road: turn round
            } else {
                if (v.segment > 0)
                    --v.segment;
                else if (loop)
                    v.segment = last;
                else
                    v.forward = true;
            }
        }
        // The new speed counts for the next step's distance, but the g-forces of this step already
        // feel the change.
        v.speedkmh = std::clamp(v.speedkmh + drift(frandom), minspeed, maxspeed);
        place(v);
        sensegforces(v, speedbefore, headingbefore, seconds);
    }
}
