#include "export/ExportSession.h"

#include "platform/common/Settings.h"

#include "db/Lookups.h"
#include "db/RecordContext.h"
#include "export/Checks.h"
#include "export/ExportTables.h"
#include "export/SourceRow.h"
#include "platform/common/Error.h"
#include "platform/common/OrderedPipeline.h"
#include "platform/common/Parallel.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/Query.h"
#include "platform/datasource/ReadSnapshot.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

namespace zelor {

namespace {

// ОКАТО does not change during a pass; each code is asked for once.
class TerritoryNames {
public:
    explicit TerritoryNames(Query& query) : m_query(query) {}
    QString byCode(const QString& code) {
        const auto found = m_cache.constFind(code);
        if (found != m_cache.constEnd())
            return *found;
        const QString name = territoryNameByCode(m_query, code);
        m_cache.insert(code, name);
        return name;
    }
    // The name for the code in a cell of the row; none for an empty code. A code stored as a
    // number is found by the number, without making its text each time.
    QString byCell(const RowCells& row, int column) {
        const RowCells::Cell& cell = row.cell(column);
        if (cell.type == RowCells::Cell::Integer && row.kindOf(column) != ColumnKind::YesNo) {
            const auto found = m_byNumber.constFind(cell.i);
            if (found != m_byNumber.constEnd())
                return *found;
            const QString name = byCode(row.field(column).asString());
            m_byNumber.insert(cell.i, name);
            return name;
        }
        const QString code = row.field(column).asString();
        return code.isEmpty() ? QString() : byCode(code);
    }

private:
    Query& m_query;
    QHash<QString, QString> m_cache;
    QHash<qint64, QString> m_byNumber;
};

// A pass at a time: the controls stay enabled while the window processes its messages.
class RunningPass {
public:
    explicit RunningPass(bool& flag) : m_flag(flag) {
        if (m_flag)
            throw Error(QStringLiteral("Выгрузка уже выполняется"));
        m_flag = true;
    }
    ~RunningPass() { m_flag = false; }
    RunningPass(const RunningPass&) = delete;
    RunningPass& operator=(const RunningPass&) = delete;

private:
    bool& m_flag;
};

// A row of the main query copied out of the stream, to be worked on while the stream reads on.
class CopiedRow : public RowCells {
public:
    QString databasePath() const override { return m_databasePath; }
    void takeColumns(const RowCells& from) {
        m_databasePath = from.databasePath();
        m_columns.clear();
        for (int c = 0; c < from.fieldCount(); ++c) {
            Column column;
            column.name = from.fieldName(c);
            column.folded = column.name.toCaseFolded();
            column.kind = from.kindOf(c);
            m_columns.push_back(column);
        }
        m_current.assign(m_columns.size(), Cell{});
    }
    void copyCells(const RowCells& from) {
        size_t total = 0;
        for (size_t c = 0; c < m_current.size(); ++c) {
            const Cell& cell = from.cell(int(c));
            if (cell.type == Cell::Text)
                total += cell.n;
        }
        m_bytes.resize(total);
        size_t at = 0;
        for (size_t c = 0; c < m_current.size(); ++c) {
            Cell cell = from.cell(int(c));
            if (cell.type == Cell::Text && cell.n > 0) {
                std::memcpy(m_bytes.data() + at, cell.s, cell.n);
                cell.s = m_bytes.data() + at;
                at += cell.n;
            }
            m_current[c] = cell;
        }
    }

private:
    QString m_databasePath;
    std::vector<char> m_bytes;
};

// What the reading side knows of a row besides its cells: the territory names it looked up
// (or why the look-up failed, to be raised at the moment the row would have made it); then
// what the checking side made of it for the writing side.
struct PassItem {
    CopiedRow row;
    QString residence, locality;
    std::exception_ptr residenceError, localityError;

