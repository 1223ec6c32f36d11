#pragma once

// The session the build and replay tests judge: two minutes of the client on AP1 with traffic both
// ways, in which for a quarter of a minute the client leaves two of every four downlink MPDUs
// unacknowledged, so that only the sliding windows over that stretch find the loss; and the
// session.json of its client.

#include "recording/SessionMetadata.hpp"

#include "VeltraneKit/hints/engine/SessionStories.hpp"

#include <nlohmann/json.hpp>

namespace veltrane::testing {

inline SessionMetadata storyMetadata() {
    return nlohmann::json::parse(R"({"started": 1000, "clients": [{"role": "client", "address": "02:00:00:00:00:c1",
        "linkAddresses": []}], "clock": {"measurements": []}, "tunes": [], "captures": [], "configuration": {}})")
        .get<SessionMetadata>();
}

// Up to `end` s; `lost` downlink MPDUs of each burst from 40 to 55 s.
inline void tellLossy(SessionTraffic& s, int lost = 2, double end = 120) {
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 40);
    s.traffic(40, 55, lost);
    s.traffic(55, end);
}

} // namespace veltrane::testing
