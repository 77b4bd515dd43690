/*
 * Builds a throwaway SQLite database from records that a test lists as plain structs. The writer
 * recreates the file, applies the shared schema and optional extra SQL, then inserts the records
 * inside one transaction. A failure in the schema, the extra SQL or an insert ends the process
 * through qFatal.
 */
#pragma once

#include "platform/datasource/Schema.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <sqlite3.h>

// Death records written into a small SQLite file in the canonical layout.
struct Rec {
    QString f1, f2, f3;
    int p1 = 1;
    QString r1, r2, d1; // ISO dates, empty for none
    int v2 = 1;
    QString u1;
    qint64 u2 = 0;
    QString s1, n1;
    QStringList b; // b1..b4
    QList<int> y;  // the lines (1..4) whose flag is set
};

inline void writeFixture(const QString& path, const QList<Rec>& records,
                         const char* reference = "") {
    // Rows left by an earlier run would otherwise stay in the file.
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    char* err = nullptr;
    if (sqlite3_exec(db, zelor::schemaSql(), nullptr, nullptr, &err) != SQLITE_OK ||
        sqlite3_exec(db, reference, nullptr, nullptr, &err) != SQLITE_OK)
        qFatal("fixture: %s", err);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into medbase (n, s1, n1, d1, v2, f1, f2, f3, p1, r1, r2, u1, u2, "
                       "b1, b2, b3, b4, y1, y2, y3, y4) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                       "?,?,?,?)",
                       -1, &st, nullptr);
    int n = 0;
    for (const Rec& r : records) {
        sqlite3_reset(st);
        int i = 1;
        // The lambda and the direct binds share the counter i, so their order must follow the
        // column list of the insert.
        const auto text = [&](const QString& v, bool nullWhenEmpty) {
            if (v.isEmpty() && nullWhenEmpty) {
                sqlite3_bind_null(st, i++);
            } else {
                const QByteArray u = v.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is destroyed before the
                // step.
                sqlite3_bind_text(st, i++, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            }
        };
        sqlite3_bind_int(st, i++, ++n);
        text(r.s1, false);
        text(r.n1, false);
        text(r.d1, true);
        sqlite3_bind_int(st, i++, r.v2);
        text(r.f1, false);
        text(r.f2, false);
        text(r.f3, false);
        sqlite3_bind_int(st, i++, r.p1);
        text(r.r1, true);
        text(r.r2, true);
        text(r.u1, false);
        sqlite3_bind_int64(st, i++, r.u2);
        // A short b is padded with NULL, and entries past the fourth are ignored.
        for (int k = 0; k < 4; ++k)
            text(k < r.b.size() ? r.b[k] : QString(), true);
        // A y of {2, 4} is stored as 0, 1, 0, 1.
        for (int k = 1; k <= 4; ++k)
            sqlite3_bind_int(st, i++, r.y.contains(k) ? 1 : 0);
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("fixture: %s", sqlite3_errmsg(db));
    }
    // sqlite3_close refuses to close while a statement is still open.
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
