#include "export/ExportSession.h"

#include "platform/common/Settings.h"

#include "db/Lookups.h"
#include "db/RecordContext.h"
#include "export/Checks.h"
#include "export/ExportTables.h"
#include "export/SourceRow.h"
#include "platform/common/Error.h"
#include "platform/datasource/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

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

private:
    Query& m_query;
    QHash<QString, QString> m_cache;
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

void ExportSession::activate() {
    if (m_running)
        return;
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

// A value that does not convert is reported with the file and the record it is in.
int ExportSession::checkPass(bool finalRows) try {
    Query& q1 = m_queries.records;
    q1.close();
    q1.clearSql();
    for (const QString& line : mainQueryLines())
        q1.addSql(line);
    q1.open();

    ExportTables& out = tables();
    out.beginPass(finalRows);
    TerritoryNames residences(m_queries.residenceNames);
    TerritoryNames localities(m_queries.localityNames);
    const SourceRowReader reader(q1);
    SourceRow row;
    int errors = 0;
    for (q1.first(); !q1.eof(); q1.next()) {
        m_view.stepProgress();
        reader.read(row);
        RowNames names;
        if (!row.u1.isEmpty())
            names.institution = row.lpu;
        if (!row.u2.isEmpty())
            names.territory = row.ter;
        if (!row.u8.isEmpty())
            names.residence = residences.byCode(row.u8);

        CauseChoice cause = chooseCause(row.causes);
        const CheckedNames checked{row.f1, row.f2, row.f3, row.r1.has_value()};
        const QStringList reasons = failedChecks(checked, cause.code);
        for (const QString& reason : reasons)
            out.writeErrorRow(row, names, reason);
        errors += int(reasons.size());
        const int status = reasons.isEmpty() ? 0 : 1;
        cause.code = cutFillerX(cause.code);

        QString mesthms = row.u11;
        if (!row.u10.isEmpty())
            mesthms = localityAddress(localities.byCode(row.u10), names.residence, row.u11);
        out.writeRow(row, names, cause, status, mesthms);
    }
    out.commit();
    return errors;
} catch (const ValueError& e) {
    throw recordValueError(m_queries.records, e);
}

void ExportSession::runErrorReportPass() {
    const RunningPass running(m_running);
    m_errorCount = 0;
    m_exportedCount = 0;
    startPass();
    int errors = checkPass(true);
    errors += tables().scanDuplicates();
    m_errorCount = errors;

    m_queries.records.first();
    m_view.setTimerEnabled(false);
    m_view.showMessage(QStringLiteral("Ошибочных записей - ") + QString::number(errors) +
                       QStringLiteral(". Эти записи не выгружаются!!!"));
    m_view.showErrorList(tables());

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
