#include "platform/reporting/XlsxChart.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cmath>
#include <vector>
#include <xlsxwriter.h>

namespace zelor::reporting {

namespace {

constexpr double kPixelsPerMm = 96.0 / 25.4;
constexpr double kPointsPerMm = 72.0 / 25.4;
// The chart object's own size in the spreadsheet programs, in pixels.
constexpr double kDefaultWidth = 480, kDefaultHeight = 288;

lxw_color_t rgb(const QColor& colour) {
    return lxw_color_t(colour.rgb() & 0xFFFFFF);
}

uint8_t dashOf(ChartStroke stroke) {
    switch (stroke) {
    case ChartStroke::Dashed:
        return LXW_CHART_LINE_DASH_DASH;
    case ChartStroke::Dotted:
        return LXW_CHART_LINE_DASH_ROUND_DOT;
    case ChartStroke::Solid:
        break;
    }
    return LXW_CHART_LINE_DASH_SOLID;
}

// The numbers of a chart on its sheet, and where each series' columns are.
struct Columns {
    lxw_col_t x = 0, y = 0, low = 0, high = 0;
    lxw_row_t first = 0, last = 0;
    bool values = false, interval = false;
};

class ChartWriter {
public:
    ChartWriter(lxw_workbook* workbook, const Chart& chart, int number)
        : m_workbook(workbook), m_chart(chart),
          m_sheetName(QStringLiteral("Диаграмма %1").arg(number).toUtf8()) {}

    void run(lxw_worksheet* sheet, unsigned row, const QSizeF& sizeMm);

private:
    const char* text(const QString& s) {
        m_texts.push_back(s.toUtf8());
        return m_texts.back().constData();
    }
    void writeNumber(lxw_row_t r, lxw_col_t c, double v) {
        if (hasValue(v))
            worksheet_write_number(m_data, r, c, v, nullptr);
    }
    void writeCategoryData();
    void writeNumericData();
    lxw_chart* makeChart();
    lxw_chart_series* series(lxw_chart* chart, const Columns& c, lxw_col_t valueColumn,
                             const QString& name);
    void styleLine(lxw_chart_series* s, const QColor& colour, double widthMm, ChartStroke stroke);
    void styleMarkers(lxw_chart_series* s, const QColor& colour, uint8_t type, double sizeMm,
                      bool hollow);

