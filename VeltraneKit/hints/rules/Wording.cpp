/*
 * Turns facts shared by several rules into words: lists, evidence rows for disconnects, and the
 * reason a check stays untested. The disconnect helpers cap how many reason codes are named and
 * fold the rest into a count, so that a flood cannot swell the hint. The functions for untested
 * reasons test the most basic obstacle first and return the exact texts of UntestedReason.
 */
#include "hints/rules/Wording.hpp"

#include "hints/base/JudgingWork.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace veltrane {

using CaptureLimit = CaptureSource::Limit;

// One word stands alone, two give "a and b", three give "a, b and c".
std::string naturalList(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    std::string out = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) {
        out += i + 1 == words.size() ? " and " : ", ";
        out += words[i];
    }
    return out;
}

std::string trafficUntestedReason(const HintFacts& facts) {
    return facts.untestedReason().value_or(std::string(UntestedReason::tooLittleTraffic));
}

// Either a high share or a large burst is enough; missing figures count as 0. The share is
// returned even if the burst decided, so it can lie below dropFractionHigh while high is true.
DropTest dropsHigh(const HintConfiguration& configuration, const HintFacts& facts) {
    const double share = facts.dropFraction.value_or(0);
    const bool high = share >= configuration.dropFractionHigh || facts.dropBurst.value_or(0) >= configuration.droppedHigh;
    return {high, share};
}

std::optional<double> slowLimit(const HintConfiguration& configuration, MistView::IPService::Kind kind) {
    switch (kind) {
    case MistView::IPService::Kind::dhcp: return configuration.dhcpSlow;
    case MistView::IPService::Kind::arp: return configuration.arpSlow;
    case MistView::IPService::Kind::dns: return configuration.dnsSlow;
    // An address problem has no duration to compare, hence no limit.
    case MistView::IPService::Kind::address: return std::nullopt;
    }
    return std::nullopt;
}

