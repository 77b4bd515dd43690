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
class TableFile;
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

// A dBase III / IV table file (DbfFile.h gives its layout) with the operations the export
// uses: empty, append, set and read fields, post, navigate, count.
//
// The table is locked (flock) while it is open, exclusively for writing, shared for
// reading; a second open of a locked table, from this process or another, fails. On a file
// system that does not lock files the table is used unlocked.
//
// Rows: append() starts a new row at the end, setField() fills the row being appended or
// changes the current row, post() writes it. Moving (first, next, prior, last) and append()
// post a pending row first; close() and empty() drop it, and so does cancel(). Appended rows
// are gathered in a block and written at the end of the file a block at a time; the header's
// row count follows each block. So the file is a valid table at every moment, holding the rows
// written so far: a process killed in the middle leaves at most rows after the header's count,
// which the next writable open cuts off. A write that fails (a full disk) cuts the file back
// to the rows it holds. A header that counts more rows than the file holds is refused.
//
// Fields are addressed one way: by a Field that field() finds by name once.
//
// Every failure throws zelor::Error with a message naming the table and, where there is
// one, the field.
class DbfTable {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // A field of the open table; the default one is no field.
    struct Field {
        int index = -1;
        explicit operator bool() const { return index >= 0; }
    };

    DbfTable();
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    void open(const QString& path, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const;
    // Throws, naming the table, when it is not open.
    void requireOpen() const;

    const QString& path() const { return m_path; }
    // The file name, as messages name the table.
    const QString& tableName() const { return m_name; }
    unsigned char languageDriver() const { return m_languageDriver; }
    // Of the open table.
    const CodePage& codePage() const { return *m_codePage; }

    QStringList fieldNames() const;
    const QList<FieldSpec>& fields() const { return m_fields; }
    const FieldSpec& spec(Field f) const { return m_fields.at(f.index); }
    // Field names match without regard to letter case. field() throws naming the table and
    // the field when there is none; findField() gives no field then.
    Field field(const QString& name) const;
    Field findField(const QString& name) const;
    bool hasField(const QString& name) const { return bool(findField(name)); }
    // Throws naming the first field that is missing or of another kind (widths may differ).
    void checkFields(const QList<FieldSpec>& expected) const;

    // Removes every row, keeping the header, the fields and the language-driver byte. The
    // new file is written beside the old one and renamed over it, so a crash leaves either;
    // when the disk has no room for that, or the file system does not rename over a file,
    // the file is cut in place.
    void empty();

    // Opens a new table: a hidden file beside model, with model's header and no rows; messages
    // name it as model. For rows that are to take model's place (moveOver).
    void createBeside(const DbfTable& model);
    // Puts this table's file in the place of target's, written whole; both are closed after.
    // Where that fails this table's file is removed.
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
    void setField(Field f, QStringView value);
    void setField(Field f, const char* value) { setField(f, QString::fromUtf8(value)); }
    // Numeric fields only; a value too wide for the field throws naming table, field, value.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void setField(Field f, T value) {
        setInteger(f, static_cast<qint64>(value));
    }
    void setField(Field f, double value);
    void setField(Field f, bool value) = delete;
    // Date fields only; an invalid (null) date leaves the field blank.
    void setField(Field f, const QDate& value);
    // Character fields: UTF-8 bytes straight into the code page, as setField(f,
    // QString::fromUtf8(...)) would.
    void setFieldUtf8(Field f, const char* utf8, qsizetype size);
    // Character fields: bytes already in the table's code page, at most the width.
    void setFieldEncoded(Field f, const char* bytes, int size);
    // Blanks, as a field that was never written: any kind.
    void clearField(Field f);

    // Whether a field of this table stores values exactly as one of another table does (kind,
    // width, decimals, code page), so that copying its bytes is the same as copying its value.
    bool storesAlike(Field f, const DbfTable& other, Field otherField) const;
    // The bytes of other's field in the current row into this row's field (storesAlike).
    void copyBytes(Field f, const DbfTable& other, Field otherField);

    // Text form: character fields without trailing blanks; numbers as stored without the
    // padding, whole numbers as integers ("125" for "00125" or "125.00"); dates in the short
    // date format; logical fields "True" or "False"; a blank field is the empty text.
    QString fieldAsString(Field f) const;
    // Numeric fields; blank is 0.
    qint64 fieldAsInteger(Field f) const;
    double fieldAsDouble(Field f) const;
    // Date fields; blank is a null QDate.
    QDate fieldAsDate(Field f) const;
    bool fieldIsBlank(Field f) const;

private:
    enum class State { Browse, Edit, Insert };
    // A field name upper-cased into 16 bytes, compared as two words.
    struct Key {
        quint64 low = 0, high = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        FieldSpec spec;
        int offset = 0;
        Key key;
    };
    static bool makeKey(QStringView name, Key& key);

    void setInteger(Field f, qint64 value);
    const Slot& slot(Field f) const;
    Slot& slotForWrite(Field f);
    void putText(Slot& f, QStringView value);
    void putInteger(Slot& f, qint64 value);
    void putDateOf(Slot& f, const QDate& value);
    void flushAppends();
    void writeRow(int row);
    void writeHeaderCount();
    QString filePath() const;
    int writeEmptyBeside(QByteArray& temp, int& errorCode) const;
    void repairTail();
    bool cutInPlace(QString& error);
    bool replaceInPlace(const QByteArray& from, QString& error);
    [[noreturn]] void failWrite(const QString& reason, int error, int rows);
    void openFile();
    void closeFile();
    void loadRow(int row);
    bool positionOnEmpty();
    void blankBuffer();
    void requireWritable() const;
    [[noreturn]] void wrongKind(const Slot& f, FieldKind wanted) const;
    void putNumber(Slot& f, const QByteArray& digits, const QString& shown);
    void putDate(Slot& f, const QDate& value);
    char* cell(const Slot& f) { return m_buffer.data() + f.offset; }
    const char* cell(const Slot& f) const { return m_buffer.constData() + f.offset; }
    QByteArray trimmedCell(const Slot& f) const;
    [[noreturn]] void fail(const QString& message) const;
    // The table's name with the current row, for a value another program stored wrongly.
    QString place() const;

    QString m_path;
    QString m_name;
    Mode m_mode = Mode::ReadWrite;
    int m_lockFd = -1;
    std::unique_ptr<detail::TableFile> m_file;
    unsigned char m_languageDriver = 0;
    const CodePage* m_codePage = nullptr;
    int m_headerLength = 0;
    int m_recordLength = 0;
    // The date a write puts in the header: the day the table was opened for writing.
    QDate m_changed;
    // A row was rewritten in place: the header's date and count are written at the close.
    bool m_rewritten = false;
    QList<FieldSpec> m_fields;
    std::vector<Slot> m_layout;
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
