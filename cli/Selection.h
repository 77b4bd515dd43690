#pragma once

#include "cli/Arguments.h"
#include "report/ReportFilter.h"

namespace zelor {
class Query;
}

namespace zelor::cli {

// The report window's selection on the command line: --db, --from, --to, --territory,
// --institution and --basis, shared by the commands that count the deaths of a period.
struct Selection {
    QString db, from, to;
    QString territory;
    bool territoryGiven = false;
    QString institution;
    DateBasis basis = DateBasis::CertificateDate;

    static QList<QCommandLineOption> options();
    // Throws UsageError for a missing or bad value.
    static Selection read(const Arguments& a);
    // The filter as the window's controls would hold it: the dates as the period edits
    // show them (a text that is no date is a UsageError), the territory and the institution
    // looked up through q1 (an Error when no territory has that name). The short date
    // format must be set.
    ReportFilter filter(Query& q1, const Arguments& a) const;
};

} // namespace zelor::cli
