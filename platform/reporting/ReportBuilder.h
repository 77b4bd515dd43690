#pragma once

#include "platform/reporting/DataLink.h"
#include "platform/reporting/PreparedReport.h"
#include "platform/reporting/ReportTemplate.h"
#include "platform/reporting/Variables.h"

#include <QHash>
#include <functional>
#include <optional>

namespace zelor::reporting {

// Told how far the building of a long report has come; a window shows it.
class BuildProgress {
public:
    virtual ~BuildProgress() = default;
    // total: the rows of all data links the report repeats over.
    virtual void start(int total) = 0;
    // Returns false when the user asked to stop.
    virtual bool advance(int done) = 0;
    virtual void finish() = 0;
};

// Data links by the names bands use (matched without regard to letter case).
using DataLinks = QHash<QString, const DataLink*>;

// The markup with its names replaced by what resolve gives for them, without blanks at the
// ends.
QString expandMarkup(const Markup& markup, const std::function<QString(const QString&)>& resolve);

// The link of that name (letter case aside); throws Error naming the template's file and line
// when there is none.
const DataLink* linkNamed(const DataLinks& links, const QString& name, const QString& templateFile,
                          int line);

// The index of the field of that name (letter case aside); -1: none.
qsizetype fieldIndex(const QStringList& fields, const QString& name);

// Lays the template out on pages with the values of the variables and the rows of the
// links. Returns nothing when stopped through the progress; throws Error naming the
// template when a band names a link that is not there.
std::optional<PreparedReport> buildReport(const ReportTemplate& report, const Variables& variables,
                                          const DataLinks& links,
                                          BuildProgress* progress = nullptr);

} // namespace zelor::reporting
