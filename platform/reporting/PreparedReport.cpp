#include "platform/reporting/PreparedReport.h"

#include "platform/common/Error.h"
#include "platform/common/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelor::reporting {

namespace {

const QString kFormat = QStringLiteral("zelor-prepared-report");
// Version 2 has charts: a report without one is still written as version 1, which a build
// without charts reads.
constexpr int kVersion = 2;

QString alignName(Align align) {
    switch (align) {
    case Align::Center:
        return QStringLiteral("center");
    case Align::Right:
        return QStringLiteral("right");
    case Align::Left:
        break;
    }
    return QStringLiteral("left");
}

Align alignOf(const QString& name) {
    if (name == QLatin1String("center"))
        return Align::Center;
    if (name == QLatin1String("right"))
        return Align::Right;
    return Align::Left;
}

QString kindName(ReportItem::Kind kind) {
    switch (kind) {
    case ReportItem::Kind::Rule:
        return QStringLiteral("rule");
    case ReportItem::Kind::Chart:
        return QStringLiteral("chart");
    case ReportItem::Kind::Text:
        break;
    }
    return QStringLiteral("text");
}

QJsonObject itemObject(const ReportItem& item) {
    QJsonObject o{{QStringLiteral("kind"), kindName(item.kind)},
                  {QStringLiteral("x"), item.rect.x()},
                  {QStringLiteral("y"), item.rect.y()},
                  {QStringLiteral("w"), item.rect.width()},
                  {QStringLiteral("h"), item.rect.height()}};
    if (item.kind == ReportItem::Kind::Rule)
        return o;
    if (item.kind == ReportItem::Kind::Chart && item.chart)
        o.insert(QStringLiteral("chart"), chartToJson(*item.chart));
    o.insert(QStringLiteral("text"), item.text);
    o.insert(QStringLiteral("font"), item.style.family);
    o.insert(QStringLiteral("size"), item.style.size);
    o.insert(QStringLiteral("bold"), item.style.bold);
    o.insert(QStringLiteral("italic"), item.style.italic);
    o.insert(QStringLiteral("align"), alignName(item.style.align));
    o.insert(QStringLiteral("frame"), item.frame);
    if (item.background.isValid())
        o.insert(QStringLiteral("fill"), item.background.name());
    if (item.isCell()) {
        o.insert(QStringLiteral("table"), item.table);
        o.insert(QStringLiteral("row"), item.row);
        o.insert(QStringLiteral("column"), item.column);
    }
    o.insert(QStringLiteral("header"), item.header);
    o.insert(QStringLiteral("repeated"), item.repeated);
    o.insert(QStringLiteral("footer"), item.footer);
    return o;
}

ReportItem itemOf(const QJsonObject& o) {
    ReportItem item;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    item.kind = kind == QLatin1String("rule")    ? ReportItem::Kind::Rule
                : kind == QLatin1String("chart") ? ReportItem::Kind::Chart
                                                 : ReportItem::Kind::Text;
    item.rect =
        QRectF(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
               o.value(QStringLiteral("w")).toDouble(), o.value(QStringLiteral("h")).toDouble());
    if (item.kind == ReportItem::Kind::Rule)
        return item;
    if (item.kind == ReportItem::Kind::Chart)
        item.chart = ChartRef(chartFromJson(o.value(QStringLiteral("chart")).toObject()));
    item.text = o.value(QStringLiteral("text")).toString();
    item.style.family = o.value(QStringLiteral("font")).toString(item.style.family);
    item.style.size = o.value(QStringLiteral("size")).toDouble(item.style.size);
    item.style.bold = o.value(QStringLiteral("bold")).toBool();
    item.style.italic = o.value(QStringLiteral("italic")).toBool();
    item.style.align = alignOf(o.value(QStringLiteral("align")).toString());
    item.frame = o.value(QStringLiteral("frame")).toBool();
    if (o.contains(QStringLiteral("fill")))
        item.background = QColor::fromString(o.value(QStringLiteral("fill")).toString());
    item.table = o.value(QStringLiteral("table")).toInt(-1);
    item.row = o.value(QStringLiteral("row")).toInt(-1);
    item.column = o.value(QStringLiteral("column")).toInt(-1);
    item.header = o.value(QStringLiteral("header")).toBool();
    item.repeated = o.value(QStringLiteral("repeated")).toBool();
    item.footer = o.value(QStringLiteral("footer")).toBool();
    return item;
}

QJsonArray marginsArray(const QMarginsF& m) {
    return {m.left(), m.top(), m.right(), m.bottom()};
}

} // namespace

QString PreparedReport::text() const {
    QStringList lines;
    for (const ReportPage& page : pages)
        for (const ReportItem& item : page.items)
            if (item.kind == ReportItem::Kind::Text)
                lines.append(item.text);
    return lines.join(QLatin1Char('\n'));
}

QString preparedReportFormatName() {
    return QStringLiteral("Подготовленный отчет");
}

void savePreparedReport(const PreparedReport& report, const QString& path) {
    QJsonArray pages;
    int version = 1;
    for (const ReportPage& page : report.pages) {
        QJsonArray items;
        for (const ReportItem& item : page.items) {
            items.append(itemObject(item));
            if (item.kind == ReportItem::Kind::Chart)
                version = kVersion;
        }
        pages.append(QJsonObject{{QStringLiteral("width"), page.size.width()},
                                 {QStringLiteral("height"), page.size.height()},
                                 {QStringLiteral("margins"), marginsArray(page.margins)},
                                 {QStringLiteral("items"), items}});
    }
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("title"), report.title},
                           {QStringLiteral("pages"), pages}};
    writeFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

PreparedReport loadPreparedReport(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Не удалось открыть файл отчета %1: %2").arg(shown, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = doc.object();
    if (parseError.error != QJsonParseError::NoError ||
        root.value(QStringLiteral("format")).toString() != kFormat)
        throw Error(QStringLiteral("Файл %1 не является подготовленным отчетом").arg(shown));
    if (root.value(QStringLiteral("version")).toInt() > kVersion)
        throw Error(QStringLiteral("Файл %1 сохранен более новой версией программы").arg(shown));
    PreparedReport report;
    report.title = root.value(QStringLiteral("title")).toString();
    for (const QJsonValue& pageValue : root.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject o = pageValue.toObject();
        ReportPage page;
        page.size = QSizeF(o.value(QStringLiteral("width")).toDouble(),
                           o.value(QStringLiteral("height")).toDouble());
        const QJsonArray m = o.value(QStringLiteral("margins")).toArray();
        if (m.size() == 4)
            page.margins =
                QMarginsF(m[0].toDouble(), m[1].toDouble(), m[2].toDouble(), m[3].toDouble());
        if (!(page.size.width() > 0 && page.size.height() > 0))
            throw Error(
                QStringLiteral("Файл отчета %1 поврежден: страница без размеров").arg(shown));
        for (const QJsonValue& itemValue : o.value(QStringLiteral("items")).toArray())
            page.items.append(itemOf(itemValue.toObject()));
        report.pages.append(std::move(page));
    }
    if (report.pages.isEmpty())
        throw Error(QStringLiteral("Файл отчета %1 поврежден: в нем нет страниц").arg(shown));
    return report;
}

} // namespace zelor::reporting
