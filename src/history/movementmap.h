#pragma once
// What the movement panel, its trip view and its grids draw on the movements
// map; every call is keyed by the table prefix as layer id. The operations the
// trip view and the grids add do nothing by default, so a map that only shows
// trips needs only the first group.

#include "foundation/GISFunc.h"
#include "foundation/universal.h"

#include <QString>

#include <cstdint>
#include <memory>

class Tmaptrackframe;
struct auipositionrecord;

class amovementmap
{
public:
    virtual ~amovementmap() = default;
    virtual void addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t assetid) = 0;
    virtual void removetriplayer(const QString& layerid) = 0;
    virtual void setactivetripfile(const QString& layerid) = 0;
    virtual void clearactivetripfile(const QString& layerid) = 0;
    virtual void addvisibletrip(const QString& layerid, std::int32_t uid, const QString& searchtxt,
                                const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t colour,
                                double opacity, std::int32_t width) = 0;
    virtual void removevisibletrips(const QString& layerid) = 0;
    virtual void addtripparkedrecord(const QString& layerid, std::uint32_t uid, const afloatpoint& location) = 0;
    virtual void resettripparkedrecord(const QString& layerid) = 0;
    virtual void zoomtotriplayerextents() = 0;
    virtual void setmapids(const QString& mapids) = 0;
    virtual void setorgids(const QString& orgids) = 0;
    virtual void refreshmap() = 0;
    virtual void addclientfilters(std::uint32_t orgid, const QString& filters) = 0;
    // Brings the map's dock panel to the front of its tabbed zone.
    virtual void bringtofront() = 0;

    // ---- one trip at a time (-1: every trip again)
    virtual void setsingletrip(const QString& layerid, std::int32_t uid) { (void)layerid, (void)uid; }
    virtual void setfocusedtrip(const QString& layerid, std::int32_t uid) { (void)layerid, (void)uid; }
    // forced: the working map frame zooms even when the trip is in view.
    virtual void zoomtotrip(std::int32_t uid, bool forced = false) { (void)uid, (void)forced; }
    virtual void zoomtolocation(const afloatpoint& location, double distance) { (void)location, (void)distance; }
    virtual void movetripmarker(const QString& layerid, const afloatpoint& position, std::uint16_t heading,
                                std::uint32_t colour, aassetstatusclass symbol)
    {
        (void)layerid, (void)position, (void)heading, (void)colour, (void)symbol;
    }
    virtual void cleartripmarker(const QString& layerid) { (void)layerid; }
    // The position shown in the map's tracking strip.
    virtual void settrackposrecord(const auipositionrecord& record) { (void)record; }
    virtual void exportpolylinestofile(const QString& file) { (void)file; }
};

// The live tracking map as the movements map.
std::unique_ptr<amovementmap> maptrackmovementmap(Tmaptrackframe* map);
