/*
 * Writes a pass into two dBASE tables, smert1.DBF for all records and smert.dbf for errors, and at
 * the end replaces the errors with the good rows. emptyTables opens and clears both, beginPass
 * resets the state of the pass, writeErrorRow and writeRow add rows, commit flushes them,
 * scanDuplicates adds the duplicate errors and refillWithGoodRows comes last. If smert1.DBF is
 * empty when the pass begins, the duplicate rule runs as rows are written and good rows can gather
 * in a third table; otherwise the stored rows are walked again for both jobs.
 */
#include "export/ExportTables.h"

#include "export/DuplicateScan.h"
#include "export/PreviousExports.h"
#include "platform/common/Error.h"
#include "platform/dbase/CodePage.h"
#include "platform/dbase/DbfTable.h"
#include "platform/dbase/HandOverTables.h"

#include <QDir>
#include <iterator>
#include <optional>
#include <vector>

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

// An error row gets a date only when it lies after 30 December 1899, day 0 of the
// program's dates: day 0 and earlier mean no date.
void copyDateAfterDayZero(DbfTable& to, const DbfTable& from, const QString& field) {
    const QDate date = from.fieldAsDate(field);
    // An invalid date, or one up to 30 December 1899, leaves the field as append made it; 31
    // December 1899 is the first date copied.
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

// Lets the scan work on the real tables: moves, reads and marks go to m_all, error rows to
// m_errors. Both are held by reference and must outlive it.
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
            // An error row has the institution in DIAG2, the territory in DIAG3 and the reason in
            // DIAG4, as writeErrorRow has them; in smert1.DBF, DIAG2 and DIAG3 hold texts of the
            // cause.
            m_errors.setField(DIAG2, m_all.fieldAsString(LPU));
            m_errors.setField(DIAG3, m_all.fieldAsString(TERR));
            m_errors.setField(DIAG4, reason::duplicate);
        });
    }

private:
    DbfTable& m_all;
    DbfTable& m_errors;
};

// Fields of a hand-over table by index, found once per file.
struct Fields {
    int NOMAKT = -1, FAMR = -1, NAMER = -1, OTCHR = -1, POL = -1, DATAR = -1, DIAG1 = -1,
        DIAG2 = -1, DIAG3 = -1, DIAG4 = -1, DATARO = -1, TOWND = -1, MESTHMS = -1, NUMHM = -1,
        NUMKM = -1, NUMFM = -1, DATEREG = -1, PRIZ = -1, TERR = -1, LPU = -1;

    explicit Fields(const DbfTable& t) {
        NOMAKT = t.requireFieldIndex(zelor::NOMAKT);
        FAMR = t.requireFieldIndex(zelor::FAMR);
        NAMER = t.requireFieldIndex(zelor::NAMER);
        OTCHR = t.requireFieldIndex(zelor::OTCHR);
        POL = t.requireFieldIndex(zelor::POL);
        DATAR = t.requireFieldIndex(zelor::DATAR);
        DIAG1 = t.requireFieldIndex(zelor::DIAG1);
        DIAG2 = t.requireFieldIndex(zelor::DIAG2);
        DIAG3 = t.requireFieldIndex(zelor::DIAG3);
        DIAG4 = t.requireFieldIndex(zelor::DIAG4);
        DATARO = t.requireFieldIndex(zelor::DATARO);
        TOWND = t.requireFieldIndex(zelor::TOWND);
        MESTHMS = t.requireFieldIndex(zelor::MESTHMS);
        NUMHM = t.requireFieldIndex(zelor::NUMHM);
        NUMKM = t.requireFieldIndex(zelor::NUMKM);
        NUMFM = t.requireFieldIndex(zelor::NUMFM);
        DATEREG = t.requireFieldIndex(zelor::DATEREG);
        // These three may be missing without an error here: the index is then negative, and
        // writeRow, which needs them, refuses the table.
        PRIZ = t.fieldIndex(zelor::PRIZ);
        TERR = t.fieldIndex(zelor::TERR);
        LPU = t.fieldIndex(zelor::LPU);
    }
};

void setText(DbfTable& t, int field, const SourceText& text) {
    if (text.viaText)
        t.setText(field, text.text);
    else
        t.setTextUtf8(field, text.bytes.s, text.bytes.n);
}

