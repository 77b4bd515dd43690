#include "platform/reporting/ReportBuilder.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"
#include "platform/reporting/ChartBuilder.h"
#include "platform/reporting/TextMetrics.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace zelor::reporting {

namespace {

// The page count is known only when the last page is laid out.
const QString kPagesMark = QStringLiteral("\u0001pages\u0001");
constexpr double kEpsilon = 0.01;

struct Cancelled {};

class Builder {
public:
    Builder(const ReportTemplate& report, const Variables& variables, const DataLinks& links,
            BuildProgress* progress)
        : m_template(report), m_variables(variables), m_links(links), m_progress(progress) {}

    PreparedReport run();

private:
    using Resolver = std::function<QString(const QString&)>;

    const DataLink* link(const QString& name, int line) const;
    QString special(const QString& name) const;
    Resolver rowResolver(const DataLink& link, int row) const;
    int totalRows(const std::vector<Element>& elements) const;
    void advance();

    void flow(const std::vector<Element>& elements, const Resolver& resolve);
    void text(const TextElement& element, const Resolver& resolve);
    void table(const TableElement& element, const Resolver& resolve);
    void band(const BandElement& element);
    void chart(const ChartElement& element, const Resolver& resolve);

    ReportPage& page() { return m_report.pages.back(); }
    void newPage();
    bool fits(double height) const { return m_y + height <= m_bottom + kEpsilon; }
    void ensure(double height) {
        if (!fits(height) && m_y > m_top + kEpsilon)
            newPage();
    }
    void addFooters();

    const ReportTemplate& m_template;
    const Variables& m_variables;
    const DataLinks& m_links;
    BuildProgress* m_progress;

    PreparedReport m_report;
    double m_left = 0, m_width = 0, m_top = 0, m_bottom = 0, m_y = 0, m_footerHeight = 0;
    int m_tables = 0;
    int m_done = 0;
};

PreparedReport Builder::run() {
    const PageSetup& setup = m_template.page;
    m_left = setup.margins.left();
    m_width = setup.size.width() - setup.margins.left() - setup.margins.right();
    m_top = setup.margins.top();
    m_bottom = setup.size.height() - setup.margins.bottom();
    if (m_template.footer) {
        const QString sample = expandMarkup(m_template.footer->content, [this](const QString& n) {
                                   return special(n);
                               }).replace(kPagesMark, QStringLiteral("999"));
        m_footerHeight = itemHeight(m_template.footer->style, sample, m_width, false);
        m_bottom -= m_footerHeight + 2.0;
    }
    m_report.title = QFileInfo(m_template.fileName).completeBaseName();
    newPage();

    const int total = totalRows(m_template.elements);
    if (m_progress && total > 0)
        m_progress->start(total);
    flow(m_template.elements, [this](const QString& name) { return special(name); });
    if (m_progress && total > 0)
        m_progress->finish();

    addFooters();
    const QString pages = QString::number(m_report.pages.size());
    for (ReportPage& p : m_report.pages)
        for (ReportItem& item : p.items)
            item.text.replace(kPagesMark, pages);
    return std::move(m_report);
}

const DataLink* Builder::link(const QString& name, int line) const {
    return linkNamed(m_links, name, m_template.fileName, line);
}

QString Builder::special(const QString& name) const {
    if (name.compare(QLatin1String("#page"), Qt::CaseInsensitive) == 0)
        return QString::number(m_report.pages.size());
    if (name.compare(QLatin1String("#pages"), Qt::CaseInsensitive) == 0)
        return kPagesMark;
    return Variables::text(m_variables.value(name));
}

Builder::Resolver Builder::rowResolver(const DataLink& data, int row) const {
    const QStringList fields = data.fieldNames();
    return [this, &data, row, fields](const QString& name) {
        if (name.compare(QLatin1String("#row"), Qt::CaseInsensitive) == 0)
            return QString::number(row + 1);
        const qsizetype field = fieldIndex(fields, name);
        if (field >= 0)
            return data.value(row, fields[field]);
        return special(name);
    };
}

int Builder::totalRows(const std::vector<Element>& elements) const {
    int total = 0;
    for (const Element& element : elements) {
        if (const auto* b = std::get_if<BandElement>(&element.value)) {
            total += link(b->link, b->line)->rowCount();
        } else if (const auto* t = std::get_if<TableElement>(&element.value)) {
            for (const TableRows& part : t->parts)
                if (!part.link.isEmpty())
                    total += link(part.link, part.line)->rowCount();
        }
    }
    return total;
}

void Builder::advance() {
    ++m_done;
    if (m_progress && !m_progress->advance(m_done))
        throw Cancelled{};
}

void Builder::newPage() {
    ReportPage next;
    next.size = m_template.page.size;
    next.margins = m_template.page.margins;
    m_report.pages.append(std::move(next));
    m_y = m_top;
}

void Builder::flow(const std::vector<Element>& elements, const Resolver& resolve) {
    for (const Element& element : elements) {
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, TextElement>) {
                    text(e, resolve);
                } else if constexpr (std::is_same_v<T, SpaceElement>) {
                    m_y += e.height;
                    if (m_y > m_bottom + kEpsilon)
                        newPage();
                } else if constexpr (std::is_same_v<T, RuleElement>) {
                    ensure(1.0);
                    ReportItem rule;
                    rule.kind = ReportItem::Kind::Rule;
                    rule.rect = QRectF(m_left, m_y + 0.5, m_width, 0);
                    page().items.append(rule);
                    m_y += 1.0;
                } else if constexpr (std::is_same_v<T, PageBreakElement>) {
                    if (!page().items.isEmpty())
                        newPage();
                } else if constexpr (std::is_same_v<T, TableElement>) {
                    table(e, resolve);
                } else if constexpr (std::is_same_v<T, BandElement>) {
                    band(e);
                } else if constexpr (std::is_same_v<T, ChartElement>) {
                    chart(e, resolve);
                }
            },
            element.value);
    }
}

