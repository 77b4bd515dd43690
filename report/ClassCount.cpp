// The class count, from either of two sources that meet the deaths in the same order and
// feed them to one CountRule: the sorted count reads medbase in slices of rowids, a thread
// each (the first on the calling thread, which shows the progress), keeps of each death of
// the period its sort keys as ranks, sorts each slice where it is and walks the slices'
// ends together from the greatest key down; the walk reads the selection sorted backwards
// as a stream. The walk is taken where a record cannot be read (its error names the record
// the walk meets first) and for a server's large table (memory then does not grow with it).
#include "report/ClassCount.h"

#include "db/DeathRecord.h"
#include "db/RecordContext.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/common/Parallel.h"
#include "platform/common/Quoted.h"
#include "platform/common/Settings.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/ReadSnapshot.h"
#include "platform/datasource/SortKeys.h"
#include "platform/datasource/TableSlices.h"
#include "report/CauseClassTable.h"
#include "report/MissingCauseList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelor {

namespace {

const char kWorkbookSelect[] =
    "select u1, u2, n, v2, f1, f2, f3, r2, p1, u1, u2, r1,s1, n1, d1, b1, b2, b3, b4, "
    "b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13 from medbase ";
const char kEngineSelect[] =
    "select n, v2, f1, f2, f3, r2, u1, u2, p1, r1,s1, n1, d1, b1, b2, b3, b4, "
    "b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13 from medbase ";
// rowid breaks the ties: which of two records with equal keys the walk meets first is
// then fixed by the data, whatever the sort.
const char kOrder[] = " order by f1,f2,f3,d1,r2,rowid";
// The same order backwards (NULL last where the forward order has it first).
const char kReverseOrder[] = " order by f1 desc,f2 desc,f3 desc,d1 desc,r2 desc,rowid desc";

constexpr int kUnclassified = CauseClassTable::kUnclassifiedRow;

using Column = DeathRecordReader::Column;
using TextRef = DeathRecordReader::Bytes;

// The columns the count reads; a selection without one of them is an Error.
void requireCountColumns(const DeathRecordReader& row) {
    row.require({Column::D1, Column::R1, Column::R2, Column::V2, Column::P1, Column::F1, Column::F2,
                 Column::F3, Column::B1, Column::B2, Column::B3, Column::B4, Column::Y1, Column::Y2,
                 Column::Y3, Column::Y4});
}

struct AgeColumns {
    bool adult, working, child, infant, oldest;
};

AgeColumns ageColumns(double age, qint64 sex) {
    return {age >= 18 && age < 110,
            (sex == 1 && age >= 16 && age < 60) || (sex == 2 && age >= 16 && age < 55), age < 18,
            age < 1, age >= 110};
}

void countAges(ClassCounts& counts, int row, const AgeColumns& a) {
    if (a.adult)
        ++counts.at(row, 4);
    if (a.working)
        ++counts.at(row, 5);
    if (a.child)
        ++counts.at(row, 6);
    if (a.infant)
        ++counts.at(row, 7);
    if (a.oldest)
        ++counts.at(row, 8);
}

// Row 25 (R99) is a share of row 24: each of its counts is made there too.
void countRow(ClassCounts& counts, int row, const AgeColumns& a) {
    countAges(counts, row, a);
    if (row == 25)
        countAges(counts, 24, a);
}

// What the count takes from one record, before the repeated-person test.
struct Facts {
    DayNumber d1 = 0, r2 = 0, birth = 0;
    qint64 v2 = 0, sex = 0;
    DayNumber reportDate = 0;
    const TextRef* first = nullptr;
    int firstRow = kUnclassified, secondRow = kUnclassified;
    bool hasSecond = false;
    double age = 0;
    AgeColumns ages{};
};

// The report date, by the date basis and the variant. Replacement certificates (v2
// above 2) are never dated by their issue date.
DayNumber reportDateOf(DayNumber d1, DayNumber r2, qint64 v2, bool byDeath, bool workbook) {
    if (byDeath)
        return r2 > 0 ? r2 : (v2 > 2 ? 0 : d1);
    if (d1 > 0 && v2 <= 2)
        return d1;
    if (workbook && r2 > 0)
        return r2;
    return 0;
}

// The date fields and the report date: what the period test needs.
void readDates(const DeathRecordReader& row, bool byDeath, bool workbook, Facts& f) {
    f.d1 = row.date(Column::D1);
    f.r2 = row.date(Column::R2);
    f.v2 = row.integer(Column::V2);
    f.reportDate = reportDateOf(f.d1, f.r2, f.v2, byDeath, workbook);
}

// The rest, for a record in the period: codes and their rows, birth date, age columns.
void readCauseAndAge(const DeathRecordReader& row, TextRef (&codes)[4], Facts& f) {
    // The first flagged code is the first code, a later flagged one the second; with
    // no usable flag the last non-empty code is the first.
    const TextRef* first = nullptr;
    const TextRef* second = nullptr;
    for (int k = 0; k < 4; ++k)
        row.bytes(Column(Column::B1 + k), codes[k]);
    for (int k = 0; k < 4; ++k) {
        if (!row.flag(k))
            continue;
        if (!first || first->empty())
            first = &codes[k];
        else
            second = &codes[k];
    }
    for (int k = 3; k >= 0; --k)
        if (!codes[k].empty() && (!first || first->empty()))
            first = &codes[k];
    f.first = first;
    f.hasSecond = second && !second->empty();
    f.firstRow = first ? CauseClassTable::rowOfUtf8(first->s, first->n) : kUnclassified;
    f.secondRow = f.hasSecond ? CauseClassTable::rowOfUtf8(second->s, second->n) : kUnclassified;

    f.birth = row.date(Column::R1);
    const DayNumber death = f.r2 > 0 ? f.r2 : f.d1;
    f.sex = row.integer(Column::P1);
    f.age = (death - f.birth) / 365;
    f.ages = ageColumns(f.age, f.sex);
}

// The period bounds, converted from the filter's texts, and the history's start (the
// period's when there is none).
struct Period {
    DayNumber start = 0, end = 0, historyStart = 0;
    bool holds(DayNumber date) const { return start <= date && date <= end; }
    bool inHistory(DayNumber date) const { return historyStart <= date && date < start; }
};
Period periodOf(const ReportFilter& filter, const CountHooks& hooks) {
    const DayNumber start = parseShortDate(filter.periodStart);
    return {start, parseShortDate(filter.periodEnd),
            hooks.historyDay ? std::min(hooks.historyStart, start) : start};
}

// The rows and age columns a death of the period counts in.
struct CountedRows {
    int firstRow = kUnclassified, secondRow = kUnclassified;
    bool hasSecond = false;
    AgeColumns ages{};
};
CountedRows rowsOf(const Facts& f) {
    return {f.firstRow, f.secondRow, f.hasSecond, f.ages};
}

// The walk's rules for the deaths of the period, met in the walk's order, whichever source
// reads them: a repeated person (the name and birth date of the last counted death) is not
// counted, and in the engine's run not listed either; the engine's run lists a death before
// it counts it, the workbook's after; a second code is counted, and listed, as the first.
class CountRule {
public:
    // With no list (null), no death is listed and cells() is never asked.
    CountRule(ReportVariant variant, MissingCauseList* list)
        : m_workbook(variant == ReportVariant::Workbook), m_list(list) {}

