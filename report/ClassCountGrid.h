#pragma once

#include <QtGlobal>
#include <array>

namespace zelor {

// The counters of the class report, addressed by the template's row (7 to 29) and
// column (3 to 8). The counting only ever adds to them; it never reads a counter.
class ClassCountGrid {
public:
    static constexpr int kFirstRow = 7;
    static constexpr int kLastRow = 29;
    static constexpr int kTotalRow = 27;     // no class maps here; the engine output sums it
    static constexpr int kAllAgesColumn = 3; // derived by the engine output
    static constexpr int kFirstAgeColumn = 4;
    static constexpr int kLastAgeColumn = 8;

    virtual ~ClassCountGrid() = default;
    // Adds a whole count at once, so that an output whose store is a round trip makes one
    // per counter, not one per death.
    virtual void add(int row, int column, qint64 amount) = 0;
};

// Counters held in memory: the walk counts here and the result goes to the output in
// one pass after the walk, instead of one round trip to the output per add-one.
class ClassCounts final : public ClassCountGrid {
public:
    void add(int row, int column, qint64 amount) override { at(row, column) += amount; }

    qint64 value(int row, int column) const { return m_values[index(row, column)]; }
    qint64& at(int row, int column) { return m_values[index(row, column)]; }
    // Adds every counter of rows 7 to 29, columns 4 to 8 to the output (zeros included
    // only as no-ops: an output that was zeroed before keeps its zeros).
    void addTo(ClassCountGrid& out) const;

private:
    static size_t index(int row, int column);
    static constexpr int kRows = kLastRow - kFirstRow + 1;
    static constexpr int kColumns = kLastAgeColumn - kAllAgesColumn + 1;
    std::array<qint64, kRows * kColumns> m_values{};
};

} // namespace zelor
