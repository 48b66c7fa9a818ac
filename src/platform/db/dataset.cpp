/*
 * Reads the whole result of a statement into memory and serves it as typed fields, a movable
 * current record and bookmarks. Opening steps a Statement to its end, types each column from its
 * declared type or else from its values, and then replaces rows, definitions and fields together.
 * A Field holds no value: it asks its dataset for the cell at the current record, so moving the
 * record changes what each field returns. Announcements stay silent while controls are disabled,
 * and the last enableControls() makes up for them. Query supplies SQL and parameters; Table builds
 * its SELECT from a table name.
 */
#include "platform/db/dataset.h"

#include "platform/db/sqlitedb.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <mutex>

namespace vo::db {

namespace {

// Only the first word of the declared type decides: "varchar( 20 )" is upper-cased and gives
// VARCHAR with size 20, and "DOUBLE PRECISION" is matched as DOUBLE. The name stays empty because
// the result is cached for all columns declared this way.
FieldDef fieldDefOfType(const QString& declared)
{
    FieldDef def;
    const QString up = declared.trimmed().toUpper();
    // Takes the digits right after the parenthesis, so "NUMERIC(10,2)" gives 10; that number is
    // then dropped, since only the string types with a length store it.
    static const QRegularExpression sizeRe(QStringLiteral(R"(\(\s*(\d+))"));
    const auto sm = sizeRe.match(up);
    const int size = sm.hasMatch() ? sm.captured(1).toInt() : 0;
    const QString base = up.section(QLatin1Char('('), 0, 0).trimmed();
    const QString head = base.section(QLatin1Char(' '), 0, 0);
    if (up.isEmpty()) {
        def.type = FieldType::Unknown;
    } else if (head == QLatin1String("WIDESTRING")) {
        def.type = FieldType::WideString;
        def.size = size;
    } else if (head == QLatin1String("VARCHAR") || head == QLatin1String("NVARCHAR") || head == QLatin1String("VARCHAR2")) {
        def.type = FieldType::String;
        def.size = size;
    } else if (head == QLatin1String("CHAR") || head == QLatin1String("NCHAR") || head == QLatin1String("CHARACTER")) {
        def.type = FieldType::FixedChar;
        def.size = size;
    } else if (head == QLatin1String("MEMO") || head == QLatin1String("TEXT") || head == QLatin1String("CLOB")) {
        def.type = FieldType::Memo;
    } else if (head == QLatin1String("SMALLINT") || head == QLatin1String("TINYINT")) {
        def.type = FieldType::Smallint;
    } else if (head == QLatin1String("INTEGER") || head == QLatin1String("INT")) {
        def.type = FieldType::Integer;
    } else if (head == QLatin1String("LARGEINT") || head == QLatin1String("BIGINT")) {
        def.type = FieldType::Largeint;
    } else if (head == QLatin1String("WORD")) {
        def.type = FieldType::Word;
    } else if (head == QLatin1String("BOOL") || head == QLatin1String("BOOLEAN")) {
        def.type = FieldType::Boolean;
    } else if (head == QLatin1String("FLOAT") || head == QLatin1String("DOUBLE") || head == QLatin1String("REAL")
               || head == QLatin1String("NUMERIC")) {
        def.type = FieldType::Float;
    } else if (head == QLatin1String("EXTENDED")) {
        def.type = FieldType::Extended;
    } else if (head == QLatin1String("BLOB")) {
        def.type = FieldType::Blob;
    } else if (head == QLatin1String("BYTE")) {
        def.type = FieldType::Byte;
    } else if (head == QLatin1String("DATE")) {
        def.type = FieldType::Date;
    } else if (head == QLatin1String("TIME")) {
        def.type = FieldType::Time;
    } else if (head == QLatin1String("DATETIME") || head == QLatin1String("TIMESTAMP")) {
        def.type = FieldType::DateTime;
    } else {
        def.type = FieldType::Unknown;
    }
    return def;
}

// The few declared types of the program's tables are read for every column of
// every dataset opened: each is worked out once. Never destroyed, so a dataset
// opened at the end of the process still finds it.
struct DeclaredTypes {
    // Upper bound of the cache. Entries can be worked out again at any time, so a full cache is
    // simply emptied.
    static constexpr qsizetype kEntries = 512;
    std::mutex lock;
    QHash<QString, FieldDef> known;
};

DeclaredTypes& declaredTypes()
{
    // Only the reference is static and the object lives on the heap, so no destructor runs at
    // exit; the language makes this first initialisation thread-safe.
    static DeclaredTypes& types = *new DeclaredTypes;
    return types;
}

} // namespace

// The cache key is the declared text as written, so "INTEGER" and "integer" take two entries with
// equal definitions. The lock is not held while a new type is worked out: two threads may both
// compute it, and the later insert just replaces an equal value.
FieldDef fieldDefFromDeclaredType(const QString& name, const QString& declared)
{
    DeclaredTypes& types = declaredTypes();
    FieldDef def;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(types.lock);
        const auto it = types.known.constFind(declared);
        if (it != types.known.constEnd()) {
            def = it.value();
            found = true;
        }
    }
    if (!found) {
        def = fieldDefOfType(declared);
        std::lock_guard<std::mutex> g(types.lock);
        if (types.known.size() >= DeclaredTypes::kEntries)
            types.known.clear();
        types.known.insert(declared, def);
    }
    // Set on the copy after the insert, so that one column's name never gets into the shared
    // entry.
    def.name = name;
    return def;
}

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString || t == FieldType::Memo;
}

