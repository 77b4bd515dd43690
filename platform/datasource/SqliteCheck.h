#pragma once

#include "platform/datasource/Database.h"

#include <QString>

struct sqlite3;

namespace zelor {

// Refuses a damaged SQLite data source whole: its header is checked at every open, and
// PRAGMA quick_check runs once per change of the file. The verdict is remembered in the
// user's cache folder ($XDG_CACHE_HOME/zelor), keyed by the file's device and inode, size,
// time of change and SQLite's change counter. Throws Error naming the file on any finding.
void checkSqliteFile(sqlite3* db, const QString& path, const LoadProgress& progress);

// What to tell the user of a failed SQLite call: a damaged file is named and called damaged.
QString sqliteFailure(sqlite3* db);

} // namespace zelor
