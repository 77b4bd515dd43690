#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace zelor {

// The underlying cause chosen for one record: the line's code and wording, and the
// wording of the three other lines.
struct CauseChoice {
    QString code;
    QString causeText;
    QString otherTexts;
};

// The four cause lines of a record as the export reads them (texts of b1..b4,
// b1t..b4t, y1..y4).
struct CauseLines {
    std::array<QString, 4> code;
    std::array<QString, 4> text;
    std::array<QString, 4> flag;
};

// The lowest-numbered line flagged "True" wins; when none of the flagged lines (if any)
// leaves a code, the highest-numbered line that has a code is taken.
CauseChoice chooseCause(const CauseLines& lines);
// The same choice from what it looks at: which lines are flagged and which have a code;
// the line (0..3), or -1 when nothing is chosen.
int chosenCauseLine(const std::array<bool, 4>& flagged, const std::array<bool, 4>& coded);

// A chosen code ending in the filler letter "X" keeps its first three characters.
QString cutFillerX(const QString& code);

// The reasons an error row carries in DIAG4.
namespace reason {
inline const QString latinSurname = QStringLiteral("ФИО англ буквы");
inline const QString noCause = QStringLiteral("Осн прич. смерти");
inline const QString noName = QStringLiteral("Нет ФИО");
inline const QString noBirthDate = QStringLiteral("Нет даты рождения");
inline const QString duplicate = QStringLiteral("Двойники ФИО+ДР");
} // namespace reason

// What the checks look at besides the cause: the names and whether r1 has a text.
struct CheckedNames {
    QString f1, f2, f3;
    bool hasBirthDate = false;
};

// The reasons of every check the record fails, in the order the checks are made.
QStringList failedChecks(const CheckedNames& names, const QString& causeCode);

// What the checks decide on, for rows read without making their texts.
struct CheckFacts {
    bool surnameStartsLatin = false;
    bool noName = false;
    bool hasBirthDate = false;
    bool hasCauseCode = false;
};
QStringList failedChecks(const CheckFacts& facts);
// Whether a text's first character is a Latin letter.
bool startsWithLatinLetter(QStringView text);

// MESTHMS of a record: the locality name and a blank before the address text, unless
// that name is the residence name (both empty included).
QString localityAddress(const QString& localityName, const QString& residenceName,
                        const QString& addressText);

} // namespace zelor
