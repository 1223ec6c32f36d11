#pragma once

// Frames on the air for a session analyzer: numbered per radio, with a sequence number per
// transmitter and the radio's capture frequency, so tests tell a story rather than build records.

#include "session/SessionAnalyzer.hpp"

#include "../analysis/FrameBuilder.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane::testing {

inline const MACAddress storyClient = mac("02:00:00:00:00:c1");
inline const MACAddress storyAP1 = mac("02:00:00:00:0a:01");
inline const MACAddress storyAP2 = mac("02:00:00:00:0b:02");

// Both APs of one network on channel 36, 80 MHz.
inline Elements networkElements() {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = 36;
    e.htOperation = HTOperation{36, 1, true};
    e.vhtOperation = VHTOperation{1, 42, 0};
    e.rsn = RSN{4, {4}, {2, 4}, std::nullopt, false, false, 0};
    return e;
}

struct SessionStory {
    explicit SessionStory(std::optional<std::set<MACAddress>> client = std::set<MACAddress>{storyClient},
                          std::optional<std::set<MACAddress>> reference = std::nullopt)
        : analyzer(std::move(client), std::move(reference)) {}
    virtual ~SessionStory() = default;

    SessionAnalyzer analyzer;
    std::map<Radio, std::int64_t> numbers;
    std::map<MACAddress, std::int64_t> sequences;
    // When set, frames go onto this tape instead of into the analyzer, to be fed later in steps.
    std::vector<std::pair<Frame, Radio>>* tape = nullptr;

    // Virtual so that a story may gather its frames and hand them on in time order.
    virtual void add(const FrameBuilder& builder, Radio radio = Radio::capA) {
        Frame frame = builder;
        frame.number = ++numbers[radio];
        if (!frame.frequency) frame.frequency = 5180;
        const bool control = frame.typeSubtype >= 16 && frame.typeSubtype < 32;
        if (!frame.sequence && frame.ta && frame.typeSubtype < 48 && !control) frame.sequence = ++sequences[*frame.ta];
        frame.signal = frame.signal.value_or(-55);
        if (tape)
            tape->emplace_back(frame, radio);
        else
            analyzer.add(frame, radio);
    }

    void beacon(double t, MACAddress ap, std::int64_t signal, Elements elements = networkElements()) {
        add(FrameBuilder::beacon(ap, std::move(elements)).time(t).signal(signal));
    }
    // Beacons of both APs every half second over [from, to).
    void beacons(double from, double to, std::int64_t signal1, std::int64_t signal2) {
        for (double t = from; t < to; t += 0.5) {
            beacon(t, storyAP1, signal1);
            beacon(t + 0.01, storyAP2, signal2);
        }
    }
    void authentication(double t, MACAddress from, MACAddress to, std::int64_t sequence) {
        const MACAddress bssid = from == storyClient ? to : from;
        auto b = FrameBuilder::management(FrameType::authentication, to, from, bssid).authentication(0, sequence);
        add(b.statusCode(0).time(t));
    }
    void fourWay(double t, MACAddress sta, MACAddress ap) {
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int i = 0; i < 4; ++i) {
            const bool fromAP = i % 2 == 0;
            add(FrameBuilder::data(fromAP ? sta : ap, fromAP ? ap : sta, ap)
                    .tid(7)
                    .eapolKey(keys[i], i < 2 ? 1 : 2)
                    .time(t + 0.003 * i));
        }
    }
    // Open authentication, an association with PSK and the 4-way handshake, from `t`.
    void join(double t, MACAddress ap) {
        authentication(t, storyClient, ap, 1);
        authentication(t + 0.001, ap, storyClient, 2);
        Elements request;
        request.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::associationRequest, ap, storyClient, ap, std::move(request))
                .akmSuites({2})
                .time(t + 0.002));
        add(FrameBuilder::management(FrameType::associationResponse, storyClient, ap, ap)
                .statusCode(0)
                .aid(1)
                .time(t + 0.003));
        fourWay(t + 0.010, storyClient, ap);
    }
    void data(double t, MACAddress ra, MACAddress ta, MACAddress bssid) { add(FrameBuilder::data(ra, ta, bssid).time(t)); }
    void reassociate(double t, MACAddress ap, std::optional<MACAddress> currentAP) {
        Elements elements;
        elements.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        auto b = FrameBuilder::management(FrameType::reassociationRequest, ap, storyClient, ap, std::move(elements));
        add(b.akmSuites({2}).currentAP(currentAP).time(t));
    }
};

} // namespace veltrane::testing
