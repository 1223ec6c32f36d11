/*
 * Explains a session in which the client's address was not heard at all. A heard address passes, a
 * capture shorter than notHeardSpan leaves the check untested, and only a long enough silence
 * becomes a hint, marked as a limit of the measurement and not as a fault of either side.
 */
#include "hints/rules/SensorRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

namespace veltrane::HintEngine {

Check::Result notHeard(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.clientAddressHeard) return Check::Passed{};
    // A span that is not a number is not at the limit: the client is then merely not seen.
    if (!(facts.captureSpan >= configuration.notHeardSpan)) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    Hint hint;
    hint.outcome = Outcome::measurementLimit;
    hint.title = "Client not heard, possibly Wi-Fi 7 multi-link";
    hint.text = "The sensor heard no frame from the client\u2019s address and no (re)association from it. A Wi-Fi 7 "
                "multi-link client uses other addresses on the air, which only a reconnect reveals. Otherwise the "
                "address is wrong or the client was elsewhere. The session is recorded but not analyzed.";
    hint.shortText = "No frame from this address, recorded but not analyzed";
    // The zero can be a literal: had the address been heard, the check would have returned at the
    // top.
    hint.evidence.push_back({"frames from the client\u2019s address", "0", std::nullopt});
    hint.evidence.push_back({"capture", truncatedText(facts.captureSpan) + " s",
                             "\u2265 " + truncatedText(configuration.notHeardSpan) + " s"});
    return hint;
}

} // namespace veltrane::HintEngine
