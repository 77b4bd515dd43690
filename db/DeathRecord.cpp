#include "db/DeathRecord.h"

#include "platform/common/Error.h"
#include "platform/datasource/Query.h"

namespace zelor {

namespace {

const char* const kNames[] = {"n",   "s1",  "n1",  "d1",  "v2", "f1", "f2", "f3",
                              "p1",  "r1",  "r2",  "u1",  "u2", "u8", "u9", "u10",
                              "u11", "u12", "z2",  "u13", "b1", "b2", "b3", "b4",
                              "b1t", "b2t", "b3t", "b4t", "y1", "y2", "y3", "y4"};

} // namespace

DeathRecordReader::DeathRecordReader(const RowCells& query) : m_query(query) {
    for (int c = 0; c < ColumnCount; ++c)
        m_index[size_t(c)] = query.indexOf(QString::fromLatin1(kNames[c]));
    for (int k = 0; k < 4; ++k) {
        const int i = m_index[size_t(Y1 + k)];
        m_yesNo[size_t(k)] = i >= 0 && query.kindOf(i) == ColumnKind::YesNo;
    }
}

void DeathRecordReader::require(std::initializer_list<Column> columns) const {
    for (const Column c : columns)
        if (column(c) < 0)
            throw Error(QStringLiteral("Поле «%1» не найдено").arg(QLatin1String(kNames[c])));
}

QString DeathRecordReader::text(Column c) const {
    const int i = column(c);
    return i < 0 ? QString() : m_query.field(i).asString();
}

qint64 DeathRecordReader::integer(Column c) const {
    const int i = column(c);
    if (i < 0)
        return 0;
    const RowCells::Cell& cell = m_query.cell(i);
    if (cell.type == RowCells::Cell::Integer)
        return cell.i;
    return m_query.field(i).asInteger();
}

DayNumber DeathRecordReader::date(Column c) const {
    const int i = column(c);
    return i < 0 ? DayNumber(0) : m_query.field(i).asDateTime();
}

bool DeathRecordReader::flag(int k) const {
    const int i = column(Column(Y1 + k));
    if (i < 0)
        return false;
    // A yes/no column stored as a number reads "True" for every value but 0.
    const RowCells::Cell& cell = m_query.cell(i);
    if (cell.type == RowCells::Cell::Integer && m_yesNo[size_t(k)])
        return cell.i != 0;
    return m_query.field(i).asString() == QLatin1String("True");
}

void DeathRecordReader::bytes(Column c, Bytes& out) const {
    const int i = column(c);
    const RowCells::Cell* cell = i < 0 ? nullptr : &m_query.cell(i);
    if (!cell || cell->type == RowCells::Cell::Null) {
        out.s = nullptr;
        out.n = 0;
    } else if (cell->type == RowCells::Cell::Text) {
        out.s = cell->s;
        out.n = qsizetype(cell->n);
    } else {
        out.holder = m_query.field(i).asString().toUtf8();
        out.s = out.holder.constData();
        out.n = out.holder.size();
    }
}

DeathRecord DeathRecordReader::read() const {
    DeathRecord r;
    read(r);
    return r;
}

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
