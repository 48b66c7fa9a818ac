#pragma once
// What the map and file version checks use of the map engine beyond the search
// objects of dataservices.h: the locks that let map files be replaced, the
// engine's switch-off and rebuild, its map list and root folder, and the map
// upgrade form. The map engine implements this and registers it; with none
// registered the checks see no map sets and lock nothing.

#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

// One map set of the engine's map list.
struct amaprecord
{
    std::int64_t mapid = 0;    // 1: the client's own map set (points and areas of interest)
    QString folder;            // relative to the engine's root folder
    std::uint32_t mapdate = 0; // packed date-time the set's "map.mdb" carries
};

inline constexpr std::int64_t kclientmapid = 1;

class amapengineservices
{
public:
    virtual ~amapengineservices() = default;
    // Closes (true) or reopens (false) the layers of every map view and search
    // object; nothing when the value is unchanged.
    virtual void setenginelock(bool locked) = 0;
    // The same for the client map layers only.
    virtual void setclientfileslocked(bool locked) = 0;
    // false: marks the engine not ready and closes every layer; true: nothing.
    virtual void setenginestatus(bool active) = 0;
    // Closes all layers, releases the engine lock and starts a new map-structure
    // check; with deletelayerindex the master index files go first.
    virtual void rebuildmapsets(bool deletelayerindex) = 0;
    // A copy of the map list, taken under the engine's own lock.
    virtual QList<amaprecord> maplist() = 0;
    virtual QString rootfolder() = 0;
    // Creates the map upgrade form owned by owner with its forced-validation
    // flag, shows it modally and frees it (main thread).
    virtual void runmapupgradeform(QWidget* owner, bool forcedvalidate) = 0;
};

// Registration by the map engine (main thread, before the checks run).
void registermapengineservices(amapengineservices* services);
amapengineservices* mapengineservices();
