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

using Field = DbfTable::Field;

// Fields of a hand-over table, found once per file.
struct Fields {
    Field NOMAKT, FAMR, NAMER, OTCHR, POL, DATAR, DIAG1, DIAG2, DIAG3, DIAG4, DATARO, TOWND,
        MESTHMS, NUMHM, NUMKM, NUMFM, DATEREG, PRIZ, TERR, LPU;

    explicit Fields(const DbfTable& t) {
        NOMAKT = t.field(zelor::NOMAKT);
        FAMR = t.field(zelor::FAMR);
        NAMER = t.field(zelor::NAMER);
        OTCHR = t.field(zelor::OTCHR);
        POL = t.field(zelor::POL);
        DATAR = t.field(zelor::DATAR);
        DIAG1 = t.field(zelor::DIAG1);
        DIAG2 = t.field(zelor::DIAG2);
        DIAG3 = t.field(zelor::DIAG3);
        DIAG4 = t.field(zelor::DIAG4);
        DATARO = t.field(zelor::DATARO);
        TOWND = t.field(zelor::TOWND);
        MESTHMS = t.field(zelor::MESTHMS);
        NUMHM = t.field(zelor::NUMHM);
        NUMKM = t.field(zelor::NUMKM);
        NUMFM = t.field(zelor::NUMFM);
        DATEREG = t.field(zelor::DATEREG);
        PRIZ = t.findField(zelor::PRIZ);
        TERR = t.findField(zelor::TERR);
        LPU = t.findField(zelor::LPU);
    }
};

// An error row gets a date only when it lies after 30 December 1899, day 0 of the
// program's dates: day 0 and earlier mean no date.
void copyDateAfterDayZero(DbfTable& to, Field t, const DbfTable& from, Field f) {
    const QDate date = from.fieldAsDate(f);
    if (date.isValid() && date > QDate(1899, 12, 30))
        to.setField(t, date);
}

// A duplicate error row (smert.dbf) from the current row of smert1.DBF.
void writeDuplicateErrorRow(DbfTable& to, const Fields& tf, const DbfTable& from,
                            const Fields& ff) {
    appendRow(to, [&] {
        to.setField(tf.NOMAKT, from.fieldAsInteger(ff.NOMAKT));
        to.setField(tf.FAMR, from.fieldAsString(ff.FAMR));
        to.setField(tf.NAMER, from.fieldAsString(ff.NAMER));
        to.setField(tf.OTCHR, from.fieldAsString(ff.OTCHR));
        copyDateAfterDayZero(to, tf.DATAR, from, ff.DATAR);
        copyDateAfterDayZero(to, tf.DATARO, from, ff.DATARO);
        copyDateAfterDayZero(to, tf.DATEREG, from, ff.DATEREG);
        to.setField(tf.DIAG1, from.fieldAsString(ff.DIAG1));
        to.setField(tf.DIAG2, from.fieldAsString(ff.LPU));
        to.setField(tf.DIAG3, from.fieldAsString(ff.TERR));
        to.setField(tf.DIAG4, reason::duplicate);
    });
}

void setText(DbfTable& t, Field field, const SourceText& text) {
    if (text.viaText)
        t.setField(field, text.text);
    else
        t.setFieldUtf8(field, text.bytes.s, text.bytes.n);
}

void setDate(DbfTable& t, Field field, const std::optional<QDate>& date) {
    if (date)
        t.setField(field, *date);
}

