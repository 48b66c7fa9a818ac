#pragma once
// Selection texts: the selected assets of the asset list and the asset
// management grid as one tagged-text element per asset, read by position. The
// builders here are pure over the rows the panels hand them, plus the read of
// the list's ticked rows from its asset table.

#include "foundation/universal.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vo::db {
class Query;
}

// A ticked asset of the list, or a row of the grid.
struct aselectionrow {
    std::uint32_t assetid = 0;
    QString description; // trailing blanks are dropped by the builders
    std::uint32_t device = 0;
    std::uint32_t videodevice = 0;
    adevicetype devtype = dtnoncomms;
    adevicetype videodevtype = dtnoncomms;
    int recno = 0; // the grid's 1-based record number
};

// A set of device types: type n at bit n; types above 15 are never in it.
using adevicetypeset = std::uint16_t;
constexpr adevicetypeset devicetypebit(int type)
{
    return type >= 0 && type <= 15 ? adevicetypeset(1u << type) : adevicetypeset(0);
}
constexpr bool indevicetypes(adevicetypeset set, int type)
{
    return (set & devicetypebit(type)) != 0;
}

// What one element of a list text holds.
enum alistselectionkind : std::uint8_t {
    lskassets = 0,   // AD-1 asset id, AD-2 description
    lskassetids = 1, // AD-1 asset id, AD-2 owner type, AD-3 owner id
    lsknos = 2,      // the asset id alone
};

// The list's texts over its ticked rows: elements "A" + the length of the text
// built so far (the first is "A0").
QString buildlistselection(const QList<aselectionrow>& rows, alistselectionkind kind, int ownertype = 0,
                           std::uint32_t ownerid = 0);
// The list's text for one tile: the element "A1".
QString buildlistsingle(const aselectionrow& tile, alistselectionkind kind, int ownertype = 0,
                        std::uint32_t ownerid = 0);
// The device set-up rows of the ticked rows: the first row's type of that side
// (0 tracking, 1 video) is taken while type is 0, and rows of that type stay.
QList<aselectionrow> filterdeviceassets(const QList<aselectionrow>& rows, int devicekind, adevicetype& type);

// Reads the ticked rows from the list's asset table (a plain identifier), in
// asset id order; withtypes adds the two device types and ids. Ids no longer in the
// table give no row. Throws on a database fault.
QList<aselectionrow> readtickedassets(vo::db::Query* query, const QString& table, const QList<std::uint32_t>& ids,
                                      bool withtypes);

// The grid's texts: over the selected rows when more than one is selected,
// else over the current row alone (none: empty).
QString buildgenericselected(const QList<aselectionrow>& selected, const aselectionrow* current);
QString buildgenericassetidselected(const QList<aselectionrow>& selected, const aselectionrow* current);
QString buildselectedidrecords(const QList<aselectionrow>& selected, const aselectionrow* current, int ownertype,
                               std::uint32_t ownerid);
// Over the selected rows when at least one is selected.
QString buildprofileselected(const QList<aselectionrow>& selected, const aselectionrow* current);
QString buildassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current,
                              adevicetypeset types);
bool validassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current, adevicetypeset types);