    lxw_workbook* m_workbook;
    const Chart& m_chart;
    QByteArray m_sheetName;
    lxw_worksheet* m_data = nullptr;
    std::vector<QByteArray> m_texts; // the UTF-8 of the texts given to the library (it copies them)
    QList<Columns> m_series;
    QList<Columns> m_levels;
    bool m_categories = false;
};

void ChartWriter::writeCategoryData() {
    // One row per category, a column per series' value, interval ends and level.
    const lxw_row_t top = 2;
    const auto count = lxw_row_t(m_chart.x.categories.size());
    worksheet_write_string(m_data, 1, 0, text(m_chart.x.title), nullptr);
    for (lxw_row_t r = 0; r < count; ++r)
        worksheet_write_string(m_data, top + r, 0, text(m_chart.x.categories[int(r)]), nullptr);
    lxw_col_t column = 1;
    for (const ChartSeries& s : m_chart.series) {
        Columns c;
        c.first = top;
        c.last = top + std::max<lxw_row_t>(count, 1) - 1;
        for (const ChartPoint& p : s.points) {
            c.values = c.values || hasValue(p.y);
            c.interval = c.interval || hasValue(p.low) || hasValue(p.high);
        }
        const auto head = [&](lxw_col_t col, const QString& what) {
            worksheet_write_string(m_data, 1, col, text(what), nullptr);
        };
        if (c.values) {
            c.y = column++;
            head(c.y, s.name.isEmpty() ? s.fields.value(1) : s.name);
        }
        if (c.interval) {
            c.low = column++;
            c.high = column++;
            head(c.low, s.fields.value(2));
            head(c.high, s.fields.value(3));
        }
        for (const ChartPoint& p : s.points) {
            const auto r = top + lxw_row_t(p.x);
            if (c.values)
                writeNumber(r, c.y, p.y);
            if (c.interval) {
                writeNumber(r, c.low, p.low);
                writeNumber(r, c.high, p.high);
            }
        }
        m_series.append(c);
    }
    for (const ChartLevel& level : m_chart.levels) {
        Columns c;
        c.first = top;
        c.last = top + std::max<lxw_row_t>(count, 1) - 1;
        c.values = true;
        c.y = column++;
        worksheet_write_string(m_data, 1, c.y, text(level.name), nullptr);
        for (lxw_row_t r = 0; r < count; ++r)
            writeNumber(top + r, c.y, level.value);
        m_levels.append(c);
    }
    worksheet_set_column(m_data, 0, 0, 28, nullptr);
}

void ChartWriter::writeNumericData() {
    // Each series in columns of its own: its x, its values, its interval ends.
    const lxw_row_t top = 3;
    lxw_col_t column = 0;
    double minX = kNoValue, maxX = kNoValue;
    for (const ChartSeries& s : m_chart.series) {
        Columns c;
        c.first = top;
        c.last = top + std::max<lxw_row_t>(lxw_row_t(s.points.size()), 1) - 1;
        for (const ChartPoint& p : s.points) {
            c.values = c.values || hasValue(p.y);
            c.interval = c.interval || hasValue(p.low) || hasValue(p.high);
            if (hasValue(p.x)) {
                minX = hasValue(minX) ? std::min(minX, p.x) : p.x;
                maxX = hasValue(maxX) ? std::max(maxX, p.x) : p.x;
            }
        }
        worksheet_write_string(m_data, 1, column, text(s.name), nullptr);
        c.x = column++;
        worksheet_write_string(m_data, 2, c.x, text(s.fields.value(0)), nullptr);
        if (c.values) {
            c.y = column++;
            worksheet_write_string(m_data, 2, c.y, text(s.fields.value(1)), nullptr);
        }
        if (c.interval) {
            c.low = column++;
            c.high = column++;
            worksheet_write_string(m_data, 2, c.low, text(s.fields.value(2)), nullptr);
            worksheet_write_string(m_data, 2, c.high, text(s.fields.value(3)), nullptr);
        }
        const bool labels = std::any_of(s.points.begin(), s.points.end(),
                                        [](const ChartPoint& p) { return !p.label.isEmpty(); });
        const lxw_col_t labelColumn = labels ? column++ : 0;
        if (labels)
            worksheet_write_string(m_data, 2, labelColumn, text(s.fields.value(4)), nullptr);
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            const ChartPoint& p = s.points[i];
            const auto r = top + lxw_row_t(i);
            writeNumber(r, c.x, p.x);
            if (c.values)
                writeNumber(r, c.y, p.y);
            if (c.interval) {
                writeNumber(r, c.low, p.low);
                writeNumber(r, c.high, p.high);
            }
            if (labels && !p.label.isEmpty())
                worksheet_write_string(m_data, r, labelColumn, text(p.label), nullptr);
        }
        m_series.append(c);
        ++column;
    }
    // A level runs across the data's x.
    for (const ChartLevel& level : m_chart.levels) {
        Columns c;
        c.first = top;
        c.last = top + 1;
        c.values = true;
        worksheet_write_string(m_data, 1, column, text(level.name), nullptr);
        c.x = column++;
        c.y = column++;
        for (lxw_row_t r = 0; r < 2; ++r) {
            writeNumber(top + r, c.x,
                        r == 0 ? (hasValue(minX) ? minX : 0) : (hasValue(maxX) ? maxX : 1));
            writeNumber(top + r, c.y, level.value);
        }
        m_levels.append(c);
        ++column;
    }
}

lxw_chart_series* ChartWriter::series(lxw_chart* chart, const Columns& c, lxw_col_t valueColumn,
                                      const QString& name) {
    lxw_chart_series* s = chart_add_series(chart, nullptr, nullptr);
    const char* sheet = m_sheetName.constData();
    chart_series_set_categories(s, sheet, c.first, c.x, c.last, c.x);
    chart_series_set_values(s, sheet, c.first, valueColumn, c.last, valueColumn);
    if (!name.isEmpty())
        chart_series_set_name(s, text(name));
    return s;
}

void ChartWriter::styleLine(lxw_chart_series* s, const QColor& colour, double widthMm,
                            ChartStroke stroke) {
    lxw_chart_line line{};
    line.color = rgb(colour);
    line.width = float(widthMm * kPointsPerMm);
    line.dash_type = dashOf(stroke);
    chart_series_set_line(s, &line);
    chart_series_set_marker_type(s, LXW_CHART_MARKER_NONE);
}

void ChartWriter::styleMarkers(lxw_chart_series* s, const QColor& colour, uint8_t type,
                               double sizeMm, bool hollow) {
    lxw_chart_line none{};
    none.none = LXW_TRUE;
    chart_series_set_line(s, &none);
    chart_series_set_marker_type(s, type);
    chart_series_set_marker_size(s, uint8_t(std::clamp(sizeMm * kPointsPerMm, 2.0, 72.0)));
    lxw_chart_fill fill{};
    fill.color = hollow ? 0xFFFFFF : rgb(colour);
    chart_series_set_marker_fill(s, &fill);
    lxw_chart_line edge{};
    edge.color = rgb(colour);
    edge.width = 0.75f;
    chart_series_set_marker_line(s, &edge);
}

lxw_chart* ChartWriter::makeChart() {
    lxw_chart* chart =
        workbook_add_chart(m_workbook, m_categories ? LXW_CHART_LINE : LXW_CHART_SCATTER_STRAIGHT);
    if (!m_chart.title.isEmpty())
        chart_title_set_name(chart, text(m_chart.title));
    chart_axis_set_name(chart->x_axis, text(m_chart.x.title));
    chart_axis_set_name(chart->y_axis, text(m_chart.y.title));
    if (hasValue(m_chart.y.from))
        chart_axis_set_min(chart->y_axis, m_chart.y.from);
    if (hasValue(m_chart.y.to))
        chart_axis_set_max(chart->y_axis, m_chart.y.to);
    if (!m_categories) {
        if (hasValue(m_chart.x.from))
            chart_axis_set_min(chart->x_axis, m_chart.x.from);
        if (hasValue(m_chart.x.to))
            chart_axis_set_max(chart->x_axis, m_chart.x.to);
    }
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);

