#include "export/ExportTables.h"

#include "export/DuplicateScan.h"
#include "platform/common/Error.h"
#include "platform/dbase/DbfTable.h"
#include "platform/dbase/HandOverTables.h"

#include <QDir>

namespace zelor {

using dbase::DbfTable;

namespace {

const QString NOMAKT = QStringLiteral("NOMAKT");
const QString FAMR = QStringLiteral("FAMR");
const QString NAMER = QStringLiteral("NAMER");
const QString OTCHR = QStringLiteral("OTCHR");
const QString POL = QStringLiteral("POL");
const QString DATAR = QStringLiteral("DATAR");
const QString DIAG1 = QStringLiteral("DIAG1");
const QString DIAG2 = QStringLiteral("DIAG2");
const QString DIAG3 = QStringLiteral("DIAG3");
const QString DIAG4 = QStringLiteral("DIAG4");
const QString DATARO = QStringLiteral("DATARO");
const QString VOZR = QStringLiteral("VOZR");
const QString TOWND = QStringLiteral("TOWND");
const QString MESTHMS = QStringLiteral("MESTHMS");
const QString NUMHM = QStringLiteral("NUMHM");
const QString NUMKM = QStringLiteral("NUMKM");
const QString NUMFM = QStringLiteral("NUMFM");
const QString DATEREG = QStringLiteral("DATEREG");
const QString PRIZ = QStringLiteral("PRIZ");
const QString TERR = QStringLiteral("TERR");
const QString LPU = QStringLiteral("LPU");

void setDate(DbfTable& t, const QString& field, const std::optional<QDate>& date) {
    if (date)
        t.setField(field, *date);
}

// An error row gets a date only when it lies after 30 December 1899, day 0 of the
// program's dates: day 0 and earlier mean no date.
void copyDateAfterDayZero(DbfTable& to, const DbfTable& from, const QString& field) {
    const QDate date = from.fieldAsDate(field);
    if (date.isValid() && date > QDate(1899, 12, 30))
        to.setField(field, date);
}

// A failing row leaves nothing behind: it is dropped, not posted by the next append.
template <typename Fill> void appendRow(DbfTable& t, Fill fill) {
    t.append();
    try {
        fill();
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
}

class ScanTable : public DuplicateScanTable {
public:
    ScanTable(DbfTable& all, DbfTable& errors) : m_all(all), m_errors(errors) {}
    void first() override { m_all.first(); }
    void next() override { m_all.next(); }
    void prior() override { m_all.prior(); }
    bool eof() const override { return m_all.eof(); }
    QString surname() const override { return m_all.fieldAsString(FAMR); }
    QString firstName() const override { return m_all.fieldAsString(NAMER); }
    QString patronymic() const override { return m_all.fieldAsString(OTCHR); }
    QDate birthDate() const override { return m_all.fieldAsDate(DATARO); }
    QDate certificateDate() const override { return m_all.fieldAsDate(DATEREG); }
    void markDuplicate() override { m_all.setField(PRIZ, 2); }
    void writeDuplicateErrorRow() override {
        appendRow(m_errors, [&] {
            m_errors.setField(NOMAKT, m_all.fieldAsInteger(NOMAKT));
            m_errors.setField(FAMR, m_all.fieldAsString(FAMR));
            m_errors.setField(NAMER, m_all.fieldAsString(NAMER));
            m_errors.setField(OTCHR, m_all.fieldAsString(OTCHR));
            copyDateAfterDayZero(m_errors, m_all, DATAR);
            copyDateAfterDayZero(m_errors, m_all, DATARO);
            copyDateAfterDayZero(m_errors, m_all, DATEREG);
            m_errors.setField(DIAG1, m_all.fieldAsString(DIAG1));
            m_errors.setField(DIAG2, m_all.fieldAsString(LPU));
            m_errors.setField(DIAG3, m_all.fieldAsString(TERR));
            m_errors.setField(DIAG4, reason::duplicate);
        });
    }

private:
    DbfTable& m_all;
    DbfTable& m_errors;
};

} // namespace

struct ExportTables::Impl {
    QString directory;
    DbfTable errors; // smert.dbf
    DbfTable all;    // smert1.DBF

