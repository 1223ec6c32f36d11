/*
 * Reports disconnects in the AP's name that another transmitter seems to have sent. notFromAP
 * words the hint after the sign of the first disconnect in the list, then gathers one evidence row
 * per sign through notFromAPEvidence, which shows the measured value beside the configured margin.
 * The outcome stays undecided for each kind of sign.
 */
#include "hints/rules/DisconnectRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/SilenceRules.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

using Sign = HintFacts::Disconnect::NotFromAP::Sign;

Evidence notFromAPEvidence(const HintFacts::Disconnect::NotFromAP& sign, const HintConfiguration& configuration) {
    const auto& sender = sign.sender;
    switch (sign.sign) {
    case Sign::saQueryAnswered:
        return {"the AP\u2019s SA Query response", "after it", "none from an AP that ended the connection",
                Evidence::Source::sensor};
    // The configured margin is shown as the expected range; nothing is compared here, since the
    // sign was settled before. A missing offset is written as zero.
    case Sign::signal:
        return {"signal against the AP\u2019s beacons",
                RuleText::signedWhole(sender.signalOffset.value_or(0)) + " dB, over " +
                    Notation::integer(sender.beacons) + " beacons",
                "within \u00b1" + Notation::fixed(configuration.senderSignalMargin, 0) + " dB", Evidence::Source::sensor};
    // Either step can be absent and is then left out. With a runStep of 300 and a clientStep of
    // 280 the value reads "300 from the AP's last management frame, 280 from its last to the
    // client".
    case Sign::sequence: {
        std::vector<std::string> parts;
        if (sender.runStep) parts.push_back(Notation::integer(*sender.runStep) + " from the AP\u2019s last management frame");
        if (sender.clientStep) parts.push_back(Notation::integer(*sender.clientStep) + " from its last to the client");
        std::string value;
        for (std::size_t i = 0; i < parts.size(); ++i) value += (i ? ", " : "") + parts[i];
        return {"sequence number", value,
                "within " + Notation::integer(configuration.senderSequenceSteps) + " steps of either",
                Evidence::Source::sensor};
    }
    }
    // Reached only by a sign outside the enumerators above; a new one needs its own case, or its
    // row comes out empty.
    return {};
}

Check::Result notFromAP(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto& list = facts.disconnectsNotFromAP;
    // Only the first entry must carry a sign, because the sentence below is built from it. Later
    // entries without one still count in the text but add no sign row.
    if (list.empty() || !list.front().notFromAP) return Check::Passed{};
    const auto& first = *list.front().notFromAP;
    std::string sentence;
    switch (first.sign) {
    case Sign::saQueryAnswered:
        sentence = "The AP answered the client\u2019s SA Query after it, so it still held the keys of the connection.";
        break;
    case Sign::signal:
        sentence = "It arrived " + RuleText::signedWhole(first.sender.signalOffset.value_or(0)) +
                   " dB from the AP\u2019s beacons, further than the AP\u2019s own disconnects. A sensor that moved "
                   "shows the same.";
        break;
    case Sign::sequence:
        sentence = "Its sequence number lies outside the runs the AP numbers its management frames in.";
        break;
    }
    const bool one = list.size() == 1;
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.title = "A disconnect the AP did not send";
    hint.shortText = hint.title;
    hint.text = (one ? std::string("A disconnect")
                     : Notation::integer(static_cast<std::int64_t>(list.size())) + " disconnects") +
                " in the clear named the AP as sender, and the frames say another transmitter sent " +
                (one ? "it" : "them") + ". " + sentence;
    hint.evidence = disconnectEvidence(list, "with the AP\u2019s address", std::nullopt);
    std::vector<Evidence> signs;
    for (const auto& d : list)
        if (d.notFromAP) signs.push_back(notFromAPEvidence(*d.notFromAP, configuration));
    // The cap applies to what uniqueEvidence returns, not to the number of disconnects. If
    // namedAtMost were 3, five remaining signs would give three rows and a last one saying "2 more
    // like these".
    auto unique = uniqueEvidence(signs);
    const std::size_t named = std::min(unique.size(), namedAtMost);
    for (std::size_t i = 0; i < named; ++i) hint.evidence.push_back(std::move(unique[i]));
    // The elements were moved from, but the vector keeps its size, so the remainder is still
    // right.
    if (unique.size() > named)
        hint.evidence.push_back({"other signs", Notation::integer(static_cast<std::int64_t>(unique.size() - named)) +
                                                    " more like these",
                                 std::nullopt, Evidence::Source::sensor});
    hint.time = list.front().time;
    hint.note = true;
    return hint;
}

} // namespace veltrane::HintEngine
