#include "analysis/BSSEntry.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

// A whole number of seconds that is already integral (a floor or a ceiling) as an integer;
// values beyond what times can mean are clamped, NaN counts as 0.
static std::int64_t integralSeconds(double value) {
    constexpr double limit = 4.0e18;
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

std::int64_t BSSEntry::secondOf(double time) { return integralSeconds(std::floor(time)); }

std::string_view rawValue(BSSEntry::Source source) {
    switch (source) {
    case BSSEntry::Source::beacon: return "beacon";
    case BSSEntry::Source::probeResponse: return "probeResponse";
    case BSSEntry::Source::filsDiscovery: return "filsDiscovery";
    case BSSEntry::Source::reducedNeighborReport: return "reducedNeighborReport";
    }
    return "beacon";
}

std::optional<BSSEntry::Source> bssSourceFromRaw(std::string_view text) {
    for (const auto source : {BSSEntry::Source::beacon, BSSEntry::Source::probeResponse,
                              BSSEntry::Source::filsDiscovery, BSSEntry::Source::reducedNeighborReport})
        if (rawValue(source) == text) return source;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const BSSEntry::Source& source) { j = std::string(rawValue(source)); }

void from_json(const nlohmann::json& j, BSSEntry::Source& source) {
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a BSS source name");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = bssSourceFromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not a BSS source: " + text);
    source = *parsed;
}

bool BSSEntry::SourceOrder::operator()(Source a, Source b) const { return rawValue(a) < rawValue(b); }

BSSEntry::BSSEntry(MACAddress address, double time) : bssid(address), firstSeen(time), lastSeen(time) {}

std::optional<ChannelInfo> BSSEntry::channelAt(std::optional<double> time) const {
    if (!time || channels.empty()) return channel;
    for (auto it = channels.rbegin(); it != channels.rend(); ++it)
        if (it->time <= *time) return it->channel;
    return channels.front().channel;
}

bool BSSEntry::isHeard() const {
    return std::any_of(sources.begin(), sources.end(),
                       [](Source s) { return s != Source::reducedNeighborReport; });
}

bool BSSEntry::isHeardOnChannel(std::optional<std::int64_t> frequency) const {
    if (!frequency || !channel || *frequency == channel->primaryMHz) return true;
    if (duplicateBeacon != true || !channel->center1MHz) return false;
    return std::llabs(*frequency - *channel->center1MHz) < channel->width / 2;
}

BSSEntry::SecondRange BSSEntry::seconds(const TimeWindow& window) const {
    const std::int64_t lower = std::max(secondOf(window.start), secondOf(firstSeen));
    const std::int64_t upper = std::max(lower, std::min(secondOf(lastSeen) + 1, integralSeconds(std::ceil(window.end))));
    return {lower, upper};
}

// Merges the per-second values of the seconds of a range.
template <typename Stats>
static Stats merged(const BucketMap<Stats>& bySecond, BSSEntry::SecondRange range) {
    Stats out;
    if (range.empty()) return out;
    for (auto it = bySecond.lower_bound(range.lower); it != bySecond.end() && it->first < range.upper; ++it)
        out.add(it->second);
    return out;
}

SignalStats BSSEntry::signalStats(const std::optional<TimeWindow>& window) const {
    if (!window) return signal;
    return merged(signalBySecond, seconds(*window));
}

std::optional<double> BSSEntry::meanSignal(const std::optional<TimeWindow>& window,
                                           const EngineConfiguration& configuration) const {
    const auto mean = signalStats(window).mean();
    if (!mean) return std::nullopt;
    return *mean + signalOffset(configuration);
}

std::optional<double> BSSEntry::runningSignal(double before, const EngineConfiguration& configuration) const {
    const std::int64_t c = integralSeconds(std::ceil(before));
    const auto it = std::lower_bound(signalSoFar.begin(), signalSoFar.end(), c,
                                     [](const SignalSoFar& e, std::int64_t s) { return e.second < s; });
    if (it == signalSoFar.begin()) return std::nullopt;
    const auto& previous = *std::prev(it);
    if (previous.count <= 0) return std::nullopt;
    return previous.sum / static_cast<double>(previous.count) + signalOffset(configuration);
}

std::optional<SignalBeforeRoam> BSSEntry::recentSignal(double at, const EngineConfiguration& configuration) const {
    const std::int64_t t = secondOf(at);
    SignalStats stats;
    std::optional<std::int64_t> latest;
    for (std::int64_t s = t - recentSeconds; s <= t - 1; ++s) {
        const auto it = signalBySecond.find(s);
        if (it == signalBySecond.end()) continue;
        stats.add(it->second);
        latest = s;
    }
    if (!latest) {
        // The latest single second further back, within the look-back span.
        for (std::int64_t s = t - recentSeconds - 1; s >= t - lookBackSeconds; --s) {
            const auto it = signalBySecond.find(s);
            if (it == signalBySecond.end()) continue;
            stats = it->second;
            latest = s;
            break;
        }
    }
    if (!latest || stats.count <= 0) return std::nullopt;
    const double heard = at - static_cast<double>(*latest + 1);
    return SignalBeforeRoam{stats.sum / stats.count + signalOffset(configuration), std::max(0.0, heard)};
}

