/*
 * Turns cell positions into names and back, and works out plain arithmetic in one pass over the
 * text, without a syntax tree. One position moves through the formula: expression() handles + and
 * -, term() handles * and /, factor() takes signs, and primary() takes a number, a parenthesis, a
 * cell or SUM, going back to expression() for what is nested. Cell contents come from the caller's
 * lookup callback. An empty optional at one level ends the whole evaluation, so a formula yields a
 * finite number or nothing.
 */
#include "platform/spreadsheet/CellFormula.h"

#include <cmath>

namespace zelor {

// The letters are digits of a base-26 number that has no zero, hence the column - 1 before each
// division. Column 28 gives digit 1 (B), then column 1 gives digit 0 (A), put in front: AB. Zero
// or less gives an empty text.
QString columnLetters(int column) {
    QString letters;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

QString cellReference(int row, int column) {
    return columnLetters(column) + QString::number(row);
}

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Reads a cell name at pos; on success pos moves past it.
bool readReference(QStringView text, qsizetype& pos, int& row, int& column) {
    qsizetype i = pos;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 col = 0;
    const qsizetype lettersStart = i;
    while (i < text.size() && isAsciiLetter(text[i])) {
        col = col * 26 + (text[i].toUpper().unicode() - u'A' + 1);
        // Checked after each letter, so col cannot overflow however many letters follow. XFD is
        // 16384, the last column that passes.
        if (col > kMaxColumn)
            return false;
        ++i;
    }
    if (i == lettersStart)
        return false;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 r = 0;
    const qsizetype digitsStart = i;
    while (i < text.size() && isAsciiDigit(text[i])) {
        r = r * 10 + (text[i].unicode() - u'0');
        if (r > kMaxRow)
            return false;
        ++i;
    }
    // Rows start at 1, so A0 is refused, and so is a column without a row, as in A:A.
    if (i == digitsStart || r == 0)
        return false;
    // A name, a function or another sheet's cell starts like a cell name but goes on.
    if (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == u'(' ||
                            text[i] == u'!' || text[i] == u'_' || text[i] == u'.'))
        return false;
    // The outputs and pos are written only on success, so after a failure the caller can try
    // another reading from the same place.
    row = int(r);
    column = int(col);
    pos = i;
    return true;
}

class Evaluator {
public:
    Evaluator(QStringView text, const CellLookup& lookup) : m_text(text), m_lookup(lookup) {}

    // The leading = is optional, but the whole text must be used up: 1+2 3 leaves the 3 over and
    // gives no value. The finite check turns an overflow into no value.
    std::optional<double> run() {
        skipSpaces();
        if (peek() == u'=')
            ++m_pos;
        const auto value = expression();
        skipSpaces();
        if (!value || m_pos != m_text.size() || !std::isfinite(*value))
            return std::nullopt;
        return value;
    }

private:
    static constexpr qint64 kMaxRangeCells = 100000;
    // Deeper nesting than a spreadsheet program allows (64) is no formula of a template, and
    // each level costs stack.
    static constexpr int kMaxDepth = 100;

