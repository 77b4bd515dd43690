// Times the class count's parts over a data source: opening the selection (the query
// itself) and the walk over its rows, for both buttons. The start-up corrections are not
// run here; zelor-cli report runs them.
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "report/ClassCount.h"
#include "report/MissingCauseList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: zelor-bench-report-walk FILE\n", stderr);
        return 2;
    }
    try {
        zelor::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
        zelor::Connection connection(
            QStringLiteral("Data Source=%1").arg(QString::fromLocal8Bit(argv[1])));
        zelor::Query q1(connection);
        zelor::ReportFilter filter;
        filter.periodStart = QStringLiteral("01.01.1900");
        filter.periodEnd = QStringLiteral("31.12.2100");
        for (const auto variant : {zelor::ReportVariant::Engine, zelor::ReportVariant::Workbook}) {
            zelor::MissingCauseList list;
            QElapsedTimer timer;
            qint64 opened = 0;
            timer.start();
            const zelor::ClassCounts counts = zelor::countClasses(
                q1, filter, variant, list, [&] { opened = timer.nsecsElapsed(); });
            const qint64 done = timer.nsecsElapsed();
            std::printf("%s: %d rows; query %.3f s, walk %.3f s; row 29: %lld, listed %d\n",
                        variant == zelor::ReportVariant::Engine ? "engine" : "workbook",
                        q1.recordCount(), double(opened) / 1e9, double(done - opened) / 1e9,
                        static_cast<long long>(counts.value(29, 4) + counts.value(29, 6) +
                                               counts.value(29, 8)),
                        list.counter());
        }
        // The cursor alone: what moving over the rows costs without the count.
        QElapsedTimer timer;
        timer.start();
        const int rows = q1.recordCount();
        q1.last();
        for (int i = 0; i < rows; ++i)
            q1.prior();
        std::printf("moving over the %d rows alone: %.3f s\n", rows,
                    double(timer.nsecsElapsed()) / 1e9);
    } catch (const zelor::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
