#pragma once

#include <QList>
#include <QString>

namespace zelor {

namespace dbase {
class DbfTable;
}

// How many earlier hand-overs are kept.
inline constexpr int kPreviousExportsKept = 10;

// $XDG_DATA_HOME/zelor/previous-exports (by default ~/.local/share/zelor/previous-exports).
QString previousExportsDirectory();

// Before hand-over tables are emptied: the ones that hold rows are kept in a new folder of
// previousExportsDirectory() named by the date and time of their last change, each under its
// own name and with its time; only the newest kPreviousExportsKept folders stay. Throws,
// naming the folder, when a copy cannot be made: the tables must then not be emptied.
// Returns the folder, or an empty text when every table was empty.
QString keepPreviousExport(const QList<dbase::DbfTable*>& tables);

} // namespace zelor
