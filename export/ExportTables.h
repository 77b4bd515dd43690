#pragma once

#include "export/Checks.h"
#include "export/SourceRow.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelor {

namespace dbase {
class DbfTable;
}

namespace dbase {
class CodePage;
}

// The character fields of a smert1.DBF row in the table's code page, cut to its widths: made
// beside the checks, so that writing the row only copies them.
struct EncodedTexts {
    enum Field {
        FAMR,
        NAMER,
        OTCHR,
        DIAG1,
        DIAG2,
        DIAG3,
        TERR,
        LPU,
        TOWND,
        MESTHMS,
        NUMHM,
        NUMKM,
        NUMFM,
        Count
    };
    std::array<int, Count> at{}, size{};
    std::vector<char> bytes;
};

// Converts the texts of a row as the table's fields would (setText, setTextUtf8); holds
// no reference to the table, so that it can work beside the table's writing.
class RowTextEncoder {
public:
    RowTextEncoder() = default;
    // residence is the ОКАТО name of u8; localityAddress the locality name and the address
    // (MESTHMS), none for u11 as it is.
    void encode(const SourceRow& row, const SourceCause& cause, const QString& residence,
                const QString* localityAddress, EncodedTexts& out) const;

private:
    friend class ExportTables;
    const dbase::CodePage* m_codePage = nullptr;
    std::array<int, EncodedTexts::Count> m_width{};
    int m_total = 0;
};

// The two hand-over tables in the plot_d location and how each kind of row is filled:
// smert.dbf (the error list, then the good records) and smert1.DBF (every record with its
// status in PRIZ).
class ExportTables {
public:
    // The tables are looked for in the directory; an empty one means the plot_d location.
    explicit ExportTables(QString directory = {});
    ~ExportTables();
    ExportTables(const ExportTables&) = delete;
    ExportTables& operator=(const ExportTables&) = delete;

    QString directory() const;

    // Opens both tables and checks their fields, keeps a copy of those that hold rows
    // (keepPreviousExport), then removes all rows of smert.dbf, then of smert1.DBF. A table
    // that cannot be used stops this before either is emptied.
    void emptyTables();

    // Before the rows of a pass. While smert1.DBF holds no rows yet, the repeated persons are
    // found as the rows are written, and with finalRows the good rows are gathered for the
    // final smert.dbf at the same time; otherwise scanDuplicates and refillWithGoodRows read
    // smert1.DBF back.
    void beginPass(bool finalRows);

    // An error row for a failed check into smert.dbf.
    void writeErrorRow(const SourceRow& row, const QString& reason);
    // How the texts of smert1.DBF's rows are converted (after beginPass).
    RowTextEncoder rowTextEncoder() const;
    // The record with its status into smert1.DBF: its texts from rowTextEncoder(), the
    // certificate number and the sex as certificateNumber and sexValue read them.
    void writeRow(const SourceRow& row, const EncodedTexts& texts, qint64 certificate,
                  std::optional<int> sex, int status);
    // Commits what is pending in either table; both are then read from their first row.
    void commit();

    // Marks repeated persons in smert1.DBF and writes their error rows into smert.dbf;
    // returns how many were found. Commits both tables at the end.
    int scanDuplicates();

    int allRowCount() const;
    // Empties smert.dbf (a copy of the error list kept first) and fills it with the rows of
    // smert1.DBF whose PRIZ is 0, calling perRow for each row of smert1.DBF; commits and
    // closes smert.dbf. Returns the count. A failure leaves no new file beside smert.dbf.
    int refillWithGoodRows(const std::function<void()>& perRow);
    // The good rows gathered for the final smert.dbf are dropped, their file removed: a pass
    // that ends before the refill.
    void dropFinalRows();

    // smert.dbf as it is now (the error list after the scan), for the report's data link.
    dbase::DbfTable& errorTable();
    dbase::DbfTable& allTable();

    void closeAllTable();
    void closeErrorTable();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zelor
