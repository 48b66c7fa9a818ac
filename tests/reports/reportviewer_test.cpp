/*
 * Loads report packages into a viewer frame and checks what it shows, saves, exports, prints and
 * exchanges with a server. Packages are mostly built in memory by threefiles or the shared
 * helpers, written into a temporary folder and passed to loadreportfile; loadreportnode then moves
 * to other nodes of the tree. File choice, printer setup, key state and transfers go through
 * function members that the tests replace, so no dialog or network is needed. The keep flag has to
 * be set before a load, because it decides whether that package is deleted when it is replaced or
 * the viewer closes.
 */
#include "comms/zqscramble.h"
#include "foundation/busywindowfrm.h"
#include "demohub/reportservice.h"
#include "reports/ReportViewerfrme.h"
#include "data/datafiles.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "support/rundata.h"
#include "reportsfixture.h"
#include "support/qtwait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Used on both sides: threefiles scrambles the xls and csv entries with it and SetUp gives it to
// the viewer, so the two must agree for the grid to show readable text.
constexpr std::uint16_t kkey = 0x6B2D;

// dir is declared before v, so the viewer is destroyed while the folder still exists; closing it
// may delete a package there. Scratch and structure folders are put below dir, which removes its
// contents at the end of the test.
struct Viewer : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<TReportViewerFrame> v;
    QStringList messages;

    void SetUp() override
    {
        v = std::make_unique<TReportViewerFrame>(nullptr);
        v->ftmpfolder = dir.filePath(QStringLiteral("tmp"));
        v->fstructurefolder = dir.filePath(QStringLiteral("Google"));
        v->freportkey = kkey;
        v->fmessage = [this](int, const QString& t) { messages << t; };
    }
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        reportwritefile(path, data);
        return path;
    }
    const tRepData* shown() const { return v->nodedata(v->activeNode); }
    // Searches at all depths and returns the first match, or null when no node has that exact
    // caption.
    QTreeWidgetItem* item(const QString& caption) const
    {
        const auto found = v->contentstree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

const QByteArray kcsv = "Name,Km\r\n\"Truck A\",12.5\r\n\"Van B\",7\r\n";

// Makes a package for report 1. The xls and csv entries are scrambled with kkey while the vrp
// entry, a two-page PDF, is stored as it is; without withreport the package has just the two grid
// files beside its header. The third value of each RF element must equal an entry's name, since
// that is how the viewer finds the data.
QByteArray threefiles(bool withreport)
{
    QString data;
    QList<QPair<QString, QByteArray>> entries;
    if (withreport) {
        data += reportfileelement(1, rtfs, QStringLiteral("Report1.vrp"));
        entries.append({QStringLiteral("Report1.vrp"), reportpdfpages(2)});
    }
    data += reportfileelement(1, rtxls, QStringLiteral("Report1.xls")) + reportfileelement(1, rtcsv, QStringLiteral("Report1.csv"));
    entries.append({QStringLiteral("Report1.xls"),
                    ZQEnDecryptBytes(demoxlsworkbook({{QStringLiteral("Name"), QStringLiteral("Km")},
                                                      {QStringLiteral("Truck A"), QStringLiteral("12.5")}}),
                                     kkey)});
    entries.append({QStringLiteral("Report1.csv"), ZQEnDecryptBytes(kcsv, kkey)});
    return reportpackagebytes(data, entries);
}

} // namespace

TEST_F(Viewer, ReportWithTwoFilesShowsPagesAndOffersBothSaves)
{
    v->fkeepreportfile = true;
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("a.vrf"), threefiles(true))));
    ASSERT_NE(shown(), nullptr);
    // Where a package has prepared pages they are shown first, and the grid files are offered as
    // saves. Without them, as in b.vrf, the xls is shown in the grid and neither save is offered.
    EXPECT_EQ(shown()->filekind, rtfs);
    EXPECT_EQ(v->pagecount(), 2);
    EXPECT_EQ(v->pageslabel->text(), QStringLiteral("2 Pages"));
    EXPECT_TRUE(v->saveexcelitem->isVisible());
    EXPECT_TRUE(v->savecsvitem->isVisible());
    EXPECT_EQ(v->userlabel->text(), QStringLiteral("alice@Acme"));

    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("b.vrf"), threefiles(false))));
    EXPECT_EQ(shown()->filekind, rtxls);
    EXPECT_FALSE(v->saveexcelitem->isVisible());
    EXPECT_FALSE(v->savecsvitem->isVisible());
    // Rows and columns of cell count from 1 and the heading line is row 1, so the first data row
    // is row 2.
    EXPECT_EQ(v->gridmodel->cell(2, 1), QStringLiteral("Truck A"));
    EXPECT_EQ(v->gridmodel->cell(2, 2), QStringLiteral("12.5"));
}

