#include "platform/common/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace zelor {

QString settingsFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("zelor/zelor.conf"));
}

QString setting(const QString& key, const QString& fallback) {
    const QByteArray env = qgetenv(key.toLocal8Bit().constData());
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    const QString value = file.value(key).toString();
    return value.isEmpty() ? fallback : value;
}

} // namespace zelor
