#pragma once

#include "platform/reporting/PreparedReport.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace zelor::reporting {

// A save-as format the preview offers. write() replaces the file whole or leaves it as it
// was, and throws Error naming the file when it cannot be written.
class ExportFilter {
public:
    explicit ExportFilter(double scaleX = 1.0, double scaleY = 1.0)
        : m_scaleX(scaleX), m_scaleY(scaleY) {}
    virtual ~ExportFilter() = default;
    ExportFilter(const ExportFilter&) = delete;
    ExportFilter& operator=(const ExportFilter&) = delete;

    virtual QString name() const = 0;
    // Without the dot: "csv".
    virtual QString extension() const = 0;
    virtual void write(const PreparedReport& report, const QString& path) const = 0;

    // How much wider and taller the output is laid out than the report's pages.
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }

private:
    double m_scaleX;
    double m_scaleY;
};

// The program's list of save-as filters, which every preview and the command line offer.
// It starts with the standard ones, so nothing depends on which window is built first;
// PDF is always there.
class ExportFilters {
public:
    static ExportFilters& instance();

    // Replaces a filter of the same extension.
    void add(std::unique_ptr<ExportFilter> filter);
    // The placed filters in order of placing, PDF last.
    QList<const ExportFilter*> all() const;
    // nullptr when no filter writes that extension.
    const ExportFilter* byExtension(const QString& extension) const;
    // Back to PDF alone.
    void reset();

private:
    ExportFilters();
    std::vector<std::unique_ptr<ExportFilter>> m_filters;
    std::unique_ptr<ExportFilter> m_pdf;
};

// Places the standard filters again after a reset: delimited text (";", scale 1.0 x 1.0),
// Excel workbooks and RTF (scale 1.3 x 1.0). Calling it again changes nothing.
void registerStandardExportFilters();

} // namespace zelor::reporting
