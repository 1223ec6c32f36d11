/*
 * Reports disconnects by the AP that carry a RADIUS timeout. Broadcast frames, frames from the
 * client and disconnects with a reauthentication series are left out, and without a match the
 * security type and the presence of Mist data decide between passed and untested.
 */
#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "events/KeyHandshakes.hpp"

namespace veltrane::HintEngine {

Check::Result radiusDisconnect(const HintFacts& facts, const HintConfiguration&) {
    std::vector<HintFacts::Disconnect> timedOut;
    // One with a reauthentication series is reauth-unanswered's.
    for (const auto& d : facts.disconnects)
        if (!d.fromClient && !d.broadcast && d.radiusTimeout && !d.reauthentication) timedOut.push_back(d);
    if (timedOut.empty()) {
        // Only Mist tells a RADIUS timeout, and only an 802.1X network has one.
        if (facts.akm && !AKM::isEnterprise(*facts.akm)) return Check::Passed{};
        // An unknown security type also gets this far, since the network may still use 802.1X.
        if (!facts.mist) return Check::Untested{std::string(UntestedReason::noMist)};
        return Check::Passed{};
    }
    Hint hint;
    hint.outcome = Outcome::upstream;
    hint.title = "RADIUS server not answering";
    hint.text = "Disconnected by the AP. The RADIUS server did not answer in time.";
    hint.shortText = "The AP disconnected the client, RADIUS did not answer";
    hint.evidence = disconnectEvidence(timedOut, "from the AP", std::nullopt);
    hint.evidence.push_back(
        {"Mist\u2019s 802.1X failure", "RADIUS server did not respond (514)", std::nullopt, Evidence::Source::mist});
    hint.time = timedOut.front().time;
    // No duration is given, as this check measures none; the kind alone carries the finding.
    hint.radius = RadiusWait{RadiusWait::Kind::notAnswering, std::nullopt};
    return hint;
}

} // namespace veltrane::HintEngine
