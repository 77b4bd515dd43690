#include "report/ClassCount.h"

#include "db/DeathRecord.h"
#include "db/RecordContext.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/common/Quoted.h"
#include "platform/datasource/Query.h"
#include "report/CauseClassTable.h"
#include "report/MissingCauseList.h"

#include <string>

namespace zelor {

namespace {

const char kWorkbookSelect[] =
    "select u1, u2, n, v2, f1, f2, f3, r2, p1, u1, u2, r1,s1, n1, d1, b1, b2, b3, b4, "
    "b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13 from medbase ";
const char kEngineSelect[] =
    "select n, v2, f1, f2, f3, r2, u1, u2, p1, r1,s1, n1, d1, b1, b2, b3, b4, "
    "b1t,b2t,b3t,b4t, y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13 from medbase ";
const char kOrder[] = " order by f1,f2,f3,d1,r2";

constexpr int kUnclassified = CauseClassTable::kUnclassifiedRow;

// A text column's bytes as the query holds them (UTF-8), without a copy where possible.
struct TextRef {
    const char* s = nullptr;
    qsizetype n = 0;
    QByteArray holder; // for a value that is not stored as text
    bool empty() const { return n == 0; }
};

// The columns the count reads, looked up once per opened selection.
class CountRow {
public:
    explicit CountRow(const Query& q) : m_q(q) {
        const auto column = [&](const char* name) {
            const int i = q.indexOf(QString::fromLatin1(name));
            if (i < 0)
                throw Error(QStringLiteral("Поле «%1» не найдено").arg(QLatin1String(name)));
            return i;
        };
        d1 = column("d1");
        r1 = column("r1");
        r2 = column("r2");
        v2 = column("v2");
        p1 = column("p1");
        f[0] = column("f1");
        f[1] = column("f2");
        f[2] = column("f3");
        const char* const bNames[] = {"b1", "b2", "b3", "b4"};
        const char* const yNames[] = {"y1", "y2", "y3", "y4"};
        for (int k = 0; k < 4; ++k) {
            b[k] = column(bNames[k]);
            y[k] = column(yNames[k]);
            m_yesNo[k] = q.kindOf(y[k]) == ColumnKind::YesNo;
        }
    }

    DayNumber date(int column) const { return m_q.field(column).asDateTime(); }
    qint64 integer(int column) const {
        const Query::Cell& c = m_q.cell(column);
        if (c.type == Query::Cell::Integer)
            return c.i;
        return m_q.field(column).asInteger();
    }
    // A flag is set when its text is "True"; an empty value is not set. A yes/no column
    // stored as a number reads "True" for every value but 0.
    bool flag(int k) const {
        const Query::Cell& c = m_q.cell(y[k]);
        if (c.type == Query::Cell::Integer && m_yesNo[k])
            return c.i != 0;
        return m_q.field(y[k]).asString() == QLatin1String("True");
    }
    void text(int column, TextRef& out) const {
        const Query::Cell& c = m_q.cell(column);
        if (c.type == Query::Cell::Text) {
            out.s = c.s;
            out.n = qsizetype(c.n);
        } else if (c.type == Query::Cell::Null) {
            out.s = nullptr;
            out.n = 0;
        } else {
            out.holder = m_q.field(column).asString().toUtf8();
            out.s = out.holder.constData();
            out.n = out.holder.size();
        }
    }

    int d1, r1, r2, v2, p1;
    int f[3];
    int b[4], y[4];

private:
    const Query& m_q;
    bool m_yesNo[4] = {};
};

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

} // namespace

QString selectionStatement(ReportVariant variant, zelor::RecordCondition condition) {
    QString sql =
        QLatin1String(variant == ReportVariant::Workbook ? kWorkbookSelect : kEngineSelect);
    switch (condition) {
    case zelor::RecordCondition::ByInstitution:
        sql += QLatin1String("where u1 = :code");
        break;
    case zelor::RecordCondition::ByTerritory:
        sql += QLatin1String("where u2 = :code");
        break;
    case zelor::RecordCondition::AllRecords:
        break;
    }
    return sql + QLatin1String(kOrder);
}

void openSelection(Query& q1, const ReportFilter& filter, ReportVariant variant) {
    const zelor::RecordCondition condition = filter.recordCondition();
    q1.close();
    q1.clearSql();
    q1.addSql(selectionStatement(variant, condition));
    if (condition == zelor::RecordCondition::ByInstitution) {
        q1.setParam(QStringLiteral("code"), filter.institutionCode);
    } else if (condition == zelor::RecordCondition::ByTerritory) {
        bool ok = false;
        const qint64 code = filter.territoryCode.toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("Код территории %1 не является числом")
                            .arg(quoted(filter.territoryCode)));
        q1.setParam(QStringLiteral("code"), code);
    }
    q1.open();
}

