#pragma once
// The program's vocabulary for the local SQL database: per-thread connections,
// single statements, tables built from a structure statement and filled from
// dataset XML, in-memory tables, the structure statement of a dataset, and
// refreshing the open datasets of a table after a change.

#include "data/faultlog.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

namespace vo::db {
class Database;
class Dataset;
class Query;
class Table;
} // namespace vo::db

// Error callback of the database routines (the same form as every error
// callback); routines call it only when it is assigned.
using auniversaldberrorwrite = auniversalerrorwrite;
// Error event of the dataset XML import: one call per record or value refused.
using aimporterrorevent = std::function<void(const QString& textstr)>;

// Target databases of structure statements.
enum targetexportdb : std::uint8_t { tedbabsolute = 0, tedbmysql = 1, tedbsqlite = 2 };

// One thread's own access to a database file: its own connection with its own
// database name, and the queries and tables bound to it.
class athreadabsdataset {
public:
    athreadabsdataset(const vo::db::Database* model, int notables, int noqueries,
                      auniversaldberrorwrite perrorproc = {});
    ~athreadabsdataset();
    athreadabsdataset(const athreadabsdataset&) = delete;
    athreadabsdataset& operator=(const athreadabsdataset&) = delete;

    // Query or table n (0-based); nullptr when n is not below their number.
    vo::db::Query* getsql(int n) const;
    vo::db::Table* gettable(int n) const;

    bool factive = false;
    vo::db::Database* fsystemdb = nullptr;
    QList<vo::db::Query*> fsqllist;
    QList<vo::db::Table*> fcmdlist;
    QString ferrormsg;
    auniversaldberrorwrite ferrorproc;
};

// Runs one statement on the query (closing it first). Throws vo::db::DbError with
// "executeSQL Absolute [step] : " + the engine's message; step 0 before running,
// 1 when running failed.
void executeSQL(vo::db::Query* query, const QString& statement);
// As executeSQL, for a statement that comes from outside (service, package): it
// runs with ATTACH, DETACH, PRAGMA and extension loading refused.
void executeoutsideSQL(vo::db::Query* query, const QString& statement);

// Opens the query on the statement; false (and two calls of the callback) on failure.
bool opensqlquery(vo::db::Query* query, const QString& statement, const auniversaldberrorwrite& perrorproc = {});

// "CREATE TABLE IF NOT EXISTS name (fields)" for the dataset's fields, or
// "[ERROR]" + fields when a field has no column type for the target.
QString exportdbstructure(const vo::db::Dataset* dataset, targetexportdb target, const QString& tablename,
                          const QString& largeintlist);

bool populateabsolutedbtable(const vo::db::Database* database, const QString& tablename, const QString& structure,
                             bool droptable, bool cleartable, const QByteArray& data, const QString& indexlist,
                             const aimporterrorevent& importerror = {}, const auniversaldberrorwrite& perrorproc = {});
bool populateabsolutememorytable(const QString& tablename, const QString& structure, const QString& indexlist,
                                 bool droptable, bool cleartable, const QByteArray& data,
                                 const aimporterrorevent& importerror = {},
                                 const auniversaldberrorwrite& perrorproc = {});
void buildabsolutememorytable(const QString& tablename, const QString& fieldlist,
                              const auniversaldberrorwrite& perrorproc = {});
void removeabsolutememorytable(const QString& tablename, const auniversaldberrorwrite& perrorproc = {});

// Reopens every open dataset of the database that reads one of the tables
// (comma-separated names), keeping its current record. Datasets living on
// another thread than the caller are refreshed on their own thread.
void refreshalltables(vo::db::Database* database, const QString& tables, bool disablecontrols);
void refreshatable(vo::db::Query* query);
// True when the query reads the table (matching rule of refreshalltables).
bool queryreadstable(const QString& sql, const QString& table);

// True when the dBASE file has a field of that name (ignoring case).
bool dbffieldexists(const QString& filename, const QString& fieldname);
