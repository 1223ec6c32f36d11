// Where the radios listen once the plan settles on a serving BSS: capA on the lock planner's capA
// lock; capB on the chosen roam target when its channel differs from capA's, else on the planner's
// capB lock unless the sensor refused that channel before; with no lock at all capB sweeps context
// channels and asks the planner again after each full round. A chosen target whose BSSID is not
// known yet waits until capB has heard enough to resolve it.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "hints/facts/History.hpp"
#include "live/plan/locks/LockPlanner.hpp"

#include <algorithm>

namespace veltrane {

// Mist names an AP radio; the BSSIDs of that radio differ from it in their lowest four bits.
static bool sameRadioOfMist(MACAddress a, MACAddress b) {
    return ((a.rawValue() ^ b.rawValue()) & ~std::uint64_t{0xF}) == 0;
}

LockProposal LivePlan::proposeLocks(MACAddress bssid, const Step& s) const {
    const auto& table = s.analyzer.table;
    ClientBands bands;
    if (s.analyzer.client) {
        auto heard = HintFacts::bands(*s.analyzer.client, table.entries);
        bands.used = std::move(heard.servingBands);
        bands.capable = std::move(heard.clientBands);
    }
    std::vector<MACAddress> apRadios;
    if (mist) {
        if (const auto band = bandFromFrequency(mist->channel.primaryMHz)) bands.used.insert(*band);
        const auto& radios = mist->radios;
        if (std::any_of(radios.begin(), radios.end(), [&](MACAddress radio) { return sameRadioOfMist(radio, bssid); }))
            apRadios = radios;
    }
    return LockPlanner::propose(bssid, table, servingMLO(bssid, s), {}, bands, apRadios, options.configuration);
}

std::optional<LockProposal::Lock> LivePlan::dropRefused(std::optional<LockProposal::Lock> lock) const {
    if (lock && refusedCapB.contains(lock->channel().primaryMHz)) return std::nullopt;
    return lock;
}

void LivePlan::planCapB(MACAddress bssid, const ChannelInfo& channel, Step& s) {
    auto old = proposal.capB;
    const auto oldTarget = roamTarget;
    if (context) {
        s.add(Command::StopSweep{Radio::capB});
        context.reset();
    }
    pendingTarget.reset();
    proposal.capB.reset();
    if (uses(Radio::capB)) {
        proposal.capB = dropRefused(proposeLocks(bssid, s).capB);
        if (target) {
            const auto chosen = LockPlanner::targetLock(*target, bssid, s.analyzer.table.entries);
            // A target on capA's own primary would only repeat capA; one that changes nothing is no
            // choice either.
            if (chosen && chosen->channel().primaryMHz != channel.primaryMHz && dropRefused(chosen) != proposal.capB) {
                proposal.capB = chosen;
                if (!chosen->bssid()) pendingTarget = target;
            }
        }
    }
    roamTarget = proposal.capB ? proposal.capB->bssid() : std::nullopt;
    if (proposal.capB) {
        capBBefore = CapBBefore{std::move(old), oldTarget};
        lockTune(*proposal.capB, s);
    }
    s.update(Update::Locked{proposal});
    if (!proposal.capB && uses(Radio::capB)) startContext(s);
}

void LivePlan::startContext(Step& s) {
    if (searchChannels.empty()) return;
    sweepContext(planrules::withSixGHz(searchChannels, s.analyzer.table.entries, sixGHz), s);
}

void LivePlan::extendContext(Step& s) {
    if (!context) return;
    auto channels = context->channels;
    if (!planrules::widened(channels, s.analyzer.table.entries, sixGHz)) return;
    sweepContext(std::move(channels), s);
}

void LivePlan::sweepContext(std::vector<SweepChannel> channels, Step& s) {
    const auto count = static_cast<int>(channels.size());
    context = Context{channels, 0};
    s.add(Command::Sweep{Radio::capB, std::move(channels)});
    s.update(Update::Context{Radio::capB, count});
}

bool LivePlan::tryCapBLock(MACAddress serving, Step& s) {
    auto lock = dropRefused(proposeLocks(serving, s).capB);
    if (!lock) return false;
    s.add(Command::StopSweep{Radio::capB});
    context.reset();
    lockCapB(std::move(*lock), true, s);
    return true;
}

void LivePlan::contextRound(Focus& focus, Step& s) {
    if (!context || !planrules::completesRound(context->hops, context->channels)) return;
    // A full round: capB locks where the planner now sees a place, or sweeps on, wider when the
    // table revealed more 6 GHz channels.
    if (tryCapBLock(focus.serving, s)) restartCaptures(focus, s);
    else extendContext(s);
}

bool LivePlan::resolvePendingTarget(MACAddress serving, Step& s) {
    if (!pendingTarget) return false;
    auto lock = LockPlanner::targetLock(*pendingTarget, serving, s.analyzer.table.entries);
    if (!lock || !lock->bssid()) return false;
    pendingTarget.reset();
    // A lock that tunes as capB already does needs no tune, and leaves the lock to go back to.
    const bool tune = !proposal.capB || proposal.capB->tune() != lock->tune();
    lockCapB(std::move(*lock), tune, s);
    return true;
}

void LivePlan::lockCapB(LockProposal::Lock lock, bool tune, Step& s) {
    if (tune) {
        capBBefore = CapBBefore{proposal.capB, roamTarget};
        lockTune(lock, s);
    }
    roamTarget = lock.bssid();
    proposal.capB = std::move(lock);
    s.update(Update::Locked{proposal});
}

std::optional<MLOMapping> LivePlan::servingMLO(MACAddress bssid, const Step& s) const {
    if (!s.analyzer.client) return std::nullopt;
    const auto& mlo = s.analyzer.client->mlo();
    if (!mlo) return std::nullopt;
    const auto& links = mlo->links;
    const bool named = std::any_of(links.begin(), links.end(), [&](const MLOMapping::Link& link) { return link.ap == bssid; });
    const bool unnamed = std::none_of(links.begin(), links.end(), [](const MLOMapping::Link& link) { return link.ap.has_value(); });
    if (named || unnamed) return mlo;
    return std::nullopt;
}

void LivePlan::lockOn(MACAddress bssid, const ChannelInfo& channel, Step& s) {
    proposal.capA = proposeLocks(bssid, s).capA;
    if (proposal.capA) lockTune(*proposal.capA, s);
    planCapB(bssid, channel, s);
}

void LivePlan::settleOn(MACAddress bssid, const ChannelInfo& channel, Focus& focus, Step& s) {
    lockOn(bssid, channel, s);
    focus.serving = bssid;
    focus.known = captureAddresses(s);
    restartCaptures(focus, s);
}

} // namespace veltrane
