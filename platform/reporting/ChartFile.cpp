#include "platform/reporting/ChartFile.h"

#include "platform/common/Error.h"
#include "platform/common/SaveFile.h"
#include "platform/reporting/ChartLayout.h"
#include "platform/reporting/PageRenderer.h"
#include "platform/reporting/TextMetrics.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace zelor::reporting {

namespace {

constexpr double kPngPixelsPerMm = 8.0;

QRectF unitsRect(const QSizeF& sizeMm) {
    return {0, 0, sizeMm.width() * kUnitsPerMm, sizeMm.height() * kUnitsPerMm};
}

} // namespace

QImage renderChart(const Chart& chart, const QSizeF& sizeMm, double pixelsPerMm) {
    QImage image(QSize(int(std::lround(sizeMm.width() * pixelsPerMm)),
                       int(std::lround(sizeMm.height() * pixelsPerMm))),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(pixelsPerMm * 1000)));
    image.setDotsPerMeterY(int(std::lround(pixelsPerMm * 1000)));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(pixelsPerMm / kUnitsPerMm, pixelsPerMm / kUnitsPerMm);
    paintChart(painter, chart, unitsRect(sizeMm), false);
    painter.end();
    return image;
}

QStringList chartFileExtensions() {
    return {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("pdf")};
}

void saveChart(const Chart& chart, const QSizeF& sizeMm, const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!chartFileExtensions().contains(extension))
        throw Error(writeErrorMessage(
            path, QStringLiteral("диаграмма сохраняется в файл .png, .svg или .pdf")));
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(writeErrorMessage(path, QStringLiteral("для диаграммы нужны шрифты "
                                                           "графической среды "
                                                           "(QT_QPA_PLATFORM=offscreen)")));
    if (extension == QLatin1String("png")) {
        const QImage image = renderChart(chart, sizeMm, kPngPixelsPerMm);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            throw Error(writeErrorMessage(path, QStringLiteral("не удалось записать PNG")));
        writeFileAtomically(path, bytes);
        return;
    }
    writeFileAtomically(path, [&](QIODevice& file) {
        if (extension == QLatin1String("svg")) {
            QSvgGenerator svg;
            svg.setOutputDevice(&file);
            svg.setTitle(chart.title);
            svg.setDescription(QStringLiteral("zelor"));
            // One unit of the layout a pixel, at the layout's own resolution.
            svg.setResolution(int(std::lround(kUnitsPerMm * 25.4)));
            const QRectF units = unitsRect(sizeMm);
            svg.setSize(units.size().toSize());
            svg.setViewBox(units);
            QPainter painter;
            if (!painter.begin(&svg))
                throw Error(writeErrorMessage(path, QStringLiteral("не удалось начать SVG")));
            paintChart(painter, chart, units, false);
            painter.end();
            return;
        }
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(chart.title);
        writer.setCreator(QStringLiteral("zelor"));
        writer.setPageLayout(pageLayoutOf(sizeMm));
        QPainter painter;
        if (!painter.begin(&writer))
            throw Error(writeErrorMessage(path, QStringLiteral("не удалось начать PDF")));
        const double scale = writer.logicalDpiX() / 25.4 / kUnitsPerMm;
        painter.scale(scale, scale);
        paintChart(painter, chart, unitsRect(sizeMm), false);
        painter.end();
    });
}

} // namespace zelor::reporting
