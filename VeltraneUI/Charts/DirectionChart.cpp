/*
 * Draws a two-direction time chart and tracks the pointer over it. The plot object supplies the
 * marks, axis values and readout texts; this widget maps them to pixels through plotRect, xOf and
 * yOf. A resize measures the plot's width and derives the marks again if it changed, and painting
 * waits for a finite width. Pointer moves store a raw time through setSelected, which repaints;
 * the snap to the nearest sample happens when the rule and readout are drawn.
 */
#include "DirectionChart.hpp"

#include "ChartPieces.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace veltrane {

static constexpr double readoutPadding = 6;

static QString text(const std::string& s) { return QString::fromStdString(s); }

DirectionChart::DirectionChart(DirectionPlot::Input input, std::optional<double> selected, QWidget* parent)
    : QWidget(parent), plot_(std::move(input)), selected_(selected) {
    setFixedHeight(chartHeight);
    // Without tracking, move events come only while a button is held, and hovering would show no
    // readout.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!plot_.hasValues()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        empty_ = new EmptyNote(text(plot_.input().empty), this);
        layout->addWidget(empty_, 0, Qt::AlignCenter);
    }
    setAccessibleName(text(plot_.input().empty));
    // Derived at infinite width for now; remeasure replaces them once a resize gives a real width.
    marks_ = plot_.marks(width_);
}

void DirectionChart::setSelected(std::optional<double> time) {
    // Returning early spares a repaint and a signal, and ends the loop if a listener sets the same
    // time back.
    if (time == selected_) return;
    selected_ = time;
    update();
    Q_EMIT selectedChanged();
}

std::vector<QString> DirectionChart::yLabels() const {
    std::vector<QString> labels;
    // A NaN keeps its place as an empty label, since paintEvent pairs labels and axis values by
    // index.
    for (const double v : plot_.yAxisValues()) labels.push_back(std::isnan(v) ? QString() : text(plot_.input().format(v)));
    return labels;
}

QRectF DirectionChart::plotRect() const {
    return chartPlotRect(width(), chartHeight, valueAxisWidth(yLabels()), legendSpacing);
}

std::optional<double> DirectionChart::xOf(double time) const {
    if (!std::isfinite(width_)) return std::nullopt;
    const QRectF r = plotRect();
    return PlotMapper{plot_.input().domain, r.left(), r.width()}.position(time);
}

std::optional<double> DirectionChart::yOf(double value) const {
    const QRectF r = plotRect();
    // A negative length measured from the bottom edge turns the axis over, so larger values sit
    // higher on the screen.
    return PlotMapper{plot_.yDomain(), r.bottom(), -r.height()}.position(value);
}

void DirectionChart::remeasure() {
    // The width of the value labels feeds into the plot's width, so the plot rectangle is
    // measured, not the widget.
    const double measured = plotRect().width();
    if (measured == width_) return;
    width_ = measured;
    marks_ = plot_.marks(width_);
}

void DirectionChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    remeasure();
}

void DirectionChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF r = plotRect();
    const QPointF at = event->position();
    if (!plot_.hasValues() || !r.contains(at)) return setSelected(std::nullopt);
    setSelected(PlotMapper{plot_.input().domain, r.left(), r.width()}.value(at.x()));
}

void DirectionChart::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setSelected(std::nullopt);
}

void DirectionChart::paintEvent(QPaintEvent*) {
    if (!plot_.hasValues() || !std::isfinite(width_)) return;
    QPainter painter(this);
    const QRectF r = plotRect();
    const auto& in = plot_.input();
    const QColor secondary = resolve(Palette::secondary, this);

    paintDirectionLegend(painter, QPointF(r.left(), 0), this);
    std::vector<ValueMark> values;
    const auto labels = yLabels();
    const auto axisValues = plot_.yAxisValues();
    for (std::size_t i = 0; i < axisValues.size(); ++i)
        if (const auto y = yOf(axisValues[i])) values.push_back({*y, labels[i]});
    paintValueAxis(painter, r, values, this);
    // The x axis.
    for (const double t : plot_.xTicks())
        if (const auto x = xOf(t))
            paintClockAxisMark(painter, clockAxisMark(t, in.domain, in.ticks.origin), r, *x, r.bottom() + axisLabelGap, this);

    for (const double t : plot_.drawnThresholds()) {
        const auto y = yOf(t);
        if (!y) continue;
        thresholdRule(painter, r, *y, this);
        const auto word = plot_.wordText(t);
        thresholdLabel(painter, word ? std::optional<QString>(text(*word)) : std::nullopt, r, *y, plot_.wordBelow(t), this);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    // The margin of 8 lets marks at the plot's edge show whole: a triangle reaches about 3.2 for
    // half its side plus 0.75 of stroke. The legend, axes and thresholds are already drawn, so the
    // clip doesn't touch them.
    painter.setClipRect(r.adjusted(-8, -8, 8, 8));
    const auto colorOf = [&](const std::string& label) {
        // Any label but exactly "Uplink" takes the downlink colour, so this text must match the
        // labels the plot gives.
        return directionColor(label == "Uplink" ? Direction::uplink : Direction::downlink, this);
    };
    const auto pointAt = [&](const PlotPoint& p) {
        // A point without a position falls back to the plot's left or bottom edge instead of being
        // dropped.
        return QPointF(xOf(p.time).value_or(r.left()), yOf(p.value).value_or(r.bottom()));
    };
    // Lines: one polyline a series, in the order the series come.
    {
        std::map<std::string, QPainterPath> paths;
        // The map sorts by series name, so this list keeps the order of first appearance; later
        // series are drawn over earlier ones.
        std::vector<std::pair<std::string, std::string>> order;
        for (const auto& p : marks_.lines) {
            auto [it, fresh] = paths.try_emplace(p.series);
            if (fresh) {
                // The first point opens the path and later ones extend it, so a series with one
                // point draws no line.
                it->second.moveTo(pointAt(p));
                order.emplace_back(p.series, p.label);
            } else {
                it->second.lineTo(pointAt(p));
            }
        }
        for (const auto& [series, label] : order) {
            QPen pen(colorOf(label));
            pen.setWidthF(lineWidth);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(paths[series]);
        }
    }
    const double dot = symbolDiameter(dotSize);
    painter.setPen(Qt::NoPen);
    for (const auto& p : marks_.dots) {
        painter.setBrush(colorOf(p.label));
        const QPointF c = pointAt(p);
        painter.drawEllipse(QRectF(c.x() - dot / 2, c.y() - dot / 2, dot, dot));
    }
    const double side = symbolSide(edgeMarkSize);
    for (const Direction direction : allDirections)
        for (const bool down : {true, false}) {
            painter.setBrush(directionColor(direction, this));
            // The second index is 0 for marks that point down and 1 for those that point up.
            for (const auto& p : marks_.edges[static_cast<std::size_t>(direction)][down ? 0 : 1]) {
                const QPointF c = pointAt(p);
                painter.drawPath(edgeMarkPath(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), down));
            }
        }
    // The readout box may reach left of the clip, over the value axis, so clipping must end before
    // it is drawn.
    painter.setClipping(false);

    if (selected_)
        if (const auto nearest = plot_.nearestTime(*selected_)) {
            if (const auto x = xOf(*nearest)) {
                QPen rule(withAlpha(secondary, 0.5));
                rule.setWidthF(1);
                rule.setCapStyle(Qt::FlatCap);
                rule.setJoinStyle(Qt::MiterJoin);
                painter.setPen(rule);
                painter.drawLine(QPointF(*x, r.top()), QPointF(*x, r.bottom()));
                paintReadout(painter, *nearest);
            }
        }
}

