#pragma once
// File utilities of the local database.

#include <QString>

// Deletes every file of folder matching mask (ignoring case) and, when
// deletefolders is true, every matching sub-folder with its contents. Errors are
// ignored.
void cleanupfiles(const QString& folder, const QString& mask, bool deletefolders);
