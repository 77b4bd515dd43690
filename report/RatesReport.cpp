#include "report/RatesReport.h"

#include "db/DeathRecord.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/ReadSnapshot.h"
#include "report/JsonString.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"

#include <QLocale>
#include <cmath>
#include <utility>
#include <vector>

namespace zelor {

namespace {

// u2 as a territory code: empty, or a value that is no whole number, is none.
std::optional<qint64> territoryOf(const RowCells& row, int column) {
    if (column < 0)
        return std::nullopt;
    const RowCells::Cell& c = row.cell(column);
    switch (c.type) {
    case RowCells::Cell::Null:
        return std::nullopt;
    case RowCells::Cell::Integer:
        return c.i;
    case RowCells::Cell::Real:
        if (c.d == std::floor(c.d) && std::abs(c.d) < 9e15)
            return qint64(c.d);
        return std::nullopt;
    case RowCells::Cell::Text: {
        bool ok = false;
        const qint64 code = QByteArray(c.s, c.n).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(code) : std::nullopt;
    }
    }
    return std::nullopt;
}

// JSON written in the order the fields are documented in; each value already JSON text.
using Members = std::vector<std::pair<const char*, QByteArray>>;

QByteArray jsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray jsonObject(const Members& members) {
    QByteArray out = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += members[i].first;
        out += "\":";
        out += members[i].second;
    }
    return out + '}';
}

// The rows one to a line.
QByteArray jsonRows(const std::vector<QByteArray>& rows) {
    QByteArray out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        out += i == 0 ? "\n  " : ",\n  ";
        out += rows[i];
    }
    return out + (rows.empty() ? "]" : "\n]");
}

QByteArray intervalJson(const std::optional<RateInterval>& r, const char* value = "rate") {
    if (!r)
        return "null";
    return jsonObject({{value, jsonNumber(r->rate)},
                       {"lower", jsonNumber(r->lower)},
                       {"upper", jsonNumber(r->upper)}});
}

QByteArray countJson(qint64 count, bool hidden) {
    return hidden ? QByteArray("\"<10\"") : QByteArray::number(count);
}

QByteArray orNull(const QString& text) {
    return text.isEmpty() ? QByteArray("null") : jsonString(text);
}

QByteArray periodJson(const RatesResult& r) {
    return jsonObject({{"from", jsonString(r.from.toString(Qt::ISODate))},
                       {"to", jsonString(r.to.toString(Qt::ISODate))}});
}

} // namespace

namespace {

// Keeps of each death its tally's key: territory, class row, sex and age band.
class RateDeaths final : public KeepingVisitor<quint64> {
public:
    DeathTally tally;

protected:
    quint64 keep(const CountedDeath& death, size_t) override {
        return DeathTally::keyOf(territoryOf(death.row, death.record.column(DeathRecordReader::U2)),
                                 death.firstCode, death.sex, death.r1, death.age);
    }
    void count(const quint64& key, DeathPlace) override { tally.add(key); }
};

} // namespace

DeathTally countRateDeaths(Query& q1, const ReportFilter& filter, const CountHooks& hooks) {
    RateDeaths deaths;
    CountHooks counted = hooks;
    counted.visitor = &deaths;
    counted.list = false;
    MissingCauseList unused;
    countClasses(q1, filter, ReportVariant::Workbook, unused, counted);
    return std::move(deaths.tally);
}

