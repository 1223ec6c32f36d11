/*
 * Keeps what each BSS's beacons last said, finds the interruptions between them, and adds up the
 * airtime they take on a channel. Frame data enters through the record's update and the table's
 * noteBeacon, and the queries further down only read what those two stored. Gaps and silences
 * share the table's state of when a radio came to a frequency and when it last heard a frame
 * there, so time spent tuned elsewhere does not count as missing beacons. The airtime share
 * multiplies each BSS's mean beacon airtime by the beacon rate its interval implies, after
 * grouping the BSSs into radios and dropping the weak ones.
 */
#include "analysis/Beacons.hpp"

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "decode/Frame.hpp"
#include "elements/Elements.hpp"
#include "elements/ManagementBody.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace veltrane {

// One time unit of a beacon interval, seconds.
static constexpr double timeUnit = 0.001024;

void BeaconRecord::update(const Frame& f, std::optional<Radio> radio, const Elements& elements,
                          std::optional<std::int64_t> airtime, std::optional<std::int64_t> capabilityInformation) {
    // A frame that lacks a value leaves the earlier one in place, so the record can combine fields
    // from several frames.
    if (capabilityInformation) capabilities = capabilityInformation;
    if (f.management && f.management->value().beaconInterval) interval = f.management->value().beaconInterval;
    if (radio) frame = FrameReference{*radio, f.number};
    // ERP protection in use, or HT protection that does something; none otherwise.
    noteProtection(elements.details().protection(), f.time);
    if (airtime) {
        // Total and count advance together, which keeps the mean correct; the rate is taken under
        // the same condition, so a probe response passed without airtime cannot change it.
        airtimeTotal += *airtime;
        airtimeBeacons += 1;
        if (f.rate.dataRate) rate = f.rate.dataRate;
    }
}

void BeaconRecord::noteProtection(const std::optional<Protection>& value, double time) {
    // An empty log and a last entry without a value both count as no protection. The announcements
    // none, A, A, none, none therefore leave two entries: A, then none.
    const bool lastPresent = !protection.empty() && protection.back().value.has_value();
    if (lastPresent && value == protection.back().value) return;
    if (!lastPresent && !value) return;
    protection.push_back(Said{time, value});
}

std::optional<Protection> BeaconRecord::protectionAt(std::optional<double> time) const {
    if (protection.empty()) return std::nullopt;
    if (!time) return protection.back().value;
    // Searches from the newest entry back, so the first one at or before the time is the one in
    // effect; an entry at exactly that time counts.
    for (auto it = protection.rbegin(); it != protection.rend(); ++it)
        if (it->time <= *time) return it->value;
    return std::nullopt;
}

std::optional<double> BeaconRecord::meanAirtime() const {
    if (airtimeBeacons <= 0) return std::nullopt;
    return static_cast<double>(airtimeTotal) / static_cast<double>(airtimeBeacons);
}

std::optional<double> BeaconRecord::beaconsPerSecond() const {
    if (!interval || *interval <= 0) return std::nullopt;
    // An interval of 100 gives 1 / (100 × 0.001024) = about 9.77 beacons per second.
    return 1.0 / (static_cast<double>(*interval) * timeUnit);
}

void BSSTable::noteBeacon(MACAddress bssid, std::optional<Radio> radio, std::int64_t frequency,
                          std::optional<std::int64_t> sequence, double time) {
    const auto found = entries.find(bssid);
    if (found == entries.end()) return;
    BSSEntry& entry = found->second;
    // A beacon that comes after a later one (a late frame) ends no gap and moves nothing back: it
    // would end a gap from the later beacon and start the next from itself, and gaps recorded out
    // of time order would leave the list the windows search in order no longer in order.
    if (entry.lastBeacon && time < *entry.lastBeacon) return;
    const Listening listening{radio, frequency};
    BeaconRecord& record = entry.mutableBeacon();

    const auto previous = beaconListening->find(bssid);
    // A gap is measured only between beacons heard by the same radio on the same frequency. After
    // a change of either, this beacon just becomes the new starting point.
    const bool sameListening = previous != beaconListening->end() && previous->second == listening;
    if (entry.lastBeacon && sameListening) {
        // The gap runs from the previous beacon, or from the radio's return to the frequency.
        const auto since = listeningSince.find(listening);
        // With the last beacon at 10.0, the radio's return at 12.0 and this beacon at 12.7, the
        // gap is 0.7 s, not 2.7 s.
        const double start = since == listeningSince.end() ? *entry.lastBeacon : std::max(*entry.lastBeacon, since->second);
        // Only a radio that heard some frame on the frequency after the start was listening.
        const auto heard = lastFrame.find(listening);
        if (heard != lastFrame.end() && heard->second > start) {
            const double gap = time - start;
            // The first gap must be above 0 to become the largest, so two beacons with the same
            // time set nothing. Gaps below the minimum can still become the largest but are not
            // added to the list.
            const bool largest = entry.largestBeaconGap ? gap > *entry.largestBeaconGap : gap > 0;
            if (largest || gap >= BeaconGap::minimum) {
                std::optional<std::int64_t> step;
                // The step is known only when the gap starts at the previous beacon; after a
                // return to the frequency, the numbers would also span the time away. Adding 4096
                // before the second modulo keeps a wrapped step positive: from 4094 to 3 gives
                // -4091, then 5.
                if (start == *entry.lastBeacon && sequence && record.lastSequence)
                    step = ((*sequence - *record.lastSequence) % 4096 + 4096) % 4096;
                // The step is replaced even by none, so that it stays that of the gap stored
                // beside it.
                if (largest) {
                    entry.largestBeaconGap = gap;
                    entry.largestBeaconGapEnd = time;
                    record.largestGapSequenceStep = step;
                }
                if (gap >= BeaconGap::minimum) {
                    entry.addBeaconGap(BeaconGap{time, gap, step});
                }
            }
        }
    }

    if (!sameListening) beaconListening.mutate()[bssid] = listening;
    // These two are written last because the gap above needs the previous beacon's values. A
    // beacon without a sequence number clears the stored one, and the next gap then has no step.
    entry.lastBeacon = time;
    record.lastSequence = sequence;
}

