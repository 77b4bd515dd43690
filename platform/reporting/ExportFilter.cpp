#include "platform/reporting/ExportFilter.h"

#include "platform/reporting/CsvFilter.h"
#include "platform/reporting/PdfFilter.h"
#include "platform/reporting/RtfFilter.h"
#include "platform/reporting/XlsxFilter.h"

namespace zelor::reporting {

namespace {

void placeStandardFilters(ExportFilters& filters) {
    filters.add(std::make_unique<CsvFilter>(QLatin1Char(';'), 1.0, 1.0));
    filters.add(std::make_unique<XlsxFilter>());
    filters.add(std::make_unique<RtfFilter>(1.3, 1.0));
}

} // namespace

ExportFilters::ExportFilters() : m_pdf(std::make_unique<PdfFilter>()) {
    placeStandardFilters(*this);
}

ExportFilters& ExportFilters::instance() {
    static ExportFilters filters;
    return filters;
}

void ExportFilters::add(std::unique_ptr<ExportFilter> filter) {
    if (!filter)
        return;
    for (auto& placed : m_filters) {
        if (placed->extension().compare(filter->extension(), Qt::CaseInsensitive) == 0) {
            placed = std::move(filter);
            return;
        }
    }
    m_filters.push_back(std::move(filter));
}

QList<const ExportFilter*> ExportFilters::all() const {
    QList<const ExportFilter*> out;
    for (const auto& filter : m_filters)
        if (filter->extension().compare(m_pdf->extension(), Qt::CaseInsensitive) != 0)
            out.append(filter.get());
    out.append(m_pdf.get());
    return out;
}

const ExportFilter* ExportFilters::byExtension(const QString& extension) const {
    QString wanted = extension;
    if (wanted.startsWith(QLatin1Char('.')))
        wanted.remove(0, 1);
    for (const ExportFilter* filter : all())
        if (filter->extension().compare(wanted, Qt::CaseInsensitive) == 0)
            return filter;
    return nullptr;
}

void ExportFilters::reset() {
    m_filters.clear();
}

void registerStandardExportFilters() {
    placeStandardFilters(ExportFilters::instance());
}

} // namespace zelor::reporting
