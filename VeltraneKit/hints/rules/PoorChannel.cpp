/*
 * Reports disconnects whose reason code is of the channel kind, leaving out broadcast ones. If
 * none is found, the result depends on whether an unreadable reason could have hidden one.
 */
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/DisconnectShared.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result poorChannel(const HintFacts& facts, const HintConfiguration&) {
    std::vector<HintFacts::Disconnect> channel;
    for (const auto& d : facts.disconnects)
        if (d.reason && !d.broadcast && reasonOfKind(d.reason, ReasonCode::Kind::channel, true)) channel.push_back(d);
    if (channel.empty()) {
        // A hint needs no serving BSS, so this is asked only after the search came up empty.
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        // A hidden reason may have been the channel's.
        for (const auto& d : facts.disconnects)
            if (!d.reason && !d.broadcast && !d.restOfLeaving &&
                (d.fromClient || d.order.initiator != Initiator::client))
                return Check::Untested{std::string(UntestedReason::reasonEncrypted)};
        // A hidden reason does not stand in the way if it was broadcast, belongs to the rest of a
        // leaving, or lies in a frame not from the client although the client began the leaving.
        return Check::Passed{};
    }
    const auto codes = disconnectReasons(channel);
    std::vector<std::string> words;
    for (const auto code : codes) words.push_back("reason " + Notation::integer(code));
    Hint hint;
    hint.outcome = Outcome::rfEnvironment;
    hint.title = "Disconnected on a poor channel";
    hint.text = "Too many unacknowledged frames (" + naturalList(words) +
                RuleText::timesWords(static_cast<std::int64_t>(channel.size())) + ").";
    hint.shortText = "Too many unacknowledged frames (" + reasonsPhrase(codes) + ")";
    hint.evidence = disconnectEvidence(channel, std::nullopt, std::nullopt);
    hint.time = channel.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
