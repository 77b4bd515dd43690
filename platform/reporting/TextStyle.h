#pragma once

#include <QString>

namespace zelor::reporting {

enum class Align { Left, Center, Right };

// How a piece of text is printed. Sizes are in typographic points.
struct TextStyle {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 10.0;
    bool bold = false;
    bool italic = false;
    Align align = Align::Left;

    bool operator==(const TextStyle&) const = default;
};

} // namespace zelor::reporting
