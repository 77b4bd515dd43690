#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/Selection.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/PreparedReport.h"
#include "platform/reporting/ReportComponent.h"
#include "platform/reporting/SaveFormat.h"
#include "platform/spreadsheet/Workbook.h"
#include "report/ClassCount.h"
#include "report/EngineReport.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"
#include "report/ReportSession.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli report --db FILE|URI --from DATE --to DATE [--territory NAME]\n"
    "                        [--institution CODE] [--basis certificate|death]\n"
    "                        [--variant workbook|engine] [--json FILE]\n"
    "                        [--save FILE]... [--template FILE]\n"
    "                        [--workbook FILE] [--xlsx-template FILE]\n"
    "Runs the class report as the report window does: applies the start-up code corrections\n"
    "to the database, selects the deaths of the period (of the territory NAME as the territory "
    "list\n"
    "names it, or of the 5-character institution CODE, which wins over a territory), dates\n"
    "them by the certificate (default) or by the death, and counts them as the button\n"
    "\"Отчет без XLS\" (engine, default) or \"Отчет c XLS\" (workbook) does. Writes\n"
    "{\"period\": ..., \"counts\": {\"gr<row>-<col>\": N, ...}, \"missing\": [[...], ...]}\n"
    "to FILE or stdout. DATE texts are dd.MM.yyyy.\n"
    "--save FILE (engine variant, repeatable) builds the class report through the report\n"
    "engine with the template otch.frf of the working directory (or --template FILE) and\n"
    "writes it by FILE's extension: .pdf, .csv, .xlsx, .rtf or .zrp (the prepared report).\n"
    "--workbook FILE (workbook variant) fills the workbook template beside zelor-cli (or\n"
    "--xlsx-template FILE) as \"Отчет c XLS\" does and saves it as FILE.\n";

struct ReportOptions {
    Selection selection;
    ReportVariant variant = ReportVariant::Engine;
    QString json;
    QStringList save;
    QString reportTemplate = QStringLiteral("otch.frf");
    QString workbook;
    QString workbookTemplate;
    bool help = false;
};

// Throws UsageError for an unknown option, a missing or bad value.
ReportOptions parseOptions(Arguments& a, const QStringList& args) {
    a.parse(args);
    ReportOptions o;
    o.help = a.helpAsked();
    if (o.help)
        return o;
    o.selection = Selection::read(a);
    if (a.isSet(QStringLiteral("variant"))) {
        const QString v = a.value(QStringLiteral("variant"));
        if (v == QLatin1String("engine"))
            o.variant = ReportVariant::Engine;
        else if (v == QLatin1String("workbook"))
            o.variant = ReportVariant::Workbook;
        else
            a.refuse(QStringLiteral("--variant is engine or workbook, not «%1»").arg(v));
    }
    o.json = a.value(QStringLiteral("json"));
    o.save = a.values(QStringLiteral("save"));
    if (a.isSet(QStringLiteral("template")))
        o.reportTemplate = a.value(QStringLiteral("template"));
    o.workbook = a.value(QStringLiteral("workbook"));
    o.workbookTemplate = a.value(QStringLiteral("xlsx-template"));
    if (!o.save.isEmpty() && o.variant != ReportVariant::Engine)
        a.refuse(QStringLiteral("--save builds the engine's report (--variant engine)"));
    if (!o.workbook.isEmpty() && o.variant != ReportVariant::Workbook)
        a.refuse(QStringLiteral("--workbook fills the workbook (--variant workbook)"));
    return o;
}

// The worksheet's counter cells without a worksheet: rows 7 to 29 except 27, columns 4 to
// 8, set to 0 before the count as the workbook output does.
class CountCells final : public ClassCountGrid {
public:
    CountCells() {
        for (int row = kFirstRow; row <= kLastRow; ++row)
            if (row != kTotalRow)
                for (int column = kFirstAgeColumn; column <= kLastAgeColumn; ++column)
                    m_cells[counterName(row, column)] = 0;
    }
    void add(int row, int column, qint64 amount) override {
        const auto it = m_cells.find(counterName(row, column));
        if (it == m_cells.end())
            throw Error(QStringLiteral("Нет ячейки счётчика (%1, %2)").arg(row).arg(column));
        *it += amount;
    }
    const QMap<QString, qint64>& cells() const { return m_cells; }

private:
    QMap<QString, qint64> m_cells;
};

// The report window without a display: the engine's report is written by the filter of
// each file's extension instead of being shown, and the workbook is only saved.
class ConsoleView final : public ReportView {
public:
    explicit ConsoleView(const ReportOptions& options) : m_options(options) {}

