#pragma once

#include "platform/dbase/DbfTable.h"

#include <QDate>
#include <QList>
#include <QString>

namespace zelor::dbase {

// The two tables of the export: the error list (later the final export) and every record
// with its status.
enum class HandOverTable { ErrorList, AllRecords };

// "smert.dbf" and "smert1.DBF", spelled exactly so: file names are case-sensitive here.
QString handOverTableName(HandOverTable table);

// Their fields in file order: eighteen shared, then PRIZ, TERR and LPU in the table of all
// records only.
QList<FieldSpec> handOverFields(HandOverTable table);

// The location plot_d: the directory named by the setting PLOT_D (environment, then the
// user's settings file), relative to the working directory; by default "plot_d" in it.
QString plotDLocation();
QString tablePath(const QString& name);

// Opens a hand-over table in plot_d and checks that it has its fields; throws naming the
// location when it is missing.
void openHandOverTable(DbfTable& table, HandOverTable which);

// Writes an empty dBase III table with these fields (language-driver byte and header date
// as given), beside the target and renamed over it; fails if the target is open elsewhere.
void createTable(const QString& path, const QList<FieldSpec>& fields,
                 unsigned char languageDriver = 0xC9, const QDate& date = QDate::currentDate());

// Writes empty smert.dbf and smert1.DBF (Windows 1251) into dir, creating it if needed.
void createEmptyHandOverTables(const QString& dir, const QDate& date = QDate::currentDate());

} // namespace zelor::dbase
