#include "cli/Selection.h"

#include "db/Lookups.h"
#include "platform/common/Dates.h"

namespace zelor::cli {

namespace {

QString periodText(const Arguments& a, const QString& option, const QString& text) {
    DayNumber value = 0;
    if (!tryParseShortDate(text, value))
        a.refuse(QStringLiteral("%1 «%2» is no date (dd.MM.yyyy)").arg(option, text));
    return shortDateText(dateOfDayNumber(value));
}

} // namespace

QList<QCommandLineOption> Selection::options() {
    return {Arguments::valued("db", "FILE"),          Arguments::valued("from", "DATE"),
            Arguments::valued("to", "DATE"),          Arguments::valued("territory", "NAME"),
            Arguments::valued("institution", "CODE"), Arguments::valued("basis", "BASIS")};
}

Selection Selection::read(const Arguments& a) {
    Selection s;
    s.db = a.value(QStringLiteral("db"));
    s.from = a.value(QStringLiteral("from"));
    s.to = a.value(QStringLiteral("to"));
    s.territoryGiven = a.isSet(QStringLiteral("territory"));
    s.territory = a.value(QStringLiteral("territory"));
    s.institution = a.value(QStringLiteral("institution"));
    if (a.isSet(QStringLiteral("institution")) && s.institution.size() != 5)
        a.refuse(
            QStringLiteral("--institution needs a 5-character code, not «%1»").arg(s.institution));
    if (a.isSet(QStringLiteral("basis"))) {
        const QString v = a.value(QStringLiteral("basis"));
        if (v == QLatin1String("certificate"))
            s.basis = DateBasis::CertificateDate;
        else if (v == QLatin1String("death"))
            s.basis = DateBasis::DeathDate;
        else
            a.refuse(QStringLiteral("--basis is certificate or death, not «%1»").arg(v));
    }
    for (const char* required : {"db", "from", "to"})
        if (a.value(QString::fromLatin1(required)).isEmpty())
            a.refuse(QStringLiteral("--%1 is required").arg(QLatin1String(required)));
    return s;
}

ReportFilter Selection::filter(Query& q1, const Arguments& a) const {
    ReportFilter f;
    f.periodStart = periodText(a, QStringLiteral("--from"), from);
    f.periodEnd = periodText(a, QStringLiteral("--to"), to);
    f.dateBasis = basis;
    if (territoryGiven) {
        f.territoryText = territory;
        f.territoryCode = territoryCodeByName(q1, territory);
        if (f.territoryCode.isEmpty())
            throw Error(
                QStringLiteral("%1: no territory is named «%2»").arg(a.command(), territory));
    }
    if (!institution.isEmpty()) {
        // The institution list's item: the code, a blank and the name of its first row.
        f.institutionText = Institution{institution, institutionNameByCode(q1, institution)}.item();
        f.institutionCode = institution;
    }
    return f;
}

} // namespace zelor::cli