    void reopenEmpty(DbfTable& t, dbase::HandOverTable which) {
        t.close();
        t.open(QDir(directory).filePath(dbase::handOverTableName(which)));
        t.checkFields(dbase::handOverFields(which));
        t.empty();
    }
};

ExportTables::ExportTables(QString directory) : d(std::make_unique<Impl>()) {
    d->directory = directory.isEmpty() ? dbase::plotDLocation() : std::move(directory);
}

ExportTables::~ExportTables() = default;

QString ExportTables::directory() const {
    return d->directory;
}

void ExportTables::emptyErrorTable() {
    d->reopenEmpty(d->errors, dbase::HandOverTable::ErrorList);
}

void ExportTables::emptyAllTable() {
    d->reopenEmpty(d->all, dbase::HandOverTable::AllRecords);
}

void ExportTables::writeErrorRow(const SourceRow& row, const RowNames& names,
                                 const QString& reason) {
    DbfTable& t = d->errors;
    appendRow(t, [&] {
        t.setField(NOMAKT, row.n);
        t.setField(FAMR, row.f1);
        t.setField(NAMER, row.f2);
        t.setField(OTCHR, row.f3);
        setDate(t, DATAR, row.r2);
        setDate(t, DATARO, row.r1);
        setDate(t, DATEREG, row.d1);
        t.setField(DIAG2, names.institution);
        t.setField(DIAG3, names.territory);
        t.setField(DIAG4, reason);
        t.setField(TOWND, row.s1);
        t.setField(MESTHMS, row.n1);
    });
}

void ExportTables::writeRow(const SourceRow& row, const RowNames& names, const CauseChoice& cause,
                            int status, const QString& mesthms) {
    const qint64 number = certificateNumber(row);
    const std::optional<int> sex = sexValue(row);
    DbfTable& t = d->all;
    appendRow(t, [&] {
        t.setField(NOMAKT, number);
        t.setField(FAMR, row.f1);
        t.setField(NAMER, row.f2);
        t.setField(OTCHR, row.f3);
        if (sex)
            t.setField(POL, *sex);
        setDate(t, DATAR, row.r2);
        t.setField(DIAG1, cause.code);
        t.setField(DIAG2, cause.causeText);
        t.setField(DIAG3, cause.otherTexts);
        t.setField(TERR, names.territory);
        t.setField(LPU, names.institution);
        setDate(t, DATARO, row.r1);
        t.setField(TOWND, names.residence);
        t.setField(MESTHMS, mesthms);
        t.setField(NUMHM, row.u12);
        t.setField(NUMKM, row.z2);
        t.setField(NUMFM, row.u13);
        setDate(t, DATEREG, row.d1);
        t.setField(PRIZ, status);
    });
}

void ExportTables::commit() {
    for (DbfTable* t : {&d->errors, &d->all}) {
        t->post();
        t->first();
    }
}

int ExportTables::scanDuplicates() {
    ScanTable table(d->all, d->errors);
    const int found = zelor::scanDuplicates(table);
    commit();
    return found;
}

int ExportTables::allRowCount() const {
    return d->all.recordCount();
}

int ExportTables::refillWithGoodRows(const std::function<void()>& perRow) {
    emptyErrorTable();
    DbfTable& from = d->all;
    DbfTable& to = d->errors;
    int count = 0;
    for (from.first(); !from.eof(); from.next()) {
        perRow();
        if (from.fieldAsInteger(PRIZ) != 0)
            continue;
        appendRow(to, [&] {
            to.setField(NOMAKT, from.fieldAsInteger(NOMAKT));
            to.setField(FAMR, from.fieldAsString(FAMR));
            to.setField(NAMER, from.fieldAsString(NAMER));
            to.setField(OTCHR, from.fieldAsString(OTCHR));
            to.setField(POL, from.fieldAsString(POL));
            to.setField(DATAR, from.fieldAsDate(DATAR));
            to.setField(DATARO, from.fieldAsDate(DATARO));
            to.setField(DATEREG, from.fieldAsDate(DATEREG));
            for (const QString* f :
                 {&DIAG1, &DIAG2, &DIAG3, &DIAG4, &TOWND, &MESTHMS, &NUMHM, &NUMKM, &NUMFM})
                to.setField(*f, from.fieldAsString(*f));
        });
        ++count;
    }
    to.post();
    to.first();
    to.close();
    return count;
}

dbase::DbfTable& ExportTables::errorTable() {
    return d->errors;
}
dbase::DbfTable& ExportTables::allTable() {
    return d->all;
}

void ExportTables::closeAllTable() {
    d->all.close();
}
void ExportTables::closeErrorTable() {
    d->errors.close();
}

} // namespace zelor
