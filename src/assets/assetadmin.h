#pragma once
// Asset administration in the asset management grid: the field rows of the
// add and edit dialogs, the identification texts they carry, and the asset
// and id lists and messages of the delete and unlink requests.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class Taddeditform;

// One field of a field definition text ("caption,field,type,width,decimals").
struct aassetfielddef
{
    QString caption;
    QString fieldname;
    QChar type;
    int width = 0;
    int decimals = 0;
};

// The vehicle fields of the fixed information followed by those of the field
// profile (each from its built-in default when it has no vehicle fields),
// ordered by caption without regard to case.
QList<aassetfielddef> assetvehiclefields(const QString& fieldsprofile, const QString& fixedinfo);

// The identification texts of the add and edit dialogs: "*PACKED*" + the
// packed "IDS" array.
QString assetaddidentification(std::uint8_t requestortype, std::uint32_t requestorid);
QString asseteditidentification(std::uint32_t assetid, std::uint8_t requestortype, std::uint32_t requestorid);

// One row of a delete or unlink list.
struct aassetlistrow
{
    std::uint32_t assetid = 0;
    QString description;
};
// Elements "D" + 0-based position: with sub-elements DD-1 id and DD-2
// description (asset list), or the id alone (id list).
QString assetdeletelist(const QList<aassetlistrow>& rows);
QString assetidlist(const QList<aassetlistrow>& rows);

// The message of a grid request: the message id, the "DATAID" element and the
// payload element holding "*PACKED*" + the packed payload.
QString assetadminmessage(std::uint32_t msgid, const QString& dataid, const QString& element, const QString& payload);

// Adds the dialog's rows: "Description" first, then one row per field (any
// type letter other than C, N, F, L and D gives none). With values, each row
// shows its column's value as value and old value (values(field name)).
void addassetfieldrows(Taddeditform* form, const QList<aassetfielddef>& fields, const QString& description,
                       const std::function<QString(const QString& field)>& values);

// What the grid's administrative commands share.
class Tassetmanageframe;
struct adateresult;
enum ataskicons : std::uint8_t;
bool gridask(Tassetmanageframe* grid, const QString& question);
void gridtell(Tassetmanageframe* grid, const QString& text, ataskicons icon);
// The one-date popup under the grid: false when cancelled; result.valid tells
// whether the date can be used.
bool gridchoosedate(Tassetmanageframe* grid, const QString& caption, adateresult& result);
// Sends the message on the grid's request channel (false when it cannot be
// sent), then waits in the busy window; ok tells whether the service said OK.
bool gridsend(Tassetmanageframe* grid, const QString& message, bool spinner, bool& ok);
// Reloads the grid's assets with a forced renewal of its tables.
void gridreload(Tassetmanageframe* grid);