namespace HintEngine {

// Merges equal disconnects into one row with a count. The sender and threshold given are put on
// each row, so pass disconnects they apply to as a whole.
std::vector<Evidence> disconnectEvidence(const std::vector<HintFacts::Disconnect>& disconnects,
                                         std::optional<std::string_view> sender,
                                         std::optional<std::string_view> threshold) {
    struct Group {
        std::string metric;
        std::string value;
        bool fromMist;
        std::int64_t count;
    };
    // In the order each kind was first met; looked up by key, since a forged flood brings
    // thousands of disconnects and reasons.
    std::vector<Group> groups;
    // Maps kind, reason and source to an index in groups, which keeps the order of first meeting
    // that a map would lose.
    std::map<std::tuple<bool, std::optional<std::int64_t>, bool>, std::size_t, JudgingWork::CountedLess> slots;
    std::set<std::int64_t, JudgingWork::CountedLess> named, unnamed;
    std::int64_t unnamedFrames = 0;
    bool unnamedAllFromMist = true;
    for (const auto& d : disconnects) {
        // The first namedAtMost distinct reasons get rows; later new ones are just counted. With a
        // cap of 2, reasons 8, 3, 15, 8 give a row for 8 counted twice, one for 3, and 15 among
        // the others. Disconnects without a reason bypass the cap.
        if (d.reason && !named.contains(*d.reason)) {
            if (named.size() >= namedAtMost) {
                unnamed.insert(*d.reason);
                ++unnamedFrames;
                // The collected row may name Mist as its source just if every frame in it came
                // from there; one from the sensor makes it a sensor row.
                unnamedAllFromMist = unnamedAllFromMist && d.reasonFromMist;
                continue;
            }
            named.insert(*d.reason);
        }
        // The index offered is that of the group about to be appended, so the push_back below has
        // to follow whenever the key is new.
        const auto [slot, added] = slots.try_emplace({d.disassociation, d.reason, d.reasonFromMist}, groups.size());
        if (!added) {
            ++groups[slot->second].count;
            continue;
        }
        std::string metric = d.disassociation ? "disassociation" : "deauthentication";
        std::vector<std::string> parts;
        if (sender) parts.emplace_back(*sender);
        if (d.reason) parts.push_back("reason " + Notation::integer(*d.reason));
        std::string value;
        for (const auto& part : parts) value += (value.empty() ? "" : ", ") + part;
        groups.push_back({std::move(metric), std::move(value), d.reasonFromMist, 1});
    }
    std::vector<Evidence> out;
    for (auto& g : groups) {
        if (g.count >= 2) g.value += ", " + Notation::integer(g.count) + " times";
        out.push_back({std::move(g.metric), std::move(g.value),
                       threshold ? std::optional<std::string>(*threshold) : std::nullopt,
                       g.fromMist ? Evidence::Source::mist : Evidence::Source::sensor});
    }
    // Counts distinct codes and frames separately: codes 15 and 7 met three times in all give "2
    // other reasons, 3 times".
    if (!unnamed.empty()) {
        std::string value = sender ? std::string(*sender) + ", " : std::string();
        value += otherCodesWords(unnamed.size(), "reason", "reasons");
        if (unnamedFrames >= 2) value += ", " + Notation::integer(unnamedFrames) + " times";
        out.push_back({"other disconnects", std::move(value),
                       threshold ? std::optional<std::string>(*threshold) : std::nullopt,
                       unnamedAllFromMist ? Evidence::Source::mist : Evidence::Source::sensor});
    }
    return out;
}

// Gives each code once, in the order first met; disconnects without a reason are left out.
std::vector<std::int64_t> disconnectReasons(const std::vector<HintFacts::Disconnect>& disconnects) {
    std::vector<std::int64_t> codes;
    std::set<std::int64_t, JudgingWork::CountedLess> seen;
    for (const auto& d : disconnects)
        if (d.reason && seen.insert(*d.reason).second) codes.push_back(*d.reason);
    return codes;
}

std::string otherCodesWords(std::size_t count, std::string_view one, std::string_view many) {
    return Notation::integer(static_cast<std::int64_t>(count)) + " other " + std::string(count == 1 ? one : many);
}

// With a cap of 2, codes 8, 3, 15 and 7 give "reasons 8, 3 and 2 other reasons". The plural
// follows the number of codes, not of those named.
std::string reasonsPhrase(const std::vector<std::int64_t>& codes) {
    std::vector<std::string> words;
    const std::size_t named = std::min(codes.size(), namedAtMost);
    for (std::size_t i = 0; i < named; ++i) words.push_back(Notation::integer(codes[i]));
    if (codes.size() > named) words.push_back(otherCodesWords(codes.size() - named, "reason", "reasons"));
    return std::string(codes.size() >= 2 ? "reasons " : "reason ") + naturalList(words);
}

// Meant for a missing AP signal. The last reason is what remains once the client was seen, the
// capture carries signal and at least one beacon was heard.
std::string signalUntestedReason(const HintFacts& facts) {
    if (!facts.serving) return std::string(UntestedReason::clientNotSeen);
    if (facts.sourceLimits.contains(CaptureLimit::signal))
        return std::string(facts.sourceLimits.contains(CaptureLimit::radiotap) ? UntestedReason::noRadiotap
                                                                               : UntestedReason::noSignal);
    if (!facts.apBeacons || *facts.apBeacons <= 0) return std::string(UntestedReason::apNotHeard);
    return std::string(UntestedReason::fewBeacons);
}

std::string ratesUntestedReason(const HintFacts& facts) {
    if (!facts.sourceLimits.contains(CaptureLimit::rates)) return std::string(UntestedReason::ratesNotMeasurable);
    // Missing radiotap is the wider cause of missing rates, so it is named first.
    if (facts.sourceLimits.contains(CaptureLimit::radiotap)) return std::string(UntestedReason::noRadiotap);
    return std::string(UntestedReason::noRates);
}

std::string mistUntestedReason(const HintFacts& facts) {
    // With Mist data at hand, a source that has limits leaves one reason: the stats describe the
    // present and not the time of the capture.
    if (facts.sourceLimits.empty() || !facts.mist) return std::string(UntestedReason::noMist);
    return std::string(UntestedReason::mistOfPresent);
}

} // namespace HintEngine
} // namespace veltrane
