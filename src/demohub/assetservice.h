#pragma once
// The asset-table side of the service as the hub speaks it: reading "ASSETTABLE"
// requests (message 20) and position registrations and releases (message 13,
// "ADDREQUEST" / "DELREQUEST"), and the request-object data it answers and pushes:
// a download reply naming a package on a file server or a refusal, positions
// (message 16) and position files (message 34) for the "POSITION" request object.

#include "demohub/hubserver.h"

#include <QString>

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

struct tassetrequest {
    QString dataid;     // "ASSETTABLE", "ADDREQUEST", "DELREQUEST"
    QString rid;        // the request object it came from
    quint16 rno = 0;    // its request number
    int type = 0;       // "Type": requester kind
    quint32 id = 0;     // "ID": requester id
    QString prefix;     // "PFN" (table requests)
    QString extuser;    // "EXTUSER" (table requests)
};

// One asset of a requestor's tables, with the vehicle profile columns.
struct tpackageasset {
    quint32 assetid = 0;
    QString description;  // null: a row without a name
    quint32 orgid = 0;
    QString regno, chassis, engine, make, model, colour, comment;
    quint32 device = 0;
    int devtype = 0;
    quint32 videodevice = 0;
    int videodevtype = 0;
};

// One asset group of a requestor: its row of "assetgroups" and its members.
struct tpackagegroup {
    quint32 groupid = 0;
    int linktype = 0;
    quint32 linkid = 0;
    QString description;
    QList<quint32> assetids;
};

// One communication number of a device, a row of the requestor's "commsno"
// table: its kind (0 internet, 1 SIM, 2 SMS, 3 data, 5 satellite ...) and number.
struct tpackagecommsno {
    quint32 deviceid = 0;
    QString number;
    int type = 0;
};

// A user's link of the user-link tables: a visual profile (linktype 0) or an
// external user (1) with the organisation it belongs to.
struct tpackageuserlink {
    QString descript;
    quint32 linkid = 0;
    int linktype = 0;
    quint32 orgid = 0;
    QString orgname;
};

// The asset management grid's tables of a requestor: "allassetflag" with its
// one allassets row (no table when allassets is negative, no row when
// allassetsrow is false) and "userlink" (no table without withuserlinks).
struct tpackagegridtables {
    int allassets = -1;
    bool allassetsrow = true;
    bool withuserlinks = false;
    std::vector<tpackageuserlink> userlinks;
};

class adbpackager;
namespace vo::db {
class Database;
}

namespace assetservice {

// The request when it is an asset table request or a position registration or
// release; nullopt for any other.
std::optional<tassetrequest> readrequest(const thubserver::Received& r);
// Reply 20: the requester's tables are the file fileref on server (host:port).
QString tablesready(const tassetrequest& q, const QString& server, const QString& fileref);
// Reply 0: the request is refused with this text.
QString refusal(const tassetrequest& q, const QString& text);
// Message 16 to "POSITION": one position message of an asset.
QString position(const QString& message);
// Message 34 to "POSITION": the requester's position file fileref on server.
QString positionfile(int type, quint32 id, const QString& server, const QString& fileref);

// The data package of a requestor's tables as the service packs them: "asset"
// (the vehicle profile columns), "assetgroups" and "assetgrouplinks", landing as
// prefix + "_" + name; scratch is a database file the builder may overwrite.
// Throws std::exception when the package cannot be made.
QByteArray requestorpackage(const QString& scratch, const QString& prefix, const std::vector<tpackageasset>& assets,
                            const std::vector<tpackagegroup>& groups, const QString& profiledata = QString(),
                            const tpackagegridtables& gridtables = {});
// The demonstration's grid tables for organisation orgid: all assets visible,
// two visual profiles and three external users, one of another organisation.
tpackagegridtables demogridtables(quint32 orgid);
// Adds the grid's tables to a package being made from src (landing as prefix +
// "_allassetflag" and prefix + "_userlink"). Throws std::exception on failure.
void addgridtables(vo::db::Database& src, adbpackager& package, const QString& prefix,
                   const tpackagegridtables& tables);

// Adds the table "commsno" (deviceid, number, type) with the rows to the package
// being built from src, landing as prefix + "_commsno". Throws std::exception.
void addcommsnotable(vo::db::Database& src, adbpackager& package, const QString& prefix,
                     const std::vector<tpackagecommsno>& rows);

} // namespace assetservice
