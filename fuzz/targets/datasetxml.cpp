// Dataset XML, the rows of server tables. The input is the document.
// Checks:
// - reading any document is without fault; a refused one says why;
// - a document read is imported into a table of every column kind without
//   fault other than DbError; the table then holds exactly the rows the import
//   reports, and a refused import stores nothing.
#include "fuzzcheck.h"

#include "platform/db/dataset.h"
#include "platform/db/datasetxml.h"
#include "platform/db/sqlitedb.h"

using namespace vo::db;

namespace {

int rows(Database& db)
{
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM t"));
    q.open();
    return q.field(0)->asInteger();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray xml = fuzz::bytes(data, size);
    DatasetXmlData parsed;
    QString error;
    if (!readDatasetXml(xml, parsed, &error)) {
        FUZZ_CHECK(!error.isEmpty(), "a refused document says why");
        return 0;
    }
    Database db;  // the in-memory catalogue alone
    db.open();
    db.execute(QStringLiteral("DROP TABLE IF EXISTS t"));
    db.execute(QStringLiteral("CREATE TABLE t (id INTEGER, name VARCHAR(20), note MEMO, v FLOAT, "
                              "b BOOLEAN, d DATETIME, pic BLOB, w WIDESTRING(10))"));
    int imported = -1;
    try {
        imported = importDatasetXml(db, QStringLiteral("t"), false, xml);
    } catch (const DbError&) {
        FUZZ_CHECK(rows(db) == 0, "a refused import stores nothing");
        return 0;
    }
    FUZZ_CHECK(imported >= 0 && imported <= parsed.rows.size(), "no more rows than the document has");
    FUZZ_CHECK(rows(db) == imported, "the table holds the rows imported");
    return 0;
}
