// A connection keeps its prepared statements for the next use of the same
// text. Whatever a kept statement meets since it was prepared (a changed
// schema, another connection, a closed and reopened database, the restricted
// mode, parameters of its last use) must leave the results as a freshly
// prepared statement gives them.
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

using namespace vo::db;

namespace {

class KeptStatements : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.setFileName(dir.filePath(QStringLiteral("kept.VDB")));
        db.open();
    }

    // The names and declared types of a query's fields, with its row count.
    static QString shape(Query& q)
    {
        QStringList out;
        for (const FieldDef& d : q.fieldDefs())
            out << QStringLiteral("%1:%2:%3").arg(d.name).arg(int(d.type)).arg(d.size);
        return out.join(QLatin1Char(',')) + QStringLiteral(" rows=") + QString::number(q.recordCount());
    }

    QTemporaryDir dir;
    Database db;
};

} // namespace

// The same query text read again after its table changed shows the table as
// it is now, whether this connection or another one changed it.
TEST_F(KeptStatements, FollowTheSchemaAfterEveryKindOfChange)
{
    struct Case {
        const char* name;
        bool memory;   // the table is in the shared in-memory catalogue
        std::function<void(Database& own, Database& other)> change;
        QString expected;
    };
    const auto otherFile = [this](Database& o) {
        o.setFileName(db.fileName());
        o.open();
    };
    const Case cases[] = {
        {"a column added here", false,
         [](Database& own, Database&) { own.execute(QStringLiteral("ALTER TABLE kt ADD COLUMN b VARCHAR(7)")); },
         QStringLiteral("a:3:0,b:1:7 rows=1")},
        {"a column added by another connection", false,
         [&](Database&, Database& other) {
             otherFile(other);
             other.execute(QStringLiteral("ALTER TABLE kt ADD COLUMN b VARCHAR(7)"));
         },
         QStringLiteral("a:3:0,b:1:7 rows=1")},
        {"dropped and made again with another type by another connection", false,
         [&](Database&, Database& other) {
             otherFile(other);
             other.execute(QStringLiteral("DROP TABLE kt"));
             other.execute(QStringLiteral("CREATE TABLE kt (a VARCHAR(20))"));
             other.execute(QStringLiteral("INSERT INTO kt VALUES ('x'), ('y')"));
         },
         QStringLiteral("a:1:20 rows=2")},
        {"an in-memory table made again through a connection of the catalogue", true,
         [](Database&, Database& other) {
             other.open();
             other.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY kt"));
             other.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY kt (a WIDESTRING(9), c INTEGER)"));
         },
         QStringLiteral("a:24:9,c:3:0 rows=0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString memory = c.memory ? QStringLiteral("MEMORY ") : QString();
        db.execute(QStringLiteral("DROP TABLE IF EXISTS %1kt").arg(memory));
        db.execute(QStringLiteral("CREATE TABLE %1kt (a INTEGER)").arg(memory));
        db.execute(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(c.memory ? QStringLiteral("mem.kt") : QStringLiteral("kt")));
        const QString sql = c.memory ? QStringLiteral("SELECT * FROM mem.kt") : QStringLiteral("SELECT * FROM kt");
        {
            Query q(&db);
            q.setSQL(sql);
            q.open();
            EXPECT_EQ(shape(q), QStringLiteral("a:3:0 rows=1"));
        }
        Database other;
        c.change(db, other);
        Query q(&db);
        q.setSQL(sql);
        q.open();
        EXPECT_EQ(shape(q), c.expected);
        other.close();
    }
    db.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY kt"));
}

// A text means what its connection and target make of it: the same statement
// for the in-memory catalogue's own connection, a file connection and an
// in-memory dataset is translated and prepared for each.
TEST_F(KeptStatements, BelongToTheirConnectionAndTarget)
{
    const QString make = QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY ktc (a INTEGER)");
    const QString plain = QStringLiteral("CREATE TABLE IF NOT EXISTS ktc (a INTEGER)");
    Database catalogue;
    catalogue.open();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Statement(db, make).sql(), QStringLiteral("CREATE TABLE IF NOT EXISTS mem.ktc (a INTEGER)"));
        EXPECT_EQ(Statement(catalogue, make).sql(), plain);
        EXPECT_EQ(Statement(db, plain).sql(), plain);
        EXPECT_EQ(Statement(db, plain, true).sql(), QStringLiteral("CREATE TABLE IF NOT EXISTS mem.ktc (a INTEGER)"));
    }

    // Two files with a table of one name: each connection reads its own.
    Database second;
    second.setFileName(dir.filePath(QStringLiteral("second.VDB")));
    second.open();
    db.execute(QStringLiteral("CREATE TABLE own (v VARCHAR(9))"));
    second.execute(QStringLiteral("CREATE TABLE own (v VARCHAR(9))"));
    db.execute(QStringLiteral("INSERT INTO own VALUES ('first')"));
    second.execute(QStringLiteral("INSERT INTO own VALUES ('second')"));
    for (int round = 0; round < 2; ++round)
        for (Database* d : {&db, &second}) {
            Query q(d);
            q.setSQL(QStringLiteral("SELECT v FROM own"));
            q.open();
            ASSERT_EQ(q.recordCount(), 1);
            EXPECT_EQ(q.field(0)->asString(), d == &db ? QStringLiteral("first") : QStringLiteral("second"));
        }
}