    void setRecordCountCaption(const QString&) override {}
    void setMissingListTitles(const QStringList&) override {}
    void setTerritories(const QStringList&) override {}
    // A reversed period is no report: the command fails with the window's message.
    void rejectPeriod(const QString& message) override {
        throw Error(QStringLiteral("report: %1 (--to %2 is before --from %3)")
                        .arg(message, m_options.selection.to, m_options.selection.from));
    }
    void processPendingMessages() override {}
    void showProgress(qint64 done, qint64 total, const QString& what) override {
        if (m_progress)
            m_progress(done, total, what);
    }
    void showMissingList(const MissingCauseList&) override {}
    bool openWorkbook(const QString&) override { return true; }
    void showWorkbookSaved(const QString&) override {}

    void showReport(reporting::ReportComponent& report) override {
        report.prepare();
        saveReportFiles(report.preparedReport(), m_options.save, QStringLiteral("report"));
    }

    // The message has room for its cause here, on one line.
    void showWorkbookFailure(const QString& message, const QString& cause) override {
        m_failure = QString(message).replace(QLatin1Char('\r'), QLatin1Char(' ')) +
                    QStringLiteral(": ") + cause;
    }
    const QString& failure() const { return m_failure; }

private:
    const ReportOptions& m_options;
    const LoadProgress m_progress = countProgress();
    QString m_failure;
};

QJsonArray missingRows(const MissingCauseList& list) {
    QJsonArray rows;
    for (int r = 1; r < list.rowCount(); ++r) {
        QJsonArray cells;
        for (const QString& cell : list.row(r))
            cells.append(cell);
        rows.append(cells);
    }
    return rows;
}

} // namespace

int reportCommand(const QStringList& args) {
    Arguments a(QStringLiteral("report"),
                Selection::options() +
                    QList<QCommandLineOption>{
                        Arguments::valued("variant", "VARIANT"), Arguments::valued("json", "FILE"),
                        Arguments::valued("save", "FILE"), Arguments::valued("template", "FILE"),
                        Arguments::valued("workbook", "FILE"),
                        Arguments::valued("xlsx-template", "FILE")});
    const ReportOptions o = parseOptions(a, args);
    if (o.help) {
        std::fputs(kHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    requireDataSource(QStringLiteral("report"), o.selection.db);

    // Dates are read and written as dd.MM.yyyy whatever the locale.
    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));

    // As the report window at start: its connection, the creation steps with the corrections.
    Connection connect1 = openDataSource(o.selection.db);
    Query q1(connect1);
    ConsoleView view(o);
    ReportSessionFiles files;
    files.engineTemplate = o.save.isEmpty() ? QString() : o.reportTemplate;
    if (!o.workbookTemplate.isEmpty())
        files.workbookTemplate = QFileInfo(o.workbookTemplate).absoluteFilePath();
    files.workbookOutput = o.workbook;
    ReportSession session(view, q1, files);
    session.create();

    const ReportFilter filter = o.selection.filter(q1, a);
    QJsonObject counts;
    QString period;
    if (o.variant == ReportVariant::Engine) {
        session.runEngineReport(filter);
        const reporting::Variables& variables = session.report().variables();
        period = variables.value(QStringLiteral("period")).toString();
        for (int row = ClassCountGrid::kFirstRow; row <= ClassCountGrid::kLastRow; ++row)
            for (int column = ClassCountGrid::kAllAgesColumn;
                 column <= ClassCountGrid::kLastAgeColumn; ++column) {
                const QString name = counterName(row, column);
                counts.insert(name, variables.value(name).toLongLong());
            }
    } else if (!o.workbook.isEmpty()) {
        // The button's own steps, with the filled workbook saved where asked; the counts
        // are read back from it.
        period = filter.periodCaption();
        session.runWorkbookReport(filter);
        if (!view.failure().isEmpty())
            throw Error(view.failure());
        const Workbook saved = Workbook::open(o.workbook);
        const Worksheet& sheet = saved.firstWorksheet();
        for (int row = ClassCountGrid::kFirstRow; row <= ClassCountGrid::kLastRow; ++row)
            if (row != ClassCountGrid::kTotalRow)
                for (int column = ClassCountGrid::kFirstAgeColumn;
                     column <= ClassCountGrid::kLastAgeColumn; ++column)
                    counts.insert(counterName(row, column),
                                  qint64(sheet.value(row, column).toDouble()));
    } else {
        CountCells cells;
        period = filter.periodCaption();
        session.countWorkbookCells(filter, cells);
        for (auto it = cells.cells().begin(); it != cells.cells().end(); ++it)
            counts.insert(it.key(), it.value());
    }

    QJsonObject result;
    result.insert(QStringLiteral("period"), period);
    result.insert(QStringLiteral("counts"), counts);
    result.insert(QStringLiteral("missing"), missingRows(session.missingList()));
    writeOutput(o.json, QJsonDocument(result).toJson(QJsonDocument::Indented));
    return 0;
}

} // namespace zelor::cli
