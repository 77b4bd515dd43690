#pragma once

#include "export/Checks.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zelor {

class RowCells;

// The fixed statement of the pass: every record with its institution and territory names,
// in the order of surname, first name, patronymic, certificate date and death date.
QStringList mainQueryLines();

// One row of the main query as the export reads it: texts, with the dates already read
// back from their text form (none when the text is empty).
struct SourceRow {
    qint64 n = 0;
    QString lpu, ter;
    QString f1, f2, f3;
    QString s1, n1, p1;
    QString u1, u2, u8, u10, u11, u12, z2, u13;
    std::optional<QDate> r1, r2, d1;
    CauseLines causes;
};

// Reads SourceRow values from the current row of the main query. Columns are found
// by name once. A value that cannot be read throws a ValueError naming the column.
class SourceRowReader {
public:
    explicit SourceRowReader(const RowCells& row);
    void read(SourceRow& row) const { read(m_query, row); }
    // A row with the same columns (a copy of one).
    void read(const RowCells& from, SourceRow& row) const;

private:
    int column(const char* name) const;
    static QString text(const RowCells& from, int column);
    static std::optional<QDate> date(const RowCells& from, int column);
    const RowCells& m_query;
    int m_lpu, m_ter, m_n, m_f1, m_f2, m_f3, m_s1, m_n1, m_p1, m_u1, m_u2, m_u8, m_u10, m_u11,
        m_u12, m_z2, m_u13, m_r1, m_r2, m_d1;
    std::array<int, 4> m_b{}, m_bt{}, m_y{};
};

// NOMAKT of smert1.DBF: 0 for an empty certificate number, else its digits as a number;
// ValueError otherwise.
qint64 certificateNumber(const SourceRow& row);
// POL: none for an empty text, else a whole number from -32768 to 32767.
std::optional<int> sexValue(const SourceRow& row);

} // namespace zelor
