#include "platform/reporting/ReportComponent.h"

#include "platform/reporting/ChartBuilder.h"
#include "platform/reporting/ReportPreview.h"

#include "platform/common/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace zelor::reporting {

ReportComponent::ReportComponent() {
    m_template.fileName = QStringLiteral("отчет");
}

void ReportComponent::loadFromFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw MissingFileError(
            QStringLiteral("Нет шаблона отчета %1: положите его в папку %2")
                .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Шаблон отчета %1 не читается: %2")
                .arg(QDir::toNativeSeparators(info.absoluteFilePath()), file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Templates edited in a Windows editor may come in its Cyrillic code page.
    if (utf8.hasError()) {
        QStringDecoder cp1251("windows-1251");
        if (cp1251.isValid())
            text = cp1251(bytes);
    }
    m_template = parseTemplate(text, path);
}

void ReportComponent::setDataLink(const QString& name, const DataLink* link) {
    if (link)
        m_links.insert(name, link);
    else
        m_links.remove(name);
}

bool ReportComponent::prepare(BuildProgress* progress) {
    std::optional<PreparedReport> built = buildReport(m_template, m_variables, m_links, progress);
    if (!built)
        return false;
    m_prepared = std::move(*built);
    return true;
}

QList<SizedChart> ReportComponent::charts() const {
    const PageSetup& page = m_template.page;
    const double width = page.size.width() - page.margins.left() - page.margins.right();
    const double height = page.size.height() - page.margins.top() - page.margins.bottom();
    QList<SizedChart> out;
    for (const Element& element : m_template.elements)
        if (const auto* chart = std::get_if<ChartElement>(&element.value))
            out.append({buildChart(*chart, m_template.fileName, m_variables, m_links),
                        QSizeF(width, std::min(chart->height, height))});
    return out;
}

bool ReportComponent::showReport(ReportPreview& preview, QWidget* parent) {
    std::unique_ptr<BuildProgress> progress = preview.buildProgress(parent);
    if (!prepare(progress.get()))
        return false;
    progress.reset();
    preview.show(m_prepared, parent);
    return true;
}

} // namespace zelor::reporting
