/*
 * Imports XML documents into a scratch SQLite table and compares the stored rows, the returned
 * record count and the reported errors with what each document says. Two document forms are used:
 * RECORDS with one element per field, and DATAPACKET with field metadata and one attribute per
 * field. A bad value costs only its own field and goes to the error callback, while a damaged
 * document throws DbError and must leave the table untouched. readDatasetXml parses without a
 * database and serves as the yardstick for importDatasetXml, both for the values and for the error
 * message. The writer is checked by importing its output into a second table.
 */
#include "platform/db/dataset.h"
#include "platform/db/datasetxml.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <cstring>

using namespace vo::db;

namespace {

// Gives each test its own database file with an empty table t, whose columns cover integer, text,
// float, boolean, blob and memo.
class DbDatasetXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.setFileName(dir.filePath(QStringLiteral("x.VDB")));
        db.open();
        db.execute(QStringLiteral("CREATE TABLE t (id INTEGER, name VARCHAR(20), speed FLOAT, ok BOOL, pic BLOB, note MEMO)"));
    }
    // Declared before db, because members are destroyed in reverse order: the database object goes
    // first, then the directory that holds its file.
    QTemporaryDir dir;
    Database db;
};

// A locale with "," decimals must not change how numbers are read.
struct CommaLocale {
    // Qt and the C runtime keep separate locales, so both are switched. setlocale returns null and
    // changes nothing when the system has no such locale, and then only the Qt half is in force.
    CommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Runs also when an ASSERT leaves the test early, so the comma setting cannot leak into later
    // tests.
    ~CommaLocale()
    {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    }
};

} // namespace

TEST_F(DbDatasetXml, RowFormImportsUnderCommaLocale)
{
    CommaLocale comma;
    // Element names match columns without regard to case: the first record writes them in upper
    // case, the second in lower case. The second also holds a speed that is no number and an
    // element with no column, which is skipped without an error.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RECORDS>"
                           "<RECORD><ID>1</ID><NAME>A &amp; B</NAME><SPEED>12.5</SPEED><OK>True</OK><NOTE>007</NOTE></RECORD>"
                           "<RECORD><id>2</id><speed>x</speed><unknown>9</unknown></RECORD>"
                           "</RECORDS>";
    QStringList errors;
    // Both records count as imported, although one value of the second was refused.
    EXPECT_EQ(importDatasetXml(db, QStringLiteral("t"), false, xml, [&](const QString& e) { errors << e; }), 2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).contains(QStringLiteral("speed")));
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT id, name, speed, ok, note FROM t ORDER BY id"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field(1)->asString(), QStringLiteral("A & B"));
    EXPECT_DOUBLE_EQ(q.field(2)->asFloat(), 12.5);
    EXPECT_EQ(q.field(3)->asInteger(), 1);
    // The leading zeros show that a memo value stays text and is not turned into the number 7.
    EXPECT_EQ(q.field(4)->asString(), QStringLiteral("007"));
    q.next();
    // A field the record does not mention is NULL, and so is one whose value was refused.
    EXPECT_TRUE(q.field(1)->isNull());
    EXPECT_TRUE(q.field(2)->isNull());
}

TEST_F(DbDatasetXml, DataPacketFormImportsUnderCommaLocale)
{
    CommaLocale comma;
    // The byte E9 is é in windows-1252 but is not valid UTF-8 here, so the declared encoding has
    // to be honoured.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"id\" fieldtype=\"i4\"/><FIELD attrname=\"name\" fieldtype=\"string\" width=\"20\"/>"
        "<FIELD attrname=\"speed\" fieldtype=\"r8\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW id=\"5\" name=\"Caf\xe9\" speed=\"0.25\"/><ROW id=\"6\"/></ROWDATA></DATAPACKET>";
    DatasetXmlData data;
    ASSERT_TRUE(readDatasetXml(xml, data));
    ASSERT_EQ(data.fields.size(), 3);
    EXPECT_EQ(data.fields.at(1).width, 20);
    EXPECT_EQ(importDatasetXml(db, QStringLiteral("t"), false, xml), 2);
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT id, name, speed FROM t ORDER BY id"));
    q.open();
    EXPECT_EQ(q.field(1)->asString(), QString::fromUtf8("Café"));
    EXPECT_DOUBLE_EQ(q.field(2)->asFloat(), 0.25);
    q.next();
    EXPECT_TRUE(q.field(1)->isNull());
}

