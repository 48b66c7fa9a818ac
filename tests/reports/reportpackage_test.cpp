/*
 * Follows a finished report package from its header text to the cells of a grid. Header elements
 * are read into a treportheader, and buildreporttree turns that into groups, reports and their
 * extra files; archive entries are looked up by name. CSV text and workbooks both end up as
 * treportcells, which a grid model can show. A workbook is read in a child process under limits:
 * reportxlsanswer writes the reader's answer as bytes, and reportxlsanswercells turns them back
 * into cells or an error. The tests run both halves in this process too, to compare them with
 * reportxlscells.
 */
#include "reports/reportpackage.h"
#include "reports/reportfunc.h"
#include "demohub/reportservice.h"
#include "reportsfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Wraps the given file elements in a fixed, valid envelope, so a test states only the files it is
// about. The result of the read is not checked here; the tests judge the header by its fields and
// the tree built from it.
treportheader readheader(const QString& packagedata)
{
    treportheader h;
    readreportheader(QStringLiteral("<UserData><PFN>REPORTAB</PFN></UserData><PackageData>"
                                    "<INFO><I-1>alice</I-1><I-2>Acme</I-2><I-3>1</I-3><I-4>1</I-4><I-5>1</I-5></INFO>"
                                    "<COMMENT>note</COMMENT>") +
                         packagedata + QStringLiteral("</PackageData>"),
                     h);
    return h;
}

} // namespace

TEST(ReportPackage, ReportWithSpreadsheetAndCsvIsOneNodeWithTwoChildren)
{
    // The spreadsheet comes first in the package, yet the rtfs file must hold the report's node.
    // The others become its children and keep their package order.
    const treportheader h = readheader(reportfileelement(1, rtxls, QStringLiteral("t.xls")) +
                                       reportfileelement(1, rtfs, QStringLiteral("t.vrp")) +
                                       reportfileelement(1, rtcsv, QStringLiteral("t.csv")));
    EXPECT_EQ(h.pfn, QStringLiteral("REPORTAB"));
    EXPECT_EQ(h.user, QStringLiteral("alice"));
    EXPECT_EQ(h.comment, QStringLiteral("note"));
    const auto tree = buildreporttree(h);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].data.caption, QStringLiteral("Trips"));
    ASSERT_EQ(tree[0].children.size(), 1u);
    const treportnode& report = tree[0].children[0];
    EXPECT_EQ(report.data.nodetype, rntreport);
    EXPECT_EQ(report.data.caption, QStringLiteral("Asset Trips"));
    EXPECT_EQ(report.data.filekind, rtfs);
    EXPECT_EQ(report.data.entryname, QStringLiteral("t.vrp"));
    ASSERT_EQ(report.children.size(), 2u);
    EXPECT_EQ(report.children[0].data.caption, QStringLiteral("Excel Spreadsheet"));
    EXPECT_EQ(report.children[1].data.caption, QStringLiteral("CSV File"));
    // The flags on the report's node tell which extra kinds came with it, without a walk through
    // the children.
    EXPECT_TRUE(report.data.extrafileflag[rtxls]);
    EXPECT_TRUE(report.data.extrafileflag[rtcsv]);
    EXPECT_FALSE(report.data.extrafileflag[rtdb]);
    EXPECT_EQ(reporttreeimage(report.data), 38);
    EXPECT_EQ(reporttreeimage(report.children[0].data), 39);
    // A group has no picture of its own, which -1 expresses.
    EXPECT_EQ(reporttreeimage(tree[0].data), -1);
}