void setDate(DbfTable& t, int field, const std::optional<QDate>& date) {
    if (date)
        t.setDate(field, *date);
}

// A final row (smert.dbf) from the current row of smert1.DBF. Where both tables store a
// field alike its bytes are copied: the value read and written again gives the same bytes.
void fillFinalRow(DbfTable& to, const Fields& tf, const DbfTable& from, const Fields& ff) {
    const auto alike = [&](int t, int f) { return to.storesAlike(t, from, f); };
    // A blank NOMAKT is not copied as bytes; it is read as a number and written as that number.
    if (alike(tf.NOMAKT, ff.NOMAKT) && !from.fieldIsBlank(ff.NOMAKT))
        to.copyBytes(tf.NOMAKT, from, ff.NOMAKT);
    else
        to.setNumber(tf.NOMAKT, from.fieldAsInteger(NOMAKT));
    const std::pair<int, int> texts[] = {
        {tf.FAMR, ff.FAMR},   {tf.NAMER, ff.NAMER},     {tf.OTCHR, ff.OTCHR}, {tf.POL, ff.POL},
        {tf.DIAG1, ff.DIAG1}, {tf.DIAG2, ff.DIAG2},     {tf.DIAG3, ff.DIAG3}, {tf.DIAG4, ff.DIAG4},
        {tf.TOWND, ff.TOWND}, {tf.MESTHMS, ff.MESTHMS}, {tf.NUMHM, ff.NUMHM}, {tf.NUMKM, ff.NUMKM},
        {tf.NUMFM, ff.NUMFM},
    };
    for (const auto& [t, f] : texts) {
        if (alike(t, f))
            to.copyBytes(t, from, f);
        else
            to.setText(t, from.fieldAsString(from.fields()[f].name));
    }
    for (const auto& [t, f] :
         {std::pair{tf.DATAR, ff.DATAR}, {tf.DATARO, ff.DATARO}, {tf.DATEREG, ff.DATEREG}}) {
        if (alike(t, f))
            to.copyBytes(t, from, f);
        else
            to.setDate(t, from.fieldAsDate(from.fields()[f].name));
    }
}

} // namespace

struct ExportTables::Impl {
    QString directory;
    DbfTable errors; // smert.dbf
    DbfTable all;    // smert1.DBF
    // The good rows of the pass, gathered beside smert.dbf to take its place after the error
    // list has been shown.
    DbfTable finals;
    // Looked up on first use and valid only for the file they were found in, so a change of file
    // must reset them.
    std::optional<Fields> errorFields, allFields, finalFields;

    // The repeated-person rule applied while smert1.DBF is written.
    bool ruleInPass = false;
    // Carries the first row of a run from one writeRow to the next; beginPass replaces it, so no
    // run reaches over from an earlier pass.
    DuplicateRule rule;
    // Counts repeats, not error rows: each repeat puts two entries into duplicateRows.
    int duplicates = 0;
    // Rows of smert1.DBF that give a duplicate error row, in the order of the rows.
    std::vector<int> duplicateRows;
    int finalCount = 0;
    // The final row of the last row written waits: the next row may still mark it.
    bool finalWaiting = false;

    // Gathered rows that were not moved over smert.dbf are discarded with the object.
    ~Impl() { finals.discard(); }

    QString path(dbase::HandOverTable which) const {
        return QDir(directory).filePath(dbase::handOverTableName(which));
    }
    void reopen(DbfTable& t, dbase::HandOverTable which) {
        t.close();
        DbfTable::removeStaleFilesBeside(path(which));
        t.open(path(which));
        t.checkFields(dbase::handOverFields(which));
    }
    const Fields& fieldsOf(std::optional<Fields>& fields, const DbfTable& t) {
        if (!fields)
            fields.emplace(t);
        return *fields;
    }
    void forgetFields() {
        errorFields.reset();
        allFields.reset();
        finalFields.reset();
    }

    void applyRule(int status);
    void writeDuplicateRows();
};

ExportTables::ExportTables(QString directory) : d(std::make_unique<Impl>()) {
    d->directory = directory.isEmpty() ? dbase::plotDLocation() : std::move(directory);
}

ExportTables::~ExportTables() = default;

QString ExportTables::directory() const {
    return d->directory;
}

