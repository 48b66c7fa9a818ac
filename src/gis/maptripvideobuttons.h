#pragma once
// The replay and download buttons of the trip information box: the recorder's
// video around the moment the box shows. They come with the video button group
// of the asset panels, which registers its maker here at program start; with
// none registered the box's buttons do nothing.

#include <QString>

#include <cstdint>
#include <functional>

class QToolButton;
class QWidget;

class atripvideobuttons
{
public:
    virtual ~atripvideobuttons() = default;
    // The buttons' widget, a child of the owner the buttons were made with
    // (the owner frees it; the box frees this object before its children).
    virtual QWidget* widget() = 0;
    virtual QToolButton* replaybutton() = 0;
    virtual QToolButton* downloadbutton() = 0;
    // The asset, its recorder and the recorded moment (packed GMT date-time, 0:
    // none) the replay and the download are asked around.
    virtual void setposition(std::uint32_t assetid, const QString& assetname, std::uint32_t videodevice,
                             std::uint8_t videodevtype, std::uint32_t gmtmoment) = 0;
    // The container the box is shown in: it stays open while a channel picker
    // has the focus.
    virtual void sethostcontainer(QWidget* container) = 0;
    // The box is going: nothing more is started.
    virtual void setstopping() = 0;
};

using atripvideobuttonsmaker = std::function<atripvideobuttons*(QWidget* owner)>;

inline atripvideobuttonsmaker& tripvideobuttonsmaker()
{
    static atripvideobuttonsmaker maker;
    return maker;
}

// Registered by the asset panels' library at program start (empty: none).
inline void registertripvideobuttons(atripvideobuttonsmaker maker)
{
    tripvideobuttonsmaker() = std::move(maker);
}

// New buttons in the owner, or none while no maker is registered.
inline atripvideobuttons* createtripvideobuttons(QWidget* owner)
{
    const atripvideobuttonsmaker& make = tripvideobuttonsmaker();
    return make ? make(owner) : nullptr;
}
