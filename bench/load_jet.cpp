// Reads a Jet file into the working copy and exits: the load the program does at start.
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"

#include <QCoreApplication>
#include <cstdio>
#include <sqlite3.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: zelor-bench-load FILE.mdb\n", stderr);
        return 2;
    }
    try {
        const auto db = zelor::Database::open(QString::fromLocal8Bit(argv[1]));
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db->handle(), "select count(*) from medbase", -1, &st, nullptr);
        sqlite3_step(st);
        std::printf("%lld\n", static_cast<long long>(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
    } catch (const zelor::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