void ExportTables::emptyTables() {
    d->finals.discard();
    d->forgetFields();
    d->reopen(d->errors, dbase::HandOverTable::ErrorList);
    d->reopen(d->all, dbase::HandOverTable::AllRecords);
    // Has to come before the two empty() calls, while the tables still hold their old rows. Both
    // are open by now, so a failure to open the second leaves the first unemptied.
    keepPreviousExport({&d->errors, &d->all});
    d->errors.empty();
    d->all.empty();
}

void ExportTables::beginPass(bool finalRows) {
    d->finals.discard();
    d->forgetFields();
    // The rule knows only the rows it has seen in this pass, so it can stand in for the scan only
    // if smert1.DBF starts empty; with rows already there, scanDuplicates walks the whole table.
    d->ruleInPass = d->all.isOpen() && d->all.recordCount() == 0;
    d->rule = DuplicateRule();
    d->duplicates = 0;
    d->duplicateRows.clear();
    d->finalCount = 0;
    d->finalWaiting = false;
    if (d->ruleInPass && finalRows && d->errors.isOpen()) {
        d->finals.createBeside(d->errors);
        d->fieldsOf(d->finalFields, d->finals);
    }
}

// Called once per failed check, so a record that fails three checks gives three rows that differ
// only in DIAG4.
void ExportTables::writeErrorRow(const SourceRow& row, const QString& reason) {
    DbfTable& t = d->errors;
    const Fields& f = d->fieldsOf(d->errorFields, t);
    appendRow(t, [&] {
        t.setNumber(f.NOMAKT, row.n);
        setText(t, f.FAMR, row.f1);
        setText(t, f.NAMER, row.f2);
        setText(t, f.OTCHR, row.f3);
        setDate(t, f.DATAR, row.r2);
        setDate(t, f.DATARO, row.r1);
        setDate(t, f.DATEREG, row.d1);
        setText(t, f.DIAG2, row.institution);
        setText(t, f.DIAG3, row.territory);
        t.setText(f.DIAG4, reason);
        setText(t, f.TOWND, row.s1);
        setText(t, f.MESTHMS, row.n1);
    });
}

namespace {

// The order must be that of EncodedTexts::Field, because rowTextEncoder stores each width under
// the position here and encode reads it by the enum value. The assertion below compares the
// counts, not the order.
const char* const kTextFieldNames[] = {"FAMR",  "NAMER", "OTCHR", "DIAG1", "DIAG2",
                                       "DIAG3", "TERR",  "LPU",   "TOWND", "MESTHMS",
                                       "NUMHM", "NUMKM", "NUMFM"};
static_assert(std::size(kTextFieldNames) == EncodedTexts::Count);

} // namespace

RowTextEncoder ExportTables::rowTextEncoder() const {
    const DbfTable& t = d->all;
    RowTextEncoder encoder;
    if (!t.isOpen())
        return encoder; // writing the row says so
    // A pointer into the table, so the encoder must not be used after the table goes away.
    encoder.m_codePage = &t.codePage();
    // The fields were checked when the table was opened; one that is not there (or not a
    // character field) fails when the row is written, as a text set into it would.
    for (int k = 0; k < EncodedTexts::Count; ++k) {
        const int field = t.fieldIndex(QLatin1String(kTextFieldNames[k]));
        if (field < 0 || t.fields()[field].kind != dbase::FieldKind::Character)
            continue;
        encoder.m_width[size_t(k)] = t.fields()[field].width;
        encoder.m_total += t.fields()[field].width;
    }
    return encoder;
}

