#include "platform/reporting/ui/PageView.h"

#include "platform/reporting/PageRenderer.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace zelor::reporting {

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(p);
}

void PageView::setReport(const PreparedReport* report) {
    m_report = report;
    m_markPage = m_markItem = -1;
    updateSize();
    update();
}

void PageView::setZoom(double zoom) {
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    updateSize();
    update();
}

double PageView::pixelsPerMm() const {
    return m_zoom * logicalDpiX() / 25.4;
}

void PageView::updateSize() {
    int width = 0, height = kGap;
    if (m_report) {
        for (const ReportPage& page : m_report->pages) {
            width = std::max(width, int(std::ceil(page.size.width() * pixelsPerMm())));
            height += int(std::ceil(page.size.height() * pixelsPerMm())) + kGap;
        }
    }
    resize(width + 2 * kGap, height);
}

QRect PageView::pageRect(int page) const {
    if (!m_report || page < 0 || page >= m_report->pages.size())
        return {};
    int top = kGap;
    for (int i = 0; i < page; ++i)
        top += int(std::ceil(m_report->pages[i].size.height() * pixelsPerMm())) + kGap;
    const QSizeF size = m_report->pages[page].size;
    const int w = int(std::ceil(size.width() * pixelsPerMm()));
    const int h = int(std::ceil(size.height() * pixelsPerMm()));
    return {std::max(kGap, (width() - w) / 2), top, w, h};
}

QRect PageView::itemRect(int page, int item) const {
    const QRect where = pageRect(page);
    if (where.isNull() || item < 0 || item >= m_report->pages[page].items.size())
        return {};
    const QRectF mm = m_report->pages[page].items[item].rect;
    const double k = pixelsPerMm();
    return QRectF(where.x() + mm.x() * k, where.y() + mm.y() * k, std::max(1.0, mm.width() * k),
                  std::max(1.0, mm.height() * k))
        .toAlignedRect();
}

int PageView::pageAt(int y) const {
    if (!m_report || m_report->pages.isEmpty())
        return 0;
    for (int i = 0; i < m_report->pages.size(); ++i)
        if (y < pageRect(i).bottom() + kGap)
            return i;
    return int(m_report->pages.size()) - 1;
}

void PageView::setMark(int page, int item) {
    m_markPage = page;
    m_markItem = item;
    update();
}

void PageView::paintEvent(QPaintEvent* event) {
    if (!m_report)
        return;
    QPainter painter(this);
    for (int i = 0; i < m_report->pages.size(); ++i) {
        const QRect where = pageRect(i);
        if (!where.adjusted(0, 0, 4, 4).intersects(event->rect()))
            continue;
        painter.fillRect(where.translated(3, 3), QColor(0x40, 0x40, 0x40));
        painter.fillRect(where, Qt::white);
        painter.save();
        painter.setClipRect(where);
        painter.translate(where.topLeft());
        paintPage(painter, m_report->pages[i], pixelsPerMm(), true);
        painter.restore();
        if (i == m_markPage) {
            const QRect mark = itemRect(m_markPage, m_markItem);
            painter.fillRect(mark, QColor(255, 220, 0, 110));
            painter.setPen(QPen(QColor(230, 120, 0), 2));
            painter.drawRect(mark.adjusted(0, 0, -1, -1));
        }
    }
}

} // namespace zelor::reporting
