#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelor {

// A statement of the program (written for SQLite) in the form the PostgreSQL server runs
// with the same result:
//  * ":name" parameters become "$1", "$2"… (the same name, the same number);
//  * a double-quoted word that names no table or column of the layout is a text literal,
//    as SQLite reads it ("05022" → '05022'); one that does keeps its server spelling;
//  * the last ORDER BY sorts NULL first on ascending keys and last on descending ones,
//    as SQLite does.
// Single-quoted literals and everything else pass unchanged.
struct PgStatement {
    QByteArray text;
    QStringList parameters; // the names, in the order of their numbers
};
PgStatement pgStatement(const QString& sqliteText);

// A table or column of the layout as a quoted name on the server ("ОКАТО", "name").
QString pgQuotedName(const QString& layoutName);

} // namespace zelor
