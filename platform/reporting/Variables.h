#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zelor::reporting {

// Named values a template prints by name; each report component holds its own. Names are matched
// without regard to letter case, as users type them into templates by hand.
class Variables {
public:
    // Creates the variable or replaces its value.
    void set(const QString& name, const QVariant& value);
    // An invalid QVariant (Null) when there is no such variable.
    QVariant value(const QString& name) const;
    bool contains(const QString& name) const;
    QStringList names() const;
    void clear();

    // The text a template prints for a value: integers in decimal digits, Null as nothing.
    static QString text(const QVariant& value);

private:
    struct Entry {
        QString name;
        QVariant value;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace zelor::reporting
