#pragma once
// Folder chores.

#include <QString>

// Deletes every file of folder matching mask (case-insensitive wildcards), except
// special files (devices, pipes, sockets); with withfolders also every matching
// sub-folder with all its contents. Failures end the clean-up silently.
void cleanupfiles(const QString& folder, const QString& mask, bool withfolders);

// The folder without its trailing separators ("/" or "\\"); a lone "/" stays.
QString stripTrailingSeparators(QString folder);

// Special folders the program asks for by their Windows id.
enum : int {
    CSIDL_PERSONAL = 0x0005,
    CSIDL_APPDATA = 0x001A,
    CSIDL_LOCAL_APPDATA = 0x001C,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_COMMON_DOCUMENTS = 0x002E,
};
// The folder standing for a special-folder id ("" for an unknown id); with
// create it is made when missing.
QString GetSpecialFolder(int csidl, bool create);
