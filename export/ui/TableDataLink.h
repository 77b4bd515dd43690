#pragma once

#include "platform/reporting/DataLink.h"

namespace zelor {

namespace dbase {
class DbfTable;
}

// The report's data link over an open dBase table: rows in stored order, every field by
// its text form. The report reads the rows one after another, so the link walks the
// table instead of holding a copy.
class TableDataLink : public reporting::DataLink {
public:
    explicit TableDataLink(dbase::DbfTable& table) : m_table(table) {}

    int rowCount() const override;
    QStringList fieldNames() const override;
    QString value(int row, const QString& fieldName) const override;

private:
    dbase::DbfTable& m_table;
};

} // namespace zelor