TEST(ReportPackage, WithoutPreparedPagesTheFirstFileHoldsTheNode)
{
    // With no rtfs file, the first file listed for report 1 takes the node itself and the first
    // CSV becomes its child. Report 25 has a file of its own and so gets a second node in the same
    // group.
    const treportheader h = readheader(reportfileelement(1, rtxls, QStringLiteral("t.xls")) +
                                       reportfileelement(1, rtcsv, QStringLiteral("t.csv")) +
                                       reportfileelement(1, rtcsv, QStringLiteral("second.csv")) +
                                       reportfileelement(25, rtmap, QStringLiteral("MapReport")));
    const auto tree = buildreporttree(h);
    ASSERT_EQ(tree.size(), 1u) << "both reports are in the Trips group";
    ASSERT_EQ(tree[0].children.size(), 2u);
    const treportnode& report = tree[0].children[0];
    EXPECT_EQ(report.data.filekind, rtxls);
    ASSERT_EQ(report.children.size(), 1u) << "a second file of a kind is ignored";
    EXPECT_EQ(report.children[0].data.entryname, QStringLiteral("t.csv"));
    // The flags stay false here although a CSV child exists, so they cannot stand in for looking
    // at the children when a report has no rtfs file.
    EXPECT_EQ(report.data.extrafileflag, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(reporttreeimage(tree[0].children[1].data), 44);
}

TEST(ReportPackage, GroupsInOrderOfFirstAppearanceAndBadElementsSkipped)
{
    // Two elements are unusable: one has "abc" as its report number, the other the unknown kind 9.
    // Both are passed over and the elements after them still count.
    const treportheader h = readheader(reportfileelement(4, rtfs, QStringLiteral("s")) +
                                       QStringLiteral("<RFx><RD-1>abc</RD-1><RD-2>1</RD-2><RD-3>x</RD-3></RFx>") +
                                       reportfileelement(21, rtfs, QStringLiteral("m")) +
                                       reportfileelement(4, 9, QStringLiteral("bad kind")) +
                                       reportfileelement(1, rtfs, QStringLiteral("t")));
    const auto tree = buildreporttree(h);
    ASSERT_EQ(tree.size(), 2u);
    // Stoppage leads because report 4 comes first in the package. Within Trips, 21 stays before 1
    // for the same reason: nothing is sorted by number or name.
    EXPECT_EQ(tree[0].data.caption, QStringLiteral("Stoppage"));
    EXPECT_EQ(tree[1].data.caption, QStringLiteral("Trips"));
    ASSERT_EQ(tree[1].children.size(), 2u);
    EXPECT_EQ(tree[1].children[0].data.reportno, 21);
    EXPECT_EQ(tree[1].children[1].data.reportno, 1);
    treportheader none;
    // With no user data and an empty INFO the read itself must fail, unlike the single bad
    // elements above, which are merely skipped.
    EXPECT_FALSE(readreportheader(QStringLiteral("<PackageData><INFO></INFO></PackageData>"), none));
}

TEST(ReportPackage, EntryLookupAndPlainNames)
{
    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openData(reportpackagebytes(QString(), {{QStringLiteral("Report1.CSV"), "x"}})));
    // The lookup ignores case but returns the name as stored in the archive, and an empty string
    // when there is no such entry.
    EXPECT_EQ(getzipentry(zip, QStringLiteral("report1.csv")), QStringLiteral("Report1.CSV"));
    EXPECT_EQ(getzipentry(zip, QStringLiteral("HEADERFILE")), QStringLiteral("headerfile"));
    EXPECT_TRUE(getzipentry(zip, QStringLiteral("missing")).isEmpty());
    // Only the part after the last slash or backslash is kept, and the blank inside it is dropped.
    // A name made of dots alone leaves nothing, so callers must expect an empty result.
    EXPECT_EQ(reportplainentry(QStringLiteral("../../etc/pass wd")), QStringLiteral("passwd"));
    EXPECT_EQ(reportplainentry(QStringLiteral("a\\b\\Trips_1.fr3")), QStringLiteral("Trips_1.fr3"));
    EXPECT_TRUE(reportplainentry(QStringLiteral("..")).isEmpty());
    // A prefix is accepted or refused as a whole, never cleaned up; an empty one is refused as
    // well.
    EXPECT_TRUE(reportplainprefix(QStringLiteral("REPORT00AB")));
    EXPECT_FALSE(reportplainprefix(QStringLiteral("R;DROP")));
    EXPECT_FALSE(reportplainprefix(QString()));
}

