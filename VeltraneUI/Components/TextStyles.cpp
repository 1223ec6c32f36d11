/*
 * Turns a text style into a pixel size, and that into a DejaVu font with a generic family hint for
 * when it isn't installed.
 */
#include "TextStyles.hpp"

#include <cmath>

namespace veltrane {

double pointSize(TextStyle style) {
    switch (style) {
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 9;
    }
    return 13;
}

QFont systemFont(double size, QFont::Weight weight, bool monospaced) {
    QFont font(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    // QFont needs a pixel size above 0, so 0.2 becomes 1; 12.5 rounds to 13.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QFont textFont(TextStyle style, QFont::Weight weight, bool monospaced) {
    return systemFont(pointSize(style), weight, monospaced);
}

} // namespace veltrane
