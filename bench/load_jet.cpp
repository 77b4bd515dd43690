// Reads a Jet file into the working copy and exits: the load the program does at start.
// With --hash it prints a hash of everything the working copy holds (every table in rowid
// order, each cell's type and bytes), to compare the copies that two builds make.
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/Schema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace {

QByteArray contentHash(sqlite3* db) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& table : zelor::schemaTables()) {
        const QByteArray sql =
            QStringLiteral("select rowid, * from \"%1\" order by rowid").arg(table).toUtf8();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                hash.addData(QByteArray::number(sqlite3_column_type(st, c)));
                hash.addData(
                    QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                   sqlite3_column_bytes(st, c)));
                hash.addData("|");
            }
            hash.addData("\n");
        }
        sqlite3_finalize(st);
    }
    return hash.result().toHex();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool withHash = argc == 3 && std::strcmp(argv[2], "--hash") == 0;
    if (argc != 2 && !withHash) {
        std::fputs("usage: zelor-bench-load FILE.mdb [--hash]\n", stderr);
        return 2;
    }
    try {
        const auto db = zelor::Database::open(QString::fromLocal8Bit(argv[1]));
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db->handle(), "select count(*) from medbase", -1, &st, nullptr);
        sqlite3_step(st);
        std::printf("%lld\n", static_cast<long long>(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
        if (withHash)
            std::printf("%s\n", contentHash(db->handle()).constData());
    } catch (const zelor::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
