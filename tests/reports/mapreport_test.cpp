/*
 * Builds map reports from a plain coloured picture and checks the package that comes out, its
 * pages and how the viewer opens it. BuildMapReport reads its structure from the map folder named
 * in the global options, asks through mapreportdialog, and returns a path, an empty string on
 * cancel, or a text starting with "ERROR". Its last argument chooses between prepared pages and
 * the structure with its picture. The fixture points the options at a temporary directory and
 * replaces the dialog, so a test has to call givestructure before it can expect a report.
 */
#include "data/options.h"
#include "demohub/reportservice.h"
#include "platform/zipfile/zipfile.h"
#include "reports/ReportViewerfrme.h"
#include "reportsfixture.h"

#include <QDir>
#include <QStackedWidget>
#include <QImage>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lends each test its own folders and a dialog that agrees at once. The options and the dialog are
// global, so their old values are kept here and put back in TearDown, which googletest also runs
// after a failed assertion in the test body.
struct MapReport : ::testing::Test
{
    QTemporaryDir dir;
    QString oldmap, oldtmp;
    // Copied when the fixture is constructed, which comes before SetUp puts its own function in
    // place.
    std::function<bool(QWidget*, QString&, QString&)> olddialog = mapreportdialog;

    void SetUp() override
    {
        aoptionsobj& o = options();
        oldmap = o.mapfolder;
        oldtmp = o.tmpfilesfolder;
        // Only the names are set here; the Google folder under maps is made by givestructure.
        o.mapfolder = dir.filePath(QStringLiteral("maps"));
        o.tmpfilesfolder = dir.filePath(QStringLiteral("tmp"));
        mapreportdialog = [](QWidget*, QString&, QString&) { return true; };
    }
    void TearDown() override
    {
        options().mapfolder = oldmap;
        options().tmpfilesfolder = oldtmp;
        mapreportdialog = olddialog;
    }
    void givestructure()
    {
        QDir().mkpath(options().mapfolder + QStringLiteral("/Google"));
        reportwritefile(options().mapfolder + QStringLiteral("/Google/MapReport.vrs"), demomapreportstructure());
    }
    // The strong red is what the page test looks for later, when it samples the rendered page.
    static QImage picture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        return image;
    }
};

} // namespace

TEST(MapReportLayout, OrientationAndBandFollowThePicture)
{
    // Each case gives width, height, expected landscape and expected band height. The square
    // picture settles the tie: 500 by 500 is laid out as landscape, with the 15.6 band.
    const QList<std::tuple<int, int, bool, double>> cases{{800, 600, true, 15.6}, {600, 800, false, 24.3}, {500, 500, true, 15.6}};
    for (const auto& [w, h, landscape, band] : cases) {
        vo::reportengine::Template t;
        QString error;
        // Parsed afresh for each case, because setmapreportlayout changes the template in place
        // and a portrait case would otherwise start from the landscape one before it.
        ASSERT_TRUE(vo::reportengine::parse(demomapreportstructure(), t, error));
        setmapreportlayout(t, w, h);
        EXPECT_EQ(t.page(QStringLiteral("page1"))->landscape, landscape) << w << "x" << h;
        EXPECT_DOUBLE_EQ(t.band(QStringLiteral("mapband"))->height, band) << w << "x" << h;
    }
}

TEST_F(MapReport, CancelledOrWithoutStructure)
{
    mapreportdialog = [](QWidget*, QString&, QString&) { return false; };
    // With the structure in place, the cancelled dialog is the only reason left for the empty
    // result.
    givestructure();
    EXPECT_EQ(BuildMapReport(nullptr, picture(80, 60), QStringLiteral("Vehicle Map Report"), false), QString());
    EXPECT_TRUE(QDir(options().tmpfilesfolder).entryList(QDir::Files).isEmpty());
    mapreportdialog = [](QWidget*, QString&, QString&) { return true; };
    QFile::remove(options().mapfolder + QStringLiteral("/Google/MapReport.vrs"));
    EXPECT_EQ(BuildMapReport(nullptr, picture(80, 60), QStringLiteral("c"), false),
              QStringLiteral("ERRORReport Build Structure not available"));
    // This time the structure exists but is not a report, which must give a different message from
    // a missing one.
    reportwritefile(options().mapfolder + QStringLiteral("/Google/MapReport.vrs"), "<other/>");
    EXPECT_EQ(BuildMapReport(nullptr, picture(80, 60), QStringLiteral("c"), false),
              QStringLiteral("ERRORFault with Report Structure"));
}

