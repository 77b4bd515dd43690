#pragma once

#include "platform/common/Error.h"

#include "platform/datasource/Schema.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace zelor {

// Whether a data source names a PostgreSQL database (postgresql://… or postgres://…)
// rather than a file.
bool isPostgresUri(const QString& source);

// A statement the server refused; readOnly when it refused a write (a role without the
// right to change, or a read-only transaction).
class PgError : public Error {
public:
    PgError(const QString& message, bool refusedWrite) : Error(message), readOnly(refusedWrite) {}
    bool readOnly;
};

// A PostgreSQL result, freed with it.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : m_r(r) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : m_r(other.m_r) { other.m_r = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    pg_result* get() const { return m_r; }
    explicit operator bool() const { return m_r != nullptr; }

private:
    pg_result* m_r = nullptr;
};

// One connection to the server. The URI follows libpq (user, host, port, dbname and its
// parameters); the password comes from ~/.pgpass or PGPASSWORD, never from the URI.
class PgClient {
public:
    // Connects, with a connect timeout unless one is set. Throws Error naming the host and
    // port and saying what to do.
    explicit PgClient(const QString& uri);
    ~PgClient();
    PgClient(const PgClient&) = delete;
    PgClient& operator=(const PgClient&) = delete;

    pg_conn* handle() const { return m_conn; }
    // "host:port/dbname" for messages (never the password).
    const QString& displayName() const { return m_display; }

    // Runs a statement with its parameters bound as text (NULL for a null QVariant);
    // throws PgError with the server's message on failure.
    PgResult exec(const QByteArray& sql, const std::vector<QVariant>& params = {});
    // Runs a statement that returns no rows; returns the number of changed rows.
    qint64 command(const QByteArray& sql, const std::vector<QVariant>& params = {});

    // Sends a query whose rows then arrive one by one through nextRow (single-row mode).
    void sendStreaming(const QByteArray& sql, const std::vector<QVariant>& params);
    // The next row's one-row result; at the end once the closing result (no rows, but the
    // columns' description), then an empty result. Throws PgError when the query failed.
    PgResult nextRow();
    // Reads and drops what is left of a streaming query.
    void finishStreaming();

    // The server's message for a failed result, and whether it was a refused write.
    QString messageOf(pg_result* r) const;
    static bool isReadOnlyRefusal(pg_result* r);

    // Whether this login may not change medbase (a reader's role, a read-only server).
    bool isReadOnly() const { return m_readOnly; }
    void learnReadOnly();
    // Learns how the layout's columns read (by the server's table and column numbers),
    // so that a result's columns get the kinds the file's would have.
    void learnColumnKinds();
    // The kind of a result column from its source table and column; Plain when unknown.
    ColumnKind columnKindOf(unsigned table, int column) const {
        return m_kinds.value((quint64(table) << 16) | quint64(column & 0xffff), ColumnKind::Plain);
    }

private:
    pg_conn* m_conn = nullptr;
    QHash<quint64, ColumnKind> m_kinds;
    bool m_readOnly = false;
    QString m_display;
    bool m_streaming = false;
};

// A connection to the program's database on a server, checked and set up as the program
// reads it (the region's views when ZELOR_REGION is set, the columns' kinds).
std::unique_ptr<PgClient> connectToServerDatabase(const QString& uri);

// The parameters' text form as bound: dates as ISO text, numbers as digits.
QByteArray pgParamText(const QVariant& value);

} // namespace zelor