TEST(ReportGrid, ColumnLetters)
{
    // Columns count from 1 and there is no zero digit: 52 is 1 times 26 plus 26, hence AZ, and 53
    // is 2 times 26 plus 1, hence BA. ZZ at 702 is the last name; numbers outside 1 to 702 give an
    // empty text.
    const QList<QPair<int, const char*>> cases{{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, ""}, {0, ""}};
    for (const auto& [column, letters] : cases)
        EXPECT_EQ(cellidname(column).toStdString(), letters) << column;
}

TEST(ReportGrid, CommaTextAndNumbers)
{
    // Blanks outside quotes separate fields just as commas do, a doubled quote inside quotes
    // stands for one, and a quote left open runs to the end of the line. Two commas in a row keep
    // an empty field, but a blank line has no fields at all.
    const QList<QPair<QString, QStringList>> cases{
        {QStringLiteral("alpha beta,\"gamma delta\""), {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma delta")}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("\"say \"\"hi\"\"\",2"), {QStringLiteral("say \"hi\""), QStringLiteral("2")}},
        {QStringLiteral("\"open quote, never closed"), {QStringLiteral("open quote, never closed")}},
        {QStringLiteral("   "), {}},
    };
    for (const auto& [line, fields] : cases)
        EXPECT_EQ(reportcommatext(line), fields) << line.toStdString();
    // Blanks around a number and a missing digit on one side of the point are accepted.
    for (const char* n : {"12", "-3.5", " 1e5 ", ".5", "+2.", "6.02E-23"})
        EXPECT_TRUE(reportnumericcell(QString::fromLatin1(n))) << n;
    // A decimal comma, an exponent without digits and a double sign make the cell text.
    for (const char* n : {"", "1,5", "abc", "1e", "--1"})
        EXPECT_FALSE(reportnumericcell(QString::fromLatin1(n))) << n;
}

