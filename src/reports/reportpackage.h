#pragma once
// Reading a report package without widgets: the header, the reports and files
// it lists, the contents tree built from them, entry look-up without case, and
// the spreadsheet grid that shows a report's Excel or CSV file.

#include "foundation/strfunc_dates.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace vo::zipfile {
class ZipReader;
}

enum areportnodetype : std::uint8_t { rntgroup = 0, rntreport = 1, rntfile = 2 };

struct treportfile
{
    int kind = 0;
    QString entry;
};

struct treportentry
{
    int number = 0;
    QList<treportfile> files; // first file of each kind only
};

struct treportgroupentry
{
    int groupid = 0;
    QList<treportentry> reports;
};

struct treportheader
{
    QString userdata;
    QString pfn;
    QString user, org, comment;
    TDateTime reportdate = 0, start = 0, end = 0; // local
    QList<treportgroupentry> groups;
};

// Reads the header text; false when it holds no report at all.
bool readreportheader(const QString& header, treportheader& out);

// The node record of the contents tree.
struct tRepData
{
    std::uint8_t nodetype = rntgroup;
    std::uint8_t reportno = 0;
    QString caption; // at most 50 characters
    std::uint8_t filekind = 0;
    QString entryname;
    std::array<bool, 4> extrafileflag{false, false, false, false};
};

struct treportnode
{
    tRepData data;
    std::vector<treportnode> children;
};

// Group nodes first seen first, their report nodes, and the report's further files.
std::vector<treportnode> buildreporttree(const treportheader& header);
// Image of a node in the shared image list; -1 for none.
int reporttreeimage(const tRepData& node);

// The archive's name of an entry compared without case; empty when none.
QString getzipentry(const vo::zipfile::ZipReader& zip, const QString& name);
// The last part of an entry name, letters, digits, '.', '_' and '-' only; empty
// when nothing of it is left or it is only dots.
QString reportplainentry(const QString& name);
// Letters and digits of ASCII only, at least one.
bool reportplainprefix(const QString& text);

// Spreadsheet letters of a column: 1 "A" .. 26 "Z", 27 "AA" .. 702 "ZZ"; empty outside.
QString cellidname(int column);
// Comma text: fields separated by commas and, outside double quotes, blanks.
QStringList reportcommatext(const QString& line);
QStringList reportcommatext(QStringView line);
// A cell's trimmed text is an integer, a decimal or a scientific number.
bool reportnumericcell(const QString& text);

// The spreadsheet grid: row 0 holds the column letters, column 0 the row numbers.
class treportgridmodel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Rows of cells (without the fixed row and column) and the column count
    // (without the fixed column).
    void setcells(std::vector<QStringList> rows, int columns);
    void clear();
    QString cell(int row, int column) const;
    const std::vector<QStringList>& rows() const { return frows; }
    int datacolumns() const { return fcolumns; }

private:
    std::vector<QStringList> frows;
    std::vector<std::vector<bool>> fnumeric;
    int fcolumns = 0;
};

// CSV bytes into cells; the first line sets the column count.
void reportcsvcells(const QByteArray& data, std::vector<QStringList>& rows, int& columns);
// The first sheet of an XLS workbook into cells; false with error on a file
// that is not a workbook.
bool reportxlscells(const QString& path, std::vector<QStringList>& rows, int& columns, QString& error);
