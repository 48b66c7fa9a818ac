#pragma once
// What the movement panel, its trip view and its grids share for video and
// connection state: the replay and download periods of a movement row, the
// row commands that start them, the stored-video picker of a period and the
// two connection lights of an asset.

#include "data/datafiles_assets.h"
#include "foundation/universal.h"
#include "tracking/assetvideobuttons.h"

#include <cstdint>

class QLabel;
class QObject;
class Tvideopickframe;
class ageneralinfoobj;
class tflyingcontainer;
namespace vo::db {
class Database;
}

// The replay period (GMT) of a movement row around its start and end (packed
// GMT): a trip start from 30 s before it for 300 s, a trip end the 300 s up to
// 30 s after it (from 270 s before it), a stop or parked period from 30 s before to 30 s after; none
// for another kind.
avideoperiod rowvideoperiod(amovementobjtypes type, std::uint32_t start, std::uint32_t end);

// A row's "VIDEOREPLAY" (after the current event) or "VIDEODOWNLOAD" command
// over the row's period, through the group's device checks. False when the
// command is neither.
bool rowvideocommand(tassetvideobuttons* group, const ageneralinfoobj& command, const avideoperiod& gmtperiod);

// A stored-video picker ("POP" + its identity) of the asset's stored videos in
// the table prefix over the period, made inside the container.
Tvideopickframe* newvideopicker(tflyingcontainer* container, vo::db::Database* db, const QString& tableref,
                                std::uint32_t assetid, std::uint32_t start, std::uint32_t end);

// The connection lights from the asset's latest position: the tracking light
// from its tracking state, the video light from the video device's (the
// tracking state when the recorder is the tracking device; the tracking
// light's look without a recorder). True when the video device is connected.
bool showconnectlights(QLabel* trackled, QLabel* videoled, const zqassetdetailsrecord& asset, std::uint32_t assetid);
// A light's look: its colour and hint.
void setconnectled(QLabel* led, const QColor& colour, const QString& hint);
