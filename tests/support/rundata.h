#pragma once
// The running data module of a test: the application's folders rooted in a
// temporary folder, the system database opened there, errors dropped.

#include "data/datasystem.h"
#include "data/globals.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"

#include <QString>
#include <QTemporaryDir>

#include <exception>

inline void openrunningdata(Tdatasystem& ds, const QTemporaryDir& dir)
{
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    ds.fdatafolder = dir.filePath(QStringLiteral("data"));
    ds.ferrorproc = [](const QString&, const std::exception*) {};
    ds.opensystemdatabase();
    datasystem = &ds;
}
