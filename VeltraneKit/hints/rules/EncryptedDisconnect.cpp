/*
 * Reports disconnects whose reason PMF hid and which the more specific rules did not explain.
 * isEncrypted selects them, and the chosen ones are split by sender, which sets the title and the
 * opening of the text. The outcome is an undecided note throughout, because without the reason the
 * frames show who sent the disconnect but not why.
 */
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

using Sign = HintFacts::Disconnect::Order::Sign;

// A disconnect whose reason PMF hid and that no other rule placed.
static bool isEncrypted(const HintFacts::Disconnect& d, const HintConfiguration& configuration) {
    // A known reason, or another explanation for the disconnect, puts it outside this rule.
    if (d.reason || d.reasonInLaterPoll || d.broadcast || d.radiusTimeout || d.restOfLeaving || d.reauthentication)
        return false;
    // A quick return by the client is not reported. With a window of 10, a rejoin after 10 is left
    // out and one after 12 is kept; no rejoin is kept too, unless the capture still awaits one.
    if (d.fromClient) return !d.awaitingRejoin && (!d.rejoinAfter || *d.rejoinAfter > configuration.rejoinWindow);
    // The reason is absent here, so ending() can decide by the order of the frames alone; its
    // standard and vendor steps both need a code.
    const auto end = ending(d);
    // The AP's own ending of a first disconnect is ap-disconnect's.
    if (!d.followsDisconnect && end && end->initiator == Initiator::ap) return false;
    // Past the line above, an ending by the AP can only be that of a disconnect following another
    // one.
    if (!end || end->initiator == Initiator::ap) return true;
    // The client began it. That is kept if its own disconnect shows it, while other signs such as
    // a logoff are left out.
    return d.order.sign == Sign::clientDisconnect;
}

// Needs at least one disconnect, as it reads the first. One gives "a deauthentication", three
// alike "3 disassociations", and three of mixed kinds "3 deauthentications and disassociations".
static std::string frameWords(const std::vector<HintFacts::Disconnect>& all) {
    const auto kind = [](const HintFacts::Disconnect& d) {
        return std::string(d.disassociation ? "disassociation" : "deauthentication");
    };
    if (all.size() == 1) return "a " + kind(all.front());
    const std::string count = Notation::integer(static_cast<std::int64_t>(all.size()));
    const bool oneKind = std::all_of(all.begin(), all.end(), [&](const HintFacts::Disconnect& d) {
        return d.disassociation == all.front().disassociation;
    });
    if (oneKind) return count + " " + kind(all.front()) + "s";
    return count + " deauthentications and disassociations";
}

Check::Result encryptedDisconnect(const HintFacts& facts, const HintConfiguration& configuration) {
    std::vector<HintFacts::Disconnect> all, fromClient, fromAP;
    for (const auto& d : facts.disconnects) {
        if (!isEncrypted(d, configuration)) continue;
        all.push_back(d);
        (d.fromClient ? fromClient : fromAP).push_back(d);
    }
    if (all.empty()) {
        // Finding nothing is a pass only if the client was seen on a serving AP.
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        return Check::Passed{};
    }
    std::string start;
    Hint hint;
    if (!fromClient.empty() && !fromAP.empty()) {
        hint.title = "Disconnects (PMF)";
        start = "The client and the AP sent";
        hint.shortText = "Disconnects with their reasons encrypted";
    } else if (!fromClient.empty()) {
        hint.title = "The client left (PMF)";
        start = "The client sent";
        hint.shortText = "The client left, its reason encrypted";
    } else {
        hint.title = "Disconnected by AP (PMF)";
        start = "The AP sent the client";
        hint.shortText = "The AP disconnected the client, the reason encrypted";
    }
    hint.outcome = Outcome::undecided;
    hint.text = start + " " + frameWords(all) + ". PMF encrypted the reason, and " +
                (facts.mist ? "Mist gave none." : "there is no Mist to give it.");
    // The rejoin is told for a single client frame, since with several it would be unclear which
    // one it follows. isEncrypted has dropped those still awaiting a rejoin, so a missing value
    // can be worded as no rejoin.
    if (fromClient.size() == 1) {
        const auto& rejoin = fromClient.front().rejoinAfter;
        hint.text += rejoin ? " It joined again after " + Notation::fixed(*rejoin, 0) + " s." : " It did not join again.";
    }
    hint.evidence = disconnectEvidence(fromClient, "from the client", std::nullopt);
    for (auto& item : disconnectEvidence(fromAP, "from the AP", std::nullopt)) hint.evidence.push_back(item);
    for (auto& item : whoBeganEvidence(fromAP)) hint.evidence.push_back(item);
    if (fromClient.size() == 1) {
        const auto& rejoin = fromClient.front().rejoinAfter;
        hint.evidence.push_back({"the client\u2019s next join",
                                 rejoin ? Notation::fixed(*rejoin, 0) + " s later" : std::string("none"),
                                 "> " + RuleText::whole(configuration.rejoinWindow) + " s", Evidence::Source::sensor});
    }
    // The hint is placed at the first selected disconnect, in the order facts.disconnects holds
    // them.
    hint.time = all.front().time;
    hint.note = true;
    return hint;
}

} // namespace veltrane::HintEngine