void Builder::text(const TextElement& element, const Resolver& resolve) {
    ReportItem item;
    item.text = expandMarkup(element.content, resolve);
    item.style = element.style;
    const double height = itemHeight(item.style, item.text, m_width, false);
    ensure(height);
    item.rect = QRectF(m_left, m_y, m_width, height);
    page().items.append(std::move(item));
    m_y += height;
}

void Builder::table(const TableElement& element, const Resolver& resolve) {
    QList<double> widths;
    double fixed = 0;
    for (const TableColumn& column : element.columns)
        fixed += column.width;
    for (const TableColumn& column : element.columns)
        widths.append(column.width > 0 ? column.width : std::max(5.0, m_width - fixed));

    struct Placed {
        const TableRow* model;
        QStringList texts;
        double height;
        int row;
    };
    const int index = m_tables++;
    int rowNumber = 0;
    QList<Placed> headers;

    const auto place = [&](const Placed& placed, bool repeated) {
        double x = m_left;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            ReportItem cell;
            cell.rect = QRectF(x, m_y, widths[c], placed.height);
            cell.text = placed.texts[c];
            cell.style = placed.model->style;
            if (!placed.model->alignSet)
                cell.style.align = element.columns[c].align.value_or(placed.model->style.align);
            cell.frame = element.frame;
            for (const CellFill& fill : element.fills)
                if (fill.text == cell.text)
                    cell.background = fill.colour;
            cell.table = index;
            cell.row = placed.row;
            cell.column = int(c);
            cell.header = placed.model->header;
            cell.repeated = repeated;
            page().items.append(std::move(cell));
            x += widths[c];
        }
        m_y += placed.height;
    };
    const auto layoutRow = [&](const TableRow& model, const Resolver& r) {
        Placed placed{&model, {}, 0, rowNumber++};
        for (qsizetype c = 0; c < model.cells.size(); ++c) {
            placed.texts.append(expandMarkup(model.cells[c], r));
            TextStyle style = model.style;
            if (!model.alignSet)
                style.align = element.columns[c].align.value_or(model.style.align);
            placed.height = std::max(
                placed.height, itemHeight(style, placed.texts.back(), widths[c], element.frame));
        }
        if (!fits(placed.height) && m_y > m_top + kEpsilon) {
            newPage();
            for (const Placed& header : headers)
                place(header, true);
        }
        place(placed, false);
        if (model.header)
            headers.append(placed);
    };

    for (const TableRows& part : element.parts) {
        if (part.link.isEmpty()) {
            for (const TableRow& row : part.rows)
                layoutRow(row, resolve);
            continue;
        }
        const DataLink* data = link(part.link, part.line);
        for (int r = 0, n = data->rowCount(); r < n; ++r) {
            const Resolver rowResolve = rowResolver(*data, r);
            for (const TableRow& row : part.rows)
                layoutRow(row, rowResolve);
            advance();
        }
    }
}