TEST_F(Viewer, ScrambledFilesShowInTheGridAndSaveAsTheOriginals)
{
    const QByteArray xls = demoxlsworkbook({{QStringLiteral("Name"), QStringLiteral("Km")},
                                            {QStringLiteral("Truck A"), QStringLiteral("12.5")}});
    v->fkeepreportfile = true;
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("a.vrf"), threefiles(true))));
    const QString xlsout = dir.filePath(QStringLiteral("out.xls")), csvout = dir.filePath(QStringLiteral("out.csv"));
    EXPECT_TRUE(v->savegridfile(rtxls, xlsout));
    EXPECT_TRUE(v->savegridfile(rtcsv, csvout));
    QFile a(xlsout), b(csvout);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The saved files must equal the bytes from before scrambling, not the scrambled entries.
    EXPECT_EQ(a.readAll(), xls);
    EXPECT_EQ(b.readAll(), kcsv);

    // CSV, Report, CSV: the second showing of the CSV does not unpack it again,
    // so it still shows after its entry is gone from the file.
    v->loadreportnode(item(QStringLiteral("CSV File")));
    EXPECT_EQ(v->gridmodel->cell(3, 1), QStringLiteral("Van B"));
    v->loadreportnode(item(QStringLiteral("Asset Trips")));
    EXPECT_EQ(shown()->filekind, rtfs);
    const QString data = reportfileelement(1, rtfs, QStringLiteral("Report1.vrp")) +
                         reportfileelement(1, rtcsv, QStringLiteral("Report1.csv"));
    reportwritefile(v->reportfile, reportpackagebytes(data, {{QStringLiteral("Report1.vrp"), reportpdfpages(1)}}));
    v->loadreportnode(item(QStringLiteral("CSV File")));
    EXPECT_EQ(v->gridmodel->cell(3, 1), QStringLiteral("Van B"));
    EXPECT_TRUE(QDir(v->ftmpfolder).entryList(QDir::Files).isEmpty()) << "scratch files are deleted";
    // Nothing to save once the entry is gone.
    EXPECT_FALSE(v->savegridfile(rtcsv, dir.filePath(QStringLiteral("again.csv"))));
    // Saving reads the package again, unlike the second showing, and so it notices the missing
    // entry.
    EXPECT_EQ(messages.last(), QStringLiteral("CSV File cannot be found in the Report File"));
}

TEST_F(Viewer, ZoomAndPageSpin)
{
    v->fkeepreportfile = true;
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("p.vrf"),
                                        reportpackagebytes(reportfileelement(21, rtfs, QStringLiteral("R")),
                                                           {{QStringLiteral("R"), reportpdfpages(12)}}))));
    EXPECT_EQ(v->pagecount(), 12);
    // Typed numbers are held within 1 and the page count: 0 becomes 1, 20 becomes 12, and 7 stays.
    const QList<QPair<int, int>> typed{{0, 1}, {20, 12}, {7, 7}};
    for (const auto& [in, out] : typed)
        EXPECT_EQ(v->pagespinvalue(in), out) << in;
    // 25% is the lower limit, so stepping out from there changes nothing.
    v->setzoom(0.25);
    v->zoomout();
    EXPECT_EQ(v->zoomcaption(), QStringLiteral("25%"));
    v->setzoom(1.0);
    v->zoomin();
    v->zoomin();
    EXPECT_EQ(v->zoombtn->text(), QStringLiteral("150%"));
}

