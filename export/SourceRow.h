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

// A text of the row as UTF-8 bytes; one whose bytes begin with a byte-order mark is kept
// as the text it reads as (the mark dropped), so that it is written as that text.
struct SourceText {
    DeathRecordReader::Bytes bytes;
    bool viaText = false;
    QString text;
    bool empty() const { return viaText ? text.isEmpty() : bytes.empty(); }
    bool startsWithLatinLetter() const;
    void clear() {
        bytes.n = 0;
        viaText = false;
    }
};
void readText(const DeathRecordReader& from, DeathRecordReader::Column column, SourceText& out);

// One row of the main query as the export reads it: the texts it copies as UTF-8 bytes of
// the row (valid while the row is), the dates already read back from their text form (none
// when the text is empty).
struct SourceRow {
    using Text = SourceText;
    qint64 n = 0;
    Text f1, f2, f3;
    Text s1, n1;
    Text u11, u12, z2, u13;
    // lpu when u1 is given, ter when u2 is given; else empty.
    Text institution, territory;
    QString p1;
    bool hasLocality = false; // u10 is given
    std::optional<QDate> r1, r2, d1;
};

// The columns of the main query that the export reads; throws naming the first missing one.
void requireSourceColumns(const DeathRecordReader& row);
// The current row of the main query as the export reads it. A value that cannot be read
// throws a ValueError naming the column.
void readSourceRow(const DeathRecordReader& from, SourceRow& row);

// The underlying cause of the row (chooseCause on its lines), its texts as the tables get
// them: the code cut of its filler X, the line's wording as bytes of the row, the other
// lines' wordings joined.
struct SourceCause {
    bool hasCode = false; // before the cut
    QString code;
    SourceRow::Text causeText;
    // Valid UTF-8 when othersAreUtf8; else the joined text is in othersText.
    QByteArray others;
    bool othersAreUtf8 = true;
    QString othersText;
};
void readSourceCause(const DeathRecordReader& from, SourceCause& cause);

// What the checks decide on for the row.
CheckFacts checkFacts(const SourceRow& row, const SourceCause& cause);

// NOMAKT of smert1.DBF: 0 for an empty certificate number, else its digits as a number;
// ValueError otherwise.
qint64 certificateNumber(const SourceRow& row);
// POL: none for an empty text, else a whole number from -32768 to 32767.
std::optional<int> sexValue(const SourceRow& row);

} // namespace zelor
