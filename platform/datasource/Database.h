#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;

namespace zelor {
class PgClient;
}

namespace zelor {

// Progress of a long load: rows done, rows in all, what is being read. Whoever starts the
// work passes it along; nothing holds one for the whole process.
using LoadProgress = std::function<void(qint64 done, qint64 total, const QString& what)>;
// Rows between two reports of a Jet file's load, and of a count's reading of the records: the
// setting ZELOR_LOAD_PROGRESS_ROWS, else kLoadProgressRows.
constexpr qint64 kLoadProgressRows = 4096;
qint64 loadProgressRows();
// How long a statement waits for a SQLite file that another program keeps locked before it
// fails: the setting ZELOR_SQLITE_BUSY_MS, else kSqliteBusyMs.
constexpr int kSqliteBusyMs = 5000;
int sqliteBusyMs();

// One open SQLite database: a SQLite data source file opened in place, or the working
// copy of a Jet file. Connections to the same file within one process share it, so
// that what one window changes the other sees, as on one shared file.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the data source file; its content decides how. Throws Error naming the file.
    // A Jet file's load and a SQLite file's check tell the progress how far they are.
    static std::shared_ptr<Database> open(const QString& path, const LoadProgress& progress = {});
    // A SQLite file of the program's own beside the data source (the population kept for a
    // Jet file): no layout is required of it. With create, a missing file is made. Not
    // shared. Throws Error naming the file.
    static std::shared_ptr<Database> openSideFile(const QString& path, bool create,
                                                  const LoadProgress& progress = {});
    // Forgets shared working copies (tests reload a file they changed on disk).
    static void dropSharedCopies();

    // The SQLite handle; null for a database on a PostgreSQL server.
    sqlite3* handle() const { return m_db; }
    // The server connection of a PostgreSQL database, else null.
    PgClient* postgres() const { return m_pg.get(); }
    // The server database's URI, to open further connections to it.
    const QString& postgresUri() const { return m_uri; }
    // The file, or the server's "host:port/dbname" (never a password).
    const QString& path() const { return m_path; }
    bool isJetCopy() const { return m_jetCopy; }
    // A file opened without write access.
    bool isReadOnly() const;
    // A read-only connection of its own to the same SQLite file, working copy or server, not
    // shared, for reading on another thread; a server's reads in this one's snapshot.
    std::shared_ptr<Database> openReader() const;
    // Made by openReader: its streams may read on its own server connection, since
    // nothing else runs statements on it.
    bool isReader() const { return m_reader; }

private:
    Database(sqlite3* db, QString path, bool jetCopy, QByteArray copyUri = {});
    Database(std::unique_ptr<PgClient> pg, QString uri, QString path);
    static std::shared_ptr<Database> openPostgres(const QString& uri);
    sqlite3* m_db = nullptr;
    std::unique_ptr<PgClient> m_pg;
    QString m_uri;
    QString m_path;
    bool m_jetCopy = false;
    bool m_reader = false;
    QByteArray m_copyUri; // the working copy's name in memory, for its readers
};

// What the file holds, judged by its first bytes.
enum class SourceKind { Missing, Jet, Sqlite, Unknown };
SourceKind sourceKind(const QString& path);

// Runs SQL that returns no rows on the handle; throws Error with SQLite's message.
void execSql(sqlite3* db, const char* sql);

} // namespace zelor
