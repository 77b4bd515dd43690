#include "report/CauseClassTable.h"

namespace zelor {

namespace {

constexpr std::array<CauseClassTable::Test, CauseClassTable::kTestCount> kTests{{
    {7, "A00", "B99.9"},  {8, "C00", "D48.9"},  {9, "D50", "D89.9"},  {10, "E00", "E90.9"},
    {11, "F00", "F99.9"}, {12, "G00", "G99.9"}, {13, "H00", "H59.9"}, {14, "H60", "H95.9"},
    {15, "I00", "I99.9"}, {16, "J00", "J99.9"}, {17, "K00", "K93.9"}, {18, "L00", "L99.9"},
    {19, "M00", "M99.9"}, {20, "N00", "N99.9"}, {21, "O00", "O99.9"}, {22, "P00", "P96.9"},
    {23, "Q00", "Q99.9"}, {24, "R00", "R99.9"}, {25, "R99", "R99.9"}, {26, "S00", "T98.9"},
    {28, "V01", "Y98.9"},
}};

struct Bound {
    const char* text;
    qsizetype size;
};
struct CompiledTest {
    int row;
    Bound low, high;
};

constexpr qsizetype length(const char* s) {
    qsizetype n = 0;
    while (s[n])
        ++n;
    return n;
}

constexpr std::array<CompiledTest, CauseClassTable::kTestCount> compile() {
    std::array<CompiledTest, CauseClassTable::kTestCount> out{};
    for (size_t i = 0; i < kTests.size(); ++i)
        out[i] = {kTests[i].row,
                  {kTests[i].low, length(kTests[i].low)},
                  {kTests[i].high, length(kTests[i].high)}};
    return out;
}

constexpr auto kCompiled = compile();

// Ordinal comparison of a code against an ASCII bound: negative, zero or positive.
// Unit is a UTF-16 code unit or a UTF-8 byte; both compare the same against ASCII.
template <typename Unit> int compareToBound(const Unit* code, qsizetype size, const Bound& bound) {
    const qsizetype common = size < bound.size ? size : bound.size;
    for (qsizetype i = 0; i < common; ++i) {
        const unsigned c = unsigned(code[i]);
        const unsigned b = static_cast<unsigned char>(bound.text[i]);
        if (c != b)
            return c < b ? -1 : 1;
    }
    return size < bound.size ? -1 : (size > bound.size ? 1 : 0);
}

// The last matching test wins: looking from the end, the first match is that one.
template <typename Unit> int rowOfCut(const Unit* code, qsizetype size) {
    for (auto t = kCompiled.rbegin(); t != kCompiled.rend(); ++t)
        if (compareToBound(code, size, t->low) >= 0 && compareToBound(code, size, t->high) <= 0)
            return t->row;
    return CauseClassTable::kUnclassifiedRow;
}

} // namespace

const std::array<CauseClassTable::Test, CauseClassTable::kTestCount>& CauseClassTable::tests() {
    return kTests;
}

int CauseClassTable::row(QStringView code) {
    const QStringView cut = code.left(3);
    return rowOfCut(cut.utf16(), cut.size());
}

int CauseClassTable::rowOfUtf8(const char* bytes, qsizetype size) {
    // Cut to 3 characters: skip the continuation bytes of multi-byte characters.
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype end = 0;
    for (int chars = 0; end < size && chars < 3; ++chars) {
        ++end;
        while (end < size && (u[end] & 0xC0) == 0x80)
            ++end;
    }
    return rowOfCut(u, end);
}

} // namespace zelor
