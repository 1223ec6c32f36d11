/*
 * Draws one band per category with a bar for each direction, from data fixed at construction. The
 * constructor settles the y scale once, while plotRect, bandOf and barRect build on each other and
 * work out positions anew from the current width. paintEvent places labels and bars through these
 * same functions, so the geometry a caller can ask for is the geometry that is painted, also after
 * a resize.
 */
#include "DistributionChart.hpp"

#include "ChartPieces.hpp"
#include "Environment.hpp"
#include "Palette.hpp"

#include "snapshot/Format.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace veltrane {

static QString qtext(const std::string& s) { return QString::fromStdString(s); }

static QString countText(double v) { return QString::fromStdString(Format::number(v)); }

DistributionChart::DistributionChart(std::vector<Series::Bar> bars, std::string unit, std::vector<std::string> categories,
                                     std::set<Direction> faded, QWidget* parent)
    : QWidget(parent), bars_(std::move(bars)), unit_(std::move(unit)), categories_(std::move(categories)),
      faded_(std::move(faded)) {
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(qtext(unit_));
    // Bars outside the categories are not drawn, so they do not count towards the scale either;
    // otherwise a bar nobody sees could flatten the visible ones.
    double largest = 0;
    for (const auto& bar : bars_)
        if (std::find(categories_.begin(), categories_.end(), bar.label) != categories_.end())
            largest = std::max(largest, static_cast<double>(bar.count));
    // Counts start at 0; the scale ends on its first round value at or above the largest count.
    yValues_ = roundAxisValues({0, std::max(1.0, largest)}, 5);
    // barRect divides by yTop_, so an empty axis falls back to 1.
    yTop_ = yValues_.empty() ? 1 : yValues_.back();
    // Values that stop short of the largest count get one more step: 0, 20, 40 with a largest
    // count of 47 gain 60 as the new top. Without it barRect would clamp that bar to full height
    // and it would read as 40.
    if (yTop_ < largest && yValues_.size() >= 2) {
        yTop_ += yValues_[1] - yValues_[0];
        yValues_.push_back(yTop_);
    }
}

QRectF DistributionChart::plotRect() const {
    std::vector<QString> labels;
    for (const double v : yValues_) labels.push_back(countText(v));
    return chartPlotRect(width(), chartHeight, valueAxisWidth(labels), legendSpacing);
}

std::optional<QRectF> DistributionChart::bandOf(const std::string& category) const {
    const auto found = std::find(categories_.begin(), categories_.end(), category);
    if (found == categories_.end()) return std::nullopt;
    const QRectF r = plotRect();
    // An empty category list has already returned above, so this never divides by zero. In a plot
    // 400 wide, 5 categories get 80 each and index 2 starts 160 from the left edge.
    const double band = r.width() / static_cast<double>(categories_.size());
    const auto index = static_cast<double>(found - categories_.begin());
    return QRectF(r.left() + index * band, r.top(), band, r.height());
}

std::optional<QRectF> DistributionChart::barRect(const Series::Bar& bar) const {
    const auto band = bandOf(bar.label);
    if (!band) return std::nullopt;
    // The two directions share the bar width of the band, downlink first; a direction alone in its
    // category still keeps its half, so the colours stand in one place in every band.
    const double bars = band->width() * barShare;
    const double half = bars / 2;
    // In a band from 0 to 100 the pair takes 80, centred: downlink covers 10 to 50, uplink 50 to
    // 90.
    const double left = band->left() + (band->width() - bars) / 2 + (bar.direction == Direction::uplink ? half : 0);
    // The clamp keeps a bar inside its band even when a caller passes one with a count above the
    // scale.
    const double height = band->height() * std::clamp(static_cast<double>(bar.count) / yTop_, 0.0, 1.0);
    return QRectF(left, band->bottom() - height, half, height);
}

void DistributionChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF r = plotRect();
    const QFont axis = axisFont();
    const QFontMetricsF metrics(axis);
    const QColor secondary = resolve(Palette::secondary, this);
    paintDirectionLegend(painter, QPointF(r.left(), 0), this);
    std::vector<ValueMark> values;
    // The same mapping as in barRect, 0 on the bottom edge and yTop_ on the top one, so bar tops
    // line up with the axis values.
    for (const double v : yValues_) values.push_back({r.bottom() - r.height() * v / yTop_, countText(v)});
    paintValueAxis(painter, r, values, this);
    painter.setFont(axis);
    for (const auto& category : categories_) {
        const QRectF band = *bandOf(category);
        painter.setPen(secondary);
        painter.drawText(QRectF(band.left(), r.bottom() + axisLabelGap, band.width(), metrics.height()), Qt::AlignCenter,
                         qtext(category));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const auto& bar : bars_) {
        const auto rect = barRect(bar);
        if (!rect || rect->height() <= 0) continue;
        QColor color = directionColor(bar.direction, this);
        // Set for every bar, at full strength too, so that a faded bar does not dim the next one.
        painter.setOpacity(faded_.contains(bar.direction) ? fadedOpacity : 1.0);
        // Rounded top corners, square bottom ones.
        const double radius = std::min({cornerRadius, rect->width() / 2, rect->height()});
        // The radius never exceeds the bar's height: a bar 2 pixels high gets radius 2 instead of
        // 4, so its curves do not start below the bottom edge.
        QPainterPath path;
        path.moveTo(rect->bottomLeft());
        path.lineTo(rect->left(), rect->top() + radius);
        path.quadTo(rect->topLeft(), QPointF(rect->left() + radius, rect->top()));
        path.lineTo(rect->right() - radius, rect->top());
        path.quadTo(rect->topRight(), QPointF(rect->right(), rect->top() + radius));
        path.lineTo(rect->bottomRight());
        path.closeSubpath();
        painter.fillPath(path, color);
    }
    painter.setOpacity(1);
}

} // namespace veltrane
