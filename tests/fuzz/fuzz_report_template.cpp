// A report template's bytes, read as the report component reads a file: refused with a
// message naming the file and a line of it, or taken with every size a finite number in its
// range and laid out over data that looks like formulas; the laid-out report is written as
// delimited text, where no text cell may start like a formula.
#include "platform/common/Error.h"
#include "platform/reporting/CsvFilter.h"
#include "platform/reporting/DataLink.h"
#include "platform/reporting/ReportBuilder.h"
#include "platform/reporting/ReportTemplate.h"
#include "platform/reporting/Variables.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zelor;
using namespace zelor::reporting;

namespace {

const QString kFile = QStringLiteral("/шаблоны/otch.frf");

[[noreturn]] void fault(const char* what, const QString& detail) {
    std::fprintf(stderr, "report_template: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

bool finiteIn(double value, double min, double max) {
    return std::isfinite(value) && value >= min && value <= max;
}

void checkStyle(const TextStyle& style) {
    if (!finiteIn(style.size, 1, 400))
        fault("font size out of range taken", QString::number(style.size));
}

void checkElements(const std::vector<Element>& elements, QStringList& links) {
    for (const Element& element : elements) {
        if (const auto* text = std::get_if<TextElement>(&element.value)) {
            checkStyle(text->style);
        } else if (const auto* space = std::get_if<SpaceElement>(&element.value)) {
            if (!finiteIn(space->height, 0, 2000))
                fault("space out of range taken", QString::number(space->height));
        } else if (const auto* table = std::get_if<TableElement>(&element.value)) {
            for (const TableColumn& column : table->columns)
                if (!finiteIn(column.width, 0, 2000))
                    fault("column width out of range taken", QString::number(column.width));
            for (const TableRows& part : table->parts) {
                if (!part.link.isEmpty())
                    links << part.link;
                for (const TableRow& row : part.rows)
                    checkStyle(row.style);
            }
        } else if (const auto* band = std::get_if<BandElement>(&element.value)) {
            links << band->link;
            checkElements(band->elements, links);
        }
    }
}

// Values a death record could hold, formulas and unprintable characters among them.
const QStringList kValues{QStringLiteral("=1+1"),         QStringLiteral("-5"),
                          QStringLiteral("@x"),           QStringLiteral("\t+7"),
                          QString::fromUtf16(u"a\0b", 3), QStringLiteral("Иванов")};

// The fields of delimited text with ";", quotes undone.
QStringList csvFields(const QString& text) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';') || c == QLatin1Char('\n')) {
            fields << field;
            field.clear();
        } else if (c != QLatin1Char('\r') || i + 1 >= text.size() ||
                   text[i + 1] != QLatin1Char('\n')) {
            field += c;
        }
    }
    fields << field;
    return fields;
}

} // namespace

// The font database keeps what fontconfig gives it until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Real font metrics, as the preview lays the report out.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_report_template";
    static char* argv[] = {name, nullptr};
    // Made here, so that it goes before the globals it makes when the process ends.
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!QGuiApplication::instance())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QStringDecoder("windows-1251")(bytes);

    ReportTemplate parsed;
    try {
        parsed = parseTemplate(text, kFile);
    } catch (const Error& e) {
        static const QRegularExpression refusal(
            QStringLiteral("^Шаблон отчета /шаблоны/otch\\.frf, строка ([0-9]+): ."));
        const QRegularExpressionMatch match = refusal.match(e.message());
        if (!match.hasMatch())
            fault("refusal without the file and the line", e.message());
        const int line = match.captured(1).toInt();
        if (line < 1 || line > text.count(QLatin1Char('\n')) + 1)
            fault("refusal names a line the template does not have", e.message());
        return 0;
    }
    const PageSetup& page = parsed.page;
    if (!finiteIn(page.size.width(), 20, 2000) || !finiteIn(page.size.height(), 20, 2000) ||
        !finiteIn(page.margins.left(), 0, 1000) || !finiteIn(page.margins.top(), 0, 1000) ||
        !finiteIn(page.margins.right(), 0, 1000) || !finiteIn(page.margins.bottom(), 0, 1000))
        fault("page setup out of range taken", QString::number(page.size.width()));
    if (parsed.footer)
        checkStyle(parsed.footer->style);
    QStringList links;
    checkElements(parsed.elements, links);

    Variables variables;
    const QStringList names = parsed.names();
    for (qsizetype i = 0; i < names.size(); ++i)
        variables.set(names[i], kValues[i % kValues.size()]);
    QList<QStringList> rows;
    for (int r = 0; r < 3; ++r) {
        QStringList row;
        for (qsizetype i = 0; i < names.size(); ++i)
            row << kValues[(i + r) % kValues.size()];
        rows << row;
    }
    const MemoryDataLink link(names, rows);
    DataLinks supplied;
    for (const QString& name : links)
        supplied.insert(name, &link);
    std::optional<PreparedReport> report;
    try {
        report = buildReport(parsed, variables, supplied);
    } catch (const Error& e) {
        if (!e.message().contains(kFile))
            fault("layout failure without the file", e.message());
        return 0;
    }
    if (!report)
        return 0;
    static const QRegularExpression number(QStringLiteral("^ *-[0-9]+([.,][0-9]+)?$"));
    for (const QString& cell : csvFields(QString::fromUtf8(CsvFilter().toBytes(*report)))) {
        const QString start = cell.trimmed().left(1);
        const bool risky = !start.isEmpty() && QStringLiteral("=+-@\t\r").contains(start);
        if (risky && !number.match(cell).hasMatch())
            fault("delimited text cell starts like a formula", cell);
    }
    return 0;
}
