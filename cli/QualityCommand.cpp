#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/FilesView.h"
#include "cli/Selection.h"
#include "db/StartupCorrections.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ReportComponent.h"
#include "report/QualityJson.h"
#include "report/QualityOutput.h"
#include "report/QualityReport.h"
#include "report/QualitySession.h"
#include "report/ReportFilter.h"

#include <QJsonDocument>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli quality --db FILE|URI --from DATE --to DATE\n"
    "                         [--territory NAME | --institution CODE]\n"
    "                         [--basis certificate|death] [--by territory|institution]\n"
    "                         [--json FILE] [--save FILE]... [--template FILE]\n"
    "                         [--records FILE]... [--funnel FILE]\n"
    "The data-quality report of the selection: the deaths the workbook class report counts\n"
    "(\"Отчет c XLS\", repeated persons left out), graded by their underlying code, one row\n"
    "per territory (default) or institution and a row \"Всего\". Applies the start-up code\n"
    "corrections to the database first, as the report window does. Writes\n"
    "{\"period\": ..., \"rows\": [{\"key\", \"name\", \"deaths\", \"indicators\": {...},\n"
    "\"band\"}, ...], \"total\": {...}, \"records\": [{\"s1\", \"n1\", ..., \"reasons\"}]}\n"
    "to FILE or stdout. DATE texts are dd.MM.yyyy.\n"
    "--save FILE (repeatable) builds the report through the report engine with the template\n"
    "quality.frf of the working directory (or --template FILE) and writes it by FILE's\n"
    "extension: .pdf, .csv, .xlsx, .rtf or .zrp (the prepared report).\n"
    "--records FILE (repeatable) writes the record list alone, for the coders: .csv or .xlsx.\n"
    "--funnel FILE (repeatable) draws the funnel of the template's chart alone: the share of\n"
    "unusable causes of each row against its deaths with exact binomial 95 % and 99.8 %\n"
    "limits around the share of all deaths, as .pdf, .png or .svg.\n";

struct QualityOptions {
    Selection selection;
    QualityRowsBy by = QualityRowsBy::Territory;
    QString json;
    QStringList save;
    QString reportTemplate = QStringLiteral("quality.frf");
    QStringList records;
    QStringList funnel;
    bool help = false;
};

// Throws UsageError for an unknown option, a missing or bad value.
QualityOptions parseOptions(Arguments& a, const QStringList& args) {
    a.parse(args);
    QualityOptions o;
    o.help = a.helpAsked();
    if (o.help)
        return o;
    o.selection = Selection::read(a);
    if (a.isSet(QStringLiteral("by"))) {
        const QString v = a.value(QStringLiteral("by"));
        if (v == QLatin1String("territory"))
            o.by = QualityRowsBy::Territory;
        else if (v == QLatin1String("institution"))
            o.by = QualityRowsBy::Institution;
        else
            a.refuse(QStringLiteral("--by is territory or institution, not «%1»").arg(v));
    }
    o.json = a.value(QStringLiteral("json"));
    o.save = a.values(QStringLiteral("save"));
    if (a.isSet(QStringLiteral("template")))
        o.reportTemplate = a.value(QStringLiteral("template"));
    o.records = a.values(QStringLiteral("records"));
    o.funnel = chartFileValues(a, QStringLiteral("funnel"));
    if (o.selection.territoryGiven && !o.selection.institution.isEmpty())
        a.refuse(QStringLiteral("--territory or --institution, not both"));
    return o;
}

} // namespace

int qualityCommand(const QStringList& args) {
    Arguments a(QStringLiteral("quality"),
                Selection::options() +
                    QList<QCommandLineOption>{
                        Arguments::valued("by", "ROWS"), Arguments::valued("json", "FILE"),
                        Arguments::valued("save", "FILE"), Arguments::valued("template", "FILE"),
                        Arguments::valued("records", "FILE"), Arguments::valued("funnel", "FILE")});
    const QualityOptions o = parseOptions(a, args);
    if (o.help) {
        std::fputs(kHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    requireDataSource(QStringLiteral("quality"), o.selection.db);

    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    Connection connect1 = openDataSource(o.selection.db);
    Query q1(connect1);
    // The start-up corrections, as the report window makes them at start.
    runStartupCorrections(q1, terminalProgress());
    FilesView<QualityView> view(QStringLiteral("quality"), o.selection, o.save, o.funnel);
    QualitySession session(view, q1,
                           o.save.isEmpty() && o.funnel.isEmpty() ? QString() : o.reportTemplate);
    session.run(o.selection.filter(q1, a), o.by);
    const QualityReport& report = session.report();
    for (const QString& path : o.records)
        saveQualityRecords(report, path);
    writeOutput(o.json, [&](const std::function<void(QByteArrayView)>& write) {
        writeQualityJson(report, write);
    });
    return 0;
}

} // namespace zelor::cli
