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
#include <functional>
#include <memory>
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
bool reportnumericcell(QStringView text);

// A sheet's cells row by row. The characters of every cell follow one another
// in one text: a file of many thousand cells costs no string for each of them.
class treportcells
{
public:
    // Takes text as the cells' storage: the cells are then made of the text
    // itself, each written at or before the place it is read from.
    void adopt(std::unique_ptr<char16_t[]> text, qsizetype size);
    const char16_t* buffer() const { return fbuffer.get(); }
    // Adds characters to the cell being built.
    void append(const QChar* text, qsizetype size);
    void append(QStringView text) { append(text.data(), text.size()); }
    // Ends the cell being built, and the row.
    void endcell() { fcellends.push_back(fsize); }
    void endrow() { frowends.push_back(fcellends.size()); }
    void clear();

    int rowcount() const { return int(frowends.size()); }
    int cellcount(int row) const;
    // The cell's text; empty outside the row.
    QStringView cell(int row, int column) const;
    QStringList row(int row) const;
    // Index of a row's first cell among all cells.
    std::size_t firstcell(int row) const { return row == 0 ? 0 : frowends[std::size_t(row - 1)]; }
    std::size_t cellcount() const { return fcellends.size(); }
    QStringView cellat(std::size_t index) const;

private:
    std::unique_ptr<char16_t[]> fbuffer;
    qsizetype fcapacity = 0, fsize = 0;
    std::vector<qsizetype> fcellends;  // end of each cell in the buffer
    std::vector<std::size_t> frowends; // end of each row in fcellends
};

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
    void setcells(treportcells cells, int columns);
    void clear();
    QString cell(int row, int column) const;
    const treportcells& cells() const { return fcells; }
    int datacolumns() const { return fcolumns; }

private:
    treportcells fcells;
    std::vector<bool> fnumeric; // by cell index
    int fcolumns = 0;
};

// Each line of a CSV text, without its line end ("\n", "\r\n").
void reportcsvlines(QStringView text, const std::function<void(QStringView line)>& online);
// CSV bytes into cells; the first line sets the column count.
void reportcsvcells(const QByteArray& data, treportcells& cells, int& columns);
// Limits of the short-lived child process that reads a workbook.
struct treportreaderlimits
{
    int milliseconds = 20000;               // wall-clock time
    std::size_t memorybytes = 1024u << 20;  // address space beyond the program's own (none under a sanitizer)
    std::size_t outputbytes = 256u << 20;   // cells passed back
};
// Runs work in a child process of its own, which writes its answer to the
// descriptor it is given; true with the bytes written when the child ended
// normally within the limits; false with a clear error when it crashed, was
// stopped at a limit or ended with a non-zero code. The child does nothing
// but the work and ends without running this process's exit handlers.
bool reportisolated(const std::function<void(int fd)>& work, const treportreaderlimits& limits, QByteArray& out,
                    QString& error);
// The first sheet of an XLS workbook into cells; false with error on a file
// that is not a workbook, and on a reader that crashed or reached a limit.
// The workbook is read in a child process (reportisolated): the library that
// reads it is not trusted with outside bytes in the program's own process.
bool reportxlscells(const QString& path, treportcells& cells, int& columns, QString& error,
                    const treportreaderlimits& limits = treportreaderlimits());
// The two halves of reportxlscells. The reader's side, which the child runs:
// the first sheet of the workbook at path as an answer, written in pieces of
// at most about 1 MB; false when a write failed. Plain library and system
// calls only, as the child of a threaded process must keep to. The program
// never calls it in its own process; a check of the reader may, to watch the
// reader's own code and the library's calls in place.
bool reportxlsanswer(const char* path, const std::function<bool(const char* data, std::size_t size)>& write);
// The program's side: the reader's answer into cells; false with the error the
// answer gives (a file that is not a workbook, a workbook without a sheet) or
// with an error for an answer that is not whole.
bool reportxlsanswercells(const QByteArray& answer, treportcells& cells, int& columns, QString& error);
