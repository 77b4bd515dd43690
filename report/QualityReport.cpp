// The data-quality report's grading: the count's visitor grades each death of the period on
// the count's reader threads, each thread keeping the listed deaths' records of its own
// slice without a lock; after the walk, the counted deaths go to their rows and the records
// are ordered by row and name (names told apart and their collation keys made on a few
// threads).
#include "report/QualityReport.h"

#include "db/DeathRecord.h"
#include "platform/common/Dates.h"
#include "platform/common/Parallel.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/ReadSnapshot.h"
#include "report/FunnelOutput.h"
#include "report/MissingCauseList.h"
#include "report/ReportFilter.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
            if (!m_territoryNames.contains(code)) {
                m_territoryNames.insert(code, q.fieldByName(QStringLiteral("Name")).asString());
                m_territoryIds.insert(code, int(m_territoryCodes.size()));
                m_territoryCodes.push_back(code);
            }
        }
        q.setSql(QStringLiteral("select УчрКод, УчрТекст from СправУчр"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QByteArray code = q.fieldByName(QStringLiteral("УчрКод")).asString().toUtf8();
            if (!m_institutionNames.contains(code))
                m_institutionNames.insert(code,
                                          q.fieldByName(QStringLiteral("УчрТекст")).asString());
            if (!code.isEmpty() && !m_institutionIds.contains(code)) {
                m_institutionIds.insert(code, int(m_institutionCodes.size()));
                m_institutionCodes.push_back(code);
            }
        }
        q.close();
    }

    // The id of a named institution's code, -1 for an empty or unnamed one. The readers'
    // threads ask at once: nothing here changes while they run.
    int institutionId(QByteArrayView code) const {
        if (code.isEmpty())
            return -1;
        const auto it =
            m_institutionIds.constFind(QByteArray::fromRawData(code.data(), code.size()));
        return it == m_institutionIds.constEnd() ? -1 : *it;
    }
    int institutionRow(int id) {
        return id < 0 ? unknownRow(kNoInstitution)
                      : institutionRow(QByteArrayView(m_institutionCodes[size_t(id)]));
    }

    // The id of a named territory's code, -1 for none or an unnamed one (they share the
    // unknown row). The readers' threads ask at once: nothing here changes while they run.
    int territoryId(std::optional<qint64> code) const {
        if (!code)
            return -1;
        const auto it = m_territoryIds.constFind(*code);
        return it == m_territoryIds.constEnd() ? -1 : *it;
    }
    int territoryIdRow(int id) {
        return id < 0 ? unknownRow(kNoTerritory)
                      : territoryRow(std::optional<qint64>(m_territoryCodes[size_t(id)]));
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

    // The name texts in UTF-8; the readers' threads ask at once (nothing here changes then).
    QByteArray territoryText(qint64 code) const {
        const auto it = m_territoryNames.constFind(code);
        return it == m_territoryNames.constEnd() ? QByteArray::number(code) : it->toUtf8();
    }
    QByteArray institutionText(QByteArrayView code) const {
        const auto it =
            m_institutionNames.constFind(QByteArray::fromRawData(code.data(), code.size()));
        return it == m_institutionNames.constEnd() ? QString::fromUtf8(code).toUtf8()
                                                   : it->toUtf8();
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
    QHash<qint64, int> m_territoryIds;
    std::vector<qint64> m_territoryCodes;
    QHash<QByteArray, QString> m_institutionNames;
    QHash<QByteArray, int> m_institutionIds;
    std::vector<QByteArray> m_institutionCodes;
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

// Whether QString::fromUtf8 would give the bytes back unchanged by toUtf8: ASCII and the
// plain two- and three-byte sequences; anything rarer is left to the conversion.
bool keptByUtf8(QByteArrayView s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    const auto follows = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || !follows(p[1]))
                return false;
            p += 2;
        } else if (c >= 0xE1 && c <= 0xEC) {
            if (end - p < 3 || !follows(p[1]) || !follows(p[2]))
                return false;
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Text bytes as the list shows them: as a QString made of them would write them.
void appendUtf8(std::string& out, QByteArrayView bytes) {
    if (keptByUtf8(bytes)) {
        out.append(bytes.data(), size_t(bytes.size()));
        return;
    }
    const QByteArray converted = QString::fromUtf8(bytes).toUtf8();
    out.append(converted.constData(), size_t(converted.size()));
}

// A column of the current row as its field's text, in UTF-8.
void appendColumn(std::string& out, const RowCells& q, int column) {
    if (column < 0)
        return;
    const RowCells::Cell& c = q.cell(column);
    if (c.type == RowCells::Cell::Text && q.kindOf(column) != ColumnKind::Date) {
        appendUtf8(out, QByteArrayView(c.s, qsizetype(c.n)));
    } else if (c.type != RowCells::Cell::Null) {
        const QByteArray text = q.field(column).asString().toUtf8();
        out.append(text.constData(), size_t(text.size()));
    }
}

// What the grading keeps of a death it looked at, until the walk says whether it counts it.
struct QualityLook {
    QualityFlags flags = 0;
    int row = -1;       // the id of its territory or institution (RowIndex), -1 for unknown
    qint32 record = -1; // a listed death: its record among its slice's
};

// The rows' part of a counted death that is not listed: deaths alike are counted together.
struct RowKey {
    QualityFlags flags = 0;
    int row = -1;
    bool operator==(const RowKey&) const = default;
};

// How often each key was met, in a table of open addressing: the walk asks it once for
// each counted death.
class KeyCounts {
public:
    // Adds one to the key's count; true when the key is new.
    bool add(RowKey key) {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        for (size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& s = m_slots[i];
            if (s.count == 0) {
                s = {key, 1};
                ++m_used;
                return true;
            }
            if (s.key == key) {
                ++s.count;
                return false;
            }
        }
    }

    qint64 count(RowKey key) const {
        if (m_slots.empty())
            return 0;
        for (size_t i = slotOf(key);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[i];
            if (s.count == 0 || s.key == key)
                return s.count;
        }
    }

private:
    struct Slot {
        RowKey key;
        qint64 count = 0; // 0: a free slot
    };
    size_t slotOf(RowKey key) const {
        const quint64 mixed = quint64(key.flags) * 0xff51afd7ed558ccdull ^ quint32(key.row);
        return size_t((mixed * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void grow() {
        std::vector<Slot> was = std::move(m_slots);
        const size_t size = std::max<size_t>(64, 2 * was.size());
        m_slots.assign(size, Slot());
        m_shift = 64 - std::countr_zero(size);
        for (const Slot& s : was)
            if (s.count != 0)
                for (size_t i = slotOf(s.key);; i = (i + 1) & (size - 1))
                    if (m_slots[i].count == 0) {
                        m_slots[i] = s;
                        break;
                    }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    int m_shift = 64;
};

// What each slice of the count keeps during one run: its listed deaths' records and the
// texts it made once. Only the slice's own thread looks at it, so the looks take no lock.
struct SliceRecords {
    QualityRecords records;
    // The shared texts' ids in records; dates by the day (a date's text shows no time).
    std::unordered_map<qint64, quint32> dates;
    QHash<std::optional<qint64>, quint32> territories;
    QHash<QByteArray, quint32> institutions;
    std::string texts; // a record's own texts, s1 to the code
};

// Grades the deaths the count looks at, keeps the listed ones' records, and counts the
// counted ones into their rows.
class QualityGrading final : public KeepingVisitor<QualityLook> {
public:
    // A counted death in the walk's order: the first of its key, or a listed one.
    struct Met {
        QualityLook look;
        quint32 slice;
    };

    QualityGrading(const RowIndex& index, QualityRowsBy by) : m_index(index), m_by(by) {}

    void beginSlices(const std::vector<quint32>& places) override {
        KeepingVisitor::beginSlices(places);
        m_slices = std::vector<SliceRecords>(places.size());
        m_times = KeyCounts();
        m_met.clear();
    }

    const std::vector<Met>& met() const { return m_met; }
    qint64 times(const QualityLook& look) const { return m_times.count({look.flags, look.row}); }
    const std::vector<SliceRecords>& slices() const { return m_slices; }

protected:
    QualityLook keep(const CountedDeath& death, size_t slice) override;
    void count(const QualityLook& look, DeathPlace place) override {
        if (look.record >= 0 || m_times.add({look.flags, look.row}))
            m_met.push_back({look, place.slice});
    }

private:
    const RowIndex& m_index;
    const QualityRowsBy m_by;
    std::vector<SliceRecords> m_slices;
    KeyCounts m_times;
    std::vector<Met> m_met;
};

QualityLook QualityGrading::keep(const CountedDeath& death, size_t slice) {
    using Column = DeathRecordReader::Column;
    const RowCells& q = death.row;
    const DeathRecordReader& r = death.record;
    std::array<QByteArray, 4> holders;
    QualityFacts facts;
    facts.code = death.firstCode;
    for (size_t k = 0; k < 4; ++k)
        facts.lines[k] = textOf(q, r.column(Column(Column::B1 + int(k))), holders[k]);
    facts.sex = death.sex;
    facts.birth = death.r1;
    facts.certificate = death.d1;
    facts.death = death.r2;
    facts.age = death.age;
    QualityLook look;
    look.flags = qualityOf(facts);
    const std::optional<qint64> territory = territoryCode(q, r.column(Column::U2));
    QByteArray holder;
    const QByteArrayView institution = textOf(q, r.column(Column::U1), holder);
    look.row = m_by == QualityRowsBy::Territory ? m_index.territoryId(territory)
                                                : m_index.institutionId(institution);
    if (!(look.flags & kListedBits))
        return look;

    // A listed death's record is made here, on the reader's thread.
    SliceRecords& mine = m_slices[slice];
    std::string& texts = mine.texts;
    texts.clear();
    quint32 end[4];
    appendColumn(texts, q, r.column(Column::S1));
    end[0] = quint32(texts.size());
    appendColumn(texts, q, r.column(Column::N1));
    end[1] = quint32(texts.size());
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            texts += ' ';
        appendColumn(texts, q, r.column(Column(Column::F1 + k)));
    }
    end[2] = quint32(texts.size());
    appendUtf8(texts, death.firstCode);
    end[3] = quint32(texts.size());
    const auto text = [&](int k) {
        const quint32 from = k == 0 ? 0 : end[k - 1];
        return QByteArrayView(texts.data() + from, qsizetype(end[k] - from));
    };
    // The shared texts by what they are made of, each made and shared once.
    const auto date = [&](DayNumber value) {
        if (value == 0 || !std::isfinite(value))
            return mine.records.share(value == 0 ? QByteArray()
                                                 : shortDateText(dateOfDayNumber(value)).toUtf8());
        const QDate day = dateOfDayNumber(value);
        auto [it, made] = mine.dates.try_emplace(day.toJulianDay());
        if (made)
            it->second = mine.records.share(shortDateText(day).toUtf8());
        return it->second;
    };
    auto named = mine.territories.find(territory);
    if (named == mine.territories.end())
        named = mine.territories.insert(
            territory,
            mine.records.share(territory ? m_index.territoryText(*territory) : QByteArray()));
    const quint32 territoryName = *named;
    const QByteArray institutionKey =
        QByteArray::fromRawData(institution.data(), institution.size());
    auto known = mine.institutions.find(institutionKey);
    if (known == mine.institutions.end())
        known = mine.institutions.insert(QByteArray(institution.data(), institution.size()),
                                         mine.records.share(m_index.institutionText(institution)));
    const QualityRecords::Shared shared = {date(death.d1), date(death.r1), date(death.r2),
                                           territoryName, *known};
    look.record = qint32(mine.records.size());
    mine.records.append({text(0), text(1), text(2), text(3)}, shared, look.flags);
    return look;
}

} // namespace

qint64 QualityRow::garbage() const {
    return count(Quality::GarbageHeart) + count(Quality::GarbageIntermediate) +
           count(Quality::GarbageCancer) + count(Quality::GarbageInjury);
}

void QualityRow::add(QualityFlags flags, qint64 times) {
    deaths += times;
    for (int i = 0; i < kQualityCount; ++i)
        if (flags & qualityBit(Quality(i)))
            counts[size_t(i)] += times;
}

QualityReport makeQualityReport(Query& q1, const ReportFilter& filter, QualityRowsBy by,
                                const CountHooks& hooks) {
    QualityReport report;
    report.period = filter.periodCaption();
    report.by = by;
    report.total.name = QStringLiteral("Всего");

    // The lists of names and the count read one snapshot.
    const ReadSnapshot snapshot(q1.connection());
    RowIndex index(q1);
    const RecordCondition condition = filter.recordCondition();
    if (by == QualityRowsBy::Territory && condition == RecordCondition::ByTerritory)
        index.territoryRow(filter.territoryCode.toLongLong());
    if (by == QualityRowsBy::Institution && condition == RecordCondition::ByInstitution)
        index.institutionRow(filter.institutionCode.toUtf8());

    // The walk says which deaths it counts, in its order. Deaths alike are counted together;
    // the rows are made, after the walk, in the order their first death was counted.
    QualityGrading grading(index, by);
    CountHooks graded = hooks;
    graded.visitor = &grading;
    graded.list = false;
    MissingCauseList unused;
    countClasses(q1, filter, ReportVariant::Workbook, unused, graded);
    grading.forgetLooks();

    // The counted records (their slices and places), in the walk's order, and their rows.
    struct Looked {
        size_t slot;
        qsizetype record;
    };
    std::vector<Looked> counted;
    std::vector<int> recordRows;
    for (const QualityGrading::Met& m : grading.met()) {
        const int row = by == QualityRowsBy::Territory ? index.territoryIdRow(m.look.row)
                                                       : index.institutionRow(m.look.row);
        const qint64 n = m.look.record < 0 ? grading.times(m.look) : 1;
        index.rows()[size_t(row)].add(m.look.flags, n);
        report.total.add(m.look.flags, n);
        if (m.look.record < 0)
            continue;
        counted.push_back({m.slice, m.look.record});
        recordRows.push_back(row);
    }
    const auto recordText = [&](const Looked& r, QualityRecords::Field field) {
        return grading.slices()[r.slot].records.text(r.record, field);
    };

    // Rows by name, the unknowns last; the records follow their rows, by name within one.
    std::vector<QualityRow>& rows = index.rows();
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QCollator collator{russian};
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

    const qsizetype count = qsizetype(counted.size());
    // Each name once (many deaths share one): the names met in each part of the records,
    // side by side, then all parts' names together; their collation keys on a few threads
    // (a collator each), then the names' ranks by key, equal keys one rank.
    const size_t parts = count >= 20000 ? readerThreads() : 1;
    const qsizetype span = (count + qsizetype(parts) - 1) / qsizetype(parts);
    std::vector<int> nameOf(static_cast<size_t>(count));
    std::vector<std::vector<QByteArrayView>> partNames(parts);
    runInParallel(parts, [&](size_t part) {
        QHash<QByteArrayView, int> ids;
        const qsizetype from = qsizetype(part) * span, to = std::min(count, from + span);
        for (qsizetype i = from; i < to; ++i) {
            const QByteArrayView name = recordText(counted[size_t(i)], QualityRecords::Name);
            auto it = ids.constFind(name);
            if (it == ids.constEnd()) {
                it = ids.insert(name, int(partNames[part].size()));
                partNames[part].push_back(name);
            }
            nameOf[size_t(i)] = *it;
        }
    });
    QHash<QByteArrayView, int> nameIds;
    std::vector<QByteArrayView> names;
    std::vector<std::vector<int>> partIds(parts);
    for (size_t part = 0; part < parts; ++part)
        for (const QByteArrayView name : partNames[part]) {
            auto it = nameIds.constFind(name);
            if (it == nameIds.constEnd()) {
                it = nameIds.insert(name, int(names.size()));
                names.push_back(name);
            }
            partIds[part].push_back(*it);
        }
    runInParallel(parts, [&](size_t part) {
        const qsizetype from = qsizetype(part) * span, to = std::min(count, from + span);
        for (qsizetype i = from; i < to; ++i)
            nameOf[size_t(i)] = partIds[part][size_t(nameOf[size_t(i)])];
    });
    const qsizetype distinct = qsizetype(names.size());
    const qsizetype chunk =
        std::max<qsizetype>(1, (distinct + qsizetype(parts) - 1) / qsizetype(parts));
    std::vector<std::vector<QCollatorSortKey>> keys(parts);
    runInParallel(parts, [&](size_t part) {
        const QCollator mine{russian};
        const qsizetype from = qsizetype(part) * chunk, to = std::min(distinct, from + chunk);
        keys[part].reserve(size_t(std::max<qsizetype>(0, to - from)));
        for (qsizetype i = from; i < to; ++i)
            keys[part].push_back(mine.sortKey(QString::fromUtf8(names[size_t(i)])));
    });
    const auto key = [&](qsizetype i) -> const QCollatorSortKey& {
        return keys[size_t(i / chunk)][size_t(i % chunk)];
    };
    std::vector<int> byKey(static_cast<size_t>(distinct));
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return key(a).compare(key(b)) < 0; });
    std::vector<int> nameRank(static_cast<size_t>(distinct));
    for (size_t i = 0, place = 0; i < byKey.size(); ++i) {
        if (i > 0 && key(byKey[i - 1]).compare(key(byKey[i])) != 0)
            ++place;
        nameRank[size_t(byKey[i])] = int(place);
    }
    keys.clear();
    const auto text = [&](qsizetype i, QualityRecords::Field field) {
        return recordText(counted[size_t(i)], field);
    };
    // As QStrings compare: ASCII texts by their bytes.
    const auto textBefore = [&](qsizetype a, qsizetype b, QualityRecords::Field field) {
        const QByteArrayView x = text(a, field), y = text(b, field);
        if (x == y)
            return false;
        const auto ascii = [](QByteArrayView t) {
            return std::all_of(t.begin(), t.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        if (ascii(x) && ascii(y))
            return std::string_view(x.data(), size_t(x.size())) <
                   std::string_view(y.data(), size_t(y.size()));
        return QString::fromUtf8(x) < QString::fromUtf8(y);
    };
    // By row first, keeping the walk's order; then each row's records by name, the rows
    // side by side.
    std::vector<std::vector<qsizetype>> groups(rows.size());
    for (qsizetype i = 0; i < count; ++i)
        groups[size_t(rank[size_t(recordRows[size_t(i)])])].push_back(i);
    std::atomic<size_t> next{0};
    runInParallel(parts, [&](size_t) {
        for (size_t g = next++; g < groups.size(); g = next++)
            std::stable_sort(groups[g].begin(), groups[g].end(), [&](qsizetype a, qsizetype b) {
                if (const int x = nameRank[size_t(nameOf[size_t(a)])],
                    y = nameRank[size_t(nameOf[size_t(b)])];
                    x != y)
                    return x < y;
                if (textBefore(a, b, QualityRecords::S1))
                    return true;
                if (text(a, QualityRecords::S1) != text(b, QualityRecords::S1))
                    return false;
                return textBefore(a, b, QualityRecords::N1);
            });
    });
    std::vector<qsizetype> adopted;
    for (const SliceRecords& slice : grading.slices())
        adopted.push_back(report.records.adopt(slice.records));
    for (const std::vector<qsizetype>& group : groups)
        for (const qsizetype i : group) {
            const Looked& r = counted[size_t(i)];
            report.records.appendFrom(grading.slices()[r.slot].records, r.record, adopted[r.slot]);
        }
    return report;
}

} // namespace zelor
