#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <type_traits>
#include <vector>

namespace zelor::dbase {

class CodePage;
namespace detail {
struct IoStatus;
}

enum class FieldKind { Character, Numeric, Date, Logical, Other };

// A field as a table declares it; width and decimals as in the file's field descriptor.
struct FieldSpec {
    QString name;
    FieldKind kind = FieldKind::Character;
    int width = 0;
    int decimals = 0;

    bool operator==(const FieldSpec&) const = default;
};

// Russian name of a field kind, as the messages use it ("символьное", "числовое", ...).
QString fieldKindName(FieldKind kind);

// A dBase III / IV table file, read and written through shapelib, with the operations the
// export uses: empty, append, set and read fields by name, post, navigate, count.
//
// The table is locked (flock) while it is open, exclusively for writing, shared for
// reading; a second open of a locked table, from this process or another, fails.
//
// Rows: append() starts a new row at the end, setField() fills the row being appended or
// changes the current row, post() writes it. Moving (first, next, prior, last) and append()
// post a pending row first; close() and empty() drop it, and so does cancel(). Appended rows
// are gathered in a block and written at the end of the file a block at a time; the header's
// row count follows each block. So the file is a valid table at every moment, holding the rows
// written so far: a process killed in the middle leaves at most rows after the header's count,
// which the next writable open cuts off. A write that fails (a full disk) cuts the file back
// to the rows it holds.
//
// Every failure throws zelor::Error with a message naming the table and, where there is
// one, the field.
class DbfTable {
public:
    enum class Mode { ReadWrite, ReadOnly };

    DbfTable();
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    void open(const QString& path, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const;

    const QString& path() const { return m_path; }
    // The file name, as messages name the table.
    const QString& tableName() const { return m_name; }
    unsigned char languageDriver() const { return m_languageDriver; }
    // Of the open table.
    const CodePage& codePage() const { return *m_codePage; }

    QStringList fieldNames() const;
    const QList<FieldSpec>& fields() const { return m_fields; }
    // Field names match without regard to letter case; -1 when there is no such field.
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // Throws naming the first field that is missing or of another kind (widths may differ).
    void checkFields(const QList<FieldSpec>& expected) const;

    // Removes every row, keeping the header, the fields and the language-driver byte. The
    // new file is written beside the old one and renamed over it, so a crash leaves either;
    // when the disk has no room for that, the file is cut in place.
    void empty();

    // Opens a new table: a hidden file beside model, with model's header and no rows; messages
    // name it as model. For rows that are to take model's place (moveOver).
    void createBeside(const DbfTable& model);
    // Puts this table's file in the place of target's, written whole; both are closed after.
    void moveOver(DbfTable& target);
    // Closes the table and removes its file (a table from createBeside that is not wanted).
    void discard();
    // Hidden files beside a table left by a process that died while writing them ("." + the
    // table's name + six characters, not locked); returns how many were removed.
    static int removeStaleFilesBeside(const QString& path);

    void append();
    void post();
    // Posts the row and writes the gathered rows to the file, with the header's count.
    void flush();
    void cancel();
    bool isEditing() const { return m_state != State::Browse; }

    void first();
    // Makes a row current (0-based); false when there is no such row.
    bool moveTo(int row);
    void next();
    void prior();
    void last();
    // eof after next() past the last row, bof after first() or prior() before the first
    // (the row stays current); both on an empty table.
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recordCount() const;
    // Index of the current row, 0-based; -1 when there is none (or a new row is pending).
    int recordIndex() const;

    // Character fields: the text converted to the file's code page and cut to the width.
    // Numeric fields: the text read as a number ("12", "-3", "1.5"; empty leaves it blank).
    // Date fields: the text in the short date format (empty leaves it blank).
    // Logical fields: T/Y/True or F/N/False (empty leaves it blank).
    void setField(const QString& name, const QString& value);
    void setField(const QString& name, const char* value) {
        setField(name, QString::fromUtf8(value));
    }
    // Numeric fields only; a value too wide for the field throws naming table, field, value.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void setField(const QString& name,
                                                                              T value) {
        setInteger(name, static_cast<qint64>(value));
    }
    void setField(const QString& name, double value);
    void setField(const QString& name, bool value) = delete;
    // Date fields only; an invalid (null) date leaves the field blank.
    void setField(const QString& name, const QDate& value);
    // Blanks, as a field that was never written: any kind.
    void clearField(const QString& name);

