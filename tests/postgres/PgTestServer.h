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

    bool start() {
        m_dir = QDir::tempPath() + QStringLiteral("/zelor-pg-") +
                QUuid::createUuid().toString(QUuid::Id128).left(12);
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start"), m_dir});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        m_uri = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        m_started = true;
        return true;
    }
    void stop() {
        if (!m_started)
            return;
        QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_dir});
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

private:
    static QString script() {
        return QStringLiteral(ZELOR_SOURCE_DIR "/tests/postgres/pg-server.sh");
    }
    QString m_dir;
    QString m_uri;
    QString m_error;
    bool m_started = false;
};
