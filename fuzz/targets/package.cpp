// Data package extraction: a ZIP of a "headerfile" (tagged text naming the
// tables, indexes and plain files), table structure (".hdr") and rows (".dat"),
// and plain files. The input is the package.
// Checks:
// - extracting any package is without fault (failures come back as the error text);
// - every table it makes carries the requester's prefix ("F01_"), and the tables
//   the system database held before (a table "keep" with one row) are untouched;
// - every file it writes lies inside the file folder given.
#include "fuzzcheck.h"

#include "data/datasystem.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace vo::db;

namespace {

struct Module {
    Module()
    {
        files = root.filePath(QStringLiteral("a/b/files"));
        ds.fdatafolder = root.filePath(QStringLiteral("data"));
        ds.ftoday = [] { return QDate(2026, 12, 15); };
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        FUZZ_CHECK(ds.systemdb && ds.systemdb->connected(), "the system database opens");
        ds.systemdb->execute(QStringLiteral("CREATE TABLE keep (id INTEGER)"));
        ds.systemdb->execute(QStringLiteral("INSERT INTO keep VALUES (1)"));
        before = ds.systemdb->tableNames();
    }
    fuzz::ProcessScratch root;
    QString files;
    Tdatasystem ds;
    QStringList before;
};

Module& module()
{
    // The application and the data module live for the run.
    static Module* m = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_package";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        return new Module;
    }();
    return *m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Module& m = module();
    QString error, packagedata;
    m.ds.extractdbpackage(fuzz::bytes(data, size), error, false, QStringLiteral("F01"), true, true, m.files,
                          packagedata);

    for (const QString& t : m.ds.systemdb->tableNames()) {
        if (m.before.contains(t))
            continue;
        FUZZ_CHECK(t.startsWith(QLatin1String("F01_"), Qt::CaseInsensitive), qPrintable("table outside the prefix: " + t));
        m.ds.systemdb->execute(QStringLiteral("DROP TABLE ") + quoteIdentifier(t));
    }
    for (const QString& t : m.before)
        FUZZ_CHECK(m.ds.systemdb->tableExists(t), "the tables held before stay");
    Query q(m.ds.systemdb);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM keep"));
    q.open();
    FUZZ_CHECK(q.field(0)->asInteger() == 1, "the rows held before stay");
    q.close();
    for (const QString& t : m.ds.systemdb->tableNames(true))
        m.ds.systemdb->execute(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(t), true);

    const QString data_ = QDir(m.ds.fdatafolder).absolutePath() + QLatin1Char('/');
    const QString files = QDir(m.files).absolutePath() + QLatin1Char('/');
    QDirIterator it(m.root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = QFileInfo(it.next()).absoluteFilePath();
        FUZZ_CHECK(f.startsWith(data_) || f.startsWith(files), qPrintable("file outside its folder: " + f));
        if (f.startsWith(files))
            QFile::remove(f);
    }
    return 0;
}
