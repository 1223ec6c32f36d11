/*
 * Writes a length of time as text, its unit and decimals chosen by size: 0.12 gives "120 ms".
 */
#include "DurationText.hpp"

#include <fmt/format.h>

namespace veltrane {

std::string durationText(double seconds) {
    if (seconds >= 1) return fmt::format("{:.1f} s", seconds);
    const double ms = seconds * 1000;
    if (seconds >= 0.01) return fmt::format("{:.0f} ms", ms);
    return fmt::format("{:.1f} ms", ms);
}

} // namespace veltrane
