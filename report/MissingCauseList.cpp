/*
 * Stores the listed deaths in a vector that grows but never shrinks, while m_counter tells how
 * many rows belong to the current run. A run goes beginRun, append for each death, then finish,
 * which publishes the row count that row() checks against.
 */
#include "report/MissingCauseList.h"

#include "db/DeathRecord.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"

namespace zelor {

namespace {

QString listDate(DayNumber value) {
    // Day number 0 means no date, so it must not reach the conversion and print as a calendar day.
    return value == 0 ? QString() : shortDateText(dateOfDayNumber(value));
}

} // namespace

const QStringList& MissingCauseList::titles() {
    static const QStringList titles = {
        QStringLiteral("Серия"), QStringLiteral("Номер"),     QStringLiteral("Дата свид"),
        QStringLiteral("ФИО"),   QStringLiteral("Дата рожд"), QStringLiteral("Дата смер"),
    };
    return titles;
}

MissingCauseList::Row MissingCauseList::cellsOf(const DeathRecord& r) {
    const QChar blank = QLatin1Char(' ');
    return {r.s1,           r.n1,          listDate(r.d1), r.f1 + blank + r.f2 + blank + r.f3,
            listDate(r.r1), listDate(r.r2)};
}

void MissingCauseList::append(const Row& cells) {
    ++m_counter;
    // A shorter run reuses the rows already there.
    if (size_t(m_counter) > m_rows.size())
        m_rows.resize(size_t(m_counter));
    m_rows[size_t(m_counter - 1)] = cells;
}

void MissingCauseList::finish() {
    m_rowCount = m_counter + 1;
    if (m_counter > 0)
        m_visible = true;
}

const MissingCauseList::Row& MissingCauseList::row(int gridRow) const {
    static const Row kEmpty;
    if (gridRow < 1 || gridRow >= m_rowCount)
        throw Error(QStringLiteral("Нет строки %1 в списке умерших без МКБ").arg(gridRow));
    // A published row can lack cells: a new list has row count 3 and no stored rows, so rows 1 and
    // 2 read as empty. After a finished run without deaths the count is 1, and row 1 throws.
    return size_t(gridRow) <= m_rows.size() ? m_rows[size_t(gridRow - 1)] : kEmpty;
}

} // namespace zelor
