/*
 * Checks the rewriting of SQL statements from another dialect into the form SQLite accepts. The
 * rules are first looked up by name and applied singly, so a wrong result points to one rule, and
 * then run together through translateDialect. Many inputs hold a keyword inside a string, in
 * quotes or as a plain name, where it must stay as it is. The last test runs in a process of its
 * own, because it needs the rules after main has ended.
 */
#include "platform/db/dialect.h"

#include <gtest/gtest.h>

#include <cstdlib>

using vo::db::DialectContext;
using vo::db::translateDialect;

namespace {

struct Case {
    const char* rule;
    const char* in;
    const char* out;
    // When set, a MEMORY table loses the keyword but gets no "mem." prefix, also when inMemory is
    // set.
    bool memoryIsMain = false;
    // When set, tables and indexes created without the MEMORY keyword go to "mem." as well.
    bool inMemory = false;
};

const vo::db::DialectRule* findRule(const char* name)
{
    // Iterates by reference, so the returned pointer leads to the list's own entry and not to a
    // copy that ends with the loop.
    for (const auto& r : vo::db::dialectRules())
        if (QString::fromLatin1(r.name) == QLatin1String(name))
            return &r;
    return nullptr;
}

} // namespace

// Each rule on its own, with the inputs it must leave alone.
TEST(DbDialect, EachRuleRewritesOnlyItsFeature)
{
    // TOP 20,41 means 20 rows from row 41, counted from 1, so the offset is 40, and a start of 1
    // gives offset 0. TOP with a single number is left to the separate "top" rule. Index names
    // take the table name in front, because SQLite keeps them unique per database and not per
    // table; the dot in the new name is why it is quoted.
    const Case cases[] = {
        {"memory-tables", "CREATE TABLE IF NOT EXISTS MEMORY tmp1 (a INTEGER)", "CREATE TABLE IF NOT EXISTS mem.tmp1 (a INTEGER)"},
        {"memory-tables", "DROP TABLE IF EXISTS MEMORY tmp1", "DROP TABLE IF EXISTS mem.tmp1"},
        {"memory-tables", "create table if not exists memory tmp1(a int)", "create table if not exists mem.tmp1(a int)"},
        {"memory-tables", "CREATE TABLE IF NOT EXISTS MEMORY tmp1 (a INTEGER)", "CREATE TABLE IF NOT EXISTS tmp1 (a INTEGER)", true},
        {"memory-tables", "CREATE TABLE IF NOT EXISTS A01_assets (a INTEGER)", "CREATE TABLE IF NOT EXISTS mem.A01_assets (a INTEGER)", false, true},
        {"memory-tables", "CREATE TABLE IF NOT EXISTS A01_assets (a INTEGER)", "CREATE TABLE IF NOT EXISTS A01_assets (a INTEGER)"},
        {"memory-tables", "CREATE TABLE MEMORY (a INTEGER)", "CREATE TABLE MEMORY (a INTEGER)"},
        {"top-window", "SELECT TOP 20,41 * FROM assets ORDER BY name", "SELECT * FROM assets ORDER BY name LIMIT 20 OFFSET 40"},
        {"top-window", "select top 5 , 1 id FROM t;", "SELECT id FROM t LIMIT 5 OFFSET 0"},
        {"top-window", "SELECT TOP 1 * FROM t", "SELECT TOP 1 * FROM t"},
        {"top", "SELECT TOP 1 * FROM assets WHERE id = 3", "SELECT * FROM assets WHERE id = 3 LIMIT 1"},
        {"top", "SELECT 'TOP 1' FROM t", "SELECT 'TOP 1' FROM t"},
        {"index-scope", "CREATE INDEX ndx1 ON A01_assets (name, id)", "CREATE INDEX \"A01_assets.ndx1\" ON A01_assets (name, id)"},
        {"index-scope", "CREATE INDEX ndx1 ON tmp (id)", "CREATE INDEX mem.\"tmp.ndx1\" ON tmp (id)", false, true},
        {"index-scope", "CREATE INDEX ndx1 ON MEMORY tmp (id)", "CREATE INDEX mem.\"tmp.ndx1\" ON tmp (id)"},
        {"index-scope", "CREATE INDEX ndx1 ON tmp (id)", "CREATE INDEX \"tmp.ndx1\" ON tmp (id)", true, true},
        {"text-types", "CREATE TABLE t (memo MEMO, w WIDESTRING(20), v VARCHAR(5))", "CREATE TABLE t (memo MEMO TEXT, w WIDESTRING TEXT(20), v VARCHAR(5))"},
        {"text-types", "CREATE TABLE t (a INTEGER DEFAULT 'x, memo MEMO', b memo)", "CREATE TABLE t (a INTEGER DEFAULT 'x, memo MEMO', b memo TEXT)"},
        {"text-types", "CREATE TABLE t (a CHAR(3), PRIMARY KEY (a))", "CREATE TABLE t (a CHAR(3), PRIMARY KEY (a))"},
        {"keyword-names", "CREATE TABLE s (autoincrement BOOLEAN, b INTEGER)", "CREATE TABLE s (\"autoincrement\" BOOLEAN, b INTEGER)"},
        {"keyword-names", "UPDATE s SET AutoIncrement=True WHERE n='autoincrement'", "UPDATE s SET \"AutoIncrement\"=True WHERE n='autoincrement'"},
        {"keyword-names", "SELECT \"autoincrement\", autoincrements FROM s", "SELECT \"autoincrement\", autoincrements FROM s"},
        {"text-types", "SELECT memo MEMO FROM t", "SELECT memo MEMO FROM t"},
    };
    for (const Case& c : cases) {
        const auto* rule = findRule(c.rule);
        // A misspelt rule name stops here and is not dereferenced below.
        ASSERT_NE(rule, nullptr) << c.rule;
        DialectContext ctx;
        ctx.memoryIsMain = c.memoryIsMain;
        ctx.inMemory = c.inMemory;
        EXPECT_EQ(rule->apply(QString::fromLatin1(c.in), ctx).toStdString(), std::string(c.out)) << c.rule << ": " << c.in;
    }
}

