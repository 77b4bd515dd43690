#pragma once

#include "platform/common/Dates.h"
#include "platform/datasource/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace zelor {

class Connection;
class PgClient;
class RowCells;

// A column of the current row of an open query, read the way the program reads it:
// dates as day numbers (0 when empty), yes/no as "True"/"False", codes as their digits.
// It follows its query: after a move it reads the new current row.
class Field {
public:
    bool isNull() const;
    QString asString() const;
    qint64 asInteger() const;
    double asFloat() const;
    DayNumber asDateTime() const;
    bool asBoolean() const;
    QString name() const;

private:
    friend class RowCells;
    Field(const RowCells* row, int column) : m_row(row), m_column(column) {}
    const RowCells* m_row;
    int m_column;
};

// The columns of a statement's result and the cells of its current row.
class RowCells {
public:
    virtual ~RowCells() = default;
    // The data source the cells come from, for messages.
    virtual QString databasePath() const = 0;

    // A raw cell: a text points at its UTF-8 bytes (n of them, no terminating zero). A
    // value stored as a BLOB reads as the text of its bytes, marked blob (it sorts after
    // every text).
    struct Cell {
        enum Type : unsigned char { Null, Integer, Real, Text } type = Null;
        bool blob = false;
        qint64 i = 0;
        double d = 0;
        const char* s = nullptr;
        quint32 n = 0;
    };

    int fieldCount() const { return int(m_columns.size()); }
    QString fieldName(int column) const;
    // -1 when the result has no such column; names match without regard to case.
    int indexOf(const QString& name) const;
    // Throws Error naming the column when there is none.
    Field fieldByName(const QString& name) const;
    Field field(int column) const { return Field(this, column); }
    // Read once per cell of every row: inline, unchecked (the column comes from the
    // result's own columns).
    const Cell& cell(int column) const {
        static const Cell kNull;
        return m_current.empty() ? kNull : m_current[size_t(column)];
    }
    ColumnKind kindOf(int column) const { return m_columns[size_t(column)].kind; }

    struct Column {
        QString name;
        QString folded; // the name without regard to case
        ColumnKind kind;
    };

protected:
    std::vector<Column> m_columns;
    std::vector<Cell> m_current;
};

// A statement run through a connection. Opening fetches the whole result (static cursor):
// the row count is exact and the cursor moves both ways. Values from outside are bound
// as named parameters (":name"), never pasted into the statement text.
class Query : public RowCells {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void close();
    void clearSql();
    void addSql(const QString& line);
    // close + clear + add, the usual way a statement is replaced.
    void setSql(const QString& text);
    QString sql() const;

    // A null QVariant binds NULL. Parameters stay bound until the statement text changes.
    void setParam(const QString& name, const QVariant& value);

    void open();
    // Runs a statement that returns no rows; returns the number of changed rows.
    int execSql();

    bool isOpen() const { return m_open; }
    Connection& connection() const { return m_connection; }
    // The data source file the statement reads, for messages.
    QString databasePath() const override;
    int recordCount() const;
    // 1-based number of the current row, 0 when there is none.
    int recNo() const { return m_empty() ? 0 : m_row + 1; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);

    // As RowCells', but the query must be open.
    Field fieldByName(const QString& name) const;
    Field field(int column) const;

private:
    struct Result;
    // A result read from a server: its columns, then each row's cells, then the end.
    void beginResult(std::vector<std::pair<QString, ColumnKind>> columns);
    void appendRow(const Cell* cells);
    void endResult();
    void openPostgres(PgClient& server);
    int execPostgres(PgClient& server);
    bool m_empty() const;
    void decodeCurrent();
    void requireOpen() const;
    Connection& m_connection;
    QStringList m_lines;
    std::vector<std::pair<QString, QVariant>> m_params;
    std::unique_ptr<Result> m_result;
    bool m_open = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_row = 0;
};

// A statement whose rows are read one after another, in the statement's order, without
// the result being held: memory stays the same whatever the number of rows. For walks
// over a whole table (ORDER BY ... DESC read forward visits the rows in the order a
// static cursor walked backwards gives, when ties are broken the same way, e.g. by rowid).
//
//     RowStream s(connection);
//     s.setSql("select f1, r2 from medbase where u1 = :code order by rowid");
//     s.setParam("code", code);
//     s.open();
//     const int f1 = s.indexOf("f1");
//     while (s.next())
//         use(s.cell(f1), s.field(f1).asString());
//
// The cells (and the text bytes they point at) are valid until the next call of next(),
// open() or close(). open() again runs the statement anew from its first row with the
// parameters as they are bound then; the statement is prepared once per text.
class RowStream : public RowCells {
public:
    explicit RowStream(Connection& connection);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Replaces the statement; the parameters are cleared.
    void setSql(const QString& text);
    QString sql() const { return m_sql; }
    // As Query's: a null QVariant binds NULL.
    void setParam(const QString& name, const QVariant& value);

    // Prepares (once per text) and binds; the stream then stands before its first row.
    // The columns are known from here on. Throws Error with SQLite's message.
    void open();
    // Moves to the next row; false (and no current row) past the last one. Throws Error
    // when reading fails.
    bool next();
    void close();
    bool isOpen() const { return m_open; }
    // The data source file the statement reads, for messages.
    QString databasePath() const override;
    // Rows read since open(), the current one included.
    qint64 rowsRead() const { return m_rows; }

private:
    struct Statement;
    struct Server;
    void openPostgres();
    bool nextPostgres();
    void closePostgres();
    Connection& m_connection;
    std::unique_ptr<Server> m_server;
    QString m_sql;
    std::vector<std::pair<QString, QVariant>> m_params;
    std::unique_ptr<Statement> m_statement;
    bool m_open = false;
    bool m_done = false;
    qint64 m_rows = 0;
};

} // namespace zelor
