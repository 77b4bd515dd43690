#pragma once

#include "platform/common/Dates.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <initializer_list>
#include <optional>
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

// The one reader of a row of medbase: the columns of a statement's result are looked up by
// name (without regard to case) once, not per row; the current row is then read whole as
// a DeathRecord, or column by column without copies, as the count reads it. Columns the
// statement did not select read as empty. LPU and TER are the institution's and the
// territory's names a statement joins to the row ("lpu", "ter").
class DeathRecordReader {
public:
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
        LPU,
        TER,
        ColumnCount
    };

    explicit DeathRecordReader(const RowCells& row);
    // A reader of another row with the same columns (a copy of one).
    DeathRecordReader on(const RowCells& row) const;
    DeathRecord read() const;
    void read(DeathRecord& into) const;

    // Throws Error naming the first of the columns that the statement does not select.
    void require(std::initializer_list<Column> columns) const;
    // The column's place in the result, -1 when it is not selected.
    int column(Column c) const { return m_index[size_t(c)]; }

    // text(c) as UTF-8 bytes: the cell's own where it holds the text, else the text form
    // kept in `holder`. Valid until the row moves.
    struct Bytes {
        const char* s = nullptr;
        qsizetype n = 0;
        QByteArray holder;
        bool empty() const { return n == 0; }
    };
    void bytes(Column c, Bytes& out) const;
    QString text(Column c) const;
    // Whether text(c) is empty, without making it.
    bool isEmpty(Column c) const;
    qint64 integer(Column c) const;
    DayNumber date(Column c) const;
    // A date read strictly: none for an empty value; else the stored date form, the short
    // date form, or that with a time of day (the date kept); anything else throws a
    // ValueError naming the column.
    std::optional<QDate> strictDate(Column c) const;
    // y1..y4 (k = 0..3): set when the text is "True"; an empty value is not set.
    bool flag(int k) const;

private:
    const RowCells* m_query;
    std::array<int, ColumnCount> m_index{};
    std::array<bool, 4> m_yesNo{};
};

} // namespace zelor
