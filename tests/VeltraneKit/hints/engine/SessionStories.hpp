#pragma once

// Whole sessions on the air for the session judging: a client joined to AP1 with traffic both
// ways acknowledged by block acks, beside a second AP, told second by second through the real
// session analyzer, so that every judged window has the facts the builders make of it.

#include "../facts/SessionFeed.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veltrane::testing {

struct SessionTraffic : SessionFeed {
    std::int64_t downSequence = 0;
    std::int64_t upSequence = 0;

    // What a story may change of the air: each side's level at the sensor, a second MPDU of every
    // burst sent again with the retry bit, the capture frequency of every frame, and the beacons
    // of a second (both APs at −50 and −65 dBm when unset).
    std::int64_t apLevel = -55;
    std::int64_t clientLevel = -55;
    bool resend = false;
    std::optional<std::int64_t> frequency;
    std::function<void(SessionTraffic&, double)> air;

    void add(const FrameBuilder& builder, Radio radio = Radio::capA) override {
        if (!frequency) return SessionFeed::add(builder, radio);
        FrameBuilder tuned = builder;
        SessionFeed::add(tuned.frequency(frequency), radio);
    }

    // Four data frames of one direction on TID 0 and the block ack that answers them; `lost` (up
    // to 2) leaves that many after the first unacknowledged, below the last that the block ack
    // answers, since nothing above its highest bit reads as lost.
    void burst(double t, bool downlink, int lost = 0) {
        const MACAddress from = downlink ? storyAP1 : storyClient;
        const MACAddress to = downlink ? storyClient : storyAP1;
        const std::int64_t sent = downlink ? apLevel : clientLevel;
        const std::int64_t answered = downlink ? clientLevel : apLevel;
        std::int64_t& sequence = downlink ? downSequence : upSequence;
        const std::int64_t start = sequence;
        const auto mpdu = [&](std::int64_t number) {
            return FrameBuilder::data(to, from, storyAP1).tid(0).sequence(number % 4096).signal(sent);
        };
        for (int i = 0; i < 4; ++i) add(mpdu(sequence++).time(t + i * 0.001));
        if (resend) add(mpdu(start + 1).retry().time(t + 0.0035));
        const std::uint8_t bits = static_cast<std::uint8_t>(0x0F & ~(((1 << lost) - 1) << 1));
        add(FrameBuilder(FrameType::blockAck)
                .ta(to)
                .ra(from)
                .compressedBlockAck(0, start % 4096, std::vector<std::uint8_t>{bits, 0, 0, 0, 0, 0, 0, 0})
                .signal(answered)
                .time(t + 0.005));
    }

    // Beacons and a burst each way every second over [from, to).
    void traffic(double from, double to, int lostDown = 0, int lostUp = 0) {
        for (double t = from; t < to; t += 1) {
            if (air)
                air(*this, t);
            else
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