TEST_F(Viewer, BadPackagesLeaveTheViewerUsable)
{
    EXPECT_FALSE(v->loadreportfile(write(QStringLiteral("junk.vrf"), "not a zip")));
    EXPECT_EQ(messages.value(0), QStringLiteral("Unable to open report due to Corrupt Header"));
    // A missing file fails without a message: the next message, from the empty package, is at
    // index 1, right after the one for junk.vrf at 0.
    EXPECT_FALSE(v->loadreportfile(dir.filePath(QStringLiteral("missing.vrf"))));
    EXPECT_FALSE(v->loadreportfile(write(QStringLiteral("empty.vrf"), reportpackagebytes(QString(), {}))));
    EXPECT_EQ(messages.value(1), QStringLiteral("No Reports inside Report File"));
    // A false PDF shows an empty page with no pages; a missing entry shows nothing.
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("f.vrf"),
                                        reportpackagebytes(reportfileelement(1, rtfs, QStringLiteral("R")) +
                                                               reportfileelement(4, rtcsv, QStringLiteral("gone")),
                                                           {{QStringLiteral("R"), "%PDF-1.4 broken"}}))));
    EXPECT_EQ(v->pagecount(), 0);
    EXPECT_EQ(v->pageslabel->text(), QStringLiteral("0 Pages"));
    // The tree still has a node for report 4, as nodes come from the header; its entry "gone" is
    // not in the package, so the grid stays without rows.
    v->loadreportnode(item(QStringLiteral("Asset Stoppage")));
    EXPECT_EQ(v->gridmodel->rowCount(), 0);
}

TEST_F(Viewer, OpenedPackagesStayReceivedOnesGo)
{
    const QByteArray pkg = reportpackagebytes(reportfileelement(1, rtfs, QStringLiteral("R")), {{QStringLiteral("R"), reportpdfpages(1)}});
    const QString own = write(QStringLiteral("own.vrf"), pkg);
    const QString received = write(QStringLiteral("received.vrf"), pkg);
    const QString received2 = write(QStringLiteral("received2.vrf"), pkg);
    v->openfile(own);
    EXPECT_TRUE(v->fcurrentkeepreportfile);
    // The flag applies to the package loaded next. own.vrf carries the value openfile gave it in
    // fcurrentkeepreportfile, so clearing the flag here does not expose it to deletion.
    v->fkeepreportfile = false;
    ASSERT_TRUE(v->loadreportfile(received));
    EXPECT_TRUE(QFile::exists(own)) << "an opened package survives loading another";
    v->fkeepreportfile = false;
    ASSERT_TRUE(v->loadreportfile(received2));
    EXPECT_FALSE(QFile::exists(received)) << "a received package goes when replaced";
    // Destroys the viewer within the test, since the deletion on close could not be checked
    // afterwards.
    v.reset();
    EXPECT_FALSE(QFile::exists(received2)) << "and when the viewer closes";
    EXPECT_TRUE(QFile::exists(own));
}

