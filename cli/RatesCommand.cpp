// zelor-cli population, rates and life: the population table, and the rates and life
// expectancy of the deaths the class report counts.
#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/FilesView.h"
#include "cli/Selection.h"
#include "db/Population.h"
#include "db/StartupCorrections.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ReportComponent.h"
#include "report/RatesReport.h"
#include "report/RatesSession.h"
#include "report/ReportFilter.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kPopulationHelp[] =
    "Usage: zelor-cli population import --db FILE|URI --from FILE.csv\n"
    "       zelor-cli population list --db FILE|URI\n"
    "import loads the mid-year population: a CSV file whose header (line 1) names the columns\n"
    "territory, year, sex, age, persons in any order (or территория, год, пол, возраст,\n"
    "численность), separated by ; or , in UTF-8 or Windows-1251. territory is the code of\n"
    "ОКАТО.ЦифрКод, sex 1 (men) or 2 (women), age a band (0, 1-4, 5-9, ..., 80-84, then 85+,\n"
    "or 85-89 and 90+, or 85-89, 90-94 and 95+) or single years (0 ... 100+). Each territory\n"
    "and year holds both sexes with the same bands; a territory and year already loaded is\n"
    "replaced, both sexes, in one transaction. A bad row refuses the whole file with its line\n"
    "and field. The population lives in the table population of a SQLite file or server\n"
    "database; for a Jet file in the SQLite file the setting ZELOR_POPULATION names\n"
    "(population.sqlite in the working directory), the Jet file is never written.\n"
    "list shows what is loaded: territory, year and persons of both sexes.\n";

const char kRatesHelp[] =
    "Usage: zelor-cli rates --db FILE|URI --from DATE --to DATE [--territory NAME]\n"
    "                       [--basis certificate|death] [--standard esp1976|esp2013|who]\n"
    "                       [--method gamma|dobson] [--level 0.95|0.998] [--publish]\n"
    "                       [--json FILE] [--save FILE]... [--template FILE]\n"
    "                       [--chart FILE]...\n"
    "The crude and directly standardised death rates per 100,000 of the deaths the workbook\n"
    "class report counts (\"Отчет c XLS\", repeated persons left out), for the whole selection\n"
    "and each territory, all causes and each class row, both sexes and each sex, over the\n"
    "population loaded with zelor-cli population import. The crude rate has an exact Poisson\n"
    "(Garwood) interval; the standardised one the gamma interval of Fay and Feuer (default) or\n"
    "Dobson's with Byar's limits, on the European standard population of 1976 (default), of\n"
    "2013, or the WHO world standard. A standardised rate of fewer than 10 deaths is null; a\n"
    "row of fewer than 20 deaths is flagged \"ненадёжно\"; --publish shows counts 1-9 as \"<10\"\n"
    "without their rates. Applies the start-up code corrections to FILE first, as the report\n"
    "window does. Writes {\"period\", \"standard\", \"method\", \"level\", \"note\", \"rows\":\n"
    "[{\"territory\", \"name\", \"sex\", \"cause\", \"deaths\", \"unknown\", \"person_years\",\n"
    "\"crude\", \"standardised\", \"flag\"}]} to FILE or stdout. DATE texts are dd.MM.yyyy.\n"
    "--save FILE (repeatable) builds the report with the template rates.frf of the working\n"
    "directory (or --template FILE) and writes it by FILE's extension: .pdf, .csv, .xlsx, .rtf\n"
    "or .zrp (the prepared report).\n"
    "--chart FILE (repeatable) draws the template's chart alone, the standardised rates of the\n"
    "territories (all causes, both sexes) with their intervals against the whole selection's,\n"
    "as .pdf, .png or .svg.\n";

