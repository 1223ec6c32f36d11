#pragma once

// Whole sessions on the air for the session judging: a client joined to AP1 with traffic both
// ways acknowledged by block acks, beside a second AP, told second by second through the real
// session analyzer, so that every judged window has the facts the builders make of it.

#include "../facts/SessionFeed.hpp"

#include <cstdint>
#include <vector>

namespace veltrane::testing {

struct SessionTraffic : SessionFeed {
    std::int64_t downSequence = 0;
    std::int64_t upSequence = 0;

    // Four data frames of one direction on TID 0 and the block ack that answers them; `lost`
    // leaves the highest ones unacknowledged.
    void burst(double t, bool downlink, int lost = 0) {
        const MACAddress from = downlink ? storyAP1 : storyClient;
        const MACAddress to = downlink ? storyClient : storyAP1;
        std::int64_t& sequence = downlink ? downSequence : upSequence;
        const std::int64_t start = sequence;
        for (int i = 0; i < 4; ++i)
            add(FrameBuilder::data(to, from, storyAP1).tid(0).sequence(sequence++ % 4096).time(t + i * 0.001));
        const std::uint8_t bits = static_cast<std::uint8_t>(0x0F >> lost);
        add(FrameBuilder(FrameType::blockAck)
                .ta(to)
                .ra(from)
                .compressedBlockAck(0, start % 4096, std::vector<std::uint8_t>{bits, 0, 0, 0, 0, 0, 0, 0})
                .time(t + 0.005));
    }

    // Beacons of both APs and a burst each way every second over [from, to).
    void traffic(double from, double to, int lostDown = 0, int lostUp = 0) {
        for (double t = from; t < to; t += 1) {
            beacons(t, t + 1, -50, -65);
            burst(t + 0.1, true, lostDown);
            burst(t + 0.3, false, lostUp);
        }
    }

    // Joined at 1 s, then traffic until `seconds`.
    static SessionTraffic healthy(double seconds) {
        SessionTraffic s;
        s.beacons(0, 1, -50, -65);
        s.join(1, storyAP1);
        s.traffic(2, seconds);
        return s;
    }
};

} // namespace veltrane::testing
