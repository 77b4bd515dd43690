#pragma once

#include <QString>

namespace zelor::cli {

// A SQLite data source in the canonical layout with `records` death certificates of a
// fictional region; the same seed gives the same file. An existing file is replaced.
void writeDemoDatabase(const QString& path, qint64 records, quint64 seed);
// The two empty hand-over tables in the folder (created when missing).
void writeDemoTables(const QString& dir);

} // namespace zelor::cli
