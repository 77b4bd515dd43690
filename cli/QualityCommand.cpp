#include "cli/Commands.h"

#include "db/Lookups.h"
#include "db/StartupCorrections.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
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
    QString db, from, to;
    QString territory;
    bool territoryGiven = false;
    QString institution;
    DateBasis basis = DateBasis::CertificateDate;
    QualityRowsBy by = QualityRowsBy::Territory;
    QString json;
    bool help = false;
};

QualityOptions parseOptions(const QStringList& args) {
    QualityOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw Error(QStringLiteral("quality: %1 needs a value").arg(a));
            return args[++i];
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--db")) {
            o.db = value();
        } else if (a == QLatin1String("--from")) {
            o.from = value();
        } else if (a == QLatin1String("--to")) {
            o.to = value();
        } else if (a == QLatin1String("--territory")) {
            o.territory = value();
            o.territoryGiven = true;
        } else if (a == QLatin1String("--institution")) {
            o.institution = value();
            if (o.institution.size() != 5)
                throw Error(QStringLiteral("quality: --institution needs a 5-character code, "
                                           "not «%1»")
                                .arg(o.institution));
        } else if (a == QLatin1String("--basis")) {
            const QString v = value();
            if (v == QLatin1String("certificate"))
                o.basis = DateBasis::CertificateDate;
            else if (v == QLatin1String("death"))
                o.basis = DateBasis::DeathDate;
            else
                throw Error(
                    QStringLiteral("quality: --basis is certificate or death, not «%1»").arg(v));
        } else if (a == QLatin1String("--by")) {
            const QString v = value();
            if (v == QLatin1String("territory"))
                o.by = QualityRowsBy::Territory;
            else if (v == QLatin1String("institution"))
                o.by = QualityRowsBy::Institution;
            else
                throw Error(
                    QStringLiteral("quality: --by is territory or institution, not «%1»").arg(v));
        } else if (a == QLatin1String("--json")) {
            o.json = value();
        } else {
            throw Error(QStringLiteral("quality: unknown option «%1»").arg(a));
        }
    }
    if (!o.help && (o.db.isEmpty() || o.from.isEmpty() || o.to.isEmpty()))
        throw Error(QStringLiteral("quality: --db FILE, --from DATE and --to DATE are required"));
    if (o.territoryGiven && !o.institution.isEmpty())
        throw Error(QStringLiteral("quality: --territory or --institution, not both"));
    return o;
}

QString periodText(const QString& option, const QString& text) {
    DayNumber value = 0;
    if (!tryParseShortDate(text, value))
        throw Error(QStringLiteral("quality: %1 «%2» is no date (dd.MM.yyyy)").arg(option, text));
    return shortDateText(dateOfDayNumber(value));
}

// The selection as the report window's controls would hold it.
ReportFilter selection(Query& q1, const QualityOptions& o) {
    ReportFilter f;
    f.periodStart = periodText(QStringLiteral("--from"), o.from);
    f.periodEnd = periodText(QStringLiteral("--to"), o.to);
    f.dateBasis = o.basis;
    if (o.territoryGiven) {
        f.territoryText = o.territory;
        f.territoryCode = territoryCodeByName(q1, o.territory);
        if (f.territoryCode.isEmpty())
            throw Error(QStringLiteral("quality: no territory is named «%1»").arg(o.territory));
    }
    if (!o.institution.isEmpty()) {
        // The caption names the institution as the class report's does.
        q1.setSql(QStringLiteral("select УчрТекст from СправУчр where УчрКод = :code"));
        q1.setParam(QStringLiteral("code"), o.institution);
        q1.open();
        const QString name = q1.recordCount() > 0
                                 ? q1.fieldByName(QStringLiteral("УчрТекст")).asString()
                                 : QString();
        f.institutionText = o.institution + QLatin1Char(' ') + name;
        f.institutionCode = o.institution;
    }
    return f;
}

} // namespace

int qualityCommand(const QStringList& args) {
    QualityOptions o;
    try {
        o = parseOptions(args);
    } catch (const Error&) {
        std::fputs(kHelp, stderr);
        throw;
    }
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!QFileInfo(o.db).isFile())
        return fail(QStringLiteral("quality: нет файла базы данных «%1»").arg(o.db));

    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    Connection connect1 = Connection::toFile(o.db);
    connect1.open();
    Query q1(connect1);
    runStartupCorrections(q1);

    const ReportFilter filter = selection(q1, o);
    const QualityReport report = runQualityReport(q1, filter, o.by);
    writeOutput(o.json, QJsonDocument(qualityJson(report)).toJson(QJsonDocument::Indented));
    return 0;
}

} // namespace zelor::cli