TEST_F(MapReport, PreparedPageIsLandscapeWithThePictureInTheBand)
{
    givestructure();
    const QString path = BuildMapReport(nullptr, picture(800, 600), QStringLiteral("Vehicle Map Report"), false);
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openFile(path));
    const QString header = QString::fromLatin1(zip.read(QStringLiteral("headerfile")));
    EXPECT_TRUE(header.contains(QStringLiteral("<bitmapwidth>800</bitmapwidth><bitmapheight>600</bitmapheight>")));
    // RD-3 names the archive entry that holds the prepared page, the same one that is read as a
    // PDF below.
    EXPECT_TRUE(header.contains(QStringLiteral("<RF25_1><RD-1>25</RD-1><RD-2>1</RD-2><RD-3>MapReport.vrf</RD-3><RD-4></RD-4></RF25_1>")));
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    reportwritefile(pdf, zip.read(QStringLiteral("MapReport.vrf")));
    // The checks on the package have run by now. Without the tool the test ends here as skipped,
    // and the viewer check at its end is not reached either.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    QProcess p;
    // With -singlefile the tool adds no page number to the name, so the output is page.png. A
    // resolution of 20 dpi is enough, as only two pixels and the proportions are looked at.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("20"),
                                         QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    // The picture's colour where the map band places it (below the title band).
    const QColor mid = page.pixelColor(page.width() / 2, page.height() / 2);
    // The picture is filled with red 200 and green 30; the bounds leave room for small shifts from
    // rendering and scaling.
    EXPECT_GT(mid.red(), 150);
    EXPECT_LT(mid.green(), 90);
    const QColor top = page.pixelColor(page.width() / 2, 2);
    EXPECT_GT(top.green(), 200) << "the title band above the map is white";

    // The viewer shows it as one page.
    TReportViewerFrame v(nullptr);
    v.fmessage = [](int, const QString&) {};
    v.ftmpfolder = options().tmpfilesfolder;
    ASSERT_TRUE(v.loadreportfile(path));
    EXPECT_EQ(v.pagecount(), 1);
}

TEST_F(MapReport, StructureFormCarriesPictureAndStructure)
{
    givestructure();
    // The picture is upright, 60 by 80, so page1 has to come out as portrait at the end of the
    // test.
    const QString path = BuildMapReport(nullptr, picture(60, 80), QStringLiteral("c"), true);
    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openFile(path));
    EXPECT_TRUE(zip.contains(QStringLiteral("MapReport")));
    EXPECT_TRUE(zip.contains(QStringLiteral("MapReport.fr3")));
    EXPECT_FALSE(zip.contains(QStringLiteral("MapReport.vrf")));
    TReportViewerFrame v(nullptr);
    v.fmessage = [](int, const QString&) {};
    v.ftmpfolder = options().tmpfilesfolder;
    ASSERT_TRUE(v.loadreportfile(path));
    // A package with a structure in place of pages opens on the designer page, and the picture
    // travels inside it at its full size.
    EXPECT_EQ(v.reportpages->currentIndex(), int(rvpdesigner));
    ASSERT_NE(v.freport.object(QStringLiteral("MapPicture")), nullptr);
    EXPECT_EQ(v.freport.object(QStringLiteral("MapPicture"))->image.size(), QSize(60, 80));
    EXPECT_FALSE(v.freport.page(QStringLiteral("page1"))->landscape);
}

// The map report is this program's own rendering: its pages, and their
// export from the viewer, carry the report's document information.
TEST_F(MapReport, PagesAndTheirExportCarryTheDocumentInformation)
{
    givestructure();
    aoptionsobj& o = options();
    const QString olduser = o.username, oldorg = o.organisation;
    o.username = QStringLiteral("carol");
    o.organisation = QStringLiteral("Fleet Co");
    const QString path = BuildMapReport(nullptr, picture(800, 600), QStringLiteral("Vehicle Map Report"), false);
    // Put back before the first assertion, since a failing ASSERT leaves the test at once and
    // TearDown does not restore these two. The export below therefore runs with the old values, so
    // its "carol@Fleet Co" has to come from the package.
    o.username = olduser;
    o.organisation = oldorg;
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openFile(path));
    const QString pages = dir.filePath(QStringLiteral("pages.pdf"));
    reportwritefile(pages, zip.read(QStringLiteral("MapReport.vrf")));
    TReportViewerFrame v(nullptr);
    v.fmessage = [](int, const QString&) {};
    v.ftmpfolder = options().tmpfilesfolder;
    ASSERT_TRUE(v.loadreportfile(path));
    const QString exported = dir.filePath(QStringLiteral("exported.pdf"));
    ASSERT_TRUE(v.exporttopdf(exported));
    // The page stored in the package and the viewer's export of it must carry the same
    // information, so both go through the same checks.
    for (const QString& file : {pages, exported}) {
        SCOPED_TRACE(file.toStdString());
        QPdfDocument d;
        ASSERT_EQ(d.load(file), QPdfDocument::Error::None);
        EXPECT_EQ(d.pageCount(), 1);
        EXPECT_EQ(d.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Map Report"));
        EXPECT_EQ(d.metaData(QPdfDocument::MetaDataField::Author).toString(), QStringLiteral("Velmora Video Tracking"));
        EXPECT_EQ(d.metaData(QPdfDocument::MetaDataField::Creator).toString(), QStringLiteral("carol@Fleet Co"));
        // Only the fixed start of the subject is compared; what follows the bracket is left open.
        EXPECT_TRUE(d.metaData(QPdfDocument::MetaDataField::Subject).toString().startsWith(QStringLiteral("Map Report (")));
        EXPECT_TRUE(d.metaData(QPdfDocument::MetaDataField::CreationDate).toDateTime().isValid());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The same title and author must also be in the XMP metadata. It is searched as raw bytes,
        // which works only while that part of the PDF is written uncompressed and with exactly
        // this spacing.
        EXPECT_TRUE(bytes.contains("<dc:creator><rdf:Seq><rdf:li>Velmora Video Tracking</rdf:li></rdf:Seq></dc:creator>"));
        EXPECT_TRUE(bytes.contains("<rdf:li xml:lang=\"x-default\">Map Report</rdf:li>"));
    }
}
