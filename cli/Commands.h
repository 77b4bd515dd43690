#pragma once

#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"

#include <QByteArrayView>
#include <QStringList>
#include <functional>

namespace zelor::reporting {
struct PreparedReport;
class ReportComponent;
} // namespace zelor::reporting

namespace zelor::cli {

class Arguments;

// Each sub-command takes its own arguments (without the program and command names) and
// returns the process's exit code. Errors go to stderr.
int demoCommand(const QStringList& args);
int reportCommand(const QStringList& args);
int exportCommand(const QStringList& args);
int importCommand(const QStringList& args);
int qualityCommand(const QStringList& args);
int monthlyCommand(const QStringList& args);
int populationCommand(const QStringList& args);
int ratesCommand(const QStringList& args);
int lifeCommand(const QStringList& args);
int serverCommand(const QStringList& args);

// The help's paragraph on --db, shared by the commands that read a database.
extern const char kDataSourceHelp[];

// Shared by the commands: prints "zelor-cli: <message>" on stderr and returns 2.
int fail(const QString& message);
// Throws Error "COMMAND: нет файла базы данных «db»" unless db names a file or a server
// (a keyword/value connection string is refused with the URI form to use instead).
void requireDataSource(const QString& command, const QString& db);
// Writes text to the file, or to stdout when path is empty or "-".
void writeOutput(const QString& path, const QByteArray& bytes);
// The same for text that produce hands over piece by piece to the writer it is given.
using OutputWriter = std::function<void(QByteArrayView)>;
void writeOutput(const QString& path, const std::function<void(const OutputWriter&)>& produce);
// On a terminal, the progress of a long load on stderr; elsewhere none.
LoadProgress terminalProgress();
// The same for a report's count as it reads the records, in words of its own.
LoadProgress countProgress();
// A connection to the data source file (or server) of --db, opened, telling the terminal how
// its load goes.
Connection openDataSource(const QString& db);
// Writes a built report to each file by its extension: the engine's filters (.pdf, .csv,
// .xlsx, .rtf) or the prepared report (.zrp). An Error, prefixed by the command, names a
// file no filter writes.
void saveReportFiles(const reporting::PreparedReport& report, const QStringList& paths,
                     const QString& command);
// Draws the first chart of the report's template alone into each file (.pdf, .png, .svg),
// as large as the template makes it. An Error, prefixed by the command, when the template
// has no chart.
void saveChartFiles(const reporting::ReportComponent& report, const QStringList& paths,
                    const QString& command);
// The report a command built in place of the window's preview: laid out and written to
// each of save (saveReportFiles) when there are any, its chart drawn into each of charts.
void writeReportFiles(reporting::ReportComponent& report, const QStringList& save,
                      const QStringList& charts, const QString& command);
// The values of a chart option (--funnel FILE, --chart FILE); a UsageError for a file that
// is not .pdf, .png or .svg.
QStringList chartFileValues(const Arguments& a, const QString& option);

} // namespace zelor::cli
