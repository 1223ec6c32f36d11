/*
 * Two value helpers of LiveRun: one copies a judgement into the form kept in the session's
 * metadata, the other tells what a run still waits for.
 */
#include "live/plan/run/LiveRun.hpp"

namespace veltrane {

SessionMetadata::Kept LiveRun::Judgement::kept() const {
    SessionMetadata::Kept kept;
    kept.outcome = outcome;
    kept.ssid = ssid;
    kept.findings = report.findings();
    kept.aps = aps;
    kept.siteAPs = siteAPs;
    kept.site = site;
    kept.profile = profile;
    return kept;
}

std::optional<LiveRun::Wait> LiveRun::wait(const LiveState::Phase& phase, const std::optional<MistState>& mist) {
    using Phase = LiveState::Phase;
    if (!phase.is<Phase::Failed>() && !phase.is<Phase::Finished>()) return Wait::capture;
    // A failed phase waits for nothing, even with Mist still polling.
    if (phase.is<Phase::Finished>() && mist && mist->pollingAfterStop()) return Wait::mist;
    return std::nullopt;
}

} // namespace veltrane
