/*
 * Reports that the client itself ended its connection and did not come back in time.
 * clientDisconnect gathers the endings that isClientEnding puts down to the client, then keeps
 * those with no rejoin inside the window. What is left is split by the side that sent the frame,
 * because the two groups are worded and evidenced differently. Both feed one hint, the client's
 * frames first.
 */
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/DisconnectShared.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

using Sign = HintFacts::Disconnect::Order::Sign;

// The client ended it: its own leaving frame of an established connection, or an AP frame whose
// ending the client began (its own disconnect before it is the client's frame, not this one).
static bool isClientEnding(const HintFacts::Disconnect& d) {
    if (d.broadcast) return false;
    const auto end = ending(d);
    // An ending with no known initiator is dropped here, along with those that another side began.
    if (!end || end->initiator != Initiator::client) return false;
    if (d.fromClient) return d.endsConnection && reasonOfKind(d.reason, ReasonCode::Kind::leaving, true);
    return d.order.sign != Sign::clientDisconnect;
}

// "reason 3 or 8": the codes that alone say the sender left.
static std::string leavingCodes() {
    std::string words;
    for (const auto& [code, row] : ReasonCode::table()) {
        // Leaving codes that don't decide on their own are skipped, and the table's order sets the
        // order of the words.
        if (row.kind != ReasonCode::Kind::leaving || !row.decides) continue;
        words += (words.empty() ? "reason " : " or ") + Notation::integer(code);
    }
    return words;
}

Check::Result clientDisconnect(const HintFacts& facts, const HintConfiguration& configuration) {
    std::vector<HintFacts::Disconnect> endings;
    for (const auto& d : facts.disconnects)
        if (isClientEnding(d)) endings.push_back(d);
    std::vector<HintFacts::Disconnect> left;
    // A client that returns quickly has not left. With a window of 10 s, a rejoin after 4 s or
    // exactly 10 s is dropped, while one after 11 s, or none, is kept. An ending still awaiting
    // its rejoin is held back.
    for (const auto& d : endings)
        if (!d.awaitingRejoin && (!d.rejoinAfter || *d.rejoinAfter > configuration.rejoinWindow)) left.push_back(d);
    if (left.empty()) {
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        // A pending rejoin may still turn into a finding, so it must be checked before Passed is
        // given.
        for (const auto& d : endings)
            if (d.awaitingRejoin) return Check::Untested{std::string(UntestedReason::awaitingRejoin)};
        // A client frame whose reason can't be read might have been a leaving one, which rules out
        // a pass.
        for (const auto& d : facts.disconnects)
            if (!d.reason && !d.broadcast && !d.restOfLeaving && d.fromClient)
                return Check::Untested{std::string(UntestedReason::reasonEncrypted)};
        return Check::Passed{};
    }

    std::vector<HintFacts::Disconnect> fromClient, fromAP;
    for (const auto& d : left) (d.fromClient ? fromClient : fromAP).push_back(d);
    std::vector<std::string> parts;
    std::string shortText;
    if (!fromClient.empty()) {
        const std::string phrase = reasonsPhrase(disconnectReasons(fromClient));
        parts.push_back("The client ended the connection " +
                        RuleText::timesWords(static_cast<std::int64_t>(fromClient.size()), "") +
                        (fromClient.size() >= 2 ? " " : "") + "(" + phrase + ").");
        shortText = "The client ended the connection (" + phrase + ")";
    }
    if (!fromAP.empty()) {
        // AP frames qualify by who began the ending, not by their reason, so there may be no
        // codes, and the brackets then go too.
        const auto codes = disconnectReasons(fromAP);
        const std::string reasons = codes.empty() ? "" : " (" + reasonsPhrase(codes) + ")";
        const std::string count = RuleText::timesWords(static_cast<std::int64_t>(fromAP.size()), " ");
        // One logoff among the AP's frames is enough to word the sentence for the whole group.
        const bool logoff = std::any_of(fromAP.begin(), fromAP.end(),
                                        [](const HintFacts::Disconnect& d) { return d.order.sign == Sign::logoff; });
        const std::string lead =
            logoff ? "The client logged off, then the AP ended the session" : "The AP ended the client\u2019s session";
        parts.push_back(lead + count + reasons +
                        (logoff ? "." : ", as its vendor does after the client\u2019s logoff."));
        // The client's own frames take precedence in the short text, which has room for one side.
        if (shortText.empty()) shortText = lead + reasons;
    }

    Hint hint;
    hint.outcome = Outcome::clientSide;
    hint.title = "The client left";
    for (std::size_t i = 0; i < parts.size(); ++i) hint.text += (i ? " " : "") + parts[i];
    hint.shortText = shortText;
    hint.evidence = disconnectEvidence(fromClient, "from the client", leavingCodes());
    for (auto& item : disconnectEvidence(fromAP, "from the AP", "the client began")) hint.evidence.push_back(item);
    for (auto& item : whoBeganEvidence(fromAP)) hint.evidence.push_back(item);
    // left is not empty here and keeps the order of facts.disconnects, so this is the first ending
    // kept, whichever side sent it.
    hint.time = left.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
