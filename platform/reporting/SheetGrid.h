#pragma once

#include "platform/reporting/PreparedReport.h"

#include <QList>
#include <algorithm>

namespace zelor::reporting {

// A report laid on a grid of columns and rows, as sheets, delimited text and word
// processors hold it: the columns are the distinct left and right edges of the items,
// a row is the items that start at the same height of a page.
struct SheetGrid {
    struct Cell {
        const ReportItem* item;
        int firstColumn;
        int lastColumn; // inclusive; above firstColumn when the item spans columns
    };
    struct Row {
        int page;
        double top;        // mm from the page's top edge
        double height;     // mm
        QList<Cell> cells; // in column order, never overlapping
    };
    QList<double> edges; // mm from the page's left edge; column i lies between edges i, i+1
    QList<Row> rows;

    int columnCount() const { return std::max(0, int(edges.size()) - 1); }
    double columnWidth(int column) const { return edges[column + 1] - edges[column]; }
};

// withFurniture: keep repeated table headers and page footers (page-faithful formats).
// Rules are kept as cells of their own; text-only formats skip them.
SheetGrid buildSheetGrid(const PreparedReport& report, bool withFurniture);

} // namespace zelor::reporting
