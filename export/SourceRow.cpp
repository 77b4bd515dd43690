/*
 * Turns the current record of the main query into the values that are checked and exported. The
 * columns are confirmed first; then readSourceRow and readSourceCause fill two structs from the
 * same reader position, and checkFacts, certificateNumber and sexValue work from those structs
 * alone. Texts stay as raw UTF-8 bytes unless a byte-order mark or invalid bytes force the slower
 * decoded form. The numbers in n1 and p1 are kept as text while reading, so a malformed one throws
 * when it is converted.
 */
#include "export/SourceRow.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"

#include <QByteArrayView>
#include <cstring>

namespace zelor {

// The left joins keep a record whose u1 or u2 has no match in its lookup table; an inner join
// would drop it from the export.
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
    // readSourceCause reaches B1 to B4, B1T to B4T and Y1 to Y4 by adding 0 to 3 to the first of
    // each, so each group must stay consecutive in Column.
    row.require({R::LPU, R::TER, R::N,   R::F1,  R::F2,  R::F3,  R::S1, R::N1, R::P1, R::U1, R::U2,
                 R::U8,  R::U10, R::U11, R::U12, R::Z2,  R::U13, R::R1, R::R2, R::D1, R::B1, R::B2,
                 R::B3,  R::B4,  R::B1T, R::B2T, R::B3T, R::B4T, R::Y1, R::Y2, R::Y3, R::Y4});
}

namespace {

bool startsWithMark(const char* s, qsizetype n) {
    return n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0;
}

} // namespace

void readText(const DeathRecordReader& from, Column column, SourceText& out) {
    // Without a mark, out.text keeps what an earlier row left there, so viaText has to be looked
    // at before text.
    from.bytes(column, out.bytes);
    out.viaText = startsWithMark(out.bytes.s, out.bytes.n);
    if (out.viaText)
        out.text = from.text(column);
}

