#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "platform/common/Error.h"
#include "platform/common/Numbers.h"
#include "platform/common/SaveFile.h"
#include "platform/common/Secrets.h"
#include "platform/common/Translations.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/PgClient.h"
#include "platform/desktop/VersionBlock.h"
#include "platform/reporting/ChartFile.h"
#include "platform/reporting/PreparedReport.h"
#include "platform/reporting/ReportComponent.h"
#include "platform/reporting/SaveFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIODevice>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace zelor::cli {

const char kDataSourceHelp[] =
    "--db is the database: a file (Jet .mdb or SQLite) or the URI of a PostgreSQL database,\n"
    "postgresql://user@host:port/dbname (postgresql:///dbname on the server's own socket;\n"
    "the password comes from ~/.pgpass or PGPASSWORD, never from the URI). On a server the\n"
    "setting ZELOR_REGION (environment or zelor.conf) limits it to one region's records\n"
    "(\"-\" for the records loaded without --region).\n";

int fail(const QString& message) {
    std::fprintf(stderr, "zelor-cli: %s\n", withoutPasswords(message).toLocal8Bit().constData());
    return 2;
}

void requireDataSource(const QString& command, const QString& db) {
    if (isKeywordConnectionString(db))
        throw Error(QStringLiteral("%1: --db принимает файл базы данных или адрес сервера вида "
                                   "postgresql://пользователь@сервер:5432/база, а не строку "
                                   "«ключ=значение» («%2»)")
                        .arg(command, db));
    if (!isPostgresUri(db) && !QFileInfo(db).isFile())
        throw Error(QStringLiteral("%1: нет файла базы данных «%2»").arg(command, db));
}

void writeOutput(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty() || path == QLatin1String("-")) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    writeFileAtomically(path, bytes);
}

void writeOutput(const QString& path, const std::function<void(const OutputWriter&)>& produce) {
    if (path.isEmpty() || path == QLatin1String("-")) {
        produce([](QByteArrayView piece) {
            std::fwrite(piece.data(), 1, size_t(piece.size()), stdout);
        });
        std::fflush(stdout);
        return;
    }
    writeFileAtomically(path, [&](QIODevice& file) {
        produce([&](QByteArrayView piece) {
            if (file.write(piece.data(), piece.size()) != piece.size())
                throw Error(writeErrorMessage(path, file.errorString()));
        });
    });
}

namespace {

// A line on the terminal, drawn again in place as the work goes on and erased at its end.
void progressLine(qint64 done, qint64 total, const QString& words) {
    if (done >= total)
        std::fputs("\r\033[K", stderr);
    else
        std::fprintf(stderr, "\r%s: %lld из %lld", qPrintable(words), static_cast<long long>(done),
                     static_cast<long long>(total));
    std::fflush(stderr);
}

} // namespace

LoadProgress terminalProgress() {
    // Reading a big Jet file takes seconds: show how far it got, on a terminal only.
    if (!isatty(STDERR_FILENO))
        return {};
    return [](qint64 done, qint64 total, const QString& table) {
        progressLine(done, total, QStringLiteral("Чтение базы данных (%1)").arg(table));
    };
}

LoadProgress countProgress() {
    if (!isatty(STDERR_FILENO))
        return {};
    return [](qint64 done, qint64 total, const QString&) {
        progressLine(done, total, QStringLiteral("Подсчёт записей"));
    };
}

Connection openDataSource(const QString& db) {
    Connection connection = Connection::toFile(db);
    connection.setLoadProgress(terminalProgress());
    connection.open();
    return connection;
}

void saveReportFiles(const reporting::PreparedReport& report, const QStringList& paths,
                     const QString& command) {
    for (const QString& path : paths) {
        const reporting::SaveFormat* format =
            reporting::SaveFormats::instance().byExtension(QFileInfo(path).suffix());
        if (!format)
            throw Error(command + QStringLiteral(": нет фильтра для файла «%1» (.pdf, .csv, "
                                                 ".xlsx, .rtf, .zrp)")
                                      .arg(path));
        format->write(report, path);
    }
}

void saveChartFiles(const reporting::ReportComponent& report, const QStringList& paths,
                    const QString& command) {
    const QList<reporting::SizedChart> charts = report.charts();
    if (charts.isEmpty())
        throw Error(command + QStringLiteral(": в шаблоне отчета %1 нет диаграммы (chart)")
                                  .arg(QDir::toNativeSeparators(report.reportTemplate().fileName)));
    for (const QString& path : paths)
        reporting::saveChart(charts.front().chart, charts.front().size, path);
}

void writeReportFiles(reporting::ReportComponent& report, const QStringList& save,
                      const QStringList& charts, const QString& command) {
    if (!save.isEmpty()) {
        report.prepare();
        saveReportFiles(report.preparedReport(), save, command);
    }
    if (!charts.isEmpty())
        saveChartFiles(report, charts, command);
}

