/*
 * Decides whether a client seen on 2.4 GHz alone had a good BSS of the network on another band
 * that it can use. The early returns settle whether the question can be answered; after them the
 * burdens on 2.4 GHz are gathered: a busy channel, losses and low rates. The evidence is built
 * first, and the phrases for those burdens then choose between a mere note and a finding on the
 * client's side. A short stay on the band keeps the result a note.
 */
#include "hints/rules/CoverageRules.hpp"

#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veltrane::HintEngine {

namespace {

using CaptureLimit = CaptureSource::Limit;

std::string share(const std::optional<double>& value) {
    return value ? Notation::percent(*value, 1) : std::string("\u2013");
}

std::string ghz(Band band) { return std::string(rawValue(band)) + " GHz"; }

// shortBandStay in whole seconds, truncated; "–" for a limit no whole number of seconds can hold.
std::string wholeSeconds(double seconds) {
    // The cast below is undefined for values outside the 64-bit range; 9.2e18 lies just under its
    // upper end.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) return "\u2013";
    return Notation::integer(static_cast<std::int64_t>(seconds));
}

// The cases go from the most to the least known: a measured length, then a stay whose start was
// not captured, then one with a known start that is still open. Only an open stay marked short is
// given as under the limit.
std::string stayValue(const HintFacts::BandStay& stay, const HintConfiguration& configuration) {
    if (stay.seconds) return bandStayText(stay);
    if (!stay.start) return "since the start of the capture";
    if (!stay.short_) return "still there";
    return "under " + wholeSeconds(configuration.shortBandStay) + " s so far";
}

} // namespace

