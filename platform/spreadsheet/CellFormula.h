#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace zelor {

// Rows and columns are numbered from 1, as the workbook's own cell names count them (A3 is
// row 3, column 1).
inline constexpr int kMaxRow = 1048576;
inline constexpr int kMaxColumn = 16384;

QString columnLetters(int column);
QString cellReference(int row, int column);
// Reads "A3" or "$A$3"; false when the text is no single cell name.
bool parseCellReference(QStringView text, int& row, int& column);

// What a formula finds in a cell it refers to. Unknown stands for anything it cannot use
// (an error, a truth value, a formula it cannot work out).
struct CellOperand {
    enum class Kind { Empty, Number, Text, Unknown };
    Kind kind = Kind::Empty;
    double number = 0;
};
using CellLookup = std::function<CellOperand(int row, int column)>;

// Works out the plain arithmetic a report template uses: numbers, cell names, + - * /,
// parentheses and SUM over cells and ranges of the same sheet. No value for anything
// else, or when the result would be an error.
std::optional<double> evaluateFormula(QStringView formula, const CellLookup& lookup);

} // namespace zelor
