#include "platform/reporting/ChartBuilder.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"

#include <QDir>
#include <QHash>

namespace zelor::reporting {

namespace {

// A field of a data row as a number; empty: none.
bool parseNumber(QString text, double& out) {
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x00A0));
    text.remove(QChar(0x2009));
    text.remove(QChar(0x202F));
    if (text.isEmpty()) {
        out = kNoValue;
        return true;
    }
    text.replace(QLatin1Char(','), QLatin1Char('.')).replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

} // namespace

Chart resolveChart(const ChartElement& element, const ChartSources& sources) {
    Chart chart;
    chart.title = expandMarkup(element.title, sources.resolve);
    chart.note = expandMarkup(element.note, sources.resolve);
    chart.style = element.style;
    chart.horizontal = element.horizontal;
    chart.x.title = expandMarkup(element.x.title, sources.resolve);
    chart.x.from = element.x.from;
    chart.x.to = element.x.to;
    chart.y.title = expandMarkup(element.y.title, sources.resolve);
    chart.y.from = element.y.from;
    chart.y.to = element.y.to;
    chart.zones = element.zones;
    const QString shownFile = QDir::toNativeSeparators(sources.fileName);

    for (const ChartLevelSpec& spec : element.levels) {
        ChartLevel level;
        const QString text = expandMarkup(spec.value, sources.resolve);
        if (!parseNumber(text, level.value))
            throw Error(QStringLiteral("Шаблон отчета %1, строка %2: уровень %3 не число")
                            .arg(shownFile)
                            .arg(spec.line)
                            .arg(quoted(text)));
        level.name = expandMarkup(spec.name, sources.resolve);
        level.colour = spec.colour;
        level.stroke = spec.stroke;
        chart.levels.append(level);
    }

    QHash<QString, int> categories;
    const auto category = [&](const QString& text) {
        const auto it = categories.constFind(text);
        if (it != categories.constEnd())
            return *it;
        chart.x.categories.append(text);
        return *categories.insert(text, int(chart.x.categories.size()) - 1);
    };
    for (qsizetype s = 0; s < element.series.size(); ++s) {
        const ChartSeriesSpec& spec = element.series[s];
        const DataLink* link = sources.link(spec.link, spec.line);
        ChartSeries series;
        series.kind = spec.kind;
        series.name = expandMarkup(spec.name, sources.resolve);
        series.colour = spec.colour.isValid() ? spec.colour : defaultSeriesColour(int(s));
        series.stroke = spec.stroke;
        series.width = spec.width;
        series.marker = spec.marker;
        const QStringList linkFields = link->fieldNames();
        QStringList fields;
        QString hollow;
        for (const QString* name :
             {&spec.x, &spec.y, &spec.low, &spec.high, &spec.label, &spec.hollow}) {
            const qsizetype index = name->isEmpty() ? -1 : fieldIndex(linkFields, *name);
            const QString field = index >= 0 ? linkFields[index] : QString();
            if (!name->isEmpty() && field.isEmpty())
                throw Error(QStringLiteral("Шаблон отчета %1, строка %2: в источнике данных %3 "
                                           "нет поля %4")
                                .arg(shownFile)
                                .arg(spec.line)
                                .arg(quoted(spec.link), quoted(*name)));
            if (name == &spec.hollow)
                hollow = field;
            else
                fields.append(field);
        }
        series.fields = fields;
        const auto number = [&](int row, const QString& field) {
            if (field.isEmpty())
                return kNoValue;
            const QString text = link->value(row, field);
            double v = kNoValue;
            if (!parseNumber(text, v))
                throw Error(QStringLiteral("Шаблон отчета %1, строка %2: источник данных %3, "
                                           "строка %4, поле %5: %6 не число")
                                .arg(shownFile)
                                .arg(spec.line)
                                .arg(quoted(spec.link))
                                .arg(row + 1)
                                .arg(quoted(field), quoted(text)));
            return v;
        };
        for (int r = 0, n = link->rowCount(); r < n; ++r) {
            ChartPoint p;
            if (element.x.categories) {
                const QString text = link->value(r, fields[0]).trimmed();
                if (text.isEmpty())
                    continue;
                p.x = category(text);
            } else {
                p.x = number(r, fields[0]);
            }
            p.y = number(r, fields[1]);
            p.low = number(r, fields[2]);
            p.high = number(r, fields[3]);
            if (!fields[4].isEmpty())
                p.label = link->value(r, fields[4]).trimmed();
            if (!hollow.isEmpty()) {
                const QString h = link->value(r, hollow).trimmed();
                p.hollow = !h.isEmpty() && h != QLatin1String("0");
            }
            series.points.append(p);
        }
        chart.series.append(std::move(series));
    }
    return chart;
}

Chart buildChart(const ChartElement& element, const QString& templateFile,
                 const Variables& variables, const DataLinks& links) {
    ChartSources sources;
    sources.fileName = templateFile;
    sources.resolve = [&](const QString& name) { return Variables::text(variables.value(name)); };
    sources.link = [&](const QString& name, int line) {
        return linkNamed(links, name, templateFile, line);
    };
    return resolveChart(element, sources);
}

} // namespace zelor::reporting