TEST_F(Viewer, StructureMenusAndTransfers)
{
    v->fdeveloper = true;
    v->setactivepage(rvpdesigner);
    QMenu* upload = v->uploadasmenu();
    ASSERT_NE(upload, nullptr);
    QStringList tops;
    for (QAction* a : upload->actions())
        tops << a->text();
    EXPECT_EQ(tops, (QStringList{QStringLiteral("Default"), QStringLiteral("Trips"), QStringLiteral("Stoppage"), QStringLiteral("Status")}));
    QList<int> trips;
    // Index 1 is the Trips menu from the list above. Each action carries its report number as
    // data, and the order matters below, where the last action stands for report 25.
    for (QAction* a : upload->actions()[1]->menu()->actions())
        trips << a->data().toInt();
    EXPECT_EQ(trips, (QList<int>{21, 1, 2, 26, 3, 25}));
    QStringList menustrip;
    for (QToolButton* b : v->menustrip->findChildren<QToolButton*>())
        menustrip << b->text();
    EXPECT_TRUE(menustrip.contains(QStringLiteral("Design")));

    QStringList sent;
    v->fsendhook = [&sent](const QString& t) {
        sent << t;
        return true;
    };
    // Ctrl held on Map Report (25): saved locally, nothing sent.
    v->fctrlhook = [] { return true; };
    QString error;
    ASSERT_TRUE(vo::reportengine::parse(demomapreportstructure(), v->freport, error));
    upload->actions()[1]->menu()->actions().last()->trigger();
    EXPECT_TRUE(QFile::exists(v->fstructurefolder + QStringLiteral("/MapReport.vrs")));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("Map Report Saved Locally"));

    // Two upload servers, the first refuses.
    v->fctrlhook = [] { return false; };
    // Stands in for the wait for the server: it puts the reply into commsTextData, where the
    // viewer looks for the list of upload servers, and reports success with mrOk.
    v->fbusyhook = [this](int) {
        v->commsTextData = QStringLiteral("<S1><externalhost>a</externalhost><localhost>la</localhost><port>1</port></S1>"
                                          "<S2><externalhost>b</externalhost><localhost>lb</localhost><port>2</port></S2>");
        return int(mrOk);
    };
    QStringList tried;
    // The address is externalhost and port, a:1 and then b:2. Only b:2 accepts, and name is an
    // output that passes the stored file name back to the viewer.
    v->fuploadhook = [&tried](const QString& server, const QByteArray&, QString& name) {
        tried << server;
        name = QStringLiteral("up.vrs");
        return server == QLatin1String("b:2");
    };
    v->UploadreportstructureClick(1);
    EXPECT_EQ(tried, (QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")}));
    ASSERT_EQ(sent.size(), 2);
    // The message gives the report number, the name set by the hook, and the accepting server
    // under its localhost, lb:2, though the upload itself went to b:2.
    EXPECT_TRUE(sent[1].contains(QStringLiteral("<RI-1>1</RI-1><RI-2>up.vrs</RI-2><RI-3>lb:2</RI-3>")));
    EXPECT_EQ(messages.last(), QStringLiteral("Report Structure Uploaded"));

    // A download whose file the side connection refuses.
    const QByteArray before = vo::reportengine::save(v->freport);
    v->fdownloadhook = [](const QString&, const QString&, QByteArray&) { return false; };
    v->threadedprocessdownload(QStringLiteral("<RN>25</RN><SRV>127.0.0.1:1</SRV><FN>MapReport.vrs</FN>"));
    EXPECT_EQ(messages.last(), QStringLiteral("Unable to download Report Structure Data"));
    // Comparing the serialized structures shows that a refused download leaves the current one
    // untouched.
    EXPECT_EQ(vo::reportengine::save(v->freport), before);
}

namespace {

QString pdfmeta(const QString& path, QPdfDocument::MetaDataField field)
{
    QPdfDocument d;
    d.load(path);
    return d.metaData(field).toString();
}

// Answers the file dialog with path and presses the viewer's own button, so the operator's whole
// route is exercised. The path is returned even if nothing was written; callers have to look at
// the file or the messages.
QString exportedpdf(TReportViewerFrame& v, const QString& path)
{
    v.fchoosefile = [path](bool, const QString&, const QString&) { return path; };
    for (QToolButton* b : v.findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Export to PDF"))
            b->click();
    return path;
}

// An 842 x 595 pt page, black where its right-hand quarter lies.
QByteArray landscapepages(int n)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QPdfWriter w(&b);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are points.
    w.setResolution(72);
    // The sheet is already wider than high, so it is Portrait here: Landscape would swap the
    // sides. ExactMatch keeps the size from being taken for a turned A4.
    w.setPageLayout(QPageLayout(QPageSize(QSizeF(842, 595), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p(&w);
    for (int i = 0; i < n; ++i) {
        if (i)
            w.newPage();
        // 632 + 210 = 842, so the bar ends exactly at the right edge.
        p.fillRect(QRectF(632, 0, 210, 595), Qt::black);
    }
    p.end();
    return out;
}

} // namespace

// "Export to PDF" into a place that takes no file tells the operator so and
// leaves nothing there; the same export to a folder that takes it says nothing.
TEST_F(Viewer, AnExportThatCannotBeWrittenIsReportedToTheOperator)
{
    v->fkeepreportfile = true;
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("a.vrf"), threefiles(true))));
    // A folder path through a plain file: no one, root included, writes there.
    const QString blocker = write(QStringLiteral("blocker"), "not a folder");
    const QString refused = exportedpdf(*v, blocker + QStringLiteral("/out.pdf"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Export to PDF Failed : ") + QDir::toNativeSeparators(refused) +
                                            QStringLiteral(" cannot be written")))
        << messages.first().toStdString();
    EXPECT_FALSE(QFile::exists(refused));

    messages.clear();
    const QString taken = exportedpdf(*v, dir.filePath(QStringLiteral("out.pdf")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_GT(QFileInfo(taken).size(), 0);
}

// Prepared pages from the service are exported with the report's document
// information in an update appended to them: the pages stay as they came.
TEST_F(Viewer, ExportedPreparedPagesCarryTheReportsDocumentInformation)
{
    v->fkeepreportfile = true;
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("a.vrf"), threefiles(true))));
    const QString path = exportedpdf(*v, dir.filePath(QStringLiteral("out.pdf")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The document as it came, byte for byte, with the update after it.
    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openFile(v->reportfile));
    const QByteArray original = zip.read(QStringLiteral("Report1.vrp"));
    ASSERT_FALSE(original.isEmpty());
    // An appended update leaves earlier bytes in place, so the original must be an exact prefix
    // and the file longer than it.
    EXPECT_TRUE(bytes.startsWith(original));
    EXPECT_GT(bytes.size(), original.size());
    EXPECT_EQ(pdfmeta(path, QPdfDocument::MetaDataField::Title), QStringLiteral("Asset Trips"));
    EXPECT_EQ(pdfmeta(path, QPdfDocument::MetaDataField::Author), QStringLiteral("Velmora Video Tracking"));
    EXPECT_EQ(pdfmeta(path, QPdfDocument::MetaDataField::Creator), QStringLiteral("alice@Acme"));
    EXPECT_EQ(pdfmeta(path, QPdfDocument::MetaDataField::Subject),
              QStringLiteral("Asset Trips (") + v->dateslabel->text() + QLatin1Char(')'));
    // The same author has to stand in the XMP metadata, where dc:creator means the author and not
    // the Creator field checked above.
    EXPECT_TRUE(bytes.contains("<dc:creator><rdf:Seq><rdf:li>Velmora Video Tracking</rdf:li></rdf:Seq></dc:creator>"));
    QPdfDocument d;
    d.load(path);
    EXPECT_EQ(d.pageCount(), 2);
    if (!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {path});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString info = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title: +Asset Trips\n")))) << info.toStdString()
                                                                                              << p.readAllStandardError().toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author: +Velmora Video Tracking\n"))));
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +2\n"))));
    }
    // A document that cannot be updated so (its cross-reference table is not
    // where it says; the viewer's reader mends that) is copied as it came.
    QByteArray unplaced = reportpdfpages(1);
    const qsizetype at = unplaced.lastIndexOf("startxref");
    // Everything from the last startxref on is replaced by one that points to offset 0, where the
    // file header is and no table.
    unplaced = unplaced.left(at) + "startxref\n0\n%%EOF\n";
    const QString data = reportfileelement(1, rtfs, QStringLiteral("R"));
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("b.vrf"), reportpackagebytes(data, {{QStringLiteral("R"), unplaced}}))));
    ASSERT_EQ(v->pagecount(), 1);
    // Removed first, so that the earlier export cannot pass for the new one.
    QFile::remove(path);
    exportedpdf(*v, path);
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), unplaced);
}

