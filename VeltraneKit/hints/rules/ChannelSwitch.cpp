/*
 * Judges an AP's move to another channel from two sources, the announcement the sensor heard and
 * Mist's events. channelSwitch starts from the announcement and looks for a Mist event that fits
 * it, whose cause then overrides the announced one. With no announcement it falls back to a move
 * known from Mist, through mistChannelChange. Radar puts the outcome on the RF environment, other
 * causes on the AP side.
 */
#include "hints/rules/ChannelRules.hpp"

#include "hints/rules/APSideRules.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

namespace {

using Kind = MistAPEvent::Kind;

// Mist's reasons are tokens such as "interference_detected" or "co-channel": shown as words.
std::string reasonWords(std::string reason) {
    // The string is a copy, so the event keeps its raw token while the text shows "co channel" for
    // "co-channel".
    std::replace(reason.begin(), reason.end(), '_', ' ');
    std::replace(reason.begin(), reason.end(), '-', ' ');
    return reason;
}

// Mist's record of the announced move: an RRM or radar event onto the same channel near the switch.
const MistAPEvent* matchingEvent(const HintFacts& facts, const HintFacts::ChannelSwitch& change,
                                 const HintConfiguration& configuration) {
    // The first fitting event in list order is taken, not the one nearest in time. The returned
    // pointer aims into facts.apEvents, so it holds only as long as facts does.
    for (const auto& event : facts.apEvents) {
        if (event.kind != Kind::rrm && event.kind != Kind::radar) continue;
        // A previous channel of 0 counts as unknown, and without both channels the event can't be
        // tied to this move.
        if (!event.channel || !event.preChannel || *event.preChannel == 0) continue;
        if (*event.channel == *event.preChannel || *event.channel != change.to) continue;
        // A distance of exactly apEventNear still matches. The negated comparison also rejects a
        // NaN difference, which a plain "greater than" would let through.
        if (!(std::fabs(event.time - change.time) <= configuration.apEventNear)) continue;
        return &event;
    }
    return nullptr;
}

} // namespace

std::string rrmDetail(const MistAPEvent& event) {
    if (event.kind != Kind::rrm) return {};
    // The leading comma lets the result follow the channel words directly: the reason "co-channel"
    // gives ", by RRM in Mist (co channel)".
    std::string detail = ", by RRM in Mist";
    if (event.reason) detail += " (" + reasonWords(*event.reason) + ")";
    return detail;
}

Check::Result mistChannelChange(const MistAPEvent& event) {
    const std::string to = Notation::integer(event.channel.value_or(0));
    const std::string words = "from channel " + Notation::integer(event.preChannel.value_or(0)) + " to channel " + to;
    Hint hint;
    // channelSwitch passes the time of the announcement here. None was heard in this case, so
    // there is none to give.
    hint.evidence = apEventEvidence(event, std::nullopt);
    hint.evidence.push_back({"channel switch announced", "not heard", std::nullopt});
    hint.time = event.time;
    if (event.isRadar()) {
        hint.outcome = Outcome::rfEnvironment;
        hint.title = "The AP left the channel after radar";
        hint.text = "Mist logged radar on the AP, which moved " + words + ". The sensor heard no announcement.";
        hint.shortText = "The AP moved to channel " + to + " after radar";
        return hint;
    }
    hint.outcome = Outcome::apSide;
    hint.title = "The AP changed channel";
    hint.text = "Mist logged RRM moving the AP " + words;
    if (event.reason) hint.text += " (" + reasonWords(*event.reason) + ")";
    hint.text += ". The sensor heard no announcement.";
    hint.shortText = "The AP moved to channel " + to;
    return hint;
}

Check::Result channelSwitch(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.channelSwitch) {
        if (facts.apChannelChange) return mistChannelChange(*facts.apChannelChange);
        // Hearing no announcement counts as no switch only if the AP itself was heard. Otherwise
        // one could have been missed, and the rule stays Untested.
        if (facts.apSignal) return Check::Passed{};
        return Check::Untested{signalUntestedReason(facts)};
    }
    const auto& change = *facts.channelSwitch;
    const std::string to = Notation::integer(change.to);
    // The origin is left out when it isn't known: a move from 36 to 52 reads "from channel 36 to
    // channel 52", without the origin just "to channel 52".
    const std::string words =
        (change.from ? "from channel " + Notation::integer(*change.from) + " " : std::string()) + "to channel " + to;
    const MistAPEvent* event = matchingEvent(facts, change, configuration);

    Hint hint;
    hint.time = change.time;
    hint.evidence.push_back({"channel switch announced", words, std::nullopt});
    const std::string mode =
        change.mode == 1 ? std::string("1: no transmissions until the switch") : Notation::integer(change.mode);
    hint.evidence.push_back({"mode", mode, std::nullopt});
    // Three states are shown: yes, no, and a dash when it isn't known whether the old channel was
    // a DFS one.
    hint.evidence.push_back(
        {"left a DFS channel", change.fromDFS ? std::string(*change.fromDFS ? "yes" : "no") : std::string("\u2013"),
         std::nullopt});
    for (auto& item : apEventEvidence(event ? std::optional<MistAPEvent>(*event) : std::nullopt, change.time))
        hint.evidence.push_back(std::move(item));

    // Mist's event, when there is one, knows better than the announcement why the AP moved.
    const bool radar = event ? event->isRadar() : change.radar;
    if (radar) {
        hint.outcome = Outcome::rfEnvironment;
        hint.title = "The AP left the channel after radar";
        hint.text = "The AP moved " + words + " after radar (DFS" + (event ? ", Mist" : "") + ").";
        hint.shortText = "The AP moved to channel " + to + " after radar";
        return hint;
    }
    hint.outcome = Outcome::apSide;
    hint.title = "The AP changed channel";
    // Without a Mist event the cause stays open, so the text names both candidates.
    const std::string detail = event ? rrmDetail(*event) : ", by RRM or a change in the configuration";
    hint.text = "The AP moved " + words + detail + ".";
    hint.shortText = "The AP moved to channel " + to;
    return hint;
}

} // namespace veltrane::HintEngine
