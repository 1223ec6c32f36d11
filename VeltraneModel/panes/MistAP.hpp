#pragma once

// Mist's view of the session beside the BSS table: what the serving card's Mist operations share.

#include "analysis/BSSTable.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "events/APNames.hpp"
#include "mist/MistState.hpp"

#include <optional>

namespace veltrane {

class SessionSnapshot;

struct MistAP {
    std::optional<MistState> state; ///< none without Mist
    BSSTable table;
    std::optional<MLOMapping> mlo; ///< the client's multi-link mapping
    APNames names;

    static MistAP fromSnapshot(const SessionSnapshot& snapshot);
};

} // namespace veltrane
