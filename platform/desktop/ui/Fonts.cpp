/*
 * Builds the window font from one ordered list of families, tried from the first on; its height is
 * set in pixels, not points, so the screen's DPI does not enter into it.
 */
#include "platform/desktop/ui/Fonts.h"

#include <QStringList>

namespace zelor::ui {

QStringList windowFontFamilies() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
            QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
}

QFont windowFont(int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies(windowFontFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace zelor::ui
