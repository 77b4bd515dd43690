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
    choice.otherTexts = trimControls(others.join(QLatin1Char(' ')));
}

} // namespace

CauseChoice chooseCause(const CauseLines& lines) {
    CauseChoice choice;
    for (size_t line = 4; line-- > 0;)
        if (lines.flag[line] == QLatin1String("True"))
            take(choice, lines, line);
    for (size_t line = 4; line-- > 0;)
        if (choice.code.isEmpty() && !lines.code[line].isEmpty())
            take(choice, lines, line);
    return choice;
}

QString cutFillerX(const QString& code) {
    if (!code.isEmpty() && code.back() == QLatin1Char('X'))
        return code.left(3);
    return code;
}

QStringList failedChecks(const CheckedNames& names, const QString& causeCode) {
    QStringList reasons;
    if (!names.f1.isEmpty() && isLatinLetter(names.f1.front()))
        reasons << reason::latinSurname;
    if (causeCode.isEmpty())
        reasons << reason::noCause;
    if (names.f1.isEmpty() && names.f2.isEmpty() && names.f3.isEmpty())
        reasons << reason::noName;
    if (!names.hasBirthDate)
        reasons << reason::noBirthDate;
    return reasons;
}

QString localityAddress(const QString& localityName, const QString& residenceName,
                        const QString& addressText) {
    if (localityName != residenceName)
        return localityName + QLatin1Char(' ') + addressText;
    return addressText;
}

} // namespace zelor