    // Whether a field of this table stores values exactly as one of another table does (kind,
    // width, decimals, code page), so that copying its bytes is the same as copying its value.
    bool storesAlike(int field, const DbfTable& other, int otherField) const;
    // The bytes of other's field in the current row into this row's field (storesAlike).
    void copyBytes(int field, const DbfTable& other, int otherField);
    bool fieldIsBlank(int field) const;

    // The same by the field's index (fieldIndex), for rows written in bulk.
    int requireFieldIndex(const QString& name) const;
    void setText(int field, QStringView value);
    // UTF-8 bytes straight into the code page, as setText(QString::fromUtf8(...)) would.
    void setTextUtf8(int field, const char* utf8, qsizetype size);
    // Character fields: bytes already in the table's code page, at most the width.
    void setEncoded(int field, const char* bytes, int size);
    void setNumber(int field, qint64 value);
    void setDate(int field, const QDate& value);

    // Text form: character fields without trailing blanks; numbers as stored without the
    // padding, whole numbers as integers ("125" for "00125" or "125.00"); dates in the short
    // date format; logical fields "True" or "False"; a blank field is the empty text.
    QString fieldAsString(const QString& name) const;
    // Numeric fields; blank is 0.
    qint64 fieldAsInteger(const QString& name) const;
    double fieldAsDouble(const QString& name) const;
    // Date fields; blank is a null QDate.
    QDate fieldAsDate(const QString& name) const;
    bool fieldIsBlank(const QString& name) const;

private:
    enum class State { Browse, Edit, Insert };
    // A field name upper-cased into 16 bytes, compared as two words.
    struct Key {
        quint64 low = 0, high = 0;
        bool operator==(const Key&) const = default;
    };
    struct Field {
        FieldSpec spec;
        int offset = 0;
        Key key;
    };
    static bool makeKey(QStringView name, Key& key);

    void setInteger(const QString& name, qint64 value);
    Field& fieldForWrite(int index);
    void putText(Field& f, QStringView value);
    void putInteger(Field& f, qint64 value);
    void putDateOf(Field& f, const QDate& value);
    void flushAppends();
    QString filePath() const;
    int writeEmptyBeside(QByteArray& temp, int& errorCode) const;
    void repairTail();
    bool cutInPlace(QString& error);
    [[noreturn]] void failWrite(const QString& reason, int error, int rows);
    void openHandle();
    void closeHandle();
    void loadRow(int row);
    bool positionOnEmpty();
    void blankBuffer();
    void requireOpen() const;
    void requireWritable() const;
    void checkIo() const;
    int requireField(const QString& name) const;
    const Field& field(const QString& name) const;
    Field& fieldForWrite(const QString& name);
    [[noreturn]] void wrongKind(const Field& f, FieldKind wanted) const;
    void putNumber(Field& f, const QByteArray& digits, const QString& shown);
    void putDate(Field& f, const QDate& value);
    char* cell(const Field& f) { return m_buffer.data() + f.offset; }
    const char* cell(const Field& f) const { return m_buffer.constData() + f.offset; }
    QByteArray trimmedCell(const Field& f) const;
    [[noreturn]] void fail(const QString& message) const;
    // The table's name with the current row, for a value another program stored wrongly.
    QString place() const;

    QString m_path;
    QString m_name;
    Mode m_mode = Mode::ReadWrite;
    int m_lockFd = -1;
    void* m_handle = nullptr;
    std::shared_ptr<detail::IoStatus> m_io;
    unsigned char m_languageDriver = 0;
    const CodePage* m_codePage = nullptr;
    int m_headerLength = 0;
    int m_recordLength = 0;
    QList<FieldSpec> m_fields;
    std::vector<Field> m_layout;
    QByteArray m_buffer;
    // Rows in the file as its header counts them; appended rows wait in m_block.
    int m_count = 0;
    std::unique_ptr<char[]> m_block;
    int m_blockRows = 0;
    int m_pendingRows = 0;
    State m_state = State::Browse;
    int m_row = -1;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace zelor::dbase
