/*
 * Describes a trip as plain value records nested from route to step to path point, and declares
 * the object that owns them. Request points and a directions answer go in, and stored routes, a
 * request list and JSON text come out. For monitoring, a step search fills a result record that
 * the trip status update then takes as input, so the search comes first. Accessors hand out
 * references to the object's own members, so readers see later changes, and three callbacks let an
 * owner react.
 */
#pragma once
// The planned route: the points the operator asked for, the routes a
// directions answer gave for them, the JSON forms the web map page draws and
// the export carries, and the monitoring state of assets along the route.

#include "foundation/GISFunc.h"
#include "foundation/threadfunc_workers.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

struct auipositionrecord;

// The unit depends on the field that holds the pair: a value of 90 is 90 metres as a distance but
// a minute and a half as a duration. It is unsigned, so subtracting a larger value wraps to a huge
// number.
struct aroutedetailrecord
{
    QString text;
    std::uint32_t value = 0; // metres for distances, seconds for durations
};

struct aroutelocationrecord
{
    QString text;
    afloatpoint location;
};

struct aroutewaypointrecord
{
    bool fixedlocation = true; // false for a point that follows an asset
    QString locationname;
    std::int32_t locationid = 0; // asset or item id; 0 for via points made on the map
    aroutelocationrecord location;
};
using awaypointrecordlist = std::vector<aroutewaypointrecord>;

struct arouteviawaypointrecord
{
    afloatpoint location;
    std::int32_t stepindex = 0;
};
using arouterequestpointsrecord = std::vector<arouteviawaypointrecord>;

struct arouteStepRecord
{
    afloatrect bounds;
    aroutedetailrecord distance;
    aroutedetailrecord duration;
    afloatpoint startlocation;
    afloatpoint endlocation;
    QString instructions; // HTML
    QString addedinfo;    // tagged text
    QString maneuver;
    // This and path are separate fields, so assigning one leaves the other unchanged.
    QString polyline; // encoded
    double heading = 0;
    std::vector<afloatpoint> path;
};
using astepsrecordlist = std::vector<arouteStepRecord>;

struct arouterouteRecord
{
    QString summary;
    afloatrect bounds;
    aroutedetailrecord distance;
    aroutedetailrecord duration;
    aroutelocationrecord startlocation;
    aroutelocationrecord endlocation;
    arouterequestpointsrecord viapoints;
    QString polyline; // encoded overview polyline
    std::vector<afloatpoint> path;
    astepsrecordlist steps;
};
using aroutesrecordlist = std::vector<arouterouteRecord>;

// ---------------------------------------------------------------- monitoring of assets along a route

inline constexpr std::uint32_t routeassetnone = 0;

struct arouteAssetRecord
{
    // The default is true, so code building a way-point entry must clear it explicitly.
    bool assignedasset = true; // false for a way-point asset
    std::uint32_t assetid = routeassetnone;
    QString assetname;
    aroutelocationrecord location;
    // -1 lies outside any step list, so test it before using it as an index.
    std::int32_t stepno = -1;
};
using aroutesassetlist = std::vector<arouteAssetRecord>;

enum aroutestatusvalue : std::uint8_t {
    rsvnone = 0,
    rsvstart = 1,
    rsvend = 2,
    rsvonroute = 3,
    rsvoffroute = 4,
    rsvinvalid = 5
};

// These counts are whole and unsigned while the step result holds doubles, so a direct conversion
// drops the fraction: 12.9 metres becomes 12.
struct arouteStatusRecord
{
    bool validroute = false;
    aroutestatusvalue status = rsvnone;
    std::uint32_t distancedone = 0;
    std::uint32_t durationdone = 0;
    std::int32_t stepno = -1;
    std::uint32_t stepdistance = 0;
    std::uint32_t stepduration = 0;
    std::uint32_t stepdistancedone = 0;
    std::uint32_t stepdurationdone = 0;
    std::uint32_t steppathpointno = 0;
    afloatpoint stepcentroid;
};

struct arouteStepResultRecord
{
    // Of the two indexes only this one starts at an impossible value; a pathpointno of 0 may be a
    // real first point, so test stepno.
    std::int32_t stepno = -1;
    std::uint32_t pathpointno = 0;
    afloatpoint centroid;
    aroutedetailrecord stepdistance;
    aroutedetailrecord stepduration;
    double stepdistancedone = 0;
    double steptimedone = 0;
    double tripdistance = 0;
    double triptime = 0;
};

// ---------------------------------------------------------------- the record

class arouterecordobject
{
public:
    using aroutenotify = std::function<void(arouterecordobject* sender)>;

    explicit arouterecordobject(athreaderrorwrite perrorproc = {});
    ~arouterecordobject();
    // Deleting the copy operations also leaves the class without move operations, so an owner must
    // hold it in place or through a pointer.
    arouterecordobject(const arouterecordobject&) = delete;
    arouterecordobject& operator=(const arouterecordobject&) = delete;