TEST(DbDialect, RulesCombineInOrder)
{
    // Needs two rules: one turns MEMORY m1 into mem.m1, the other adds TEXT to the type. SQLite
    // derives a column's affinity from its type name, and MEMO alone would give a numeric one,
    // which turns '007' into 7.
    EXPECT_EQ(translateDialect(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY m1 (n MEMO)")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS mem.m1 (n MEMO TEXT)"));
    EXPECT_EQ(translateDialect(QStringLiteral("SELECT * FROM t")), QStringLiteral("SELECT * FROM t"));
}

TEST(DbDialect, PlainIdentifier)
{
    EXPECT_TRUE(vo::db::isPlainIdentifier(QStringLiteral("A01_assets")));
    EXPECT_TRUE(vo::db::isPlainIdentifier(QStringLiteral("_x9")));
    // Covers the empty name, a leading digit, separators, quotes and a letter outside ASCII.
    for (const char* bad : {"", "9abc", "a b", "a;DROP", "a.b", "\"a\"", "tbl--", "ä"})
        EXPECT_FALSE(vo::db::isPlainIdentifier(QString::fromUtf8(bad))) << bad;
}

// A worker still running at exit, or a static destructor, may translate a
// statement after main has returned: the rules must still be there. The handler
// is registered before the rules are first used, so it runs after everything
// that first use set up has been destroyed.
TEST(DbDialectDeathTest, TranslatesAfterTheEndOfMain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing made yet
    // The statement runs in the child process, and the parent sees only its exit code: 7 for the
    // right translation, 8 for a wrong one. A crash, or a handler that never ran, gives neither.
    EXPECT_EXIT(
        {
            std::atexit([] {
                const QString out = translateDialect(QStringLiteral("SELECT TOP 2 * FROM t"));
                // _Exit ends the process at once with this code. Calling exit again from within an
                // exit handler is undefined.
                std::_Exit(out == QLatin1String("SELECT * FROM t LIMIT 2") ? 7 : 8);
            });
            (void)translateDialect(QStringLiteral("CREATE TABLE MEMORY m (n MEMO)"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
