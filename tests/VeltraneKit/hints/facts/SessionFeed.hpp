#pragma once

// Scenarios for the fact builders, told as frames on the air and side inputs through the real
// session analyzer (SessionStory numbers the frames and gives each transmitter its sequence), with
// the History and a window's Context taken from the analyzer as a judging run takes them. Only Mist
// views and configurations are made by hand.

#include "hints/facts/History.hpp"
#include "MistViewEdit.hpp"

#include "../../session/SessionStory.hpp"

#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace veltrane::testing {

inline const MACAddress feedAP24 = mac("02:00:00:00:0c:03");

// A 2.4 GHz AP on channel 6, no HT: its beacons go out on 2437 MHz.
inline Elements elements24() {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = 6;
    e.rsn = RSN{4, {4}, {2, 4}, std::nullopt, false, false, 0};
    return e;
}

struct SessionFeed : SessionStory {
    using SessionStory::SessionStory;

    void beacon24(double t, MACAddress ap = feedAP24, std::int64_t signal = -60) {
        add(FrameBuilder::beacon(ap, elements24()).time(t).signal(signal).frequency(2437));
    }

    // One SAE authentication frame: sequence 1 a commit, 2 a confirm.
    void sae(double t, bool fromClient, std::int64_t sequence, std::optional<std::int64_t> status,
             MACAddress ap = storyAP1) {
        const MACAddress from = fromClient ? storyClient : ap;
        const MACAddress to = fromClient ? ap : storyClient;
        add(FrameBuilder::management(FrameType::authentication, to, from, ap)
                .authentication(3, sequence)
                .statusCode(status)
                .time(t));
    }

    void associationRequest(double t, MACAddress ap = storyAP1, Elements elements = {},
                            std::optional<std::int64_t> frequency = std::nullopt) {
        auto b = FrameBuilder::management(FrameType::associationRequest, ap, storyClient, ap, std::move(elements));
        add(b.frequency(frequency).time(t));
    }

    // A deauthentication (or disassociation) between the client and `ap`; an absent reason on a
    // protected frame is a reason hidden by management frame protection.
    void disconnect(double t, bool fromClient, std::optional<std::int64_t> reason, bool disassociation = false,
                    bool isProtected = false, MACAddress ap = storyAP1) {
        const MACAddress from = fromClient ? storyClient : ap;
        const MACAddress to = fromClient ? ap : storyClient;
        auto b = FrameBuilder::management(disassociation ? FrameType::disassociation : FrameType::deauthentication,
                                          to, from, ap);
        add(b.reasonCode(reason).isProtected(isProtected).time(t));
    }

    // An 802.1X join to AP1: association with AKM 1, an EAP exchange whose server answers the
    // client's identity `serverWait` seconds later, success and the 4-way handshake.
    void enterpriseJoin(double t, double serverWait) {
        authentication(t, storyClient, storyAP1, 1);
        authentication(t + 0.001, storyAP1, storyClient, 2);
        add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1)
                .akmSuites({1})
                .time(t + 0.002));
        add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
                .statusCode(0)
                .aid(1)
                .time(t + 0.003));
        const auto toClient = [](double at) { return FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).time(at); };
        const auto fromClient = [](double at) { return FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).time(at); };
        add(toClient(t + 0.01).eap(1, 1, 1));
        add(fromClient(t + 0.02).eap(2, 1, 1, 20));
        add(toClient(t + 0.02 + serverWait).eap(1, 2, 25));
        add(fromClient(t + 0.03 + serverWait).eap(2, 2, 25, 100));
        add(toClient(t + 0.06 + serverWait).eap(3, 2));
        fourWay(t + 0.08 + serverWait, storyClient, storyAP1);
    }

    HintFacts::History history() const { return HintFacts::History::collect(analyzer); }

    HintFacts::Context context(std::optional<TimeWindow> window = std::nullopt, std::optional<MistView> mist = std::nullopt,
                               const HintConfiguration& configuration = HintConfiguration::defaults(),
                               const ClockModel& clock = {}) const {
        return HintFacts::Context::collect(analyzer, window, testing::sharedMist(std::move(mist)), configuration, clock,
                                           std::make_shared<const HintFacts::History>(history()));
    }
};

} // namespace veltrane::testing