    std::vector<int16_t> unnamed;
    int16_t index = 0;
    const auto added = [&](const QString& name) {
        if (name.isEmpty())
            unnamed.push_back(index);
        ++index;
    };
    for (qsizetype i = 0; i < m_chart.series.size(); ++i) {
        const ChartSeries& s = m_chart.series[i];
        const Columns& c = m_series[i];
        switch (s.kind) {
        case ChartSeriesKind::Line:
            if (c.values) {
                styleLine(series(chart, c, c.y, s.name), s.colour, s.width, s.stroke);
                added(s.name);
            }
            break;
        case ChartSeriesKind::Area:
            // The band's edges: the spreadsheet programs share no way of shading between two
            // series of a chart.
            styleLine(series(chart, c, c.low, s.name), s.colour, 0.3, ChartStroke::Solid);
            added(s.name);
            styleLine(series(chart, c, c.high, QString()), s.colour, 0.3, ChartStroke::Solid);
            added(QString());
            break;
        case ChartSeriesKind::Points:
        case ChartSeriesKind::Bars:
        case ChartSeriesKind::Intervals: {
            const bool hollow =
                !s.points.isEmpty() && std::all_of(s.points.begin(), s.points.end(),
                                                   [](const ChartPoint& p) { return p.hollow; });
            if (c.values) {
                styleMarkers(series(chart, c, c.y, s.name), s.colour,
                             s.kind == ChartSeriesKind::Bars ? LXW_CHART_MARKER_SQUARE
                                                             : LXW_CHART_MARKER_CIRCLE,
                             s.marker, hollow);
                added(s.name);
            }
            if (c.interval) {
                for (lxw_col_t end : {c.low, c.high}) {
                    styleMarkers(series(chart, c, end, QString()), s.colour,
                                 LXW_CHART_MARKER_LONG_DASH, s.marker * 1.5, false);
                    added(QString());
                }
            }
            break;
        }
        }
    }
    for (qsizetype i = 0; i < m_chart.levels.size(); ++i) {
        const ChartLevel& level = m_chart.levels[i];
        styleLine(series(chart, m_levels[i], m_levels[i].y, level.name),
                  level.colour.isValid() ? level.colour : QColor(0x33, 0x33, 0x33), 0.35,
                  level.stroke);
        added(level.name);
    }
    if (!unnamed.empty()) {
        unnamed.push_back(-1);
        chart_legend_delete_series(chart, unnamed.data());
    }
    return chart;
}

void ChartWriter::run(lxw_worksheet* sheet, unsigned row, const QSizeF& sizeMm) {
    m_categories = m_chart.x.isCategory();
    m_data = workbook_add_worksheet(m_workbook, m_sheetName.constData());
    if (!m_data)
        return;
    worksheet_write_string(m_data, 0, 0, text(m_chart.title), nullptr);
    if (m_categories)
        writeCategoryData();
    else
        writeNumericData();

    lxw_chart_options options{};
    options.x_scale = sizeMm.width() * kPixelsPerMm / kDefaultWidth;
    options.y_scale = sizeMm.height() * kPixelsPerMm / kDefaultHeight;
    options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
    worksheet_insert_chart_opt(sheet, row, 0, makeChart(), &options);

    lxw_col_t used = 1;
    for (const Columns& c : m_series + m_levels)
        used = std::max<lxw_col_t>(used, std::max({c.x, c.y, c.low, c.high}) + 2);
    worksheet_insert_chart_opt(m_data, 1, used, makeChart(), &options);
}

} // namespace

void addWorkbookChart(lxw_workbook* workbook, lxw_worksheet* sheet, unsigned row,
                      const Chart& chart, const QSizeF& sizeMm, int number) {
    ChartWriter(workbook, chart, number).run(sheet, row, sizeMm);
}

} // namespace zelor::reporting
