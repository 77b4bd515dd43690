#include "platform/reporting/Variables.h"

namespace zelor::reporting {

void Variables::set(const QString& name, const QVariant& value) {
    m_entries.insert(name.toLower(), Entry{name, value});
}

QVariant Variables::value(const QString& name) const {
    const auto it = m_entries.constFind(name.toLower());
    return it == m_entries.constEnd() ? QVariant() : it->value;
}

bool Variables::contains(const QString& name) const {
    return m_entries.contains(name.toLower());
}

QStringList Variables::names() const {
    QStringList out;
    out.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        out.append(entry.name);
    out.sort(Qt::CaseInsensitive);
    return out;
}

void Variables::clear() {
    m_entries.clear();
}

QString Variables::text(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

} // namespace zelor::reporting