    SourceRow source;
    SourceCause cause;
    QStringList reasons;
    qint64 certificate = 0;
    std::optional<int> sex;
    QString address;
    bool hasAddress = false;
    EncodedTexts texts;
    // A failure before the row's error rows are written, and one after them.
    std::exception_ptr beforeChecks, afterChecks;
};

// The rows of a pass go from the reading side to the checking and writing sides in batches.
struct PassBatch {
    static constexpr size_t kRows = 512;
    std::vector<PassItem> items;
    size_t size = 0;
};
using PassPipeline = OrderedPipeline<PassBatch>;

// A stage's work on each row of a batch.
PassPipeline::Work eachRow(std::function<void(PassItem&)> work) {
    return [work = std::move(work)](PassBatch& batch, size_t) {
        for (size_t i = 0; i < batch.size; ++i)
            work(batch.items[i]);
    };
}

} // namespace

ExportSession::ExportSession(ExportView& view, ExportQueries queries, QString tablesDirectory,
                             TimeOfDayClock clock)
    : m_view(view), m_queries(queries), m_tablesDirectory(std::move(tablesDirectory)),
      m_clock(std::move(clock)) {}

ExportSession::~ExportSession() = default;

ExportTables& ExportSession::tables() {
    if (!m_tables)
        m_tables = std::make_unique<ExportTables>(m_tablesDirectory);
    return *m_tables;
}

QString ExportSession::errorWorkbookPath() {
    return besideProgram(QStringLiteral("Ошибки.xls"));
}

QString ExportSession::elapsedText() const {
    return elapsedCaption(m_start, m_clock());
}

namespace {

// A hand-over is one region's records: a server database of several regions is exported
// only with one of them chosen.
void requireOneRegion(Database& source) {
    PgClient* server = source.postgres();
    if (!server || server->region())
        return;
    const QStringList regions = serverRegions(*server);
    if (regions.size() < 2)
        return;
    QStringList names;
    for (const QString& region : regions)
        names << (region.isEmpty() ? QStringLiteral("«-» (записи, загруженные без --region)")
                                   : QStringLiteral("«%1»").arg(region));
    throw Error(QStringLiteral("База данных на сервере %1 хранит записи нескольких регионов: %2. "
                               "Выгрузка для передачи — записи одного региона: выберите его "
                               "настройкой ZELOR_REGION (в окружении или в zelor.conf), "
                               "например ZELOR_REGION=%3")
                    .arg(source.path(), names.join(QLatin1String(", ")),
                         regionSettingText(regions.last())));
}

} // namespace

void ExportSession::activate() {
    if (m_running)
        return;
    requireOneRegion(m_queries.records.connection().ensureOpen());
    m_recordCount = countRecords(m_queries.records);
    m_view.setRecordCountCaption(recordCountCaption(m_recordCount));
    m_view.setProgressRange(int(qMin<qint64>(m_recordCount, INT_MAX)));
    tables().emptyTables();
}

void ExportSession::startPass() {
    m_start = m_clock();
    m_view.showElapsed();
    m_view.setTimerEnabled(true);
    m_view.setProgressVisible(true);
}

namespace {

// The sort of the main query's rows, the larger part of reading them, on helper threads;
// the connection's other statements keep sorting on one.
class SorterThreads {
public:
    explicit SorterThreads(sqlite3* db) : m_db(db) {
        if (!m_db)
            return;
        const unsigned helpers = sorterHelperThreads();
        execSql(m_db, QByteArray("PRAGMA threads = " + QByteArray::number(helpers)).constData());
    }
    ~SorterThreads() {
        if (m_db)
            sqlite3_exec(m_db, "PRAGMA threads = 0", nullptr, nullptr, nullptr);
    }
    SorterThreads(const SorterThreads&) = delete;
    SorterThreads& operator=(const SorterThreads&) = delete;

private:
    sqlite3* m_db;
};

} // namespace

// The main query's rows are read one after another, never held all at once, while another
// thread checks and writes the rows read before. A value that does not convert is reported
// with the file and the record it is in.
int ExportSession::checkPass(bool finalRows) {
    Query& q1 = m_queries.records;
    q1.close();
    q1.clearSql();
    Database& source = q1.connection().ensureOpen();
    const bool sqlite = source.handle() != nullptr;
    // The main query and the names looked up for its rows read one snapshot.
    const ReadSnapshot snapshot(q1.connection());
    QStringList lines = mainQueryLines();
    // A sorter on several threads (SQLite's, a server's) leaves rows of equal keys in no
    // fixed order; the row ids keep them in stored order, as one thread does: a record's
    // rows joined with the lookup rows of one code come in the lookup tables' order.
    lines.back() += QStringLiteral(", medbase.rowid, СправУчр.rowid, ОКАТО.rowid");
    for (const QString& line : lines)
        q1.addSql(line);
    const SorterThreads sorterThreads(sqlite ? source.handle() : nullptr);
    RowStream rows(q1.connection());
    rows.setSql(q1.sql());
    rows.open();

    ExportTables& out = tables();
    out.beginPass(finalRows);
    const RowTextEncoder encoder = out.rowTextEncoder();
    TerritoryNames residences(m_queries.residenceNames);
    TerritoryNames localities(m_queries.localityNames);
    const DeathRecordReader reader(rows);
    requireSourceColumns(reader);
    const int u8 = reader.column(DeathRecordReader::U8);
    const int u10 = reader.column(DeathRecordReader::U10);
    // Checking a row changes nothing; what fails is kept with the row and raised by the
    // writing side in the row's turn.
    auto check = [&](PassItem& item) {
        std::exception_ptr* failure = &item.beforeChecks;
        item.beforeChecks = item.afterChecks = nullptr;
        try {
            const DeathRecordReader from = reader.on(item.row);
            readSourceRow(from, item.source);
            if (item.residenceError)
                std::rethrow_exception(item.residenceError);
            readSourceCause(from, item.cause);
            item.reasons = failedChecks(checkFacts(item.source, item.cause));
            failure = &item.afterChecks;
            if (item.localityError)
                std::rethrow_exception(item.localityError);
            // MESTHMS is u11 as it is unless the locality's name goes before it.
            item.hasAddress = item.source.hasLocality && item.locality != item.residence;
            if (item.hasAddress)
                item.address = localityAddress(item.locality, item.residence,
                                               from.text(DeathRecordReader::U11));
            item.certificate = certificateNumber(item.source);
            item.sex = sexValue(item.source);
            encoder.encode(item.source, item.cause, item.residence,
                           item.hasAddress ? &item.address : nullptr, item.texts);
        } catch (const ValueError& e) {
            *failure = std::make_exception_ptr(recordValueError(item.row, e));
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    int errors = 0;
    auto write = [&](PassItem& item) {
        if (item.beforeChecks)
            std::rethrow_exception(item.beforeChecks);
        try {
            for (const QString& reason : item.reasons)
                out.writeErrorRow(item.source, reason);
            errors += int(item.reasons.size());
            if (item.afterChecks)
                std::rethrow_exception(item.afterChecks);
            const int status = item.reasons.isEmpty() ? 0 : 1;
            out.writeRow(item.source, item.texts, item.certificate, item.sex, status);
        } catch (const ValueError& e) {
            throw recordValueError(item.row, e);
        }
    };

    // This thread reads the main query and looks up names (the connection stays on it);
    // checking, the larger part of the work, runs on a few threads; one writes the tables,
    // taking the rows in the order they were read.
    const size_t checkers = checkerThreads();
    std::vector<PassBatch> batches(2 * (checkers + 1) + 2);
    for (PassBatch& batch : batches) {
        batch.items.resize(PassBatch::kRows);
        for (PassItem& item : batch.items)
            item.row.takeColumns(rows);
    }
    const auto read = [&](PassPipeline::Feed& feed) {
        PassBatch* batch = nullptr;
        try {
            while (rows.next()) {
                m_view.stepProgress();
                if (!batch) {
                    batch = &feed.next();
                    batch->size = 0;
                }
                PassItem& item = batch->items[batch->size];
                item.row.copyCells(rows);
                item.residence.clear();
                item.locality.clear();
                item.residenceError = item.localityError = nullptr;
                try {
                    item.residence = residences.byCell(rows, u8);
                } catch (...) {
                    item.residenceError = std::current_exception();
                }
                try {
                    item.locality = localities.byCell(rows, u10);
                } catch (...) {
                    item.localityError = std::current_exception();
                }
                if (++batch->size == PassBatch::kRows) {
                    feed.push();
                    batch = nullptr;
                }
            }
        } catch (...) {
            // The rows read before the failing one are written first; a failure among
            // them comes first.
            if (batch)
                feed.push();
            throw;
        }
        if (batch)
            feed.push();
    };
    PassPipeline::run(batches, read, {{eachRow(check), checkers}, {eachRow(write), 1}});
    out.commit();
    return errors;
}

void ExportSession::runErrorReportPass() {
    const RunningPass running(m_running);
    m_errorCount = 0;
    m_exportedCount = 0;
    try {
        errorReportPass();
    } catch (...) {
        // The good rows gathered beside smert.dbf go with a pass that fails before they
        // take its place: nothing of it is left in the hand-over folder.
        tables().dropFinalRows();
        throw;
    }
}

void ExportSession::errorReportPass() {
    startPass();
    int errors = checkPass(true);
    errors += tables().scanDuplicates();
    m_errorCount = errors;

    m_view.setTimerEnabled(false);
    m_view.showMessage(QStringLiteral("Ошибочных записей - ") + QString::number(errors) +
                       QStringLiteral(". Эти записи не выгружаются!!!"));
    try {
        m_view.showErrorList(tables());
    } catch (const MissingFileError& e) {
        // The hand-over does not need the printed list: the user hears why there is none.
        m_view.showMessage(e.message());
    }

    m_view.setProgressVisible(false);
    m_view.setProgressRange(tables().allRowCount());
    m_view.setProgressVisible(true);
    m_exportedCount = tables().refillWithGoodRows([this] { m_view.stepProgress(); });
    m_view.setProgressVisible(false);
    m_view.showMessage(QStringLiteral("Выгружено записей - ") + QString::number(m_exportedCount));
    m_view.closeWindow();
}

void ExportSession::runHiddenPass() {
    const RunningPass running(m_running);
    startPass();
    checkPass(false);
    tables().scanDuplicates();
    tables().closeAllTable();
    tables().closeErrorTable();
    m_view.setTimerEnabled(true);
    m_view.showMessage(QStringLiteral("Готово"));
    m_view.openErrorWorkbook(errorWorkbookPath());
    m_view.closeWindow();
    m_view.endProgram();
}

} // namespace zelor
