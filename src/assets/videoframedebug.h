#pragma once
// "Video Frame Debug" of the asset list: opens the test video form of the video
// viewing panels for an asset's video device, which requests a live stream and
// lists every frame it receives. The form registers its factory; one instance
// is made on first use and reused.

#include "foundation/universal.h"

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

// What the form is filled with.
struct atestvideoformdata {
    std::uint32_t fassetid = 0;
    QString funitid;
    QString fmac;
    QString fconnectaddress;
    QString fhost;
    std::uint16_t fportno = 0;
    QString fassetname;
    QString fassetorg;
    std::uint32_t fassetorgid = 0;
    adevicetype fdevicetype = dtnoncomms;
};

class atestvideoform
{
public:
    virtual ~atestvideoform() = default;
    virtual void setdata(const atestvideoformdata& data) = 0;
    // Shows the form, not modal.
    virtual void showform() = 0;
};

// The form's maker (owner: the main window). Setting it drops the instance made
// by the former one.
using atestvideoformfactory = std::function<atestvideoform*(QWidget* owner)>;
void settestvideoformfactory(atestvideoformfactory factory);
// The instance made so far, or none.
atestvideoform* testvideoform();

// The command for the asset: "Asset is currently Off-Line" when its video
// device is not valid or not connected; else the form, filled and shown.
void videoframedebugmenuClick(std::uint32_t assetid);
