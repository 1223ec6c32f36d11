/*
 * Builds large inputs for the plot models from formulas alone, with no randomness, so each run
 * gets the same data. Both generators take a length in hours and lay out samples with sines for
 * the values and fmod patterns for holes, segment changes and flags. PlotBoundsTest depends on
 * several of these patterns, such as the number of gaps, the chain spread and the first serving
 * link, so a changed constant here can break an expectation there.
 */
#pragma once

// Long sessions made up for the plot models' bounds and their benchmark: a time axis model with
// 5 s lanes both ways, 1 s rates, signal and load, 200 story markers and searches; and a series with
// 40 network lines sampled every second and per-link AP frames every 5 s with two chains.

#include "plots/TimeAxisModel.hpp"
#include "snapshot/Series.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::testing {

inline TimeAxisModel generatedAxis(int hours) {
    const double seconds = hours * 3600.0;
    TimeAxisModel model;
    model.domain = {0, seconds};
    model.minimumCaptureShare = 0.5;
    model.lossTop = 0.5;
    model.lossThresholds = {0.1, 0.2};
    model.trafficTop = 40;
    model.markWindowLength = 60;
    // Four hours give eight gaps, from 900 to 13500 s. The samples below are not left out inside
    // them.
    for (double start = 900; start < seconds; start += 1800) model.gaps.push_back({start, start + 30});
    constexpr double rateTable[] = {6.5, 65, 130, 195, 260, 390, 433.3, 866.7};
    for (const Direction direction : allDirections) {
        // Shifts the phase for uplink, so that the two directions do not draw identical curves.
        const double side = direction == Direction::downlink ? 0 : 1;
        std::int64_t segment = 1;
        for (double t = 0, i = 0; t < seconds; t += 5, ++i) {
            // The first hole is sample 96, at 480 s. It moves the segment on, so the values before
            // and after it never share a number.
            const bool hole = std::fmod(i, 97) == 96;
            if (std::fmod(i, 41) == 40) ++segment; // a long step starts a segment without a hole
            if (hole) ++segment;
            // Loss runs from 0 to 0.2 and traffic from 5 to 35, both within their tops of 0.5 and
            // 40; the captured share swings from 0.05 to 0.95 around the minimum of 0.5.
            const double wave = std::sin(t / 37 + side);
            model.loss.push_back({t, direction, hole ? std::nullopt : std::optional<double>(0.1 + 0.1 * wave), segment});
            model.traffic.push_back({t, direction, hole ? std::nullopt : std::optional<double>(20 + 15 * wave), segment});
            model.captured.push_back({t, direction, hole ? std::nullopt : std::optional<double>(0.5 + 0.45 * std::sin(t / 300)), 0});
        }
        for (double t = 0, i = 0; t < seconds; ++t, ++i)
            model.rates.push_back({t, direction, rateTable[static_cast<int>(i * 7 + side) % 8], std::nullopt, std::nullopt,
                                   std::fmod(i, 13) < 9});
        for (double t = 3 + side; t < seconds; t += 11)
            model.streamMarks.push_back({t, direction, static_cast<std::int64_t>(t) % 3 + 1});
    }
    std::int64_t segment = 1;
    for (double t = 0; t < seconds; ++t) {
        // This already fires at time 0, so the first segment here is number 2.
        if (std::fmod(t, 600) == 0) ++segment;
        const std::int64_t frequency = static_cast<std::int64_t>(t / 900) % 2 ? 5180 : 5500;
        model.signal.push_back({t, frequency, -55 + 8 * std::sin(t / 50), segment});
        if (std::fmod(t, 3) != 2) model.target.push_back({t, -65 + 5 * std::cos(t / 40), "target-" + std::to_string(segment), "target"});
        if (std::fmod(t, 50) != 49) model.load.push_back({t, 0.3 + 0.2 * std::sin(t / 20), "load-" + std::to_string(segment), "load"});
    }
    constexpr TimelineEntry::Severity severities[] = {TimelineEntry::Severity::normal, TimelineEntry::Severity::notice,
                                                      TimelineEntry::Severity::failure, TimelineEntry::Severity::success};
    for (int i = 0; i < 200; ++i) {
        // For four hours the even spacing is 72 s and the addition 0 to 12 s: markers 4 and 5 fall
        // at 300 and 360 s. Times stay in ascending order from one hour up.
        const double t = seconds * (i / 200.0) + (i % 5) * 3; // clusters of five a few seconds apart
        model.markers.push_back({i, t, "line " + std::to_string(i), severities[i % 4], i % 7 == 0, i % 25 == 0});
    }
    return model;
}

inline MACAddress generatedBSSID(int i) { return MACAddress(0x02'00'00'00'50'00ULL + static_cast<std::uint64_t>(i)); }

inline Series generatedLinkSeries(int hours) {
    const double seconds = hours * 3600.0;
    Series series;
    series.interval = 1;
    constexpr std::int64_t frequencies[] = {5180, 5500, 2412, 5745};
    for (int line = 0; line < 40; ++line) {
        Series::NetworkLine network;
        network.bssid = generatedBSSID(line);
        network.frequency = frequencies[line % 4];
        network.role = line < 3 ? Series::NetworkLine::Role::serving
                                : line == 3 ? Series::NetworkLine::Role::target : Series::NetworkLine::Role::other;
        for (double t = 0; t < seconds; ++t) {
            if (line >= 4 && std::fmod(t + line, 10) != 0) continue; // the others are heard every 10 s
            const bool serving = line < 3 && static_cast<int>(t / 300) % 3 == line;
            network.points.push_back({t, -50 - line + 6 * std::sin(t / 30 + line), serving});
        }
        series.network.push_back(std::move(network));
    }
    for (double t = 150; t < seconds; t += 300) series.roams.push_back(t);
    std::int64_t segment = 1;
    for (double t = 0; t < seconds; ++t) {
        if (std::fmod(t, 300) == 299) ++segment;
        series.servingSignal.push_back({t, static_cast<int>(t / 300) % 2 ? 5180 : 2412, -52 + 6 * std::sin(t / 40), segment});
    }
    // Times are bucket middles: 2.5, 7.5 and so on.
    for (double t = 2.5; t < seconds; t += 5)
        for (const std::int64_t frequency : {std::int64_t{5180}, std::int64_t{2412}}) {
            if (std::fmod(t, 235) < 5) continue; // a bucket missing now and then
            const double value = -55 + 7 * std::sin(t / 60);
            // The chains lie 6 apart on 5180 but only 2 on 2412, which puts just the first beyond
            // the spread APFramesPlot lists. The share is 0.2 for two of every nine buckets.
            series.apFrames.push_back({t, frequency, value, {{0, value + 1}, {1, value - (frequency == 5180 ? 5 : 1)}},
                                       std::fmod(t, 45) < 10 ? std::optional<double>(0.2) : std::optional<double>(0.9)});
        }
    return series;
}

} // namespace veltrane::testing
