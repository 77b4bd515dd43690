#include "report/MonthlyMortality.h"

#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "report/JsonString.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"

#include <algorithm>
#include <cmath>

namespace zelor {

namespace {

const char* const kMonths[] = {"янв", "фев", "мар", "апр", "май", "июн",
                               "июл", "авг", "сен", "окт", "ноя", "дек"};

QDate mondayOf(const QDate& day) {
    return day.addDays(1 - day.dayOfWeek());
}

// The Monday of ISO week `week` of ISO year `year`; invalid when that year has no such week.
QDate isoWeekMonday(int year, int week) {
    const QDate jan4(year, 1, 4);
    const QDate monday = mondayOf(jan4).addDays(7 * (week - 1));
    int isoYear = 0;
    return monday.weekNumber(&isoYear) == week && isoYear == year ? monday : QDate();
}

// The same days of an earlier year: the month's days (cut at its end), or the week's
// weekdays; invalid when that year has no such week.
struct Span {
    QDate first, last;
};
Span earlierSpan(MortalityUnit unit, const MortalityRow& row, int back) {
    if (unit == MortalityUnit::Month) {
        const int year = row.first.year() - back, month = row.first.month();
        const int days = QDate(year, month, 1).daysInMonth();
        return {QDate(year, month, std::min(row.first.day(), days)),
                QDate(year, month, std::min(row.last.day(), days))};
    }
    int isoYear = 0;
    const int week = row.first.weekNumber(&isoYear);
    const QDate monday = isoWeekMonday(isoYear - back, week);
    if (!monday.isValid())
        return {};
    const QDate thisMonday = mondayOf(row.first);
    return {monday.addDays(thisMonday.daysTo(row.first)),
            monday.addDays(thisMonday.daysTo(row.last))};
}

// A number of the JSON in the C locale's digits, without a binary fraction's tail.
QByteArray number(double v, int decimals) {
    if (!std::isfinite(v))
        return "null";
    QByteArray text = QByteArray::number(v, 'f', decimals);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// Written as QJsonDocument did, short escapes and all.
QByteArray string(const QString& text) {
    return jsonString(text, JsonControls::Short);
}

// In the order a reader looks for them: what, how many, against what.
QByteArray rowJson(const MortalityRow& row, bool total) {
    QByteArray o = "{";
    if (!total)
        o += "\"month\":" + string(row.key) + ',';
    o += "\"observed\":" + QByteArray::number(row.observed);
    o += ",\"expected\":" + number(row.expected.expected, 1);
    o += ",\"lower\":" + number(row.expected.lower, 1);
    o += ",\"upper\":" + number(row.expected.upper, 1);
    o += ",\"excess\":" + number(row.excess(), 1);
    o += ",\"p_score\":" + number(row.pScore(), 4);
    o += ",\"years\":" + QByteArray::number(row.expected.years);
    o += ",\"first\":" + string(shortDateText(row.first));
    o += ",\"last\":" + string(shortDateText(row.last));
    return o + '}';
}

} // namespace

DeathsByDay::DeathsByDay(const QDate& first, const QDate& last)
    : m_first(first), m_deaths(size_t(std::max<qint64>(0, first.daysTo(last) + 1)), 0) {}

void DeathsByDay::add(const QDate& day, qint64 deaths) {
    const qint64 at = m_first.daysTo(day);
    if (day.isValid() && at >= 0 && at < qint64(m_deaths.size()))
        m_deaths[size_t(at)] += deaths;
}

qint64 DeathsByDay::count(const QDate& first, const QDate& last) const {
    const qint64 from = std::max<qint64>(0, m_first.daysTo(first));
    const qint64 to = std::min<qint64>(qint64(m_deaths.size()) - 1, m_first.daysTo(last));
    qint64 sum = 0;
    for (qint64 i = from; i <= to; ++i)
        sum += m_deaths[size_t(i)];
    return sum;
}

QDate DeathsByDay::firstWithDeaths() const {
    const auto it = std::find_if(m_deaths.begin(), m_deaths.end(), [](qint64 n) { return n > 0; });
    return it == m_deaths.end() ? QDate() : m_first.addDays(it - m_deaths.begin());
}

MortalityUnit mortalityUnitOf(const QDate& start, const QDate& end) {
    return end < start.addYears(1).addDays(-1) ? MortalityUnit::Week : MortalityUnit::Month;
}

double MortalityRow::pScore() const {
    return expected.expected > 0 ? excess() / expected.expected : qQNaN();
}

QStringList MonthlyMortality::withoutBand() const {
    QStringList out;
    for (const MortalityRow& row : rows)
        if (!row.expected.hasBand())
            out.append(row.label);
    return out;
}

QDate mortalityHistoryStart(const QDate& start, const QDate& end) {
    // Two weeks more: an ISO week of an earlier year may begin a few days earlier.
    Q_UNUSED(end);
    return QDate(start.year() - kBaselineYears, start.month(), 1).addDays(-14);
}

MonthlyMortality monthlyMortality(const QDate& start, const QDate& end, const DeathsByDay& deaths,
                                  const QString& period) {
    MonthlyMortality report;
    report.period = period;
    report.unit = mortalityUnitOf(start, end);
    const bool weeks = report.unit == MortalityUnit::Week;
    // Where the data begin: the month (week) of the first death.
    const QDate firstDeath = deaths.firstWithDeaths();
    const QDate reach = !firstDeath.isValid() ? end.addDays(1)
                        : weeks               ? mondayOf(firstDeath)
                                              : QDate(firstDeath.year(), firstDeath.month(), 1);

    for (QDate at = weeks ? mondayOf(start) : QDate(start.year(), start.month(), 1); at <= end;
         at = weeks ? at.addDays(7) : at.addMonths(1)) {
        MortalityRow row;
        const QDate unitLast = weeks ? at.addDays(6) : at.addDays(at.daysInMonth() - 1);
        row.first = std::max(at, start);
        row.last = std::min(unitLast, end);
        if (weeks) {
            int isoYear = 0;
            const int week = at.weekNumber(&isoYear);
            row.key = QStringLiteral("%1-W%2").arg(isoYear).arg(week, 2, 10, QLatin1Char('0'));
            row.label = QStringLiteral("нед. %1, %2").arg(week).arg(isoYear);
        } else {
            row.key =
                QStringLiteral("%1-%2").arg(at.year()).arg(at.month(), 2, 10, QLatin1Char('0'));
            row.label = QStringLiteral("%1 %2")
                            .arg(QString::fromUtf8(kMonths[at.month() - 1]))
                            .arg(at.year());
        }
        row.observed = deaths.count(row.first, row.last);
        int year = at.year();
        if (weeks)
            at.weekNumber(&year);
        std::vector<EarlierCount> history;
        for (int back = 1; back <= kBaselineYears; ++back) {
            const Span span = earlierSpan(report.unit, row, back);
            if (span.first.isValid() && span.first >= reach)
                history.push_back({year - back, double(deaths.count(span.first, span.last))});
        }
        row.expected = expectedDeaths(history, year);
        if (row.expected.hasBand())
            row.margin = row.expected.upper - row.expected.expected;
        report.rows.push_back(row);
    }

    MortalityRow& total = report.total;
    total.label = QStringLiteral("За период");
    total.first = start;
    total.last = end;
    bool expected = !report.rows.empty(), band = expected;
    double sum = 0, squares = 0;
    int fewest = kBaselineYears;
    for (const MortalityRow& row : report.rows) {
        total.observed += row.observed;
        expected = expected && !qIsNaN(row.expected.expected);
        band = band && row.expected.hasBand() && !qIsNaN(row.margin);
        sum += row.expected.expected;
        squares += row.margin * row.margin;
        fewest = std::min(fewest, row.expected.years);
    }
    total.expected.years = report.rows.empty() ? 0 : fewest;
    if (expected)
        total.expected.expected = sum;
    if (band) {
        total.margin = std::sqrt(squares);
        total.expected.lower = std::max(0.0, sum - total.margin);
        total.expected.upper = sum + total.margin;
    }
    return report;
}

namespace {

// Keeps of each death its report date's day.
class DeathDays final : public KeepingVisitor<qint64> {
public:
    explicit DeathDays(DeathsByDay& deaths) : m_deaths(deaths) {}

protected:
    qint64 keep(const CountedDeath& death, size_t) override {
        return dateOfDayNumber(death.reportDate).toJulianDay();
    }
    void count(const qint64& day, DeathPlace) override { m_deaths.add(QDate::fromJulianDay(day)); }

private:
    DeathsByDay& m_deaths;
};

} // namespace

MonthlyMortality makeMonthlyMortality(Query& q1, const ReportFilter& filter,
                                      const CountHooks& hooks) {
    const QDate start = dateOfDayNumber(parseShortDate(filter.periodStart));
    const QDate end = dateOfDayNumber(parseShortDate(filter.periodEnd));
    if (end < start)
        throw Error(QStringLiteral("Ошибка периода дат!"));
    const QDate from = mortalityHistoryStart(start, end);
    // One walk over the period and its history; of the history only the days are needed.
    DeathsByDay deaths(from, end);
    DeathDays days(deaths);
    CountHooks counted = hooks;
    counted.visitor = &days;
    counted.historyStart = dayNumberFromDate(from);
    counted.historyDay = [&](DayNumber day) { deaths.add(dateOfDayNumber(day)); };
    counted.list = false;
    MissingCauseList unused;
    countClasses(q1, filter, ReportVariant::Workbook, unused, counted);
    return monthlyMortality(start, end, deaths, filter.periodCaption());
}

QByteArray monthlyMortalityJson(const MonthlyMortality& report) {
    QByteArray out = "{\"period\":" + string(report.period) + ",\"unit\":" +
                     (report.unit == MortalityUnit::Week ? "\"week\"" : "\"month\"") +
                     ",\"months\":[";
    for (size_t i = 0; i < report.rows.size(); ++i)
        out += (i ? "," : "") + rowJson(report.rows[i], false);
    return out + "],\"total\":" + rowJson(report.total, true) + "}\n";
}

} // namespace zelor
