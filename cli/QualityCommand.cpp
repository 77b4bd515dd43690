#include "cli/Commands.h"

#include "cli/Arguments.h"

#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "platform/reporting/ExportFilter.h"
#include "platform/reporting/PreparedReport.h"
#include "platform/reporting/ReportComponent.h"
#include "report/QualityOutput.h"
#include "report/QualityReport.h"
#include "report/ReportFilter.h"
#include "report/ReportSession.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli quality --db FILE --from DATE --to DATE\n"
    "                         [--territory NAME | --institution CODE]\n"
    "                         [--basis certificate|death] [--by territory|institution]\n"
    "                         [--json FILE] [--save FILE]... [--template FILE]\n"
    "                         [--records FILE]...\n"
    "The data-quality report of the selection: the deaths the workbook class report counts\n"
    "(\"Отчет c XLS\", repeated persons left out), graded by their underlying code, one row\n"
    "per territory (default) or institution and a row \"Всего\". Applies the start-up code\n"
    "corrections to FILE first, as the report window does. Writes\n"
    "{\"period\": ..., \"rows\": [{\"key\", \"name\", \"deaths\", \"indicators\": {...},\n"
    "\"band\"}, ...], \"total\": {...}, \"records\": [{\"s1\", \"n1\", ..., \"reasons\"}]}\n"
    "to FILE or stdout. DATE texts are dd.MM.yyyy.\n"
    "--save FILE (repeatable) builds the report through the report engine with the template\n"
    "quality.frf of the working directory (or --template FILE) and writes it by FILE's\n"
    "extension: .pdf, .csv, .xlsx, .rtf or .zrp (the prepared report).\n"
    "--records FILE (repeatable) writes the record list alone, for the coders: .csv or .xlsx.\n";

struct QualityOptions {
    QString db, from, to;
    QString territory;
    bool territoryGiven = false;
    QString institution;
    DateBasis basis = DateBasis::CertificateDate;
    QualityRowsBy by = QualityRowsBy::Territory;
    QString json;
    QStringList save;
    QString reportTemplate = QStringLiteral("quality.frf");
    QStringList records;
    bool help = false;
};

// Throws UsageError for an unknown option, a missing or bad value.
QualityOptions parseOptions(const QStringList& args) {
    Arguments a(QStringLiteral("quality"),
                {Arguments::valued("db", "FILE"), Arguments::valued("from", "DATE"),
                 Arguments::valued("to", "DATE"), Arguments::valued("territory", "NAME"),
                 Arguments::valued("institution", "CODE"), Arguments::valued("basis", "BASIS"),
                 Arguments::valued("by", "ROWS"), Arguments::valued("json", "FILE"),
                 Arguments::valued("save", "FILE"), Arguments::valued("template", "FILE"),
                 Arguments::valued("records", "FILE")});
    a.parse(args);
    QualityOptions o;
    o.help = a.helpAsked();
    if (o.help)
        return o;
    o.db = a.value(QStringLiteral("db"));
    o.from = a.value(QStringLiteral("from"));
    o.to = a.value(QStringLiteral("to"));
    o.territoryGiven = a.isSet(QStringLiteral("territory"));
    o.territory = a.value(QStringLiteral("territory"));
    o.institution = a.value(QStringLiteral("institution"));
    if (a.isSet(QStringLiteral("institution")) && o.institution.size() != 5)
        a.refuse(
            QStringLiteral("--institution needs a 5-character code, not «%1»").arg(o.institution));
    if (o.territoryGiven && a.isSet(QStringLiteral("institution")))
        a.refuse(QStringLiteral("--territory or --institution, not both"));
    if (a.isSet(QStringLiteral("basis"))) {
        const QString v = a.value(QStringLiteral("basis"));
        if (v == QLatin1String("certificate"))
            o.basis = DateBasis::CertificateDate;
        else if (v == QLatin1String("death"))
            o.basis = DateBasis::DeathDate;
        else
            a.refuse(QStringLiteral("--basis is certificate or death, not «%1»").arg(v));
    }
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
    for (const char* required : {"db", "from", "to"})
        if (a.value(QString::fromLatin1(required)).isEmpty())
            a.refuse(QStringLiteral("--%1 is required").arg(QLatin1String(required)));
    return o;
}

