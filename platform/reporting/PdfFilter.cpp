#include "platform/reporting/PdfFilter.h"

#include "platform/common/Error.h"
#include "platform/common/SaveFile.h"
#include "platform/reporting/PageRenderer.h"

#include <QGuiApplication>
#include <QPdfWriter>

namespace zelor::reporting {

QString PdfFilter::name() const {
    return QStringLiteral("Документ PDF");
}

QString PdfFilter::extension() const {
    return QStringLiteral("pdf");
}

void PdfFilter::write(const PreparedReport& report, const QString& path) const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(writeErrorMessage(path, QStringLiteral("для PDF нужны шрифты графической "
                                                           "среды (QT_QPA_PLATFORM=offscreen)")));
    writeFileAtomically(path, [&](QIODevice& file) {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("zelor"));
        paintPages(report, writer, 0, int(report.pages.size()) - 1);
    });
}

} // namespace zelor::reporting
