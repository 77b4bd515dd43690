#include "report/ReportRun.h"

#include "platform/common/Dates.h"
#include "report/ReportFilter.h"

namespace zelor {

QString periodErrorMessage() {
    return QStringLiteral("Ошибка периода дат!");
}

bool RunSession::refusesPeriod(const ReportFilter& filter) {
    DayNumber start = 0, end = 0;
    if (!tryParseShortDate(filter.periodStart, start) || !tryParseShortDate(filter.periodEnd, end))
        return false;
    if (end >= start)
        return false;
    m_runView.rejectPeriod(periodErrorMessage());
    return true;
}

CountHooks RunSession::countHooks() {
    CountHooks hooks;
    hooks.beforeWalk = [this] { m_runView.processPendingMessages(); };
    hooks.progress = progress();
    return hooks;
}

LoadProgress RunSession::progress() {
    return [this](qint64 done, qint64 total, const QString& what) {
        m_runView.showProgress(done, total, what);
    };
}

} // namespace zelor