    // Whether the death may go on the list, whatever the walk decides.
    static bool mayBeListed(const CountedRows& d) {
        return d.firstRow == kUnclassified || (d.hasSecond && d.secondRow == kUnclassified);
    }

    // One death: sameAsLast() tells whether it has the name and birth date of the last
    // counted death (asked only when there is one), cells() gives its cells of the list.
    // True when it is counted: the source then keeps it as the last counted death.
    template <class SameAsLast, class Cells>
    bool take(const CountedRows& d, SameAsLast&& sameAsLast, Cells&& cells) {
        // The walk's first death has no predecessor, so it is never a repeated person,
        // whatever its name and birth date.
        const bool repeated = m_haveLast && sameAsLast();
        if (repeated && !m_workbook)
            return false;
        if (!m_workbook)
            list(d, cells);
        if (!repeated) {
            countRow(m_counts, d.firstRow, d.ages);
            if (d.hasSecond)
                countRow(m_counts, d.secondRow, d.ages);
            m_haveLast = true;
        }
        if (m_workbook)
            list(d, cells);
        return !repeated;
    }

    // A death of the history: whether it is counted, by the same test; it is in no count
    // and no list.
    template <class SameAsLast> bool takeHistory(SameAsLast&& sameAsLast) {
        const bool repeated = m_haveLast && sameAsLast();
        m_haveLast = true;
        return !repeated;
    }