QStringList chartFileValues(const Arguments& a, const QString& option) {
    const QStringList paths = a.values(option);
    for (const QString& path : paths)
        if (!reporting::chartFileExtensions().contains(QFileInfo(path).suffix().toLower()))
            a.refuse(QStringLiteral("--%1 writes .pdf, .png or .svg, not «%2»").arg(option, path));
    return paths;
}

} // namespace zelor::cli

namespace {

const char kUsage[] =
    "Usage: zelor-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  demo    --out DIR [--records N] [--seed S]   write a demo workspace\n"
    "  report  --db FILE|URI --from DATE --to DATE ...  the class report (see report --help)\n"
    "  export  --db FILE|URI --plot-d DIR [--hidden]    the checked export (see export --help)\n"
    "  quality --db FILE|URI --from DATE --to DATE ...  the data-quality report\n"
    "  import  --from FILE --to URI [--region NAME]     load a file into a PostgreSQL database\n"
    "  server  init --db URI [--reader ROLE] ...        set up a PostgreSQL database\n"
    "  population import|list --db FILE|URI ...        the population table\n"
    "  rates   --db FILE|URI --from DATE --to DATE ...  crude and standardised death rates\n"
    "  life    --db FILE|URI --from DATE --to DATE ...  life expectancy (see life --help)\n"
    "  monthly --db FILE|URI --from DATE --to DATE ...  deaths by month against the expected\n"
    "\n"
    "FILE is a database file (Jet .mdb or SQLite); URI a PostgreSQL database,\n"
    "postgresql://user@host:port/dbname (the password from ~/.pgpass, never in the URI).\n"
    "DATE texts are dd.MM.yyyy. Errors go to stderr with a non-zero exit code.\n"
    "zelor-cli --version shows the program's version.\n";

// Under su, runuser, cron or ssh without a session there is no XDG_RUNTIME_DIR, and the
// offscreen platform names its fallback folder in a warning on every save: give it that
// folder (it creates it), so that stderr holds only what the program says.
void giveARuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const passwd* user = getpwuid(geteuid());
    const QString name = user ? QFile::decodeName(user->pw_name) : QString::number(geteuid());
    qputenv("XDG_RUNTIME_DIR",
            QFile::encodeName(QDir::tempPath() + QStringLiteral("/runtime-") + name));
}

} // namespace

int main(int argc, char** argv) {
    // Laying out and writing a report (PDF above all) or drawing a chart needs fonts, so a
    // command that saves one runs with Qt's display-less platform; the rest need no part of
    // the GUI.
    bool layout = false;
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--save", "--funnel", "--chart"}) {
            const size_t length = std::strlen(option);
            layout = layout || std::strcmp(argv[i], option) == 0 ||
                     (std::strncmp(argv[i], option, length) == 0 && argv[i][length] == '=');
        }
    std::unique_ptr<QCoreApplication> application;
    if (layout) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        giveARuntimeFolder();
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    zelor::keepNumbersOutOfTheLocale();
    zelor::installQtTranslations(*application);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return zelor::cli::fail(QStringLiteral("no command given (see zelor-cli --help)"));
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("zelor-cli %s\n",
                    qPrintable(zelor::readFileVersion(QCoreApplication::applicationFilePath())));
        return 0;
    }
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("demo"))
            return zelor::cli::demoCommand(args);
        if (command == QLatin1String("report"))
            return zelor::cli::reportCommand(args);
        if (command == QLatin1String("export"))
            return zelor::cli::exportCommand(args);
        if (command == QLatin1String("import"))
            return zelor::cli::importCommand(args);
        if (command == QLatin1String("quality"))
            return zelor::cli::qualityCommand(args);
        if (command == QLatin1String("monthly"))
            return zelor::cli::monthlyCommand(args);
        if (command == QLatin1String("server"))
            return zelor::cli::serverCommand(args);
        if (command == QLatin1String("population"))
            return zelor::cli::populationCommand(args);
        if (command == QLatin1String("rates"))
            return zelor::cli::ratesCommand(args);
        if (command == QLatin1String("life"))
            return zelor::cli::lifeCommand(args);
    } catch (const zelor::cli::UsageError& e) {
        return zelor::cli::fail(
            QStringLiteral("%1 (see zelor-cli %2 --help)").arg(e.message(), e.command()));
    } catch (const zelor::Error& e) {
        return zelor::cli::fail(e.message());
    } catch (const std::exception& e) {
        return zelor::cli::fail(QString::fromLocal8Bit(e.what()));
    }
    return zelor::cli::fail(
        QStringLiteral("unknown command «%1» (see zelor-cli --help)").arg(command));
}
