#include "hints/rules/RoamRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace veltrane::HintEngine {

namespace {

using Chain = std::deque<const HintFacts::RoamFact*>;

bool goesBack(const HintFacts::RoamFact& roam, const HintFacts::RoamFact& last) {
    return roam.from == last.to && roam.to == last.from;
}

// The first longest back-and-forth chain, each chain kept within the window that ends at its
// latest roam: an old first leg is dropped rather than breaking a chain that still goes on.
Chain longestChain(const std::vector<HintFacts::RoamFact>& roams, double window) {
    Chain chain;
    Chain best;
    for (const auto& roam : roams) {
        if (!chain.empty() && goesBack(roam, *chain.back())) {
            while (!chain.empty() && roam.time - chain.front()->time > window) chain.pop_front();
            chain.push_back(&roam);
        } else {
            chain = {&roam};
        }
        if (chain.size() > best.size()) best = chain;
    }
    return best;
}

std::string countOf(std::int64_t count, std::int64_t whole) {
    return Notation::integer(count) + " of " + Notation::integer(whole);
}

} // namespace

Check::Result pingPong(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.roams.empty()) return Check::Untested{std::string(UntestedReason::noRoam)};
    const auto completed = completedRoams(facts);
    const Chain chain = longestChain(completed, configuration.pingPongWindow);
    const auto n = static_cast<std::int64_t>(chain.size());
    if (chain.empty() || n < configuration.pingPongRoams) return Check::Passed{};

    const auto& first = *chain.front();
    const std::string span = Notation::decimal(std::round(chain.back()->time - first.time), 0);
    const auto sent = std::count_if(chain.begin(), chain.end(), [](const auto* roam) { return roam->sentByAP; });
    const auto steered = std::count_if(chain.begin(), chain.end(), [](const auto* roam) { return roam->steered; });

    Hint hint;
    hint.time = first.time;
    hint.evidence = {
        {"roams back and forth", Notation::integer(n) + " in " + span + " s",
         "\u2265 " + Notation::integer(configuration.pingPongRoams) + " in " +
             truncatedText(configuration.pingPongWindow) + " s"},
        {"APs", first.from + " and " + first.to, std::nullopt},
        {"sent by the AP", countOf(sent, n), std::nullopt},
    };
    if (sent < steered)
        hint.evidence.push_back({"possibly sent by the AP (encrypted, PMF)", countOf(steered - sent, n), std::nullopt});
    if (first.signalChange && first.sameBand)
        hint.evidence.push_back({"signal difference at the sensor", Notation::dB(std::fabs(*first.signalChange)),
                                 std::nullopt});

    const std::string roams = Notation::integer(n) + " roams between two APs in " + span + " s";
    if (sent == n) {
        hint.title = "Sent back and forth";
        hint.outcome = Outcome::apSide;
        hint.text = roams + ", each sent by the AP.";
        hint.shortText = roams + ", each sent by the AP";
    } else if (steered == n) {
        hint.title = "Roams back and forth";
        hint.outcome = Outcome::undecided;
        hint.text = roams + ". The AP may have sent each one, but the requests are encrypted.";
        hint.shortText = roams + ", possibly each sent by the AP";
    } else {
        hint.title = "Roams back and forth";
        hint.outcome = Outcome::clientSide;
        hint.text = roams + ".";
        hint.shortText = roams;
    }
    return hint;
}

} // namespace veltrane::HintEngine
