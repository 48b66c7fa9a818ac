#pragma once
// The asset information card a map frame shows over its map when an asset
// marker is clicked: what the frame sets on it before showing it, and the
// factory through which the asset card library makes it. With no factory
// registered a marker click opens no card.

#include <cstdint>
#include <functional>

class QWidget;

class amapinfocard
{
public:
    virtual ~amapinfocard() = default;
    // The card's widget, a child of the owner it was made with (the owner
    // frees it; freeing the widget frees the card).
    virtual QWidget* widget() = 0;
    // The asset shown.
    virtual void setassetid(std::uint32_t assetid) = 0;
    // Who asked for the asset list the asset came from: the owner type is an
    // aassetownertypes, the owner id that owner's id (for an owner of the kind
    // "specified" the asset id itself).
    virtual void setrequestowner(std::uint8_t ownertype, std::uint32_t ownerid) = 0;
    // The map panel the card's zoom, follow and directions buttons work on
    // (the map frame's parent).
    virtual void setactivemap(QWidget* map) = 0;
    // The container that shows the card; the card closes it to close itself.
    virtual void setcontrolcontainer(QWidget* container) = 0;
    // Loads the asset's details and live position; called when the container shows.
    virtual void loadassetinfo() = 0;
};

using amapinfocardfactory = std::function<amapinfocard*(QWidget* owner)>;

inline amapinfocardfactory& mapinfocardfactory()
{
    static amapinfocardfactory factory;
    return factory;
}

// Registered by the asset card library at program start (empty: none).
inline void registermapinfocard(amapinfocardfactory factory)
{
    mapinfocardfactory() = std::move(factory);
}

// A new card in the owner, or none while no factory is registered.
inline amapinfocard* createmapinfocard(QWidget* owner)
{
    const amapinfocardfactory& f = mapinfocardfactory();
    return f ? f(owner) : nullptr;
}
