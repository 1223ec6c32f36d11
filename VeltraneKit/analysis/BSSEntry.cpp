/*
 * Keeps the signal and channel load heard from one BSS by the second and answers questions about
 * their means over a window, up to a time or just before one. Samples enter through
 * recordSample(), which updates the overall statistics, the per-second records and the running
 * sums per block of 64 seconds together; the running means depend on those staying in step.
 * WindowSignalSums holds window sums from one query to the next, and its prune() drops those not
 * read since the previous prune. The free functions at the end divide entries into groups that
 * share a radio.
 */
#include "analysis/BSSEntry.hpp"

#include "analysis/EngineConfiguration.hpp"
#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace veltrane {

// A whole number of seconds that is already integral (a floor or a ceiling) as an integer;
// values beyond what times can mean are clamped, NaN counts as 0.
static std::int64_t integralSeconds(double value) {
    // Below the 64-bit limit of about 9.2e18, so the cast is defined even for infinities, and
    // adding 1 to a result, as seconds() does, cannot overflow.
    constexpr double limit = 4.0e18;
    // std::clamp would hand NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

// Floors instead of truncating, so -0.5 belongs to second -1 and each second spans the same length
// on both sides of 0.
std::int64_t BSSEntry::secondOf(double time) { return integralSeconds(std::floor(time)); }

// The count and sum stop at their 32-bit limits instead of wrapping, and a level outside 16 bits
// is clamped before it is used.
void SignalSecond::record(std::int64_t dBm) {
    constexpr std::int64_t low = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int16_t>::max();
    const auto value = static_cast<std::int16_t>(std::clamp(dBm, low, high));
    // The test for count 0 lets the first sample set both extremes, whatever the fields held
    // before, so this has to come before the count goes up.
    if (count == 0 || value < minimum) minimum = value;
    if (count == 0 || value > maximum) maximum = value;
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    // The addition is done in 64 bits and clamped afterwards; in 32 bits it could overflow before
    // the clamp saw it.
    const std::int64_t total = std::clamp<std::int64_t>(std::int64_t{sum} + value, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max());
    sum = static_cast<std::int32_t>(total);
}

static std::int32_t clamped32(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

UtilizationSecond::UtilizationSecond(const UtilizationStats& stats) : count(stats.count), sum(clamped32(stats.sum)) {}

void UtilizationSecond::record(std::int64_t utilization) {
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    // Widened before adding, as in SignalSecond::record, so the sum saturates instead of
    // overflowing.
    sum = clamped32(std::int64_t{sum} + utilization);
}

SignalStats SignalSecond::stats() const {
    SignalStats out;
    // Without samples the default statistics are returned, so unset extremes are not passed off as
    // measured levels.
    if (count <= 0) return out;
    out.count = count;
    out.sum = static_cast<double>(sum);
    out.minimum = minimum;
    out.maximum = maximum;
    return out;
}

// The texts are the JSON form and also decide the order in SourceOrder, so renaming one affects
// both stored data and sorting.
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
    // A new source has to be added to this list as well, or it could be written but not read back.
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

// Sorts by text, not by enum value: beacon, filsDiscovery, probeResponse, reducedNeighborReport.
// The order therefore survives a reordering of the enum.
bool BSSEntry::SourceOrder::operator()(Source a, Source b) const { return rawValue(a) < rawValue(b); }

BSSEntry::BSSEntry(MACAddress address, double time) : bssid(address), firstSeen(time), lastSeen(time) {}

// Expects the channel history in ascending time and walks it from the newest back to the first
// change at or before the time. With changes at 0 and 100, time 60 gives the channel of 0; a time
// before the first change gives that first channel. Without a time or a history the current
// channel is the answer.
std::optional<ChannelInfo> BSSEntry::channelAt(std::optional<double> time) const {
    if (!time || channels.empty()) return channel;
    for (auto it = channels.rbegin(); it != channels.rend(); ++it)
        if (it->time <= *time) return it->channel;
    return channels.front().channel;
}

// A reduced neighbor report is another BSS telling of this one, so it does not count as hearing
// it. An entry without any source is not heard either.
bool BSSEntry::isHeard() const {
    return std::any_of(sources.begin(), sources.end(),
                       [](Source s) { return s != Source::reducedNeighborReport; });
}

bool BSSEntry::isHeardOnChannel(std::optional<std::int64_t> frequency) const {
    // With the frequency or the channel unknown there is nothing to hold against the sample, so it
    // counts as on channel.
    if (!frequency || !channel || *frequency == channel->primaryMHz) return true;
    if (duplicateBeacon != true || !channel->center1MHz) return false;
    // With duplicated beacons any 20 MHz part of the channel will do. For 80 MHz centred on 5210
    // the limit is under 40 MHz away: 5180 and 5240 are 30 away and pass, 5260 is 50 away and does
    // not.
    return std::llabs(*frequency - *channel->center1MHz) < channel->width / 2;
}

BSSEntry::SecondRange BSSEntry::seconds(const TimeWindow& window) const {
    const std::int64_t lower = std::max(secondOf(window.start), secondOf(firstSeen));
    const std::int64_t upper = std::max(lower, std::min(secondOf(lastSeen) + 1, integralSeconds(std::ceil(window.end))));
    return {lower, upper};
}

// Merges the per-second values of the seconds of a range.
template <typename Stats, typename PerSecond>
static Stats merged(const BucketMap<PerSecond>& bySecond, BSSEntry::SecondRange range) {
    Stats out;
    if (range.empty()) return out;
    bySecond.forEachIn(range.lower, range.upper, [&](std::int64_t, const PerSecond& second) { out.add(second); });
    return out;
}

SignalStats BSSEntry::signalStats(const std::optional<TimeWindow>& window) const {
    // The whole recording has its own running statistics, so no seconds are walked.
    if (!window) return signal;
    return merged<SignalStats>(signalBySecond, seconds(*window));
}

// The block a second falls in: the shift rounds down for seconds before 0 too.
static std::int64_t blockOf(std::int64_t second) {
    // Ties the shift to the block length: changing blockSeconds alone stops the build. Second 130
    // is in block 2 and second -1 in block -1.
    static_assert(BSSEntry::blockSeconds == std::int64_t{1} << 6);
    return second >> 6;
}

// Adds the samples of the seconds from ..< upper.
static void addSeconds(const BucketMap<SignalSecond>& bySecond, std::int64_t from, std::int64_t upper,
                       BSSEntry::SignalBefore& into) {
    bySecond.forEachIn(from, upper, [&](std::int64_t, const SignalSecond& second) {
        if (second.count <= 0) return;
        into.count += second.count;
        into.sum += second.sum;
    });
}

std::optional<double> BSSEntry::meanSignal(const std::optional<TimeWindow>& window,
                                           const EngineConfiguration& configuration, WindowSignalSums* sums) const {
    if (!window) {
        const auto mean = signal.mean();
        if (!mean) return std::nullopt;
        return *mean + signalOffset(configuration);
    }
    // A judging reads the mean of every co-channel and same-SSID BSS in each window it collects,
    // so only the seconds' counts and sums are walked. The sums are whole dBm: the double the
    // statistics would add up is the same number, and so is the mean.
    SignalBefore samples;
    // An empty range leaves the samples at zero, which ends as no mean below.
    if (const auto range = seconds(*window); !range.empty()) {
        if (sums)
            samples = sums->over(*this, range.lower, range.upper);
        else
            addSeconds(signalBySecond, range.lower, range.upper, samples);
    }
    if (samples.count <= 0) return std::nullopt;
    // The offset is the same for every sample of the entry, so adding it once to the mean equals
    // adding it to each sample. Held sums stay free of it and outlive a change of the
    // configuration.
    return static_cast<double>(samples.sum) / static_cast<double>(samples.count) + signalOffset(configuration);
}

// Returns the samples of lower ..< upper, from a held sum with exactly these bounds or by walking
// the seconds once and holding the result. Sums are kept per BSSID, and the result is a copy, so
// later growth of the list does not affect it.
BSSEntry::SignalBefore WindowSignalSums::over(const BSSEntry& entry, std::int64_t lower, std::int64_t upper) {
    Held& held = held_[entry.bssid.rawValue()];
    held.read = true;
    // Sums are checked against the seconds they were computed from before any is reused. As upper
    // is exclusive, a change at second 120 keeps a sum over 60 ..< 120 and drops one over 100 ..<
    // 121.
    if (!held.seconds.sameCopyAs(entry.signalBySecond)) {
        // Only a sum reaching the seconds written since has changed.
        if (const auto change = entry.signalBySecond.changedSince(held.seconds, std::equal_to<>{}))
            std::erase_if(held.sums, [&](const Sum& sum) { return sum.upper > *change; });
        // Stored only after the comparison, which needs the old copy; from here on the remaining
        // sums belong to these seconds.
        held.seconds = entry.signalBySecond;
    }
    for (Sum& sum : held.sums)
        if (sum.lower == lower && sum.upper == upper) {
            sum.read = true;
            return sum.samples;
        }
    BSSEntry::SignalBefore samples;
    addSeconds(entry.signalBySecond, lower, upper, samples);
    // Starts out as read, so the next prune() keeps it and only the one after may drop it.
    held.sums.push_back({lower, upper, samples, true});
    return samples;
}

// Works by marks: whatever was not read since the last call goes, and the marks of the rest are
// cleared, so a sum survives only if it is read between each two calls. The groups and neighbor
// results are dropped outright.
void WindowSignalSums::prune() {
    levels_.settled = false;
    std::erase_if(levels_.windows, [](const WindowLevels& kept) { return !kept.read; });
    for (WindowLevels& kept : levels_.windows) kept.read = false;
    // The key and its groups are emptied together: an empty list equals the emptied key and then
    // correctly gets no groups.
    grouped_.clear();
    groups_.clear();
    channelTable_ = nullptr;
    coChannelBSSID_.reset();
    coChannel_.clear();
    neighborsKey_.reset();
    neighbors_.clear();
    // Runs before the marks are cleared below; the other way round, every BSS would look unread
    // and be dropped.
    std::erase_if(held_, [](const auto& item) { return !item.second.read; });
    for (auto& [bssid, held] : held_) {
        held.read = false;
        std::erase_if(held.sums, [](const Sum& sum) { return !sum.read; });
        for (Sum& sum : held.sums) sum.read = false;
    }
}

const std::vector<std::vector<const BSSEntry*>>&
WindowSignalSums::radioGroupsOf(const std::vector<const BSSEntry*>& entries) {
    // Compares the pointers and their order, not what the entries hold, so a changed entry at the
    // same address counts as the same until prune() clears the key.
    if (entries != grouped_) {
        groups_ = splitIntoGroups(entries, radioGroupNumbers(entries));
        // Set after the groups, so a failure while grouping does not leave a key that claims
        // groups never built.
        grouped_ = entries;
    }
    return groups_;
}

// Counts the held sums over all BSSs, so one window read for three of them counts three times.
std::size_t WindowSignalSums::windowCount() const {
    std::size_t count = 0;
    for (const auto& [bssid, held] : held_) count += held.sums.size();
    return count;
}

// The samples of every second before `second`: the block holding it or the first block after it
// tells those before the block, and the block's own seconds below `second` add theirs.
static BSSEntry::SignalBefore samplesBefore(const BSSEntry& entry, std::int64_t second) {
    const std::int64_t block = blockOf(second);
    // Given blocks 1 and 3 and second 150, which is in block 2, the bound finds block 3. Its total
    // is right as it stands: block 2 has no entry because no sample fell in it, so nothing lies
    // between second 150 and block 3.
    if (const auto it = entry.signalBeforeBlock.lower_bound(block); it != entry.signalBeforeBlock.end()) {
        auto out = it->second;
        if (it->first == block) addSeconds(entry.signalBySecond, block * BSSEntry::blockSeconds, second, out);
        return out;
    }
    // The second lies past the newest block, so that block's total and all its own seconds make up
    // the answer.
    const auto last = entry.signalBeforeBlock.last(1);
    if (last.empty()) return {};
    auto out = last.front()->second;
    addSeconds(entry.signalBySecond, last.front()->first * BSSEntry::blockSeconds, second, out);
    return out;
}

std::optional<double> BSSEntry::runningSignal(double before, const EngineConfiguration& configuration) const {
    // Rounding up takes in the second the time falls in, as seconds() does at a window's end:
    // 100.5 counts every second up to and including 100.
    const auto samples = samplesBefore(*this, integralSeconds(std::ceil(before)));
    if (samples.count <= 0) return std::nullopt;
    return static_cast<double>(samples.sum) / static_cast<double>(samples.count) + signalOffset(configuration);
}

// Falls back on the mean of everything heard up to the window's end when the window itself holds
// no sample, so a BSS quiet for a while still has a level. Without a window there is nothing
// further to fall back on.
std::optional<double> BSSEntry::windowSignal(const std::optional<TimeWindow>& window,
                                             const EngineConfiguration& configuration, WindowSignalSums* sums) const {
    if (const auto mean = meanSignal(window, configuration, sums); mean || !window) return mean;
    return runningSignal(window->end, configuration);
}

// Each element includes its own second, unlike the block totals, which stop before their block.
// The sums are raw, without the signal offset.
std::vector<BSSEntry::SignalSoFar> BSSEntry::signalSoFar() const {
    std::vector<SignalSoFar> out;
    out.reserve(signalBySecond.size());
    std::int64_t count = 0;
    std::int64_t sum = 0;
    for (const auto& [second, record] : signalBySecond) {
        count += record.count;
        sum += record.sum;
        out.push_back({second, count, static_cast<double>(sum)});
    }
    return out;
}

std::optional<SignalBeforeRoam> BSSEntry::recentSignal(double at, const EngineConfiguration& configuration) const {
    const std::int64_t t = secondOf(at);
    SignalStats stats;
    std::optional<std::int64_t> latest;
    // Stops at the second before the one holding the given time, as that second may also contain
    // samples taken after it.
    for (std::int64_t s = t - recentSeconds; s <= t - 1; ++s) {
        const auto it = signalBySecond.find(s);
        if (it == signalBySecond.end()) continue;
        stats.add(it->second);
        latest = s;
    }
    // Unlike the span above, whose samples are pooled, the search further back takes just the
    // newest second it finds and stops there.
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
    // Measured from the end of the latest second: at 100.4 with second 98 the latest, the signal
    // is 100.4 - 99 = 1.4 s old.
    const double heard = at - static_cast<double>(*latest + 1);
    return SignalBeforeRoam{stats.sum / stats.count + signalOffset(configuration), std::max(0.0, heard)};
}

std::optional<double> BSSEntry::utilization(const std::optional<TimeWindow>& window) const {
    UtilizationStats stats;
    if (window) {
        stats = merged<UtilizationStats>(utilizationBySecond, seconds(*window));
    } else {
        for (const auto& [second, perSecond] : utilizationBySecond) stats.add(perSecond);
    }
    // No samples means no value, which keeps an unreported load apart from a load of 0.
    if (stats.count < 1) return std::nullopt;
    return stats.mean();
}

// With no known channel there is no band to pick a correction for, so the offset is 0. For
// duplicated beacons the width term adds about 3 dB at 40 MHz and 6 dB at 80 MHz, since 10 ·
// log10(80 / 20) is 6.02.
double BSSEntry::signalOffset(const EngineConfiguration& configuration) const {
    if (!channel) return 0;
    double offset = configuration.rssiOffsetFor(channel->band);
    // A BSS that duplicates its beacons over a wide channel spreads its power over every 20 MHz.
    if (duplicateBeacon == true && channel->width > 20) offset += 10.0 * std::log10(channel->width / 20.0);
    return offset;
}

// Keeps the rule samplesBefore() relies on: every block with a sample has an entry, holding the
// count and sum of all samples before its first second. A sample in the newest block changes no
// entry, because a block's own samples are not part of its total.
void BSSEntry::noteSignalSoFar(std::int64_t dBm, std::int64_t second) {
    const std::int64_t block = blockOf(second);
    const auto last = signalBeforeBlock.last(1);
    if (last.empty() || last.front()->first < block) {
        // The usual case when the newest block is done: a new one after every sample so far.
        SignalBefore before;
        if (!last.empty()) {
            before = last.front()->second;
            // Only the previous newest block has to be walked, as its total already covers
            // everything older.
            addSeconds(signalBySecond, last.front()->first * blockSeconds, block * blockSeconds, before);
        }
        signalBeforeBlock[block] = before;
    } else if (last.front()->first > block) {
        // A sample out of time order, before the newest block: a new block takes what lies before
        // the next one, and every later block counts the sample among its earlier ones.
        if (!signalBeforeBlock.contains(block)) {
            // The bound exists because the newest block is later than this one. The value is
            // copied out before the insertion, which may move the map's elements. It fits
            // unchanged, since no sample lay in the new block until now.
            const auto next = signalBeforeBlock.lower_bound(block)->second;
            signalBeforeBlock[block] = next;
        }
        // The same clamp as in SignalSecond::record, so the block totals and the seconds add up
        // the same number.
        const auto value = std::clamp<std::int64_t>(dBm, std::numeric_limits<std::int16_t>::min(),
                                                    std::numeric_limits<std::int16_t>::max());
        // The keys are gathered first so that no iterator is in use while elements are written.
        // With blocks 0, 2 and 5, a sample in block 1 creates block 1 from the total of block 2,
        // then raises 2 and 5.
        std::vector<std::int64_t> later;
        for (auto it = signalBeforeBlock.lower_bound(block + 1); it != signalBeforeBlock.end(); ++it)
            later.push_back(it->first);
        for (const std::int64_t key : later) {
            auto& element = signalBeforeBlock[key];
            ++element.count;
            element.sum += value;
        }
    }
    // Common to all the cases above; they update only the totals before a block, and the sample
    // itself is recorded here.
    signalBySecond[second].record(dBm);
}

void BSSEntry::recordSample(const SignalSample& sample, std::optional<Radio> radio) {
    // A sample heard off the BSS's channel is dropped entirely and does not even become the last
    // sample.
    if (!isHeardOnChannel(sample.frequency)) return;
    lastSample = sample;
    if (sample.signal) {
        const std::int64_t second = secondOf(sample.time);
        // The overall statistics and the per-second ones are fed from the same sample here;
        // feeding just one would make signalStats() disagree with and without a window.
        signal.record(*sample.signal);
        noteSignalSoFar(*sample.signal, second);
    }
    // Antenna numbers mean something only within one radio, so chain levels are kept per radio and
    // left out when it is unknown.
    if (radio)
        for (const auto& chain : sample.chains) chainSignal[*radio][chain.antenna].record(chain.dBm);
}

// Returns a copy, so changing it has no effect on the entry until it goes back through
// setBeacon().
BeaconRecord BSSEntry::beacon() const {
    if (const auto* record = beaconBox.get()) return *record;
    return {};
}

void BSSEntry::setBeacon(BeaconRecord record) {
    // Puts a new object in the box instead of writing into the old one, so whoever still shares
    // the old record sees no change.
    beaconBox.box = std::make_shared<BeaconRecord>(std::move(record));
}

const std::vector<BeaconGap>& BSSEntry::beaconGaps() const {
    // A static empty list gives the returned reference something lasting to refer to when no gaps
    // are held.
    static const std::vector<BeaconGap> none;
    if (const auto* gaps = beaconGapsBox.get()) return *gaps;
    return none;
}

void BSSEntry::setBeaconGaps(std::vector<BeaconGap> gaps) {
    // An empty list is held as no box at all, which beaconGaps() reads back as empty.
    if (gaps.empty()) {
        beaconGapsBox.box.reset();
        return;
    }
    beaconGapsBox.box = std::make_shared<std::vector<BeaconGap>>(std::move(gaps));
}

bool BSSEntry::sharesRadio(const BSSEntry& other) const {
    // A BSS without a transmitting BSSID stands for itself, so it matches both the BSSs it
    // transmits for and their siblings.
    if (transmittedBSSID.value_or(bssid) == other.transmittedBSSID.value_or(other.bssid)) return true;
    return veltrane::sharesRadio(bssid, other.bssid);
}

// Numbers groups from 0 in order of first appearance. An entry joins the least group it shares a
// key with, and existing groups are never merged: if entries 0 and 1 are unrelated and entry 2
// shares a key with each, the numbers are 0, 1, 0. The result thus depends on the order of the
// entries.
std::vector<std::size_t> radioGroupNumbers(std::span<const BSSEntry* const> entries) {
    // A member shares a radio with an entry through one of three keys alike: the BSS transmitting
    // for it, its address but the low four bits, or its address but the first octet. The least
    // group holding one of the entry's keys is the first group with a member sharing its radio,
    // found without a walk of every group's members: a channel of a busy air holds a hundred radios.
    const std::size_t n = entries.size();
    const auto keyOf = [](std::size_t kind, const BSSEntry& entry) -> std::uint64_t {
        const std::uint64_t address = entry.bssid.rawValue();
        if (kind == 0) return entry.transmittedBSSID.value_or(entry.bssid).rawValue();
        return kind == 1 ? address >> 4 : address & 0xFF'FFFF'FFFFull;
    };
    // The entries alike in a key form a class, named by its first entry in key order.
    constexpr std::size_t kinds = 3;
    // One stretch of n slots per kind of key, so equal numbers from different kinds cannot be
    // mistaken for each other.
    std::vector<std::size_t> classOf(kinds * n);
    std::vector<std::pair<std::uint64_t, std::size_t>> sorted(n);
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        for (std::size_t i = 0; i < n; ++i) sorted[i] = {keyOf(kind, *entries[i]), i};
        // Pairs with equal keys sort by index, so each run starts with its lowest entry and the
        // rest copy its class. Keys 7, 5, 7 give classes 0, 1, 0.
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t at = 0; at < n; ++at)
            classOf[kind * n + sorted[at].second] = at > 0 && sorted[at].first == sorted[at - 1].first
                                                        ? classOf[kind * n + sorted[at - 1].second]
                                                        : sorted[at].second;
    }
    // The least group holding a member of each class so far.
    std::vector<std::size_t> least(kinds * n, std::numeric_limits<std::size_t>::max());
    std::vector<std::size_t> numbers;
    numbers.reserve(n);
    std::size_t groups = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Starts at the number a new group would get; classes not yet seen hold the maximum and
        // cannot win, so an entry without a match opens a group.
        std::size_t number = groups;
        for (std::size_t kind = 0; kind < kinds; ++kind) number = std::min(number, least[kind * n + classOf[kind * n + i]]);
        if (number == groups) ++groups;
        // Registers the entry under all its keys, not only the one that matched, so later entries
        // can join through any of them.
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            auto& first = least[kind * n + classOf[kind * n + i]];
            first = std::min(first, number);
        }
        numbers.push_back(number);
    }
    return numbers;
}

std::vector<std::vector<BSSEntry>> radioGroups(const std::vector<BSSEntry>& entries) {
    // The pointers serve only the numbering; the groups returned hold entries of their own, in the
    // order of the input's group numbers.
    std::vector<const BSSEntry*> pointers;
    pointers.reserve(entries.size());
    for (const auto& entry : entries) pointers.push_back(&entry);
    return splitIntoGroups(entries, radioGroupNumbers(pointers));
}

} // namespace veltrane
