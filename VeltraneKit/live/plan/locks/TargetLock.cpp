#include "live/plan/locks/LockPlanner.hpp"

#include "analysis/channels/Channels.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

std::optional<ChannelInfo> channelInfo(const SweepChannel& sweep) {
    const int f = sweep.primaryMHz;
    const auto band = bandFromFrequency(f);
    if (!band) return std::nullopt;
    // A width of 0 or less names no width: the sensor hears such a tune as 20 MHz at the primary,
    // and a centre derived from it would divide by the width.
    const int width = sweep.widthMHz && *sweep.widthMHz > 0 ? *sweep.widthMHz : 20;
    // The centre from the frequency as given, the primary moved onto its channel's nominal one.
    const auto center1 = sweep.center1MHz ? sweep.center1MHz : Channels::centerMHz(f, width);
    return ChannelInfo::make(*band, *Channels::channel(f), width, center1);
}

// Candidates share one channel, hence one band: no band offset, only what a duplicated beacon
// spreads over the width.
static double targetScore(const BSSEntry& entry) {
    if (entry.signal.count <= 0) return -200;
    double score = entry.signal.sum / entry.signal.count;
    if (entry.duplicateBeacon == true && entry.channel && entry.channel->width > 20)
        score += 10.0 * std::log10(entry.channel->width / 20.0);
    return score;
}

std::optional<LockProposal::Lock> LockPlanner::targetLock(const RoamTarget& target, MACAddress serving,
                                                          const std::map<MACAddress, BSSEntry>& entries) {
    std::optional<SSID> servingSSID;
    if (const auto found = entries.find(serving); found != entries.end()) servingSSID = found->second.ssid;

    // The entries are keyed by BSSID, and candidates share one primary frequency: the table's
    // canonical order is the map's.
    std::vector<const BSSEntry*> candidates;
    for (const auto& [bssid, entry] : entries) {
        if (bssid == serving || !entry.channel || entry.channel->primaryMHz != target.channel.primaryMHz) continue;
        if (servingSSID && (!entry.ssid || entry.ssid->bytes != servingSSID->bytes)) continue;
        candidates.push_back(&entry);
    }

    const BSSEntry* pick = nullptr;
    if (!target.radios.empty()) {
        const auto shares = std::find_if(candidates.begin(), candidates.end(), [&](const BSSEntry* entry) {
            return std::any_of(target.radios.begin(), target.radios.end(),
                               [&](MACAddress radio) { return sharesRadio(radio, entry->bssid); });
        });
        if (shares != candidates.end()) pick = *shares;
    } else {
        for (const BSSEntry* entry : candidates)
            if (!pick || targetScore(*entry) > targetScore(*pick)) pick = entry;
    }

    const LockProposal::Reason reason = LockProposal::Reason::Chosen{target.name};
    if (pick) return LockProposal::Lock(Radio::capB, pick->bssid, *pick->channel, reason);
    const auto channel = channelInfo(target.channel);
    if (!channel) return std::nullopt;
    return LockProposal::Lock(Radio::capB, std::nullopt, *channel, reason);
}

} // namespace veltrane
