// The query layer's statements on a PostgreSQL server: the same cells, the same kinds.
#include "platform/common/Error.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/PgDialect.h"
#include "platform/datasource/Query.h"

#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>

namespace zelor {

namespace {

// Type numbers of the server's built-in types (pg_type.oid).
enum : Oid {
    kBool = 16,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

ColumnKind kindOfType(Oid type) {
    switch (type) {
    case kBool:
        return ColumnKind::YesNo;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        return ColumnKind::Date;
    default:
        return ColumnKind::Plain;
    }
}

} // namespace

std::vector<QVariant> Query::postgresParams(const QStringList& names) const {
    for (const auto& [name, value] : m_params)
        if (!names.contains(name))
            throw Error(QStringLiteral("Параметр «%1» не найден в запросе").arg(name));
    std::vector<QVariant> values;
    for (const QString& name : names) {
        QVariant value;
        for (const auto& [given, v] : m_params)
            if (given == name)
                value = v;
        values.push_back(value);
    }
    return values;
}

void Query::openPostgres(PgClient& server) {
    const PgStatement statement = pgStatement(sql());
    server.sendStreaming(statement.text, postgresParams(statement.parameters));
    std::vector<Oid> types;
    std::vector<Cell> cells;
    bool started = false;
    while (PgResult row = server.nextRow()) {
        pg_result* r = row.get();
        if (!started) {
            std::vector<std::pair<QString, ColumnKind>> columns;
            const int n = PQnfields(r);
            for (int c = 0; c < n; ++c) {
                types.push_back(PQftype(r, c));
                const ColumnKind origin = server.columnKindOf(PQftable(r, c), PQftablecol(r, c));
                columns.emplace_back(QString::fromUtf8(PQfname(r, c)),
                                     origin != ColumnKind::Plain ? origin
                                                                 : kindOfType(types.back()));
            }
            beginResult(std::move(columns));
            cells.resize(size_t(n));
            started = true;
        }
        if (PQntuples(r) == 0)
            continue;
        for (size_t c = 0; c < cells.size(); ++c) {
            Cell& cell = cells[c];
            cell = Cell{};
            const int column = int(c);
            if (PQgetisnull(r, 0, column))
                continue;
            const char* value = PQgetvalue(r, 0, column);
            const int length = PQgetlength(r, 0, column);
            switch (types[c]) {
            case kBool:
                cell.type = Cell::Integer;
                cell.i = value[0] == 't' ? 1 : 0;
                break;
            case kInt2:
            case kInt4:
            case kInt8:
                cell.type = Cell::Integer;
                cell.i = std::strtoll(value, nullptr, 10);
                break;
            case kFloat4:
            case kFloat8:
            case kNumeric:
                cell.type = Cell::Real;
                cell.d = std::strtod(value, nullptr);
                break;
            case kTimestamp:
            case kTimestampTz:
            case kDate:
                // Midnight is a date without a time of day, as the files store it.
                cell.type = Cell::Text;
                cell.s = value;
                cell.n = quint32(length);
                if (length == 19 && std::memcmp(value + 10, " 00:00:00", 9) == 0)
                    cell.n = 10;
                break;
            default:
                cell.type = Cell::Text;
                cell.s = value;
                cell.n = quint32(length);
            }
        }
        appendRow(cells.data());
    }
    endResult();
}

int Query::execPostgres(PgClient& server) {
    const PgStatement statement = pgStatement(sql());
    const QByteArray sqlText = statement.text;
    const std::vector<QVariant> params = postgresParams(statement.parameters);
    try {
        return int(server.command(sqlText, params));
    } catch (const PgError& refusal) {
        if (refusal.readOnly)
            throw Error(QStringLiteral("База данных «%1» доступна только для чтения: изменение не "
                                       "выполнено")
                            .arg(m_connection.database()->path()));
        throw;
    }
}

} // namespace zelor
