/*
 * Reports a client that stopped answering while its AP kept trying to reach it. clientSilent
 * narrows the recorded silences in steps: those long and fruitless enough, then those where the
 * sensor was close enough to have heard the client, then the first whose outcome is settled. When
 * a later step leaves nothing, the result is Untested with the matching reason, because a silence
 * was seen but can't be pinned on the client.
 */
#include "hints/rules/APCauseRules.hpp"
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/SilenceRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

#include <cmath>

namespace veltrane::HintEngine {

Check::Result clientSilent(const HintFacts& facts, const HintConfiguration& configuration) {
    using Limit = CaptureSource::Limit;
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    std::vector<HintFacts::Silence> silent;
    for (const auto& s : facts.silences) {
        // The AP's tries count together; the sums come from counters, so they must not wrap.
        std::int64_t tries = 0;
        // On overflow the built-in leaves a wrapped sum in tries. The maximum replaces it, so a
        // huge count still passes the silentFrames test.
        if (__builtin_add_overflow(s.rts, s.blockAckRequests, &tries)) tries = INT64_MAX;
        // A return within rejoinWindow, the limit included, clears the stretch, while a client
        // with no recorded return stays in. A single answer or data frame is enough to clear it
        // too.
        if (s.seconds >= configuration.silentFor && tries >= configuration.silentFrames && s.data == 0 &&
            s.answered == 0 && (!s.backAfter || *s.backAfter > configuration.rejoinWindow))
            silent.push_back(s);
    }
    // This comes before the check of the capture's limits, so a capture without TSF still passes
    // when no stretch looks silent.
    if (silent.empty()) return Check::Passed{};
    // Whether the client answered shows only by the ACKs paired through the TSF.
    if (facts.sourceLimits.contains(Limit::tsf))
        return Check::Untested{std::string(facts.sourceLimits.contains(Limit::radiotap) ? UntestedReason::noRadiotap
                                                                                        : UntestedReason::noTSF)};
    std::vector<HintFacts::Silence> near;
    for (const auto& s : silent) {
        // A signal measured for the stretch decides, and the capture place is asked only in its
        // absence. A weak signal therefore rules the stretch out even in a capture made at the
        // client: the sensor may have missed the answers.
        const bool isNear = s.clientSignal ? *s.clientSignal >= configuration.clientNearSensor
                                           : facts.place == CapturePlace::client;
        if (isNear) near.push_back(s);
    }
    if (near.empty()) {
        // The place is blamed only when neither it nor a client signal is known. Otherwise the
        // client counts as too far away.
        if (facts.place == CapturePlace::unknown && !facts.clientSignal)
            return Check::Untested{std::string(UntestedReason::placeUnknown)};
        return Check::Untested{std::string(UntestedReason::clientAway)};
    }
    // The first settled stretch in list order is reported, not the longest. If all the near ones
    // still await a return, the client may yet come back in time.
    const auto stretch = std::find_if(near.begin(), near.end(), [](const HintFacts::Silence& s) { return !s.awaitingReturn; });
    if (stretch == near.end()) return Check::Untested{std::string(UntestedReason::awaitingRejoin)};

    // Rounded first, so 12.6 s is told as 13 s in the evidence and both texts.
    const std::string duration = RuleText::whole(std::round(stretch->seconds));
    const auto restart = apRestartEvidence(facts, configuration, {stretch->time});
    Hint hint;
    hint.evidence.push_back({"the AP\u2019s RTS and Block Ack Requests left unanswered",
                             Notation::integer(stretch->rts) + " and " + Notation::integer(stretch->blockAckRequests),
                             "\u2265 " + Notation::integer(configuration.silentFrames) + " together, no data",
                             Evidence::Source::sensor});
    hint.evidence.push_back({"the AP kept trying", duration + " s",
                             "\u2265 " + RuleText::whole(configuration.silentFor) + " s", Evidence::Source::sensor});
    hint.evidence.push_back({"disconnect", "none, from either side", std::nullopt, Evidence::Source::sensor});
    // A return shown here lies beyond rejoinWindow, because the filter above dropped the earlier
    // ones.
    hint.evidence.push_back({"the client\u2019s next frame",
                             stretch->backAfter ? Notation::fixed(*stretch->backAfter, 0) + " s later" : std::string("none"),
                             "> " + RuleText::whole(configuration.rejoinWindow) + " s", Evidence::Source::sensor});
    if (stretch->clientSignal) hint.evidence.push_back(clientAtSensorItem(*stretch->clientSignal, configuration));
    for (const auto& item : restart.evidence) hint.evidence.push_back(item);
    hint.outcome = Outcome::clientSide;
    hint.title = "The client went silent";
    hint.text = "The client stopped sending without a disconnect, while the AP kept trying for " + duration +
                " s. Its Wi-Fi went off, or it left the channel without a word." + restart.sentence;
    hint.shortText = "The client stopped sending, the AP tried for " + duration + " s";
    hint.time = stretch->time;
    return hint;
}

} // namespace veltrane::HintEngine
