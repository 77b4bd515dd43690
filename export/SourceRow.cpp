#include "export/SourceRow.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"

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

using Column = DeathRecordReader::Column;

void requireSourceColumns(const DeathRecordReader& row) {
    using R = DeathRecordReader;
    row.require({R::LPU, R::TER, R::N,   R::F1,  R::F2,  R::F3,  R::S1, R::N1, R::P1, R::U1, R::U2,
                 R::U8,  R::U10, R::U11, R::U12, R::Z2,  R::U13, R::R1, R::R2, R::D1, R::B1, R::B2,
                 R::B3,  R::B4,  R::B1T, R::B2T, R::B3T, R::B4T, R::Y1, R::Y2, R::Y3, R::Y4});
}

void readSourceRow(const DeathRecordReader& from, SourceRow& row) {
    using R = DeathRecordReader;
    row.n = from.integer(R::N);
    row.lpu = from.text(R::LPU);
    row.ter = from.text(R::TER);
    row.f1 = from.text(R::F1);
    row.f2 = from.text(R::F2);
    row.f3 = from.text(R::F3);
    row.s1 = from.text(R::S1);
    row.n1 = from.text(R::N1);
    row.p1 = from.text(R::P1);
    row.u1 = from.text(R::U1);
    row.u2 = from.text(R::U2);
    row.u8 = from.text(R::U8);
    row.u10 = from.text(R::U10);
    row.u11 = from.text(R::U11);
    row.u12 = from.text(R::U12);
    row.z2 = from.text(R::Z2);
    row.u13 = from.text(R::U13);
    row.r1 = from.strictDate(R::R1);
    row.r2 = from.strictDate(R::R2);
    row.d1 = from.strictDate(R::D1);
    for (int k = 0; k < 4; ++k) {
        row.causes.code[size_t(k)] = from.text(Column(R::B1 + k));
        row.causes.text[size_t(k)] = from.text(Column(R::B1T + k));
        row.causes.flag[size_t(k)] = from.text(Column(R::Y1 + k));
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
