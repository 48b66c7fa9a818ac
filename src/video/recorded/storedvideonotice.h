#pragma once
// Stored-video change notices (bus message 23) applied to a local stored-video
// table: one statement per notice, every value bound.

#include <QString>

#include <cstdint>
#include <optional>

namespace vo::db {
class Database;
}

namespace vo::videolist {

// A number of a notice: decimal digits only (surrounding blanks allowed), at
// most max; none otherwise.
std::optional<std::uint64_t> noticenumber(const QString& text, std::uint64_t max = 0xFFFFFFFFu);
// A text column's value: trimmed, an empty text one blank.
QString noticetext(const QString& text);

// What one change notice did to the table.
enum class anoticeresult { ignored, applied, failed };
// Applies a change notice (bus message 23) to the local stored-video table
// with one statement, every value bound.
anoticeresult applystoredvideonotice(vo::db::Database& db, const QString& table, const QString& text);

} // namespace vo::videolist