QString periodText(const QString& option, const QString& text) {
    DayNumber value = 0;
    if (!tryParseShortDate(text, value))
        throw UsageError(QStringLiteral("quality"),
                         QStringLiteral("%1 «%2» is no date (dd.MM.yyyy)").arg(option, text));
    return shortDateText(dateOfDayNumber(value));
}

// The selection as the report window's controls would hold it.
ReportFilter selection(ReportSession& session, const QualityOptions& o) {
    ReportFilter f;
    f.periodStart = periodText(QStringLiteral("--from"), o.from);
    f.periodEnd = periodText(QStringLiteral("--to"), o.to);
    f.dateBasis = o.basis;
    if (o.territoryGiven) {
        f.territoryText = o.territory;
        f.territoryCode = session.territoryCode(o.territory);
        if (f.territoryCode.isEmpty())
            throw Error(QStringLiteral("quality: no territory is named «%1»").arg(o.territory));
    }
    if (!o.institution.isEmpty()) {
        f.institutionText = session.institutionItem(o.institution);
        f.institutionCode = o.institution;
    }
    return f;
}

// The report window without a display: the report is written by the filter of each file's
// extension instead of being shown.
class ConsoleView final : public ReportView {
public:
    explicit ConsoleView(const QualityOptions& options) : m_options(options) {}

    void setRecordCountCaption(const QString&) override {}
    void setMissingListTitles(const QStringList&) override {}
    void setTerritories(const QStringList&) override {}
    void rejectPeriod(const QString&) override {}
    void processPendingMessages() override {}
    void showMissingList(const MissingCauseList&) override {}
    bool openWorkbook(const QString&) override { return true; }
    void showWorkbookFailure(const QString&, const QString&) override {}

    void showReport(reporting::ReportComponent& report) override {
        report.prepare();
        for (const QString& path : m_options.save) {
            const QString extension = QFileInfo(path).suffix().toLower();
            if (extension == QLatin1String(reporting::kPreparedReportExtension)) {
                reporting::savePreparedReport(report.preparedReport(), path);
                continue;
            }
            const reporting::ExportFilter* filter =
                reporting::ExportFilters::instance().byExtension(extension);
            if (!filter)
                throw Error(QStringLiteral("quality: нет фильтра для файла «%1» (.pdf, .csv, "
                                           ".xlsx, .rtf, .zrp)")
                                .arg(path));
            filter->write(report.preparedReport(), path);
        }
    }

private:
    const QualityOptions& m_options;
};

} // namespace

int qualityCommand(const QStringList& args) {
    const QualityOptions o = parseOptions(args);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!QFileInfo(o.db).isFile())
        return fail(QStringLiteral("quality: нет файла базы данных «%1»").arg(o.db));

    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    // As the report window at start: its connection, the creation steps with the corrections.
    Connection connect1 = Connection::toFile(o.db);
    connect1.open();
    Query q1(connect1), qq(connect1);
    ConsoleView view(o);
    ReportSessionFiles files;
    files.qualityTemplate = o.save.isEmpty() ? QString() : o.reportTemplate;
    ReportSession session(view, {q1, qq}, files);
    session.create();

    session.runQualityReport(selection(session, o), o.by);
    const QualityReport& report = session.qualityReport();
    for (const QString& path : o.records)
        saveQualityRecords(report, path);
    writeOutput(o.json, QJsonDocument(qualityJson(report)).toJson(QJsonDocument::Indented));
    return 0;
}

} // namespace zelor::cli
