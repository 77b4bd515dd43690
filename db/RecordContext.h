#pragma once

#include "platform/common/Error.h"

#include <QString>

namespace zelor {

class RowCells;

// Names the current row of a query over medbase for a message: the database file and the
// record, by its number n and its certificate series and number when it has them, or by
// the person when n itself cannot be read.
QString recordContext(const RowCells& query);

// The message of a value of the current record that does not convert: file, record, field,
// the value and what to do.
Error recordValueError(const RowCells& query, const ValueError& error);

} // namespace zelor
