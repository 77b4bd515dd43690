#pragma once

#include "platform/reporting/PreparedReport.h"

#include <QWidget>

namespace zelor::reporting {

// The pages of a report one under another, at a zoom, with one item marked (a found text).
class PageView : public QWidget {
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);

    void setReport(const PreparedReport* report);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    double pixelsPerMm() const;

    // Where a page and an item lie in this widget.
    QRect pageRect(int page) const;
    QRect itemRect(int page, int item) const;
    // The page shown at a height of this widget.
    int pageAt(int y) const;

    void setMark(int page, int item);
    int markedPage() const { return m_markPage; }
    int markedItem() const { return m_markItem; }

    static constexpr int kGap = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSize();

    const PreparedReport* m_report = nullptr;
    double m_zoom = 1.0;
    int m_markPage = -1;
    int m_markItem = -1;
};

} // namespace zelor::reporting
