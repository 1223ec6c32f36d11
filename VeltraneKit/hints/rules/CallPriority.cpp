/*
 * Turns a call, recognised by its rhythm, into a note when either direction is marked best effort
 * or background. callPriority reads one access category per direction, picks the wording by which
 * of the two are low, then attaches the evidence for both directions. The downlink marking is put
 * down to the AP and what lies upstream of it, the uplink one to the client, so the explanation
 * depends on the direction.
 */
#include "hints/rules/TrafficDelayRules.hpp"

namespace veltrane::HintEngine {

namespace {

// The WMM video category is not low here, so a call marked video both ways draws no note.
bool isLow(AccessCategory category) {
    return category == AccessCategory::bestEffort || category == AccessCategory::background;
}

std::string nameOf(AccessCategory category) { return std::string(name(category)); }

} // namespace

Check::Result callPriority(const HintFacts& facts, const HintConfiguration&) {
    // Without a recognised call there is nothing to judge, and the result is Passed rather than
    // Untested.
    if (!facts.accessCategories || !facts.accessCategories->call) return Check::Passed{};
    const auto& call = *facts.accessCategories->call;
    const AccessCategory down = call.rhythm.downlink.category;
    const AccessCategory up = call.rhythm.uplink.category;
    const bool downLow = isLow(down);
    const bool upLow = isLow(up);
    if (!downLow && !upLow) return Check::Passed{};

    const bool anyBestEffort = (downLow && down == AccessCategory::bestEffort) || (upLow && up == AccessCategory::bestEffort);
    const std::string worst = anyBestEffort ? "best effort" : "background";
    std::string phrase;
    std::string explanation;
    std::string shortText;
    if (downLow && upLow) {
        explanation = "Both markings are below voice. The AP\u2019s comes from the DSCP on the wire, the client\u2019s from "
                      "its app or OS.";
        // Equal categories fit one phrase. Unequal ones, such as background down and best effort
        // up, need each direction named.
        if (down == up) {
            phrase = "as " + worst + " both ways";
            shortText = "A call " + phrase;
        } else {
            phrase = "towards the client as " + nameOf(down) + ", towards the AP as " + nameOf(up);
            shortText = "A call below voice both ways";
        }
    } else if (downLow) {
        // Just one direction is low in this branch and the next, so worst is that direction's
        // category, and the other one is quoted as the contrast.
        phrase = "as " + worst + " towards the client";
        explanation = "That is the AP\u2019s marking, taken from the DSCP on the wire. Upstream rewrote it, a switch port "
                      "did not trust it, or the WLAN set it. The client sends its own as " +
                      nameOf(up) + ".";
        shortText = "A call " + phrase;
    } else {
        phrase = "as " + worst + " towards the AP";
        explanation = "That is the client\u2019s marking, set by its app or OS. The AP sends its own as " + nameOf(down) + ".";
        shortText = "A call " + phrase;
    }

    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.note = true;
    hint.title = "Call carried as " + worst;
    hint.text = "A call shows by its rhythm, a small frame each way about every 20 ms, and goes " + phrase + ". " +
                "At that priority it contends for the channel with every download, which costs delay and stutter "
                "while the link looks healthy. " +
                explanation;
    hint.shortText = shortText;
    hint.evidence.push_back(call.text(Direction::downlink));
    hint.evidence.push_back(call.text(Direction::uplink));
    if (call.edca) hint.evidence.push_back({"the AP\u2019s WMM parameters", *call.edca, std::nullopt});
    if (call.admissionControl) {
        std::string value = "none";
        // An empty list is stated as "none", while an absent one leaves the item out, which keeps
        // "not required" apart from "not known".
        if (!call.admissionControl->empty()) {
            value = "mandatory for ";
            for (std::size_t i = 0; i < call.admissionControl->size(); ++i)
                value += (i ? ", " : "") + (*call.admissionControl)[i];
        }
        hint.evidence.push_back({"admission control", value, std::nullopt});
    }
    return hint;
}

} // namespace veltrane::HintEngine