    const ClassCounts& counts() const { return m_counts; }

private:
    template <class Cells> void list(const CountedRows& d, Cells& cells) {
        if (!m_list)
            return;
        if (d.firstRow == kUnclassified)
            m_list->append(cells());
        if (d.hasSecond && d.secondRow == kUnclassified)
            m_list->append(cells());
    }

    const bool m_workbook;
    MissingCauseList* const m_list;
    ClassCounts m_counts;
    bool m_haveLast = false;
};

// What a visitor is shown of a death of the period.
CountedDeath countedDeath(const RowCells& cells, const DeathRecordReader& row, const Facts& f) {
    return {cells,
            row,
            f.first ? QByteArrayView(f.first->s, f.first->n) : QByteArrayView(),
            f.firstRow,
            f.hasSecond ? f.secondRow : 0,
            f.reportDate,
            f.d1,
            f.birth,
            f.r2,
            f.sex,
            f.age};
}

void bindCondition(const ReportFilter& filter, const std::function<void(const QVariant&)>& bind) {
    const zelor::RecordCondition condition = filter.recordCondition();
    if (condition == zelor::RecordCondition::ByInstitution) {
        bind(filter.institutionCode);
    } else if (condition == zelor::RecordCondition::ByTerritory) {
        bool ok = false;
        const qint64 code = filter.territoryCode.toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("Код территории %1 не является числом")
                            .arg(quoted(filter.territoryCode)));
        bind(code);
    }
}

const char* conditionText(zelor::RecordCondition condition) {
    switch (condition) {
    case zelor::RecordCondition::ByInstitution:
        return "where u1 = :code";
    case zelor::RecordCondition::ByTerritory:
        return "where u2 = :code";
    case zelor::RecordCondition::AllRecords:
        break;
    }
    return "";
}

// ---- The sorted count: one pass over the table in rowid order keeps, of each record in
// the period, its sort keys as ranks and what the walk does with it; the records are then
// sorted in memory and walked as the selection would be, from the last to the first.

// One record of the period (or of the history) as the walk needs it.
struct SortedRecord {
    quint32 key[5]; // f1, f2, f3, d1, r2: ids while scanning, then ranks
    quint32 order;  // place in rowid order: the last key
    DayNumber birth;
    // 1 + index of its list cells, 0 when it cannot be listed; of a death of the history,
    // the day of its report date as a qint32's bits (a death dated by an issue date before
    // 30.12.1899 has a negative day).
    quint32 listed;
    quint8 firstRow, secondRow; // firstRow kHistoryRow: a death of the history
    bool hasSecond;
    quint8 ages; // bits 0..4: columns 4..8
};
// No class row: the history's deaths have none.
constexpr quint8 kHistoryRow = 0;

AgeColumns agesOf(quint8 bits) {
    return {bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16)};
}
quint8 bitsOf(const AgeColumns& a) {
    return quint8(a.adult | a.working << 1 | a.child << 2 | a.infant << 3 | a.oldest << 4);
}

bool before(const SortedRecord& a, const SortedRecord& b) {
    for (int k = 0; k < 5; ++k)
        if (a.key[k] != b.key[k])
            return a.key[k] < b.key[k];
    return a.order < b.order;
}

