#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Evidence reauthMistEvidence() {
    return {"Mist\u2019s 802.1X failure", "restarted before authorization was complete (768)", std::nullopt,
            Evidence::Source::mist};
}

bool clientNearSensor(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.clientSignal) return *facts.clientSignal >= configuration.clientNearSensor;
    return facts.place == CapturePlace::client;
}

Evidence clientAtSensorItem(double signal, const HintConfiguration& configuration) {
    return {"client at the sensor", Notation::dBm(signal), "\u2265 " + Notation::dBm(configuration.clientNearSensor),
            Evidence::Source::sensor};
}

Check::Result reauthUnanswered(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto withSeries = std::find_if(facts.disconnects.begin(), facts.disconnects.end(),
                                         [](const HintFacts::Disconnect& d) { return d.reauthentication.has_value(); });
    if (withSeries == facts.disconnects.end()) {
        const auto mist = std::find_if(facts.disconnects.begin(), facts.disconnects.end(),
                                       [](const HintFacts::Disconnect& d) { return d.mistReauthFailure; });
        if (mist == facts.disconnects.end()) {
            if (facts.serving) return Check::Passed{};
            return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        }
        Hint hint;
        hint.outcome = Outcome::undecided;
        hint.note = true;
        hint.title = "Reauthentication ended";
        hint.text = "Mist logged a reauthentication that ended before authorization. The air does not show the "
                    "client\u2019s part.";
        hint.shortText = "A reauthentication ended, the air does not show why";
        hint.evidence = disconnectEvidence({*mist}, mist->fromClient ? "from the client" : "from the AP", std::nullopt);
        hint.evidence.push_back(reauthMistEvidence());
        hint.time = mist->time;
        return hint;
    }
    const auto& d = *withSeries;
    const auto& series = *d.reauthentication;
    Hint hint;
    hint.evidence = disconnectEvidence({d}, "from the AP", std::nullopt);
    std::string requests = Notation::integer(series.count) + " of " + Notation::integer(series.length) + " bytes";
    if (series.tid) requests += " on TID " + Notation::integer(*series.tid);
    requests += ", ";
    // Requests less than a second apart went out while the client was awake once.
    requests += series.longestGap < 1 ? std::string("in one wake")
                                      : Notation::fixed(series.firstGap, 1) + " to " +
                                            Notation::fixed(series.longestGap, 1) + " s apart";
    hint.evidence.push_back({"the AP\u2019s requests", requests, "the same length, each time later"});
    hint.evidence.push_back({"left unanswered",
                             Notation::integer(series.unanswered) + " acknowledged, no data from the client after them",
                             "\u2265 3"});
    if (d.beforeReauthentication)
        hint.evidence.push_back({"the client before them", Notation::integer(d.beforeReauthentication->sent) +
                                                               " frames in " +
                                                               RuleText::whole(configuration.inactivityWindow) + " s",
                                 std::nullopt});
    if (d.mistReauthFailure) hint.evidence.push_back(reauthMistEvidence());
    if (clientNearSensor(facts, configuration)) {
        hint.outcome = Outcome::clientSide;
        hint.title = "Reauthentication unanswered";
        hint.text = "The client did not answer the reauthentication. It received the AP\u2019s requests and answered "
                    "none, so the AP dropped it.";
        hint.shortText = "The client did not answer the reauthentication";
    } else {
        if (facts.clientSignal) hint.evidence.push_back(clientAtSensorItem(*facts.clientSignal, configuration));
        hint.outcome = Outcome::undecided;
        hint.title = "Reauthentication unanswered?";
        hint.text = "The AP repeated its reauthentication and dropped the client. The sensor heard no answer, but it "
                    "is too far from the client to hear every frame.";
        hint.shortText = "No answer to the reauthentication heard";
    }
    hint.time = d.time;
    return hint;
}

} // namespace veltrane::HintEngine
