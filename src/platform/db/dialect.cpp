#include "platform/db/dialect.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace vo::db {

namespace {

// The patterns of the rules are made on first use and never destroyed (each is
// a deliberately kept heap object), for the same reason as the rule table.
constexpr auto kOpts = QRegularExpression::CaseInsensitiveOption
                       | QRegularExpression::DotMatchesEverythingOption;

QString memoryPrefix(const DialectContext& ctx)
{
    return ctx.memoryIsMain ? QString() : QString::fromLatin1(kMemorySchema) + QLatin1Char('.');
}

// "CREATE TABLE [IF NOT EXISTS] MEMORY x (...)", "DROP TABLE [IF EXISTS] MEMORY x":
// the in-memory catalogue is an attached database, so the keyword becomes its
// schema. A dataset flagged "in memory" addresses it without the keyword.
QString ruleMemoryTables(const QString& sql, const DialectContext& ctx)
{
    static const QRegularExpression& re = *new QRegularExpression(
        QStringLiteral(R"(^(\s*(?:CREATE|DROP)\s+TABLE\s+(?:IF\s+(?:NOT\s+)?EXISTS\s+)?)(MEMORY\s+)?([A-Za-z_]\w*)(?=\s*\(|\s*;|\s*$))"),
        kOpts);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return sql;
    if (m.capturedLength(2) == 0 && !ctx.inMemory)
        return sql;
    return m.captured(1) + memoryPrefix(ctx) + m.captured(3) + sql.mid(m.capturedEnd(3));
}

QString stripTail(QString rest)
{
    rest = rest.trimmed();
    while (rest.endsWith(QLatin1Char(';')))
        rest = rest.chopped(1).trimmed();
    return rest;
}

// "SELECT TOP n,first rest": n rows beginning at the 1-based row first.
QString ruleTopWindow(const QString& sql, const DialectContext&)
{
    static const QRegularExpression& re = *new QRegularExpression(QStringLiteral(R"(^\s*SELECT\s+TOP\s+(\d+)\s*,\s*(\d+)\s+(.*)$)"), kOpts);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return sql;
    const qlonglong count = m.captured(1).toLongLong();
    const qlonglong first = qMax(1LL, m.captured(2).toLongLong());
    return QStringLiteral("SELECT ") + stripTail(m.captured(3)) + QStringLiteral(" LIMIT ")
           + QString::number(count) + QStringLiteral(" OFFSET ") + QString::number(first - 1);
}

// "SELECT TOP n rest": the first n rows.
QString ruleTop(const QString& sql, const DialectContext&)
{
    static const QRegularExpression& re = *new QRegularExpression(QStringLiteral(R"(^\s*SELECT\s+TOP\s+(\d+)\s+(.*)$)"), kOpts);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return sql;
    return QStringLiteral("SELECT ") + stripTail(m.captured(2)) + QStringLiteral(" LIMIT ")
           + QString::number(m.captured(1).toLongLong());
}

// Index names are scoped per table in the program's dialect but per database in
// SQLite: two tables with an index "ndx1" would collide. The stored name is
// "table.index"; an index of an in-memory table lives in the in-memory schema.
QString ruleIndexScope(const QString& sql, const DialectContext& ctx)
{
    static const QRegularExpression& re = *new QRegularExpression(
        QStringLiteral(R"(^(\s*CREATE\s+(?:UNIQUE\s+)?INDEX\s+(?:IF\s+NOT\s+EXISTS\s+)?)([A-Za-z_]\w*)\s+ON\s+(MEMORY\s+)?(?:([A-Za-z_]\w*)\.)?([A-Za-z_]\w*)(\s*\())"),
        kOpts);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return sql;
    const QString schema = m.captured(4);
    const bool memory = m.capturedLength(3) > 0
                        || schema.compare(QLatin1String(kMemorySchema), Qt::CaseInsensitive) == 0
                        || (schema.isEmpty() && ctx.inMemory);
    QString indexSchema;
    if (memory)
        indexSchema = memoryPrefix(ctx);
    else if (!schema.isEmpty())
        indexSchema = schema + QLatin1Char('.');
    const QString table = m.captured(5);
    return m.captured(1) + indexSchema + QLatin1Char('"') + table + QLatin1Char('.') + m.captured(2)
           + QLatin1Char('"') + QStringLiteral(" ON ") + table + m.captured(6) + sql.mid(m.capturedEnd(6));
}

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Skips a quoted run starting at i (which holds the quote); returns the index after it.
qsizetype skipQuoted(const QString& s, qsizetype i)
{
    const QChar open = s.at(i);
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    ++i;
    while (i < s.size()) {
        if (s.at(i) == close) {
            if (close != QLatin1Char(']') && i + 1 < s.size() && s.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[');
}

// SQLite gives a column NUMERIC affinity unless its type name holds CHAR, CLOB,
// TEXT, INT, REAL, FLOA, DOUB or BLOB, so MEMO and WIDESTRING(n) columns would
// turn a text such as "007" into the number 7. Their type names gain "TEXT"
// ("MEMO TEXT", "WIDESTRING TEXT(n)"), which keeps the original name readable
// for the field types while giving the column TEXT affinity.
QString ruleTextTypes(const QString& sql, const DialectContext&)
{
    static const QRegularExpression& head = *new QRegularExpression(QStringLiteral(R"(^\s*CREATE\s+TABLE\b)"), kOpts);
    if (!head.match(sql).hasMatch())
        return sql;
    qsizetype i = 0;
    // Find the opening parenthesis of the column list.
    while (i < sql.size() && sql.at(i) != QLatin1Char('(')) {
        if (isQuote(sql.at(i)))
            i = skipQuoted(sql, i);
        else
            ++i;
    }
    if (i >= sql.size())
        return sql;
    std::vector<qsizetype> inserts;
    auto inspectSegment = [&](qsizetype p) {
        auto skipSpace = [&] {
            while (p < sql.size() && sql.at(p).isSpace())
                ++p;
        };
        skipSpace();
        if (p >= sql.size())
            return;
        qsizetype nameStart = p;
        if (isQuote(sql.at(p))) {
            p = skipQuoted(sql, p);
        } else {
            while (p < sql.size() && isWordChar(sql.at(p)))
                ++p;
        }
        const QString first = sql.mid(nameStart, p - nameStart).toUpper();
        static constexpr const char* kConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
        if (first.isEmpty())
            return;
        for (const char* word : kConstraints)
            if (first == QLatin1String(word))
                return;
        skipSpace();
        const qsizetype typeStart = p;
        while (p < sql.size() && isWordChar(sql.at(p)))
            ++p;
        const QString type = sql.mid(typeStart, p - typeStart).toUpper();
        if (type == QLatin1String("MEMO") || type == QLatin1String("WIDESTRING"))
            inserts.push_back(p);
    };
    int depth = 1;
    ++i;
    inspectSegment(i);
    while (i < sql.size() && depth > 0) {
        const QChar c = sql.at(i);
        if (isQuote(c)) {
            i = skipQuoted(sql, i);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 1)
            inspectSegment(i + 1);
        ++i;
    }
    QString out = sql;
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        out.insert(*it, QStringLiteral(" TEXT"));
    return out;
}

// Words the service uses as column names ("autoincrement" of the SMS accounts)
// that SQLite reserves: bare, they end the statement with a syntax error. Outside
// literals and quoted names they are quoted, so the name means the column.
QString ruleKeywordNames(const QString& sql, const DialectContext&)
{
    static constexpr const char* kReserved[] = {"autoincrement"};
    QString out;
    out.reserve(sql.size() + 8);
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        if (isQuote(c)) {
            const qsizetype end = skipQuoted(sql, i);
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (isWordChar(c)) {
            qsizetype end = i;
            while (end < sql.size() && isWordChar(sql.at(end)))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            bool quote = false;
            for (const char* r : kReserved)
                quote = quote || word.compare(QLatin1String(r), Qt::CaseInsensitive) == 0;
            if (quote)
                out += QLatin1Char('"');
            out += word;
            if (quote)
                out += QLatin1Char('"');
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Constant and trivially destructible: nothing frees it at exit.
constexpr DialectRule kDialectRules[] = {
    {"memory-tables", &ruleMemoryTables},
    {"top-window", &ruleTopWindow},
    {"top", &ruleTop},
    {"index-scope", &ruleIndexScope},
    {"text-types", &ruleTextTypes},
    {"keyword-names", &ruleKeywordNames},
};

} // namespace

std::span<const DialectRule> dialectRules()
{
    return kDialectRules;
}

namespace {

// Translations already made, by context and text: the rules are pure, and the
// program sends the same statements again and again, each through every
// rule's pattern. Kept for the whole process and never destroyed, like the
// patterns; emptied when full rather than grown without end.
struct TranslationMemo {
    static constexpr qsizetype kEntries = 1024;
    static constexpr qsizetype kLength = 4096;   // longer texts are translated each time
    std::mutex lock;
    QHash<QString, QString> done[4];             // by memoryIsMain and inMemory
    qsizetype size = 0;
};

TranslationMemo& translationMemo()
{
    static TranslationMemo& memo = *new TranslationMemo;
    return memo;
}

QString applyRules(const QString& sql, const DialectContext& ctx)
{
    QString out = sql;
    for (const auto& rule : dialectRules())
        out = rule.apply(out, ctx);
    return out;
}

} // namespace

QString translateDialect(const QString& sql, const DialectContext& ctx)
{
    // The memo tells contexts apart by these two flags only.
    static_assert(sizeof(DialectContext) == 2, "a new context field must be part of the memo's key");
    if (sql.size() > TranslationMemo::kLength)
        return applyRules(sql, ctx);
    TranslationMemo& memo = translationMemo();
    QHash<QString, QString>& done = memo.done[(ctx.memoryIsMain ? 2 : 0) + (ctx.inMemory ? 1 : 0)];
    {
        std::lock_guard<std::mutex> g(memo.lock);
        const auto it = done.constFind(sql);
        if (it != done.constEnd())
            return it.value();
    }
    QString out = applyRules(sql, ctx);
    std::lock_guard<std::mutex> g(memo.lock);
    if (memo.size >= TranslationMemo::kEntries) {
        for (auto& d : memo.done)
            d.clear();
        memo.size = 0;
    }
    if (!done.contains(sql)) {
        done.insert(sql, out);
        ++memo.size;
    }
    return out;
}

bool isPlainIdentifier(const QString& text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool ascii = c.unicode() < 128;
        if (!ascii)
            return false;
        if (c.isDigit()) {
            if (i == 0)
                return false;
        } else if (!c.isLetter() && c != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

} // namespace vo::db
