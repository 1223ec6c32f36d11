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

    // A join attempt every 5 s up to 90 s: open authentication, an association the AP answers with
    // `status`, then (when accepted) the handshake's first two messages three times over, optionally
    // after a successful EAP exchange, and the AP's deauthentication.
    void joinAttempts(std::int64_t status, std::int64_t akm, bool eap) {
        for (double t = 0; t < 90; t += 5) {
            beacons(t, t + 5, -50, -65);
            authentication(t + 1, storyClient, storyAP1, 1);
            authentication(t + 1.001, storyAP1, storyClient, 2);
            Elements request;
            request.rsn = RSN{4, {4}, {akm}, std::nullopt, false, false, 0};
            add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1,
                                           std::move(request))
                      .akmSuites({akm})
                      .time(t + 1.002));
            add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                    .statusCode(status)
                    .time(t + 1.003));
            if (status != 0) continue;
            if (eap) {
                add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(1, 1, 1).time(t + 1.05));
                add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).eap(2, 1, 1).time(t + 1.06));
                add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(3, 1).time(t + 1.2));
            }
            for (int r = 0; r < 3; ++r) {
                add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eapolKey(0x008A, 1).time(t + 1.3 + r));
                add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).eapolKey(0x010A, 1).time(t + 1.303 + r));
            }
            disconnect(t + 4.5, false, 15);
        }
    }

    // AP1 and four APs of another network on its channel at −70 dBm, and every burst sends one of
    // its MPDUs again: a fifth of the data frames carry the retry bit both ways.
    void busyChannel() {
        resend = true;
        air = [](SessionTraffic& on, double t) {
            auto others = networkElements();
            others.ssid = SSID{{'n', 'e', 'x', 't'}};
            for (double at = t; at < t + 1; at += 0.5) {
                on.beacon(at, storyAP1, -50);
                for (const char* other : {"02:10:00:00:00:01", "02:20:00:00:00:01", "02:30:00:00:00:01", "02:40:00:00:00:01"})
                    on.beacon(at + 0.01, mac(other), -70, others);
            }
        };
        air(*this, 0);
        join(1, storyAP1);
        traffic(2, 120);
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
