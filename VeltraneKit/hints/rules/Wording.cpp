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
    case MistView::IPService::Kind::address: return std::nullopt;
    }
    return std::nullopt;
}

namespace HintEngine {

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
    std::map<std::tuple<bool, std::optional<std::int64_t>, bool>, std::size_t, JudgingWork::CountedLess> slots;
    for (const auto& d : disconnects) {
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
    return out;
}

std::vector<std::int64_t> disconnectReasons(const std::vector<HintFacts::Disconnect>& disconnects) {
    std::vector<std::int64_t> codes;
    std::set<std::int64_t, JudgingWork::CountedLess> seen;
    for (const auto& d : disconnects)
        if (d.reason && seen.insert(*d.reason).second) codes.push_back(*d.reason);
    return codes;
}

std::string reasonsPhrase(const std::vector<std::int64_t>& codes) {
    std::vector<std::string> words;
    for (const auto code : codes) words.push_back(Notation::integer(code));
    return std::string(codes.size() >= 2 ? "reasons " : "reason ") + naturalList(words);
}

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
    if (facts.sourceLimits.contains(CaptureLimit::radiotap)) return std::string(UntestedReason::noRadiotap);
    return std::string(UntestedReason::noRates);
}

std::string mistUntestedReason(const HintFacts& facts) {
    if (facts.sourceLimits.empty() || !facts.mist) return std::string(UntestedReason::noMist);
    return std::string(UntestedReason::mistOfPresent);
}

} // namespace HintEngine
} // namespace veltrane
