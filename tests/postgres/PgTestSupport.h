#pragma once

#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"
#include "tests/support/CliRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <utility>

// What the server tests share: the command line run as a user runs it, and a statement's
// rows as text.
namespace pgtest {

inline QString cli() {
    return QStringLiteral(ZELOR_BIN_DIR "/zelor-cli");
}

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// At a terminal or on a pipe, as the test is registered.
inline Run runCli(const QStringList& args, const QString& workDir = QString(),
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    const zelor::test::CliRun run =
        zelor::test::runCli(args, workDir.isEmpty() ? QDir::currentPath() : workDir, env,
                            zelor::test::Stderr::AsRegistered, 300000);
    return {run.exit, run.out, run.err};
}

// The environment with one setting changed (an empty value removes it).
inline QProcessEnvironment
withSetting(const QString& name, const QString& value,
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    if (value.isEmpty())
        env.remove(name);
    else
        env.insert(name, value);
    return env;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The two hand-over tables an export of the source writes into plotD, which first gets copies
// of the empty tables in emptyTables. A failed export gives its message in place of the first
// table, so that no comparison of two failed exports passes.
inline std::pair<QByteArray, QByteArray>
exportedTables(const QString& source, const QString& emptyTables, const QString& plotD,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QDir().mkpath(plotD);
    for (const char* table : {"smert.dbf", "smert1.DBF"}) {
        const QString name = QLatin1Char('/') + QString::fromLatin1(table);
        QFile::remove(plotD + name);
        QFile::copy(emptyTables + name, plotD + name);
    }
    const Run run = runCli({QStringLiteral("export"), QStringLiteral("--db"), source,
                            QStringLiteral("--plot-d"), plotD},
                           QString(), env);
    if (run.code != 0)
        return {"export failed: " + run.err, {}};
    return {fileBytes(plotD + QStringLiteral("/smert.dbf")),
            fileBytes(plotD + QStringLiteral("/smert1.DBF"))};
}

inline zelor::Connection connectionTo(const QString& source) {
    zelor::Connection c(QStringLiteral("Data Source=%1;").arg(source));
    c.open();
    return c;
}

// The current row as text: each cell as read, with its kind.
inline QString rowText(const zelor::RowCells& row) {
    QStringList cells;
    for (int i = 0; i < row.fieldCount(); ++i) {
        QString cell =
            row.field(i).asString() + QLatin1Char('|') + QString::number(int(row.kindOf(i)));
        if (row.kindOf(i) == zelor::ColumnKind::Date)
            cell += QLatin1Char('|') + QString::number(row.field(i).asDateTime(), 'f', 6);
        cells << cell;
    }
    return cells.join(QLatin1Char(';'));
}

// Every row of a statement as text, for comparing sources cell by cell.
inline QStringList rowsOf(const QString& source, const QString& sql) {
    zelor::Connection c = connectionTo(source);
    zelor::Query q(c);
    q.setSql(sql);
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << rowText(q);
    return rows;
}

// The first cell of a statement's first row.
inline QString valueOf(const QString& source, const QString& sql) {
    const QStringList rows = rowsOf(source, sql);
    return rows.isEmpty() ? QString() : rows.first().section(QLatin1Char('|'), 0, 0);
}

} // namespace pgtest