// Closing ends the kept statements: reopened on another file, the same text
// reads the other file, and a statement still alive across the close and the
// reopening ends without harm and is not handed out again.
TEST_F(KeptStatements, EndWithTheConnection)
{
    const QString read = QStringLiteral("SELECT v FROM src");
    db.execute(QStringLiteral("CREATE TABLE src (v VARCHAR(9))"));
    db.execute(QStringLiteral("INSERT INTO src VALUES ('one')"));
    {
        Query q(&db);
        q.setSQL(read);
        q.open();
        EXPECT_EQ(q.field(0)->asString(), QStringLiteral("one"));
    }
    auto alive = std::make_unique<Statement>(db, read);
    ASSERT_TRUE(alive->step());
    db.close();
    EXPECT_THROW(Statement(db, read), DbError);

    db.setFileName(dir.filePath(QStringLiteral("two.VDB")));
    db.open();
    db.execute(QStringLiteral("CREATE TABLE src (v VARCHAR(9))"));
    db.execute(QStringLiteral("INSERT INTO src VALUES ('two')"));
    alive.reset();
    for (int round = 0; round < 2; ++round) {
        Query q(&db);
        q.setSQL(read);
        q.open();
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.field(0)->asString(), QStringLiteral("two"));
    }
}

// A kept statement starts as a fresh one: not running (so its table can be
// dropped), and without the parameters of its last use.
TEST_F(KeptStatements, StartWithoutTheLastUse)
{
    {
        Statement st(db, QStringLiteral("SELECT ?1, :name"));
        st.bind(1, 5);
        st.bind(QStringLiteral("name"), QStringLiteral("x"));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column(0).toInt(), 5);
    }
    {
        Statement st(db, QStringLiteral("SELECT ?1, :name"));
        ASSERT_TRUE(st.step());
        EXPECT_TRUE(st.column(0).isNull());
        EXPECT_TRUE(st.column(1).isNull());
    }
    db.execute(QStringLiteral("CREATE TABLE gone (a INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO gone VALUES (1), (2)"));
    {
        // Left after its first row.
        Statement st(db, QStringLiteral("SELECT a FROM gone"));
        ASSERT_TRUE(st.step());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_NO_THROW(db.execute(QStringLiteral("DROP TABLE gone")));
    EXPECT_THROW(Statement(db, QStringLiteral("SELECT a FROM gone")).step(), DbError);
}

// A statement prepared before the connection was restricted is refused
// afterwards, as it would be prepared then.
TEST_F(KeptStatements, AreCheckedForTheRestrictedMode)
{
    const QString pragma = QStringLiteral("PRAGMA user_version");
    EXPECT_NO_THROW(db.execute(pragma));
    db.setRestricted(true);
    EXPECT_THROW(db.execute(pragma), DbError);
    db.setRestricted(false);
    EXPECT_NO_THROW(db.execute(pragma));
}

// Two live statements of one text are two statements: reading one to its end
// inside the other leaves the outer one where it was.
TEST_F(KeptStatements, AreNeverSharedByTwoLiveStatements)
{
    db.execute(QStringLiteral("CREATE TABLE nest (a INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO nest VALUES (1), (2), (3)"));
    const QString sql = QStringLiteral("SELECT a FROM nest ORDER BY a");
    Statement outer(db, sql);
    QList<int> seen;
    while (outer.step()) {
        seen << outer.column(0).toInt();
        Statement inner(db, sql);
        int n = 0;
        while (inner.step())
            ++n;
        EXPECT_EQ(n, 3);
    }
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
}

// A statement that ends after its connection (as a worker's may) ends on its
// own; a connection made afterwards prepares its own.
TEST_F(KeptStatements, OutlivingTheirConnectionEndWithoutIt)
{
    const QString read = QStringLiteral("SELECT v FROM late");
    auto own = std::make_unique<Database>();
    own->setFileName(dir.filePath(QStringLiteral("late.VDB")));
    own->open();
    own->execute(QStringLiteral("CREATE TABLE late (v VARCHAR(9))"));
    own->execute(QStringLiteral("INSERT INTO late VALUES ('late')"));
    auto st = std::make_unique<Statement>(*own, read);
    ASSERT_TRUE(st->step());
    own.reset();
    st.reset();

    Database again;
    again.setFileName(dir.filePath(QStringLiteral("late2.VDB")));
    again.open();
    again.execute(QStringLiteral("CREATE TABLE late (v VARCHAR(9))"));
    Query q(&again);
    q.setSQL(read);
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
}