// A landscape report is printed on landscape paper at full size.
TEST_F(Viewer, LandscapePagesPrintOnLandscapePaperAtFullSize)
{
    const QString data = reportfileelement(1, rtfs, QStringLiteral("R"));
    ASSERT_TRUE(v->loadreportfile(write(QStringLiteral("l.vrf"),
                                        reportpackagebytes(data, {{QStringLiteral("R"), landscapepages(2)}}))));
    ASSERT_EQ(v->pagecount(), 2);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    // Takes the place of the printer dialog: it sends the job to a PDF file, leaves the two int
    // arguments as they came, and returns true to go on.
    v->fprintsetup = [path](QPrinter& printer, int&, int&) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    };
    for (QToolButton* b : v->findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Print"))
            b->click();
    QPdfDocument printed;
    ASSERT_EQ(printed.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(printed.pageCount(), 2);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const QSizeF size = printed.pagePointSize(p);
        EXPECT_NEAR(size.width(), 842, 1);
        EXPECT_NEAR(size.height(), 595, 1);
        // The black quarter reaches the page's right edge, at the same place.
        QImage page(421, 297, QImage::Format_RGB32);
        // White first, because the rendered page may be transparent where nothing is drawn.
        page.fill(Qt::white);
        QPainter(&page).drawImage(0, 0, printed.render(p, page.size()));
        // The image is half size, so the bar starts at 632 / 2 = 316 and runs to 421. Columns 410
        // and 330 must be dark and 300 light; a clearly shrunk or shifted page would move that
        // edge.
        EXPECT_LT(qGray(page.pixel(410, 150)), 60);
        EXPECT_LT(qGray(page.pixel(330, 280)), 60);
        EXPECT_GT(qGray(page.pixel(300, 150)), 200);
    }
}