// The name key of a record: its three parts' texts, joined.
class NameKeys {
public:
    NameKeys(const SortKeyDictionary (&dictionaries)[5], const std::vector<quint32> (&ranks)[5]) {
        for (int k = 0; k < 3; ++k) {
            m_text[k].resize(dictionaries[k].size() ? ranks[k].size() : 0);
            for (quint32 id = 0; id < ranks[k].size(); ++id)
                m_text[k][ranks[k][id]] = dictionaries[k].text(id);
        }
    }
    bool same(const SortedRecord& a, const SortedRecord& b) const {
        if (a.key[0] == b.key[0] && a.key[1] == b.key[1] && a.key[2] == b.key[2])
            return true;
        QByteArrayView pa[3], pb[3];
        qsizetype la = 0, lb = 0;
        for (int k = 0; k < 3; ++k) {
            pa[k] = m_text[k][a.key[k]];
            pb[k] = m_text[k][b.key[k]];
            la += pa[k].size();
            lb += pb[k].size();
        }
        if (la != lb)
            return false;
        // Walks both joins byte by byte, piece by piece.
        int ka = 0, kb = 0;
        qsizetype oa = 0, ob = 0;
        for (qsizetype left = la; left > 0;) {
            while (oa == pa[ka].size()) {
                ++ka;
                oa = 0;
            }
            while (ob == pb[kb].size()) {
                ++kb;
                ob = 0;
            }
            const qsizetype step = std::min(pa[ka].size() - oa, pb[kb].size() - ob);
            if (std::memcmp(pa[ka].data() + oa, pb[kb].data() + ob, size_t(step)) != 0)
                return false;
            oa += step;
            ob += step;
            left -= step;
        }
        return true;
    }

private:
    std::vector<QByteArrayView> m_text[3];
};

// What one slice of the table gives: its records with the ids of its own dictionaries,
// in rowid order, and the cells of those that may be listed (none when the count lists none).
struct ScanPart {
    SortKeyDictionary dictionaries[5];
    std::vector<SortedRecord> records;
    std::vector<MissingCauseList::Row> listCells;
    quint32 rows = 0; // rows read, in the period or not
};

// onRows, when given, hears every so many rows how many this slice has read. The visitor,
// when given, looks at the slice's deaths of the period as slice number `index`.
void scanSlice(const TableSlice& slice, size_t index, const ReportFilter& filter,
               ReportVariant variant, const CountHooks& hooks, ScanPart& part,
               const std::function<void(qint64)>& onRows) {
    CountedDeathVisitor* const visitor = hooks.visitor;
    RowStream scan(*slice.connection);
    QString where = QString::fromLatin1(conditionText(filter.recordCondition()));
    where = where.isEmpty() ? QStringLiteral("where ") : where + QStringLiteral(" and ");
    // A visitor reads the places of the deaths too.
    scan.setSql(QStringLiteral("select n, s1, n1, d1, r2, v2, r1, p1, f1, f2, f3, b1, b2, b3, b4, "
                               "y1, y2, y3, y4%1 from medbase %2rowid >= :first and rowid <= "
                               ":last order by rowid")
                    .arg(visitor ? QStringLiteral(", u1, u2") : QString(), where));
    bindCondition(filter,
                  [&](const QVariant& code) { scan.setParam(QStringLiteral("code"), code); });
    scan.setParam(QStringLiteral("first"), slice.first);
    scan.setParam(QStringLiteral("last"), slice.last);
    scan.open();

    const DeathRecordReader row(scan);
    requireCountColumns(row);
    const bool workbook = variant == ReportVariant::Workbook;
    const bool byDeath = filter.dateBasis == zelor::DateBasis::DeathDate;
    const int keyColumns[5] = {row.column(Column::F1), row.column(Column::F2),
                               row.column(Column::F3), row.column(Column::D1),
                               row.column(Column::R2)};

    std::optional<Period> period;
    TextRef codes[4];
    Facts f;
    const qint64 progressRows = loadProgressRows();
    qint64 untilProgress = progressRows;
    while (scan.next()) {
        readDates(row, byDeath, workbook, f);
        if (!period)
            period = periodOf(filter, hooks);
        const quint32 at = part.rows++;
        if (onRows && --untilProgress == 0) {
            untilProgress = progressRows;
            onRows(part.rows);
        }
        const bool inPeriod = period->holds(f.reportDate);
        if (!inPeriod && !period->inHistory(f.reportDate))
            continue;
        SortedRecord r{};
        for (int k = 0; k < 5; ++k)
            r.key[k] = part.dictionaries[k].idOf(scan, keyColumns[k]);
        r.order = at;
        if (!inPeriod) {
            // The repeated-person test needs the birth date; the day is all that is told.
            r.birth = row.date(Column::R1);
            r.firstRow = kHistoryRow;
            r.listed = std::bit_cast<quint32>(qint32(std::trunc(f.reportDate)));
            part.records.push_back(r);
            continue;
        }
        readCauseAndAge(row, codes, f);
        r.birth = f.birth;
        r.firstRow = quint8(f.firstRow);
        r.secondRow = quint8(f.secondRow);
        r.hasSecond = f.hasSecond;
        r.ages = bitsOf(f.ages);
        if (hooks.list && CountRule::mayBeListed(rowsOf(f))) {
            part.listCells.push_back(MissingCauseList::cellsOf(row.read()));
            r.listed = quint32(part.listCells.size());
        }
        part.records.push_back(r);
        if (visitor)
            visitor->look(countedDeath(scan, row, f), {quint32(index), at});
    }
}