void Builder::band(const BandElement& element) {
    const DataLink* data = link(element.link, element.line);
    for (int r = 0, n = data->rowCount(); r < n; ++r) {
        flow(element.elements, rowResolver(*data, r));
        advance();
    }
}

void Builder::chart(const ChartElement& element, const Resolver& resolve) {
    ChartSources sources{resolve,
                         [this](const QString& name, int line) { return link(name, line); },
                         m_template.fileName};
    ReportItem item;
    item.kind = ReportItem::Kind::Chart;
    item.chart = ChartRef(resolveChart(element, sources));
    item.text = item.chart->title;
    item.style = element.style;
    const double height = std::min(element.height, m_bottom - m_top);
    ensure(height);
    item.rect = QRectF(m_left, m_y, m_width, height);
    page().items.append(std::move(item));
    m_y += height;
}

void Builder::addFooters() {
    if (!m_template.footer)
        return;
    for (qsizetype i = 0; i < m_report.pages.size(); ++i) {
        ReportPage& p = m_report.pages[i];
        ReportItem item;
        item.text = expandMarkup(m_template.footer->content, [&](const QString& name) {
            if (name.compare(QLatin1String("#page"), Qt::CaseInsensitive) == 0)
                return QString::number(i + 1);
            return special(name);
        });
        item.style = m_template.footer->style;
        item.footer = true;
        item.rect = QRectF(m_left, p.size.height() - p.margins.bottom() - m_footerHeight, m_width,
                           m_footerHeight);
        p.items.append(std::move(item));
    }
}

} // namespace

QString expandMarkup(const Markup& markup, const std::function<QString(const QString&)>& resolve) {
    QString out;
    for (const Markup::Segment& segment : markup.segments)
        out += segment.isName ? resolve(segment.text) : segment.text;
    // Empty values next to a blank of the template leave no blanks at the ends.
    return out.trimmed();
}

const DataLink* linkNamed(const DataLinks& links, const QString& name, const QString& templateFile,
                          int line) {
    for (auto it = links.constBegin(); it != links.constEnd(); ++it)
        if (it.value() && it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    throw Error(QStringLiteral("Шаблон отчета %1, строка %2: нет источника данных %3")
                    .arg(QDir::toNativeSeparators(templateFile))
                    .arg(line)
                    .arg(quoted(name)));
}

qsizetype fieldIndex(const QStringList& fields, const QString& name) {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::optional<PreparedReport> buildReport(const ReportTemplate& report, const Variables& variables,
                                          const DataLinks& links, BuildProgress* progress) {
    try {
        return Builder(report, variables, links, progress).run();
    } catch (const Cancelled&) {
        if (progress)
            progress->finish();
        return std::nullopt;
    }
}

} // namespace zelor::reporting