void RowTextEncoder::encode(const SourceRow& row, const SourceCause& cause,
                            const QString& residence, const QString* localityAddress,
                            EncodedTexts& out) const {
    out.bytes.resize(size_t(m_total));
    out.at.fill(0);
    out.size.fill(0);
    if (!m_codePage)
        return;
    int at = 0;
    const auto room = [&](EncodedTexts::Field k) {
        out.at[k] = at;
        return out.bytes.data() + at;
    };
    const auto done = [&](EncodedTexts::Field k, int n) {
        out.size[k] = n;
        // Moves on by the full width, not by n. With widths of 40 and 30, a first text of 5 bytes
        // has at 0 and size 5, and the second still starts at 40, so the slots add up to m_total.
        at += m_width[k];
    };
    const auto text = [&](EncodedTexts::Field k, QStringView value) {
        done(k, m_codePage->encode(value, room(k), m_width[k]));
    };
    const auto utf8 = [&](EncodedTexts::Field k, const char* s, qsizetype n) {
        char* to = room(k);
        // A negative result means the bytes were not encoded directly; the text then goes through
        // a QString into the same slot, so the offsets after it do not change.
        int written = m_codePage->encodeUtf8(s, n, to, m_width[k]);
        if (written < 0)
            written = m_codePage->encode(QString::fromUtf8(s, n), to, m_width[k]);
        done(k, written);
    };
    const auto source = [&](EncodedTexts::Field k, const SourceText& value) {
        if (value.viaText)
            text(k, value.text);
        else
            utf8(k, value.bytes.s, value.bytes.n);
    };
    using F = EncodedTexts;
    source(F::FAMR, row.f1);
    source(F::NAMER, row.f2);
    source(F::OTCHR, row.f3);
    text(F::DIAG1, cause.code);
    source(F::DIAG2, cause.causeText);
    if (cause.othersAreUtf8)
        utf8(F::DIAG3, cause.others.constData(), cause.others.size());
    else
        text(F::DIAG3, cause.othersText);
    source(F::TERR, row.territory);
    source(F::LPU, row.institution);
    text(F::TOWND, residence);
    if (localityAddress)
        text(F::MESTHMS, *localityAddress);
    else
        source(F::MESTHMS, row.u11);
    source(F::NUMHM, row.u12);
    source(F::NUMKM, row.z2);
    source(F::NUMFM, row.u13);
}

// The texts must come from an encoder made for this same table: setEncoded gets bytes already in
// its code page and cut to its widths.
void ExportTables::writeRow(const SourceRow& row, const EncodedTexts& texts, qint64 certificate,
                            std::optional<int> sex, int status) {
    DbfTable& t = d->all;
    const Fields& f = d->fieldsOf(d->allFields, t);
    // Checked before append, so a table without one of these fields has no row begun; the first
    // one missing in the order PRIZ, TERR, LPU is named.
    if (f.PRIZ < 0 || f.TERR < 0 || f.LPU < 0)
        throw Error(QStringLiteral("Таблица %1: нет поля %2")
                        .arg(t.tableName(), f.PRIZ < 0   ? PRIZ
                                            : f.TERR < 0 ? TERR
                                                         : LPU));
    const auto put = [&](int field, EncodedTexts::Field k) {
        t.setEncoded(field, texts.bytes.data() + texts.at[k], texts.size[k]);
    };
    using F = EncodedTexts;
    appendRow(t, [&] {
        t.setNumber(f.NOMAKT, certificate);
        put(f.FAMR, F::FAMR);
        put(f.NAMER, F::NAMER);
        put(f.OTCHR, F::OTCHR);
        if (sex)
            t.setNumber(f.POL, *sex);
        setDate(t, f.DATAR, row.r2);
        put(f.DIAG1, F::DIAG1);
        put(f.DIAG2, F::DIAG2);
        put(f.DIAG3, F::DIAG3);
        put(f.TERR, F::TERR);
        put(f.LPU, F::LPU);
        setDate(t, f.DATARO, row.r1);
        put(f.TOWND, F::TOWND);
        put(f.MESTHMS, F::MESTHMS);
        put(f.NUMHM, F::NUMHM);
        put(f.NUMKM, F::NUMKM);
        put(f.NUMFM, F::NUMFM);
        setDate(t, f.DATEREG, row.d1);
        t.setNumber(f.PRIZ, status);
    });
    if (d->ruleInPass)
        d->applyRule(status);
}

