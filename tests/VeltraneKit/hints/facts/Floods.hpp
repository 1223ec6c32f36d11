#pragma once

// Forged floods after one join, for the tests that count what the facts and the judges do with
// them: beacons and the client's join to AP1, then one forged frame after the other at 2,000 a
// second from 2 s on.

#include "SessionFeed.hpp"

#include <functional>

namespace veltrane::testing {

inline constexpr double floodRate = 2000; // frames a second

using Forge = std::function<void(SessionFeed&, double, int)>;

inline SessionFeed flood(int count, const Forge& forge) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    for (int k = 0; k < count; ++k) forge(s, 2 + k / floodRate, k);
    return s;
}

// A deauthentication from the AP with a reason of its own for each of the first 60,000.
inline void deauthentication(SessionFeed& s, double t, int k) { s.disconnect(t, false, 1 + k % 60000); }

// The client's fast-transition authentications to AP2, each refused: a refused roam every two frames.
inline void refusedFastTransition(SessionFeed& s, double t, int k) {
    if (k % 2 == 0)
        s.add(FrameBuilder::management(FrameType::authentication, storyAP2, storyClient, storyAP2).authentication(2, 1).time(t));
    else
        s.add(FrameBuilder::management(FrameType::authentication, storyClient, storyAP2, storyAP2)
                  .authentication(2, 2)
                  .statusCode(53)
                  .time(t));
}

} // namespace veltrane::testing
