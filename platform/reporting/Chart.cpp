#include "platform/reporting/Chart.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>
#include <cmath>
#include <cmath>

namespace zelor::reporting {

namespace {

bool same(double a, double b) {
    return a == b || (!hasValue(a) && !hasValue(b));
}

QJsonValue number(double v) {
    return hasValue(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

double numberOf(const QJsonValue& v) {
    return v.isDouble() ? v.toDouble() : kNoValue;
}

const char* const kKinds[] = {"points", "intervals", "bars", "line", "area"};
const char* const kStrokes[] = {"solid", "dashed", "dotted"};

template <typename Enum, size_t N> Enum enumOf(const QString& name, const char* const (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return Enum(i);
    return Enum(0);
}

QJsonObject styleJson(const TextStyle& style) {
    return {{QStringLiteral("font"), style.family},
            {QStringLiteral("size"), style.size},
            {QStringLiteral("bold"), style.bold},
            {QStringLiteral("italic"), style.italic}};
}

TextStyle styleOf(const QJsonObject& o) {
    TextStyle style;
    style.family = o.value(QStringLiteral("font")).toString(style.family);
    style.size = o.value(QStringLiteral("size")).toDouble(style.size);
    style.bold = o.value(QStringLiteral("bold")).toBool();
    style.italic = o.value(QStringLiteral("italic")).toBool();
    return style;
}

QJsonObject axisJson(const ChartAxis& axis) {
    return {{QStringLiteral("title"), axis.title},
            {QStringLiteral("from"), number(axis.from)},
            {QStringLiteral("to"), number(axis.to)},
            {QStringLiteral("categories"), QJsonArray::fromStringList(axis.categories)}};
}

ChartAxis axisOf(const QJsonObject& o) {
    ChartAxis axis;
    axis.title = o.value(QStringLiteral("title")).toString();
    axis.from = numberOf(o.value(QStringLiteral("from")));
    axis.to = numberOf(o.value(QStringLiteral("to")));
    for (const QJsonValue& v : o.value(QStringLiteral("categories")).toArray())
        axis.categories.append(v.toString());
    return axis;
}

QString colourName(const QColor& colour) {
    return colour.isValid() ? colour.name() : QString();
}

// The shortest decimal text of a value that reads back as the same number to 10 decimals.
QString plainNumber(double v) {
    if (!hasValue(v))
        return QString();
    QString text = QString::number(v, 'f', 10);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

bool ChartPoint::operator==(const ChartPoint& o) const {
    return same(x, o.x) && same(y, o.y) && same(low, o.low) && same(high, o.high) &&
           label == o.label && hollow == o.hollow;
}

bool ChartLevel::operator==(const ChartLevel& o) const {
    return same(value, o.value) && name == o.name && colour == o.colour && stroke == o.stroke;
}

bool ChartAxis::operator==(const ChartAxis& o) const {
    return title == o.title && same(from, o.from) && same(to, o.to) && categories == o.categories;
}

QColor defaultSeriesColour(int index) {
    // Distinct on paper and for the common colour blindnesses (Okabe and Ito).
    static const std::array<QColor, 7> palette{QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                                               QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7),
                                               QColor(0x56, 0xB4, 0xE9), QColor(0xE6, 0x9F, 0x00),
                                               QColor(0x44, 0x44, 0x44)};
    return palette[size_t(std::abs(index)) % palette.size()];
}

QJsonObject chartToJson(const Chart& chart) {
    QJsonArray zones, levels, series;
    for (const ChartZone& z : chart.zones)
        zones.append(QJsonObject{{QStringLiteral("from"), z.from},
                                 {QStringLiteral("to"), z.to},
                                 {QStringLiteral("colour"), colourName(z.colour)},
                                 {QStringLiteral("name"), z.name}});
    for (const ChartLevel& l : chart.levels)
        levels.append(QJsonObject{{QStringLiteral("value"), number(l.value)},
                                  {QStringLiteral("name"), l.name},
                                  {QStringLiteral("colour"), colourName(l.colour)},
                                  {QStringLiteral("stroke"), kStrokes[int(l.stroke)]}});
    for (const ChartSeries& s : chart.series) {
        QJsonArray points;
        for (const ChartPoint& p : s.points) {
            QJsonObject o{{QStringLiteral("x"), number(p.x)}, {QStringLiteral("y"), number(p.y)}};
            if (hasValue(p.low) || hasValue(p.high)) {
                o.insert(QStringLiteral("low"), number(p.low));
                o.insert(QStringLiteral("high"), number(p.high));
            }
            if (!p.label.isEmpty())
                o.insert(QStringLiteral("label"), p.label);
            if (p.hollow)
                o.insert(QStringLiteral("hollow"), true);
            points.append(o);
        }
        series.append(QJsonObject{{QStringLiteral("kind"), kKinds[int(s.kind)]},
                                  {QStringLiteral("name"), s.name},
                                  {QStringLiteral("colour"), colourName(s.colour)},
                                  {QStringLiteral("stroke"), kStrokes[int(s.stroke)]},
                                  {QStringLiteral("width"), s.width},
                                  {QStringLiteral("marker"), s.marker},
                                  {QStringLiteral("fields"), QJsonArray::fromStringList(s.fields)},
                                  {QStringLiteral("points"), points}});
    }
    return {{QStringLiteral("title"), chart.title},
            {QStringLiteral("note"), chart.note},
            {QStringLiteral("style"), styleJson(chart.style)},
            {QStringLiteral("horizontal"), chart.horizontal},
            {QStringLiteral("x"), axisJson(chart.x)},
            {QStringLiteral("y"), axisJson(chart.y)},
            {QStringLiteral("zones"), zones},
            {QStringLiteral("levels"), levels},
            {QStringLiteral("series"), series}};
}

Chart chartFromJson(const QJsonObject& o) {
    Chart chart;
    chart.title = o.value(QStringLiteral("title")).toString();
    chart.note = o.value(QStringLiteral("note")).toString();
    chart.style = styleOf(o.value(QStringLiteral("style")).toObject());
    chart.horizontal = o.value(QStringLiteral("horizontal")).toBool();
    chart.x = axisOf(o.value(QStringLiteral("x")).toObject());
    chart.y = axisOf(o.value(QStringLiteral("y")).toObject());
    for (const QJsonValue& v : o.value(QStringLiteral("zones")).toArray()) {
        const QJsonObject z = v.toObject();
        chart.zones.append(ChartZone{
            z.value(QStringLiteral("from")).toDouble(), z.value(QStringLiteral("to")).toDouble(),
            QColor::fromString(z.value(QStringLiteral("colour")).toString()),
            z.value(QStringLiteral("name")).toString()});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("levels")).toArray()) {
        const QJsonObject l = v.toObject();
        chart.levels.append(ChartLevel{
            numberOf(l.value(QStringLiteral("value"))), l.value(QStringLiteral("name")).toString(),
            QColor::fromString(l.value(QStringLiteral("colour")).toString()),
            enumOf<ChartStroke>(l.value(QStringLiteral("stroke")).toString(), kStrokes)});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("series")).toArray()) {
        const QJsonObject s = v.toObject();
        ChartSeries series;
        series.kind = enumOf<ChartSeriesKind>(s.value(QStringLiteral("kind")).toString(), kKinds);
        series.name = s.value(QStringLiteral("name")).toString();
        series.colour = QColor::fromString(s.value(QStringLiteral("colour")).toString());
        series.stroke = enumOf<ChartStroke>(s.value(QStringLiteral("stroke")).toString(), kStrokes);
        series.width = s.value(QStringLiteral("width")).toDouble(series.width);
        series.marker = s.value(QStringLiteral("marker")).toDouble(series.marker);
        for (const QJsonValue& f : s.value(QStringLiteral("fields")).toArray())
            series.fields.append(f.toString());
        for (const QJsonValue& pv : s.value(QStringLiteral("points")).toArray()) {
            const QJsonObject p = pv.toObject();
            // On a category axis x is a category's place; a file that says otherwise (an
            // edited or damaged one) loses the point rather than reading past the list.
            const double x = numberOf(p.value(QStringLiteral("x")));
            if (chart.x.isCategory() &&
                !(x >= 0 && x < chart.x.categories.size() && x == std::floor(x)))
                continue;
            series.points.append(ChartPoint{
                numberOf(p.value(QStringLiteral("x"))), numberOf(p.value(QStringLiteral("y"))),
                numberOf(p.value(QStringLiteral("low"))), numberOf(p.value(QStringLiteral("high"))),
                p.value(QStringLiteral("label")).toString(),
                p.value(QStringLiteral("hollow")).toBool()});
        }
        chart.series.append(std::move(series));
    }
    return chart;
}

QString chartNumber(double value, int decimals) {
    if (!hasValue(value))
        return QString();
    decimals = std::clamp(decimals, 0, 12);
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(std::abs(value) * scale) / scale;
    const bool negative = value < 0 && rounded > 0;
    QString digits = QString::number(rounded, 'f', decimals);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Four-digit numbers stay whole, as Russian typesetting has them.
    if (whole.size() > 4)
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, QChar(0x00A0));
    QString out = negative ? QString(QChar(0x2212)) + whole : whole;
    if (!fraction.isEmpty())
        out += QLatin1Char(',') + fraction;
    return out;
}

QList<QStringList> chartTable(const Chart& chart) {
    QList<QStringList> rows;
    if (!chart.title.isEmpty())
        rows.append({chart.title});
    for (const ChartSeries& s : chart.series) {
        rows.append({s.name});
        QStringList heading;
        const auto field = [&](int i, const char* fallback) {
            const QString name = s.fields.value(i);
            return name.isEmpty() ? QString::fromLatin1(fallback) : name;
        };
        const bool categories = chart.x.isCategory();
        bool values = false, intervals = false, labels = false;
        for (const ChartPoint& p : s.points) {
            values = values || hasValue(p.y);
            intervals = intervals || hasValue(p.low) || hasValue(p.high);
            labels = labels || !p.label.isEmpty();
        }
        heading << field(0, "x");
        if (values)
            heading << field(1, "y");
        if (intervals)
            heading << field(2, "low") << field(3, "high");
        if (labels)
            heading << field(4, "label");
        rows.append(heading);
        for (const ChartPoint& p : s.points) {
            QStringList row;
            row << (categories ? chart.x.categories.value(int(p.x)) : plainNumber(p.x));
            if (values)
                row << plainNumber(p.y);
            if (intervals)
                row << plainNumber(p.low) << plainNumber(p.high);
            if (labels)
                row << p.label;
            rows.append(row);
        }
    }
    for (const ChartLevel& level : chart.levels)
        rows.append({level.name, plainNumber(level.value)});
    if (!chart.note.isEmpty())
        rows.append({chart.note});
    return rows;
}

} // namespace zelor::reporting
