#include "platform/reporting/TextMetrics.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace zelor::reporting {

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;
// A word wider than its line is set narrower, down to this share of its width, rather than
// broken: a date in a narrow column stays one date. Narrower still would not be read.
constexpr double kMinScale = 0.7;

bool haveFonts() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A console run has no font database: lines of average glyphs, wrapped at word ends.
double estimatedHeight(const TextStyle& style, const QString& text, double width) {
    const double em = style.size * kMmPerPoint;
    const double glyph = em * (style.bold ? 0.6 : 0.55);
    int perLine = std::max(1, int(width / glyph));
    qsizetype longest = 0;
    static const QRegularExpression blanks(QStringLiteral("[ \n]"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts))
        longest = std::max(longest, word.size());
    if (longest > perLine)
        perLine = std::max(perLine, int(std::min(double(longest), perLine / kMinScale)));
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        int used = 0;
        int count = 1;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int length = int(word.size());
            if (used == 0) {
                used = length;
            } else if (used + 1 + length <= perLine) {
                used += 1 + length;
            } else {
                ++count;
                used = length;
            }
            for (; used > perLine; used -= perLine)
                ++count;
        }
        lines += count;
    }
    return lines * em * 1.17;
}

// The text broken into lines of the width, one layout per paragraph, lines stacked from 0,
// laid out width / scale wide to be painted scale times as wide.
struct WrappedText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
    double scale = 1;
};

QTextOption textOption(const TextStyle& style, QTextOption::WrapMode wrapMode) {
    QTextOption option;
    option.setWrapMode(wrapMode);
    option.setAlignment(style.align == Align::Center  ? Qt::AlignHCenter
                        : style.align == Align::Right ? Qt::AlignRight
                                                      : Qt::AlignLeft);
    option.setUseDesignMetrics(true);
    return option;
}

// The width of the paragraph's widest piece between two places a line may end (a blank,
// after a hyphen), in the metrics its lines are laid out with; blanks at a piece's end do
// not count, as they do not at a line's end.
double widestWord(const QString& paragraph, const QFont& font, const QTextOption& option) {
    QTextLayout layout(paragraph, font);
    QTextOption single = option;
    single.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(single);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return 0;
    double widest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
    qsizetype start = 0;
    for (qsizetype end = breaks.toNextBoundary(); end > 0; end = breaks.toNextBoundary()) {
        qsizetype last = end;
        while (last > start && paragraph[last - 1].isSpace())
            --last;
        if (last > start)
            widest = std::max(widest, line.cursorToX(int(last)) - line.cursorToX(int(start)));
        start = end;
    }
    return widest;
}

WrappedText wrap(const TextStyle& style, const QString& text, double width) {
    const QFont font = layoutFont(style);
    const QTextOption option = textOption(style, QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    const auto layOut = [&](double scale) {
        WrappedText out;
        out.scale = scale;
        bool broken = false;
        for (const QString& paragraph : paragraphs) {
            auto layout = std::make_unique<QTextLayout>(paragraph, font);
            layout->setTextOption(option);
            layout->beginLayout();
            std::optional<QTextBoundaryFinder> breaks;
            for (QTextLine line = layout->createLine(); line.isValid();
                 line = layout->createLine()) {
                line.setLineWidth(width / scale);
                line.setPosition(QPointF(0, out.height));
                out.height += line.height();
                const int end = line.textStart() + line.textLength();
                if (!broken && end < paragraph.size()) {
                    if (!breaks)
                        breaks.emplace(QTextBoundaryFinder::Line, paragraph);
                    breaks->setPosition(end);
                    broken = !breaks->isAtBoundary();
                }
            }
            layout->endLayout();
            out.paragraphs.push_back(std::move(layout));
        }
        return std::pair{std::move(out), broken};
    };
    auto [out, broken] = layOut(1.0);
    if (!broken) // every line ends where a line may end: no word is wider than the line
        return std::move(out);
    double widest = 0;
    for (const QString& paragraph : paragraphs)
        widest = std::max(widest, widestWord(paragraph, font, option));
    if (widest > width && widest > 0)
        return std::move(layOut(std::max(kMinScale, width / widest)).first);
    return std::move(out);
}

} // namespace

void drawWrappedText(QPainter& painter, const QRectF& rect, const TextStyle& style,
                     const QString& text) {
    const WrappedText wrapped = wrap(style, text, rect.width());
    const QPointF origin(rect.x(), rect.y() + std::max(0.0, (rect.height() - wrapped.height) / 2));
    painter.save();
    painter.setClipRect(rect.adjusted(-kUnitsPerMm, 0, kUnitsPerMm, 0), Qt::IntersectClip);
    painter.translate(origin);
    painter.scale(wrapped.scale, 1);
    for (const auto& paragraph : wrapped.paragraphs)
        paragraph->draw(&painter, QPointF(0, 0));
    painter.restore();
}

QMarginsF textPadding(bool framed) {
    return framed ? QMarginsF(1.0, 0.6, 1.0, 0.6) : QMarginsF(0.0, 0.3, 0.0, 0.3);
}

QFont layoutFont(const TextStyle& style) {
    QFont font(style.family);
    font.setPixelSize(std::max(1, int(std::lround(style.size * kMmPerPoint * kUnitsPerMm))));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    // Metrics are taken at the layout's own scale; hinting would tie them to a device.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

double itemHeight(const TextStyle& style, const QString& text, double width, bool framed) {
    const QMarginsF pad = textPadding(framed);
    const double inner = std::max(1.0, width - pad.left() - pad.right());
    double height = 0;
    if (haveFonts()) {
        const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
        height = wrap(style, shown, inner * kUnitsPerMm).height / kUnitsPerMm;
    } else {
        height = estimatedHeight(style, text, inner);
    }
    return height + pad.top() + pad.bottom();
}

} // namespace zelor::reporting
