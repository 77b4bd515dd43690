#pragma once

#include "platform/reporting/PreparedReport.h"

#include <QPageLayout>

class QPainter;
class QPagedPaintDevice;

namespace zelor::reporting {

// Paints one page with its top-left corner at the painter's origin, pixelsPerMm device
// pixels to the millimetre. A screen gets hairlines one pixel wide; paper and PDF get
// lines 0.2 mm wide.
void paintPage(QPainter& painter, const ReportPage& page, double pixelsPerMm, bool screen);

// A sheet of sizeMm without margins, turned to landscape when wider than tall.
QPageLayout pageLayoutOf(const QSizeF& sizeMm);

// Prints pages first to last (0-based, inclusive) on a printer or PDF writer, each page
// on a sheet of its own size. Throws Error when the device cannot be painted on.
void paintPages(const PreparedReport& report, QPagedPaintDevice& device, int first, int last);

} // namespace zelor::reporting
