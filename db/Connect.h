#pragma once

#include <QString>

namespace zelor {

// The connection string of both windows' connections. The data source is the bare file name,
// so it resolves against the working directory (or the file the setting ZELOR_DB names).
inline QString connectionString() {
    return QStringLiteral(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=zelor.mdb;Persist Security Info=False;");
}

} // namespace zelor