// The row just written is the current row of smert1.DBF; the rule reads it as stored.
void ExportTables::Impl::applyRule(int status) {
    const Fields& f = *allFields;
    DuplicateRule::Row stored;
    // Reading back from the table matters: surnames that differ only beyond the field's width are
    // equal here, just as they would be for a later scan.
    stored.surname = all.fieldAsString(FAMR);
    if (!stored.surname.isEmpty()) {
        stored.firstName = all.fieldAsString(NAMER);
        stored.patronymic = all.fieldAsString(OTCHR);
        stored.birthDate = all.fieldAsDate(DATARO);
        stored.certificateDate = all.fieldAsDate(DATEREG);
    }
    const DuplicateRule::Outcome outcome = rule.next(stored);
    const int current = all.recordIndex();
    if (outcome != DuplicateRule::Outcome::None) {
        ++duplicates;
        all.moveTo(current - 1);
        all.setNumber(f.PRIZ, 2);
        all.moveTo(current);
        // The rows are only noted here and written by scanDuplicates, after the errors of the
        // checks. Rows 4, 5 and 6 of one person note 4, 5, 5, 6, so row 5 gives two error rows, as
        // it does in the scan.
        duplicateRows.push_back(current - 1);
        duplicateRows.push_back(current);
        // The waiting final row can only belong to the row before this one, since each call
        // settles the old one before adding its own; that row now has PRIZ 2.
        if (finalWaiting) {
            finals.cancel();
            finalWaiting = false;
        }
        if (outcome == DuplicateRule::Outcome::RepeatWithSameCertificateDate) {
            all.setNumber(f.PRIZ, 2);
            all.post();
            // Keeps this row out of the final rows as well. After a plain Repeat the status stays
            // as it was, so a good last row of a run can still be exported.
            status = 2;
        }
    }
    if (!finals.isOpen())
        return;
    // The rule marks no row further back than the one before the current row, so a final row still
    // waiting at this point can no longer be withdrawn.
    if (finalWaiting) {
        finals.post();
        ++finalCount;
        finalWaiting = false;
    }
    // Take three good rows A, A, B, the two A with different certificate dates: the first A waits
    // and is cancelled, the second waits and is posted when B comes, and B is posted by commit, so
    // finalCount ends at 2.
    if (status == 0) {
        finals.append();
        fillFinalRow(finals, *finalFields, all, f);
        finalWaiting = true;
    }
}

void ExportTables::commit() {
    // The last row has no successor that could mark it, so its final row is posted here.
    // scanDuplicates calls commit again after the pass; nothing waits by then, and the call serves
    // to flush the duplicate error rows.
    if (d->finalWaiting) {
        d->finals.post();
        ++d->finalCount;
        d->finalWaiting = false;
    }
    for (DbfTable* t : {&d->errors, &d->all, &d->finals}) {
        if (!t->isOpen())
            continue;
        t->flush();
        t->first();
    }
}

void ExportTables::Impl::writeDuplicateRows() {
    ScanTable table(all, errors);
    for (const int row : duplicateRows) {
        all.moveTo(row);
        table.writeDuplicateErrorRow();
    }
}

int ExportTables::scanDuplicates() {
    int found = 0;
    if (d->ruleInPass) {
        d->writeDuplicateRows();
        found = d->duplicates;
    } else {
        ScanTable table(d->all, d->errors);
        // The member function hides the free one of the same name, hence the qualifier.
        found = zelor::scanDuplicates(table);
    }
    commit();
    return found;
}

int ExportTables::allRowCount() const {
    return d->all.recordCount();
}

int ExportTables::refillWithGoodRows(const std::function<void()>& perRow) {
    DbfTable& to = d->errors;
    DbfTable& from = d->all;
    keepPreviousExport({&to});
    if (d->finals.isOpen()) {
        d->finals.moveOver(to);
        // The indexes were found in the file that the gathered rows have just replaced.
        d->errorFields.reset();
        // No row is read here; the loop gives the caller as many steps as the slower way below,
        // one per row of smert1.DBF.
        for (int i = 0, n = from.recordCount(); i < n; ++i)
            perRow();
        from.first();
        return d->finalCount;
    }
    to.empty();
    const Fields& tf = d->fieldsOf(d->errorFields, to);
    const Fields& ff = d->fieldsOf(d->allFields, from);
    int count = 0;
    for (from.first(); !from.eof(); from.next()) {
        perRow();
        // PRIZ 1 is a row with failed checks and 2 a marked duplicate. Of ten rows with one 1 and
        // two 2, seven are copied, while perRow runs ten times.
        if (from.fieldAsInteger(PRIZ) != 0)
            continue;
        appendRow(to, [&] { fillFinalRow(to, tf, from, ff); });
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

// Writing needs emptyTables again after this, as it is what opens smert1.DBF; beginPass on the
// closed table leaves the rule off.
void ExportTables::closeAllTable() {
    d->all.close();
}
void ExportTables::closeErrorTable() {
    d->errors.close();
}

} // namespace zelor
