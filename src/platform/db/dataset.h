#pragma once
// Datasets over the SQLite layer: a Query (one SELECT) or a Table (every row of
// one table) read into memory when opened, with typed fields, 1-based record
// navigation and bookmarks. Each dataset registers with its Database so that
// refreshing after a change can find every open dataset of a table. A dataset
// announces new contents (stateChanged) and a moved current record
// (recordChanged) unless its controls are disabled.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

namespace vo::db {

class Database;
class Statement;

// Field data types; the numbers are the type numbers shown in messages.
enum class FieldType : int {
    Unknown = 0,
    String = 1,
    Smallint = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    BCD = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Bytes = 12,
    VarBytes = 13,
    AutoInc = 14,
    Blob = 15,
    Memo = 16,
    Graphic = 17,
    FixedChar = 23,
    WideString = 24,
    Largeint = 25,
    LongWord = 42,
    Shortint = 43,
    Byte = 44,
    Extended = 45,
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;   // characters for the string types, else 0
};

// The field type a declared column type stands for ("VARCHAR(20)" -> String, 20).
FieldDef fieldDefFromDeclaredType(const QString& name, const QString& declared);
// True for the types whose values are text.
bool isTextType(FieldType t);
bool isIntegerType(FieldType t);
bool isFloatType(FieldType t);

class Dataset;

// The value of one column in the current record of its dataset.
class Field {
public:
    const QString& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    int index() const { return m_index; }
    const FieldDef& def() const { return m_def; }

    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    qint64 asLargeInt() const;
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

private:
    friend class Dataset;
    Field(const Dataset* owner, int index, FieldDef def) : m_owner(owner), m_index(index), m_def(std::move(def)) {}
    const Dataset* m_owner;
    int m_index;
    FieldDef m_def;
};

// A remembered record: its number and its values, so that after a reopen the
// same row can be found again.
struct Bookmark {
    int recNo = 0;
    QVector<QVariant> values;
    bool isNull() const { return recNo == 0; }
};

class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(Database* db, QObject* parent = nullptr);
    ~Dataset() override;

    Database* database() const { return m_db; }
    // Tag 255 keeps a dataset out of refreshes after table changes.
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The dataset addresses the in-memory catalogue.
    bool inMemory() const { return m_inMemory; }
    void setInMemory(bool on) { m_inMemory = on; }

    // Reads every row. Throws DbError (the dataset stays closed).
    void open();
    void close();
    bool active() const { return m_active; }
    void setActive(bool on);
    // Closes and reopens, keeping the current record when it is still there.
    void refresh();

    int recordCount() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // 1-based current record; 0 when empty or closed.
    int recNo() const { return m_recNo; }
    // Moves to record n (1-based); false when out of range.
    bool setRecNo(int n);
    void first();
    void last();
    void next();    // past the last record sets eof
    void prior();   // before the first sets bof
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }

    int fieldCount() const { return static_cast<int>(m_defs.size()); }
    const QList<FieldDef>& fieldDefs() const { return m_defs; }
    // Field of the current record by position or name (ignoring case); nullptr
    // when there is none.
    const Field* field(int i) const;
    const Field* findField(const QString& name) const;
    int fieldIndex(const QString& name) const;
    // Direct cell access for views: 1-based record, 0-based column.
    QVariant cell(int recNo, int column) const;

    Bookmark getBookmark() const;
    bool bookmarkValid(const Bookmark& b) const;
    bool gotoBookmark(const Bookmark& b);

    // Nested: announcements resume when every disable is matched by an enable,
    // with one stateChanged.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

signals:
    void stateChanged();
    void recordChanged(int recNo);

protected:
    // The statement that reads the dataset's rows.
    virtual QString selectStatement() const = 0;
    virtual void bindParameters(Statement&) const {}
    void detachDatabase() { m_db = nullptr; }
    friend class Database;

private:
    int findBookmarkRow(const Bookmark& b) const;
    void moveTo(int n);
    void announceState();

    Database* m_db;
    int m_tag = 0;
    bool m_inMemory = false;
    bool m_active = false;
    int m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;
    int m_disabled = 0;
    QList<FieldDef> m_defs;
    QList<Field> m_fields;
    QVector<QVector<QVariant>> m_rows;
    friend class Field;
};

// A dataset of one SQL statement. open() reads its rows; execSQL() runs a
// statement that returns none.
class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(Database* db, QObject* parent = nullptr) : Dataset(db, parent) {}
    void setSQL(const QString& sql) { m_sql = sql; }
    QString sql() const { return m_sql; }
    // Parameters by 1-based position or by name (":name"); QByteArray binds as BLOB.
    void setParam(int index, const QVariant& value);
    void setParam(const QString& name, const QVariant& value);
    void clearParams();
    // Runs the statement; returns the rows changed. Throws DbError.
    int execSQL();
    int rowsAffected() const { return m_rowsAffected; }

protected:
    QString selectStatement() const override { return m_sql; }
    void bindParameters(Statement& st) const override;

private:
    QString m_sql;
    QList<QPair<int, QVariant>> m_posParams;
    QList<QPair<QString, QVariant>> m_namedParams;
    int m_rowsAffected = 0;
};

// A dataset of every row of one table, in insertion order.
class Table : public Dataset {
    Q_OBJECT
public:
    explicit Table(Database* db, QObject* parent = nullptr) : Dataset(db, parent) {}
    void setTableName(const QString& name) { m_tableName = name; }
    QString tableName() const { return m_tableName; }
    bool exists() const;
    // Drops every index of the table.
    void deleteAllIndexes();
    // Column definitions of the table as stored (also while closed).
    QList<FieldDef> tableFieldDefs() const;

protected:
    QString selectStatement() const override;

private:
    QString qualifiedName() const;
    QString m_tableName;
};

} // namespace vo::db
