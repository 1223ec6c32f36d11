/*
 * Finds a client that stays on a weak AP although a clearly stronger one of the same network is in
 * reach. The checks run from the serving signal over the neighbor to the sensor's nearness and the
 * reference client, and the first that fails ends the judgement as untested or passed. btmValue
 * only adds evidence and never changes the outcome.
 */
#include "hints/rules/CoverageRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

namespace {

// What the BSS transition requests of the window show; none when there is nothing to show.
std::optional<std::string> btmValue(const HintFacts::BTM& btm) {
    if (btm.requests >= 1) {
        if (btm.responses.empty()) return Notation::integer(btm.requests) + " request(s) without a response";
        std::string statuses;
        // One status other than 0 marks the whole list: the responses 0 and 6 give "response
        // status 0,6 (rejected)".
        bool rejected = false;
        for (const auto& response : btm.responses) {
            statuses += (statuses.empty() ? "" : ",") + Notation::integer(response.status);
            rejected = rejected || response.status != 0;
        }
        return "response status " + statuses + (rejected ? " (rejected)" : "");
    }
    // Reached only when no request was seen, so protected action frames are offered as a
    // possibility, not as a finding.
    if (btm.protectedActions >= 1) return std::string("may be in an encrypted action frame (PMF)");
    return std::nullopt;
}

} // namespace

Check::Result stickyClient(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    // A signal that is not a number fails the negated comparison and passes. A client that roamed
    // passes before the neighbor is looked at, so a missing neighbor leaves only a weak, staying
    // client untested.
    if (!(*facts.apSignal <= configuration.stickyServingMax) || facts.roamed) return Check::Passed{};
    if (!facts.neighbor) return Check::Untested{std::string(UntestedReason::noNeighbor)};
    const double difference = facts.neighbor->difference;
    // With a margin of 8 dB, a neighbor 5 dB stronger passes here and one 10 dB stronger goes on.
    if (!(difference >= configuration.stickyMargin)) return Check::Passed{};
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};

    // A reference client on the same AP that stays too says the network, not the client, holds it.
    bool referenceRoams = false;
    // The reference counts only when both serving APs are known and equal. Otherwise the finding
    // stands without it.
    if (facts.serving && facts.reference && facts.reference->serving && *facts.reference->serving == *facts.serving) {
        if (!facts.reference->roamed) return Check::Passed{};
        referenceRoams = true;
    }

    const std::string margin = Notation::dB(difference);
    Hint hint;
    hint.outcome = Outcome::clientSide;
    hint.title = "Stays on a weak AP";
    hint.text = "An AP of the same network is " + margin + " stronger here and the client stays.";
    hint.shortText = "An AP of the network is " + margin + " stronger here";
    // The lead of the neighbor in dB serves as the severity, so a larger gap gives a higher value.
    hint.severity = difference;
    hint.evidence.push_back({"serving AP at the sensor", Notation::dBm(*facts.apSignal),
                             "\u2264 " + Notation::dBm(configuration.stickyServingMax)});
    hint.evidence.push_back({"strongest neighbor with the same SSID",
                             facts.neighbor->bssid + " " + margin + " stronger",
                             "\u2265 " + Notation::dB(configuration.stickyMargin)});
    // A constant, because a client that roamed has already passed above.
    hint.evidence.push_back({"roam", "no", std::nullopt});
    if (facts.clientSignal)
        hint.evidence.push_back({"client at the sensor", Notation::dBm(*facts.clientSignal),
                                 "\u2265 " + Notation::dBm(configuration.clientNearSensor)});
    if (auto btm = btmValue(facts.btm)) hint.evidence.push_back({"BTM", std::move(*btm), std::nullopt});
    if (referenceRoams)
        hint.evidence.push_back({"reference client roams", "yes", std::nullopt, Evidence::Source::reference});
    return hint;
}

} // namespace veltrane::HintEngine