// How many deaths of its slice ahead the walk tells a visitor of.
constexpr size_t kLookAhead = 16;

// Throws Error for anything that the walk would meet as an error (a value that does not
// convert, a period text that is no date): the walk then runs and names it.
ClassCounts countSorted(Connection& connection, const ReportFilter& filter, ReportVariant variant,
                        MissingCauseList& list, const CountHooks& hooks, qint64 sliceRows) {
    const std::vector<TableSlice> slices =
        tableSlices(connection, QStringLiteral("medbase"), readerThreads(), sliceRows);
    std::vector<ScanPart> parts(slices.size());
    if (hooks.visitor) {
        std::vector<quint32> places;
        for (const TableSlice& slice : slices)
            places.push_back(quint32(std::clamp<qint64>(slice.last - slice.first + 1, 0,
                                                        std::numeric_limits<quint32>::max())));
        hooks.visitor->beginSlices(places);
    }
    // The first slice reads on this thread, where the progress is shown; the others read
    // as many rowids at about the same pace.
    const LoadProgress& progress = hooks.progress;
    const qint64 span = slices.back().last - slices.front().first + 1;
    const qint64 first = slices.front().last - slices.front().first + 1;
    const auto onRows = [&](qint64 rows) {
        progress(first > 0 ? rows * span / first : rows, span, QStringLiteral("medbase"));
    };
    runInParallel(slices.size(), [&](size_t i) {
        scanSlice(slices[i], i, filter, variant, hooks, parts[i],
                  i == 0 && progress ? std::function<void(qint64)>(onRows) : nullptr);
    });
    if (progress)
        progress(span, span, QStringLiteral("medbase"));

    // One dictionary per key over all slices, the five side by side; each record's keys
    // become ranks in it, and its place in rowid order counts the rows of the slices before
    // its own.
    SortKeyDictionary dictionaries[5];
    std::vector<std::vector<quint32>> ids[5];
    std::vector<quint32> ranks[5];
    runInParallel(5, [&](size_t k) {
        for (const ScanPart& part : parts) {
            std::vector<quint32> map(part.dictionaries[k].size());
            for (quint32 id = 0; id < map.size(); ++id)
                map[id] = dictionaries[k].idOf(part.dictionaries[k], id);
            ids[k].push_back(std::move(map));
        }
        ranks[k] = dictionaries[k].ranks();
    });
    // Each slice's records are sorted where they are, side by side; the walk then takes
    // them from the slices' ends, the greatest first, without a merged copy.
    std::vector<MissingCauseList::Row> listCells;
    std::vector<quint32> rowsBefore(parts.size()), listedBefore(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        rowsBefore[p] = p == 0 ? 0 : rowsBefore[p - 1] + parts[p - 1].rows;
        listedBefore[p] = quint32(listCells.size());
        for (MissingCauseList::Row& cells : parts[p].listCells)
            listCells.push_back(std::move(cells));
        parts[p].listCells.clear();
    }
    runInParallel(parts.size(), [&](size_t p) {
        for (size_t i = 0; i < parts[p].records.size(); ++i) {
            SortedRecord& r = parts[p].records[i];
            for (int k = 0; k < 5; ++k)
                r.key[k] = ranks[k][ids[k][p][r.key[k]]];
            r.order += rowsBefore[p];
            if (r.listed && r.firstRow != kHistoryRow)
                r.listed += listedBefore[p];
        }
        std::sort(parts[p].records.begin(), parts[p].records.end(),
                  [](const SortedRecord& a, const SortedRecord& b) { return before(a, b); });
    });
    const NameKeys names(dictionaries, ranks);

    list.beginRun();
    if (hooks.beforeWalk)
        hooks.beforeWalk();

    CountRule rule(variant, hooks.list ? &list : nullptr);
    const SortedRecord* last = nullptr; // the last counted record
    std::vector<size_t> left(parts.size());
    for (size_t p = 0; p < parts.size(); ++p)
        left[p] = parts[p].records.size();
    for (;;) {
        const SortedRecord* next = nullptr;
        size_t from = 0;
        for (size_t p = 0; p < parts.size(); ++p) {
            if (left[p] == 0)
                continue;
            const SortedRecord& candidate = parts[p].records[left[p] - 1];
            if (!next || before(*next, candidate)) {
                next = &candidate;
                from = p;
            }
        }
        if (!next)
            break;
        --left[from];
        if (hooks.visitor && left[from] >= kLookAhead) {
            const SortedRecord& soon = parts[from].records[left[from] - kLookAhead];
            if (soon.firstRow != kHistoryRow)
                hooks.visitor->ahead({quint32(from), soon.order - rowsBefore[from]});
        }
        const SortedRecord& r = *next;
        const auto sameAsLast = [&] { return r.birth == last->birth && names.same(r, *last); };
        if (r.firstRow == kHistoryRow) {
            if (rule.takeHistory(sameAsLast)) {
                last = &r;
                hooks.historyDay(DayNumber(std::bit_cast<qint32>(r.listed)));
            }
            continue;
        }
        const bool counted =
            rule.take({r.firstRow, r.secondRow, r.hasSecond, agesOf(r.ages)}, sameAsLast,
                      [&]() -> const MissingCauseList::Row& { return listCells[r.listed - 1]; });
        if (!counted)
            continue;
        last = &r;
        if (hooks.visitor)
            hooks.visitor->counted({quint32(from), r.order - rowsBefore[from]});
    }
    return rule.counts();
}

} // namespace

