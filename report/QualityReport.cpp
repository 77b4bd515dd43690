#include "report/QualityReport.h"

#include "db/DeathRecord.h"
#include "platform/datasource/Query.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"

#include <QCollator>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>

namespace zelor {

namespace {

const char kNoTerritory[] = "Территория не указана";
const char kNoInstitution[] = "Учреждение не указано";

// A text column of the current row as UTF-8, without a copy where the reader holds text;
// holder keeps a value that is not stored as text.
QByteArrayView textOf(const RowCells& q, int column, QByteArray& holder) {
    if (column < 0)
        return {};
    const RowCells::Cell& c = q.cell(column);
    if (c.type == RowCells::Cell::Text)
        return {c.s, qsizetype(c.n)};
    if (c.type == RowCells::Cell::Null)
        return {};
    holder = q.field(column).asString().toUtf8();
    return holder;
}

// The rows of the report as the walk fills them, with the names of the reference tables.
class RowIndex {
public:
    explicit RowIndex(Query& q) {
        q.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const qint64 code = q.fieldByName(QStringLiteral("ЦифрКод")).asInteger();
            if (!m_territoryNames.contains(code))
                m_territoryNames.insert(code, q.fieldByName(QStringLiteral("Name")).asString());
        }
        q.setSql(QStringLiteral("select УчрКод, УчрТекст from СправУчр"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QByteArray code = q.fieldByName(QStringLiteral("УчрКод")).asString().toUtf8();
            if (!m_institutionNames.contains(code))
                m_institutionNames.insert(code,
                                          q.fieldByName(QStringLiteral("УчрТекст")).asString());
        }
        q.close();
    }

    // The row of a territory code (unknown codes share one row).
    int territoryRow(std::optional<qint64> code) {
        if (code && m_territoryNames.contains(*code)) {
            auto it = m_byTerritory.find(*code);
            if (it == m_byTerritory.end())
                it = m_byTerritory.insert(*code,
                                          addRow(QString::number(*code), m_territoryNames[*code]));
            return *it;
        }
        return unknownRow(kNoTerritory);
    }
    int institutionRow(QByteArrayView code) {
        // fromRawData: no copy to look a known code up.
        const QByteArray key = QByteArray::fromRawData(code.data(), code.size());
        const auto known = m_byInstitution.constFind(key);
        if (known != m_byInstitution.constEnd())
            return *known;
        const auto name = m_institutionNames.constFind(key);
        if (key.isEmpty() || name == m_institutionNames.constEnd())
            return unknownRow(kNoInstitution);
        const QByteArray owned(code.data(), code.size());
        const int row = addRow(QString::fromUtf8(owned), *name);
        m_byInstitution.insert(owned, row);
        return row;
    }

    QString territoryName(std::optional<qint64> code) const {
        if (!code)
            return {};
        return m_territoryNames.value(*code, QString::number(*code));
    }
    QString institutionName(QByteArrayView code) const {
        const QByteArray key = QByteArray::fromRawData(code.data(), code.size());
        return m_institutionNames.value(key, QString::fromUtf8(code));
    }

    std::vector<QualityRow>& rows() { return m_rows; }
    int unknown() const { return m_unknown; }

private:
    int addRow(const QString& key, const QString& name) {
        QualityRow row;
        row.key = key;
        row.name = name;
        m_rows.push_back(std::move(row));
        return int(m_rows.size() - 1);
    }
    int unknownRow(const char* name) {
        if (m_unknown < 0)
            m_unknown = addRow(QString(), QString::fromUtf8(name));
        return m_unknown;
    }

