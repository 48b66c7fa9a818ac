// The report grid: the input as a CSV file and as an Excel workbook filled
// into the grid model.
// Checks:
// - filling the grid from any input is without fault, the workbook reader's
//   own side included, which runs here on every input (see workbook.h);
// - every row of the model has as many cells as the model has columns to show,
//   and the fixed row holds the column letters;
// - the cells of each CSV line are the fields the comma-text rule gives it;
// - the reader's answer is always whole: it is a sheet, or says the file is
//   not a workbook or has no sheet, or the read reached a limit;
// - a file without the compound document signature is refused as a workbook;
// - a share of the inputs is read again as the program reads them, in a child
//   process: it reads the same sheet (columns and rows) or gives the same
//   error, unless the child stopped on a fault or at a limit, which it says.
#include "fuzzcheck.h"
#include "workbook.h"

#include "platform/codepage/codepage.h"
#include "reports/reportpackage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

void fill(treportcells rows, int columns)
{
    treportgridmodel model;
    model.setcells(std::move(rows), columns);
    if (model.rowCount() == 0)
        return;
    FUZZ_CHECK(model.columnCount() == columns + 1, "the fixed column is added");
    for (int c = 1; c < std::min(model.columnCount(), 703); ++c)
        FUZZ_CHECK(model.cell(0, c) == cellidname(c), "the fixed row holds the column letters");
    for (int r = 0; r < std::min(model.rowCount(), 50); ++r)
        for (int c = 0; c < std::min(model.columnCount(), 50); ++c)
            (void)model.data(model.index(r, c), Qt::TextAlignmentRole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir* dir = new fuzz::ProcessScratch;
    const QByteArray input = fuzz::bytes(data, size);
    treportcells rows;
    int columns = 0;
    reportcsvcells(input, rows, columns);
    {
        int r = 0;
        reportcsvlines(vo::codepage::toText(input), [&](QStringView line) {
            FUZZ_CHECK(rows.row(r++) == reportcommatext(line), "a line's cells are its fields");
        });
        FUZZ_CHECK(r == rows.rowcount(), "one row a line");
    }
    fill(std::move(rows), columns);

    const QString path = dir->filePath(QStringLiteral("input.xls"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return 0;
    }
    const bool signature = fuzz::workbooksignature(input);
    fuzz::sheet here = fuzz::readhere(path);
    if (here.read) {
        for (int r = 0; r < here.cells.rowcount(); ++r)
            FUZZ_CHECK(here.cells.cellcount(r) == here.columns, "every row of the sheet has its columns");
    } else {
        FUZZ_CHECK(here.error == QLatin1String("The file is not an Excel workbook") ||
                       here.error == QLatin1String("The workbook has no sheet") ||
                       here.error == fuzz::toomanycells() || here.error == fuzz::overmemory(),
                   "the reader's answer is whole");
    }
    FUZZ_CHECK(signature || !here.read, "a file without the signature is refused");

    // A file that took the reader's whole memory here is not given to a
    // sanitized child, which has no memory limit of its own.
    if (here.error != fuzz::overmemory() && fuzz::isolatedshare(input)) {
        QString error;
        const bool read = reportxlscells(path, rows, columns, error);
        FUZZ_CHECK(read || !error.isEmpty(), "a failed read says why");
        if (!fuzz::childerror(error)) {
            FUZZ_CHECK(read == here.read, "the child reads what is read here");
            if (read)
                FUZZ_CHECK(columns == here.columns && rows.rowcount() == here.cells.rowcount(),
                           "the child reads the sheet read here");
            else
                FUZZ_CHECK(error == here.error, "the child refuses as it is refused here");
        }
        if (read)
            fill(std::move(rows), columns);
    }
    if (here.read)
        fill(std::move(here.cells), here.columns);
    QFile::remove(path);
    return 0;
}
