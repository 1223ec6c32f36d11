#pragma once

// Whether a window's lost downlink first tries are the AP's rate control probing the top of the
// client's rate range rather than a fault: most failed first tries went at the ceiling's two
// highest MCS, the next tries after them mostly arrived, and the rates below hardly fail.

#include "analysis/FirstTry.hpp"
#include "analysis/RateInfo.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <optional>
#include <vector>

namespace veltrane::HintEngine {

struct RateControl {
    // Next tries a window needs before their share is read; not a setting.
    static constexpr std::int64_t minimumNextTries = 10;
    // How many of the busiest rates the evidence lists.
    static constexpr std::size_t listedRates = 4;

    struct Entry {
        RateInfo rate;
        TryCounts counts;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    double atTop = 0;         // share of the failed first tries that went at the top rates
    double nextTry = 0;       // share of the next tries delivered
    TryCounts below;          // first tries at every known rate not at the top
    std::vector<Entry> rates; // the busiest rates, most first tries first

    friend bool operator==(const RateControl&, const RateControl&) = default;

    // None when rate control does not explain the window's downlink losses.
    static std::optional<RateControl> analyze(const HintFacts& facts, const HintConfiguration& configuration);
    static std::vector<Evidence> evidence(const RateControl& control, const HintConfiguration& configuration);
};

} // namespace veltrane::HintEngine
