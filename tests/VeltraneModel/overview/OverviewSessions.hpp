#pragma once

// Sessions for the Overview model's tests: told as frames through the real session analyzer and
// made into live snapshots by the snapshot builder, with the metadata a live run writes.

#include "snapshot/build/SnapshotBuild.hpp"

#include "live/plan/run/LiveState.hpp"
#include "mist/MistState.hpp"

#include "VeltraneKit/hints/engine/SessionStories.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace veltrane::testing {

// The metadata of a session started at 0 with `extra` members added to its object.
inline SessionMetadata overviewMetadata(const std::string& extra = "") {
    return nlohmann::json::parse(R"({"started": 0, "clients": [{"role": "client", "address": "02:00:00:00:00:c1",
        "linkAddresses": []}], "clock": {"measurements": []},
        "tunes": [], "captures": [], "configuration": {})" + extra + "}")
        .get<SessionMetadata>();
}

// Joined to AP1 at 1 s, traffic both ways until `seconds`.
inline SessionTraffic healthySession(double seconds = 120) { return SessionTraffic::healthy(seconds); }

inline SessionSnapshot overviewSnapshot(const SessionStory& s, SessionMetadata metadata, bool finished,
                                        std::optional<MistState> mist = std::nullopt) {
    return SnapshotBuild::live(s.analyzer, std::move(metadata), HintConfiguration::defaults(), std::move(mist),
                               WindowSelection::whole(), finished);
}

// The snapshot of a recording opened without its session.json.
inline SessionSnapshot withoutMetadata(SessionSnapshot snapshot) {
    static const std::optional<SessionMetadata> none;
    snapshot.metadata = none;
    return snapshot;
}

// A live run of the story's client, focusing, its capture radio heard until now.
inline LiveState focusingRun() {
    LiveState live(storyClient, std::nullopt, "lab-pi", false, std::nullopt, 0);
    live.phase = LiveState::Phase::Focusing{};
    live.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind::focus;
    return live;
}

// Mist's view of a site whose one AP, named `name`, has the radio `radio`, with the story's client.
inline MistState siteWithRadio(const std::string& name, MACAddress radio) {
    MistClientSummary client;
    client.mac = storyClient;
    MistState state(MistSite{"site-1", "Lab"}, client);
    MistDeviceStats ap;
    ap.name = name;
    MistRadioStats stats;
    stats.mac = radio;
    ap.radios.push_back(stats);
    state.aps.mutate().push_back(ap);
    return state;
}

} // namespace veltrane::testing