// A value that does not convert is reported with the file and the record it is in.
ClassCounts countClasses(Query& q1, const ReportFilter& filter, ReportVariant variant,
                         MissingCauseList& list, const BeforeWalk& beforeWalk,
                         const CountedDeathVisitor& onCounted) try {
    openSelection(q1, filter, variant);
    q1.first();
    const int count = q1.recordCount();
    list.beginRun();
    if (beforeWalk)
        beforeWalk();

    ClassCounts counts;
    if (count == 0)
        return counts;

    const CountRow row(q1);
    const DeathRecordReader reader(q1);
    const bool workbook = variant == ReportVariant::Workbook;
    const bool byDeath = filter.dateBasis == zelor::DateBasis::DeathDate;

    // The repeated-person key. The walk's first record has no predecessor, so it is never
    // a repeated person, whatever its name and birth date.
    bool haveKey = false;
    std::string nameKey, name;
    DayNumber birthKey = 0;

    bool periodConverted = false;
    DayNumber start = 0, end = 0;
    TextRef codes[4], part;

    q1.last();
    for (int pass = 0; pass < count; ++pass, q1.prior()) {
        const DayNumber d1 = row.date(row.d1);
        const DayNumber r2 = row.date(row.r2);
        const qint64 v2 = row.integer(row.v2);

        // Replacement certificates (v2 above 2) are never dated by their issue date.
        DayNumber reportDate = 0;
        if (byDeath)
            reportDate = r2 > 0 ? r2 : (v2 > 2 ? 0 : d1);
        else if (d1 > 0 && v2 <= 2)
            reportDate = d1;
        else if (workbook && r2 > 0)
            reportDate = r2;

        // The period texts do not change during the walk: converting them at the first
        // record gives what converting them at every record gives, the error included.
        if (!periodConverted) {
            start = parseShortDate(filter.periodStart);
            end = parseShortDate(filter.periodEnd);
            periodConverted = true;
        }
        if (!(start <= reportDate && reportDate <= end))
            continue;

        // The first flagged code is the first code, a later flagged one the second; with
        // no usable flag the last non-empty code is the first.
        const TextRef* first = nullptr;
        const TextRef* second = nullptr;
        for (int k = 0; k < 4; ++k)
            row.text(row.b[k], codes[k]);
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
        const bool hasSecond = second && !second->empty();
        const int firstRow = first ? CauseClassTable::rowOfUtf8(first->s, first->n) : kUnclassified;
        const int secondRow =
            hasSecond ? CauseClassTable::rowOfUtf8(second->s, second->n) : kUnclassified;

        const DayNumber birth = row.date(row.r1);
        const DayNumber death = r2 > 0 ? r2 : d1;
        const qint64 sex = row.integer(row.p1);
        const double age = (death - birth) / 365;
        const AgeColumns ages = ageColumns(age, sex);

        name.clear();
        for (int k = 0; k < 3; ++k) {
            row.text(row.f[k], part);
            name.append(part.s ? part.s : "", size_t(part.n));
        }
        const bool repeated = haveKey && name == nameKey && birth == birthKey;
        if (repeated && !workbook)
            continue;

        const auto listMissing = [&] {
            if (firstRow == kUnclassified)
                list.append(MissingCauseList::cellsOf(reader.read()));
            if (hasSecond && secondRow == kUnclassified)
                list.append(MissingCauseList::cellsOf(reader.read()));
        };
        if (!workbook)
            listMissing();
        if (!repeated) {
            countRow(counts, firstRow, ages);
            if (hasSecond)
                countRow(counts, secondRow, ages);
            nameKey.swap(name);
            birthKey = birth;
            haveKey = true;
            if (onCounted)
                onCounted({q1, first ? QByteArrayView(first->s, first->n) : QByteArrayView(), d1,
                           birth, r2, sex, age});
        }
        if (workbook)
            listMissing();
    }
    return counts;
} catch (const ValueError& e) {
    throw recordValueError(q1, e);
}

void countWorkbookReport(Query& q1, const ReportFilter& filter, ClassCountGrid& cells,
                         MissingCauseList& list, const BeforeWalk& beforeWalk) {
    const ClassCounts counts = countClasses(q1, filter, ReportVariant::Workbook, list, beforeWalk);
    counts.addTo(cells);
    list.finish();
}

} // namespace zelor
