#pragma once

// A live session of the kit folder (a client joining AP1, testing::kitjoin) in the real store, as
// the pane tests start it: the run made for real with no idle-sleep hold, the client's channel
// 5180 MHz with a sweep over 5180 and 5500 MHz, and Mist's site given with the client on AP1's
// 5 GHz radio.

#include "SessionStore.hpp"

#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "host/IdleSleep.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace veltrane::testing {

class NoIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return std::make_unique<Token>(); }
};

inline SessionStore::Parameters kitLiveParameters(std::string tshark, std::shared_ptr<const MacClock> clock) {
    SessionStore::Parameters p;
    p.tsharkPath = std::move(tshark);
    p.clock = std::move(clock);
    p.runMake = [](SessionStart start, LiveRun::Services services) {
        services.idleSleep = std::make_shared<NoIdleSleep>();
        return StoreRun::live(std::move(start), std::move(services));
    };
    return p;
}

inline SessionStart::Mist kitMist(std::shared_ptr<const MistClient> client, MistSite site) {
    MistClientSummary summary(kitjoin::client());
    summary.ap = kitjoin::ap1();
    summary.band = "5";
    return SessionStart::Mist(std::move(client), std::move(site), std::move(summary));
}

// The start over `link` for the claim's `session`, recorded into `record`.
inline SessionStart kitLiveStart(const std::string& session, std::shared_ptr<const SensorLink> link,
                                 SessionStart::Mist mist, const MacClock& clock, const std::filesystem::path& record) {
    LiveOptions options(kitjoin::client(), clock);
    options.claim.session = session;
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    SessionStart start(options, std::move(link), "simulated", true, std::move(mist));
    start.record = record;
    return start;
}

} // namespace veltrane::testing
