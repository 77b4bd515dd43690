#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace zelor {

struct DeathRecord;

// The list of deaths without a cause class (row 29), as the window's grid SG1 and its
// label L1 show it. The window mirrors this model: rowCount() rows (the title row and
// the rows 1 .. rowCount() - 1), visible when isVisible().
//
// Like the grid it stands for, the list is never emptied: a run overwrites rows 1 to n
// and finishing cuts the row count to n + 1, so rows of an earlier, longer run drop out
// of view. A run that fails is not finished: the rows it wrote are there, but the row
// count and the visibility stay as they were.
class MissingCauseList {
public:
    static constexpr int kColumns = 6;
    using Row = std::array<QString, kColumns>;

    // "Серия", "Номер", "Дата свид", "ФИО", "Дата рожд", "Дата смер".
    static const QStringList& titles();
    // The six cells of a listed record: series, number, certificate date, the three
    // name parts with one blank between them, birth date, death date. Dates in the
    // short date format without time, empty for an empty date.
    static Row cellsOf(const DeathRecord& record);

    // Starts a run: the row counter goes back to 0.
    void beginRun() { m_counter = 0; }
    // The counter grows by one and grid row counter gets the cells.
    void append(const Row& cells);
    // Row count = counter + 1; visible once the counter is above 0, and for good.
    void finish();

    int counter() const { return m_counter; }
    int rowCount() const { return m_rowCount; }
    bool isVisible() const { return m_visible; }
    // The cells of grid row 1 .. rowCount() - 1; row 0 is the title row.
    const Row& row(int gridRow) const;

private:
    std::vector<Row> m_rows; // m_rows[0] stands for grid row 1
    int m_counter = 0;
    int m_rowCount = 3; // the grid as laid out: the title row and two empty rows
    bool m_visible = false;
};

} // namespace zelor