std::optional<double> BSSEntry::utilization(const std::optional<TimeWindow>& window) const {
    UtilizationStats stats;
    if (window) {
        stats = merged(utilizationBySecond, seconds(*window));
    } else {
        for (const auto& [second, perSecond] : utilizationBySecond) stats.add(perSecond);
    }
    if (stats.count < 1) return std::nullopt;
    return stats.mean();
}

double BSSEntry::signalOffset(const EngineConfiguration& configuration) const {
    if (!channel) return 0;
    double offset = configuration.rssiOffsetFor(channel->band);
    // A BSS that duplicates its beacons over a wide channel spreads its power over every 20 MHz.
    if (duplicateBeacon == true && channel->width > 20) offset += 10.0 * std::log10(channel->width / 20.0);
    return offset;
}

void BSSEntry::noteSignalSoFar(std::int64_t dBm, std::int64_t second) {
    const auto v = static_cast<double>(dBm);
    if (signalSoFar.empty() || signalSoFar.back().second < second) {
        const std::int64_t count = signalSoFar.empty() ? 0 : signalSoFar.back().count;
        const double sum = signalSoFar.empty() ? 0 : signalSoFar.back().sum;
        signalSoFar.push_back({second, count + 1, sum + v});
        return;
    }
    if (signalSoFar.back().second == second) {
        auto& last = signalSoFar.mutateBack();
        last.count += 1;
        last.sum += v;
        return;
    }
    // A sample out of time order: every element from its second on includes it.
    const auto at = std::lower_bound(signalSoFar.begin(), signalSoFar.end(), second,
                                     [](const SignalSoFar& e, std::int64_t s) { return e.second < s; });
    auto index = static_cast<std::size_t>(at - signalSoFar.begin());
    if (at->second != second) {
        const bool first = index == 0;
        const SignalSoFar before = first ? SignalSoFar{} : signalSoFar[index - 1];
        signalSoFar.insert(index, SignalSoFar{second, first ? 0 : before.count, first ? 0 : before.sum});
    }
    for (; index < signalSoFar.size(); ++index) {
        auto& element = signalSoFar.mutateAt(index);
        element.count += 1;
        element.sum += v;
    }
}

void BSSEntry::recordSample(const SignalSample& sample, std::optional<Radio> radio) {
    if (!isHeardOnChannel(sample.frequency)) return;
    lastSample = sample;
    if (sample.signal) {
        const std::int64_t second = secondOf(sample.time);
        signal.record(*sample.signal);
        signalBySecond[second].record(*sample.signal);
        noteSignalSoFar(*sample.signal, second);
    }
    if (radio)
        for (const auto& chain : sample.chains) chainSignal[*radio][chain.antenna].record(chain.dBm);
}

BeaconRecord BSSEntry::beacon() const {
    if (const auto* record = beaconBox.get()) return *record;
    return {};
}

void BSSEntry::setBeacon(BeaconRecord record) {
    beaconBox.box = std::make_shared<BeaconRecord>(std::move(record));
}

const std::vector<BeaconGap>& BSSEntry::beaconGaps() const {
    static const std::vector<BeaconGap> none;
    if (const auto* gaps = beaconGapsBox.get()) return *gaps;
    return none;
}

void BSSEntry::setBeaconGaps(std::vector<BeaconGap> gaps) {
    if (gaps.empty()) {
        beaconGapsBox.box.reset();
        return;
    }
    beaconGapsBox.box = std::make_shared<std::vector<BeaconGap>>(std::move(gaps));
}

bool BSSEntry::sharesRadio(const BSSEntry& other) const {
    if (transmittedBSSID.value_or(bssid) == other.transmittedBSSID.value_or(other.bssid)) return true;
    return veltrane::sharesRadio(bssid, other.bssid);
}

std::vector<std::vector<BSSEntry>> radioGroups(const std::vector<BSSEntry>& entries) {
    std::vector<std::vector<BSSEntry>> groups;
    for (const auto& entry : entries) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<BSSEntry>& members) {
            return std::any_of(members.begin(), members.end(),
                               [&](const BSSEntry& member) { return member.sharesRadio(entry); });
        });
        if (group == groups.end())
            groups.push_back({entry});
        else
            group->push_back(entry);
    }
    return groups;
}

} // namespace veltrane
