#include "plots/ClockTicks.hpp"

#include "snapshot/Format.hpp"

#include <cmath>

namespace veltrane {

double ClockTicks::step(std::int64_t count, double length) {
    const double n = static_cast<double>(count);
    if (n >= length) return 1;
    if (n >= 0.5 * length) return 2;
    if (n >= length / 5) return 5;
    for (std::size_t i = 3; i + 1 < steps.size(); ++i)
        if (n >= length / steps[i]) return steps[i];
    return steps.back();
}

std::vector<double> ClockTicks::ticks(std::int64_t count, double lower, double upper) const {
    std::vector<double> result;
    // An infinite or NaN bound would never end the walk below.
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(origin) || !(lower <= upper)) return result;
    const double step = ClockTicks::step(count, upper - lower);
    const double first = std::ceil((lower + origin) / step) * step;
    const double limit = upper + 0.000001;
    for (double i = 0;; ++i) {
        const double time = first + i * step - origin;
        if (!(time <= limit)) break;
        // Far from 0 a step no longer moves a double: stop rather than repeat one tick forever.
        if (!result.empty() && !(time > result.back())) break;
        result.push_back(time);
    }
    return result;
}

std::string ClockTicks::label(double time) const { return Format::clockTime(Format::currentZone(), time + origin); }

std::string ClockTicks::roundedLabel(double time) const {
    return Format::clockTime(Format::currentZone(), std::round(time + origin));
}

} // namespace veltrane
