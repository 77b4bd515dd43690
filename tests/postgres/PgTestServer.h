#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QUuid>

// A throw-away PostgreSQL server for one test executable: started by the test itself
// (tests/postgres/pg-server.sh), stopped when the object goes. A test fails, not skips,
// when the server cannot start.
class PgTestServer {
public:
    PgTestServer() = default;
    ~PgTestServer() { stop(); }
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    bool start() { return run({QStringLiteral("start")}); }
    // A hot standby of the primary (a base backup of it, on a port of its own), read-only.
    bool startStandby(const PgTestServer& primary) {
        return run({QStringLiteral("standby"), primary.m_dir});
    }
    // Waits until this standby has replayed what the primary has written; false after 30 s.
    bool caughtUpWith(const PgTestServer& primary) const {
        const QString written = primary.psql(
            primary.uri(), {QStringLiteral("-c"), QStringLiteral("select pg_current_wal_lsn()")});
        for (int i = 0; i < 300; ++i) {
            if (psql(m_uri, {QStringLiteral("-c"),
                             QStringLiteral("select pg_last_wal_replay_lsn() >= '%1'::pg_lsn")
                                 .arg(written)}) == QLatin1String("t"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    bool run(const QStringList& action) {
        m_dir = QDir::tempPath() + QStringLiteral("/zelor-pg-") +
                QUuid::createUuid().toString(QUuid::Id128).left(12);
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"), QStringList{script()} + action + QStringList{m_dir});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(p.readAllStandardError());
            p.kill();
            p.waitForFinished();
            stop(); // a server the script did start, and its folder
            return false;
        }
        m_uri = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        m_started = true;
        return true;
    }

public:
    void stop() {
        if (m_dir.isEmpty())
            return;
        QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_dir});
        m_dir.clear();
        m_started = false;
    }
    const QString& error() const { return m_error; }
    // The server's maintenance database.
    const QString& uri() const { return m_uri; }
    // The URI of another database of the server.
    QString uriOf(const QString& database, const QString& user = QString()) const {
        QString u = m_uri.left(m_uri.lastIndexOf(QLatin1Char('/')) + 1) + database;
        if (!user.isEmpty())
            u.replace(QStringLiteral("zelor_admin@"), user + QLatin1Char('@'));
        return u;
    }
    // Runs SQL (or a script file with -f) through psql; returns psql's output or fails.
    QString psql(const QString& uri, const QStringList& args) const {
        QProcess p;
        p.start(QStringLiteral("psql"),
                QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                            QStringLiteral("-t"), QStringLiteral("-v"),
                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), uri} +
                    args);
        p.waitForFinished(60000);
        if (p.exitCode() != 0)
            qWarning("psql: %s", p.readAllStandardError().constData());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // A new database of the server, set up by zelor-cli server init; its URI.
    QString createDatabase(const QString& name) const {
        psql(m_uri, {QStringLiteral("-c"), QStringLiteral("create database %1").arg(name)});
        const QString db = uriOf(name);
        QProcess init;
        init.start(QStringLiteral(ZELOR_BIN_DIR "/zelor-cli"),
                   {QStringLiteral("server"), QStringLiteral("init"), QStringLiteral("--db"), db});
        init.waitForFinished(60000);
        if (init.exitCode() != 0)
            qWarning("server init: %s", init.readAllStandardError().constData());
        return db;
    }

private:
    static QString script() {
        return QStringLiteral(ZELOR_SOURCE_DIR "/tests/postgres/pg-server.sh");
    }
    QString m_dir;
    QString m_uri;
    QString m_error;
    bool m_started = false;
};
