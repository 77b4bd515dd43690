#pragma once

#include <QString>
#include <QStringList>

namespace zelor {

// The canonical SQLite layout of the mortality database.
const char* schemaSql();

// How a column of the layout reads, beyond its storage type.
enum class ColumnKind { Plain, Date, YesNo, Code };
ColumnKind columnKind(const QString& table, const QString& column);

// The tables of the layout and their columns, in their order.
QStringList schemaTables();
QStringList schemaColumns(const QString& table);

} // namespace zelor
