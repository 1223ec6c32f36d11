/*
 * Condenses a window's hint facts into a small health record and its wording. The snapshot
 * overload passes its own facts and thresholds to make, which sets the verdict and copies the drop
 * figures; slowPortsText later reads the radios gathered there.
 */
#include "overview/CaptureHealth.hpp"

#include "hints/base/HintConfiguration.hpp"
#include "hints/facts/HintFacts.hpp"
#include "snapshot/SessionSnapshot.hpp"

namespace veltrane {

CaptureHealth CaptureHealth::make(const HintFacts& facts, const HintConfiguration& configuration) {
    const bool fractionPasses =
        facts.dropFraction ? *facts.dropFraction < configuration.dropFractionHigh : configuration.dropFractionHigh > 0;
    // Strictly below the limit, so a burst equal to it fails. A missing burst counts as 0, which
    // still fails under a limit of 0.
    const bool burstPasses = facts.dropBurst.value_or(0) < configuration.droppedHigh;
    CaptureHealth health;
    health.reliable = fractionPasses && burstPasses;
    health.dropped = facts.dropped;
    health.dropFraction = facts.dropFraction;
    for (const auto& port : facts.slowPorts) health.slowPorts.push_back(port.radio);
    health.dropsKnown = facts.sourceLimits.empty();
    return health;
}

std::optional<std::string> CaptureHealth::slowPortsText() const {
    if (slowPorts.empty()) return std::nullopt;
    std::string text;
    for (const Radio radio : slowPorts) {
        if (!text.empty()) text += " and ";
        text += rawValue(radio);
    }
    return text + " on USB 2";
}

CaptureHealth captureHealth(const SessionSnapshot& snapshot) {
    return CaptureHealth::make(*snapshot.facts, *snapshot.hintConfiguration);
}

} // namespace veltrane