QString selectionStatement(ReportVariant variant, zelor::RecordCondition condition) {
    return QLatin1String(variant == ReportVariant::Workbook ? kWorkbookSelect : kEngineSelect) +
           QLatin1String(conditionText(condition)) + QLatin1String(kOrder);
}

void openSelection(Query& q1, const ReportFilter& filter, ReportVariant variant) {
    q1.close();
    q1.clearSql();
    q1.addSql(selectionStatement(variant, filter.recordCondition()));
    bindCondition(filter, [&](const QVariant& code) { q1.setParam(QStringLiteral("code"), code); });
    q1.open();
}

namespace {

// The walk over the selection, record by record from the last to the first. A value
// that does not convert is reported with the file and the record it is in. `rows` is the
// selection's cursor: `advance()` moves it to the walk's next record, false past the last.
template <class Rows>
ClassCounts walkRows(const RowCells& cells, qint64 count, Rows&& advance,
                     const ReportFilter& filter, ReportVariant variant, MissingCauseList& list,
                     const CountHooks& hooks) try {
    list.beginRun();
    if (hooks.beforeWalk)
        hooks.beforeWalk();
    if (hooks.visitor)
        hooks.visitor->beginSlices({1});

    CountRule rule(variant, hooks.list ? &list : nullptr);
    if (count == 0 || !advance())
        return rule.counts();

    const DeathRecordReader row(cells);
    requireCountColumns(row);
    const bool workbook = variant == ReportVariant::Workbook;
    const bool byDeath = filter.dateBasis == zelor::DateBasis::DeathDate;

    // The last counted death's name and birth date.
    std::string nameKey, name;
    DayNumber birthKey = 0;

    std::optional<Period> period;
    TextRef codes[4], part;
    Facts f;

    do {
        readDates(row, byDeath, workbook, f);
        // The period texts do not change during the walk: converting them at the first
        // record gives what converting them at every record gives, the error included.
        if (!period)
            period = periodOf(filter, hooks);
        const bool inPeriod = period->holds(f.reportDate);
        if (!inPeriod && !period->inHistory(f.reportDate))
            continue;
        if (inPeriod)
            readCauseAndAge(row, codes, f);
        else
            f.birth = row.date(Column::R1);

        name.clear();
        for (int k = 0; k < 3; ++k) {
            row.bytes(Column(Column::F1 + k), part);
            name.append(part.s ? part.s : "", size_t(part.n));
        }
        const auto sameAsLast = [&] { return name == nameKey && f.birth == birthKey; };
        const bool counted = inPeriod
                                 ? rule.take(rowsOf(f), sameAsLast,
                                             [&] { return MissingCauseList::cellsOf(row.read()); })
                                 : rule.takeHistory(sameAsLast);
        if (!counted)
            continue;
        nameKey.swap(name);
        birthKey = f.birth;
        if (!inPeriod)
            hooks.historyDay(std::trunc(f.reportDate));
        else if (hooks.visitor) {
            hooks.visitor->look(countedDeath(cells, row, f), {});
            hooks.visitor->counted({});
        }
    } while (advance());
    return rule.counts();
} catch (const ValueError& e) {
    throw recordValueError(cells, e);
}

// The selection sorted the other way round, read as a stream: the walk visits the records
// in the same order (rowid breaks every tie) without the result being held.
ClassCounts streamSelection(Connection& connection, const ReportFilter& filter,
                            ReportVariant variant, MissingCauseList& list,
                            const CountHooks& hooks) {
    RowStream stream(connection);
    stream.setSql(
        QLatin1String(variant == ReportVariant::Workbook ? kWorkbookSelect : kEngineSelect) +
        QLatin1String(conditionText(filter.recordCondition())) + QLatin1String(kReverseOrder));
    bindCondition(filter,
                  [&](const QVariant& code) { stream.setParam(QStringLiteral("code"), code); });
    stream.open();
    return walkRows(
        stream, 1, [&] { return stream.next(); }, filter, variant, list, hooks);
}

} // namespace

