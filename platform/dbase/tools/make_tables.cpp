// zelor-make-tables DIR: writes the two empty hand-over tables into DIR. The build runs it
// so that bin/plot_d holds them; SOURCE_DATE_EPOCH, when set, fixes their header date.
#include "platform/common/Error.h"
#include "platform/dbase/HandOverTables.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelor-make-tables DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDate date = QDate::currentDate();
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
    if (ok)
        date = QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc()).date();
    try {
        zelor::dbase::createEmptyHandOverTables(dir, date);
    } catch (const zelor::Error& e) {
        std::fprintf(stderr, "zelor-make-tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