    // Past the end this gives a null character, which matches no operator, digit or letter, so
    // callers need no bounds check.
    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }
    void skipSpaces() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool take(QChar c) {
        skipSpaces();
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // Adding to the value so far groups from the left: 10-3-2 is (10-3)-2, which is 5. Any other
    // character ends the loop and is left to the caller.
    std::optional<double> expression() {
        auto value = term();
        while (value) {
            skipSpaces();
            const QChar op = peek();
            if (op != u'+' && op != u'-')
                break;
            ++m_pos;
            const auto rhs = term();
            if (!rhs)
                return std::nullopt;
            value = op == u'+' ? *value + *rhs : *value - *rhs;
        }
        return value;
    }

    std::optional<double> term() {
        auto value = factor();
        while (value) {
            skipSpaces();
            const QChar op = peek();
            if (op != u'*' && op != u'/')
                break;
            ++m_pos;
            const auto rhs = factor();
            if (!rhs || (op == u'/' && *rhs == 0))
                return std::nullopt;
            value = op == u'*' ? *value * *rhs : *value / *rhs;
        }
        return value;
    }

    std::optional<double> factor() {
        // Every nesting (parentheses, signs, SUM's arguments) comes through here.
        struct Level {
            // The destructor lowers the depth on every way out, early returns included.
            int& depth;
            explicit Level(int& d) : depth(++d) {}
            ~Level() { --depth; }
        } level(m_depth);
        if (m_depth > kMaxDepth)
            return std::nullopt;
        skipSpaces();
        if (peek() == u'-' || peek() == u'+') {
            const bool negate = peek() == u'-';
            ++m_pos;
            // The sign binds before * or / is seen, and signs may repeat: --3 is 3.
            const auto value = factor();
            if (!value)
                return std::nullopt;
            return negate ? -*value : *value;
        }
        return primary();
    }

    std::optional<double> primary() {
        skipSpaces();
        const QChar c = peek();
        if (c == u'(') {
            ++m_pos;
            const auto value = expression();
            if (!value || !take(u')'))
                return std::nullopt;
            return value;
        }
        if (isAsciiDigit(c) || c == u'.')
            return number();
        int row = 0;
        int column = 0;
        // SUM( starts like a cell name; readReference() refuses it without moving m_pos, so
        // function() still sees the whole name.
        if (readReference(m_text, m_pos, row, column)) {
            const CellOperand cell = m_lookup(row, column);
            switch (cell.kind) {
            case CellOperand::Kind::Empty:
                return 0.0;
            case CellOperand::Kind::Number:
                return cell.number;
            default:
                return std::nullopt;
            }
        }
        return function();
    }

    std::optional<double> number() {
        const qsizetype start = m_pos;
        while (isAsciiDigit(peek()) || peek() == u'.')
            ++m_pos;
        if (peek() == u'E' || peek() == u'e') {
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            while (isAsciiDigit(peek()))
                ++m_pos;
        }
        bool ok = false;
        const double value = m_text.mid(start, m_pos - start).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return value;
    }

    std::optional<double> function() {
        const qsizetype start = m_pos;
        while (isAsciiLetter(peek()))
            ++m_pos;
        const QStringView name = m_text.mid(start, m_pos - start);
        if (name.compare(u"SUM", Qt::CaseInsensitive) != 0 || !take(u'('))
            return std::nullopt;
        double sum = 0;
        if (take(u')'))
            return sum;
        do {
            const auto value = sumArgument();
            if (!value)
                return std::nullopt;
            sum += *value;
        } while (take(u','));
        if (!take(u')'))
            return std::nullopt;
        return sum;
    }

    // A cell or range given to SUM counts only its numbers; text and empty cells are left out.
    std::optional<double> sumArgument() {
        skipSpaces();
        const qsizetype start = m_pos;
        int row1 = 0;
        int col1 = 0;
        if (readReference(m_text, m_pos, row1, col1)) {
            int row2 = row1;
            int col2 = col1;
            if (take(u':')) {
                skipSpaces();
                if (!readReference(m_text, m_pos, row2, col2))
                    return std::nullopt;
            }
            skipSpaces();
            if (peek() == u',' || peek() == u')')
                return sumRange(row1, col1, row2, col2);
            // A cell followed by something else, as in SUM(A1*2,B1), begins an expression, so it
            // is read again from its first character.
            m_pos = start;
        }
        return expression();
    }

    std::optional<double> sumRange(int row1, int col1, int row2, int col2) const {
        if (row1 > row2)
            std::swap(row1, row2);
        if (col1 > col2)
            std::swap(col1, col2);
        // Multiplied in 64 bits, because the cells of a whole sheet are more than an int can
        // count.
        if (qint64(row2 - row1 + 1) * (col2 - col1 + 1) > kMaxRangeCells)
            return std::nullopt;
        double sum = 0;
        for (int r = row1; r <= row2; ++r) {
            for (int c = col1; c <= col2; ++c) {
                const CellOperand cell = m_lookup(r, c);
                // One unusable cell spoils the whole sum, while text is passed over.
                if (cell.kind == CellOperand::Kind::Unknown)
                    return std::nullopt;
                if (cell.kind == CellOperand::Kind::Number)
                    sum += cell.number;
            }
        }
        return sum;
    }

    QStringView m_text;
    // Refers to the caller's callback, which has to outlive the evaluator.
    const CellLookup& m_lookup;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

// The name must fill the text: A3 passes, A3:B4 does not. On failure row and column keep their
// values.
bool parseCellReference(QStringView text, int& row, int& column) {
    qsizetype pos = 0;
    int r = 0;
    int c = 0;
    if (!readReference(text, pos, r, c) || pos != text.size())
        return false;
    row = r;
    column = c;
    return true;
}

std::optional<double> evaluateFormula(QStringView formula, const CellLookup& lookup) {
    return Evaluator(formula, lookup).run();
}

} // namespace zelor
