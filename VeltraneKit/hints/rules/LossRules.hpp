#pragma once

// The loss rules: frames from the client lost towards the AP, frames lost both ways, and the AP's
// frames lost towards the client. Each decides on the window's loss analysis (Losses.hpp), which
// it computes itself, and words its finding with the pieces the three share.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/Notation.hpp"

#include <optional>
#include <string>

namespace veltrane::HintEngine {

Check::Result uplinkLoss(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result twoWayLoss(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result downlinkLoss(const HintFacts& facts, const HintConfiguration& configuration);

// The number forms and the optional clause the three judges word their evidence with.
namespace lossText {
inline std::string percent(double x) { return Notation::percent(x, 1); }
inline std::string percent0(double x) { return Notation::percent(x, 0); }
inline std::optional<std::string> when(bool condition, std::string text) {
    if (!condition) return std::nullopt;
    return text;
}
} // namespace lossText

} // namespace veltrane::HintEngine
