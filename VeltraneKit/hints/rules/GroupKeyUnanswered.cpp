/*
 * Turns a disconnect with reason 16, sent by the AP to this client alone, into a finding about the
 * group key handshake. The checks run from the widest explanation to the narrowest: the reference
 * client dropped the same way, no group key messages captured, messages the client acknowledged,
 * and messages it did not. Each branch words the hint and returns, so an earlier one wins over a
 * later one. The outcome stays undecided except where the client acknowledged the key, gave no
 * answer and was near the sensor. Evidence builds up along the way, so later branches carry more
 * of it.
 */
#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result groupKeyUnanswered(const HintFacts& facts, const HintConfiguration& configuration) {
    // The first match in list order decides; later ones are neither counted nor shown. Frames the
    // client sent itself and broadcasts are left out, since neither shows that the AP gave up on
    // this client's handshake.
    const auto found = std::find_if(facts.disconnects.begin(), facts.disconnects.end(), [](const HintFacts::Disconnect& d) {
        return !d.fromClient && !d.broadcast && d.reason == 16;
    });
    // A missing disconnect counts as a pass only when the serving AP is known. Otherwise the
    // silence proves nothing and the check is untested.
    if (found == facts.disconnects.end()) {
        if (facts.serving) return Check::Passed{};
        return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    }
    const auto& d = *found;
    Hint hint;
    hint.outcome = Outcome::undecided;
    hint.evidence = disconnectEvidence({d}, "from the AP", std::nullopt);
    hint.time = d.time;

    const auto& reference = facts.reference;
    // Both serving values must be present and equal, because a timeout of the reference client
    // elsewhere says nothing about this AP. The test runs before the client's own messages are
    // looked at, so a failure both share is not put on the client.
    if (reference && reference->groupKeyTimeout && facts.serving && reference->serving &&
        *facts.serving == *reference->serving) {
        hint.evidence.push_back({"the reference client", "dropped with reason 16 as well", std::nullopt});
        hint.title = "Group key handshake failed for both clients";
        hint.text = "The AP dropped the client with reason 16, a group key handshake timeout, and the reference "
                    "client the same way. The AP\u2019s rekey fails for more than one client.";
        hint.shortText = "Both clients dropped for a group key timeout";
        return hint;
    }
    // Has to return before the series is dereferenced below; without the series there are no
    // counts to tell a lost key from a lost answer.
    if (!d.groupKey) {
        hint.title = "Group key handshake timed out";
        hint.text = "The AP dropped the client with reason 16, a group key handshake timeout. The group key messages "
                    "are not in the capture.";
        hint.shortText = "Dropped for a group key timeout, the rekey not captured";
        return hint;
    }
    const auto& series = *d.groupKey;
    const std::string count = Notation::integer(series.count);
    // With 3 messages of 151 bytes on TID 6, seen from 10.0 to 12.5 s, the evidence reads "3 of
    // 151 bytes on TID 6 over 2.5 s". Without a length it starts "3 in the clear", and without a
    // TID that part drops out.
    const std::string size = series.length ? count + " of " + Notation::integer(*series.length) + " bytes"
                                           : count + " in the clear";
    const std::string tid = series.tid ? " on TID " + Notation::integer(*series.tid) : "";
    hint.evidence.push_back(
        {"the AP\u2019s group key 1/2", size + tid + " over " + Notation::fixed(series.last - series.first, 1) + " s",
         std::nullopt});
    hint.evidence.push_back({"acknowledged by the client", Notation::integer(series.acknowledged) + " of " + count,
                             "\u2265 1"});
    hint.evidence.push_back({"the client\u2019s answer",
                             series.answered != 0 ? "after " + Notation::integer(series.answered) : std::string("none"),
                             "none"});
    // One acknowledged message is enough to show that the key reached the client, so the question
    // becomes what happened to the answer. If none was heard, the client is blamed only when the
    // sensor is near it; from farther away the sensor may have missed the answer.
    if (series.acknowledged != 0) {
        if (series.answered > 0) {
            hint.title = "Group key handshake timed out";
            hint.text = "The AP dropped the client with reason 16 although the client sent data right after the new "
                        "group key. That answer did not reach the AP, or did not fit.";
            hint.shortText = "Dropped for a group key timeout after an answer";
        } else if (clientNearSensor(facts, configuration)) {
            hint.outcome = Outcome::clientSide;
            hint.title = "Group key handshake unanswered";
            hint.text = "The client did not answer the group key handshake. It received the AP\u2019s new group key "
                        "and answered none of it, so the AP dropped it with reason 16.";
            hint.shortText = "The client did not answer the group key handshake";
        } else {
            if (facts.clientSignal) hint.evidence.push_back(clientAtSensorItem(*facts.clientSignal, configuration));
            hint.title = "Group key handshake unanswered?";
            hint.text = "The AP sent its new group key, the client received it, and the AP dropped the client with "
                        "reason 16. The sensor heard no answer, but it is too far from the client to hear every frame.";
            hint.shortText = "No answer to the group key heard";
        }
        return hint;
    }
    // A single message leaves this empty, so the sentence reads "sent its new group key and
    // dropped"; three give "sent its new group key 3 times and dropped".
    const std::string times = series.count >= 2 ? count + " times " : "";
    using Limit = CaptureSource::Limit;
    // Zero acknowledgements mean something only if ACKs can be paired by TSF, so this has to come
    // before the finding that reads zero as not received. When both limits are set, the missing
    // radiotap is the one named.
    if (facts.sourceLimits.contains(Limit::tsf)) {
        hint.evidence.push_back({"the client\u2019s ACKs", std::string(facts.sourceLimits.contains(Limit::radiotap)
                                                                           ? UntestedReason::noRadiotap
                                                                           : UntestedReason::noTSF),
                                 std::nullopt});
        hint.title = "Group key handshake timed out";
        hint.text = "The AP sent its new group key " + times +
                    "and dropped the client with reason 16. The capture holds no TSF to pair the client\u2019s ACKs, "
                    "so whether it received the key does not show.";
        hint.shortText = "Dropped for a group key timeout, ACKs not in the capture";
        return hint;
    }
    hint.title = "Group key handshake not received?";
    hint.text = "The AP sent its new group key " + times +
                "and dropped the client with reason 16. The client acknowledged none of it, so it did not receive the "
                "messages.";
    hint.shortText = "The client did not receive the group key";
    return hint;
}

} // namespace veltrane::HintEngine
