/*
 * Joins the disconnects addressed to every client into one hint against the AP. Their reason codes
 * make the lead sentence and their known times drive the search for a restart in Mist's data. The
 * hint carries the time of the first one.
 */
#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

// Unlike apDisconnect, it needs no proof of who began, since the broadcast itself sets the
// outcome.
Check::Result apDisconnectAll(const HintFacts& facts, const HintConfiguration& configuration) {
    std::vector<HintFacts::Disconnect> broadcast;
    for (const auto& d : facts.disconnects)
        if (d.broadcast) broadcast.push_back(d);
    if (broadcast.empty()) {
        // Finding no broadcast means something just when the AP was heard; without its signal the
        // check stays untested.
        if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
        return Check::Passed{};
    }
    const auto codes = disconnectReasons(broadcast);
    std::string lead = broadcast.size() >= 2 ? Notation::integer(static_cast<std::int64_t>(broadcast.size())) + " times, " : "";
    // With no codes the loop below adds nothing, so this is the whole reason text.
    if (codes.empty()) lead += "reason unknown";
    const std::size_t named = std::min(codes.size(), namedAtMost);
    for (std::size_t i = 0; i < named; ++i) {
        lead += (i ? "; " : "") + ("reason " + Notation::integer(codes[i]));
        if (const auto name = ReasonCode::nameOf(codes[i])) lead += ": " + std::string(*name);
    }
    if (codes.size() > named) lead += "; and " + otherCodesWords(codes.size() - named, "reason", "reasons");
    lead = RuleText::upperFirst(lead + ".");
    // Each known time is passed on, so a restart near a later broadcast is found too.
    std::vector<double> times;
    for (const auto& d : broadcast)
        if (d.time) times.push_back(*d.time);
    const auto restart = apRestartEvidence(facts, configuration, times);

    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "The AP disconnected every client";
    hint.text = lead + restart.sentence;
    hint.shortText =
        "The AP disconnected every client (" + (codes.empty() ? std::string("reason unknown") : reasonsPhrase(codes)) + ")";
    hint.evidence = disconnectEvidence(broadcast, "to every client", std::nullopt);
    for (const auto& item : restart.evidence) hint.evidence.push_back(item);
    hint.time = broadcast.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
