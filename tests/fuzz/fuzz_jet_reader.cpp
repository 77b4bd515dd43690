// A buffer opened as the data source file (a Jet file, or a SQLite one): it is refused with a
// message naming the file, or read whole. Every table is then read back cell by cell.
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/Schema.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const QString& scratchPath() {
    static const QString path = [] {
        const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                      : QDir::tempPath();
        return QStringLiteral("%1/zelor-fuzz-jet-%2.mdb").arg(dir).arg(getpid());
    }();
    return path;
}

QString scratchCache() {
    return scratchPath() + QStringLiteral(".cache");
}

void removeScratch() {
    QFile::remove(scratchPath());
    QDir(scratchCache()).removeRecursively();
}

[[noreturn]] void fault(const char* what, const QString& detail) {
    std::fprintf(stderr, "jet_reader: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

void readBack(zelor::Database& db) {
    for (const QString& table : zelor::schemaTables()) {
        const QByteArray sql = QStringLiteral("select * from \"%1\"").arg(table).toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            fault("table missing from the working copy", table);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    (void)sqlite3_column_bytes(st, c);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            fault("working copy unreadable", table);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // SQLite files keep their check's verdict in a cache folder of this run's own.
    static const bool cleanup = qputenv("XDG_CACHE_HOME", QFile::encodeName(scratchCache())) &&
                                std::atexit(removeScratch) == 0;
    (void)cleanup;
    QFile file(scratchPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fault("cannot write the scratch file", scratchPath());
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    zelor::Database::dropSharedCopies();
    try {
        const auto db = zelor::Database::open(scratchPath());
        readBack(*db);
    } catch (const zelor::Error& e) {
        if (!e.message().contains(scratchPath()))
            fault("refusal does not name the file", e.message());
    }
    zelor::Database::dropSharedCopies();
    QFile::remove(scratchPath());
    return 0;
}
