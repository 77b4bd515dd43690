#include "platform/common/Quoted.h"

namespace zelor {

namespace {

// More than a statistician reads in a message box; the rest of the value says nothing new.
constexpr qsizetype kShownHead = 200;
constexpr qsizetype kShownTail = 50;

bool hidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:    // direction marks and overrides, zero-width characters
    case QChar::Other_Surrogate: // a half of a pair without the other half
    case QChar::Separator_Line:  // U+2028
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString& out, char32_t c) {
    const QString digits = QString::number(uint(c), 16).toUpper();
    if (c < 0x100)
        out += QLatin1String("\\x") + digits.rightJustified(2, QLatin1Char('0'));
    else
        out += QLatin1String("\\u") + digits.rightJustified(4, QLatin1Char('0'));
}

void appendPrintable(QString& out, QStringView data) {
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QChar c = data[i];
        if (c.isHighSurrogate() && i + 1 < data.size() && data[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, data[i + 1]);
            if (hidden(code)) {
                appendEscaped(out, code);
            } else {
                out += c;
                out += data[i + 1];
            }
            ++i;
        } else if (hidden(c.unicode())) {
            appendEscaped(out, c.unicode());
        } else {
            out += c;
        }
    }
}

// Cuts never fall between the halves of a surrogate pair.
qsizetype cutBefore(QStringView data, qsizetype at) {
    return at > 0 && at < data.size() && data[at].isLowSurrogate() ? at - 1 : at;
}

} // namespace

QString printable(QStringView data) {
    QString out;
    if (data.size() <= kShownHead + kShownTail + 50) {
        appendPrintable(out, data);
        return out;
    }
    const qsizetype head = cutBefore(data, kShownHead);
    const qsizetype tail = cutBefore(data, data.size() - kShownTail);
    appendPrintable(out, data.left(head));
    out += QStringLiteral("…(ещё %1 знаков)…").arg(tail - head);
    appendPrintable(out, data.mid(tail));
    return out;
}

QString quoted(QStringView data) {
    return QChar(u'«') + printable(data) + QChar(u'»');
}

} // namespace zelor
