// The report grid: the input as a CSV file and as an Excel workbook filled
// into the grid model.
// Checks:
// - filling the grid from any input is without fault;
// - every row of the model has as many cells as the model has columns to show,
//   and the fixed row holds the column letters;
// - the cells of each CSV line are the fields the comma-text rule gives it;
// - a file without the compound document signature is refused as a workbook
//   (the first such input of the process: see workbook.h).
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

    const fuzz::workbookread reading = fuzz::workbookreading(input);
    if (reading == fuzz::workbookread::skip)
        return 0;
    const QString path = dir->filePath(QStringLiteral("input.xls"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return 0;
    }
    QString error;
    rows.clear();
    const bool read = reportxlscells(path, rows, columns, error);
    if (reading == fuzz::workbookread::refusal)
        FUZZ_CHECK(!read && !error.isEmpty(), "a file without the signature is refused");
    else if (read)
        fill(std::move(rows), columns);
    QFile::remove(path);
    return 0;
}
