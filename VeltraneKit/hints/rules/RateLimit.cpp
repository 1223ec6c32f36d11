#include "hints/rules/RateLimit.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <cmath>
#include <limits>

namespace veltrane::HintEngine {

namespace {

struct Measured {
    bool downlink = true;
    double limit = 0;   // Mbit/s
    double payload = 0; // Mbit/s
    double above = 0;   // the upper edge of the held band, as a factor of the limit
    std::optional<double> success;
};

// A direction's limit and what it carried, when the capture saw enough of it to tell.
std::optional<Measured> measure(bool downlink, std::optional<std::int64_t> kbits, const HintFacts& facts,
                                const HintConfiguration& configuration) {
    if (!kbits || *kbits <= 0) return std::nullopt;
    const auto& carried = downlink ? facts.downlinkCarried : facts.uplinkCarried;
    if (!carried || !carried->mpduRate || !(carried->decoded >= configuration.minimumCaptureShare)) return std::nullopt;
    return Measured{downlink, static_cast<double>(*kbits) / 1000, carried->payloadMbps().value_or(0),
                    downlink ? configuration.rateLimitDownlinkAbove : configuration.rateLimitUplinkAbove,
                    downlink ? facts.downlinkSuccess : facts.uplinkSuccess};
}

bool held(const Measured& direction, const HintConfiguration& configuration) {
    const bool atLimit = configuration.rateLimitBelow * direction.limit <= direction.payload &&
                         direction.payload <= direction.above * direction.limit;
    const bool delivered = direction.success ? *direction.success >= configuration.baGood : configuration.baGood <= 0;
    return atLimit && delivered;
}

} // namespace

Check::Result rateLimit(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    if (!facts.clientLimit)
        return Check::Untested{facts.mist ? std::string(UntestedReason::noWLANSettings) : mistUntestedReason(facts)};
    const auto& clientLimit = *facts.clientLimit;
    if (clientLimit.changed || clientLimit.shared) return Check::Untested{std::string(UntestedReason::rateLimitUnclear)};
    if (!clientLimit.limit) return Check::Passed{};

    std::vector<Measured> measured;
    if (auto down = measure(true, clientLimit.limit->down, facts, configuration)) measured.push_back(*down);
    if (auto up = measure(false, clientLimit.limit->up, facts, configuration)) measured.push_back(*up);
    if (measured.empty()) return Check::Untested{trafficUntestedReason(facts)};

    std::vector<Measured> heldDirections;
    for (const auto& direction : measured)
        if (held(direction, configuration)) heldDirections.push_back(direction);
    if (heldDirections.empty()) return Check::Passed{};

    if (!facts.qbssUtilization) return Check::Untested{std::string(UntestedReason::noChannelLoad)};
    const double qbss = *facts.qbssUtilization;
    const double airtime = facts.clientAirtimeShare.value_or(0);
    const double busy = std::isnan(qbss) || std::isnan(airtime) ? std::numeric_limits<double>::quiet_NaN() : std::max(qbss, airtime);
    const double room = std::max(0.0, 1 - busy);
    if (std::isnan(busy) || !(room >= configuration.rateLimitRoom)) return Check::Passed{};

    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.note = true;
    hint.title = "Held at the WLAN\u2019s rate limit";
    std::string clauses;
    std::string directions;
    for (const auto& direction : heldDirections) {
        const std::string name = direction.downlink ? "downlink" : "uplink";
        clauses += (clauses.empty() ? "" : " and its ") + name + " carried " + Notation::rate(direction.payload) + " at " +
                   Notation::mbits(direction.limit);
        directions += (directions.empty() ? "" : " and ") + std::string(direction.downlink ? "down" : "up");
        hint.evidence.push_back({name + " packets",
                                 Notation::rate(direction.payload) + ", " +
                                     Notation::percent(direction.payload / direction.limit, 0) + " of the limit",
                                 Notation::percent(configuration.rateLimitBelow, 0) + " to " +
                                     Notation::percent(direction.above, 0) + " of " + Notation::mbits(direction.limit)});
        if (direction.success)
            hint.evidence.push_back({std::string(direction.downlink ? "DL" : "UL") + " success",
                                     Notation::percent(*direction.success, 1),
                                     "\u2265 " + Notation::percent(configuration.baGood, 1)});
    }
    hint.text = "The client\u2019s " + clauses + ", the WLAN\u2019s rate limit per client in Mist, with " +
                Notation::percent(room, 0) + " of the channel free. The limit sets the client\u2019s pace while the air has room.";
    hint.shortText = "Held at Mist\u2019s rate limit " + directions;
    hint.evidence.push_back(
        {"channel free", Notation::percent(room, 0), "\u2265 " + Notation::percent(configuration.rateLimitRoom, 0)});
    return hint;
}

} // namespace veltrane::HintEngine