TEST(ReportGrid, CsvCellsFillTheModelWithFixedRowAndColumn)
{
    treportcells rows;
    int columns = 0;
    reportcsvcells("Name,Km\r\n\"Truck A\",12.5\r\n\"Van, B\",7\r\n", rows, columns);
    EXPECT_EQ(columns, 2);
    treportgridmodel model;
    model.setcells(std::move(rows), columns);
    // The model adds one fixed row and one fixed column to the three by two cells, so the cell at
    // row r and column c of the file sits at r + 1 and c + 1.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 3);
    // The fixed row holds the column letters and the fixed column the row numbers, both counted
    // from 1.
    EXPECT_EQ(model.cell(0, 1), QStringLiteral("A"));
    EXPECT_EQ(model.cell(2, 0), QStringLiteral("2"));
    EXPECT_EQ(model.cell(3, 1), QStringLiteral("Van, B"));
    // Model cell (2, 2) is 12.5 and aligns right as a number, while "Truck A" beside it does not.
    // The mask leaves out a vertical alignment that may be part of the same value.
    EXPECT_EQ(model.data(model.index(2, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    EXPECT_EQ(model.data(model.index(2, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, 0);
}

// The workbook reader runs in a child process: a crash, a hang or an
// allocation without end there is an error for that file, and this process
// goes on.
TEST(ReportXlsReader, ACrashOrALimitOfTheReaderIsAClearError)
{
    struct acase
    {
        const char* what;
        std::function<void(int)> work;
        QString error;
        // Long enough that only the case meant to hang runs into the time limit; that one sets its
        // own 500 milliseconds.
        int milliseconds = 60000;
    };
    treportreaderlimits limits;
    limits.memorybytes = 64u << 20;
    // The flood case writes blocks of 65,536 bytes, so sixteen of them already make up this 1 MiB.
    limits.outputbytes = 1u << 20;
    const QList<acase> cases{
        {"crash", [](int) { std::raise(SIGSEGV); },
         QStringLiteral("The file could not be read: its reader stopped on a fault (signal 11)")},
        {"abort", [](int) { std::abort(); },
         QStringLiteral("The file could not be read: its reader stopped on a fault (signal 6)")},
        {"hang", [](int) { for (;;) ::pause(); }, QStringLiteral("The file could not be read within 0.5 seconds"), 500},
        {"flood",
         [](int fd) {
             // The loop has no end of its own: it is the output limit that must stop it. The check
             // on write lets the child leave once its end of the pipe fails.
             const std::string block(65536, 'x');
             for (;;)
                 if (::write(fd, block.data(), block.size()) <= 0)
                     return;
         },
         QStringLiteral("The file holds more cells than can be shown")},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out;
        QString error;
        // Set anew for each case, so the short limit of the hang does not carry over. The limit
        // also appears in the message: 500 milliseconds read as 0.5 seconds.
        limits.milliseconds = c.milliseconds;
        EXPECT_FALSE(reportisolated(c.work, limits, out, error));
        EXPECT_EQ(error, c.error) << error.toStdString();
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Memory: the child's address space is limited (a sanitizer's own shadow
    // memory leaves no room for that limit).
    limits.milliseconds = 60000;
    QByteArray out;
    QString error;
    EXPECT_FALSE(reportisolated(
        [](int) {
            std::vector<std::unique_ptr<char[]>> held;
            for (;;) {
                // Each block stays in held, so the memory in use only grows and the limit is
                // certain to be reached.
                held.push_back(std::make_unique<char[]>(16u << 20));
                std::memset(held.back().get(), 1, 16u << 20);
            }
        },
        limits, out, error));
    EXPECT_EQ(error, QStringLiteral("The file could not be read within the reader's memory limit")) << error.toStdString();
#endif
    // What the child writes comes back whole.
    QByteArray out2;
    // Separate names are needed because out and error above exist only in builds without a
    // sanitizer.
    QString error2;
    EXPECT_TRUE(reportisolated([](int fd) { (void)::write(fd, "cells", 5); }, limits, out2, error2));
    EXPECT_EQ(out2, QByteArray("cells"));
}

// A workbook that makes the library read past its stack (kept with the fuzz
// corpus) is read in the child; a real workbook comes back cell by cell.
TEST(ReportXlsReader, TheReproducerAndAWorkbook)
{
    QTemporaryDir dir;
    const QString crafted = QStringLiteral(VO_FUZZ_CORPUS "/reportgrid/reportgrid-freexl-overread.bin");
    ASSERT_TRUE(QFile::exists(crafted));
    treportcells cells;
    int columns = 0;
    // Both outcomes are allowed, since the library decides what it makes of the file. Success must
    // bring rows of full width, and failure must bring a reason.
    QString error;
    // Whatever the library makes of it, this process lives and the answer is whole.
    if (reportxlscells(crafted, cells, columns, error)) {
        for (int r = 0; r < cells.rowcount(); ++r)
            EXPECT_EQ(cells.cellcount(r), columns);
    } else {
        EXPECT_FALSE(error.isEmpty());
    }

    const QString path = dir.filePath(QStringLiteral("w.xls"));
    // The letter outside ASCII checks that text survives the workbook and the way back from the
    // child, and 12.5 that a number returns with the same digits.
    reportwritefile(path, demoxlsworkbook({{QStringLiteral("Name"), QStringLiteral("Km")},
                                           {QStringLiteral("Truck \u00C5"), QStringLiteral("12.5")}}));
    ASSERT_TRUE(reportxlscells(path, cells, columns, error)) << error.toStdString();
    EXPECT_EQ(columns, 2);
    ASSERT_EQ(cells.rowcount(), 2);
    EXPECT_EQ(cells.row(0), (QStringList{QStringLiteral("Name"), QStringLiteral("Km")}));
    EXPECT_EQ(cells.row(1), (QStringList{QStringLiteral("Truck \u00C5"), QStringLiteral("12.5")}));
    const QString junk = dir.filePath(QStringLiteral("junk.xls"));
    reportwritefile(junk, "not a workbook at all");
    // Content that is no workbook gets its own message, distinct from the one for a reader that
    // stopped on a fault.
    EXPECT_FALSE(reportxlscells(junk, cells, columns, error));
    EXPECT_EQ(error, QStringLiteral("The file is not an Excel workbook"));
}

// The reader's side run in this process answers as the child does, and the
// program's side takes only a whole answer: every shorter piece of one is an
// error without cells, never a sheet of fewer rows.
TEST(ReportXlsReader, TheReadersAnswerReadHereIsTheChildsAndOnlyAWholeOneIsASheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.xls"));
    reportwritefile(path, demoxlsworkbook({{QStringLiteral("Name"), QStringLiteral("Km")},
                                           {QStringLiteral("Truck \u00C5"), QStringLiteral("12.5")},
                                           {QStringLiteral("Van"), QStringLiteral("7")}}));
    QByteArray answer;
    int writes = 0;
    // The callback stands in for the child's pipe and returns true to say the bytes were taken.
    // The temporary from encodeName lives until the call ends, so the pointer into it stays valid
    // throughout.
    ASSERT_TRUE(reportxlsanswer(QFile::encodeName(path).constData(), [&](const char* data, std::size_t size) {
        answer.append(data, qsizetype(size));
        ++writes;
        return true;
    }));
    // The answer is handed over in a single piece, not row by row.
    EXPECT_EQ(writes, 1);
    treportcells here, child;
    int herecolumns = 0, childcolumns = 0;
    QString error;
    ASSERT_TRUE(reportxlsanswercells(answer, here, herecolumns, error)) << error.toStdString();
    ASSERT_TRUE(reportxlscells(path, child, childcolumns, error)) << error.toStdString();
    EXPECT_EQ(herecolumns, 2);
    EXPECT_EQ(childcolumns, herecolumns);
    ASSERT_EQ(here.rowcount(), 3);
    ASSERT_EQ(child.rowcount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(here.row(r), child.row(r));
    EXPECT_EQ(here.row(1), (QStringList{QStringLiteral("Truck \u00C5"), QStringLiteral("12.5")}));

    // Tries every cut from no bytes at all up to one byte short of the whole answer.
    for (qsizetype n = 0; n < answer.size(); ++n) {
        SCOPED_TRACE(n);
        treportcells cells;
        // Starts at -1 so that the 0 expected below proves the function sets the count even when
        // it fails.
        int columns = -1;
        QString cut;
        EXPECT_FALSE(reportxlsanswercells(answer.left(n), cells, columns, cut));
        // Only the start is compared, because the rest of the message may depend on where the
        // answer was cut.
        EXPECT_TRUE(cut.startsWith(QLatin1String("The file could not be read: its reader"))) << cut.toStdString();
        EXPECT_EQ(cells.rowcount(), 0);
        EXPECT_EQ(columns, 0);
    }

    // A file that is not a workbook: the same refusal both ways.
    const QString junk = dir.filePath(QStringLiteral("junk.xls"));
    reportwritefile(junk, "not a workbook at all");
    // The callback appends, so without this the old answer would stand in front of the new one.
    answer.clear();
    // The reader's side succeeds even for this file: the refusal travels inside the answer, and
    // only reportxlsanswercells turns it into a failure with a message.
    ASSERT_TRUE(reportxlsanswer(QFile::encodeName(junk).constData(), [&](const char* data, std::size_t size) {
        answer.append(data, qsizetype(size));
        return true;
    }));
    EXPECT_FALSE(reportxlsanswercells(answer, here, herecolumns, error));
    EXPECT_EQ(error, QStringLiteral("The file is not an Excel workbook"));
}

// A program whose locale writes numbers with a comma still gets the sheet's
// numbers with a point, read through the child or in this process, and the
// reader leaves the program's locale as it was.
TEST(ReportXlsReader, NumbersKeepTheirPointInACommaLocaleAndTheProgramsLocaleStays)
{
    QTemporaryDir dir;
    // The machine may hold no such locale: one is made for the test.
    const QString locales = dir.filePath(QStringLiteral("locales"));
    QDir().mkpath(locales);
    QProcess make;
    make.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                            QStringLiteral("UTF-8"), locales + QStringLiteral("/de_DE.UTF-8")});
    make.waitForFinished(120000);
    // Lets setlocale find the locale just made. The variable is removed again right after the
    // call, since a locale once loaded no longer needs it.
    qputenv("LOCPATH", QFile::encodeName(locales));
    // Copied into a string because a later setlocale may overwrite the text its returned pointer
    // refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    qunsetenv("LOCPATH");
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    char number[32];
    // Proves the premise: numbers printed by this program now really carry a comma. Otherwise the
    // checks below would pass without testing anything.
    std::snprintf(number, sizeof number, "%g", 12.5);
    EXPECT_STREQ(number, "12,5");

    const QString path = dir.filePath(QStringLiteral("w.xls"));
    reportwritefile(path, demoxlsworkbook({{QStringLiteral("Km"), QStringLiteral("Litres")},
                                           {QStringLiteral("12.5"), QStringLiteral("0.1")}}));
    treportcells child, here;
    int columns = 0;
    QString error;
    ASSERT_TRUE(reportxlscells(path, child, columns, error)) << error.toStdString();
    QByteArray answer;
    // This half runs under the comma locale in this very process, where a number printed without
    // care would come out as "12,5".
    ASSERT_TRUE(reportxlsanswer(QFile::encodeName(path).constData(), [&](const char* data, std::size_t size) {
        answer.append(data, qsizetype(size));
        return true;
    }));
    ASSERT_TRUE(reportxlsanswercells(answer, here, columns, error)) << error.toStdString();
    const QStringList numbers{QStringLiteral("12.5"), QStringLiteral("0.1")};
    ASSERT_EQ(child.rowcount(), 2);
    ASSERT_EQ(here.rowcount(), 2);
    EXPECT_EQ(child.row(1), numbers);
    EXPECT_EQ(here.row(1), numbers);

    // A null argument only asks for the current locale. The print that follows checks that it is
    // also in effect, not just named.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    std::snprintf(number, sizeof number, "%g", 12.5);
    EXPECT_STREQ(number, "12,5");
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, before.c_str());
}

// A sheet that claims billions of rows but no columns (kept with the fuzz
// corpus: a workbook without cells whose dimensions say 4,294,967,280 rows)
// has no cells to show: it reads as an empty sheet, at once, instead of a row
// list of tens of gigabytes that ends the program. An answer that claims rows
// without columns is not the reader's.
TEST(ReportXlsReader, RowsWithoutColumnsAreAnEmptySheet)
{
    const QString crafted = QStringLiteral(VO_FUZZ_CORPUS "/reportgrid/reportgrid-rows-without-columns.xls");
    ASSERT_TRUE(QFile::exists(crafted));
    treportcells cells;
    // Starts at -1 so that the 0 below must come from the read.
    int columns = -1;
    QString error;
    ASSERT_TRUE(reportxlscells(crafted, cells, columns, error)) << error.toStdString();
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(cells.rowcount(), 0);

    // The length is given because the text contains zero bytes, at which a plain conversion would
    // stop.
    QByteArray answer("VOXL\0\0", 6);
    // Seven bits per byte, lowest first, with the high bit set on all but the last: 0x70, then
    // three times 0x7F, then 0x0F shifted by 28 add up to 0xFFFFFFF0.
    for (const unsigned char byte : {0xF0, 0xFF, 0xFF, 0xFF, 0x0F}) // 4,294,967,280
        answer.append(char(byte));
    EXPECT_FALSE(reportxlsanswercells(answer, cells, columns, error));
    EXPECT_EQ(error, QStringLiteral("The file could not be read: its reader's answer is broken"));
    // The claimed rows must not have been set up before the answer was refused.
    EXPECT_EQ(cells.rowcount(), 0);
}
