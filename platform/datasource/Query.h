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
class Query;

// A column of the current row of an open query, read the way the program reads it:
// dates as day numbers (0 when empty), yes/no as "True"/"False", codes as their digits.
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
    friend class Query;
    Field(const Query* query, int column) : m_query(query), m_column(column) {}
    const Query* m_query;
    int m_column;
};

// A statement run through a connection. Opening fetches the whole result (static cursor):
// the row count is exact and the cursor moves both ways. Values from outside are bound
// as named parameters (":name"), never pasted into the statement text.
class Query {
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
    // The data source file the statement reads, for messages.
    QString databasePath() const;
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

    int fieldCount() const;
    QString fieldName(int column) const;
    Field fieldByName(const QString& name) const;
    Field field(int column) const;
    // -1 when the result has no such column.
    int indexOf(const QString& name) const;

    // The raw cell of the current row (for Field).
    struct Cell {
        enum Type : unsigned char { Null, Integer, Real, Text } type = Null;
        qint64 i = 0;
        double d = 0;
        const char* s = nullptr;
        quint32 n = 0;
    };
    const Cell& cell(int column) const;
    ColumnKind kindOf(int column) const;

private:
    struct Result;
    // A result read from a server: its columns, then each row's cells, then the end.
    void beginResult(std::vector<std::pair<QString, ColumnKind>> columns);
    void appendRow(const Cell* cells);
    void endResult();
    void openPostgres(PgClient& server);
    int execPostgres(PgClient& server);
    std::vector<QVariant> postgresParams(const QStringList& names) const;
    bool m_empty() const;
    void decodeCurrent();
    void requireOpen() const;
    Connection& m_connection;
    QStringList m_lines;
    std::vector<std::pair<QString, QVariant>> m_params;
    std::unique_ptr<Result> m_result;
    std::vector<Cell> m_current;
    bool m_open = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_row = 0;
};

} // namespace zelor