QRectF DirectionChart::readoutBoxAt(double x) const {
    // Both dereferences need a selection and a nearest sample; readoutRect checks for them before
    // it calls this.
    const auto readout = plot_.readout(*plot_.nearestTime(*selected_));
    const QFontMetricsF clock(textFont(TextStyle::caption2));
    const QFontMetricsF row(textFont(TextStyle::caption));
    double width = clock.horizontalAdvance(text(readout.clock));
    double height = clock.height();
    for (const auto& line : readout.rows) {
        // A swatch of 6 and a gap of 4 make the 10 by which paintReadout indents a row's text.
        width = std::max(width, 6 + 4 + row.horizontalAdvance(text(line.text)));
        // A row brings 2 pixels of space above it: a clock line of 12 and two rows of 14 add up to
        // 12 + 16 + 16 = 44, or 56 with the padding. paintReadout must step down by the same
        // amounts.
        height += 2 + row.height();
    }
    width = std::ceil(width + 2 * readoutPadding);
    height = std::ceil(height + 2 * readoutPadding);
    // Centred on the rule, 4 pixels into the plot from its top, moved sideways to fit inside the chart.
    const double left = std::clamp(x - width / 2, 0.0, std::max(0.0, this->width() - width));
    // In a chart 480 wide, a box of 100 with x at 460 has its left edge moved from 410 to 380. The
    // inner max keeps the clamp's upper bound from going below its lower one, so a box wider than
    // the chart starts at 0.
    return QRectF(std::round(left), plotRect().top() + 4, width, height);
}

std::optional<QRectF> DirectionChart::readoutRect() const {
    if (!selected_ || !plot_.hasValues()) return std::nullopt;
    const auto nearest = plot_.nearestTime(*selected_);
    if (!nearest) return std::nullopt;
    const auto x = xOf(*nearest);
    if (!x) return std::nullopt;
    return readoutBoxAt(*x);
}

void DirectionChart::paintReadout(QPainter& painter, double time) const {
    // Asks readoutRect again, so the drawn box is the one callers are told of; paintEvent passes
    // the nearest sample of the same selection as time.
    const auto box = readoutRect();
    if (!box) return;
    readoutBox(painter, *box, this);
    const auto readout = plot_.readout(time);
    const QFont clockFont = textFont(TextStyle::caption2);
    const QFont rowFont = textFont(TextStyle::caption);
    const QFontMetricsF clock(clockFont);
    const QFontMetricsF row(rowFont);
    double y = box->top() + readoutPadding;
    const double left = box->left() + readoutPadding;
    painter.setFont(clockFont);
    painter.setPen(resolve(Palette::secondary, this));
    painter.drawText(QRectF(left, y, box->width(), clock.height()), Qt::AlignLeft | Qt::AlignVCenter, text(readout.clock));
    y += clock.height() + 2;
    painter.setFont(rowFont);
    for (const auto& line : readout.rows) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(directionColor(line.direction, this));
        painter.drawEllipse(QRectF(left, y + (row.height() - 6) / 2, 6, 6));
        painter.setPen(resolve(Ink::primary(), this));
        painter.drawText(QRectF(left + 10, y, box->width(), row.height()), Qt::AlignLeft | Qt::AlignVCenter, text(line.text));
        y += row.height() + 2;
    }
}

} // namespace veltrane
