#pragma once
// "Asset Host Setup": the preferred hosts and ports (mobile network and
// wireless LAN) of one asset's units, read from the service when the dialog
// shows and saved back on OK, over the add/edit dialog in request-edit mode.

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
class Taddeditform;

// The request data of the dialog: ReqID ASSET, the asset, REQOBJ 0, REQTYPE 0.
QString hostrequestdata(std::uint32_t assetid);
// The request for the current values ("GETASSETHOSTDATA").
QString hostpopulaterequest(std::uint32_t assetid);
// The asset as the element D0 (DD-1 id, DD-2 name without trailing blanks).
QString hostdragdata(std::uint32_t assetid, const QString& name);
// The save request: DATAID "SET" + ReqID + "HOSTDATA", the packed PD list of the
// request type, the drag data and the four host elements.
QString hostsavemessage(const QString& requestdata, const QString& dragdata, const QString& gsmhost,
                        const QString& gsmport, const QString& wifihost, const QString& wifiport);

// The dialog's populate callback and message builder.
void processprefferedhostreply(Taddeditform* dialog);
void prepareprefferedhostmsg(Taddeditform* dialog, QString& message);
// The dialog's row check: the row of a host holding "<" or ">" (tagged text
// has no escaping), -1 when all rows are fine.
int validateprefferedhost(Taddeditform* dialog);

// Builds the dialog for the asset and shows it modally (show replaces the
// modal run, for tests); false when no dialog could be made (the error is shown).
bool openassethostsetup(QWidget* owner, std::uint32_t assetid, const QString& name,
                        const std::function<void(Taddeditform*)>& show = {});