bool isIntegerType(FieldType t)
{
    // Boolean counts as an integer type here; the XML import relies on this to turn "true" and
    // "false" into 1 and 0.
    switch (t) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Boolean:
    case FieldType::AutoInc:
    case FieldType::Largeint:
    case FieldType::LongWord:
    case FieldType::Shortint:
    case FieldType::Byte:
        return true;
    default:
        return false;
    }
}

bool isFloatType(FieldType t)
{
    return t == FieldType::Float || t == FieldType::Extended || t == FieldType::Currency || t == FieldType::BCD;
}

// ---------------------------------------------------------------- Field

QVariant Field::value() const
{
    // Read anew at each call. Without a current record recNo() is 0 and cell() returns an invalid
    // QVariant, so isNull() is true and the conversions below give empty text, 0 or false.
    return m_owner->cell(m_owner->recNo(), m_index);
}

bool Field::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    // Uses the fewest digits that read back to the same double, so 0.1 becomes "0.1".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    // Text is tried as "true", then as a whole number, then as a decimal cut towards zero: "TRUE"
    // gives 1, " 42 " gives 42, "12.7" gives 12 and "abc" gives 0.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok ? n : static_cast<qint64>(s.toDouble());
    }
    return v.toLongLong();
}

int Field::asInteger() const
{
    return static_cast<int>(asLargeInt());
}

