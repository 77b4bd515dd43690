#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/Selection.h"
#include "db/StartupCorrections.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/Query.h"
#include "report/QualityReport.h"
#include "report/ReportFilter.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli quality --db FILE --from DATE --to DATE\n"
    "                         [--territory NAME | --institution CODE]\n"
    "                         [--basis certificate|death] [--by territory|institution]\n"
    "                         [--json FILE]\n"
    "The data-quality report of the selection: the deaths the workbook class report counts\n"
    "(\"Отчет c XLS\", repeated persons left out), graded by their underlying code, one row\n"
    "per territory (default) or institution and a row \"Всего\". Applies the start-up code\n"
    "corrections to FILE first, as the report window does. Writes\n"
    "{\"period\": ..., \"rows\": [{\"key\", \"name\", \"deaths\", \"indicators\": {...},\n"
    "\"band\"}, ...], \"total\": {...}, \"records\": [{\"s1\", \"n1\", ..., \"reasons\"}]}\n"
    "to FILE or stdout. DATE texts are dd.MM.yyyy.\n";

struct QualityOptions {
    Selection selection;
    QualityRowsBy by = QualityRowsBy::Territory;
    QString json;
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
    if (o.selection.territoryGiven && !o.selection.institution.isEmpty())
        a.refuse(QStringLiteral("--territory or --institution, not both"));
    return o;
}

} // namespace

int qualityCommand(const QStringList& args) {
    Arguments a(QStringLiteral("quality"),
                Selection::options() +
                    QList<QCommandLineOption>{Arguments::valued("by", "ROWS"),
                                              Arguments::valued("json", "FILE")});
    const QualityOptions o = parseOptions(a, args);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!isPostgresUri(o.selection.db) && !QFileInfo(o.selection.db).isFile())
        return fail(QStringLiteral("quality: нет файла базы данных «%1»").arg(o.selection.db));

    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    Connection connect1 = Connection::toFile(o.selection.db);
    connect1.open();
    Query q1(connect1);
    runStartupCorrections(q1);

    const ReportFilter filter = o.selection.filter(q1, a);
    const QualityReport report = runQualityReport(q1, filter, o.by);
    writeOutput(o.json, QJsonDocument(qualityJson(report)).toJson(QJsonDocument::Indented));
    return 0;
}

} // namespace zelor::cli
