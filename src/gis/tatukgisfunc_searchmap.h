#pragma once
// One map set opened for descriptive position searches: its catalogue is read,
// its map id taken, and every layer the catalogue marks as searchable opened
// as a shapefile layer, grouped by the level it serves and given its search
// settings. It also records whether the owner's latest search needed it and
// since when it has not been needed, which decides when it is closed. It has
// no lock of its own: its owner makes, marks and frees it under its map list
// lock, and only the owner's searches read its layers.

#include "foundation/strfunc_dates.h"
#include "gis/tatukgisfunc_descpos.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace vo::db {
class Database;
class Statement;
} // namespace vo::db
namespace vo::mapcanvas {
class tshapefilelayer;
}

class ttatukmapactivesearchmap
{
public:
    using aerrorproc = std::function<void(const QString& text)>;
    using alayerlist = std::vector<std::unique_ptr<vo::mapcanvas::tshapefilelayer>>;

    // Opens the map set in folder. Never throws: failures are reported and
    // leave a map set with fewer or no layers. clock: local now (the system's
    // when unset), stamped when the map set stops being needed.
    ttatukmapactivesearchmap(const QString& folder, aerrorproc errorproc, QObject* owner = nullptr,
                             std::function<TDateTime()> clock = {});
    ~ttatukmapactivesearchmap();
    ttatukmapactivesearchmap(const ttatukmapactivesearchmap&) = delete;
    ttatukmapactivesearchmap& operator=(const ttatukmapactivesearchmap&) = delete;

    void setalive(bool alive);
    // Read and write hook of a scrambled layer file.
    void mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void writeerror(const QString& text);

    bool active() const { return factive; }
    bool alive() const { return falive.load(); }
    TDateTime lastused() const { return flastused.load(); }
    std::int64_t mapid() const { return fmapid; }
    // The opened layers that serve level k (k = descdeftypes value).
    const alayerlist& layers(int k) const { return flayerlist[std::size_t(k)]; }

    bool factive = false;
    std::atomic<bool> falive{false};
    std::atomic<TDateTime> flastused{0};
    std::array<alayerlist, descdeftypecount> flayerlist;
    bool fclientlayer = false;
    QString fclientsql;
    std::int64_t fmapid = 0;
    std::unique_ptr<vo::db::Database> fmapdb;
    aerrorproc ferrorproc;

private:
    void opendatastructures(const QString& folder);
    std::function<TDateTime()> fclock;
};
