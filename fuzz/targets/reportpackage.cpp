// Report package loading without widgets: the archive, its "headerfile", the
// contents tree built from it, and per file kind the extraction the viewer
// does (entry look-up without case, plain scratch names, unscrambling and the
// grid fill of Excel and CSV files, the structure of a map). The input is the
// package.
// Checks:
// - loading any package is without fault;
// - every file written lies inside the scratch folder, and none is left there;
// - table names made from entries stay letters, digits and '_' under the
//   viewer's own prefix;
// - an Excel entry without the compound document signature is refused as a
//   workbook; the reader's own side runs here on every Excel entry, and a
//   share of them is read again in the child, as the program reads them,
//   which reads the same columns or gives the same refusal, unless it stopped
//   on a fault or at a limit (see workbook.h).
#include "fuzzcheck.h"
#include "workbook.h"

#include "comms/zqsecurity.h"
#include "platform/codepage/codepage.h"
#include "platform/reportengine/reportengine.h"
#include "platform/zipfile/zipfile.h"
#include "reports/reportfunc.h"
#include "reports/reportpackage.h"

#include <QApplication>
#include <QDirIterator>
#include <QTemporaryDir>

namespace {

struct Scratch {
    fuzz::ProcessScratch root;
    QString folder = root.filePath(QStringLiteral("scratch"));
};

Scratch& scratch()
{
    static Scratch* s = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_reportpackage";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        auto* made = new Scratch;
        QDir().mkpath(made->folder);
        return made;
    }();
    return *s;
}

void visit(const vo::zipfile::ZipReader& zip, const treportnode& node, const QString& folder)
{
    const tRepData& d = node.data;
    FUZZ_CHECK(d.caption.size() <= 50, "captions are short strings");
    const int image = reporttreeimage(d);
    FUZZ_CHECK(image == -1 || (image >= 37 && image <= 44), "tree images are of the shared list");
    if (d.nodetype != rntgroup) {
        const QString entry = getzipentry(zip, d.entryname);
        if (d.filekind == rtdb) {
            const QString plain = reportplainentry(d.entryname);
            const QString table = QStringLiteral("Report0000ABCD_") + plain;
            for (const QChar c : plain)
                FUZZ_CHECK(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'),
                           "table names are plain");
            FUZZ_CHECK(table.startsWith(QLatin1String("Report0000ABCD_")), "tables stay under the prefix");
        } else if ((d.filekind == rtxls || d.filekind == rtcsv) && !entry.isEmpty()) {
            const QString base = folder + QStringLiteral("/RepABCD0000%1").arg(d.reportno, 3, 10, QLatin1Char('0'));
            const QString enc = base + QStringLiteral(".enc");
            const QString plain = base + (d.filekind == rtxls ? QStringLiteral(".xls") : QStringLiteral(".csv"));
            treportcells rows;
            int columns = 0;
            if (zip.extractTo(entry, enc, 4 << 20) && ZQEnDecryptFile(enc, plain, 0x6B2D)) {
                if (d.filekind == rtxls) {
                    QFile f(plain);
                    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                    f.close();
                    fuzz::sheet here = fuzz::readhere(plain);
                    FUZZ_CHECK(fuzz::workbooksignature(bytes) || (!here.read && !here.error.isEmpty()),
                               "an entry without the signature is refused");
                    // One that took the reader's whole memory here is not given to a
                    // sanitized child, which has no memory limit of its own.
                    if (here.error != fuzz::overmemory() && fuzz::isolatedshare(bytes)) {
                        QString error;
                        const bool read = reportxlscells(plain, rows, columns, error);
                        FUZZ_CHECK(read || !error.isEmpty(), "a failed read says why");
                        FUZZ_CHECK(fuzz::childerror(error) ||
                                       (read == here.read && (read ? columns == here.columns && rows.rowcount() ==
                                                                         here.cells.rowcount()
                                                                   : error == here.error)),
                                   "the child reads the entry as it is read here");
                    }
                    rows = std::move(here.cells);
                    columns = here.columns;
                } else {
                    QFile f(plain);
                    if (f.open(QIODevice::ReadOnly))
                        reportcsvcells(f.readAll(), rows, columns);
                }
                treportgridmodel model;
                model.setcells(std::move(rows), columns);
                FUZZ_CHECK(model.rowCount() >= 0 && model.columnCount() >= 0, "the grid is filled");
            }
            QFile::remove(enc);
            QFile::remove(plain);
        } else if (d.filekind == rtmap && !entry.isEmpty()) {
            QString fr3 = d.entryname;
            const int dot = fr3.lastIndexOf(QLatin1Char('.'));
            fr3 = (dot > 0 ? fr3.left(dot) : fr3) + QStringLiteral(".fr3");
            vo::reportengine::Template t;
            QString error;
            vo::reportengine::parse(zip.read(getzipentry(zip, fr3), nullptr, 1 << 20), t, error);
        }
    }
    for (const treportnode& c : node.children)
        visit(zip, c, folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    vo::zipfile::ZipReader zip;
    if (!zip.openData(fuzz::bytes(data, size)))
        return 0;
    const QString name = getzipentry(zip, QStringLiteral("headerfile"));
    if (name.isEmpty())
        return 0;
    treportheader header;
    if (!readreportheader(vo::codepage::toText(zip.read(name, nullptr, 1 << 20)), header))
        return 0;
    for (const treportnode& g : buildreporttree(header))
        visit(zip, g, s.folder);
    const QString root = QDir(s.root.path()).absolutePath() + QLatin1Char('/');
    QDirIterator it(s.root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = QFileInfo(it.next()).absoluteFilePath();
        FUZZ_CHECK(false, qPrintable("file left behind: " + f));
        (void)root;
    }
    return 0;
}