// Whatever the writer produces reads back to the same rows.
TEST_F(DbDatasetXml, WriterRoundTrips)
{
    CommaLocale comma;
    // The length is given because the data begins with a zero byte. Zero and control bytes cannot
    // stand in XML text and '<' and '&' are markup, so the writer has to encode the blob.
    QByteArray pic("\x00\x01\xff<&>", 6);
    Query ins(&db);
    ins.setSQL(QStringLiteral("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    ins.setParam(1, 1);
    ins.setParam(2, QStringLiteral("<tag> & \"q\""));
    ins.setParam(3, 0.1);
    ins.setParam(4, 0);
    ins.setParam(5, pic);
    ins.setParam(6, QString());
    ins.execSQL();
    // The second row has an empty name and leaves the other four columns NULL.
    db.execute(QStringLiteral("INSERT INTO t (id, name) VALUES (2, '')"));
    Query src(&db);
    src.setSQL(QStringLiteral("SELECT * FROM t ORDER BY id"));
    src.open();
    const QByteArray xml = writeDatasetXml(src);
    // Element names may come in either case, but the decimal sign must be a point even under the
    // comma locale.
    EXPECT_TRUE(xml.contains("<SPEED>0.1</SPEED>") || xml.contains("<speed>0.1</speed>")) << xml.constData();
    db.execute(QStringLiteral("CREATE TABLE t2 (id INTEGER, name VARCHAR(20), speed FLOAT, ok BOOL, pic BLOB, note MEMO)"));
    EXPECT_EQ(importDatasetXml(db, QStringLiteral("t2"), false, xml), 2);
    Query back(&db);
    back.setSQL(QStringLiteral("SELECT * FROM t2 ORDER BY id"));
    back.open();
    ASSERT_EQ(back.recordCount(), src.recordCount());
    // cell counts rows from 1 and columns from 0.
    for (int r = 1; r <= src.recordCount(); ++r)
        for (int c = 0; c < src.fieldCount(); ++c)
            EXPECT_EQ(back.cell(r, c), src.cell(r, c)) << r << "," << c << " " << back.cell(r, c).toString().toStdString() << " vs " << src.cell(r, c).toString().toStdString();
}

TEST_F(DbDatasetXml, BrokenDocumentStoresNothing)
{
    // The first document has a complete record before the damage, the second is well formed with
    // the wrong root, and the third is empty.
    for (const QByteArray& bad : {QByteArray("<RECORDS><RECORD><id>1</id></RECORD><RECORD><id>2</RECORDS>"),
                                  QByteArray("<OTHER/>"), QByteArray()}) {
        EXPECT_THROW(importDatasetXml(db, QStringLiteral("t"), false, bad), DbError) << bad.constData();
    }
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM t"));
    q.open();
    EXPECT_EQ(q.field(0)->asInteger(), 0);
}

// About 2000 readable records stand before the damage, so an import that stores rows while it
// reads has to take them all back.
TEST_F(DbDatasetXml, DocumentDamagedAfterManyRowsLeavesTheOldTable)
{
    db.execute(QStringLiteral("INSERT INTO t (id, name) VALUES (1, 'old one'), (2, 'old two')"));
    QByteArray xml = "<?xml version=\"1.0\"?><RECORDS>";
    for (int i = 10; i < 2010; ++i)
        xml += "<RECORD><id>" + QByteArray::number(i) + "</id><speed>" + (i == 500 ? "x" : "1.5") + "</speed></RECORD>";
    QByteArray packet = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"id\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>";
    for (int i = 10; i < 2010; ++i)
        packet += "<ROW id=\"" + QByteArray::number(i) + "\"/>";
    // One document closes RECORDS inside an open RECORD, one simply stops, and one closes ROWDATA
    // inside an open ROW.
    for (const QByteArray& bad : {xml + "<RECORD><id>3</id></RECORDS>", xml + "<RECORD><id>3</id>", packet + "<ROW id=\"3\"></ROWDATA>"}) {
        // The full reader supplies the message that the import must throw for the same bytes.
        DatasetXmlData whole;
        QString expected;
        ASSERT_FALSE(readDatasetXml(bad, whole, &expected));
        QStringList errors;
        try {
            importDatasetXml(db, QStringLiteral("t"), false, bad, [&](const QString& e) { errors << e; });
            ADD_FAILURE() << "a damaged document was imported";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        // Nothing of the document is stored, nor is a fault of its good part reported.
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        Query q(&db);
        q.setSQL(QStringLiteral("SELECT id, name FROM t ORDER BY id"));
        q.open();
        ASSERT_EQ(q.recordCount(), 2);
        EXPECT_EQ(q.field(1)->asString(), QStringLiteral("old one"));
    }
    // The same document whole imports every row and reports the one bad value.
    QStringList errors;
    EXPECT_EQ(importDatasetXml(db, QStringLiteral("t"), false, xml + "</RECORDS>", [&](const QString& e) { errors << e; }),
              2000);
    // Records are numbered from 1 by position, not by id: ids start at 10, so id 500 is record 500
    // - 10 + 1 = 491.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Record 491 field speed: invalid value [x]")});
}

// The writer's plain form is read straight from its bytes; every other document
// goes to the full XML reader. Both must store what the full reader reads, and
// refuse what it refuses with its message, leaving the table as it was.
TEST_F(DbDatasetXml, ImportStoresWhatTheFullReaderReads)
{
    struct Case {
        QByteArray note;      // the note element as it stands in the document
        const char* stored;   // what the note column must hold; nullptr: the document is refused
        // What stands before the root element. Cases replace it to declare another encoding or to
        // begin with a byte order mark.
        QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    };
    // Some pairs look alike but differ. A raw CR LF becomes one LF, while &#13; keeps its CR. EF
    // BB BF at the start of the document is a byte order mark, while the same bytes inside the
    // note are the character U+FEFF and are stored.
    const Case cases[] = {
        {"<note>plain text</note>", "plain text"},
        {"<note>A &amp; B &lt;&gt; &quot;&apos;</note>", "A & B <> \"'"},
        {"<note>&#65;&#x42;&#13;&#x20AC;</note>", "AB\r\u20AC"},
        {"<note>Z\xc3\xbcrich \xe2\x82\xac</note>", "Z\u00fcrich \u20AC"},
        {"<note>a\r\nb</note>", "a\nb"},
        {"<note><![CDATA[<x>]]></note>", "<x>"},
        {"<note>a<!-- c -->b</note>", "ab"},
        {"<note>a<b>c</b>d</note>", "acd"},
        {"<note x=\"1\">v</note>", "v"},
        {"<note >v</note >", "v"},
        {"<note/>", ""},
        {"<note>\xe9t\xe9</note>", "\u00e9t\u00e9", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"},
        {"<note>\xef\xbb\xbf</note>", "\ufeff", "\xef\xbb\xbf"},
        {"<note>&nbsp;</note>", nullptr},
        {"<note>a & b</note>", nullptr},
        {"<note>&#1;</note>", nullptr},
        {"<note>x]]>y</note>", nullptr},
        {"<note>\x01</note>", nullptr},
        {"<note>\xff\xfe</note>", nullptr},
        {"<note>\xc3</note>", nullptr},
        {"<note>v</other>", nullptr},
    };
    db.execute(QStringLiteral("INSERT INTO t (id, note) VALUES (1, 'old')"));
    for (const Case& c : cases) {
        // A plain record follows the one under test, so the import must also find its way on after
        // an unusual note.
        const QByteArray xml = c.head + "<RECORDS><RECORD><id>7</id>" + c.note + "</RECORD>\n<RECORD><id>8</id></RECORD></RECORDS>";
        SCOPED_TRACE(xml.toStdString());
        DatasetXmlData whole;
        QString readerError;
        const bool readable = readDatasetXml(xml, whole, &readerError);
        // First makes sure the table of cases agrees with the full reader, since the import is
        // then measured against that reader.
        ASSERT_EQ(readable, c.stored != nullptr) << readerError.toStdString();
        Query q(&db);
        // Only prepared here. It is opened after the import, so it sees what the import left
        // behind.
        q.setSQL(QStringLiteral("SELECT note FROM t WHERE id = 7"));
        if (!readable) {
            try {
                importDatasetXml(db, QStringLiteral("t"), false, xml);
                ADD_FAILURE() << "a refused document was imported";
            } catch (const DbError& e) {
                EXPECT_EQ(e.message(), readerError);
            }
            // The id of record 7 stands before the fault, and even so no row may appear.
            q.open();
            EXPECT_EQ(q.recordCount(), 0);
            continue;
        }
        EXPECT_EQ(importDatasetXml(db, QStringLiteral("t"), false, xml), 2);
        q.open();
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.field(0)->asString(), QString::fromUtf8(c.stored));
        // Imports add to the table, so these rows must go before the next case looks up id 7. The
        // old row stays for the check after the loop.
        db.execute(QStringLiteral("DELETE FROM t WHERE id IN (7, 8)"));
    }
    Query old(&db);
    old.setSQL(QStringLiteral("SELECT note FROM t"));
    old.open();
    ASSERT_EQ(old.recordCount(), 1);
    EXPECT_EQ(old.field(0)->asString(), QStringLiteral("old"));
}

// Float columns store exactly what QString::toDouble reads from the same text.
TEST_F(DbDatasetXml, FloatValuesReadAsTheLocaleFreeParserReadsThem)
{
    const char* const texts[] = {"18.40001", "-33.90001", "1e-05", "2.5E+3", "0.1", "-2.0", "4.9406564584124654e-324",
                                 "1.7976931348623157e308", "123456789012345678901234567890.125",
                                 "0.30000000000000004", "7", "+1.5", ".5", "1.", "inf", "1e400", "1,5"};
    QByteArray xml = "<RECORDS>";
    int id = 0;
    for (const char* t : texts)
        xml += "<RECORD><id>" + QByteArray::number(++id) + "</id><speed>" + t + "</speed></RECORD>";
    xml += "</RECORDS>";
    QStringList errors;
    // id now equals the number of texts. Records with a refused value count too.
    EXPECT_EQ(importDatasetXml(db, QStringLiteral("t"), false, xml, [&](const QString& e) { errors << e; }), id);
    QStringList expectedErrors;
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT id, speed FROM t ORDER BY id"));
    q.open();
    ASSERT_EQ(q.recordCount(), id);
    for (int r = 1; r <= id; ++r) {
        const QString text = QString::fromLatin1(texts[r - 1]);
        bool ok = false;
        const double want = text.toDouble(&ok);
        const QVariant got = q.cell(r, 1);
        SCOPED_TRACE(text.toStdString());
        if (!ok) {
            EXPECT_TRUE(got.isNull());
            // Ids were given out from 1 in document order, so the row number is also the record
            // number in the message.
            expectedErrors << QStringLiteral("Record %1 field speed: invalid value [%2]").arg(r).arg(text);
            continue;
        }
        ASSERT_FALSE(got.isNull());
        const double d = got.toDouble();
        // Compares the bits, so a difference in the last digit counts, which a comparison with a
        // tolerance would hide.
        EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0) << d << " vs " << want;
    }
    EXPECT_EQ(errors, expectedErrors);
}
