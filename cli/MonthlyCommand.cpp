#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/FilesView.h"
#include "cli/Selection.h"
#include "db/StartupCorrections.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ReportComponent.h"
#include "report/MonthlySession.h"
#include "report/ReportFilter.h"

#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli monthly --db FILE|URI --from DATE --to DATE\n"
    "                         [--territory NAME | --institution CODE]\n"
    "                         [--basis certificate|death] [--json FILE]\n"
    "                         [--save FILE]... [--template FILE] [--chart FILE]...\n"
    "Deaths month by month (ISO week by week for a period under a year) against the expected:\n"
    "the deaths the workbook class report counts (\"Отчет c XLS\", repeated persons left out),\n"
    "the expected count from the same days of the five years before by a linear trend of its\n"
    "own for each month or week, with its 95 % prediction interval (none with fewer than five\n"
    "earlier years in the data), the excess and the P-score (excess / expected). Applies the\n"
    "start-up code corrections to the database first, as the report window does. Writes\n"
    "{\"period\": ..., \"unit\": \"month\"|\"week\", \"months\": [{\"month\": \"2026-01\",\n"
    "\"observed\": N, \"expected\": X, \"lower\": X, \"upper\": X, \"excess\": X, \"p_score\": X,\n"
    "\"years\": N, \"first\", \"last\"}, ...], \"total\": {...}} to FILE or stdout (null where\n"
    "there is no value). DATE texts are dd.MM.yyyy.\n"
    "--save FILE (repeatable) builds the report through the report engine with the template\n"
    "monthly.frf of the working directory (or --template FILE) and writes it by FILE's\n"
    "extension: .pdf, .csv, .xlsx, .rtf or .zrp (the prepared report).\n"
    "--chart FILE (repeatable) draws the template's chart alone as .pdf, .png or .svg.\n";

struct MonthlyOptions {
    Selection selection;
    QString json;
    QStringList save;
    QString reportTemplate = QStringLiteral("monthly.frf");
    QStringList chart;
    bool help = false;
};

// Throws UsageError for an unknown option, a missing or bad value.
MonthlyOptions parseOptions(Arguments& a, const QStringList& args) {
    a.parse(args);
    MonthlyOptions o;
    o.help = a.helpAsked();
    if (o.help)
        return o;
    o.selection = Selection::read(a);
    o.json = a.value(QStringLiteral("json"));
    o.save = a.values(QStringLiteral("save"));
    if (a.isSet(QStringLiteral("template")))
        o.reportTemplate = a.value(QStringLiteral("template"));
    o.chart = chartFileValues(a, QStringLiteral("chart"));
    if (o.selection.territoryGiven && !o.selection.institution.isEmpty())
        a.refuse(QStringLiteral("--territory or --institution, not both"));
    return o;
}

} // namespace

int monthlyCommand(const QStringList& args) {
    Arguments a(QStringLiteral("monthly"),
                Selection::options() +
                    QList<QCommandLineOption>{
                        Arguments::valued("json", "FILE"), Arguments::valued("save", "FILE"),
                        Arguments::valued("template", "FILE"), Arguments::valued("chart", "FILE")});
    const MonthlyOptions o = parseOptions(a, args);
    if (o.help) {
        std::fputs(kHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    requireDataSource(QStringLiteral("monthly"), o.selection.db);

    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    Connection connect1 = openDataSource(o.selection.db);
    Query q1(connect1);
    // The start-up corrections, as the report window at start.
    runStartupCorrections(q1, terminalProgress());
    FilesView<MonthlyView> view(QStringLiteral("monthly"), o.selection, o.save, o.chart);
    const bool report = !o.save.isEmpty() || !o.chart.isEmpty();
    MonthlySession session(view, q1, report ? o.reportTemplate : QString());
    session.run(o.selection.filter(q1, a));
    writeOutput(o.json, monthlyMortalityJson(session.report()));
    return 0;
}

} // namespace zelor::cli
