#pragma once

#include "export/ExportSession.h"
#include "export/ExportTables.h"
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/Schema.h"
#include "platform/dbase/DbfTable.h"
#include "platform/dbase/HandOverTables.h"

#include "SecondFileSystem.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace fixture {

// A working directory with a small data source in the canonical layout and empty
// hand-over tables in a plot_d: on a second file system where the test may mount one (the
// previous exports are kept in the working directory), else in the working directory.
struct Workspace {
    const QByteArray m_dataHome = qgetenv("XDG_DATA_HOME");
    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> handOverDir;
    QString db;
    QString plotD;

    explicit Workspace(const QByteArray& inserts, bool secondFileSystem = true) {
        zelor::Database::dropSharedCopies();
        db = dir.filePath(QStringLiteral("zelor.sqlite"));
        plotD = dir.filePath(QStringLiteral("plot_d"));
        if (secondFileSystem && !SecondFileSystem::get().path.isEmpty()) {
            handOverDir = std::make_unique<QTemporaryDir>(SecondFileSystem::get().path +
                                                          QStringLiteral("/handover-XXXXXX"));
            plotD = handOverDir->filePath(QStringLiteral("plot_d"));
        }
        sqlite3* handle = nullptr;
        sqlite3_open(QFile::encodeName(db).constData(), &handle);
        sqlite3_exec(handle, zelor::schemaSql(), nullptr, nullptr, nullptr);
        char* err = nullptr;
        if (sqlite3_exec(handle, inserts.constData(), nullptr, nullptr, &err) != SQLITE_OK)
            qFatal("fixture: %s", err);
        sqlite3_close(handle);
        zelor::dbase::createEmptyHandOverTables(plotD);
        // Copies of emptied tables go into the workspace, not into the user's data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    }
    ~Workspace() { qputenv("XDG_DATA_HOME", m_dataHome); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    QString previousExports() const {
        return dir.filePath(QStringLiteral("data/zelor/previous-exports"));
    }
    QString connectionString() const { return QStringLiteral("Data Source=") + db; }
    QString errorTable() const { return QDir(plotD).filePath(QStringLiteral("smert.dbf")); }
    QString allTable() const { return QDir(plotD).filePath(QStringLiteral("smert1.DBF")); }
};

using Row = QMap<QString, QString>;

// Every row of a table, each field by its text form (blank fields as empty text).
inline QList<Row> readTable(const QString& path) {
    zelor::dbase::DbfTable t;
    t.open(path, zelor::dbase::DbfTable::Mode::ReadOnly);
    QList<Row> rows;
    for (t.first(); !t.eof(); t.next()) {
        Row row;
        for (const QString& name : t.fieldNames())
            row.insert(name, t.fieldAsString(t.field(name)));
        rows << row;
    }
    return rows;
}

// Keeps one entry per row in table order. A name that is not in the row gives an empty string, so
// a misspelt column does not fail by itself.
inline QStringList column(const QList<Row>& rows, const QString& name) {
    QStringList values;
    for (const Row& r : rows)
        values << r.value(name);
    return values;
}

// What a hand-over folder holds besides its two tables, hidden files included: a pass
// leaves nothing of its own there, whether it ends or fails.
inline QStringList strayFiles(const QString& plotD) {
    QStringList names = QDir(plotD).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("smert.dbf"));
    names.removeAll(QStringLiteral("smert1.DBF"));
    return names;
}

// Empty text means that no zelor::Error was thrown, or one without a message. Other exception
// types pass through to the caller.
inline QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const zelor::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace fixture
