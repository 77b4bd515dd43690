#include "platform/common/Error.h"
#include "platform/common/Settings.h"
#include "platform/datasource/Database.h"
#include "platform/datasource/PgClient.h"
#include "platform/datasource/PgDialect.h"
#include "platform/datasource/Schema.h"

#include <libpq-fe.h>

namespace zelor {

namespace {

QByteArray literal(PgClient& client, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    char* escaped = PQescapeLiteral(client.handle(), utf8.constData(), size_t(utf8.size()));
    if (!escaped)
        throw Error(client.messageOf(nullptr));
    QByteArray result(escaped);
    PQfreemem(escaped);
    return result;
}

} // namespace

// A server database: its tables must be there, and with the setting ZELOR_REGION the
// connection sees that region's records only (temporary views of the same names shadow
// the tables for this connection, so the program's statements stay as they are).
std::unique_ptr<PgClient> connectToServerDatabase(const QString& uri) {
    auto client = std::make_unique<PgClient>(uri);
    const QString where = client->displayName();
    for (const QString& table : schemaTables()) {
        PgResult r = client->exec("select to_regclass($1) is not null", {pgQuotedName(table)});
        if (QByteArray(PQgetvalue(r.get(), 0, 0)) != "t")
            throw Error(QStringLiteral("База данных на сервере %1: нет таблицы %2. Создайте "
                                       "таблицы сценарием zelor-schema-postgres.sql и загрузите "
                                       "данные командой zelor-cli import")
                            .arg(where, table));
    }
    const QString region = setting(QStringLiteral("ZELOR_REGION"), QString());
    if (!region.isEmpty()) {
        const QByteArray value = literal(*client, region);
        for (const QString& table : schemaTables()) {
            const QByteArray name = pgQuotedName(table).toUtf8();
            client->command("CREATE TEMPORARY VIEW " + name + " AS SELECT * FROM public." + name +
                            " WHERE region = " + value);
        }
        PgResult r =
            client->exec("select count(*) from public.medbase where region = $1", {region});
        if (QByteArray(PQgetvalue(r.get(), 0, 0)) == "0")
            throw Error(QStringLiteral("База данных на сервере %1: нет записей региона «%2». "
                                       "Проверьте настройку ZELOR_REGION")
                            .arg(where, region));
    }
    client->learnColumnKinds();
    client->learnReadOnly();
    return client;
}

std::shared_ptr<Database> Database::openPostgres(const QString& uri) {
    auto client = connectToServerDatabase(uri);
    const QString where = client->displayName();
    return std::shared_ptr<Database>(new Database(std::move(client), uri, where));
}

} // namespace zelor