RatesInput ratesInputOf(Query& q1, const ReportFilter& filter) {
    if (filter.recordCondition() == RecordCondition::ByInstitution)
        throw Error(QStringLiteral("Показатели считаются по территориям: численность населения "
                                   "учреждения неизвестна. Очистите поле «Учреждение»"));
    RatesInput input;
    input.from = dateOfDayNumber(parseShortDate(filter.periodStart));
    input.to = dateOfDayNumber(parseShortDate(filter.periodEnd));
    if (input.to < input.from)
        throw Error(QStringLiteral("Ошибка периода дат!"));
    if (filter.recordCondition() == RecordCondition::ByTerritory)
        input.selected = filter.territoryCode.toLongLong();
    q1.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО"));
    q1.open();
    const Field code = q1.fieldByName(QStringLiteral("ЦифрКод"));
    const Field name = q1.fieldByName(QStringLiteral("Name"));
    for (q1.first(); !q1.eof(); q1.next()) {
        bool ok = false;
        const qint64 value = code.asString().toLongLong(&ok);
        if (ok && !input.territories.contains(value))
            input.territories.insert(value, name.asString());
    }
    q1.close();
    PopulationTable table(q1.connection());
    input.population = table.read();
    return input;
}

RatesResult runRates(Query& q1, const ReportFilter& filter, const RatesOptions& options,
                     const CountHooks& hooks) {
    // The territories, the population and the deaths of one state of a server's data.
    const ReadSnapshot snapshot(q1.connection());
    // The population first: a missing one is told before the walk.
    const RatesInput input = ratesInputOf(q1, filter);
    const DeathTally tally = countRateDeaths(q1, filter, hooks);
    return computeRates(tally, input, options);
}

QByteArray ratesJson(const RatesResult& result) {
    std::vector<QByteArray> rows;
    for (const RateRow& r : result.rows)
        rows.push_back(jsonObject(
            {{"territory", jsonString(r.territory)},
             {"name", jsonString(r.name)},
             {"sex", jsonString(rateSexKey(r.sex))},
             {"cause", r.cause == kAllCauses ? QByteArray("\"all\"") : QByteArray::number(r.cause)},
             {"deaths", countJson(r.deaths, r.deathsHidden)},
             {"unknown", countJson(r.unknown, r.unknownHidden)},
             {"person_years", jsonNumber(r.personYears)},
             {"crude", intervalJson(r.crude)},
             {"standardised", intervalJson(r.standardised)},
             {"flag", orNull(rateFlagText(r))}}));
    return "{\"period\":" + periodJson(result) +
           ",\n\"standard\":" + jsonString(standardPopulationKey(result.options.standard)) +
           ",\n\"method\":" + jsonString(standardisedIntervalKey(result.options.method)) +
           ",\n\"level\":" + jsonNumber(result.options.level) +
           ",\n\"note\":" + orNull(result.note) + ",\n\"rows\":" + jsonRows(rows) + "}\n";
}

QByteArray lifeJson(const RatesResult& result, bool withTable) {
    std::vector<QByteArray> rows;
    for (const LifeRow& r : result.life) {
        Members row{
            {"territory", jsonString(r.territory)},     {"name", jsonString(r.name)},
            {"sex", jsonString(rateSexKey(r.sex))},     {"e0", intervalJson(r.life.e0, "value")},
            {"e65", intervalJson(r.life.e65, "value")}, {"withheld", orNull(r.life.withheld)}};
        if (withTable) {
            QByteArray table = "[";
            for (const LifeTableRow& t : r.life.table) {
                if (table.size() > 1)
                    table += ',';
                table +=
                    jsonObject({{"age", jsonString(ageBandText(ageBandOf(t.age), t.width == 0))},
                                {"person_years", jsonNumber(t.personYears)},
                                {"deaths", jsonNumber(t.deaths)},
                                {"mx", jsonNumber(t.m)},
                                {"ax", jsonNumber(t.a)},
                                {"qx", jsonNumber(t.q)},
                                {"lx", jsonNumber(t.l)},
                                {"dx", jsonNumber(t.d)},
                                {"Lx", jsonNumber(t.L)},
                                {"Tx", jsonNumber(t.T)},
                                {"ex", jsonNumber(t.e)},
                                {"se", jsonNumber(t.se)}});
            }
            row.push_back({"table", table + ']'});
        }
        rows.push_back(jsonObject(row));
    }
    return "{\"period\":" + periodJson(result) + ",\n\"rows\":" + jsonRows(rows) + "}\n";
}

} // namespace zelor
