#include "platform/datasource/Database.h"

#include "platform/common/Error.h"
#include "platform/common/Settings.h"
#include "platform/datasource/JetReader.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/Schema.h"
#include "platform/datasource/SqliteCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <sqlite3.h>

namespace zelor {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Weak pointers let connections share a database without keeping it open: the last user to let go
// closes it. Hold registryMutex() for any access.
QHash<QString, std::weak_ptr<Database>>& registry() {
    static QHash<QString, std::weak_ptr<Database>> r;
    return r;
}

[[noreturn]] void failFile(const QString& path, const QString& what) {
    throw Error(QStringLiteral("Файл базы данных «%1»: %2").arg(path, what));
}

// A SQLite source must hold the tables and columns the program reads.
void checkLayout(sqlite3* db, const QString& path) {
    for (const QString& table : schemaTables()) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select name from pragma_table_info(?)", -1, &st, nullptr);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        QStringList present;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            present << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                           .toLower();
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throwSqliteFailure(db, QStringLiteral("Файл базы данных «%1»").arg(path));
        if (present.isEmpty())
            failFile(path, QStringLiteral("нет таблицы %1").arg(table));
        for (const QString& column : schemaColumns(table))
            if (!present.contains(column.toLower()))
                failFile(path, QStringLiteral("в таблице %1 нет столбца %2").arg(table, column));
    }
}

// The working copy of a Jet file lives in memory under a name of its own in this process,
// so that readers on other threads open it too, each with a page cache of its own.
QByteArray newWorkingCopyUri() {
    // The counter is atomic and only rises, so two copies never meet under one name, even when the
    // same file is loaded again.
    static std::atomic<unsigned> copies{0};
    return QByteArrayLiteral("file:/zelor-working-copy-") + QByteArray::number(++copies) +
           QByteArrayLiteral("?vfs=memdb");
}

