#pragma once

// The painter pieces every chart of the application and its time axis draw with: the hairline grid
// stroke, the dashed threshold rule and its word, a clock-axis mark, the hover readout's box, the
// mark of a value cut at a fixed scale, and the legend of the two directions.
//
// Threads: the main thread only.

#include "plots/DirectionPlot.hpp"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace veltrane {

// Between the plot and its axis labels.
inline constexpr double axisLabelGap = 4;

// Width 0.5, flat caps, miter joins (limit 10), no dash; built once. Callers set the colour.
const QPen& hairlineStroke();
// The grid colour the hairline stroke is drawn in.
QColor gridColor(const QWidget* widget);

// A dashed rule (3 on, 3 off, width 1) across the plot at y, in the secondary style at 0.7.
void thresholdRule(QPainter& painter, const QRectF& plot, double y, const QWidget* widget);
// The threshold's word at the trailing end of its rule, 1 pixel above it, or below it when `below`;
// nothing without a text.
void thresholdLabel(QPainter& painter, const std::optional<QString>& text, const QRectF& plot, double y, bool below,
                    const QWidget* widget);
QFont thresholdFont();

// One x-axis mark of a clock-time axis at pixel x: the grid line across the plot and the label
// under it, centred on the tick, or ending at it in the domain's last 6 %.
void paintClockAxisMark(QPainter& painter, const ClockAxisMark& mark, const QRectF& plot, double x, double labelTop,
                        const QWidget* widget);
QFont axisFont();

// The readout's background: the surface colour in a 6-pixel rounded rectangle with a 1-pixel
// hairline border inside it.
void readoutBox(QPainter& painter, const QRectF& rect, const QWidget* widget);

// A hollow triangle with round corners in a square of `side` around `centre`: pointing down for a
// value cut at the bottom edge, up for one cut at the top.
QPainterPath edgeMarkPath(const QRectF& rect, bool down);

// The side of a square whose area is a symbol size (14: a dot of about 4.2 pixels across is a
// circle of that area; 40: the triangle's square, about 6.3 pixels).
double symbolDiameter(double size);
double symbolSide(double size);

// The plot area of a chart `height` high and `width` wide: below the direction legend and its
// spacing, above a line of axis labels, right of a value axis `leading` wide.
QRectF chartPlotRect(double width, double height, double leading, double legendSpacing);
// The width of a value axis with these labels, the gap to the plot included.
double valueAxisWidth(const std::vector<QString>& labels);
// A value axis: per value, a hairline grid line across the plot at y and its label at the leading
// side, right-aligned against the plot.
struct ValueMark {
    double y = 0;
    QString label;
};
void paintValueAxis(QPainter& painter, const QRectF& plot, const std::vector<ValueMark>& marks, const QWidget* widget);

// "Downlink" in blue and "Uplink" in orange with their swatches, from the top-left corner; returns
// the legend's height.
double paintDirectionLegend(QPainter& painter, QPointF topLeft, const QWidget* widget);
double directionLegendHeight();
QColor directionColor(Direction direction, const QWidget* widget);

} // namespace veltrane