namespace {

// Above this many records (the setting ZELOR_SERVER_SORT_LIMIT, 2,000,000 unless set) a
// server's medbase is walked as a stream sorted by the server.
qint64 serverSortedCountLimit() {
    bool ok = false;
    const qint64 limit =
        setting(QStringLiteral("ZELOR_SERVER_SORT_LIMIT"), QString()).toLongLong(&ok);
    return ok && limit >= 0 ? limit : 2'000'000;
}

} // namespace

// Decided by the records the count reads (its region's), not by the span of their rowids,
// which grows with every load.
bool serverSortsCount(Connection& connection) {
    try {
        if (!connection.ensureOpen().postgres())
            return false;
        RowStream records(connection);
        records.setSql(QStringLiteral("select count(*) from medbase"));
        records.open();
        return records.next() && records.cell(0).type == RowCells::Cell::Integer &&
               records.cell(0).i > serverSortedCountLimit();
    } catch (const Error&) {
        return false; // the count reports the connection's failure
    }
}

ClassCounts countClasses(Query& q1, const ReportFilter& filter, ReportVariant variant,
                         MissingCauseList& list, const CountHooks& hooks, qint64 sliceRows) {
    // The sorted count gives what the walk gives; the walk itself is taken where a record
    // cannot be read (so that the error names the record the walk meets first). A server
    // sorts texts by code point and NULL first as the file does, so its rows count alike;
    // a server database of many regions is walked as the server sorts it, so that memory
    // does not grow with the records. Every statement of the count reads one snapshot.
    q1.close();
    const ReadSnapshot snapshot(q1.connection());
    if (!serverSortsCount(q1.connection())) {
        try {
            return countSorted(q1.connection(), filter, variant, list, hooks, sliceRows);
        } catch (const Error&) {
        }
    }
    return streamSelection(q1.connection(), filter, variant, list, hooks);
}

ClassCounts walkClasses(Query& q1, const ReportFilter& filter, ReportVariant variant,
                        MissingCauseList& list, const CountHooks& hooks) {
    q1.close();
    const ReadSnapshot snapshot(q1.connection());
    return streamSelection(q1.connection(), filter, variant, list, hooks);
}

void countWorkbookReport(Query& q1, const ReportFilter& filter, ClassCountGrid& cells,
                         MissingCauseList& list, const CountHooks& hooks) {
    const ClassCounts counts = countClasses(q1, filter, ReportVariant::Workbook, list, hooks);
    counts.addTo(cells);
    list.finish();
}

} // namespace zelor
