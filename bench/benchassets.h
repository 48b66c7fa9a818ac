#pragma once
// The data module an asset benchmark runs over: the application's folders and
// the system database in a temporary folder, errors dropped. benchdatamodule is
// also the running data module, with a user profile; a fixture derives from it
// and frees its panels in its own destructor, before the data module goes.

#include "data/datasystem.h"
#include "data/globals.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <memory>

// Roots the application's folders in dir and opens ds's system database there.
inline void openbenchdata(Tdatasystem& ds, const QTemporaryDir& dir)
{
    vo::paths::setRoot(dir.path());
    ds.fdatafolder = dir.filePath(QStringLiteral("data"));
    ds.ferrorproc = [](const QString&, const std::exception*) {};
    ds.opensystemdatabase();
}

// Makes table with the columns (an SQL column list without its brackets) and
// fills it with rows, each a bracketed list of values, in one statement.
inline void benchtable(vo::db::Database* db, const QString& table, const QString& columns, const QStringList& rows)
{
    db->execute(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + columns + QLatin1Char(')'));
    db->execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES ") + rows.join(QLatin1Char(',')));
}

struct benchdatamodule {
    QTemporaryDir dir;
    auserprofileobject profile;
    std::unique_ptr<Tdatasystem> ds;

    benchdatamodule()
    {
        userprofile = &profile;
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        openbenchdata(*ds, dir);
    }
    ~benchdatamodule()
    {
        datasystem = nullptr;
        ds.reset();
        userprofile = nullptr;
    }
    benchdatamodule(const benchdatamodule&) = delete;
    benchdatamodule& operator=(const benchdatamodule&) = delete;
};