// "Export to PDF" from the designer page renders the report's data band
// with the rows of its database file, as the designer shows them.
TEST(ViewerDesign, TheDesignersExportCarriesTheDataRows)
{
    QTemporaryDir dir;
    Tdatasystem ds;
    openrunningdata(ds, dir);
    // Resets the global datasystem when the test ends, even after a failed ASSERT. back is
    // declared after ds and so is destroyed before it, which means the reset comes while ds still
    // exists.
    struct aback
    {
        ~aback() { datasystem = nullptr; }
    } back;
    // The database file: a table of two rows, with its template.
    vo::db::Database src;
    src.setFileName(dir.filePath(QStringLiteral("src.db")));
    src.open();
    src.execute(QStringLiteral("CREATE TABLE Report1 (asset varchar(20), km integer)"));
    src.execute(QStringLiteral("INSERT INTO Report1 VALUES ('Truck Alpha', 12), ('Van Bravo', 7)"));
    vo::db::Table table(&src);
    table.setTableName(QStringLiteral("Report1"));
    table.open();
    QByteArray archive;
    {
        // The packager writes into archive, and the scope ends it before archive is used.
        // packagetxt has to be set before closepackage, which finishes the package.
        adbpackager packager(&archive, QStringLiteral("<PFN>REPORT00000000000000AB</PFN>"));
        // The name Report1 ties the parts together: the table, the template Report1.fr3 and the
        // third value of the element.
        packager.addtable(&table, QStringLiteral("REPORT00000000000000AB"), QString(), QStringLiteral("Report1"));
        packager.addfilestream(demotablereportstructure(QStringLiteral("Asset Trips"), {QStringLiteral("Asset"),
                                                                                       QStringLiteral("km")},
                                                        {5, 2}),
                               QStringLiteral("Report1.fr3"));
        packager.packagetxt = QStringLiteral("<INFO><I-1>alice</I-1><I-2>Acme</I-2><I-3>1</I-3><I-4>1</I-4><I-5>1</I-5></INFO>") +
                              reportfileelement(1, rtdb, QStringLiteral("Report1"));
        packager.closepackage();
    }
    src.close();
    const QString file = dir.filePath(QStringLiteral("db.vrf"));
    reportwritefile(file, archive);
    TReportViewerFrame v(nullptr);
    v.ftmpfolder = dir.filePath(QStringLiteral("tmp"));
    v.fmessage = [](int, const QString&) {};
    v.fkeepreportfile = true;
    ASSERT_TRUE(v.loadreportfile(file));
    // A database report opens on the designer page, and the export renders from there rather than
    // copying prepared pages.
    ASSERT_EQ(v.reportpages->currentIndex(), int(rvpdesigner));
    const QString pdf = dir.filePath(QStringLiteral("design.pdf"));
    ASSERT_TRUE(v.exporttopdf(pdf));
    QPdfDocument d;
    ASSERT_EQ(d.load(pdf), QPdfDocument::Error::None);
    QString text;
    for (int p = 0; p < d.pageCount(); ++p)
        text += d.getAllText(p).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Truck Alpha"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Van Bravo")));
    EXPECT_EQ(d.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Asset Trips"));
}
