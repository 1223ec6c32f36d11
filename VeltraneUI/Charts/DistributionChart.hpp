#pragma once

// How many data frames fell into each category (an MCS index, a number of streams, a width), the
// downlink and the uplink side by side in each category's band. The categories stand in the given
// order and keep their slot without bars; a bar whose label is no category is not drawn. 150
// pixels high, the direction legend on top.
//
// Threads: the main thread only.

#include "snapshot/Series.hpp"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

class DistributionChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 150;
    static constexpr double barShare = 0.8;
    static constexpr double cornerRadius = 4;
    static constexpr double fadedOpacity = 0.35;
    static constexpr double legendSpacing = 14;

    DistributionChart(std::vector<Series::Bar> bars, std::string unit, std::vector<std::string> categories,
                      std::set<Direction> faded, QWidget* parent = nullptr);

    QRectF plotRect() const;
    // The band of a category, none for a label that is no category.
    std::optional<QRectF> bandOf(const std::string& category) const;
    // Where a bar is drawn, none when it is not.
    std::optional<QRectF> barRect(const Series::Bar& bar) const;
    // The top of the y scale: the first round value at or above the largest count.
    double yTop() const { return yTop_; }

    QSize sizeHint() const override { return {480, chartHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Series::Bar> bars_;
    std::string unit_;
    std::vector<std::string> categories_;
    std::set<Direction> faded_;
    std::vector<double> yValues_;
    double yTop_ = 1;
};

} // namespace veltrane
