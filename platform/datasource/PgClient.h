#pragma once

#include <QByteArray>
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
    // throws Error with the server's message on failure.
    PgResult exec(const QByteArray& sql, const std::vector<QVariant>& params = {});
    // Runs a statement that returns no rows; returns the number of changed rows.
    qint64 command(const QByteArray& sql, const std::vector<QVariant>& params = {});

    // Sends a query whose rows then arrive one by one through nextRow (single-row mode).
    void sendStreaming(const QByteArray& sql, const std::vector<QVariant>& params);
    // The next row's one-row result, or an empty result when the query has ended;
    // throws Error when it failed.
    PgResult nextRow();
    // Reads and drops what is left of a streaming query.
    void finishStreaming();

    // The server's message for a failed result, and whether it was a refused write.
    QString messageOf(pg_result* r) const;
    static bool isReadOnlyRefusal(pg_result* r);

private:
    pg_conn* m_conn = nullptr;
    QString m_display;
    bool m_streaming = false;
};

// The parameters' text form as bound: dates as ISO text, numbers as digits.
QByteArray pgParamText(const QVariant& value);

} // namespace zelor
