#pragma once

#include "report/ClassCount.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace zelor {

class MissingCauseList;
class Query;
struct ReportFilter;

// The named report variables the engine output writes: "period" and the counters.
class ReportVariables {
public:
    virtual ~ReportVariables() = default;
    // Creates the variable or replaces its value.
    virtual void set(const QString& name, const QVariant& value) = 0;
    // Null when there is no such variable.
    virtual QVariant value(const QString& name) const = 0;
};

// Variables held in a plain map (the command line and the tests).
class MemoryReportVariables final : public ReportVariables {
public:
    void set(const QString& name, const QVariant& value) override { m_values[name] = value; }
    QVariant value(const QString& name) const override { return m_values.value(name); }
    const QHash<QString, QVariant>& values() const { return m_values; }

private:
    QHash<QString, QVariant> m_values;
};

// The report engine's program-wide variables, which every report of the program prints.
class ProgramReportVariables final : public ReportVariables {
public:
    void set(const QString& name, const QVariant& value) override;
    QVariant value(const QString& name) const override;
};

// "gr" + row + "-" + column, as the template prints the counters.
QString counterName(int row, int column);

// The derived counters of the engine output: row 27 is the sum of rows 7 to 24 and 26
// in columns 4 to 8, and column 3 of every row is columns 4 + 6 + 8.
void deriveTotals(ClassCounts& counts);

// The engine's class report, up to the preview: sets "period" to the PeriodCaption,
// resets the 138 counters (rows 7 to 29, columns 3 to 8) to 0, counts, writes the counts
// and the totals, and finishes the list.
//
// The walk counts in memory and the counters are written once it has completed, so a
// run that fails after the reset leaves "period" and the zeros, and the list unfinished.
// Counting in the variables one by one would leave the same: the selection fails before
// the walk, and a period that is no date fails at the walk's first record, before any
// count. Only a record that cannot be read in the middle of the walk would have left
// partial counts there; here it leaves the zeros.
void runEngineReport(Query& q1, const ReportFilter& filter, MissingCauseList& list,
                     ReportVariables& variables, const BeforeWalk& beforeWalk = {});
// The same into the program-wide variables (BitBtn2Click, before it loads "otch.frf").
void runEngineReport(Query& q1, const ReportFilter& filter, MissingCauseList& list,
                     const BeforeWalk& beforeWalk = {});

} // namespace zelor