    QHash<qint64, QString> m_territoryNames;
    QHash<QByteArray, QString> m_institutionNames;
    QHash<qint64, int> m_byTerritory;
    QHash<QByteArray, int> m_byInstitution;
    std::vector<QualityRow> m_rows;
    int m_unknown = -1;
};

std::optional<qint64> territoryCode(const RowCells& q, int column) {
    if (column < 0)
        return std::nullopt;
    const RowCells::Cell& c = q.cell(column);
    if (c.type == Query::Cell::Integer)
        return c.i;
    if (c.type == Query::Cell::Null)
        return std::nullopt;
    bool ok = false;
    const qint64 code = q.field(column).asString().toLongLong(&ok);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

QJsonObject rowJson(const QualityRow& row, bool keyed) {
    QJsonObject indicators;
    for (int i = 0; i < kQualityCount; ++i)
        indicators.insert(qualityKey(Quality(i)), row.counts[size_t(i)]);
    const QString band = row.band();
    return {
        {QStringLiteral("key"), keyed && !row.key.isEmpty() ? QJsonValue(row.key) : QJsonValue()},
        {QStringLiteral("name"), row.name},
        {QStringLiteral("deaths"), row.deaths},
        {QStringLiteral("indicators"), indicators},
        {QStringLiteral("band"), band.isEmpty() ? QJsonValue() : QJsonValue(band)}};
}

} // namespace

qint64 QualityRow::garbage() const {
    return count(Quality::GarbageHeart) + count(Quality::GarbageIntermediate) +
           count(Quality::GarbageCancer) + count(Quality::GarbageInjury);
}

void QualityRow::add(QualityFlags flags) {
    ++deaths;
    for (int i = 0; i < kQualityCount; ++i)
        if (flags & qualityBit(Quality(i)))
            ++counts[size_t(i)];
}

QStringList QualityRecord::reasons() const {
    QStringList out;
    for (int i = 0; i < kQualityCount; ++i)
        if (flags & kListedBits & qualityBit(Quality(i)))
            out.append(qualityReason(Quality(i)));
    return out;
}

QualityReport runQualityReport(Query& q1, const ReportFilter& filter, QualityRowsBy by,
                               const BeforeWalk& beforeWalk) {
    QualityReport report;
    report.period = filter.periodCaption();
    report.by = by;
    report.total.name = QStringLiteral("Всего");

    RowIndex index(q1);
    const RecordCondition condition = filter.recordCondition();
    if (by == QualityRowsBy::Territory && condition == RecordCondition::ByTerritory)
        index.territoryRow(filter.territoryCode.toLongLong());
    if (by == QualityRowsBy::Institution && condition == RecordCondition::ByInstitution)
        index.institutionRow(filter.institutionCode.toUtf8());

    // What a look keeps of a death until the walk says it is counted. Looks may run in
    // several threads at once: they take the seen list's lock only to add to it.
    struct Seen {
        QualityFlags flags;
        std::optional<qint64> territory;
        std::string institution;
        std::optional<MissingCauseList::Row> cells; // for the record list
        QString code;
    };
    std::mutex seenLock;
    // A look's value: an index into seen when this bit is set.
    constexpr quint64 kSeen = quint64(1) << 63;
    std::deque<Seen> seen;
    std::vector<int> recordRows;

    CountedDeathVisitor watcher;
    watcher.look = [&](const CountedDeath& death) -> quint64 {
        const RowCells& q = death.row;
        // The columns of each reader, looked up once per thread and reader.
        thread_local struct {
            const RowCells* row = nullptr;
            int fields = -1;
            int u1, u2, s1, n1, f[3], b[4];
        } at;
        if (at.row != &q || at.fields != q.fieldCount()) {
            at.row = &q;
            at.fields = q.fieldCount();
            const auto column = [&](const char* name) { return q.indexOf(QLatin1String(name)); };
            at.u1 = column("u1");
            at.u2 = column("u2");
            at.s1 = column("s1");
            at.n1 = column("n1");
            for (int k = 0; k < 3; ++k)
                at.f[k] = column(k == 0 ? "f1" : k == 1 ? "f2" : "f3");
            for (int k = 0; k < 4; ++k)
                at.b[k] = column(k == 0 ? "b1" : k == 1 ? "b2" : k == 2 ? "b3" : "b4");
        }
        std::array<QByteArray, 4> holders;
        QualityFacts facts;
        facts.code = death.firstCode;
        for (size_t k = 0; k < 4; ++k)
            facts.lines[k] = textOf(q, at.b[k], holders[k]);
        facts.sex = death.p1;
        facts.birth = death.r1;
        facts.certificate = death.d1;
        facts.death = death.r2;
        facts.age = death.age;
        Seen s;
        s.flags = qualityOf(facts);
        s.territory = territoryCode(q, at.u2);
        // Most deaths by territory are told in the value itself: the flags, then the code.
        if (by == QualityRowsBy::Territory && !(s.flags & kListedBits) &&
            (!s.territory || (*s.territory >= 0 && *s.territory < (qint64(1) << 48))))
            return quint64(s.flags) | (s.territory ? quint64(1) << 14 : 0) |
                   (s.territory ? quint64(*s.territory) << 15 : 0);
        QByteArray holder;
        const QByteArrayView institution = textOf(q, at.u1, holder);
        s.institution.assign(institution.data(), size_t(institution.size()));
        if (s.flags & kListedBits) {
            // The listed few are read in full; the columns of the list only.
            DeathRecord r;
            r.s1 = q.field(at.s1).asString();
            r.n1 = q.field(at.n1).asString();
            r.f1 = q.field(at.f[0]).asString();
            r.f2 = q.field(at.f[1]).asString();
            r.f3 = q.field(at.f[2]).asString();
            r.d1 = death.d1;
            r.r1 = death.r1;
            r.r2 = death.r2;
            s.cells = MissingCauseList::cellsOf(r);
            s.code = QString::fromUtf8(death.firstCode);
        }
        const std::lock_guard<std::mutex> lock(seenLock);
        seen.push_back(std::move(s));
        return kSeen | quint64(seen.size() - 1);
    };
    // The walk says which deaths it counts; they are taken up after it, in the order
    // they were seen, so that the walk's order costs no jumps through the seen list.
    std::vector<bool> counted;
    watcher.counted = [&](quint64 token) {
        if (!(token & kSeen)) {
            const QualityFlags flags = QualityFlags(token & ((1u << kQualityCount) - 1));
            const std::optional<qint64> territory = token & (quint64(1) << 14)
                                                        ? std::optional<qint64>(qint64(token >> 15))
                                                        : std::nullopt;
            index.rows()[size_t(index.territoryRow(territory))].add(flags);
            report.total.add(flags);
            return;
        }
        const size_t at = size_t(token & ~kSeen);
        if (counted.size() <= at)
            counted.resize(std::max<size_t>(at + 1, seen.size()));
        counted[at] = true;
    };
    MissingCauseList unused;
    countClasses(q1, filter, ReportVariant::Workbook, unused, beforeWalk, watcher);
    for (size_t token = 0; token < counted.size(); ++token) {
        if (!counted[token])
            continue;
        Seen& s = seen[token];
        const QByteArrayView institution(s.institution.data(), qsizetype(s.institution.size()));
        const int row = by == QualityRowsBy::Territory ? index.territoryRow(s.territory)
                                                       : index.institutionRow(institution);
        index.rows()[size_t(row)].add(s.flags);
        report.total.add(s.flags);
        if (!s.cells)
            continue;
        const MissingCauseList::Row& cells = *s.cells;
        report.records.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5],
                                  index.territoryName(s.territory),
                                  index.institutionName(institution), s.code, s.flags});
        recordRows.push_back(row);
    }
    std::deque<Seen>().swap(seen);

    // Rows by name, the unknowns last; the records follow their rows, by name within one.
    std::vector<QualityRow>& rows = index.rows();
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if ((a == index.unknown()) != (b == index.unknown()))
            return b == index.unknown();
        return collator.compare(rows[size_t(a)].name, rows[size_t(b)].name) < 0;
    });
    std::vector<int> rank(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        rank[size_t(order[i])] = int(i);
        report.rows.push_back(std::move(rows[size_t(order[i])]));
    }
    std::vector<size_t> byRow(report.records.size());
    std::iota(byRow.begin(), byRow.end(), size_t(0));
    std::vector<QCollatorSortKey> names;
    names.reserve(report.records.size());
    for (const QualityRecord& r : report.records)
        names.push_back(collator.sortKey(r.name));
    std::stable_sort(byRow.begin(), byRow.end(), [&](size_t a, size_t b) {
        const int ra = rank[size_t(recordRows[a])], rb = rank[size_t(recordRows[b])];
        if (ra != rb)
            return ra < rb;
        if (const int c = names[a].compare(names[b]))
            return c < 0;
        const QualityRecord &x = report.records[a], &y = report.records[b];
        return std::tie(x.s1, x.n1) < std::tie(y.s1, y.n1);
    });
    std::vector<QualityRecord> sorted;
    sorted.reserve(byRow.size());
    for (size_t i : byRow)
        sorted.push_back(std::move(report.records[i]));
    report.records = std::move(sorted);
    return report;
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonString(QByteArray& out, const QString& text) {
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

QByteArray qualityJsonText(const QualityReport& report) {
    QualityReport head;
    head.period = report.period;
    head.by = report.by;
    head.rows = report.rows;
    head.total = report.total;
    QByteArray out = QJsonDocument(qualityJson(head)).toJson(QJsonDocument::Compact);
    // {..., "records": []} → the records written in place of the empty array.
    const qsizetype empty = out.lastIndexOf("\"records\":[]");
    if (empty < 0)
        return out;
    QByteArray records = "\"records\":[";
    const char* const names[] = {"s1", "n1",        "d1",          "name", "r1",
                                 "r2", "territory", "institution", "code"};
    bool firstRecord = true;
    for (const QualityRecord& r : report.records) {
        if (!firstRecord)
            records += ',';
        firstRecord = false;
        const QString* values[] = {&r.s1, &r.n1,        &r.d1,          &r.name, &r.r1,
                                   &r.r2, &r.territory, &r.institution, &r.code};
        records += '{';
        for (size_t k = 0; k < std::size(names); ++k) {
            records += '"';
            records += names[k];
            records += "\":";
            appendJsonString(records, *values[k]);
            records += ',';
        }
        records += "\"reasons\":[";
        const QStringList reasons = r.reasons();
        for (qsizetype k = 0; k < reasons.size(); ++k) {
            if (k > 0)
                records += ',';
            appendJsonString(records, reasons[k]);
        }
        records += "]}";
    }
    records += ']';
    out.replace(empty, qsizetype(sizeof("\"records\":[]") - 1), records);
    out += '\n';
    return out;
}

QJsonObject qualityJson(const QualityReport& report) {
    QJsonArray rows;
    for (const QualityRow& row : report.rows)
        rows.append(rowJson(row, true));
    QJsonArray records;
    for (const QualityRecord& r : report.records)
        records.append(
            QJsonObject{{QStringLiteral("s1"), r.s1},
                        {QStringLiteral("n1"), r.n1},
                        {QStringLiteral("d1"), r.d1},
                        {QStringLiteral("name"), r.name},
                        {QStringLiteral("r1"), r.r1},
                        {QStringLiteral("r2"), r.r2},
                        {QStringLiteral("territory"), r.territory},
                        {QStringLiteral("institution"), r.institution},
                        {QStringLiteral("code"), r.code},
                        {QStringLiteral("reasons"), QJsonArray::fromStringList(r.reasons())}});
    return {{QStringLiteral("period"), report.period},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("total"), rowJson(report.total, false)},
            {QStringLiteral("records"), records}};
}

} // namespace zelor
