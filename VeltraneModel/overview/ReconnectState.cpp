/*
 * Decides how far a session has come in learning the client's profile: a profile found is dated
 * against the live run's start, otherwise the run's mode decides, then whether the client's
 * address was heard.
 */
#include "overview/ReconnectState.hpp"

#include "live/plan/run/LiveState.hpp"
#include "snapshot/SessionSnapshot.hpp"

namespace veltrane {

ReconnectState ReconnectState::make(const SessionSnapshot& snapshot, const LiveState* live) {
    const auto& link = snapshot.analyzer->client;
    if (const auto profile = link ? link->lastProfile() : std::nullopt) {
        if (!live) return {Known{}};
        // The request's moment on this computer's clock, where the run's start was taken.
        const double time = profile->time;
        // A sensor time of 1050 with an offset of 50 is 1000 here: captured for a run started at
        // 990, already known for one started at 1010. Without an offset the time is compared as it
        // is.
        const double macTime = time - snapshot.clockModel().offsetAtSensorTime(time).value_or(0);
        if (live->started <= macTime) return {Captured{time}};
        return {Known{}};
    }
    if (live && live->isRunning())
        return live->reconnectMode ? ReconnectState{Needed{}} : ReconnectState{ProfileMissing{}};
    if (snapshot.facts->clientAddressHeard) return {ProfileMissing{}};
    return {NotHeard{}};
}

} // namespace veltrane
