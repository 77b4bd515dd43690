#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zelor {

// The entries of a zip file held in memory. Errors name the file the package came from.
class ZipPackage {
public:
    // Throws Error when the data is no zip file.
    ZipPackage(QByteArray data, QString fileName);

    const QString& fileName() const { return m_fileName; }
    const QByteArray& data() const { return m_data; }
    QStringList entries() const;
    // Entry names compare without regard to letter case, as in an Office package.
    bool contains(const QString& entry) const;
    // Throws Error when the entry is missing or unreadable, or when it unpacks to more than
    // kMaxPartSize, whatever size the archive declares for it.
    QByteArray read(const QString& entry) const;

    // No part of a workbook template comes near this; a file whose part inflates beyond it
    // is damaged or made to exhaust memory.
    static constexpr qint64 kMaxPartSize = qint64(64) << 20;

    // The zip file with the given entries replaced (or added) and removed; every other entry
    // is carried over as it is stored, without being unpacked.
    QByteArray rewritten(const QMap<QString, QByteArray>& replaced,
                         const QStringList& removed = {}) const;

private:
    QByteArray m_data;
    QString m_fileName;
};

} // namespace zelor
