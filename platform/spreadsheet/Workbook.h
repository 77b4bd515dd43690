#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

namespace zelor {

class ZipPackage;

// The first worksheet of an open workbook. Rows and columns are numbered from 1, as the
// workbook names its cells: (3, 1) is A3. Written cells keep the style they had; a new cell
// takes the style of its row, or else of its column.
class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const QString& name() const;

    // Throws Error for a cell outside the sheet or a number the workbook cannot hold.
    void setNumber(int row, int column, double value);
    // The text is stored as text, even when it reads like a number.
    void setText(int row, int column, const QString& text);

    // double for a number, QString for a text, bool for a truth value; an invalid QVariant
    // for an empty cell. A formula gives its worked-out value when it is plain arithmetic on
    // this sheet, otherwise an invalid QVariant.
    QVariant value(int row, int column) const;
    // The formula of the cell without its leading "=", or empty text.
    QString formula(int row, int column) const;

    // Only a workbook makes its worksheets.
    class Key {
        Key() = default;
        friend class Workbook;
    };
    struct Impl;
    Worksheet(Key, std::unique_ptr<Impl> impl);

private:
    friend class Workbook;
    std::unique_ptr<Impl> d;
};

// An .xlsx workbook read into memory: the file it came from is never written. Only the first
// worksheet can be changed; every other part of the file is saved as it was read.
class Workbook {
public:
    // Reads the file; throws Error naming the full path when it is missing or no workbook.
    static Workbook open(const QString& path);
    // A workbook from the content of a file; errors name the path given.
    static Workbook fromData(const QByteArray& data, const QString& path);

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // The file the workbook was read from.
    const QString& path() const;
    Worksheet& firstWorksheet();
    const Worksheet& firstWorksheet() const;

    // Writes the filled workbook as a new file, never over the file it was read from: written
    // beside the target and renamed, so a
    // failure leaves no half-written file. Formulas carry their worked-out values (or none,
    // when they cannot be worked out here) and are recalculated by the program opening it.
    // Throws Error naming the path.
    void save(const QString& path);
    // The content of the filled workbook, as save() writes it.
    QByteArray toData();

private:
    struct Impl;
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace zelor