const char kLifeHelp[] =
    "Usage: zelor-cli life --db FILE|URI --from DATE --to DATE [--territory NAME]\n"
    "                      [--basis certificate|death] [--json FILE] [--table]\n"
    "Life expectancy at birth and at 65 with 95 % intervals, for the whole selection and each\n"
    "territory, both sexes and each sex: an abridged life table (Chiang II; bands 0, 1-4, ...,\n"
    "closing at 90+ where the population reaches 90, else at 85+) over the deaths the workbook\n"
    "class report counts and the population loaded. A value is null, with the reason in\n"
    "\"withheld\", for 5,000 person-years or less, a band without population or with more\n"
    "deaths than population, an open band without deaths, or an interval wider than 20 years.\n"
    "Writes {\"period\", \"rows\": [{\"territory\", \"name\", \"sex\", \"e0\": {\"value\", "
    "\"lower\",\n"
    "\"upper\"}, \"e65\", \"withheld\"}]} to FILE or stdout; --table adds each row's whole\n"
    "table. DATE texts are dd.MM.yyyy.\n";

// The selection of the class report, by territory only: the population is kept by
// territory.
Selection readSelection(const Arguments& a) {
    if (a.isSet(QStringLiteral("institution")))
        a.refuse(QStringLiteral("--institution has no population: rates are by territory"));
    return Selection::read(a);
}

// Opens the data source, applies the start-up corrections as the window does at its start,
// and runs the rates of the selection.
RatesResult runSelection(const Arguments& a, const Selection& selection,
                         const RatesOptions& options, const QStringList& save,
                         const QStringList& charts, const QString& reportTemplate) {
    requireDataSource(a.command(), selection.db);
    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    Connection connect1 = openDataSource(selection.db);
    Query q1(connect1);
    runStartupCorrections(q1, terminalProgress());
    FilesView<RatesView> view(a.command(), selection, save, charts);
    RatesSession session(view, q1, save.isEmpty() && charts.isEmpty() ? QString() : reportTemplate);
    session.run(selection.filter(q1, a), options);
    return session.result();
}

void importPopulation(const Arguments& a) {
    const QString db = a.value(QStringLiteral("db"));
    const QString from = a.value(QStringLiteral("from"));
    if (db.isEmpty())
        a.refuse(QStringLiteral("--db is required"));
    if (from.isEmpty())
        a.refuse(QStringLiteral("--from is required (the CSV file)"));
    requireDataSource(a.command(), db);
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("population: не удаётся прочитать файл «%1»: %2")
                        .arg(from, file.errorString()));
    const QByteArray bytes = file.readAll();
    Connection connection = openDataSource(db);
    Query q(connection);
    q.setSql(QStringLiteral("select ЦифрКод from ОКАТО"));
    q.open();
    QSet<qint64> known;
    for (q.first(); !q.eof(); q.next()) {
        bool ok = false;
        const qint64 code = q.field(0).asString().toLongLong(&ok);
        if (ok)
            known.insert(code);
    }
    q.close();
    const std::vector<PopulationEntry> entries = parsePopulationCsv(bytes, from, known);
    PopulationTable table(connection);
    table.replace(entries);
    QSet<qint64> territories;
    QSet<int> years;
    qint64 persons = 0;
    for (const PopulationEntry& e : entries) {
        territories.insert(e.territory);
        years.insert(e.year);
        persons += e.total();
    }
    std::printf("%s\n", qPrintable(QStringLiteral("Загружено в %1: территорий %2, лет %3, "
                                                  "человек %4 (за все годы)")
                                       .arg(table.location())
                                       .arg(territories.size())
                                       .arg(years.size())
                                       .arg(persons)));
}

void listPopulation(const Arguments& a) {
    const QString db = a.value(QStringLiteral("db"));
    if (db.isEmpty())
        a.refuse(QStringLiteral("--db is required"));
    requireDataSource(a.command(), db);
    Connection connection = openDataSource(db);
    Query q(connection);
    q.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО"));
    q.open();
    QMap<qint64, QString> names;
    for (q.first(); !q.eof(); q.next())
        names.insert(q.field(0).asString().toLongLong(), q.field(1).asString());
    q.close();
    PopulationTable table(connection);
    // Territory and year, both sexes together.
    QMap<std::pair<qint64, int>, std::pair<qint64, int>> totals;
    for (const PopulationEntry& e : table.read()) {
        auto& t = totals[{e.territory, e.year}];
        t.first += e.total();
        t.second = e.open;
    }
    QByteArray out =
        QStringLiteral("Территория\tГод\tЧисленность\tПоследняя группа\tНазвание\n").toUtf8();
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                   .arg(it.key().first)
                   .arg(it.key().second)
                   .arg(it.value().first)
                   .arg(ageBandText(it.value().second, true), names.value(it.key().first))
                   .toUtf8();
    if (totals.isEmpty())
        out += QStringLiteral("(численность не загружена: %1)\n").arg(table.location()).toUtf8();
    writeOutput(QString(), out);
}

} // namespace

