#include "export/SourceRow.h"

#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/common/Quoted.h"
#include "platform/datasource/Query.h"

namespace zelor {

QStringList mainQueryLines() {
    return {
        QStringLiteral("select СправУчр.УчрТекст as lpu, ОКАТО.Name as ter, n, f1, f2, f3, r2, "
                       "u1, u2, r1,s1, n1, d1, b1, b2, b3, b4, b1t,b2t,b3t,b4t, "
                       "y1,y2,y3,y4,p1, u8, u9, u10, u11,u12,z2,u13"),
        QStringLiteral("from ((medbase"),
        QStringLiteral("left join СправУчр on СправУчр.УчрКод=medbase.u1)"),
        QStringLiteral("left join ОКАТО on ОКАТО.ЦифрКод=medbase.u2)"),
        QStringLiteral("order by f1,f2,f3,d1,r2"),
    };
}

SourceRowReader::SourceRowReader(const RowCells& row) : m_query(row) {
    m_lpu = column("lpu");
    m_ter = column("ter");
    m_n = column("n");
    m_f1 = column("f1");
    m_f2 = column("f2");
    m_f3 = column("f3");
    m_s1 = column("s1");
    m_n1 = column("n1");
    m_p1 = column("p1");
    m_u1 = column("u1");
    m_u2 = column("u2");
    m_u8 = column("u8");
    m_u10 = column("u10");
    m_u11 = column("u11");
    m_u12 = column("u12");
    m_z2 = column("z2");
    m_u13 = column("u13");
    m_r1 = column("r1");
    m_r2 = column("r2");
    m_d1 = column("d1");
    for (int k = 0; k < 4; ++k) {
        const QByteArray digit = QByteArray::number(k + 1);
        m_b[size_t(k)] = column(("b" + digit).constData());
        m_bt[size_t(k)] = column(("b" + digit + "t").constData());
        m_y[size_t(k)] = column(("y" + digit).constData());
    }
}

int SourceRowReader::column(const char* name) const {
    const int index = m_query.indexOf(QString::fromLatin1(name));
    if (index < 0)
        throw Error(QStringLiteral("В выборке нет столбца %1").arg(QString::fromLatin1(name)));
    return index;
}

QString SourceRowReader::text(const RowCells& from, int column) {
    return from.field(column).asString();
}

std::optional<QDate> SourceRowReader::date(const RowCells& from, int column) {
    const RowCells::Cell& cell = from.cell(column);
    if (cell.type == RowCells::Cell::Null || (cell.type == RowCells::Cell::Text && cell.n == 0))
        return std::nullopt;
    // The usual stored form converts directly; the round trip through the date's text
    // would give the same day.
    if (cell.type == RowCells::Cell::Text && from.kindOf(column) == ColumnKind::Date) {
        DayNumber value = 0;
        if (parseIsoDate(QString::fromUtf8(cell.s, qsizetype(cell.n)), value))
            return dateOfDayNumber(value);
    }
    const QString text = from.field(column).asString();
    if (text.isEmpty())
        return std::nullopt;
    DayNumber value = 0;
    if (tryParseShortDate(text, value))
        return dateOfDayNumber(value);
    // A date with a time of day is stored as its date.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank > 0 && tryParseShortDate(text.left(blank), value)) {
        const QString time = text.mid(blank + 1);
        if (QTime::fromString(time, longTimeFormat()).isValid() ||
            QTime::fromString(time, QStringLiteral("H:mm:ss")).isValid())
            return dateOfDayNumber(value);
    }
    throw ValueError(from.fieldName(column),
                     QStringLiteral("%1 не является датой").arg(quoted(text)));
}

void SourceRowReader::read(const RowCells& from, SourceRow& row) const {
    const RowCells::Cell& nCell = from.cell(m_n);
    row.n = nCell.type == RowCells::Cell::Integer ? nCell.i : from.field(m_n).asInteger();
    row.lpu = text(from, m_lpu);
    row.ter = text(from, m_ter);
    row.f1 = text(from, m_f1);
    row.f2 = text(from, m_f2);
    row.f3 = text(from, m_f3);
    row.s1 = text(from, m_s1);
    row.n1 = text(from, m_n1);
    row.p1 = text(from, m_p1);
    row.u1 = text(from, m_u1);
    row.u2 = text(from, m_u2);
    row.u8 = text(from, m_u8);
    row.u10 = text(from, m_u10);
    row.u11 = text(from, m_u11);
    row.u12 = text(from, m_u12);
    row.z2 = text(from, m_z2);
    row.u13 = text(from, m_u13);
    row.r1 = date(from, m_r1);
    row.r2 = date(from, m_r2);
    row.d1 = date(from, m_d1);
    for (size_t k = 0; k < 4; ++k) {
        row.causes.code[k] = text(from, m_b[k]);
        row.causes.text[k] = text(from, m_bt[k]);
        row.causes.flag[k] = text(from, m_y[k]);
    }
}

qint64 certificateNumber(const SourceRow& row) {
    if (row.n1.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = row.n1.toLongLong(&ok);
    if (!ok)
        throw ValueError(QStringLiteral("n1"),
                         QStringLiteral("%1 не является целым числом").arg(quoted(row.n1)));
    return value;
}

std::optional<int> sexValue(const SourceRow& row) {
    if (row.p1.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = row.p1.toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw ValueError(
            QStringLiteral("p1"),
            QStringLiteral("%1 не является целым числом от -32768 до 32767").arg(quoted(row.p1)));
    return value;
}

} // namespace zelor
