#pragma once

#include "platform/common/Dates.h"
#include "platform/datasource/Database.h"
#include "report/ClassCountGrid.h"
#include "report/ReportFilter.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <functional>
#include <vector>

namespace zelor {

class Connection;
class DeathRecordReader;
class MissingCauseList;
class Query;
class RowCells;

// The two report buttons count alike but differ in the selection's column list, the
// report date, and what happens to a repeated person.
enum class ReportVariant {
    Workbook, // "Отчет c XLS"
    Engine,   // "Отчет без XLS"
};

// The selection on medbase: the variant's select list, the record condition with the
// code as the parameter :code, and the fixed order clause.
QString selectionStatement(ReportVariant variant, zelor::RecordCondition condition);

// Replaces the statement of q1 by the selection and opens it. The institution code is
// bound as text; the territory code as a number, so a code that is no number is an Error.
void openSelection(Query& q1, const ReportFilter& filter, ReportVariant variant);

// Where a count met a death, its handle until the walk has counted it or gone past it: the
// slice of medbase that read it and a place there, below the bound beginSlices gave for the
// slice. No two deaths that the walk may still count share a place.
struct DeathPlace {
    quint32 slice = 0;
    quint32 at = 0;
};

// A death of the period as the count reads it. The record is the row it stands on; its
// columns besides those below (u1 and u2 among them, always selected) are read from it.
struct CountedDeath {
    const RowCells& row;
    const DeathRecordReader& record; // the same row, by DeathRecord's columns
    QByteArrayView firstCode;        // the underlying code as stored (UTF-8), not yet cut
    int firstRow = 0;                // its class row (29: none)
    int secondRow = 0;               // the second code's class row; 0 without a second code
    DayNumber reportDate = 0;        // the date that placed it in the period
    DayNumber d1 = 0, r1 = 0, r2 = 0;
    qint64 sex = 0; // p1
    double age = 0; // the age of the age columns
};

// Sees the deaths a count counts. The count may read medbase in slices, each on a thread of
// its own and in no useful order, and walk the deaths in the report's order afterwards on
// the calling thread; so a visitor sees a death twice: look() while its record is read, and
// counted() once the walk has counted it. A death that is looked at but never counted (a
// repeated person) is to be forgotten.
class CountedDeathVisitor {
public:
    virtual ~CountedDeathVisitor() = default;
    // Before the first look: the slices the count reads, by the bound of each one's places.
    // The sorted count places a death by its row among the rows its slice reads; the walk
    // of the selection counts or passes each death before it reads the next, so all its
    // deaths take place 0 of its one slice. A count that gives up reading in slices starts
    // again here with one, so whatever was looked at before is to be forgotten.
    virtual void beginSlices(const std::vector<quint32>& places) = 0;
    // A death of the period (at least every counted one) while its record is read. The looks
    // of one slice come from one thread in the order read; slices run side by side.
    virtual void look(const CountedDeath& death, DeathPlace place) = 0;
    // Each counted death once, in the walk's order, on the thread that called the count.
    virtual void counted(DeathPlace place) = 0;
    // A death the walk comes to soon (to count it or to pass it): the walk meets in its order
    // what was read far apart, so a visitor may fetch what it keeps of it now.
    virtual void ahead(DeathPlace) {}
};

// A visitor that keeps a value of its own for each death it looks at and is handed it back,
// in the walk's order, when the death is counted: the shape of a report that needs a few
// facts of each counted death (a rate by territory, age and sex; a count by month).
template <class Look> class KeepingVisitor : public CountedDeathVisitor {
protected:
    // On the slice's thread: what to keep of the death.
    virtual Look keep(const CountedDeath& death, size_t slice) = 0;
    // On the count's thread, in the walk's order.
    virtual void count(const Look& look, DeathPlace place) = 0;

public:
    void beginSlices(const std::vector<quint32>& places) override {
        m_looks.assign(places.size(), {});
        // Reserved at once, so that what is kept is never copied (the pages never written
        // take no memory).
        for (size_t slice = 0; slice < places.size(); ++slice)
            m_looks[slice].reserve(std::min<size_t>(places[slice], size_t(1) << 24));
    }
    void look(const CountedDeath& death, DeathPlace place) final {
        std::vector<Look>& looks = m_looks[place.slice];
        if (looks.size() <= place.at)
            looks.resize(size_t(place.at) + 1);
        looks[place.at] = keep(death, place.slice);
    }
    void counted(DeathPlace place) final { count(m_looks[place.slice][place.at], place); }
    void ahead(DeathPlace place) final {
        __builtin_prefetch(m_looks[place.slice].data() + place.at);
    }
    // After the count: frees what was kept.
    void forgetLooks() { std::vector<std::vector<Look>>().swap(m_looks); }

private:
    std::vector<std::vector<Look>> m_looks;
};

// What a count tells and asks on its way, besides its counts.
struct CountHooks {
    // Called once between reading the records and walking them: the window processes its
    // pending messages there.
    std::function<void()> beforeWalk;
    // How far the reading of medbase has come.
    LoadProgress progress;
    // Sees every counted death, once, in the order of the walk; not owned.
    CountedDeathVisitor* visitor = nullptr;
    // The history before the period: with historyDay, the deaths whose report date lies from
    // historyStart to the period's start are walked with the period's, under the same rules
    // (whether a death is a repeated person does not depend on which side of the period's
    // start the other record lies), but each counted one is only told by the day of its
    // report date (a whole day number), to historyDay, in the walk's order. They are in no
    // count and no list, no visitor sees them, and of their columns only the dates, the
    // names and the birth date are read.
    DayNumber historyStart = 0;
    std::function<void(DayNumber day)> historyDay;
    // False for a report that shows no list: no death is listed (the list's run is begun
    // and stays empty), and the records' cells of the list are never read.
    bool list = true;
};

// Opens the selection and walks it from the last record to the first, counting into
// the returned counters (rows 7 to 29, columns 4 to 8) and appending to the list, whose
// run starts afresh here. The list is not finished. The period texts are converted at the
// first record, so with no record a period that is no date is no error. A table of at least
// twice sliceRows rows is read in slices of at least that many, side by side.
inline constexpr qint64 kCountSliceRows = 100000;
ClassCounts countClasses(Query& q1, const ReportFilter& filter, ReportVariant variant,
                         MissingCauseList& list, const CountHooks& hooks = {},
                         qint64 sliceRows = kCountSliceRows);

// Whether countClasses lets the server sort the selection and walks its stream: a server
// database of more records (its region's, when one is chosen) than the setting
// ZELOR_SERVER_SORT_LIMIT (2,000,000 unless set).
bool serverSortsCount(Connection& connection);

// The same through the record-by-record walk of the opened selection, always: what the
// faster count is held against.
ClassCounts walkClasses(Query& q1, const ReportFilter& filter, ReportVariant variant,
                        MissingCauseList& list, const CountHooks& hooks = {});

// The count of "Отчет c XLS": the counts are added to the output's cells, which the
// output has set to 0 (rows 7 to 29 except 27, columns 4 to 8) before the call; then the
// list is finished. The cells get their counts only once the walk has completed: a
// failure on the way leaves them as the output prepared them and the list unfinished.
void countWorkbookReport(Query& q1, const ReportFilter& filter, ClassCountGrid& cells,
                         MissingCauseList& list, const CountHooks& hooks = {});

} // namespace zelor
