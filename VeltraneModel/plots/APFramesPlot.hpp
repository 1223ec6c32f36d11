#pragma once

// The Link pane's chart of what the client's AP sent, per 5 s and per link: its beacons, the mean
// signal of its data frames to the client (light where the sensor decoded less than the minimum
// share of the downlink's delivered frames) and, on the links whose chains differ by more than
// chainSpread, one line per chain. init clips the snapshot's series to the chart's domain, picks
// those links and fixes the signal axis; drawn thins the layers for a plot width. A plain value;
// every operation is pure.

#include "plots/PlotPoint.hpp"
#include "snapshot/Series.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace veltrane {

struct APFramesPlot {
    static constexpr double chainSpread = 3.0; ///< dB between a link's chain means before its chains are drawn

    struct Drawn {
        std::map<std::int64_t, std::vector<PlotPoint>> beacons; ///< by link frequency
        std::map<std::int64_t, std::vector<PlotPoint>> loneBeacons;
        std::map<bool, std::vector<PlotPoint>> frames; ///< by light
        std::map<bool, std::vector<PlotPoint>> loneFrames;
        std::map<std::int64_t, std::vector<PlotPoint>> chains; ///< by chain number

        std::size_t pointCount() const;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    PlotSpan domain{0, 1};
    double interval = 5; ///< s: the step of the per-link series
    std::vector<Series::LinkPoint> beacons;
    std::vector<Series::FramesPoint> frames;
    double minimumShare = 0;
    std::map<std::int64_t, std::vector<std::int64_t>> chains; ///< link frequency → its chains, ascending
    std::vector<double> thresholds; ///< dBm
    PlotSpan range{-90, -30};       ///< dBm

    static APFramesPlot init(const Series& series, const std::vector<double>& thresholds, PlotSpan domain,
                             double minimumShare);
    Drawn drawn(double width) const;
    bool isLight(const Series::FramesPoint& point) const {
        return point.captureShare && *point.captureShare < minimumShare;
    }

    friend bool operator==(const APFramesPlot&, const APFramesPlot&) = default;
};

} // namespace veltrane
