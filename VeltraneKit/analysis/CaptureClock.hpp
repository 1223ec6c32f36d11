#pragma once

#include <cstdint>
#include <optional>

namespace veltrane {

// One capture instant of a frame: its capture time with the radiotap TSF and channel frequency,
// so that two frames can be compared by TSF when both were heard by one radio on one frequency.
struct CaptureClock {
    double time = 0;                       // s, capture clock
    std::optional<std::int64_t> tsf;       // µs, the capturing radio's TSF timer
    std::optional<std::int64_t> frequency; // MHz

    friend bool operator==(const CaptureClock&, const CaptureClock&) = default;
};

} // namespace veltrane
