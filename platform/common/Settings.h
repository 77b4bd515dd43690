#pragma once

#include <QString>

namespace zelor {

// A setting is read from the environment variable of the same name first, then from the
// user's settings file (~/.config/zelor/zelor.conf); otherwise the default is used.
QString setting(const QString& key, const QString& fallback);
QString settingsFilePath();

} // namespace zelor
