#include "video/recorded/videorecorded.h"

#include "shell/appfrm.h"
#include "shell/storedvideoservices.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/storedvideoviewfrme.h"
#include "video/recorded/videolistfrme.h"

void registervideorecorded()
{
    registervideolistframe();
    // Other libraries register their parts of the single-asset view too.
    aassetvideoparts parts = assetvideoparts();
    parts.storedvideos = [](QWidget* owner) -> aassetstoredvideos* {
        return new Tstoredvideoviewframe(owner, commsengine);
    };
    registerassetvideoparts(parts);
    // The rows of the status bar's video-download list.
    astoredvideoservices services;
    services.newvideorow = [](QWidget* owner) -> astoredvideorowframe* { return new Tstoredvideodisplayframe(owner); };
    registerstoredvideoservices(services);
}
