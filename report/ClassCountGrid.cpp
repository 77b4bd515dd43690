/*
 * Maps report cells to slots of one flat, range-checked array and passes the nonzero sums on to
 * another grid.
 */
#include "report/ClassCountGrid.h"

#include "platform/common/Error.h"

namespace zelor {

size_t ClassCounts::index(int row, int column) {
    if (row < kFirstRow || row > kLastRow || column < kAllAgesColumn || column > kLastAgeColumn)
        throw Error(
            QStringLiteral("Нет счётчика отчёта в строке %1, столбце %2").arg(row).arg(column));
    // Row by row, six slots each: row 8, column 5 gives 1 * 6 + 2 = 8.
    return size_t((row - kFirstRow) * kColumns + (column - kAllAgesColumn));
}

// Column 3 is left out; a second call would add everything again.
void ClassCounts::addTo(ClassCountGrid& out) const {
    for (int row = kFirstRow; row <= kLastRow; ++row)
        for (int column = kFirstAgeColumn; column <= kLastAgeColumn; ++column)
            if (const qint64 n = value(row, column))
                out.add(row, column, n);
}

} // namespace zelor
