/*
 * Finds a client that gets most of its downlink at one spatial stream although both ends can
 * receive more and the AP is strong at the sensor. oneStream first works through its
 * preconditions, then collects all the evidence, and last picks the wording from the likeliest
 * explanation at hand. referenceOneStream computes the same share for a reference client on the
 * same AP, which serves as a comparison and never stops the check.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/CoverageRules.hpp"
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/RateRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

namespace {

// Starts with the full stop because it is appended to a sentence that is still open.
constexpr std::string_view rateControlSentence =
    ". The AP\u2019s rate control moves a client between one stream and two by itself, and a covered or broken "
    "antenna also gives one stream under load.";

// The reference client's one-stream share, when it sits on the client's AP with a downlink that
// could show two streams.
std::optional<double> referenceOneStream(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.reference || !facts.serving) return std::nullopt;
    const auto& reference = *facts.reference;
    // Both sides are optional, but facts.serving was found set above, so equality means the same
    // BSS and not two missing values. The downlinkSuccess value itself is not used, only its
    // presence.
    if (reference.serving != facts.serving || !reference.downlinkSuccess) return std::nullopt;
    // An unknown capture share counts as enough only if the configuration asks for none, that is,
    // a limit of zero or less.
    const bool captured = reference.downlinkCaptureShare ? *reference.downlinkCaptureShare >= configuration.rateCaptureShare
                                                         : configuration.rateCaptureShare <= 0;
    const auto rates = reference.rates();
    if (!captured || !rates || !rates->ceiling || rates->withStreams <= 0 || rates->ceiling->nss < 2 ||
        rates->frames < configuration.oneStreamFrames)
        return std::nullopt;
    // The guard on withStreams above keeps this from dividing by zero. With 30 one-stream frames
    // out of 120 the share is 0.25.
    return static_cast<double>(rates->oneStream) / static_cast<double>(rates->withStreams);
}

} // namespace

// The order of the gates decides between passed and untested. The share is judged before the
// signal, so a missing AP signal leaves the check untested only when the share would otherwise
// have been reported.
Check::Result oneStream(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    const auto rates = facts.downlinkRates();
    if (!facts.downlinkSuccess || !rates) return Check::Untested{trafficUntestedReason(facts)};
    // Also protects the division below, which needs at least one frame with a known stream count.
    if (rates->withStreams < 1 || !rates->ceiling) return Check::Untested{ratesUntestedReason(facts)};
    const double share = static_cast<double>(rates->oneStream) / static_cast<double>(rates->withStreams);
    const auto nss = rates->ceiling->nss;
    // A ceiling below two streams cannot show a loss, and too few frames prove nothing, so both
    // pass. The negated comparison also passes a share that is not a number.
    if (nss < 2 || rates->frames < configuration.oneStreamFrames || !(share >= configuration.oneStreamShare))
        return Check::Passed{};
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    if (!(*facts.apSignal >= configuration.goodSignal)) return Check::Passed{};
    // Stricter than for the reference client: a missing capture share is untested here even if the
    // limit is zero.
    if (!facts.downlinkCaptureShare || !(*facts.downlinkCaptureShare >= configuration.rateCaptureShare))
        return Check::Untested{ratesUntestedReason(facts)};
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};

    Hint hint;
    hint.evidence.push_back({"downlink data frames at one stream", Notation::percent(share, 1),
                             "\u2265 " + Notation::percent(configuration.oneStreamShare, 0)});
    hint.evidence.push_back({"streams the client and the BSS receive", Notation::integer(nss), "\u2265 2"});
    hint.evidence.push_back({"downlink data frames", Notation::integer(rates->frames),
                             "\u2265 " + Notation::integer(configuration.oneStreamFrames)});
    hint.evidence.push_back({"AP at the sensor", Notation::dBm(*facts.apSignal), "\u2265 " + Notation::dBm(configuration.goodSignal)});
    hint.evidence.push_back({"data frames from the AP captured", Notation::percent(*facts.downlinkCaptureShare, 1),
                             "\u2265 " + Notation::percent(configuration.rateCaptureShare, 1)});
    if (auto item = medianRateEvidence(rates, std::nullopt, Evidence::Source::sensor)) hint.evidence.push_back(std::move(*item));
    const auto mode = facts.operatingMode();
    if (mode) hint.evidence.push_back({"what the client asked for", mode->description(), std::nullopt});
    const auto reference = referenceOneStream(facts, configuration);
    if (reference)
        hint.evidence.push_back({"downlink of the reference client at one stream", Notation::percent(*reference, 1),
                                 std::nullopt, Evidence::Source::reference});
    // The reading appears as evidence whenever there is one, with "constrained" standing in when
    // it has no power text, even if the client's own request takes over the wording below.
    const auto read = underpoweredRead(facts, configuration);
    if (read) hint.evidence.push_back({"AP power", read->powerText().value_or("constrained"), std::nullopt, Evidence::Source::mist});
    if (facts.clientSignal)
        hint.evidence.push_back({"client at the sensor", Notation::dBm(*facts.clientSignal),
                                 "\u2265 " + Notation::dBm(configuration.clientNearSensor)});

    const std::string percent = Notation::percent(share, 0);
    const std::string signal = Notation::dBm(*facts.apSignal);
    const std::string base = "The AP sends " + percent + " of its data to the client at one stream while both receive " +
                             Notation::integer(nss) + " and the AP is " + signal + " here";
    const std::string shortBase = percent + " at one stream at " + signal;
    // The first match wins: the client's request, then the AP's power, then the comparison. A
    // reference client at or above oneStreamShare does not set this client apart, so it falls
    // through to the general wording: with a limit of 0.8, a reference at 0.9 does and one at 0.3
    // does not.
    if (mode && mode->rxStreams == 1) {
        hint.title = "One stream, as the client asked";
        hint.text = base + ". The client asked for one stream to save power.";
        hint.shortText = shortBase;
    } else if (read) {
        hint.title = "One stream from an AP short of power";
        hint.text = base + ", and Mist reports the AP short of power, which can switch chains off.";
        hint.shortText = shortBase + ", the AP short of power";
    } else if (reference && *reference < configuration.oneStreamShare) {
        hint.title = "One stream";
        hint.text = base + ". The reference client beside it gets two from the same AP" + std::string(rateControlSentence);
        hint.shortText = shortBase + ", the reference client gets two";
    } else {
        hint.title = "One stream";
        hint.text = base + std::string(rateControlSentence);
        hint.shortText = shortBase;
    }
    hint.outcome = Outcome::undecided;
    hint.note = true;
    return hint;
}

} // namespace veltrane::HintEngine