// A final row (smert.dbf) from the current row of smert1.DBF. Where both tables store a
// field alike its bytes are copied: the value read and written again gives the same bytes.
void fillFinalRow(DbfTable& to, const Fields& tf, const DbfTable& from, const Fields& ff) {
    const auto alike = [&](Field t, Field f) { return to.storesAlike(t, from, f); };
    if (alike(tf.NOMAKT, ff.NOMAKT) && !from.fieldIsBlank(ff.NOMAKT))
        to.copyBytes(tf.NOMAKT, from, ff.NOMAKT);
    else
        to.setField(tf.NOMAKT, from.fieldAsInteger(ff.NOMAKT));
    const std::pair<Field, Field> texts[] = {
        {tf.FAMR, ff.FAMR},   {tf.NAMER, ff.NAMER},     {tf.OTCHR, ff.OTCHR}, {tf.POL, ff.POL},
        {tf.DIAG1, ff.DIAG1}, {tf.DIAG2, ff.DIAG2},     {tf.DIAG3, ff.DIAG3}, {tf.DIAG4, ff.DIAG4},
        {tf.TOWND, ff.TOWND}, {tf.MESTHMS, ff.MESTHMS}, {tf.NUMHM, ff.NUMHM}, {tf.NUMKM, ff.NUMKM},
        {tf.NUMFM, ff.NUMFM},
    };
    for (const auto& [t, f] : texts) {
        if (alike(t, f))
            to.copyBytes(t, from, f);
        else
            to.setField(t, from.fieldAsString(f));
    }
    for (const auto& [t, f] :
         {std::pair{tf.DATAR, ff.DATAR}, {tf.DATARO, ff.DATARO}, {tf.DATEREG, ff.DATEREG}}) {
        if (alike(t, f))
            to.copyBytes(t, from, f);
        else
            to.setField(t, from.fieldAsDate(f));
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

    // The repeated-person rule, applied to each row of smert1.DBF as it is written.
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
    void takeRowsBefore();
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
    d->rule = DuplicateRule();
    d->duplicates = 0;
    d->duplicateRows.clear();
    d->finalCount = 0;
    d->finalWaiting = false;
    if (!d->all.isOpen())
        return; // writing a row says so
    if (finalRows && d->errors.isOpen()) {
        d->finals.createBeside(d->errors);
        d->fieldsOf(d->finalFields, d->finals);
    }
    d->takeRowsBefore();
}

// Rows that a pass before this one left in smert1.DBF (one that ended in an error, in the
// same opening of the window) are the first rows of this pass: the rule and the final rows
// take them as they are stored, before the rows this pass writes.
void ExportTables::Impl::takeRowsBefore() {
    if (all.recordCount() == 0)
        return;
    const Fields& f = fieldsOf(allFields, all);
    if (!f.PRIZ)
        all.field(PRIZ); // says that it is missing
    for (int row = 0, rows = all.recordCount(); row < rows; ++row) {
        all.moveTo(row);
        applyRule(int(all.fieldAsInteger(f.PRIZ)));
    }
}

void ExportTables::writeErrorRow(const SourceRow& row, const QString& reason) {
    DbfTable& t = d->errors;
    const Fields& f = d->fieldsOf(d->errorFields, t);
    appendRow(t, [&] {
        t.setField(f.NOMAKT, row.n);
        setText(t, f.FAMR, row.f1);
        setText(t, f.NAMER, row.f2);
        setText(t, f.OTCHR, row.f3);
        setDate(t, f.DATAR, row.r2);
        setDate(t, f.DATARO, row.r1);
        setDate(t, f.DATEREG, row.d1);
        setText(t, f.DIAG2, row.institution);
        setText(t, f.DIAG3, row.territory);
        t.setField(f.DIAG4, reason);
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
    encoder.m_codePage = &t.codePage();
    // The fields were checked when the table was opened; one that is not there (or not a
    // character field) fails when the row is written, as a text set into it would.
    for (int k = 0; k < EncodedTexts::Count; ++k) {
        const Field field = t.findField(QLatin1String(kTextFieldNames[k]));
        if (!field || t.spec(field).kind != dbase::FieldKind::Character)
            continue;
        encoder.m_width[size_t(k)] = t.spec(field).width;
        encoder.m_total += t.spec(field).width;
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

void ExportTables::writeRow(const SourceRow& row, const EncodedTexts& texts, qint64 certificate,
                            std::optional<int> sex, int status) {
    DbfTable& t = d->all;
    const Fields& f = d->fieldsOf(d->allFields, t);
    if (!f.PRIZ || !f.TERR || !f.LPU)
        throw Error(QStringLiteral("Таблица %1: нет поля %2")
                        .arg(t.tableName(), !f.PRIZ   ? PRIZ
                                            : !f.TERR ? TERR
                                                      : LPU));
    const auto put = [&](Field field, EncodedTexts::Field k) {
        t.setFieldEncoded(field, texts.bytes.data() + texts.at[k], texts.size[k]);
    };
    using F = EncodedTexts;
    appendRow(t, [&] {
        t.setField(f.NOMAKT, certificate);
        put(f.FAMR, F::FAMR);
        put(f.NAMER, F::NAMER);
        put(f.OTCHR, F::OTCHR);
        if (sex)
            t.setField(f.POL, *sex);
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
        t.setField(f.PRIZ, status);
    });
    d->applyRule(status);
}

namespace {

// smert1.DBF as the rule meets it row by row while it is written: the row just written is
// the current one. A repeat's error rows are remembered, to be written after the pass; the
// final row of a row marked as a repeat is dropped.
class WrittenRows : public DuplicateScanTable {
public:
    WrittenRows(DbfTable& all, const Fields& f, std::vector<int>& errorRows,
                const std::function<void()>& dropWaitingFinal)
        : m_all(all), m_f(f), m_errorRows(errorRows), m_dropWaitingFinal(dropWaitingFinal),
          m_current(all.recordIndex()) {}
    int status = -1; // 2 once the current row is marked

    void first() override {}
    void next() override { m_all.moveTo(m_all.recordIndex() + 1); }
    void prior() override { m_all.moveTo(m_all.recordIndex() - 1); }
    bool eof() const override { return false; }
    QString surname() const override { return m_all.fieldAsString(m_f.FAMR); }
    QString firstName() const override { return m_all.fieldAsString(m_f.NAMER); }
    QString patronymic() const override { return m_all.fieldAsString(m_f.OTCHR); }
    QDate birthDate() const override { return m_all.fieldAsDate(m_f.DATARO); }
    QDate certificateDate() const override { return m_all.fieldAsDate(m_f.DATEREG); }
    void markDuplicate() override {
        m_all.setField(m_f.PRIZ, 2);
        if (m_all.recordIndex() == m_current) {
            m_all.post();
            status = 2;
        } else {
            m_dropWaitingFinal();
        }
    }
    void writeDuplicateErrorRow() override { m_errorRows.push_back(m_all.recordIndex()); }

private:
    DbfTable& m_all;
    const Fields& m_f;
    std::vector<int>& m_errorRows;
    const std::function<void()>& m_dropWaitingFinal;
    const int m_current;
};

} // namespace

// The row just written (or taken from before) is the current row of smert1.DBF; the rule
// reads it as stored. Its final row waits until the next row has been seen.
void ExportTables::Impl::applyRule(int status) {
    const std::function<void()> dropWaitingFinal = [&] {
        if (finalWaiting) {
            finals.cancel();
            finalWaiting = false;
        }
    };
    WrittenRows rows(all, *allFields, duplicateRows, dropWaitingFinal);
    if (scanRow(rule, rows))
        ++duplicates;
    if (rows.status >= 0)
        status = rows.status;
    if (!finals.isOpen())
        return;
    if (finalWaiting) {
        finals.post();
        ++finalCount;
        finalWaiting = false;
    }
    if (status == 0) {
        finals.append();
        fillFinalRow(finals, *finalFields, all, *allFields);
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
    if (duplicateRows.empty())
        return;
    const Fields& ef = fieldsOf(errorFields, errors);
    const Fields& af = fieldsOf(allFields, all);
    for (const int row : duplicateRows) {
        all.moveTo(row);
        writeDuplicateErrorRow(errors, ef, all, af);
    }
}

int ExportTables::scanDuplicates() {
    d->writeDuplicateRows();
    commit();
    return d->duplicates;
}

int ExportTables::allRowCount() const {
    return d->all.recordCount();
}

int ExportTables::refillWithGoodRows(const std::function<void()>& perRow) {
    DbfTable& to = d->errors;
    to.requireOpen();
    try {
        keepPreviousExport({&to});
        d->finals.moveOver(to);
    } catch (...) {
        d->finals.discard();
        throw;
    }
    d->errorFields.reset();
    for (int i = 0, n = d->all.recordCount(); i < n; ++i)
        perRow();
    d->all.first();
    return d->finalCount;
}

void ExportTables::dropFinalRows() {
    d->finals.discard();
    d->finalFields.reset();
    d->finalWaiting = false;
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