// Closes the handle unless release() has passed it on. SQLite usually hands back a handle even
// when opening fails; it carries the error message and has to be closed too.
struct HandleGuard {
    sqlite3* db = nullptr;
    ~HandleGuard() {
        if (db)
            sqlite3_close(db);
    }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

// Opens a SQLite source and checks it whole; throws Error naming the file. A refused file is
// left as it was: no write-ahead log is checkpointed into it as its connection closes.
// rollBackFirst reads the file first, so that SQLite rolls its hot journal back before the
// file's own bytes are checked.
sqlite3* openCheckedSqlite(const QString& path, int mode, bool rollBackFirst, bool remember,
                           const LoadProgress& progress) {
    HandleGuard db;
    // The program's connections are used from one thread; SQLite's own locking of the
    // connection would only cost time on every row.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db.db, mode | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        failFile(path, QString::fromUtf8(sqlite3_errmsg(db.db)));
    sqlite3_busy_timeout(db.db, sqliteBusyMs());
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rollBackFirst &&
        sqlite3_exec(db.db, "pragma schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqliteFailure(db.db, QStringLiteral("Файл базы данных «%1»").arg(path));
    checkSqliteFile(db.db, path, progress, remember);
    checkLayout(db.db, path);
    sqlite3_db_config(db.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return db.release();
}

// A file left with a hot journal is rolled back by SQLite at its first read: that is done on
// a copy first, in the user's data folder, and the file is refused, unchanged and with its
// journal, unless the rolled-back copy is sound.
void checkRollBackOnACopy(const QString& path, int mode, const LoadProgress& progress) {
    const QString journal = path + QStringLiteral("-journal");
    const QString left = QStringLiteral("Файл базы данных «%1» оставлен с незавершённым "
                                        "изменением (журнал «%2»)")
                             .arg(path, journal);
    if (mode == SQLITE_OPEN_READONLY)
        throw Error(left + QStringLiteral(", а права записи в него нет: SQLite не может отменить "
                                          "это изменение. Разрешите запись в файл и запустите "
                                          "программу снова; файл и журнал оставлены как были"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/zelor");
    QDir().mkpath(folder);
    QTemporaryDir scratch(folder + QStringLiteral("/journal-check-XXXXXX"));
    const QString copy = scratch.filePath(QFileInfo(path).fileName());
    if (!scratch.isValid() || !QFile::copy(path, copy) ||
        !QFile::copy(journal, copy + QStringLiteral("-journal")))
        throw Error(left + QStringLiteral(", и его не удаётся проверить: нет места для копии в "
                                          "«%1». Освободите место и запустите программу снова; "
                                          "файл и журнал оставлены как были")
                               .arg(folder));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    try {
        HandleGuard checked{openCheckedSqlite(copy, SQLITE_OPEN_READWRITE, true, false, progress)};
    } catch (const Error& e) {
        QString summary = e.summary();
        summary.replace(copy, path);
        throw Error(summary + QStringLiteral(". Файл оставлен как был, с журналом "
                                             "незавершённого изменения «%1»")
                                  .arg(journal),
                    e.details());
    }
}

} // namespace

int sqliteBusyMs() {
    bool ok = false;
    const int ms = setting(QStringLiteral("ZELOR_SQLITE_BUSY_MS"), QString()).toInt(&ok);
    return ok && ms >= 0 ? ms : kSqliteBusyMs;
}

qint64 loadProgressRows() {
    bool ok = false;
    const qint64 rows =
        setting(QStringLiteral("ZELOR_LOAD_PROGRESS_ROWS"), QString()).toLongLong(&ok);
    return ok && rows > 0 ? rows : kLoadProgressRows;
}

void execSql(sqlite3* db, const char* sql) {
    char* err = nullptr;
    // The message is copied into a QString before sqlite3_free releases the buffer it came in.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw Error(message);
    }
}

SourceKind sourceKind(const QString& path) {
    QFile file(path);
    if (!QFileInfo::exists(path))
        return SourceKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return SourceKind::Unknown;
    // 32 bytes cover both signatures: SQLite's takes the first 16, Jet's ends at byte 20. A
    // shorter file simply fails to match.
    const QByteArray head = file.read(32);
    // The explicit length 16 brings the terminating zero byte into the comparison.
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return SourceKind::Sqlite;
    if (head.size() >= 20 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
        (head.mid(4, 16) == QByteArray("Standard Jet DB\0", 16) ||
         head.mid(4, 16) == QByteArray("Standard ACE DB\0", 16)))
        return SourceKind::Jet;
    return SourceKind::Unknown;
}

Database::Database(sqlite3* db, QString path, bool jetCopy, QByteArray copyUri)
    : m_db(db), m_path(std::move(path)), m_jetCopy(jetCopy), m_copyUri(std::move(copyUri)) {}

Database::Database(std::unique_ptr<PgClient> pg, QString uri, QString path)
    : m_pg(std::move(pg)), m_uri(std::move(uri)), m_path(std::move(path)) {}

Database::~Database() {
    if (m_db)
        sqlite3_close(m_db);
}

bool Database::isReadOnly() const {
    if (m_pg)
        return m_pg->isReadOnly();
    return sqlite3_db_readonly(m_db, "main") == 1;
}

std::shared_ptr<Database> Database::openReader() const {
    if (m_pg) {
        auto reader = openPostgres(m_uri);
        reader->m_reader = true;
        reader->m_pg->followSnapshot(m_pg->snapshot());
        return reader;
    }
    HandleGuard db;
    if (m_jetCopy) {
        if (sqlite3_open_v2(m_copyUri.constData(), &db.db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            failFile(m_path, QStringLiteral("не удаётся прочитать рабочую копию: %1")
                                 .arg(QString::fromUtf8(sqlite3_errmsg(db.db))));
        // Connections to the copy lock it as connections to a file do.
        sqlite3_busy_timeout(db.db, sqliteBusyMs());
        return std::shared_ptr<Database>(new Database(db.release(), m_path, true, m_copyUri));
    }
    const QByteArray name = QFile::encodeName(m_path);
    if (sqlite3_open_v2(name.constData(), &db.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        failFile(m_path, QString::fromUtf8(sqlite3_errmsg(db.db)));
    sqlite3_busy_timeout(db.db, sqliteBusyMs());
    return std::shared_ptr<Database>(new Database(db.release(), m_path, false));
}

// Databases in use stay open with their holders; only the next open() of a path loads it afresh.
void Database::dropSharedCopies() {
    std::lock_guard lock(registryMutex());
    registry().clear();
}

std::shared_ptr<Database> Database::open(const QString& path, const LoadProgress& progress) {
    if (isPostgresUri(path))
        return openPostgres(path);
    const QFileInfo info(path);
    const QString key = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    std::lock_guard lock(registryMutex());
    if (auto shared = registry().value(key).lock())
        return shared;

    std::shared_ptr<Database> result;
    switch (sourceKind(path)) {
    case SourceKind::Missing:
        failFile(path, QStringLiteral("файл не найден"));
    case SourceKind::Unknown:
        if (info.size() == 0)
            failFile(path, QStringLiteral("файл пуст; ожидается база данных Jet (Access .mdb) "
                                          "или SQLite"));
        failFile(path, QStringLiteral("это не база данных: ожидается файл Jet (Access .mdb) или "
                                      "SQLite"));
    case SourceKind::Sqlite: {
        // A file without write permission stays read-only even for root: whoever took the
        // write permission away meant the file to stay as it is.
        const auto writable =
            QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        const int mode =
            (QFile::permissions(path) & writable) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        const bool hot = hasHotJournal(path);
        if (hot)
            checkRollBackOnACopy(path, mode, progress);
        result.reset(new Database(openCheckedSqlite(path, mode, hot, true, progress), path, false));
        break;
    }
    case SourceKind::Jet: {
        HandleGuard db;
        QByteArray uri = newWorkingCopyUri();
        // One thread uses each connection; SQLite's locking of it would only cost time.
        if (sqlite3_open_v2(uri.constData(), &db.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            failFile(path, QString::fromUtf8(sqlite3_errmsg(db.db)));
        // The copy may grow as far as one block of memory can (by default it stops at 1 GiB);
        // its journal stays in memory too.
        sqlite3_int64 limit = 0x7fff0000;
        sqlite3_file_control(db.db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
        execSql(db.db, "pragma journal_mode=memory");
        sqlite3_busy_timeout(db.db, sqliteBusyMs());
        execSql(db.db, schemaSql());
        readJetFile(path, db.db, progress, loadProgressRows());
        result.reset(new Database(db.release(), path, true, std::move(uri)));
        break;
    }
    }
    registry().insert(key, result);
    return result;
}

std::shared_ptr<Database> Database::openSideFile(const QString& path, bool create,
                                                 const LoadProgress& progress) {
    const bool exists = QFileInfo::exists(path);
    if (!exists && !create)
        failFile(path, QStringLiteral("файл не найден"));
    if (exists && sourceKind(path) != SourceKind::Sqlite && QFileInfo(path).size() > 0)
        failFile(path, QStringLiteral("это не база данных SQLite"));
    HandleGuard db;
    const QByteArray name = QFile::encodeName(path);
    const int mode =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.constData(), &db.db, mode, nullptr) != SQLITE_OK)
        failFile(path, QString::fromUtf8(sqlite3_errmsg(db.db)));
    sqlite3_busy_timeout(db.db, sqliteBusyMs());
    if (exists)
        checkSqliteFile(db.db, path, progress);
    return std::shared_ptr<Database>(new Database(db.release(), path, false));
}

} // namespace zelor
