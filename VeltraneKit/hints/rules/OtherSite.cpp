/*
 * Tells whether the client's BSS belongs to one of the site's APs in Mist, and warns when it does
 * not. Without a BSS or without an answer from Mist the check is untested.
 */
#include "hints/rules/SensorRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

namespace veltrane::HintEngine {

Check::Result otherSite(const HintFacts& facts, const HintConfiguration&) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    // siteAP has three states: unset is unknown, true passes, false gives the hint. The reason
    // separates Mist data without site APs from no Mist data.
    if (!facts.siteAP)
        return Check::Untested{facts.mist ? std::string(UntestedReason::noSiteAPs) : mistUntestedReason(facts)};
    if (*facts.siteAP) return Check::Passed{};
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.title = "On an AP that is not this site\u2019s";
    hint.text = "The client is on " + *facts.serving +
                ", a BSS that belongs to none of this site\u2019s APs in Mist. It is a neighbor\u2019s network with "
                "the same SSID, or one set up to catch logins. What happens on it does not count as this "
                "network\u2019s AP side.";
    hint.shortText = "The client is on an AP that is not this site\u2019s";
    hint.evidence.push_back({"the client\u2019s BSS", *facts.serving, "a radio of one of the site\u2019s APs in Mist"});
    return hint;
}

} // namespace veltrane::HintEngine
