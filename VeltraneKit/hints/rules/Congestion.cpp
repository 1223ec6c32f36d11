/*
 * Decides whether a crowded or loaded channel is hurting the client. congestion first works out
 * its measures, then asks for a cause (many strong APs on the channel, or load beyond the client's
 * own airtime) and for a symptom (high retries, low rates at a good signal, or a load heavy enough
 * by itself). Both are needed for a finding. Missing measurements lead to Untested where they
 * leave the question open, and the wording at the end follows which symptom was met.
 */
#include "hints/rules/ChannelRules.hpp"

#include "hints/rules/CoverageRules.hpp"
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

namespace {

std::string share(const std::optional<double>& value) {
    return value ? Notation::percent(*value, 1) : std::string("\u2013");
}

// A retry fraction counts only where the delivery is measured and the capture saw enough of it.
std::optional<double> countedRetry(const std::optional<double>& success, const std::optional<double>& retry,
                                   const std::optional<double>& captureShare, const HintConfiguration& configuration) {
    // Without a success figure for the same direction the retry fraction is ignored, even if it
    // was measured.
    if (!success) return std::nullopt;
    // An unknown capture share is let through. A known one below the minimum discards the
    // fraction, since too few frames were seen to trust it.
    if (captureShare && !(*captureShare >= configuration.minimumCaptureShare)) return std::nullopt;
    return retry;
}

} // namespace

std::string channelLoadPhrase(const std::string& label, bool many, bool loaded, std::int64_t count) {
    // With few other APs the load is the only cause left, so loaded isn't consulted in this case.
    if (!many) return label + " load on the channel";
    if (loaded) return Notation::integer(count) + " other APs on the channel and " + label + " load";
    return Notation::integer(count) + " other APs on the channel";
}

