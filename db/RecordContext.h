#pragma once

#include "platform/common/Error.h"

#include <QString>

namespace zelor {

class Query;
class RowCells;
class RowStream;

// Names the current row of a query over medbase for a message: the database file and the
// record, by its number n and its certificate series and number when it has them, or by
// the person when n itself cannot be read.
QString recordContext(const Query& query);

// The message of a value of the current record that does not convert: file, record, field,
// the value and what to do.
Error recordValueError(const Query& query, const ValueError& error);
// The same for the current row of a stream, or for a row copied out of one.
Error recordValueError(const RowStream& rows, const ValueError& error);
Error recordValueError(const RowCells& row, const QString& databasePath, const ValueError& error);

} // namespace zelor