double Field::asFloat() const
{
    return value().toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    // For text only "true" in any case and exactly "1" count as true, so the text "2" is false
    // while the number 2 is true.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    return v.toLongLong() != 0;
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(Database* db, QObject* parent) : QObject(parent), m_db(db)
{
    if (m_db)
        m_db->registerDataset(this);
}

Dataset::~Dataset()
{
    // The pointer is null once detachDatabase() has run, and then no unregistering is done.
    if (m_db)
        m_db->unregisterDataset(this);
}

// Everything that can throw DbError works on local variables, and the members are replaced
// afterwards, so a failure leaves the dataset closed. An active dataset announces twice, once for
// the close and once for the new rows, unless controls are disabled as in refresh().
void Dataset::open()
{
    if (!m_db)
        throw DbError(QStringLiteral("Dataset has no database"));
    if (m_active)
        close();
    Statement st(*m_db, selectStatement(), m_inMemory);
    bindParameters(st);
    QVector<QVector<QVariant>> rows;
    // Columns are read after the first step: it prepares the statement again
    // when another connection changed the schema since this one last read it.
    bool more = st.step();
    const int cols = st.columnCount();
    for (; more; more = st.step()) {
        QVector<QVariant> row(cols);
        for (int c = 0; c < cols; ++c)
            row[c] = st.column(c);
        rows.push_back(std::move(row));
    }
    QList<FieldDef> defs;
    defs.reserve(cols);
    for (int c = 0; c < cols; ++c) {
        FieldDef def = fieldDefFromDeclaredType(st.columnName(c), st.declaredType(c));
        if (def.type == FieldType::Unknown) {
            // An expression column has no declared type: take the kind of its values.
            for (const auto& r : rows) {
                switch (r[c].typeId()) {
                case QMetaType::LongLong: def.type = FieldType::Largeint; break;
                case QMetaType::Double: def.type = FieldType::Float; break;
                case QMetaType::QString: def.type = FieldType::Memo; break;
                case QMetaType::QByteArray: def.type = FieldType::Blob; break;
                // A NULL tells nothing about the column, so the next row is tried; the break after
                // the switch ends the search at the first value of a known kind. With no rows or
                // only NULLs the type stays Unknown.
                default: continue;
                }
                break;
            }
        }
        defs << def;
    }
    m_defs = defs;
    // Pointers returned by field() and findField() point into this list, so they must not be kept
    // across an open().
    m_fields.clear();
    m_fields.reserve(cols);
    for (int c = 0; c < cols; ++c)
        m_fields.append(Field(this, c, m_defs.at(c)));
    m_rows = std::move(rows);
    m_active = true;
    // The first record is current at once, with bof set as well; an empty result has record 0 and
    // both flags set. No recordChanged follows, as stateChanged covers the new position too.
    m_recNo = m_rows.isEmpty() ? 0 : 1;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    announceState();
}

void Dataset::close()
{
    if (!m_active)
        return;
    // Definitions and fields are kept: after a close fieldDefs() still describes the last columns,
    // while each field reads as null.
    m_active = false;
    m_rows.clear();
    m_recNo = 0;
    m_bof = m_eof = true;
    announceState();
}

void Dataset::setActive(bool on)
{
    if (on)
        open();
    else
        close();
}

void Dataset::refresh()
{
    if (!m_active)
        return;
    // Must be taken before open() replaces the rows. Disabling controls then hides the close, the
    // open and the move, so listeners hear only the final state.
    const Bookmark b = getBookmark();
    disableControls();
    try {
        open();
        if (!gotoBookmark(b))
            first();
    } catch (...) {
        // A failure must match the disable too, or announcements would stay off for good; this
        // call also tells listeners that the dataset is now closed.
        enableControls();
        throw;
    }
    enableControls();
}

bool Dataset::setRecNo(int n)
{
    if (n < 1 || n > recordCount())
        return false;
    // Landing on the first or last record this way sets neither flag, unlike first() and last(). A
    // number out of range leaves flags and position alone.
    m_bof = m_eof = false;
    moveTo(n);
    return true;
}

void Dataset::first()
{
    // The flags are set before moveTo(), because it emits recordChanged and a receiver may ask for
    // bof() or eof().
    m_bof = true;
    m_eof = m_rows.isEmpty();
    moveTo(m_rows.isEmpty() ? 0 : 1);
}

void Dataset::last()
{
    m_eof = true;
    m_bof = m_rows.isEmpty();
    moveTo(recordCount());
}

// Only a step tried from the last record sets eof. With 3 rows, three calls from record 1 go to 2,
// go to 3, and then set eof with 3 still current, so a loop on !eof() visits the last record too.
void Dataset::next()
{
    m_bof = false;
    if (m_recNo < recordCount()) {
        m_eof = false;
        moveTo(m_recNo + 1);
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    m_eof = false;
    if (m_recNo > 1) {
        m_bof = false;
        moveTo(m_recNo - 1);
    } else {
        // Record 1 stays current and no signal is sent; only bof tells that there was nothing
        // before it.
        m_bof = true;
    }
}

void Dataset::moveTo(int n)
{
    if (n == m_recNo)
        return;
    m_recNo = n;
    if (!controlsDisabled())
        emit recordChanged(n);
}

const Field* Dataset::field(int i) const
{
    if (i < 0 || i >= m_fields.size())
        return nullptr;
    return &m_fields.at(i);
}

int Dataset::fieldIndex(const QString& name) const
{
    // The first match wins when a statement returns two columns of the same name; -1 makes field()
    // return nullptr.
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const Field* Dataset::findField(const QString& name) const
{
    return field(fieldIndex(name));
}

QVariant Dataset::cell(int recNo, int column) const
{
    // Field::value() relies on this check, since it passes record 0 for an empty or closed
    // dataset.
    if (recNo < 1 || recNo > m_rows.size())
        return {};
    const auto& row = m_rows.at(recNo - 1);
    if (column < 0 || column >= row.size())
        return {};
    return row.at(column);
}

Bookmark Dataset::getBookmark() const
{
    Bookmark b;
    if (m_recNo >= 1 && m_recNo <= m_rows.size()) {
        b.recNo = m_recNo;
        b.values = m_rows.at(m_recNo - 1);
    }
    return b;
}

int Dataset::findBookmarkRow(const Bookmark& b) const
{
    if (b.isNull() || !m_active)
        return 0;
    // Trying the old place first avoids the scan and keeps the exact record when several rows are
    // identical.
    if (b.recNo <= m_rows.size() && m_rows.at(b.recNo - 1) == b.values)
        return b.recNo;
    // The row moved: the match nearest to where it was.
    int best = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) != b.values)
            continue;
        // For a bookmark at 5 and equal rows at 2 and 9 the distances are 3 and 4, so 2 is taken.
        // On a tie the lower record stays, because only a smaller distance replaces it.
        if (best == 0 || qAbs(i + 1 - b.recNo) < qAbs(best - b.recNo))
            best = i + 1;
    }
    return best;
}