std::optional<std::pair<double, double>> BSSTable::beaconSilence(MACAddress bssid) const {
    const auto found = entries.find(bssid);
    const auto listening = beaconListening->find(bssid);
    if (found == entries.end() || !found->second.lastBeacon || listening == beaconListening->end()) return std::nullopt;
    const double lastBeacon = *found->second.lastBeacon;
    const auto since = listeningSince.find(listening->second);
    // Starts by the same rule as a gap in noteBeacon, but ends at the last frame heard on the
    // frequency, since no beacon has closed it yet. Last beacon 20.0, return 22.0 and last frame
    // 25.0 give 22.0 to 25.0.
    const double from = since == listeningSince.end() ? lastBeacon : std::max(lastBeacon, since->second);
    const auto until = lastFrame.find(listening->second);
    if (until == lastFrame.end() || until->second <= from) return std::nullopt;
    return std::make_pair(from, until->second);
}

std::optional<double> BSSTable::beaconSilenceLength(MACAddress bssid) const {
    const auto silence = beaconSilence(bssid);
    if (!silence) return std::nullopt;
    return silence->second - silence->first;
}

std::optional<BeaconAirtime> BSSTable::beaconAirtime(std::int64_t frequency, const EngineConfiguration& configuration,
                                                     double floor) const {
    std::vector<BSSEntry> onChannel;
    for (const auto& [bssid, entry] : entries)
        if (entry.isHeard() && entry.channel && entry.channel->primaryMHz == frequency) onChannel.push_back(entry);
    return BeaconAirtime::measure(onChannel, configuration, floor, *this);
}

std::map<std::int64_t, BeaconAirtime> BSSTable::beaconAirtimeByChannel(const EngineConfiguration& configuration,
                                                                       double floor) const {
    std::set<std::int64_t> frequencies;
    for (const auto& [bssid, entry] : entries)
        if (entry.isHeard() && entry.channel) frequencies.insert(entry.channel->primaryMHz);
    std::map<std::int64_t, BeaconAirtime> out;
    // A frequency on which no radio reaches the floor gets no entry in the result, rather than one
    // with a share of 0.
    for (const auto frequency : frequencies)
        if (auto measured = beaconAirtime(frequency, configuration, floor)) out.emplace(frequency, *measured);
    return out;
}

std::optional<BeaconAirtime> BeaconAirtime::measure(const std::vector<BSSEntry>& entries,
                                                    const EngineConfiguration& configuration, double floor,
                                                    const BSSTable& table) {
    std::vector<BSSEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const BSSEntry& a, const BSSEntry& b) { return a.bssid.rawValue() < b.bssid.rawValue(); });

    std::vector<std::vector<BSSEntry>> kept;
    for (auto& radio : radioGroups(sorted)) {
        std::optional<double> strength;
        for (const auto& member : radio) {
            // Skipping members without samples avoids a division by zero; a radio with no sampled
            // member has no strength and is dropped.
            if (member.signal.count <= 0) continue;
            const double mean = member.signal.sum / member.signal.count + member.signalOffset(configuration);
            if (!strength || mean > *strength) strength = mean;
        }
        // The floor applies to the radio, not to each BSS: at a floor of -80, members at -78 and
        // -85 are both kept.
        if (strength && *strength >= floor) kept.push_back(std::move(radio));
    }
    if (kept.empty()) return std::nullopt;

    BeaconAirtime out;
    out.radios = static_cast<std::int64_t>(kept.size());
    for (const auto& radio : kept) {
        for (const auto& member : radio) {
            out.bsss += 1;
            // A nontransmitted BSS's beacons are its transmitting BSS's, counted there.
            if (member.transmittedBSSID && table.entries.contains(*member.transmittedBSSID)) continue;
            const BeaconRecord record = member.beacon();
            const auto perSecond = record.beaconsPerSecond();
            const auto mean = record.meanAirtime();
            if (record.airtimeBeacons > 0 && perSecond && mean) {
                // Beacons per second times µs per beacon is µs of airtime per second, so dividing
                // by a million gives a fraction: 9.77 × 2000 µs is about 0.0195.
                out.share += *perSecond * *mean / 1'000'000.0;
                if (record.rate && (!out.lowestRate || *record.rate < *out.lowestRate)) out.lowestRate = record.rate;
            } else {
                // Also reached by a BSS whose beacons were measured but whose interval is missing
                // or not positive.
                out.unmeasured += 1;
            }
        }
    }
    return out;
}

std::string BeaconAirtime::summary() const {
    std::string out = fmt::format("{} BSS{} of {} radio{}", bsss, bsss == 1 ? "" : "s", radios, radios == 1 ? "" : "s");
    if (lowestRate) out += fmt::format(", lowest rate {} Mbit/s", Notation::decimal(*lowestRate, 1));
    if (unmeasured > 0) out += fmt::format(", {} without a beacon decoded", unmeasured);
    return out;
}

std::string BeaconAirtime::text() const { return Notation::percent(share, 1) + " of the airtime: " + summary(); }

} // namespace veltrane
