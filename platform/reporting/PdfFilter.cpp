#include "platform/reporting/PdfFilter.h"

#include "platform/common/Error.h"
#include "platform/reporting/PageRenderer.h"
#include "platform/reporting/SaveFile.h"

#include <QGuiApplication>
#include <QPdfWriter>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(writeErrorMessage(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("zelor"));
        paintPages(report, writer, 0, int(report.pages.size()) - 1);
    }
    if (!file.commit())
        throw Error(writeErrorMessage(path, file.errorString()));
}

} // namespace zelor::reporting
