#pragma once
// The small strip a map frame shows over its map when it follows an asset,
// shows a trip's movement or replays a video: what the map frame calls on it,
// and the factory through which the tracking library makes it. With no factory
// registered the map frame shows no strip.

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
struct auipositionrecord;

enum zqtrackinfotype : std::uint8_t { titunknown = 0, titfollow = 1, titmovement = 2, titvideo = 3 };

class atrackinfostrip
{
public:
    virtual ~atrackinfostrip() = default;
    // The strip's widget, owned by the owner it was made with.
    virtual QWidget* widget() = 0;
    virtual zqtrackinfotype TrackInfoType() const = 0;
    // A change of kind forgets the asset.
    virtual void setinfotype(zqtrackinfotype value) = 0;
    virtual std::uint32_t AssetID() const = 0;
    // Loads the asset's details (the caption); the position comes next.
    virtual void setassetid(std::uint32_t value) = 0;
    virtual void setassetcaption(const QString& value) = 0;
    // Shows the record when it is a valid fix of the strip's asset, else clears.
    virtual void populatepositioninfo(const auipositionrecord& record) = 0;
    // What the back button calls.
    virtual void setcloseproc(std::function<void()> proc) = 0;
};

// The strip is a child of the owner widget, which frees it.
using atrackinfostripfactory = std::function<atrackinfostrip*(QWidget* owner)>;

inline atrackinfostripfactory& trackinfostripfactory()
{
    static atrackinfostripfactory factory;
    return factory;
}

// Registered by the tracking library at program start (empty: none).
inline void registertrackinfostrip(atrackinfostripfactory factory)
{
    trackinfostripfactory() = std::move(factory);
}

// A new strip in the owner, or none while no factory is registered.
inline atrackinfostrip* createtrackinfostrip(QWidget* owner)
{
    const atrackinfostripfactory& f = trackinfostripfactory();
    return f ? f(owner) : nullptr;
}
