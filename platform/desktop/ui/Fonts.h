#pragma once

#include <QFont>

namespace zelor::ui {

// The family both windows are drawn with: Liberation Sans, close in its metrics to the
// bitmap sans font the layouts were made for and complete in Cyrillic; DejaVu Sans and
// then any sans-serif font stand in when it is missing.
QStringList windowFontFamilies();
// A window font of the given character height in pixels.
QFont windowFont(int pixelHeight, bool bold);

} // namespace zelor::ui