Check::Result congestion(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto downRetry = countedRetry(facts.downlinkSuccess, facts.downlinkRetryFraction,
                                        facts.downlinkCaptureShare, configuration);
    const auto upRetry =
        countedRetry(facts.uplinkSuccess, facts.uplinkRetryFraction, facts.uplinkCaptureShare, configuration);
    std::vector<double> retries;
    for (const auto& retry : {downRetry, upRetry})
        if (retry) retries.push_back(*retry);
    const auto rateShare = downlinkRateShare(facts, configuration);
    const std::int64_t count = strongCoChannelSignals(facts, configuration);
    double load = 0;
    if (facts.qbssUtilization) {
        // The client's own traffic must not count as congestion: 70% utilization with 15% own
        // airtime leaves a load of 55%. An unmeasured airtime share counts as 0, and a negative
        // difference is raised to 0.
        const double beyond = *facts.qbssUtilization - facts.clientAirtimeShare.value_or(0);
        load = beyond > 0 ? beyond : 0;
    }
    // Both directions must be high when both are counted, while a single counted one decides
    // alone. The test for an empty list is needed because all_of is true on one.
    const bool retriesHigh = !retries.empty() && std::all_of(retries.begin(), retries.end(), [&](double retry) {
        return retry >= configuration.retryHigh;
    });
    // The good signal is part of the condition because a low rate at a weak signal is explained by
    // the distance, not by the channel.
    const bool lowRateAtGoodSignal = rateShare && *rateShare <= configuration.lowRateShare && facts.apSignal &&
                                     *facts.apSignal >= configuration.goodSignal;
    const bool busyLoad = load >= configuration.qbssBusy;

    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    const bool many = count >= configuration.coChannelMany;
    // Many APs are cause enough, so the load is required only without them. If it wasn't measured,
    // the rule can't be judged, unless qbssHigh is 0 or less, which a load of 0 already meets.
    if (!many) {
        if (!facts.qbssUtilization) {
            if (configuration.qbssHigh > 0) return Check::Untested{std::string(UntestedReason::noChannelLoad)};
        } else if (!(load >= configuration.qbssHigh)) {
            return Check::Passed{};
        }
    }
    if (!facts.downlinkSuccess && !facts.uplinkSuccess) return Check::Untested{trafficUntestedReason(facts)};
    if (!retriesHigh && !busyLoad && !lowRateAtGoodSignal) {
        // With neither a rate share nor a counted retry fraction, no symptom could have shown
        // itself, so this is Untested. One of them measured and unremarkable is enough for Passed.
        if (!rateShare && retries.empty()) return Check::Untested{ratesUntestedReason(facts)};
        return Check::Passed{};
    }
    // Others on the AP that lose as much say the trouble is not the channel's crowd.
    if (Losses::othersLoseUplink(facts, configuration)) return Check::Passed{};

    // Since some symptom was met above, loadOnly means that busyLoad alone carried the finding. It
    // switches the threshold shown, adds the delivery evidence and changes the closing text.
    const bool loadOnly = !retriesHigh && !lowRateAtGoodSignal;
    const std::string ownAirtime = Notation::percent(facts.clientAirtimeShare.value_or(0), 1);
    Hint hint;
    hint.evidence.push_back({"other APs on the channel", Notation::integer(count),
                             "\u2265 " + Notation::integer(configuration.coChannelMany) + " at \u2265 " +
                                 Notation::dBm(configuration.coChannelFloor)});
    if (facts.qbssUtilization) {
        // The threshold shown is the one that mattered: qbssBusy when the load stands alone, else
        // the qbssHigh limit used for the cause.
        hint.evidence.push_back(
            {"QBSS utilization", Notation::percent(*facts.qbssUtilization, 0),
             beyondOwnAirtimeText("\u2265", loadOnly ? configuration.qbssBusy : configuration.qbssHigh)});
        hint.evidence.push_back({"client\u2019s own airtime", ownAirtime, std::nullopt});
    }
    if (facts.mistLoad && facts.mistLoad->shares)
        hint.evidence.push_back({"whose air", facts.mistLoad->shares->text(), std::nullopt, Evidence::Source::mist});
    // The text for this case says that the frames get through, and these figures back it up.
    if (loadOnly)
        hint.evidence.push_back({"Block Ack success DL/UL",
                                 share(facts.downlinkSuccess) + " / " + share(facts.uplinkSuccess), std::nullopt});
    if (!retries.empty())
        hint.evidence.push_back({"retry bit DL/UL (as seen by the sensor)", share(downRetry) + " / " + share(upRetry),
                                 "\u2265 " + Notation::percent(configuration.retryHigh, 1)});
    if (rateShare)
        if (auto rate = medianRateEvidence(facts.downlinkRates(),
                                           "\u2264 " + Notation::percent(configuration.lowRateShare, 0) +
                                               " at \u2265 " + Notation::dBm(configuration.goodSignal),
                                           Evidence::Source::sensor))
            hint.evidence.push_back(std::move(*rate));
    if (auto captured = captureShareEvidence(facts, configuration)) hint.evidence.push_back(std::move(*captured));
    if (auto rts = rtsFailureEvidence(facts)) hint.evidence.push_back(std::move(*rts));

    const std::string label = facts.qbssUtilization ? Notation::percent(*facts.qbssUtilization, 0) : std::string();
    // The label carries the whole utilization, while the test for loaded uses the part beyond the
    // client's airtime.
    const std::string phrase = channelLoadPhrase(label, many, load >= configuration.qbssHigh, count);
    hint.outcome = Outcome::rfEnvironment;
    hint.title = "Busy channel";
    hint.shortText = phrase;
    hint.text = loadOnly ? phrase + " beyond the client\u2019s own " + ownAirtime +
                               ". Its frames get through, but it waits for the air."
                         : phrase + ", with retries or low rates.";
    // Severity is the load beyond the client's airtime where utilization is known, else the worse
    // direction's retry fraction: 0.3 and 0.4 give 0.4. With neither, it keeps its default.
    if (facts.qbssUtilization)
        hint.severity = load;
    else if (!retries.empty())
        hint.severity = *std::max_element(retries.begin(), retries.end());
    return hint;
}

} // namespace veltrane::HintEngine
