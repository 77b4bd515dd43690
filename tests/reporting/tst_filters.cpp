/*
 * Builds small reports in memory, writes them through the save formats and reads the results back
 * to check text, table structure, numbers, fills and file handling. The helpers at the top produce
 * one multi-page fixture, state what it should flow out as, and hold minimal CSV, workbook and RTF
 * readers made for these checks. The test class builds the fixture once and shares it among its
 * cases. Its cases also use the process-wide format registry, which has to be filled before a
 * lookup by extension can succeed. The failure cases may start this same executable again under
 * another user.
 */
#include "platform/common/Error.h"
#include "platform/reporting/CsvFilter.h"
#include "platform/reporting/PageRenderer.h"
#include "platform/reporting/ReportBuilder.h"
#include "platform/reporting/RtfFilter.h"
#include "platform/reporting/SaveFormat.h"
#include "tests/support/ZipEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <pugixml.hpp>
#include <unistd.h>

using namespace zelor;
using namespace zelor::reporting;

namespace {

using zelor::test::zipEntry;

// Shared by the fixture, by its expected contents and by the PDF check, so these stay in step when
// it changes. It has to be large enough for the table to run past one A5 page, which initTestCase
// verifies.
constexpr int kRows = 40;

// Row 2 carries a semicolon and double quotes, the two characters that force quoting in
// semicolon-delimited text. The other rows carry a number sign and the letter Ё in both cases, to
// exercise encodings beyond the basic Russian alphabet.
QString className(int i) {
    if (i == 2)
        return QStringLiteral("Болезни; органов \"дыхания\"");
    return QStringLiteral("Класс болезней №%1 (Ёё)").arg(i);
}

// Row 4 gives "007", digits that would lose their zeros if stored as a number, so the workbook
// must keep them as text. The other rows give 0, 1 or 2.
QString kids(int i) {
    return i == 4 ? QStringLiteral("007") : QString::number(i % 3);
}

// A report of a title, the period and a table long enough for several A5 pages, so that
// the flowing formats must leave out the repeated headers and the page footers.
PreparedReport fixture(const QString& columns = QStringLiteral("12:center * 20:right 20:right")) {
    // The period reaches the page through the [period] placeholder, so the second title line also
    // tests variable substitution.
    Variables v;
    v.set(QStringLiteral("period"), QStringLiteral("Период с 01.01.2024 по 31.12.2024"));
    QList<QStringList> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append({QString::number(i + 7), className(i), QString::number(i * 37), kids(i)});
    // The link is handed to buildReport by address, so it has to stay alive until that call
    // returns.
    const MemoryDataLink data({"N", "NAME", "TOTAL", "KIDS"}, rows);
    // The only %1 in the template is the columns line. The default leaves a star column that fills
    // the printable width; callers may pass fixed widths to get a narrower table.
    const QString text = QStringLiteral(R"(page A5 margins 10
font "DejaVu Sans" 9
footer right: Страница [#page] из [#pages]
text bold size 12 center: Смертность по классам
text center: [period]
table
columns %1
header bold center: Строка | Класс | Всего | Дети
band rows
row: [N] | [NAME] | [TOTAL] | [KIDS]
end
end
)")
                             .arg(columns);
    return buildReport(parseTemplate(text, QStringLiteral("fixture.frf")), v,
                       {{QStringLiteral("rows"), &data}})
        .value();
}

// What the flowing formats should hold: each title as a row of one cell, the header once, then the
// data. Data row i therefore sits at index i + 3, and the list has 43 entries for 40 rows.
QList<QStringList> expectedFlowRows() {
    QList<QStringList> out{{"Смертность по классам"},
                           {"Период с 01.01.2024 по 31.12.2024"},
                           {"Строка", "Класс", "Всего", "Дети"}};
    for (int i = 0; i < kRows; ++i)
        out.append({QString::number(i + 7), className(i), QString::number(i * 37), kids(i)});
    return out;
}

// RFC 4180 fields with the given delimiter; lines end in CR LF.
QList<QStringList> parseCsv(const QString& text, QChar delimiter) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote stands for one quote character. This test must come before the
            // closing-quote test, or the first of the pair would end the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == delimiter) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text[i + 1] == QLatin1Char('\n')) {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// The number flag is what separates a stored 42 from the text "42"; the text alone looks the same
// in both cases.
struct SheetCell {
    QString text;
    bool number = false;
};

// Cells of the first sheet by reference ("A1"), shared strings resolved; merged ranges.
bool readSheet(const QString& path, QMap<QString, SheetCell>& cells, QStringList& merges) {
    pugi::xml_document shared, sheet;
    const QByteArray sharedXml = zipEntry(path, "xl/sharedStrings.xml");
    const QByteArray sheetXml = zipEntry(path, "xl/worksheets/sheet1.xml");
    if (sheetXml.isEmpty() || !sheet.load_buffer(sheetXml.constData(), size_t(sheetXml.size())))
        return false;
    // Position in this list is the index that text cells refer to, so an entry must be appended
    // even when its text is empty.
    QStringList strings;
    if (!sharedXml.isEmpty() && shared.load_buffer(sharedXml.constData(), size_t(sharedXml.size())))
        for (pugi::xml_node si : shared.child("sst").children("si"))
            strings.append(QString::fromUtf8(si.child("t").text().get()));
    for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row"))
        for (pugi::xml_node c : row.children("c")) {
            SheetCell cell;
            const QString value = QString::fromUtf8(c.child("v").text().get());
            // Type "s" means that v holds an index into the shared strings, not the text itself.
            // QStringList::value gives an empty string for an index out of range instead of
            // asserting.
            if (QLatin1String(c.attribute("t").value()) == QLatin1String("s")) {
                cell.text = strings.value(value.toInt());
            } else if (!c.child("v").empty()) {
                // Any other cell with a v element is taken as a number, and its raw text is kept,
                // so the comparison is with the digits as written to the file.
                cell.text = value;
                cell.number = true;
            }
            cells.insert(QString::fromUtf8(c.attribute("r").value()), cell);
        }
    for (pugi::xml_node m : sheet.child("worksheet").child("mergeCells").children("mergeCell"))
        merges.append(QString::fromUtf8(m.attribute("ref").value()));
    return true;
}

// The rows and rowRightEdges lists grow together, one entry for each \row. The sections field
// counts \sect breaks, so a document of three sections gives 2.
struct RtfContent {
    QStringList paragraphs;
    QList<QStringList> rows;
    QList<int> rowRightEdges; // the last \cellx of each row, in twips
    int sections = 0;
};

// Enough of an RTF reader to get the text of the paragraphs and of the table cells back.
RtfContent readRtf(const QByteArray& rtf) {
    RtfContent out;
    QString text;
    QStringList row;
    bool inTable = false;
    int lastCellx = 0;
    QStringDecoder cp1251("windows-1251");
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        // The font table and the document information hold names that would otherwise be read as
        // body text. The inner loop counts braces and stops on the one that closes the group, and
        // the outer loop then steps past it.
        if (c == '{' && (rtf.mid(i, 9) == "{\\fonttbl" || rtf.mid(i, 6) == "{\\info")) {
            for (int depth = 0; i < rtf.size(); ++i) {
                depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
                if (depth == 0)
                    break;
            }
        } else if (c == '{' || c == '}' || c == '\r' || c == '\n') {
            // Braces only group formatting, and raw line ends mean nothing in RTF, so neither adds
            // to the text.
            continue;
        } else if (c == '\\') {
            const char next = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
            if (next == '\\' || next == '{' || next == '}') {
                text += QLatin1Char(next);
                ++i;
                continue;
            }
            if (next == '\'') {
                // Two hexadecimal digits give one byte in the Windows Cyrillic code page. The
                // sequence is four characters long: three are skipped here and the loop's own
                // increment takes the fourth.
                text += cp1251(QByteArray::fromHex(rtf.mid(i + 2, 2)));
                i += 3;
                continue;
            }
            // A control word is a run of letters, then an optional signed number, then an optional
            // single space. For \cellx7257 the word is cellx and the number 7257; without digits
            // the number is 0.
            qsizetype end = i + 1;
            while (end < rtf.size() && std::isalpha(uchar(rtf[end])))
                ++end;
            const QByteArray word = rtf.mid(i + 1, end - i - 1);
            qsizetype numberEnd = end;
            if (numberEnd < rtf.size() && rtf[numberEnd] == '-')
                ++numberEnd;
            while (numberEnd < rtf.size() && std::isdigit(uchar(rtf[numberEnd])))
                ++numberEnd;
            const int number = rtf.mid(end, numberEnd - end).toInt();
            // One space after a control word is its delimiter and not text, so it is swallowed; a
            // second space would be kept. Without a space, the position stays on the word's last
            // character because the loop adds one.
            i = numberEnd < rtf.size() && rtf[numberEnd] == ' ' ? numberEnd : numberEnd - 1;
            if (word == "u") {
                // RTF writes the code unit as a signed 16-bit number, so values above 32767 arrive
                // negative: -1 stands for 65535.
                text += QChar(ushort(number < 0 ? number + 65536 : number));
                ++i; // the fallback character
            } else if (word == "par") {
                // Text inside a table is claimed by \cell, so \par stores a paragraph only outside
                // one. Empty paragraphs are left out, which lets spacing paragraphs go unnoticed
                // by the tests.
                if (!inTable && !text.isEmpty())
                    out.paragraphs.append(text);
                text.clear();
            } else if (word == "cell") {
                row.append(text);
                text.clear();
            } else if (word == "row") {
                out.rows.append(row);
                // Each \cellx overwrites the previous one, so at \row the value left is the right
                // edge of the last cell.
                out.rowRightEdges.append(lastCellx);
                row.clear();
            } else if (word == "cellx") {
                lastCellx = number;
            } else if (word == "intbl") {
                inTable = true;
            } else if (word == "pard" || word == "trowd") {
                // Starting a row definition enters the table and resetting the paragraph leaves
                // it. A \intbl after \pard switches the state back on, which is how cell
                // paragraphs stay in the table.
                inTable = word == "trowd";
            } else if (word == "sect") {
                ++out.sections;
            } else if (word == "line") {
                text += QLatin1Char('\n');
            }
        } else {
            text += QLatin1Char(c);
        }
    }
    return out;
}

// The cells of the report's table rows page by page, repeated headers included.
QList<QStringList> pageRows(const PreparedReport& report) {
    QList<QStringList> out;
    for (const ReportPage& page : report.pages) {
        // Starting afresh on each page makes its first cell open a new row, even if its row number
        // equals the last one of the page before. This relies on no cell having row number -2,
        // since otherwise it would join an earlier row.
        int row = -2;
        bool repeated = false;
        for (const ReportItem& item : page.items) {
            if (!item.isCell())
                continue;
            // Cells of one row are expected side by side in the item list. The repeated flag is
            // compared as well, so a repeated header does not merge with a following row of the
            // same number.
            if (item.row != row || item.repeated != repeated)
                out.append(QStringList());
            row = item.row;
            repeated = item.repeated;
            out.back().append(item.text);
        }
    }
    return out;
}

// Hidden names are included so that a leftover temporary file starting with a dot is noticed. QDir
// sorts by name by default, so two listings of an unchanged folder compare equal.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// An unknown extension marks the test as failed but returns from this helper alone, so the calling
// case carries on. An Error thrown by the write passes through to the caller.
void writeThrough(const QString& extension, const PreparedReport& report, const QString& path) {
    const SaveFormat* filter = SaveFormats::instance().byExtension(extension);
    QVERIFY2(filter, qPrintable(extension));
    filter->write(report, path);
}

// The superuser writes anywhere, so a case about permissions runs again as nobody: a copy
// of this executable in a folder nobody can read, started through setpriv with the case
// as its only argument. True when that run passed; its output goes to the log otherwise.
bool passesAsNobody(const char* function, const char* tag) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tst"));
    // A temporary directory is created for its owner alone. Read and execute rights for others let
    // the unprivileged user enter it and run the copy, while write access stays with the owner.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!dir.isValid() || !QFile::setPermissions(dir.path(), open) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), copy) ||
        !QFile::setPermissions(copy, open)) {
        qWarning("cannot place a copy of the test for nobody in %s", qPrintable(dir.path()));
        return false;
    }
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The runtime folder belongs to the user who started the tests and is of no use to nobody, so
    // it is dropped. HOME is pointed at a folder the new user can at least enter.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("HOME"), dir.path());
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir.path());
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
               QStringLiteral("--clear-groups"), copy,
               QStringLiteral("%1:%2").arg(QLatin1String(function), QLatin1String(tag))});
    // A program that cannot start, runs longer than two minutes, crashes or returns a non-zero
    // code counts as failed.
    const bool passed = run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit &&
                        run.exitCode() == 0;
    const QByteArray out = run.readAll();
    // An exit code of 0 is not enough: the output must also hold a PASS line from this class, so a
    // run that reported no passes is treated as a failure.
    if (!passed || !out.contains("PASS   : TestReportingFilters::"))
        qWarning("as nobody: %s %s", qPrintable(run.errorString()), out.constData());
    return passed && out.contains("PASS   : TestReportingFilters::");
}

} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase first, and calls a
// slot once for each row of its matching _data slot. Cases may also be run singly, as
// passesAsNobody does, so none may depend on an earlier case; the registry and the shared report
// come from initTestCase.
class TestReportingFilters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        registerStandardSaveFormats();
        m_report = fixture();
        // With a single page there would be no repeated header, and the checks that flowing
        // formats drop it would prove nothing.
        QVERIFY(m_report.pages.size() >= 2);
    }

    void registryHoldsTheProgramFilters() {
        SaveFormats& filters = SaveFormats::instance();
        // After a reset the registry still holds the prepared report first and PDF last. The
        // standard formats are then added between them, and the second registration must change
        // nothing. The registry is shared with later cases, so this one has to leave it filled.
        filters.reset();
        QCOMPARE(filters.all().size(), 2);
        QCOMPARE(filters.all().front()->extension(), QStringLiteral("zrp"));
        QCOMPARE(filters.all().back()->extension(), QStringLiteral("pdf"));
        registerStandardSaveFormats();
        registerStandardSaveFormats();
        QStringList extensions;
        for (const SaveFormat* filter : filters.all())
            extensions.append(filter->extension());
        QCOMPARE(extensions, QStringList({"zrp", "csv", "xlsx", "rtf", "pdf"}));
        // The prepared report is one of them: what it writes reads back as it was.
        QTemporaryDir dir;
        const QString zrp = dir.filePath(QStringLiteral("отчет.zrp"));
        // The lookup ignores letter case and accepts a leading dot, so ".ZRP" finds the same
        // format as "zrp".
        filters.byExtension(QStringLiteral(".ZRP"))->write(m_report, zrp);
        QCOMPARE(loadPreparedReport(zrp), m_report);
        const auto scale = [&](const char* ext) {
            const SaveFormat* f = filters.byExtension(QString::fromLatin1(ext));
            return std::pair(f->scaleX(), f->scaleY());
        };
        QCOMPARE(scale("csv"), std::pair(1.0, 1.0));
        QCOMPARE(scale("xlsx"), std::pair(1.0, 1.0));
        QCOMPARE(scale("rtf"), std::pair(1.3, 1.0));
        // The cast is unchecked and relies on the format registered for csv being a CsvFilter.
        QCOMPARE(
            static_cast<const CsvFilter*>(filters.byExtension(QStringLiteral(".CSV")))->delimiter(),
            QLatin1Char(';'));
        QVERIFY(!filters.byExtension(QStringLiteral("doc")));
    }

    void csvHoldsTheRowsOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчет.csv"));
        writeThrough(QStringLiteral("csv"), m_report, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The three bytes are the UTF-8 byte order mark. They are cut off below, or they would
        // become part of the first field.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(parseCsv(QString::fromUtf8(bytes.mid(3)), QLatin1Char(';')), expectedFlowRows());
    }

    // What a spreadsheet would run as a formula reaches it as text: delimited text puts an
    // apostrophe before it, the workbook stores it as a text cell; numbers stay numbers.
    void hostileCells_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<bool>("xlsxNumber");
        // A marker rather than a real expectation: hostileCells replaces it with the input, so
        // rows whose value must pass through unchanged need not repeat it.
        const QString same = QStringLiteral("\x01"); // the value itself
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1" << false;
        QTest::newRow("hyperlink formula") << "=HYPERLINK(\"http://x\";\"y\")"
                                           << "'=HYPERLINK(\"http://x\";\"y\")" << false;
        QTest::newRow("plus") << "+7 900 123"
                              << "'+7 900 123" << false;
        QTest::newRow("at") << "@SUM(A1:A9)"
                            << "'@SUM(A1:A9)" << false;
        QTest::newRow("minus text") << "-2+3"
                                    << "'-2+3" << false;
        QTest::newRow("lone minus") << "-"
                                    << "'-" << false;
        QTest::newRow("lone equals") << "="
                                     << "'=" << false;
        // The layout drops blanks at the ends of a cell; what is left is still escaped.
        QTest::newRow("after blanks") << "  =cmd"
                                      << "'=cmd" << false;
        QTest::newRow("tab first") << "\t=1"
                                   << "'=1" << false;
        QTest::newRow("carriage return first") << "\r=1"
                                               << "'=1" << false;
        QTest::newRow("tab inside") << "x\t=1" << same << false;
        // A leading minus alone does not call for an apostrophe: text that reads as a number stays
        // as it is, unlike "-2+3" above.
        QTest::newRow("negative whole number") << "-5" << same << true;
        // Decimals count as numbers for delimited text, so no apostrophe is added, but the
        // workbook still stores them as text. Among these rows, "-5" and "42" are the ones
        // expected as numeric cells.
        QTest::newRow("negative decimal, comma") << "-3,5" << same << false;
        QTest::newRow("negative decimal, point") << "-0.25" << same << false;
        QTest::newRow("whole number") << "42" << same << true;
        QTest::newRow("leading zeros") << "007" << same << false;
        QTest::newRow("Cyrillic text") << "Иванов" << same << false;
        QTest::newRow("equals inside") << "a=b" << same << false;
        QTest::newRow("unicode minus") << "−5" << same << false;
    }
    void hostileCells() {
        QFETCH(QString, value);
        QFETCH(QString, csv);
        QFETCH(bool, xlsxNumber);
        if (csv == QLatin1String("\x01"))
            csv = value;
        // The value comes from the data, as a field of a death record would.
        const MemoryDataLink data({"V"}, {{value}});
        const PreparedReport report =
            buildReport(parseTemplate(QStringLiteral("table\ncolumns 20 *\nband rows\n"
                                                     "row: k | [V]\nend\nend\n"),
                                      QStringLiteral("t.frf")),
                        Variables(), {{QStringLiteral("rows"), &data}})
                .value();
        const QByteArray bytes = CsvFilter().toBytes(report);
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)), QLatin1Char(';'));
        // The whole result is one row of two fields. A value whose quotes or semicolon were not
        // escaped would split into more fields and fail here.
        QCOMPARE(rows, QList<QStringList>({{QStringLiteral("k"), csv}}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.xlsx"));
        writeThrough(QStringLiteral("xlsx"), report, path);
        QMap<QString, SheetCell> cells;
        QStringList merges;
        QVERIFY(readSheet(path, cells, merges));
        // The value is the second column of the first row, hence B1. The workbook gets no
        // apostrophe, so the expected text is the input without its outer blanks: "  =cmd" is
        // stored as "=cmd".
        QCOMPARE(cells.value(QStringLiteral("B1")).text, value.trimmed());
        QCOMPARE(cells.value(QStringLiteral("B1")).number, xlsxNumber);
        const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
        // A formula element may be written with or without attributes, so both spellings are
        // looked for. A bare "<f" would also match longer element names.
        QVERIFY(!sheet.contains("<f>") && !sheet.contains("<f "));
    }

    // Cells as other writers of delimited text may hand them, blanks and all.
    void formulaSafeCell_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("carriage return") << "\r\n@x"
                                         << "'\r\n@x";
        QTest::newRow("blanks, then equals") << "  =1"
                                             << "'  =1";
        QTest::newRow("blanks, then a number") << " -12"
                                               << " -12";
        QTest::newRow("blanks only") << "   "
                                     << "   ";
        QTest::newRow("empty") << ""
                               << "";
    }
    void formulaSafeCell() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(reporting::formulaSafeCell(text), cell);
    }

    void xlsxHoldsCellsAndNumbers() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчет.xlsx"));
        writeThrough(QStringLiteral("xlsx"), m_report, path);
        QMap<QString, SheetCell> cells;
        QStringList merges;
        QVERIFY(readSheet(path, cells, merges));
        const QList<QStringList> expected = expectedFlowRows();
        // Titles span the table's width; the table's cells are one per column.
        QCOMPARE(merges, QStringList({"A1:D1", "A2:D2"}));
        int filled = 0;
        for (int r = 0; r < expected.size(); ++r)
            for (int c = 0; c < expected[r].size(); ++c) {
                // Column c and zero-based row r become a sheet reference: c = 1 and r = 3 give B4.
                // One letter is enough for the four columns here.
                const QString ref = QChar(QLatin1Char('A').unicode() + c) + QString::number(r + 1);
                QVERIFY2(cells.contains(ref), qPrintable(ref));
                QCOMPARE(cells[ref].text, expected[r][c]);
                // Rows 0 to 2 are the titles and the header, and column 1 holds the names, all of
                // them text. In the first data row, 7, 0 and 0 must be numeric cells and the name
                // must not.
                const bool number = r > 2 && c != 1 && expected[r][c] != QLatin1String("007");
                QCOMPARE(cells[ref].number, number);
                ++filled;
            }
        // Two titles plus 41 table rows of four cells make 166 filled cells. Empty ones are not
        // counted, since a merged title may leave blank cells under its range; a repeated header
        // or a footer would raise the total.
        int nonEmpty = 0;
        for (const SheetCell& cell : cells)
            nonEmpty += cell.text.isEmpty() ? 0 : 1;
        QCOMPARE(nonEmpty, filled); // no repeated header, no page footer
    }

    // A table's fill colours the cells that print its text, in every page-faithful output.
    void cellFillByValue() {
        const MemoryDataLink data({"NAME", "BAND"},
                                  {{"Север", "хорошо"}, {"Юг", "плохо"}, {"плохо", "средне"}});
        const PreparedReport report = buildReport(parseTemplate(QStringLiteral(R"(page A5 margins 10
table
columns * 30
fill "плохо" #FFC7CE
fill "хорошо" #C6EFCE
band rows
row: [NAME] | [BAND]
end
end
)"),
                                                                QStringLiteral("fill.frf")),
                                                  Variables(), {{QStringLiteral("rows"), &data}})
                                          .value();
        QStringList filled;
        const ReportItem* bad = nullptr;
        for (const ReportItem& item : report.pages[0].items) {
            if (item.background.isValid())
                filled << item.text + QLatin1Char('=') + item.background.name();
            // The column test picks the cell of the second row. Without it, the third row's name
            // has the same text and would replace the pointer. The pointer refers into the report,
            // which must stay unchanged while it is used.
            if (item.text == QStringLiteral("плохо") && item.column == 1)
                bad = &item;
        }
        // Whole texts only, in any column: "плохо" as a name is coloured too.
        QCOMPARE(filled, QStringList({"хорошо=#c6efce", "плохо=#ffc7ce", "плохо=#ffc7ce"}));
        QVERIFY(bad);

        QTemporaryDir dir;
        const QString zrp = dir.filePath(QStringLiteral("fill.zrp"));
        savePreparedReport(report, zrp);
        QCOMPARE(loadPreparedReport(zrp), report);

        // Four pixels for each unit of page size. The same factor goes to paintPage and to the
        // sampled point below, and all three must agree.
        QImage image(int(report.pages[0].size.width() * 4), int(report.pages[0].size.height() * 4),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPage(painter, report.pages[0], 4, false);
        painter.end();
        // A point slightly inside the top right corner, beyond the end of the short text, so the
        // pixel shows the fill and not a letter or the cell's edge.
        const QPointF inside = (bad->rect.topRight() + QPointF(-1.5, 1.0)) * 4;
        QCOMPARE(QColor(image.pixel(inside.toPoint())).name(), QStringLiteral("#ffc7ce"));

        const QString xlsx = dir.filePath(QStringLiteral("fill.xlsx"));
        writeThrough(QStringLiteral("xlsx"), report, xlsx);
        const QByteArray styles = zipEntry(xlsx, "xl/styles.xml");
        QVERIFY2(styles.contains("FFC7CE") && styles.contains("C6EFCE"), styles.constData());
        QVERIFY(styles.contains("patternType=\"solid\""));
    }

    void fillNeedsTextAndColour_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("no colour") << "fill \"плохо\"";
        QTest::newRow("a colour name") << "fill \"плохо\" red";
        QTest::newRow("no such colour") << "fill \"плохо\" #GG0000";
    }

    void fillNeedsTextAndColour() {
        QFETCH(QString, line);
        // The faulty line is always the third of the template, which is the line number the
        // expected message names.
        const QString text =
            QStringLiteral("table\ncolumns *\n") + line + QStringLiteral("\nrow: x\nend\n");
        try {
            parseTemplate(text, QStringLiteral("fill.frf"));
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Шаблон отчета fill.frf, строка 3: после fill "
                                                 "нужны текст ячейки в кавычках и цвет #RRGGBB"));
        }
    }

    void rtfHoldsTablesAsTables() {
        const RtfContent rtf = readRtf(RtfFilter(1.3, 1.0).toBytes(m_report));
        // RTF keeps the pages, so the footers are expected here, unlike in the flowing formats.
        // The two titles precede the first page's footer, and each later page adds one footer
        // paragraph.
        QStringList paragraphs{QStringLiteral("Смертность по классам"),
                               QStringLiteral("Период с 01.01.2024 по 31.12.2024")};
        for (int p = 1; p <= m_report.pages.size(); ++p)
            paragraphs.append(
                QStringLiteral("Страница %1 из %2").arg(p).arg(m_report.pages.size()));
        QCOMPARE(rtf.paragraphs, paragraphs);
        QCOMPARE(rtf.rows, pageRows(m_report)); // page by page, headers on every page
        // Each page after the first begins with a section break. The edge expected below follows
        // from A5 being 148 mm wide less two margins of 10: 128 mm at 1440 twips to 25.4 mm rounds
        // to 7257.
        QCOMPARE(rtf.sections, m_report.pages.size() - 1);
        // A full-width table is not widened past the printable width (128 mm of A5)...
        for (int right : rtf.rowRightEdges)
            QCOMPARE(right, int(std::lround(128 * 1440 / 25.4)));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчет.rtf"));
        writeThrough(QStringLiteral("rtf"), m_report, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("{\\rtf1\\ansi\\ansicpg1251"));
        QVERIFY(bytes.trimmed().endsWith('}'));
        // The report's texts contain no braces, so the two counts match exactly when every group
        // is closed.
        QCOMPARE(bytes.count('{'), bytes.count('}'));
        QCOMPARE(readRtf(bytes).rows, rtf.rows);
    }

    void rtfWidensNarrowTables() {
        // ...a narrow one is 1.3 times as wide.
        const PreparedReport narrow = fixture(QStringLiteral("10 40 15 15"));
        const RtfContent rtf = readRtf(RtfFilter(1.3, 1.0).toBytes(narrow));
        // An empty list would let the loop below pass without checking anything.
        QVERIFY(!rtf.rowRightEdges.isEmpty());
        for (int right : rtf.rowRightEdges)
            QCOMPARE(right, int(std::lround(80 * 1.3 * 1440 / 25.4)));
        QCOMPARE(readRtf(RtfFilter(1.0, 1.0).toBytes(narrow)).rowRightEdges.front(),
                 int(std::lround(80 * 1440 / 25.4)));
    }

    void pdfKeepsTheText() {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // A missing tool fails the case instead of skipping it, so the check cannot silently drop
        // out.
        QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is needed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчет.pdf"));
        writeThrough(QStringLiteral("pdf"), m_report, path);
        QProcess process;
        // The layout option keeps the cells of a table row on one output line, which the row
        // comparison below depends on. The final dash sends the text to standard output.
        process.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        // The tool ends each page with a form feed, so their number is the page count.
        QCOMPARE(text.count(QLatin1Char('\f')), m_report.pages.size());
        QStringList lines = text.split(QLatin1Char('\n'));
        // Padding between columns is collapsed to single spaces. The form feed, which ends up at
        // the start of the next page's first line, counts as white space and is removed too.
        for (QString& line : lines)
            line = line.simplified();
        QVERIFY(lines.contains(QStringLiteral("Смертность по классам")));
        QVERIFY(lines.contains(QStringLiteral("Период с 01.01.2024 по 31.12.2024")));
        // Whole lines are compared, so a name wrapped onto a second line would fail. The first row
        // must read "7 Класс болезней №0 (Ёё) 0 0".
        for (int i = 0; i < kRows; ++i) {
            const QString row =
                QStringLiteral("%1 %2 %3 %4").arg(i + 7).arg(className(i)).arg(i * 37).arg(kids(i));
            QVERIFY2(lines.contains(row), qPrintable(row + QLatin1Char('\n') + text));
        }
        // Both places in the pattern use the same marker and get the same value, which describes
        // the last page.
        QVERIFY(lines.contains(QStringLiteral("Страница %1 из %1").arg(m_report.pages.size())));
    }

    // Five formats times three kinds of unwritable target give 15 rows. The row name is also what
    // passesAsNobody hands to the second run to select a single row.
    void failedWriteNamesTheFileAndLeavesNothing_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("where");
        for (const char* ext : {"csv", "xlsx", "rtf", "pdf", "zrp"})
            for (const char* where :
                 {"system directory", "read-only directory", "over a directory"})
                QTest::addRow("%s %s", ext, where)
                    << QString::fromLatin1(ext) << QString::fromLatin1(where);
    }
    void failedWriteNamesTheFileAndLeavesNothing() {
        QFETCH(QString, extension);
        QFETCH(QString, where);
        QTemporaryDir dir;
        QString parent = dir.path();
        QString path;
        if (where == QLatin1String("system directory")) {
            // The kernel's sysfs does not let files be created there, even by the superuser, so
            // this case needs no change of user.
            parent = QStringLiteral("/sys");
            path = QStringLiteral("/sys/отчет.") + extension;
        } else if (where == QLatin1String("read-only directory")) {
            // Permission bits do not stop the superuser, so the write would succeed. The second
            // run has another user id, passes this test and goes through the branch below, so it
            // does not start a further run.
            if (geteuid() == 0) {
                QVERIFY(passesAsNobody(QTest::currentTestFunction(), QTest::currentDataTag()));
                return;
            }
            parent = dir.filePath(QStringLiteral("закрыт"));
            QVERIFY(QDir().mkdir(parent));
            // Read and execute without write: the folder can still be listed for the comparison,
            // but nothing can be created in it.
            QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
            path = parent + QStringLiteral("/отчет.") + extension;
        } else {
            path = dir.filePath(QStringLiteral("отчет.") + extension);
            // A directory stands where the file should go, and the file inside it shows whether a
            // failed write removed or emptied it.
            QVERIFY(QDir().mkdir(path));
            QFile keep(path + QStringLiteral("/keep.txt"));
            QVERIFY(keep.open(QIODevice::WriteOnly));
            keep.write("old");
        }
        // Taken after the obstacles are set up, so that any later difference comes from the write
        // itself.
        const QStringList before = entries(parent);
        try {
            writeThrough(extension, m_report, path);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        }
        QCOMPARE(entries(parent), before);
        if (where == QLatin1String("over a directory"))
            QCOMPARE(entries(path), QStringList{QStringLiteral("keep.txt")});
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void successfulWriteReplacesTheOldFile_data() {
        QTest::addColumn<QString>("extension");
        for (const char* ext : {"csv", "xlsx", "rtf", "pdf", "zrp"})
            QTest::newRow(ext) << QString::fromLatin1(ext);
    }
    void successfulWriteReplacesTheOldFile() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("отчет.") + extension);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(200000, 'x')); // longer than any of the new files
        old.close();
        writeThrough(extension, m_report, path);
        QFile now(path);
        QVERIFY(now.open(QIODevice::ReadOnly));
        // A writer that overwrote the file without truncating it would leave a tail of these
        // letters behind.
        QVERIFY(!now.readAll().contains("xxxxxxxx"));
        // The folder must hold the new file and nothing else, so temporary or backup files left by
        // a successful write are caught too.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("отчет.") + extension});
    }

    void newFilesGetTheUsualModes_data() {
        QTest::addColumn<QString>("extension");
        for (const char* ext : {"csv", "xlsx", "rtf", "pdf", "zrp"})
            QTest::newRow(ext) << QString::fromLatin1(ext);
    }
    void newFilesGetTheUsualModes() {
        QFETCH(QString, extension);
        QTemporaryDir dir;
        // An ordinary file created in the same folder shows what the current umask gives, for
        // example 0644 with a umask of 022. The modes are compared with it because a file made as
        // a private temporary and then renamed would keep narrower ones.
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString path = dir.filePath(QStringLiteral("отчет.") + extension);
        writeThrough(extension, m_report, path);
        QCOMPARE(QFile::permissions(path), QFile::permissions(plain.fileName()));

        // Replacing a file keeps its modes.
        const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup;
        // Group write access is absent under a common umask such as 022, so kept modes can be told
        // from fresh ones. The set names both owner and user bits because QFile::permissions
        // reports both for a file the current user owns, and the comparison is exact.
        QVERIFY(QFile::setPermissions(path, shared));
        writeThrough(extension, m_report, path);
        QCOMPARE(QFile::permissions(path), shared);
    }

private:
    // Filled by initTestCase and only read by the cases after that, so their order does not affect
    // it.
    PreparedReport m_report;
};

// The generated main accepts a case and row name as an argument, which the second run in
// passesAsNobody relies on; initTestCase runs there as well and builds its own fixture.
QTEST_MAIN(TestReportingFilters)
#include "tst_filters.moc"