    void clear();
    void addrequestpoint(const aroutewaypointrecord& point);
    void setroutejson(const QString& json);
    QString getmapdisplayJSON();
    QString getexportJSON();
    void getrequestwaypoints(awaypointrecordlist& list);
    bool changestartend(std::int32_t markerid, const afloatpoint& linepoint, const afloatpoint& newpoint);
    void insertwaypoint(const afloatpoint& linepoint, const afloatpoint& newpoint, awaypointrecordlist& list);
    // Pass a separate list, such as the one RequestedWaypoints() returns; Request() hands out the
    // member itself, which would make the argument an alias of the list being refilled.
    void repopulaterequest(const awaypointrecordlist& list);
    void SwapStartEnd();
    void setasdirectionrecord(const arouterouteRecord& route);
    void rebuildsteprecords();

    // Monitoring.
    void findsteplocation(const afloatpoint& searchpoint, std::int32_t firststep, arouteStepResultRecord& result);
    void updatetripstatus(const arouteStepResultRecord& result);
    // Makes the asset the measured one (its failures reach the caller).
    void registeredasset(std::uint32_t assetid, const QString& assetlabel, const afloatpoint& location,
                         const QString& locationlabel);
    void registerrouteasset(std::uint32_t assetid, const QString& assetlabel, const afloatpoint& location,
                            const QString& locationlabel);
    // New positions of the measured asset and of a way-point asset. The owner
    // calls them on the thread that uses the record (the main thread).
    void registerassetposrecordupdate(const auipositionrecord& record);
    void assetwaypointposrecordupdate(const auipositionrecord& record);
    void clearPositionAssets();

    // Properties.
    bool Active() const { return factive; }
    QString RouteJSON() const { return froutejson; }
    void setRouteJSON(const QString& json) { setroutejson(json); }
    std::int32_t ActiveRoute() const { return factiveroute; }
    // The index is stored as given, with no range check and no notification. With three routes the
    // caller must keep it within 0 to 2.
    void setActiveRoute(std::int32_t index) { factiveroute = index; }
    const aroutesrecordlist& Routes() const { return froutes; }
    const awaypointrecordlist& Request() const { return frequest; }
    // Edits through this reference change frequest alone; froutejson and froutes keep their
    // earlier contents.
    awaypointrecordlist& Request() { return frequest; }
    bool AlternateRoutes() const { return falternateroutes; }
    void setAlternateRoutes(bool on) { falternateroutes = on; }
    bool EndsSwapped() const { return swappedflag; }
    bool FixedRoute() const { return ffixedroute; }
    void setFixedRoute(bool on) { ffixedroute = on; }
    bool DirectionEngine() const { return fdirectionengine; }
    void setDirectionEngine(bool on) { fdirectionengine = on; }
    QString MapDisplayJSON() { return getmapdisplayJSON(); }
    QString ExportJSON() { return getexportJSON(); }
    // Starts from an empty list on each call and returns it by value, so the caller may edit it
    // without touching the stored request.
    awaypointrecordlist RequestedWaypoints()
    {
        awaypointrecordlist list;
        getrequestwaypoints(list);
        return list;
    }

    const arouteAssetRecord& ActiveAsset() const { return fassignedasset; }
    const arouteAssetRecord& WorkAssetRecord() const { return fworkassetrecord; }
    const arouteStatusRecord& ActiveRouteStatus() const { return froutestatus; }
    const arouteStatusRecord& CompletedStatus() const { return fcompletedstatus; }
    const aroutesassetlist& RouteAssets() const { return frouteassets; }

    // Calling an empty std::function throws std::bad_function_call, so test each callback before
    // invoking it. The sender argument lets one handler serve several records.
    aroutenotify AssetPosRegister;
    aroutenotify AssetPosDeregister;
    aroutenotify RouteDisplayChange;

private:
    void report(const char* operation, const std::exception& e) const;
    // Returning a reference leaves no way to say there is no route, so factiveroute must name an
    // existing entry, which its initial -1 does not.
    const arouterouteRecord& activeroute() const;

    bool factive = false;
    QString froutejson;
    std::int32_t factiveroute = -1;
    aroutesrecordlist froutes;
    awaypointrecordlist frequest;
    bool falternateroutes = true;
    bool swappedflag = false;
    bool ffixedroute = false;
    bool fdirectionengine = false;
    arouteAssetRecord fassignedasset;
    aroutesassetlist frouteassets;
    arouteStatusRecord froutestatus;
    arouteStatusRecord fcompletedstatus;
    arouteAssetRecord fworkassetrecord;
    // Atomic, so it can be set on one thread and read on another without a data race. It protects
    // only itself; the neighbouring members are plain.
    std::atomic<bool> fstopping{false};
    athreaderrorwrite errorproc;
};
