#pragma once
// Stored-video changes (bus message 23) applied to the stored-video copy of a
// movement package: its request list and its files under the package's table
// prefix. The message comes from server notices, so every number must be a
// number and every value is bound.

#include <QString>

#include <cstdint>

namespace vo::db {
class Database;
}

namespace movementstoredvideo {

enum class aupdateresult {
    ignored, // nothing changed: no refresh
    applied, // the tables changed (or may have): the stored-video panels refresh
    failed,  // a statement failed (logged): no refresh
};

// Applies the change text to prefix + "_videoreflist" and prefix + "_videofiles";
// userid is the logged-on user (new channels only reach the user's own requests).
aupdateresult storedvideoupdate(vo::db::Database& db, const QString& prefix, const QString& text, std::uint32_t userid);

} // namespace movementstoredvideo
