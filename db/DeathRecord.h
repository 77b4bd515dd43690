#pragma once

#include "platform/common/Dates.h"

#include <QString>
#include <array>
#include <vector>

namespace zelor {

class RowCells;

// One row of medbase as the program reads it. Columns the statement did not select
// read as empty.
struct DeathRecord {
    qint64 n = 0;
    QString s1, n1;
    DayNumber d1 = 0;
    qint64 v2 = 0;
    QString f1, f2, f3;
    qint64 p1 = 0;
    DayNumber r1 = 0, r2 = 0;
    QString u1, u2, u8, u9, u10, u11, u12, z2, u13;
    std::array<QString, 4> b;  // b1..b4: ICD-10 codes of the cause lines
    std::array<QString, 4> bt; // b1t..b4t: their wording
    std::array<QString, 4> y;  // y1..y4: "True" marks the underlying cause
};

// Reads DeathRecord values from the current row of an open query. The columns are
// looked up by name (without regard to case) once, not per row.
class DeathRecordReader {
public:
    explicit DeathRecordReader(const RowCells& row);
    DeathRecord read() const;
    void read(DeathRecord& into) const;

private:
    enum Column {
        N,
        S1,
        N1,
        D1,
        V2,
        F1,
        F2,
        F3,
        P1,
        R1,
        R2,
        U1,
        U2,
        U8,
        U9,
        U10,
        U11,
        U12,
        Z2,
        U13,
        B1,
        B2,
        B3,
        B4,
        B1T,
        B2T,
        B3T,
        B4T,
        Y1,
        Y2,
        Y3,
        Y4,
        ColumnCount
    };
    const RowCells& m_query;
    std::array<int, ColumnCount> m_index{};
};

} // namespace zelor