bool Dataset::bookmarkValid(const Bookmark& b) const
{
    return findBookmarkRow(b) > 0;
}

bool Dataset::gotoBookmark(const Bookmark& b)
{
    const int n = findBookmarkRow(b);
    if (n == 0)
        return false;
    return setRecNo(n);
}

void Dataset::disableControls()
{
    ++m_disabled;
}

void Dataset::enableControls()
{
    // An enable without a disable is ignored, so the counter never goes below zero.
    if (m_disabled == 0)
        return;
    if (--m_disabled == 0) {
        // Both signals are sent even if nothing changed, since what happened while disabled is not
        // recorded.
        emit stateChanged();
        emit recordChanged(m_recNo);
    }
}

void Dataset::announceState()
{
    if (!controlsDisabled())
        emit stateChanged();
}

// ---------------------------------------------------------------- Query

void Query::setParam(int index, const QVariant& value)
{
    // A value set again replaces the old one. Parameters outlive setSQL() and each run, until
    // clearParams().
    for (auto& p : m_posParams)
        if (p.first == index) {
            p.second = value;
            return;
        }
    m_posParams.append({index, value});
}

void Query::setParam(const QString& name, const QVariant& value)
{
    for (auto& p : m_namedParams)
        if (p.first == name) {
            p.second = value;
            return;
        }
    m_namedParams.append({name, value});
}

void Query::clearParams()
{
    m_posParams.clear();
    m_namedParams.clear();
}

void Query::bindParameters(Statement& st) const
{
    for (const auto& p : m_posParams)
        st.bind(p.first, p.second);
    for (const auto& p : m_namedParams)
        st.bind(p.first, p.second);
}

int Query::execSQL()
{
    if (!database())
        throw DbError(QStringLiteral("Query has no database"));
    Statement st(*database(), m_sql, inMemory());
    bindParameters(st);
    // Rows the statement returns are dropped; stepping to the end is what completes it. The rows
    // held from open() are not touched.
    while (st.step()) {
    }
    m_rowsAffected = st.changes();
    return m_rowsAffected;
}

// ---------------------------------------------------------------- Table

QString Table::qualifiedName() const
{
    // An in-memory table gets the prefix only when the database is not itself memory-only.
    // importDatasetXml() makes the same choice for its INSERT, so the two must agree.
    const bool mem = inMemory() && database() && !database()->memoryOnly();
    return (mem ? QStringLiteral("mem.") : QString()) + quoteIdentifier(m_tableName);
}

QString Table::selectStatement() const
{
    return QStringLiteral("SELECT * FROM ") + qualifiedName();
}

bool Table::exists() const
{
    return database() && database()->tableExists(m_tableName, inMemory());
}

void Table::deleteAllIndexes()
{
    if (!database())
        throw DbError(QStringLiteral("Table has no database"));
    database()->dropIndexes(m_tableName, inMemory());
}

QList<FieldDef> Table::tableFieldDefs() const
{
    QList<FieldDef> defs;
    if (!database())
        return defs;
    // LIMIT 0 describes the columns without reading a row. A type not recognised stays Unknown
    // here, as there are no values to judge by.
    Statement st(*database(), QStringLiteral("SELECT * FROM ") + qualifiedName() + QStringLiteral(" LIMIT 0"));
    // Preparing alone may use a schema this connection read earlier; the step
    // checks it and prepares again when another connection changed the table.
    st.step();
    for (int c = 0; c < st.columnCount(); ++c)
        defs << fieldDefFromDeclaredType(st.columnName(c), st.declaredType(c));
    return defs;
}

} // namespace vo::db
