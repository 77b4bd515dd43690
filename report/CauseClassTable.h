#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace zelor {

// The class rows of the report: 21 tests of an ICD-10 code cut to 3 characters against
// a low and a high bound. Every test is applied in order and each match overwrites the
// row found so far, so the last match wins; no match (the empty code too) is row 29.
//
// Texts compare by character code, without case folding or trimming; a prefix sorts
// before the longer text, so "B99" <= "B99.9" lets the whole top group of a range in.
class CauseClassTable {
public:
    struct Test {
        int row;
        const char* low;
        const char* high;
    };
    static constexpr int kUnclassifiedRow = 29;
    static constexpr int kTestCount = 21;

    static const std::array<Test, kTestCount>& tests();

    // The row of a code; the code is cut to its first 3 characters first.
    static int row(QStringView code);
    // The same for a code held as UTF-8 bytes, as the query delivers it. The bounds are
    // ASCII, so every non-ASCII character compares greater, exactly as in UTF-16.
    static int rowOfUtf8(const char* bytes, qsizetype size);
};

} // namespace zelor