Check::Result bandChoice(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    if (facts.servingBands.empty()) return Check::Untested{signalUntestedReason(facts)};
    // The whole set is compared, so a client that was also served on another band passes.
    if (facts.servingBands != std::set<Band>{Band::ghz24}) return Check::Passed{};
    if (facts.otherBands.empty()) {
        // When the capture cannot give signals, an empty list does not show that the network has
        // no other band.
        if (facts.sourceLimits.contains(CaptureLimit::signal)) return Check::Untested{signalUntestedReason(facts)};
        return Check::Untested{std::string(UntestedReason::noOtherBand)};
    }

    std::vector<HintFacts::OtherBand> usable;
    for (const auto& other : facts.otherBands)
        if (other.signal >= configuration.goodSignal) usable.push_back(other);
    if (usable.empty()) return Check::Passed{};
    // The signal filter has to run before this one. With no strong BSS on another band the rule
    // passes whatever the client supports; with strong ones only on bands the client was not seen
    // to use, it stays untested.
    std::erase_if(usable, [&](const HintFacts::OtherBand& other) { return !facts.clientBands.contains(other.band); });
    if (usable.empty()) return Check::Untested{std::string(UntestedReason::clientBandsUnknown)};
    // The pointer stays valid because usable is not changed after this. On equal signals the first
    // BSS is kept.
    const HintFacts::OtherBand* best = &usable.front();
    for (const auto& other : usable)
        if (other.signal > best->signal) best = &other;
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};

    const std::int64_t count = strongCoChannelSignals(facts, configuration);
    // The client's own airtime is taken off, so that its own traffic does not make the channel
    // look busy: a utilization of 0.70 with a client share of 0.25 leaves 0.45. A share larger
    // than the utilization is held at 0 below.
    double load = facts.qbssUtilization.value_or(0);
    if (facts.clientAirtimeShare) load -= *facts.clientAirtimeShare;
    const bool busy = count >= configuration.coChannelMany || std::max(0.0, load) >= configuration.qbssHigh;

    // Losses and rates on 2.4 GHz speak against the band only when 2.4 GHz carried all the traffic.
    std::optional<double> apAgain;
    std::optional<double> clientAgain;
    bool lowDelivery = false;
    std::optional<double> lowRate;
    if (facts.trafficBands == std::set<Band>{Band::ghz24}) {
        apAgain = facts.retransmitHigh(configuration);
        clientAgain = facts.uplinkRetransmitHigh(configuration);
        // One direction below the limit is enough, and a direction without a value is skipped.
        for (const auto& success : {facts.downlinkSuccess, facts.uplinkSuccess})
            if (success && *success < configuration.baGood) lowDelivery = true;
        lowRate = lowRateShare(facts, configuration);
    }

    const std::string band = std::string(rawValue(best->band));
    const std::string signal = Notation::dBm(best->signal);
    Hint hint;
    hint.evidence.push_back({"band of the client", "2.4 GHz", std::nullopt});
    hint.evidence.push_back({"strongest BSS on " + band + " GHz of the network", best->bssid + " " + signal,
                             "\u2265 " + Notation::dBm(configuration.goodSignal)});
    std::vector<std::string> bands;
    for (const Band b : {Band::ghz24, Band::ghz5, Band::ghz6})
        if (facts.clientBands.contains(b)) bands.push_back(ghz(b));
    std::string bandList;
    for (const auto& b : bands) bandList += (bandList.empty() ? "" : ", ") + b;
    hint.evidence.push_back({"bands the client uses", bandList, std::nullopt});
    if (busy) {
        hint.evidence.push_back({"other APs on the channel", Notation::integer(count),
                                 "\u2265 " + Notation::integer(configuration.coChannelMany) + " at \u2265 " +
                                     Notation::dBm(configuration.coChannelFloor)});
        if (facts.qbssUtilization)
            hint.evidence.push_back({"QBSS utilization", Notation::percent(*facts.qbssUtilization, 0),
                                     beyondOwnAirtimeText("\u2265", configuration.qbssHigh)});
    }
    if (lowDelivery)
        hint.evidence.push_back({"BA success DL/UL", share(facts.downlinkSuccess) + " / " + share(facts.uplinkSuccess),
                                 "< " + Notation::percent(configuration.baGood, 1)});
    const std::string againThreshold = "\u2265 " + Notation::percent(configuration.retransmitHigh, 1);
    if (apAgain) {
        // With no known capture share, the downlink counts as captured in part whenever the limit
        // is above 0.
        const bool partCaptured = facts.downlinkCaptureShare
                                      ? *facts.downlinkCaptureShare < configuration.retransmitCaptureShare
                                      : configuration.retransmitCaptureShare > 0;
        // This chooses only the source named on the row; the number shown is apAgain either way.
        const bool byMist = facts.downlinkSuccess && partCaptured && facts.mistSentAgain;
        hint.evidence.push_back({"the AP\u2019s frames sent again", Notation::percent(*apAgain, 1), againThreshold,
                                 byMist ? Evidence::Source::mist : Evidence::Source::sensor});
    }
    if (clientAgain) hint.evidence.push_back(Losses::clientSentAgainEvidence(*clientAgain, againThreshold));
    // The low-rate share decides whether the row is wanted, but the row shows the median rate and
    // is left out when there is none.
    if (lowRate)
        if (auto rate = medianRateEvidence(facts.downlinkRates(),
                                           "\u2264 " + Notation::percent(configuration.lowRateShare, 0),
                                           Evidence::Source::sensor))
            hint.evidence.push_back(std::move(*rate));
    if (facts.clientSignal)
        hint.evidence.push_back({"client at the sensor", Notation::dBm(*facts.clientSignal),
                                 "\u2265 " + Notation::dBm(configuration.clientNearSensor)});
    const auto stay = facts.bandStay();
    if (stay)
        hint.evidence.push_back({"time on 2.4 GHz", stayValue(*stay, configuration),
                                 "\u2265 " + wholeSeconds(configuration.shortBandStay) + " s"});

    // The order matters: the short text takes only the first phrase, so a busy channel goes before
    // losses, and losses before a low rate.
    std::vector<std::string> phrases;
    if (busy) phrases.emplace_back("on a busy channel");
    if (apAgain || clientAgain || lowDelivery) phrases.emplace_back("with losses");
    if (lowRate) phrases.emplace_back("at a low rate");

    const std::string sentence =
        "The client is on 2.4 GHz while " + band + " GHz of the network is " + signal + " here";
    const std::string back = stay && stay->seconds ? bandReturnText(*stay) : std::string();
    const std::string base = "On 2.4 GHz while " + band + " GHz is " + signal + " here";
    // The margin in dB over the good-signal limit: -55 dBm against a limit of -67 dBm gives 12.
    hint.severity = best->signal - configuration.goodSignal;
    hint.shortText = base;
    // Nothing speaks against 2.4 GHz here, so the choice of band is noted without blaming the
    // client.
    if (phrases.empty()) {
        hint.outcome = Outcome::undecided;
        hint.title = "On 2.4 GHz";
        hint.text = sentence + "." + back;
        hint.note = true;
        return hint;
    }
    hint.text = sentence + ", " + naturalList(phrases) + "." + back;
    // The text already names the burdens, but a short stay does not show that the client holds on
    // to the band, so this remains a note.
    if (stay && stay->short_) {
        hint.outcome = Outcome::undecided;
        hint.title = "On 2.4 GHz";
        hint.note = true;
        return hint;
    }
    hint.outcome = Outcome::clientSide;
    hint.title = "Stays on 2.4 GHz";
    hint.shortText = base + ", " + phrases.front();
    return hint;
}

} // namespace veltrane::HintEngine
