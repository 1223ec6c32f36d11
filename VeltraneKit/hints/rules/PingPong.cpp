/*
 * Detects a client that roams back and forth between the same two APs within a short time.
 * pingPong takes the completed roams, lets longestChain find the longest alternating run, and
 * compares its length with the configured limit. Who is held responsible then depends on how many
 * roams of that run the AP sent or may have sent.
 */
#include "hints/rules/RoamRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

namespace {

// A run of consecutive completed roams, [begin, end).
struct Chain {
    // Indices into the list given to longestChain, so they mean something only with that same
    // list.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

// Both ends must match: A to B followed by B to A goes back, A to B followed by B to C does not.
bool goesBack(const HintFacts::RoamFact& roam, const HintFacts::RoamFact& last) {
    return roam.from == last.to && roam.to == last.from;
}

// The first longest back-and-forth chain, each chain kept within the window that ends at its
// latest roam: an old first leg is dropped rather than breaking a chain that still goes on. A
// chain only ever grows by the next roam, so it stays a run of the list and needs no copy.
Chain longestChain(const std::vector<HintFacts::RoamFact>& roams, double window) {
    // From the second roam on, chain.end equals i here, so chain.end - 1 is the previous roam.
    // With a window of 60 s and alternating roams at 0, 50 and 100 s, the first two form a chain;
    // the third drops the one at 0 s and again gives two, so the earlier pair stays best.
    Chain chain;
    Chain best;
    for (std::size_t i = 0; i < roams.size(); ++i) {
        const auto& roam = roams[i];
        if (chain.size() > 0 && goesBack(roam, roams[chain.end - 1])) {
            while (chain.size() > 0 && roam.time - roams[chain.begin].time > window) ++chain.begin;
            // If the window dropped every earlier roam, begin now equals i and the chain restarts
            // with this roam alone.
            chain.end = i + 1;
        } else {
            chain = {i, i + 1};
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
    // The separate test for zero matters when the limit is zero or less, since first is read from
    // the chain right after. Roams of which none completed also pass here.
    if (n == 0 || n < configuration.pingPongRoams) return Check::Passed{};

    const auto from = completed.begin() + static_cast<std::ptrdiff_t>(chain.begin);
    const auto to = completed.begin() + static_cast<std::ptrdiff_t>(chain.end);
    const auto& first = *from;
    const std::string span = Notation::decimal(std::round((to - 1)->time - first.time), 0);
    const std::int64_t sent = std::count_if(from, to, [](const auto& roam) { return roam.sentByAP; });
    const std::int64_t steered = std::count_if(from, to, [](const auto& roam) { return roam.steered; });

    Hint hint;
    hint.time = first.time;
    hint.evidence = {
        {"roams back and forth", Notation::integer(n) + " in " + span + " s",
         "\u2265 " + Notation::integer(configuration.pingPongRoams) + " in " +
             truncatedText(configuration.pingPongWindow) + " s"},
        {"APs", first.from + " and " + first.to, std::nullopt},
        {"sent by the AP", countOf(sent, n), std::nullopt},
    };
    // steered is taken to include the roams known to be sent by the AP, so the difference is the
    // uncertain rest: 3 steered and 1 sent out of 4 read "2 of 4".
    if (sent < steered)
        hint.evidence.push_back({"possibly sent by the AP (encrypted, PMF)", countOf(steered - sent, n), std::nullopt});
    // Only the first roam's change is shown, without its sign, since the direction flips with each
    // leg.
    if (first.signalChange && first.sameBand)
        hint.evidence.push_back({"signal difference at the sensor", Notation::dB(std::fabs(*first.signalChange)),
                                 std::nullopt});

    const std::string roams = Notation::integer(n) + " roams between two APs in " + span + " s";
    // One exception is enough to lose the stronger verdict: 4 sent out of 5 with no other steered
    // roam counts as client side.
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
