/*
 * Holds the export's decisions about one record: which of the four cause lines to take, which
 * checks it fails and how its address is put together. Cause choice and checks each come in two
 * forms: one takes texts, reduces them to yes/no facts and calls the other, which decides on the
 * facts alone. Rows read without making strings thus follow the same rules. The functions keep no
 * state between calls.
 */
#include "export/Checks.h"

namespace zelor {

namespace {

bool isLatinLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Blanks and control characters (every code up to the space) go from both ends; letters
// beyond ASCII stay whatever they are.
QString trimControls(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= u' ')
        ++from;
    // A text made up only of blanks has already brought both ends together, so this loop does not
    // run and the result is empty.
    while (to > from && text[to - 1].unicode() <= u' ')
        --to;
    return text.mid(from, to - from);
}

void take(CauseChoice& choice, const CauseLines& lines, size_t line) {
    choice.code = lines.code[line];
    choice.causeText = lines.text[line];
    QStringList others;
    for (size_t k = 0; k < 4; ++k)
        if (k != line)
            others << lines.text[k];
    // The other wordings are joined in line order, empty ones included. Trimming removes the
    // blanks those leave at the ends, so "", "B" and "" give "B"; blanks in the middle remain.
    choice.otherTexts = trimControls(others.join(QLatin1Char(' ')));
}

} // namespace

int chosenCauseLine(const std::array<bool, 4>& flagged, const std::array<bool, 4>& coded) {
    int chosen = -1;
    for (int line = 0; line < 4 && chosen < 0; ++line)
        if (flagged[size_t(line)])
            chosen = line;
    if (chosen >= 0 && coded[size_t(chosen)])
        return chosen;
    for (int line = 4; line-- > 0;)
        if (coded[size_t(line)])
            return line;
    // No line has a code here, so a flagged line is still returned and its wording is used with an
    // empty code; without a flag this is -1.
    return chosen;
}

CauseChoice chooseCause(const CauseLines& lines) {
    std::array<bool, 4> flagged{}, coded{};
    for (size_t k = 0; k < 4; ++k) {
        flagged[k] = lines.flag[k] == QLatin1String("True");
        coded[k] = !lines.code[k].isEmpty();
    }
    CauseChoice choice;
    const int line = chosenCauseLine(flagged, coded);
    if (line >= 0)
        take(choice, lines, size_t(line));
    return choice;
}

// "I10X" becomes "I10", while "I109" stays whole. Only a capital Latin X at the end counts.
QString cutFillerX(const QString& code) {
    if (!code.isEmpty() && code.back() == QLatin1Char('X'))
        return code.left(3);
    return code;
}

bool startsWithLatinLetter(QStringView text) {
    // The empty test must come first, because front() may not be called on an empty view.
    return !text.isEmpty() && isLatinLetter(text.front());
}

QStringList failedChecks(const CheckedNames& names, const QString& causeCode) {
    CheckFacts facts;
    facts.surnameStartsLatin = startsWithLatinLetter(names.f1);
    facts.noName = names.f1.isEmpty() && names.f2.isEmpty() && names.f3.isEmpty();
    facts.hasBirthDate = names.hasBirthDate;
    facts.hasCauseCode = !causeCode.isEmpty();
    return failedChecks(facts);
}

// The tests do not exclude one another: a record with neither names nor birth date gets both
// reasons. The duplicate reason is not among them, as it cannot be told from a single record.
QStringList failedChecks(const CheckFacts& facts) {
    QStringList reasons;
    if (facts.surnameStartsLatin)
        reasons << reason::latinSurname;
    if (!facts.hasCauseCode)
        reasons << reason::noCause;
    if (facts.noName)
        reasons << reason::noName;
    if (!facts.hasBirthDate)
        reasons << reason::noBirthDate;
    return reasons;
}

QString localityAddress(const QString& localityName, const QString& residenceName,
                        const QString& addressText) {
    // The names are compared exactly, so a difference in case or blanks counts as another locality
    // and puts its name in front.
    if (localityName != residenceName)
        return localityName + QLatin1Char(' ') + addressText;
    return addressText;
}

} // namespace zelor
