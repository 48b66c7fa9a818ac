#pragma once
// What the focus handling of the two asset panels shares: bringing the map
// page to the front and moving the map's zoom and follow to the focused asset.

#include <QString>

#include <cstdint>

class QObject;
class amaptrackpanel;
using aassetlistmap = amaptrackpanel;

// Selects the page of the main window's primary map dock panel in its dock
// zone; without one, the page of the attached map's own dock panel.
void assetpanelmaptofront(amaptrackpanel* map);
// With zoom or follow on, zooms the map to the asset (following it when follow
// is on, which also makes it the followed asset); with both off, clears the
// map's followed asset.
void assetpanelmovemap(aassetlistmap* map, QObject* owner, std::uint32_t assetid, bool zoom, bool follow);
// The tag "handle" of the focus-window messages: the panel identity in decimal.
QString focushandletag(std::uint32_t identity);
// Sends a focus-window message of the panel to the information strip: its
// handle followed by extra.
void sendfocuswindowmessage(QObject* sender, std::uint8_t msgid, std::uint32_t identity,
                            const QString& extra = QString());
// A keyboard-focus trigger is taken at most once in 500 ms: true (and focustime
// moved to now) when this one is.
bool acceptfocustrigger(double& focustime);
