#include "platform/reporting/PageRenderer.h"

#include "platform/common/Error.h"
#include "platform/reporting/ChartLayout.h"
#include "platform/reporting/TextMetrics.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace zelor::reporting {

namespace {

QRectF units(const QRectF& mm) {
    return {mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm,
            mm.height() * kUnitsPerMm};
}

} // namespace

QPageLayout pageLayoutOf(const QSizeF& sizeMm) {
    const bool landscape = sizeMm.width() > sizeMm.height();
    const QSizeF portrait = landscape ? sizeMm.transposed() : sizeMm;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void paintPage(QPainter& painter, const ReportPage& page, double pixelsPerMm, bool screen) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, !screen);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(pixelsPerMm / kUnitsPerMm, pixelsPerMm / kUnitsPerMm);
    QPen pen(Qt::black);
    if (screen) {
        pen.setCosmetic(true);
        pen.setWidth(1);
    } else {
        pen.setWidthF(0.2 * kUnitsPerMm);
    }
    for (const ReportItem& item : page.items) {
        const QRectF rect = units(item.rect);
        painter.setPen(pen);
        if (item.kind == ReportItem::Kind::Rule) {
            painter.drawLine(rect.topLeft(), rect.topRight());
            continue;
        }
        if (item.kind == ReportItem::Kind::Chart) {
            if (item.chart)
                paintChart(painter, *item.chart, rect, screen);
            continue;
        }
        if (item.background.isValid())
            painter.fillRect(rect, item.background);
        if (item.frame) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect);
        }
        if (item.text.isEmpty())
            continue;
        const QMarginsF pad = textPadding(item.frame);
        drawWrappedText(painter, rect.marginsRemoved(pad * kUnitsPerMm), item.style, item.text);
    }
    painter.restore();
}

void paintPages(const PreparedReport& report, QPagedPaintDevice& device, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, int(report.pages.size()) - 1);
    if (first > last)
        return;
    device.setPageLayout(pageLayoutOf(report.pages[first].size));
    QPainter painter;
    if (!painter.begin(&device))
        throw Error(QStringLiteral("Не удалось начать печать отчета"));
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            device.setPageLayout(pageLayoutOf(report.pages[i].size));
            device.newPage();
        }
        paintPage(painter, report.pages[i], device.logicalDpiX() / 25.4, false);
    }
    painter.end();
}

} // namespace zelor::reporting
