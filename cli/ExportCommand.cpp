#include "cli/Commands.h"

#include "db/StartupCorrections.h"
#include "export/ExportSession.h"
#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/Query.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli export --db FILE --plot-d DIR [--hidden] [--json FILE]\n"
    "Runs the checked export as the export window does: applies the start-up code\n"
    "corrections to FILE, empties smert.dbf and smert1.DBF in DIR, checks every record and\n"
    "marks repeated persons. Without --hidden smert.dbf ends with the good records (the pass\n"
    "of the \"Ошибки\" button, without the preview); with --hidden it keeps the error list\n"
    "(the hidden pass, without opening any workbook). Writes {\"errors\": N, \"exported\": M}\n"
    "(both null with --hidden) to FILE or stdout.\n";

// The window's controls without a display: only the messages are kept.
class HeadlessView : public ExportView {
public:
    void setRecordCountCaption(const QString&) override {}
    void setProgressRange(int) override {}
    void setProgressVisible(bool) override {}
    void stepProgress() override {}
    void showElapsed() override {}
    void setTimerEnabled(bool) override {}
    void showMessage(const QString&) override {}
    void showErrorList(ExportTables&) override {}
    void openErrorWorkbook(const QString&) override {}
    void closeWindow() override {}
    void endProgram() override {}
};

} // namespace

int exportCommand(const QStringList& args) {
    QString db, plotD, json;
    bool hidden = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw Error(QStringLiteral("export: %1 needs a value").arg(a));
            return args[++i];
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == QLatin1String("--db")) {
            db = value();
        } else if (a == QLatin1String("--plot-d")) {
            plotD = value();
        } else if (a == QLatin1String("--json")) {
            json = value();
        } else if (a == QLatin1String("--hidden")) {
            hidden = true;
        } else {
            std::fputs(kHelp, stderr);
            return fail(QStringLiteral("export: unknown option «%1»").arg(a));
        }
    }
    if (db.isEmpty() || plotD.isEmpty()) {
        std::fputs(kHelp, stderr);
        return fail(QStringLiteral("export: --db FILE and --plot-d DIR are required"));
    }
    if (!isPostgresUri(db) && !QFileInfo(db).isFile())
        return fail(QStringLiteral("export: нет файла базы данных «%1»").arg(db));
    if (!QFileInfo(plotD).isDir())
        return fail(QStringLiteral("export: нет папки «%1»").arg(plotD));

    // Dates are read and written as dd.MM.yyyy whatever the locale.
    setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    // At start the report window corrects the codes before the export window can open;
    // its connection lives on, as the window does (a Jet file's working copy is shared).
    Connection reportConnection = Connection::toFile(db);
    reportConnection.open();
    Query q1(reportConnection);
    RunStartupCorrections(q1);

    Connection connect1 = Connection::toFile(db);
    connect1.open();
    Query exportQ1(connect1), Q3(connect1), q2(connect1);
    HeadlessView view;
    ExportSession session(view, {exportQ1, Q3, q2}, QFileInfo(plotD).absoluteFilePath());
    session.activate();
    QJsonObject result;
    if (hidden) {
        session.runHiddenPass();
        result.insert(QStringLiteral("errors"), QJsonValue::Null);
        result.insert(QStringLiteral("exported"), QJsonValue::Null);
    } else {
        session.runErrorReportPass();
        result.insert(QStringLiteral("errors"), session.errorCount());
        result.insert(QStringLiteral("exported"), session.exportedCount());
    }
    writeOutput(json, QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}

} // namespace zelor::cli
