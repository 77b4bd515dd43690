#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zelor::reporting {

// The rows a template's band repeats over: a table, a query, a list in memory.
class DataLink {
public:
    virtual ~DataLink() = default;
    virtual int rowCount() const = 0;
    // The names a band's fields are matched against (without regard to letter case).
    virtual QStringList fieldNames() const = 0;
    // The field's value of row (0-based) as text, as the template prints it.
    virtual QString value(int row, const QString& fieldName) const = 0;
};

// Rows held in memory, for small lists and for tests.
class MemoryDataLink : public DataLink {
public:
    MemoryDataLink(QStringList fieldNames, QList<QStringList> rows);

    int rowCount() const override;
    QStringList fieldNames() const override;
    QString value(int row, const QString& fieldName) const override;

private:
    QStringList m_fields;
    QList<QStringList> m_rows;
};

} // namespace zelor::reporting
