#include "platform/datasource/PgClient.h"

#include "platform/common/Error.h"

#include <QDate>
#include <QDateTime>
#include <libpq-fe.h>

namespace zelor {

bool isPostgresUri(const QString& source) {
    return source.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

PgResult::~PgResult() {
    PQclear(m_r);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        PQclear(m_r);
        m_r = other.m_r;
        other.m_r = nullptr;
    }
    return *this;
}

namespace {

struct ConninfoOptions {
    PQconninfoOption* options = nullptr;
    ~ConninfoOptions() { PQconninfoFree(options); }
};

QString trimmedServerMessage(const char* text) {
    return QString::fromUtf8(text).trimmed().replace(QLatin1Char('\n'), QLatin1String("; "));
}

} // namespace

PgClient::PgClient(const QString& uri) {
    const QByteArray utf8 = uri.toUtf8();
    ConninfoOptions parsed;
    char* error = nullptr;
    parsed.options = PQconninfoParse(utf8.constData(), &error);
    if (!parsed.options) {
        const QString reason = error ? trimmedServerMessage(error) : QString();
        PQfreemem(error);
        throw Error(QStringLiteral("Адрес базы данных на сервере записан неверно (%1). Пример: "
                                   "postgresql://пользователь@сервер:5432/zelor")
                        .arg(reason));
    }
    QString host, port, dbname;
    bool timeoutGiven = false;
    for (PQconninfoOption* o = parsed.options; o->keyword; ++o) {
        const QByteArray key(o->keyword);
        if (!o->val)
            continue;
        if (key == "password" && *o->val)
            throw Error(QStringLiteral(
                "Пароль в адресе базы данных не допускается: уберите его из адреса и запишите "
                "в файл ~/.pgpass (или в переменную окружения PGPASSWORD)"));
        if (key == "host")
            host = QString::fromUtf8(o->val);
        else if (key == "port")
            port = QString::fromUtf8(o->val);
        else if (key == "dbname")
            dbname = QString::fromUtf8(o->val);
        else if (key == "connect_timeout")
            timeoutGiven = true;
    }
    if (!qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        timeoutGiven = true;

    // Keywords before dbname are defaults the URI overrides; those after it are ours.
    std::vector<const char*> keys, values;
    if (!timeoutGiven) {
        keys.push_back("connect_timeout");
        values.push_back("5");
    }
    keys.push_back("dbname");
    values.push_back(utf8.constData());
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back("application_name");
    values.push_back("zelor");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 1);
    const QString shownHost = PQhost(m_conn) && *PQhost(m_conn) ? QString::fromUtf8(PQhost(m_conn))
                              : host.isEmpty()                  ? QStringLiteral("localhost")
                                                                : host;
    const QString shownPort = PQport(m_conn) && *PQport(m_conn) ? QString::fromUtf8(PQport(m_conn))
                              : port.isEmpty()                  ? QStringLiteral("5432")
                                                                : port;
    const QString shownDb = PQdb(m_conn) ? QString::fromUtf8(PQdb(m_conn)) : dbname;
    m_display = QStringLiteral("%1:%2/%3").arg(shownHost, shownPort, shownDb);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = trimmedServerMessage(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw Error(QStringLiteral("Не удаётся подключиться к серверу базы данных %1 (сервер "
                                   "%2, порт %3): %4. Проверьте, что сервер запущен, адрес и "
                                   "имя пользователя верны, а пароль записан в ~/.pgpass")
                        .arg(m_display, shownHost, shownPort, reason));
    }
    PgResult r(PQexec(m_conn, "SET DateStyle = ISO; SET IntervalStyle = iso_8601"));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        throw Error(messageOf(r.get()));
}

PgClient::~PgClient() {
    PQfinish(m_conn);
}

QByteArray pgParamText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', 17);
    default:
        return value.toString().toUtf8();
    }
}

namespace {

struct BoundParams {
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    explicit BoundParams(const std::vector<QVariant>& params) {
        texts.reserve(params.size());
        for (const QVariant& p : params) {
            texts.push_back(p.isNull() ? QByteArray() : pgParamText(p));
            values.push_back(p.isNull() ? nullptr : texts.back().constData());
        }
    }
};

} // namespace

QString PgClient::messageOf(pg_result* r) const {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString text =
        primary ? QString::fromUtf8(primary) : trimmedServerMessage(PQerrorMessage(m_conn));
    if (PQstatus(m_conn) != CONNECTION_OK)
        return QStringLiteral("Связь с сервером базы данных %1 потеряна: %2. Запустите "
                              "действие снова, когда сервер будет доступен")
            .arg(m_display, text);
    return QStringLiteral("Сервер базы данных %1: %2").arg(m_display, text);
}

bool PgClient::isReadOnlyRefusal(pg_result* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return false;
    const QByteArray code(state);
    // insufficient_privilege, read_only_sql_transaction
    return code == "42501" || code == "25006";
}

PgResult PgClient::exec(const QByteArray& sql, const std::vector<QVariant>& params) {
    if (m_streaming)
        finishStreaming();
    BoundParams bound(params);
    PgResult r(PQexecParams(m_conn, sql.constData(), int(bound.values.size()), nullptr,
                            bound.values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw PgError(messageOf(r.get()), isReadOnlyRefusal(r.get()));
    return r;
}

qint64 PgClient::command(const QByteArray& sql, const std::vector<QVariant>& params) {
    PgResult r = exec(sql, params);
    return QByteArray(PQcmdTuples(r.get())).toLongLong();
}

void PgClient::learnReadOnly() {
    PgResult r = exec("select not has_table_privilege('public.medbase', 'UPDATE') or "
                      "current_setting('transaction_read_only') = 'on'");
    m_readOnly = QByteArray(PQgetvalue(r.get(), 0, 0)) == "t";
}

void PgClient::learnColumnKinds() {
    PgResult r = exec("select c.oid, a.attnum, c.relname, a.attname from pg_class c join "
                      "pg_attribute a on a.attrelid = c.oid where a.attnum > 0 and c.relname in "
                      "('medbase', 'ОКАТО', 'СправУчр')");
    m_kinds.clear();
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const quint64 table = QByteArray(PQgetvalue(r.get(), i, 0)).toULongLong();
        const quint64 column = QByteArray(PQgetvalue(r.get(), i, 1)).toULongLong();
        m_kinds.insert((table << 16) | column,
                       columnKind(QString::fromUtf8(PQgetvalue(r.get(), i, 2)),
                                  QString::fromUtf8(PQgetvalue(r.get(), i, 3))));
    }
}

void PgClient::sendStreaming(const QByteArray& sql, const std::vector<QVariant>& params) {
    if (m_streaming)
        finishStreaming();
    BoundParams bound(params);
    if (!PQsendQueryParams(m_conn, sql.constData(), int(bound.values.size()), nullptr,
                           bound.values.data(), nullptr, nullptr, 0))
        throw Error(messageOf(nullptr));
    if (!PQsetSingleRowMode(m_conn)) {
        finishStreaming();
        throw Error(messageOf(nullptr));
    }
    m_streaming = true;
}

PgResult PgClient::nextRow() {
    if (!m_streaming)
        return {};
    PgResult r(PQgetResult(m_conn));
    switch (PQresultStatus(r.get())) {
    case PGRES_SINGLE_TUPLE:
        return r;
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
        finishStreaming();
        return r;
    default: {
        const QString message = messageOf(r.get());
        const bool readOnly = isReadOnlyRefusal(r.get());
        finishStreaming();
        throw PgError(message, readOnly);
    }
    }
}

void PgClient::finishStreaming() {
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
    m_streaming = false;
}

} // namespace zelor
