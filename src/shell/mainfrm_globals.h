#pragma once
// Values of the running log-on that the main window sets and every panel
// reads, from any thread.

#include <QString>

// Five "0"/"1" flags of the asset kinds the user may see.
QString assetavailable();
void setassetavailable(const QString& flags);
// The map engine's default map ids (empty while there is no map engine).
QString defaultmapids();
// The what's-new server of the installation (section "Installation", key
// "WhatsNewServer" of the settings file; empty by default).
// The packed date-time the program was last asked to check for an update at
// (0 until a check ran).
double updatechecktime();
void setupdatechecktime(double value);
