/*
 * Paints a row of zone tiles joined by short bars, with the page's own zones outlined and the zone
 * of the current verdict tinted. The verdict is not stored: painting and textInk read it from the
 * environment, and a change event just asks for a repaint. tileRect is the one source of geometry,
 * shared by the size hint and the painting.
 */
#include "MiniPath.hpp"

#include "Environment.hpp"
#include "PageLayout.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace veltrane {

// Tiles are measured and drawn through this one function, so the widths fit the upper-case text.
static QString upperTitle(PathZone zone) {
    const auto text = title(zone);
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper();
}

static constexpr double connectorWidth = 12, padX = 8, padY = 5;

MiniPath::MiniPath(std::set<PathZone> zones, QWidget* parent) : QWidget(parent), zones_(std::move(zones)) {
    setObjectName("miniPath");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads the member, as the parameter has already been moved from.
    setAccessibleName(QString::fromStdString(miniPathLabel(zones_)));
}

QFont MiniPath::tileFont() const {
    QFont font = systemFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

// Walks the zones from the left, adding a connector before each but the first: after a tile 50 px
// wide the second starts at 62. A zone not in the list gives an empty rect.
QRectF MiniPath::tileRect(PathZone zone) const {
    const QFontMetricsF metrics(tileFont());
    const double tileHeight = std::ceil(metrics.height() + 2 * padY);
    double x = 0;
    for (const auto each : allPathZones) {
        if (each != allPathZones.front()) x += connectorWidth;
        const double tileWidth = std::ceil(metrics.horizontalAdvance(upperTitle(each)) + 2 * padX);
        if (each == zone) return QRectF(x, 0, tileWidth, tileHeight);
        x += tileWidth;
    }
    return {};
}

QSize MiniPath::sizeHint() const {
    const QRectF last = tileRect(allPathZones.back());
    return QSize(int(std::ceil(last.right())), int(std::ceil(last.height())));
}

Ink MiniPath::textInk(PathZone zone) const {
    const auto outcome = Environment::verdictOutcome(this);
    // The verdict's ink wins over the outline's. An empty litZone equals no zone.
    if (outcome && litZone(outcome) == zone) return BannerColors::forOutcome(*outcome).ink;
    return outlined(zone) ? Ink::primary() : Ink::secondary();
}

bool MiniPath::event(QEvent* event) {
    if (event->type() == Environment::changeEvent()) update();
    return QWidget::event(event);
}

void MiniPath::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(tileFont());
    const QFontMetricsF metrics(painter.font());
    const auto outcome = Environment::verdictOutcome(this);
    const auto lit = litZone(outcome);
    for (const auto zone : allPathZones) {
        const QRectF tile = tileRect(zone);
        if (zone != allPathZones.front())
            painter.fillRect(QRectF(tile.left() - connectorWidth, tile.center().y() - 0.75, connectorWidth, 1.5),
                             resolve(Theme::muted, this));
        // lit can equal a zone only when outcome holds a value, so the dereference is sound.
        const QColor fill = lit == zone ? withAlpha(resolve(BannerColors::forOutcome(*outcome).ink, this), 0.12)
                                        : resolve(Theme::panel, this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(tile, 4, 4);
        if (outlined(zone)) {
            painter.setPen(QPen(resolve(Ink::primary(), this), 1.2));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the 1.2 pen, which keeps the stroke inside the tile.
            painter.drawRoundedRect(tile.adjusted(0.6, 0.6, -0.6, -0.6), 3.4, 3.4);
        }
        painter.setPen(resolve(textInk(zone), this));
        painter.drawText(QPointF(tile.left() + padX, tile.top() + padY + metrics.ascent()), upperTitle(zone));
    }
}

} // namespace veltrane
