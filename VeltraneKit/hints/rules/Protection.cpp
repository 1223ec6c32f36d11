/*
 * Passes on what the AP's beacons say about protection, with no threshold and no judgment of who
 * causes it. No protection text counts as passed, but only once a serving BSS is known.
 */
#include "hints/rules/ChannelRules.hpp"

#include "hints/rules/UntestedReasons.hpp"

namespace veltrane::HintEngine {

Check::Result protection(const HintFacts& facts, const HintConfiguration&) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    if (!facts.protection) return Check::Passed{};
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.title = "Protection on";
    hint.text = "The AP\u2019s beacons say protection is on (" + *facts.protection +
                "). Each frame exchange in the BSS then starts with a frame at a legacy rate, which costs every "
                "client airtime.";
    hint.shortText = "Protection on in the AP\u2019s beacons";
    hint.note = true;
    hint.evidence.push_back({"protection, the AP\u2019s last beacon", *facts.protection, std::nullopt});
    return hint;
}

} // namespace veltrane::HintEngine