bool SourceText::startsWithLatinLetter() const {
    if (viaText)
        return zelor::startsWithLatinLetter(text);
    // A first byte below 0x80 is the first character.
    const char c = bytes.n > 0 ? bytes.s[0] : '\0';
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void readSourceRow(const DeathRecordReader& from, SourceRow& row) {
    using R = DeathRecordReader;
    row.n = from.integer(R::N);
    readText(from, R::F1, row.f1);
    readText(from, R::F2, row.f2);
    readText(from, R::F3, row.f3);
    readText(from, R::S1, row.s1);
    readText(from, R::N1, row.n1);
    readText(from, R::U11, row.u11);
    readText(from, R::U12, row.u12);
    readText(from, R::Z2, row.z2);
    readText(from, R::U13, row.u13);
    readText(from, R::LPU, row.institution);
    if (from.isEmpty(R::U1))
        row.institution.clear();
    readText(from, R::TER, row.territory);
    if (from.isEmpty(R::U2))
        row.territory.clear();
    row.p1 = from.text(R::P1);
    row.hasLocality = !from.isEmpty(R::U10);
    row.r1 = from.strictDate(R::R1);
    row.r2 = from.strictDate(R::R2);
    row.d1 = from.strictDate(R::D1);
}

void readSourceCause(const DeathRecordReader& from, SourceCause& cause) {
    using R = DeathRecordReader;
    std::array<bool, 4> flagged{}, coded{};
    for (int k = 0; k < 4; ++k) {
        flagged[size_t(k)] = from.flag(k);
        coded[size_t(k)] = !from.isEmpty(Column(R::B1 + k));
    }
    // A negative result means no line was chosen: the fields are emptied so that a reused cause
    // carries nothing over from the previous row.
    const int line = chosenCauseLine(flagged, coded);
    cause.others.resize(0);
    cause.othersAreUtf8 = true;
    if (line < 0) {
        cause.hasCode = false;
        cause.code.clear();
        cause.causeText.clear();
        return;
    }
    // Taken before cutFillerX, so a code that the cut leaves empty still counts as given.
    cause.hasCode = coded[size_t(line)];
    cause.code = cutFillerX(from.text(Column(R::B1 + line)));
    readText(from, Column(R::B1T + line), cause.causeText);
    // The other lines' wordings joined by blanks, blanks and control characters cut from
    // both ends, as chooseCause does it on the texts.
    DeathRecordReader::Bytes part;
    bool marked = false;
    bool first = true;
    for (int k = 0; k < 4; ++k) {
        if (k == line)
            continue;
        // An empty wording still brings its blank: "a", "" and "b" give "a", two blanks, "b". Only
        // the outer ends are trimmed below.
        if (!first)
            cause.others.append(' ');
        first = false;
        from.bytes(Column(R::B1T + k), part);
        marked = marked || startsWithMark(part.s, part.n);
        cause.others.append(part.s, part.n);
    }
    qsizetype begin = 0, end = cause.others.size();
    // The cast matters where char is signed: bytes from 0x80 up, as in Cyrillic letters, would be
    // negative and be trimmed as blanks.
    const auto control = [&](qsizetype i) { return uchar(cause.others[i]) <= uchar(' '); };
    while (begin < end && control(begin))
        ++begin;
    while (end > begin && control(end - 1))
        --end;
    // The tail goes first because end counts from the untrimmed start: with two blanks, "ab" and a
    // blank, begin is 2 and end is 4.
    cause.others.truncate(end);
    cause.others.remove(0, begin);
    // A mark is itself valid UTF-8, so it needs its own flag.
    if (!marked && QByteArrayView(cause.others).isValidUtf8())
        return;
    // Bytes that are no UTF-8, or a part's byte-order mark, read as the texts read them.
    CauseLines lines;
    // chooseCause picks the line again and so needs all four with their flags; only its joined
    // text is used.
    for (int k = 0; k < 4; ++k) {
        lines.code[size_t(k)] = from.text(Column(R::B1 + k));
        lines.text[size_t(k)] = from.text(Column(R::B1T + k));
        lines.flag[size_t(k)] = from.text(Column(R::Y1 + k));
    }
    cause.othersAreUtf8 = false;
    cause.othersText = chooseCause(lines).otherTexts;
}

CheckFacts checkFacts(const SourceRow& row, const SourceCause& cause) {
    CheckFacts facts;
    facts.surnameStartsLatin = row.f1.startsWithLatinLetter();
    facts.noName = row.f1.empty() && row.f2.empty() && row.f3.empty();
    facts.hasBirthDate = row.r1.has_value();
    facts.hasCauseCode = cause.hasCode;
    return facts;
}

qint64 certificateNumber(const SourceRow& row) {
    if (row.n1.empty())
        return 0;
    // Plain digits, the usual form, read directly.
    const DeathRecordReader::Bytes& digits = row.n1.bytes;
    // Eighteen digits stay below the qint64 limit, so the loop cannot overflow. "00123" gives 123;
    // "12a" stops at the letter and goes on to toLongLong, which refuses it.
    if (!row.n1.viaText && digits.n <= 18) {
        qint64 value = 0;
        qsizetype i = 0;
        for (; i < digits.n && digits.s[i] >= '0' && digits.s[i] <= '9'; ++i)
            value = value * 10 + (digits.s[i] - '0');
        if (i == digits.n)
            return value;
    }
    const QString text = row.n1.viaText ? row.n1.text : QString::fromUtf8(digits.s, digits.n);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw ValueError(QStringLiteral("n1"),
                         QStringLiteral("%1 не является целым числом").arg(quoted(text)));
    return value;
}

std::optional<int> sexValue(const SourceRow& row) {
    if (row.p1.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = row.p1.toInt(&ok);
    // A failed toInt gives 0, which is in range, so ok must be tested too; "40000" parses but is
    // refused by the range.
    if (!ok || value < -32768 || value > 32767)
        throw ValueError(
            QStringLiteral("p1"),
            QStringLiteral("%1 не является целым числом от -32768 до 32767").arg(quoted(row.p1)));
    return value;
}

} // namespace zelor
