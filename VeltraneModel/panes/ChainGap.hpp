#pragma once

// One receive chain of a capture radio reading steadily weaker than the other on every AP the radio
// hears: a fault of the sensor's antenna or cable, not of the link being diagnosed. Recomputed from
// the BSS table at every draw of the Capture pane; keeps no state.

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

class BSSTable;

struct ChainGap {
    // Samples chain 0 and chain 1 must each have on one AP before it counts.
    static constexpr int minimumSamples = 20;
    // Every AP's gap must be at least this large, in dB, in absolute value.
    static constexpr double minimumGap = 10.0;
    // Largest allowed difference between the largest and the smallest gap, in dB.
    static constexpr double maximumSpread = 3.0;

    std::int64_t weaker = 1;
    std::int64_t stronger = 0;
    double dB = 0;        ///< mean gap, never negative
    std::int64_t aps = 0; ///< APs compared, at least 2

    // The BSSs the radio heard are grouped into APs (shared radio, one AP MLD, co-located by a
    // reduced neighbour report) and their chain statistics summed before any AP is judged, so the
    // many BSSIDs of one AP count once. None unless every AP compared shows one steady gap.
    static std::optional<ChainGap> find(Radio radio, const BSSTable& table);

    // "Chain 1 reads 13 dB below chain 0 on each of the 2 APs heard. ..."
    std::string text() const;

    friend bool operator==(const ChainGap&, const ChainGap&) = default;
};

} // namespace veltrane
