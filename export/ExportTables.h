#pragma once

#include "export/Checks.h"
#include "export/SourceRow.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zelor {

namespace dbase {
class DbfTable;
}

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
    // The record with its status into smert1.DBF: residence is the ОКАТО name of u8;
    // localityAddress the locality name and the address (MESTHMS), none for u11 as it is;
    // the certificate number and the sex as certificateNumber and sexValue read them.
    void writeRow(const SourceRow& row, const SourceCause& cause, const QString& residence,
                  const QString* localityAddress, qint64 certificate, std::optional<int> sex,
                  int status);
    // Commits what is pending in either table; both are then read from their first row.
    void commit();

    // Marks repeated persons in smert1.DBF and writes their error rows into smert.dbf;
    // returns how many were found. Commits both tables at the end.
    int scanDuplicates();

    int allRowCount() const;
    // Empties smert.dbf (a copy of the error list kept first) and fills it with the rows of
    // smert1.DBF whose PRIZ is 0, calling perRow for each row of smert1.DBF; commits and
    // closes smert.dbf. Returns the count.
    int refillWithGoodRows(const std::function<void()>& perRow);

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
