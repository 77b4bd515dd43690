#pragma once

#include "db/DeathRecord.h"
#include "export/Checks.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zelor {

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

// The columns of the main query that the export reads; throws naming the first missing one.
void requireSourceColumns(const DeathRecordReader& row);
// The current row of the main query as the export reads it. A value that cannot be read
// throws a ValueError naming the column.
void readSourceRow(const DeathRecordReader& from, SourceRow& row);

// NOMAKT of smert1.DBF: 0 for an empty certificate number, else its digits as a number;
// ValueError otherwise.
qint64 certificateNumber(const SourceRow& row);
// POL: none for an empty text, else a whole number from -32768 to 32767.
std::optional<int> sexValue(const SourceRow& row);

} // namespace zelor
