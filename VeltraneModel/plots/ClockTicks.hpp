#pragma once

// The ticks of a time chart's horizontal axis: chart seconds counted from an origin, labelled with
// the time of day. The step comes from a ladder of round clock steps so that a chart shows about
// the asked number of ticks, and the ticks fall on whole multiples of it on the wall clock (a
// 5-minute step on 10:05:00, 10:10:00), not on chart seconds 300, 600. Labels are "HH:mm:ss" in this
// computer's time zone.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane {

struct ClockTicks {
    static constexpr std::array<double, 16> steps{1,   2,   5,    10,   15,   30,   60,    120,
                                                  300, 600, 900, 1800, 3600, 7200, 10800, 21600};

    double origin = 0; ///< the clock time (seconds since 1970) of chart time 0

    // The first step of the ladder that leaves at most `count` ticks over `length` seconds; the
    // largest when none does.
    static double step(std::int64_t count, double length);
    // Ascending chart times of the ticks within lower...upper (a tick a microsecond beyond upper
    // still counts). Empty unless lower, upper and the origin are finite and lower ≤ upper.
    std::vector<double> ticks(std::int64_t count, double lower, double upper) const;
    std::vector<double> ticks(double lower, double upper) const { return ticks(6, lower, upper); }

    // "HH:mm:ss" of the chart time's clock time, the fraction of the second dropped.
    std::string label(double time) const;
    // The same of the clock time rounded to the nearest second, halves away from zero.
    std::string roundedLabel(double time) const;

    friend bool operator==(const ClockTicks&, const ClockTicks&) = default;
};

} // namespace veltrane
