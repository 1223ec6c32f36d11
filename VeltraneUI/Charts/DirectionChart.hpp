#pragma once

// One measure of the client's link over time for both directions at once: the downlink in blue and
// the uplink in orange as lines with dots on a clock-time axis, dashed threshold rules with their
// words, hollow triangles where a value was cut at a fixed scale, and, while the pointer is over the
// plot, a rule at the nearest sample with a readout of both directions there. 160 pixels high; the
// marks are derived again at each width, so their number follows the width, not the samples.
//
// Threads: the main thread only.

#include "plots/DirectionPlot.hpp"

#include <QRectF>
#include <QWidget>

#include <limits>
#include <optional>
#include <vector>

namespace veltrane {

class EmptyNote;

class DirectionChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 160;
    static constexpr double legendSpacing = 14;
    static constexpr double lineWidth = 2;
    static constexpr double dotSize = 14;
    static constexpr double edgeMarkSize = 40;

    explicit DirectionChart(DirectionPlot::Input input, std::optional<double> selected = std::nullopt,
                            QWidget* parent = nullptr);

    const DirectionPlot& plot() const { return plot_; }
    std::optional<double> selected() const { return selected_; }
    void setSelected(std::optional<double> time);
    // The plot's width in pixels: +∞ until the chart is first laid out.
    double plotWidth() const { return width_; }
    QRectF plotRect() const;
    // Pixel positions of chart values; none before layout.
    std::optional<double> xOf(double time) const;
    std::optional<double> yOf(double value) const;
    // The drawn readout's box, when a selection shows one.
    std::optional<QRectF> readoutRect() const;
    const EmptyNote* emptyNote() const { return empty_; }

    QSize sizeHint() const override { return {480, chartHeight}; }

Q_SIGNALS:
    void selectedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void remeasure();
    std::vector<QString> yLabels() const;
    void paintReadout(QPainter& painter, double time) const;
    QRectF readoutBoxAt(double x) const;

    DirectionPlot plot_;
    std::optional<double> selected_;
    double width_ = std::numeric_limits<double>::infinity();
    DirectionPlot::Marks marks_;
    EmptyNote* empty_ = nullptr;
};

} // namespace veltrane