int populationCommand(const QStringList& args) {
    QStringList rest = args;
    const QString action = rest.isEmpty() ? QString() : rest.takeFirst();
    if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
        std::fputs(kPopulationHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    if (action != QLatin1String("import") && action != QLatin1String("list"))
        throw UsageError(QStringLiteral("population"),
                         action.isEmpty() ? QStringLiteral("import or list is required")
                                          : QStringLiteral("import or list, not «%1»").arg(action));
    QList<QCommandLineOption> options{Arguments::valued("db", "FILE")};
    if (action == QLatin1String("import"))
        options << Arguments::valued("from", "FILE");
    Arguments a(QStringLiteral("population"), options);
    a.parse(rest);
    if (a.helpAsked()) {
        std::fputs(kPopulationHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    if (action == QLatin1String("import"))
        importPopulation(a);
    else
        listPopulation(a);
    return 0;
}

int ratesCommand(const QStringList& args) {
    Arguments a(QStringLiteral("rates"),
                Selection::options() +
                    QList<QCommandLineOption>{
                        Arguments::valued("standard", "STANDARD"),
                        Arguments::valued("method", "METHOD"), Arguments::valued("level", "LEVEL"),
                        Arguments::flag("publish"), Arguments::valued("json", "FILE"),
                        Arguments::valued("save", "FILE"), Arguments::valued("template", "FILE"),
                        Arguments::valued("chart", "FILE")});
    a.parse(args);
    if (a.helpAsked()) {
        std::fputs(kRatesHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    const Selection selection = readSelection(a);
    RatesOptions options;
    if (a.isSet(QStringLiteral("standard"))) {
        const auto s = standardPopulationByKey(a.value(QStringLiteral("standard")));
        if (!s)
            a.refuse(QStringLiteral("--standard is esp1976, esp2013 or who, not «%1»")
                         .arg(a.value(QStringLiteral("standard"))));
        options.standard = *s;
    }
    if (a.isSet(QStringLiteral("method"))) {
        const auto m = standardisedIntervalByKey(a.value(QStringLiteral("method")));
        if (!m)
            a.refuse(QStringLiteral("--method is gamma or dobson, not «%1»")
                         .arg(a.value(QStringLiteral("method"))));
        options.method = *m;
    }
    if (a.isSet(QStringLiteral("level"))) {
        const QString v = a.value(QStringLiteral("level"));
        if (v == QLatin1String("0.95"))
            options.level = 0.95;
        else if (v == QLatin1String("0.998"))
            options.level = 0.998;
        else
            a.refuse(QStringLiteral("--level is 0.95 or 0.998, not «%1»").arg(v));
    }
    options.publish = a.isSet(QStringLiteral("publish"));
    const QStringList save = a.values(QStringLiteral("save"));
    const QStringList charts = chartFileValues(a, QStringLiteral("chart"));
    const QString reportTemplate = a.isSet(QStringLiteral("template"))
                                       ? a.value(QStringLiteral("template"))
                                       : QStringLiteral("rates.frf");
    const RatesResult result = runSelection(a, selection, options, save, charts, reportTemplate);
    writeOutput(a.value(QStringLiteral("json")), ratesJson(result));
    return 0;
}

int lifeCommand(const QStringList& args) {
    Arguments a(QStringLiteral("life"),
                Selection::options() + QList<QCommandLineOption>{Arguments::valued("json", "FILE"),
                                                                 Arguments::flag("table")});
    a.parse(args);
    if (a.helpAsked()) {
        std::fputs(kLifeHelp, stdout);
        std::fputs(kDataSourceHelp, stdout);
        return 0;
    }
    const Selection selection = readSelection(a);
    const RatesResult result = runSelection(a, selection, RatesOptions{}, {}, {}, QString());
    writeOutput(a.value(QStringLiteral("json")),
                lifeJson(result, a.isSet(QStringLiteral("table"))));
    return 0;
}

} // namespace zelor::cli
