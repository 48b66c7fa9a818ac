#pragma once
// The preferred host dialog of an asset, agent or organisation: pairs of host
// and port rows under their categories, read from the service when the dialog
// shows ("GET" + request id + "HOSTDATA") and saved back on OK ("SET" +
// request id + "HOSTDATA"), over the add/edit dialog in request-edit mode.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;
class Taddeditform;

// One pair of rows: its category caption, the rows' field names, the reply's
// element names and the save message's element names, and the port hints.
struct ahostpair
{
    QString category;
    QString hostfield, portfield;
    QString replyhost, replyport;
    QString sendhost, sendport;
    QStringList hints;
};

// The pairs of an asset (GSM, WIFI) and of an agent or organisation (GSM, WIFI, User).
QList<ahostpair> assethostpairs();
QList<ahostpair> levelhostpairs();

// The request data: ReqID, ASSET (the id), REQOBJ, REQTYPE 0.
QString hostsetuprequestdata(const QString& requestid, std::uint32_t id, int requestobject);
// The request for the current values ("GET" + request id + "HOSTDATA").
QString hostsetuppopulaterequest(const QString& requestid, std::uint32_t id);
// The selection as the element D0 (DD-1 id, DD-2 name without trailing blanks).
QString hostsetupdragdata(std::uint32_t id, const QString& name);
// The save request: "SET" + ReqID + "HOSTDATA", the packed PD list of the
// request type, the drag data and the host elements (values in pair order,
// host then port).
QString hostsetupsavemessage(const QString& requestdata, const QString& dragdata, const QList<ahostpair>& pairs,
                             const QStringList& values);

// The dialog's hooks over its pairs: the reply's values into the rows (a
// missing element gives an empty value), the save message (empty keeps the
// dialog open), and the row check (a host holding "<" or ">"; -1 when fine).
void processhostsetupreply(Taddeditform* dialog, const QList<ahostpair>& pairs);
void preparehostsetupmsg(Taddeditform* dialog, const QList<ahostpair>& pairs, QString& message);
int validatehostsetup(Taddeditform* dialog, const QList<ahostpair>& pairs);

// Builds the dialog and shows it modally (show replaces the modal run, for
// tests); false when no dialog could be made (the error is shown).
bool openhostsetup(QWidget* owner, const QString& requestid, std::uint32_t id, int requestobject, const QString& name,
                   const QString& caption, const QList<ahostpair>& pairs,
                   const std::function<void(Taddeditform*)>& show = {});
