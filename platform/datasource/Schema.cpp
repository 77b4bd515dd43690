/*
 * Answers which tables and columns the database layout has and how a column is to be read. The
 * names are not listed by hand: the schema text is run once in an in-memory SQLite database and
 * read back from its catalogue, then kept for the life of the process. Column kinds do not come
 * from that schema; they are fixed rules on table and column names.
 */
#include "platform/datasource/Schema.h"

#include "platform/common/Error.h"
#include "platform/datasource/SchemaText.h"

#include <QHash>
#include <mutex>
#include <sqlite3.h>

namespace zelor {

namespace {

struct Layout {
    QStringList tables;
    QHash<QString, QStringList> columns;
};

const Layout& layout() {
    static Layout result;
    static std::once_flag once;
    // Concurrent first callers wait for one build. If the schema fails to run, the exception
    // leaves the flag unset and the next call tries again.
    std::call_once(once, [] {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        if (sqlite3_exec(db, schemaSql(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw Error(QStringLiteral("Встроенная схема базы данных повреждена"));
        }
        sqlite3_stmt* st = nullptr;
        // Rowid order gives the tables in the order the schema creates them.
        sqlite3_prepare_v2(db, "select name from sqlite_master where type='table' order by rowid",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            result.tables << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const QString& table : std::as_const(result.tables)) {
            const QByteArray sql = "select name from pragma_table_info(?)";
            sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
            const QByteArray name = table.toUtf8();
            sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                result.columns[table]
                    << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    });
    return result;
}

} // namespace

const char* schemaSql() {
    return kSchemaSql;
}

QStringList schemaTables() {
    return layout().tables;
}

QStringList schemaColumns(const QString& table) {
    // The name must match the schema's spelling, case included; an unknown table gives an empty
    // list.
    return layout().columns.value(table);
}

ColumnKind columnKind(const QString& table, const QString& column) {
    const QString c = column.toLower();
    if (table.compare(QLatin1String("medbase"), Qt::CaseInsensitive) == 0) {
        if (c == QLatin1String("d1") || c == QLatin1String("r1") || c == QLatin1String("r2"))
            return ColumnKind::Date;
        // "Y3" is lowered to "y3" and is a yes/no column; "y5" and "y10" stay plain.
        if (c.size() == 2 && c[0] == u'y' && c[1] >= u'1' && c[1] <= u'4')
            return ColumnKind::YesNo;
        if (c == QLatin1String("u2") || c == QLatin1String("u8") || c == QLatin1String("u10"))
            return ColumnKind::Code;
        return ColumnKind::Plain;
    }
    // Reached only for tables other than medbase, which has returned by now.
    if (c == QStringLiteral("цифркод"))
        return ColumnKind::Code;
    return ColumnKind::Plain;
}

} // namespace zelor
