#include "platform/reporting/DataLink.h"

namespace zelor::reporting {

MemoryDataLink::MemoryDataLink(QStringList fieldNames, QList<QStringList> rows)
    : m_fields(std::move(fieldNames)), m_rows(std::move(rows)) {}

int MemoryDataLink::rowCount() const {
    return int(m_rows.size());
}

QStringList MemoryDataLink::fieldNames() const {
    return m_fields;
}

QString MemoryDataLink::value(int row, const QString& fieldName) const {
    const qsizetype column = m_fields.indexOf(fieldName, 0);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    return m_rows[row].value(column);
}

} // namespace zelor::reporting
