#include "video/recorded/videorecorded.h"

#include "shell/appfrm.h"
#include "tracking/assetvideobuttons.h"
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
}
