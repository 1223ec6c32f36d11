#pragma once

// The Link pane's chart of the beacon signal of every BSS of the client's network over the window
// in view: a line per BSS the client was on and for the BSS the second capture keeps in focus
// (thick where the client was on it), dots for the network's other BSSs, rules at the roams and
// the thresholds, and the stretches in which the sensor searched for the client. init clips the
// snapshot's series to the chart's domain, names and shades one legend key per line and fixes the
// signal axis; drawn thins the lines for a plot width. A plain value; every operation is pure.

#include "analysis/channels/Band.hpp"
#include "decode/base/MACAddress.hpp"
#include "plots/PlotPoint.hpp"
#include "snapshot/Series.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct NetworkSignalPlot {
    struct Key {
        MACAddress bssid;
        std::string label; ///< "5 GHz ch 36", with " · ee:ff" where two lines share the channel
        std::optional<Band> band;
        std::int64_t shade = 0; ///< the line's position among the lines of its band, from 0
        Series::NetworkLine::Role role = Series::NetworkLine::Role::serving;

        // A band's third and later lines.
        bool dashed() const { return shade > 1; }
        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Drawn {
        std::map<MACAddress, std::vector<PlotPoint>> on;  ///< the seconds the client was on the BSS
        std::map<MACAddress, std::vector<PlotPoint>> off;
        std::map<MACAddress, std::vector<PlotPoint>> loneOn;
        std::map<MACAddress, std::vector<PlotPoint>> loneOff;
        std::vector<PlotPoint> others; ///< one dot per whole dBm per column

        std::size_t pointCount() const;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };

    struct Reading {
        Key key;
        double value = 0;
        bool serving = false;
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    PlotSpan domain{0, 1};
    std::vector<Key> keys;                   ///< one per entry of lines
    std::vector<Series::NetworkLine> lines;  ///< serving and target lines
    std::vector<Series::NetworkLine> others; ///< the network's other BSSs
    std::vector<double> roams;
    std::vector<PlotSpan> gaps;
    std::vector<double> thresholds; ///< dBm
    PlotSpan range{-90, -30};       ///< dBm

    static NetworkSignalPlot init(const Series& series, const std::vector<PlotSpan>& gaps,
                                  const std::vector<double>& thresholds, PlotSpan domain);
    Drawn drawn(double width) const;
    // Every line's point nearest to the time, when it lies within 1.5 s.
    std::vector<Reading> readout(double time) const;

    friend bool operator==(const NetworkSignalPlot&, const NetworkSignalPlot&) = default;
};

// floor((min − 3) / 5) × 5 ... ceil((max + 3) / 5) × 5 over the values, −90 ... −30 without one.
PlotSpan signalRangeOf(const std::vector<double>& values);

} // namespace veltrane
