/*
 * Turns the current row of a medbase result into typed values: columns are looked up by name once,
 * in the constructor, and by position afterwards. The accessors start from column(), where -1
 * gives the type's empty value; require() is the call that turns a missing column into an
 * exception. integer, flag, strictDate and bytes look at the raw cell first and convert through
 * the field only when the cell's form calls for it. The reader keeps just a pointer to the row
 * source, so that object must outlive it, and the values change as the source moves.
 */
#include "db/DeathRecord.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"
#include "platform/datasource/Query.h"

#include <QTime>
#include <cstring>
#include <iterator>

namespace zelor {

namespace {

// An entry's position is its Column value, so this table and the enum must change together. The
// assertion below catches a different count, but not two entries in swapped order.
const char* const kNames[] = {"n",   "s1",  "n1", "d1", "v2", "f1",  "f2",  "f3",  "p1",
                              "r1",  "r2",  "u1", "u2", "u8", "u9",  "u10", "u11", "u12",
                              "z2",  "u13", "b1", "b2", "b3", "b4",  "b1t", "b2t", "b3t",
                              "b4t", "y1",  "y2", "y3", "y4", "lpu", "ter"};
static_assert(std::size(kNames) == DeathRecordReader::ColumnCount);

} // namespace

DeathRecordReader::DeathRecordReader(const RowCells& query) : m_query(&query) {
    for (int c = 0; c < ColumnCount; ++c)
        m_index[size_t(c)] = query.indexOf(QString::fromLatin1(kNames[c]));
    for (int k = 0; k < 4; ++k) {
        // Y1 to Y4 must stay adjacent in the enum, as must the b and bt groups that read() steps
        // through the same way: Y1 + 2 has to be Y3.
        const int i = m_index[size_t(Y1 + k)];
        m_yesNo[size_t(k)] = i >= 0 && query.kindOf(i) == ColumnKind::YesNo;
    }
}

// The copy keeps the positions and yes/no marks already found, so no name is looked up again. A
// row with its columns in another order would be read from the wrong cells.
DeathRecordReader DeathRecordReader::on(const RowCells& row) const {
    DeathRecordReader reader(*this);
    reader.m_query = &row;
    return reader;
}

void DeathRecordReader::require(std::initializer_list<Column> columns) const {
    for (const Column c : columns)
        if (column(c) < 0)
            throw Error(QStringLiteral("Поле «%1» не найдено").arg(QLatin1String(kNames[c])));
}

bool DeathRecordReader::isEmpty(Column c) const {
    const int i = column(c);
    if (i < 0)
        return true;
    const RowCells::Cell& cell = m_query->cell(i);
    if (cell.type != RowCells::Cell::Text)
        return cell.type == RowCells::Cell::Null; // numbers and yes/no values have a text
    // A text that is only a byte-order mark reads as empty.
    if (cell.n == 0 || (cell.n == 3 && std::memcmp(cell.s, "\xEF\xBB\xBF", 3) == 0))
        return true;
    // A stored date reads as its short form, which day 0 does not have.
    DayNumber value = 0;
    // A date column's text that does not parse counts as not empty, so a bad value is not mistaken
    // for a missing one.
    return m_query->kindOf(i) == ColumnKind::Date && parseIsoDate(cell.s, cell.n, value) &&
           value == 0;
}

QString DeathRecordReader::text(Column c) const {
    const int i = column(c);
    return i < 0 ? QString() : m_query->field(i).asString();
}

qint64 DeathRecordReader::integer(Column c) const {
    const int i = column(c);
    if (i < 0)
        return 0;
    const RowCells::Cell& cell = m_query->cell(i);
    if (cell.type == RowCells::Cell::Integer)
        return cell.i;
    return m_query->field(i).asInteger();
}

DayNumber DeathRecordReader::date(Column c) const {
    const int i = column(c);
    return i < 0 ? DayNumber(0) : m_query->field(i).asDateTime();
}

bool DeathRecordReader::flag(int k) const {
    const int i = column(Column(Y1 + k));
    if (i < 0)
        return false;
    // A yes/no column stored as a number reads "True" for every value but 0.
    const RowCells::Cell& cell = m_query->cell(i);
    // Both conditions matter: a 5 in a yes/no column is set here, while in a column of another
    // kind it is judged by its text below.
    if (cell.type == RowCells::Cell::Integer && m_yesNo[size_t(k)])
        return cell.i != 0;
    return m_query->field(i).asString() == QLatin1String("True");
}

std::optional<QDate> DeathRecordReader::strictDate(Column c) const {
    const int i = column(c);
    if (i < 0)
        return std::nullopt;
    const RowCells::Cell& cell = m_query->cell(i);
    if (cell.type == RowCells::Cell::Null || (cell.type == RowCells::Cell::Text && cell.n == 0))
        return std::nullopt;
    // The usual stored form converts directly; the round trip through the date's text
    // would give the same day.
    if (cell.type == RowCells::Cell::Text && m_query->kindOf(i) == ColumnKind::Date) {
        DayNumber value = 0;
        if (parseIsoDate(cell.s, cell.n, value))
            return dateOfDayNumber(value);
    }
    const QString text = m_query->field(i).asString();
    // A cell that is neither null nor of zero length can still have an empty text, such as a lone
    // byte-order mark.
    if (text.isEmpty())
        return std::nullopt;
    DayNumber value = 0;
    if (tryParseShortDate(text, value))
        return dateOfDayNumber(value);
    // A date with a time of day is stored as its date.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // With a short form of dd.MM.yyyy, "01.02.2020 9:05:00" splits into the date and "9:05:00".
    // The rest must be a valid time too, so "01.02.2020 abc" falls through to the throw.
    if (blank > 0 && tryParseShortDate(text.left(blank), value)) {
        const QString time = text.mid(blank + 1);
        if (QTime::fromString(time, longTimeFormat()).isValid() ||
            QTime::fromString(time, QStringLiteral("H:mm:ss")).isValid())
            return dateOfDayNumber(value);
    }
    // Field name and problem are passed separately, because recordValueError puts the record's
    // description in front of them.
    throw ValueError(m_query->fieldName(i),
                     QStringLiteral("%1 не является датой").arg(quoted(text)));
}

void DeathRecordReader::bytes(Column c, Bytes& out) const {
    const int i = column(c);
    const RowCells::Cell* cell = i < 0 ? nullptr : &m_query->cell(i);
    if (!cell || cell->type == RowCells::Cell::Null) {
        out.s = nullptr;
        out.n = 0;
    } else if (cell->type == RowCells::Cell::Text && m_query->kindOf(i) != ColumnKind::Date) {
        // Points at the cell's own bytes. Date columns are kept out of this branch because their
        // text form differs from the stored one.
        out.s = cell->s;
        out.n = qsizetype(cell->n);
    } else {
        // The pointer refers to the holder's buffer, so using the same Bytes for another column
        // can invalidate it.
        out.holder = m_query->field(i).asString().toUtf8();
        out.s = out.holder.constData();
        out.n = out.holder.size();
    }
}

DeathRecord DeathRecordReader::read() const {
    DeathRecord r;
    read(r);
    return r;
}

// Assigns every member of the record, so one object can be reused from row to row without values
// left over. The joined names LPU and TER have no member and are read through the column
// accessors.
void DeathRecordReader::read(DeathRecord& r) const {
    r.n = integer(N);
    r.s1 = text(S1);
    r.n1 = text(N1);
    r.d1 = date(D1);
    r.v2 = integer(V2);
    r.f1 = text(F1);
    r.f2 = text(F2);
    r.f3 = text(F3);
    r.p1 = integer(P1);
    r.r1 = date(R1);
    r.r2 = date(R2);
    r.u1 = text(U1);
    r.u2 = text(U2);
    r.u8 = text(U8);
    r.u9 = text(U9);
    r.u10 = text(U10);
    r.u11 = text(U11);
    r.u12 = text(U12);
    r.z2 = text(Z2);
    r.u13 = text(U13);
    for (int k = 0; k < 4; ++k) {
        r.b[size_t(k)] = text(Column(B1 + k));
        r.bt[size_t(k)] = text(Column(B1T + k));
        r.y[size_t(k)] = text(Column(Y1 + k));
    }
}

} // namespace zelor
