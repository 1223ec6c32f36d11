/*
 * Draws the shared parts of a chart with a caller's painter: grid, axes, threshold rules, legend
 * and readout background. chartPlotRect lays out the plot from the same fonts and gaps the
 * painting functions use, so a chart takes its leading width from valueAxisWidth and passes the
 * resulting rectangle on. Colours are resolved for the widget at the time of the call. Functions
 * that change the painter's state save and restore it, so none depends on what another left
 * behind.
 */
#include "ChartPieces.hpp"

#include "Environment.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrane {

const QPen& hairlineStroke() {
    // The one pen is handed out by const reference; painters copy it before setting a colour, as
    // paintValueAxis does.
    static const QPen pen = [] {
        QPen p;
        p.setWidthF(0.5);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        p.setMiterLimit(10);
        p.setStyle(Qt::SolidLine);
        return p;
    }();
    return pen;
}

QColor gridColor(const QWidget* widget) { return resolve(Theme::outline, widget); }

QFont thresholdFont() { return textFont(TextStyle::caption2); }
QFont axisFont() { return textFont(TextStyle::caption2); }

void thresholdRule(QPainter& painter, const QRectF& plot, double y, const QWidget* widget) {
    QPen pen(withAlpha(resolve(Palette::secondary, widget), 0.7));
    pen.setWidthF(1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths count in pen widths, so at width 1 they are pixels; a wider pen would stretch
    // the pattern too.
    pen.setDashPattern({3, 3});
    painter.save();
    painter.setPen(pen);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.restore();
}

void thresholdLabel(QPainter& painter, const std::optional<QString>& text, const QRectF& plot, double y, bool below,
                    const QWidget* widget) {
    if (!text) return;
    const QFont font = thresholdFont();
    const QFontMetricsF metrics(font);
    const double height = metrics.height();
    // With y at 50 and a height of 12, the box spans 51 to 63 below the rule and 37 to 49 above
    // it. Its right edge ends 2 pixels short of the plot's.
    const QRectF rect(plot.left(), below ? y + 1 : y - 1 - height, plot.width() - 2, height);
    painter.save();
    painter.setFont(font);
    painter.setPen(resolve(Palette::secondary, widget));
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, *text);
    painter.restore();
}

void paintClockAxisMark(QPainter& painter, const ClockAxisMark& mark, const QRectF& plot, double x, double labelTop,
                        const QWidget* widget) {
    painter.save();
    QPen grid = hairlineStroke();
    grid.setColor(gridColor(widget));
    painter.setPen(grid);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    if (!mark.label.empty()) {
        const QFont font = axisFont();
        const QFontMetricsF metrics(font);
        const QString text = QString::fromStdString(mark.label);
        const double width = metrics.horizontalAdvance(text);
        // At x 400, a label 30 wide starts at 370 when trailing and at 385 when centred; the
        // trailing form keeps it from running past the tick.
        const double left = mark.trailing ? x - width : x - width / 2;
        painter.setFont(font);
        painter.setPen(resolve(Palette::secondary, widget));
        painter.drawText(QRectF(left, labelTop, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter.restore();
}

void readoutBox(QPainter& painter, const QRectF& rect, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Theme::surface, widget));
    painter.drawRoundedRect(rect, 6, 6);
    // A 1-pixel border lies wholly inside: the stroke's centre runs half a pixel in.
    QPen border(resolve(Theme::hairline, widget));
    border.setWidthF(1);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the same half pixel as the inset, which keeps the border's corners
    // concentric with the fill's.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.restore();
}

QPainterPath edgeMarkPath(const QRectF& rect, bool down) {
    const double apex = down ? rect.bottom() : rect.top();
    const double base = down ? rect.top() : rect.bottom();
    QPainterPath triangle;
    triangle.moveTo(rect.center().x(), apex);
    triangle.lineTo(rect.right(), base);
    triangle.lineTo(rect.left(), base);
    triangle.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(1.5);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    // The result is the outline of the stroke itself, to be filled with a brush and no pen;
    // filling the triangle instead would make it solid. The stroke reaches 0.75 beyond the
    // rectangle's edges.
    return stroker.createStroke(triangle);
}

// Solves area = π d² / 4 for d: size 14 gives the root of 56 / π, about 4.2.
double symbolDiameter(double size) { return std::sqrt(4 * size / std::numbers::pi); }
double symbolSide(double size) { return std::sqrt(size); }

// The right edge is held at or beyond the leading one, so a widget narrower than its axis gives a
// plot of width 0, not a negative one. With a width of 480 and a leading of 28, the plot is 450
// wide.
QRectF chartPlotRect(double width, double height, double leading, double legendSpacing) {
    const double top = directionLegendHeight() + legendSpacing;
    const double bottom = height - QFontMetricsF(axisFont()).height() - axisLabelGap;
    // The trailing 2 pixels keep the last stroke inside the widget.
    return QRectF(QPointF(leading, top), QPointF(std::max(leading, width - 2), bottom));
}

double valueAxisWidth(const std::vector<QString>& labels) {
    const QFontMetricsF metrics(axisFont());
    double widest = 0;
    for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
    // Rounded up before the gap is added, so a widest label of 23.4 gives 24 + 4 = 28. Without
    // labels the gap alone remains.
    return std::ceil(widest) + axisLabelGap;
}

void paintValueAxis(QPainter& painter, const QRectF& plot, const std::vector<ValueMark>& marks, const QWidget* widget) {
    const QFont font = axisFont();
    const QFontMetricsF metrics(font);
    QPen grid = hairlineStroke();
    grid.setColor(gridColor(widget));
    const QColor secondary = resolve(Palette::secondary, widget);
    painter.save();
    painter.setFont(font);
    for (const ValueMark& mark : marks) {
        // Half a pixel of tolerance keeps a mark that rounding put just outside the plot's edge.
        if (mark.y < plot.top() - 0.5 || mark.y > plot.bottom() + 0.5) continue;
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), mark.y), QPointF(plot.right(), mark.y));
        painter.setPen(secondary);
        painter.drawText(QRectF(0, mark.y - metrics.height() / 2, plot.left() - axisLabelGap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, mark.label);
    }
    painter.restore();
}

QColor directionColor(Direction direction, const QWidget* widget) {
    return resolve(Palette::direction(direction == Direction::uplink), widget);
}

double directionLegendHeight() { return QFontMetricsF(textFont(TextStyle::caption)).height(); }

double paintDirectionLegend(QPainter& painter, QPointF topLeft, const QWidget* widget) {
    const QFont font = textFont(TextStyle::caption);
    const QFontMetricsF metrics(font);
    const double height = metrics.height();
    double x = topLeft.x();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    for (const Direction direction : allDirections) {
        const QColor color = directionColor(direction, widget);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The swatch is 8 wide and centred on the text's height; the step of 12 below leaves a gap
        // of 4 before the name.
        painter.drawEllipse(QRectF(x, topLeft.y() + (height - 8) / 2, 8, 8));
        x += 12;
        const QString name = QString::fromStdString(DirectionPlot::directionName(direction));
        painter.setPen(resolve(Palette::secondary, widget));
        painter.drawText(QRectF(x, topLeft.y(), metrics.horizontalAdvance(name) + 1, height), Qt::AlignLeft | Qt::AlignVCenter,
                         name);
        x += metrics.horizontalAdvance(name) + 14;
    }
    painter.restore();
    // Equals directionLegendHeight, as both measure the caption font. chartPlotRect reserves that
    // height, so a change of font must be made in both.
    return height;
}

} // namespace veltrane
