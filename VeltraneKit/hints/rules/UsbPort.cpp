/*
 * Warns that a capture radio sits on a USB port too slow for it, which makes the measurement
 * itself doubtful. It depends on the port speeds being known and on the list of slow ports
 * gathered beforehand, and gives one evidence row for each of them.
 */
#include "hints/rules/SensorRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Evidence usbPortEvidence(const SessionAnalyzer::SlowPort& port) {
    const char* band = port.band == Band::ghz24 ? "2.4" : port.band == Band::ghz5 ? "5" : "6";
    return {"USB port of " + std::string(rawValue(port.radio)) + " on " + band + " GHz",
            Notation::integer(port.speed) + " Mbit/s", "\u2265 5000 Mbit/s"};
}

Check::Result usbPort(const HintFacts& facts, const HintConfiguration&) {
    // Must come before the test for slow ports: with unknown speeds the list proves nothing, and
    // an empty one would read as Passed.
    if (!facts.usbSpeedKnown)
        return Check::Untested{std::string(facts.sourceLimits.empty() ? UntestedReason::usbPortUnknown
                                                                      : UntestedReason::dropsUnknown)};
    if (facts.slowPorts.empty()) return Check::Passed{};
    std::string radios;
    // Two slow ports give "A and B", used in both texts.
    for (const auto& port : facts.slowPorts) radios += (radios.empty() ? "" : " and ") + std::string(rawValue(port.radio));
    Hint hint;
    hint.outcome = Outcome::measurementLimit;
    hint.title = "Radio on a USB 2 port";
    hint.text = radios + " captured the client on 5 or 6 GHz through a USB 2 port, which loses frames without "
                         "counting them. Lost Block Acks then look like losses. Move the stick to a blue USB 3 port.";
    hint.shortText = "Move " + radios + " to a blue USB 3 port";
    for (const auto& port : facts.slowPorts) hint.evidence.push_back(usbPortEvidence(port));
    return hint;
}

} // namespace veltrane::HintEngine
