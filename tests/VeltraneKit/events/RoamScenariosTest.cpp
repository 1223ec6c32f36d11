// Roams from frames: each story is a script of decoded frames fed through the BSS table, the link
// analyzer (event extraction, connection tracker) and the roam tracker in the session analyzer's
// order, so that the roam is what the real trackers make of the air, not of hand-built events.

#include "LinkFeed.hpp"

#include "../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::LinkFeed;
using testing::mac;
namespace FrameType = testing::FrameType;

// One story on the air: frames get their number, a sequence number per transmitter and the
// capture frequency of their radio.
struct Story {
    explicit Story(MACAddress client) : client(client), feed({client}) {}

    MACAddress client;
    LinkFeed feed;
    std::int64_t number = 0;
    std::map<MACAddress, std::int64_t> sequences;

    void add(const FrameBuilder& builder, Radio radio = Radio::capA) {
        Frame frame = builder;
        frame.number = ++number;
        if (!frame.frequency) frame.frequency = radio == Radio::capA ? 5180 : 5955;
        if (!frame.sequence && frame.ta && frame.typeSubtype < 48 && !(frame.typeSubtype >= 16 && frame.typeSubtype < 32))
            frame.sequence = ++sequences[*frame.ta];
        frame.signal = frame.signal.value_or(-55);
        feed.add(frame, radio);
    }

    void beacon(double t, MACAddress ap, const Elements& elements, Radio radio = Radio::capA) {
        add(FrameBuilder::beacon(ap, elements).time(t), radio);
    }
    // Authentication from `from` to `to` (either side), with a status from the AP.
    void authentication(double t, MACAddress from, MACAddress to, std::int64_t algorithm, std::int64_t sequence,
                        Radio radio = Radio::capA) {
        const MACAddress bssid = feed.analyzer.clientAddresses().contains(from) ? to : from;
        auto b = FrameBuilder::management(FrameType::authentication, to, from, bssid).authentication(algorithm, sequence);
        b.statusCode(0);
        add(b.time(t), radio);
    }
    void reassociate(double t, MACAddress sta, MACAddress ap, std::int64_t akm, bool pmkid, MACAddress currentAP,
                     Elements elements = {}, Radio radio = Radio::capA) {
        elements.rsn = RSN{4, {4}, {akm}, std::nullopt, false, false, pmkid ? 1 : 0};
        auto b = FrameBuilder::management(FrameType::reassociationRequest, ap, sta, ap, std::move(elements));
        b.akmSuites({akm}).pmkidCount(pmkid ? std::optional<std::int64_t>(1) : std::nullopt).currentAP(currentAP);
        add(b.time(t), radio);
    }
    void response(double t, MACAddress ap, MACAddress sta, std::int64_t type, std::int64_t status,
                  std::optional<std::int64_t> aid, Elements elements = {}, Radio radio = Radio::capA) {
        add(FrameBuilder::management(type, sta, ap, ap, std::move(elements)).statusCode(status).aid(aid).time(t), radio);
    }
    // The four EAPOL-Key messages, 3 ms apart from `t`.
    void fourWay(double t, MACAddress sta, MACAddress ap, Radio radio = Radio::capA) {
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int i = 0; i < 4; ++i) {
            const bool fromAP = i % 2 == 0;
            add(FrameBuilder::data(fromAP ? sta : ap, fromAP ? ap : sta, ap).tid(7).eapolKey(keys[i], i < 2 ? 1 : 2).time(t + 0.003 * i),
                radio);
        }
    }
    void data(double t, MACAddress ra, MACAddress ta, MACAddress bssid, Radio radio = Radio::capA) {
        add(FrameBuilder::data(ra, ta, bssid).time(t), radio);
    }

    // Open authentication, an association with PSK and the 4-way handshake, from `t`.
    void join(double t, MACAddress sta, MACAddress ap, Elements request = {}, Elements answer = {},
              Radio radio = Radio::capA) {
        authentication(t, sta, ap, 0, 1, radio);
        authentication(t + 0.001, ap, sta, 0, 2, radio);
        request.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        add(FrameBuilder::management(FrameType::associationRequest, ap, sta, ap, std::move(request)).akmSuites({2}).time(t + 0.002),
            radio);
        response(t + 0.003, ap, sta, FrameType::associationResponse, 0, 1, std::move(answer), radio);
        fourWay(t + 0.010, sta, ap, radio);
    }
    // The client's uplink data every 100 ms up to `until`: enough to count as active before a roam.
    void busy(double until, MACAddress sta, MACAddress ap, Radio radio = Radio::capA) {
        for (int i = 4; i >= 0; --i) data(until - 0.1 * i, ap, sta, ap, radio);
    }

    std::vector<Roam> roams() const { return feed.roams.allRoams(); }
};

// Both APs of one network on channel 36, 80 MHz.
Elements networkElements() {
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.dsChannel = 36;
    e.htOperation = HTOperation{36, 1, true};
    e.vhtOperation = VHTOperation{1, 42, 0};
    e.rsn = RSN{4, {4}, {2, 4}, std::nullopt, false, false, 0};
    e.mobilityDomain = MobilityDomain{0x1234, false};
    return e;
}

const MACAddress client = mac("02:00:00:00:00:c1");
const MACAddress ap1 = mac("02:00:00:00:0a:01");
const MACAddress ap2 = mac("02:00:00:00:0b:02");

// Joined to AP1 at 0.1, busy with it until 1.0; the roam to AP2 starts at 1.1.
Story joinedToAP1() {
    Story s(client);
    s.beacon(0.0, ap1, networkElements());
    s.beacon(0.0, ap2, networkElements());
    s.join(0.1, client, ap1);
    s.busy(1.0, client, ap1);
    return s;
}

TEST(RoamScenarios, RoamsFromFramesGetTheirMethodOutcomeOffAirTimeAndWaits) {
    struct Case {
        std::string name;
        std::function<void(Story&)> roam;
        std::string description;
        std::optional<double> resumed; // when the roam completes: AP2's first data frame
    };
    const std::vector<Case> cases{
        {"fast transition whose first authentication goes unanswered",
         [](Story& s) {
             // The repeat of the same request waits on the AP: 30 ms, then 4 ms to its answer.
             s.authentication(1.100, client, ap2, 2, 1);
             s.authentication(1.130, client, ap2, 2, 1);
             s.authentication(1.134, ap2, client, 2, 2);
             s.reassociate(1.140, client, ap2, 4, true, ap1);
             s.response(1.146, ap2, client, FrameType::reassociationResponse, 0, 2);
             s.data(2.000, client, ap2, ap2);
         },
         "roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 method=ft outcome=completed ms=146 off_air_ms=100 "
         "wait_ms=6/40/0",
         2.000},
        {"open authentication and a full 4-way handshake",
         [](Story& s) {
             // AP: 3 (authentication), 4 (response), 5 (M1), 3 (M3); client: 3, 3 (M2), 3 (M4).
             s.authentication(1.100, client, ap2, 0, 1);
             s.authentication(1.103, ap2, client, 0, 2);
             s.reassociate(1.106, client, ap2, 2, false, ap1);
             s.response(1.110, ap2, client, FrameType::reassociationResponse, 0, 2);
             s.fourWay(1.115, client, ap2);
             s.data(2.000, client, ap2, ap2);
         },
         "roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 method=other outcome=completed ms=124 off_air_ms=100 "
         "wait_ms=9/15/0",
         2.000},
        {"refused in the reassociation response",
         [](Story& s) {
             s.authentication(1.100, client, ap2, 0, 1);
             s.authentication(1.103, ap2, client, 0, 2);
             s.reassociate(1.106, client, ap2, 2, false, ap1);
             s.response(1.110, ap2, client, FrameType::reassociationResponse, 17, std::nullopt);
             s.data(1.200, ap1, client, ap1);
         },
         "roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 method=other outcome=refused status=17 off_air_ms=100 "
         "wait_ms=3/7/0",
         std::nullopt},
        {"the old AP keeps sending to the client during and after the roam",
         [](Story& s) {
             // Only the client's own frames to its old AP say when it left.
             s.authentication(1.100, client, ap2, 2, 1);
             s.authentication(1.104, ap2, client, 2, 2);
             s.data(1.105, client, ap1, ap1);
             s.reassociate(1.110, client, ap2, 4, true, ap1);
             s.response(1.116, ap2, client, FrameType::reassociationResponse, 0, 2);
             s.data(1.120, client, ap1, ap1);
             s.data(1.125, client, ap1, ap1);
             s.data(2.000, client, ap2, ap2);
         },
         "roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 method=ft outcome=completed ms=116 off_air_ms=100 "
         "wait_ms=6/10/0",
         2.000},
        {"the client sends to its old AP after the roam began",
         [](Story& s) {
             // Left at 1.105, back with a message to AP2 at 1.110: 5 ms off the air; the waits
             // before it are forgotten, the response's 6 ms counts.
             s.authentication(1.100, client, ap2, 2, 1);
             s.authentication(1.104, ap2, client, 2, 2);
             s.data(1.105, ap1, client, ap1);
             s.reassociate(1.110, client, ap2, 4, true, ap1);
             s.response(1.116, ap2, client, FrameType::reassociationResponse, 0, 2);
             s.data(2.000, client, ap2, ap2);
         },
         "roam from=02:00:00:00:0a:01 to=02:00:00:00:0b:02 method=ft outcome=completed ms=11 off_air_ms=5 "
         "wait_ms=0/6/0",
         2.000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Story s = joinedToAP1();
        c.roam(s);
        const auto roams = s.roams();
        ASSERT_EQ(roams.size(), 1u) << "the first join came from no AP, the second from AP1";
        EXPECT_EQ(roams[0].description(), c.description);
        EXPECT_EQ(roams[0].resumed, c.resumed);
        EXPECT_FALSE(s.feed.roams.pending);
    }
}

TEST(RoamScenarios, WhatTheOldAPStillSendsAfterTheRoamLeavesTheClientWithTheNewAP) {
    struct Case {
        std::string name;
        MACAddress straggler; // the transmitter of the downlink data after the roam
        bool fourWay;         // a roam with a 4-way handshake, the straggler before message 4
        std::optional<MACAddress> associated;
        std::string deauthentication;
    };
    // A frame of an AP the client was not seen to leave still says where the client is.
    const MACAddress third = mac("02:00:00:00:0c:03");
    for (const auto& c : std::vector<Case>{
             {"the AP it roamed away from", ap1, false, ap2, "deauthentication reason=3"},
             {"an AP it was never seen to leave", third, false, third, "deauthentication reason=3 stale"},
             {"the AP it roamed away from, before message 4 of the new AP", ap1, true, ap2,
              "deauthentication reason=3"},
         }) {
        SCOPED_TRACE(c.name);
        Story s = joinedToAP1();
        if (c.fourWay) {
            s.authentication(1.100, client, ap2, 0, 1);
            s.authentication(1.103, ap2, client, 0, 2);
            s.reassociate(1.106, client, ap2, 2, false, ap1);
            s.response(1.110, ap2, client, FrameType::reassociationResponse, 0, 2);
            const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
            for (int i = 0; i < 4; ++i) {
                if (i == 3) s.data(1.119, client, c.straggler, c.straggler);
                const bool fromAP = i % 2 == 0;
                s.add(FrameBuilder::data(fromAP ? client : ap2, fromAP ? ap2 : client, ap2)
                          .tid(7).eapolKey(keys[i], i < 2 ? 1 : 2).time(1.115 + 0.003 * i));
            }
            ASSERT_TRUE(s.feed.analyzer.connection().joins.back().done) << "message 4 completes the roam";
        } else {
            s.authentication(1.100, client, ap2, 2, 1);
            s.authentication(1.104, ap2, client, 2, 2);
            s.reassociate(1.110, client, ap2, 4, true, ap1);
            s.response(1.116, ap2, client, FrameType::reassociationResponse, 0, 2);
        }
        s.data(1.130, client, c.straggler, c.straggler);
        s.data(1.135, client, c.straggler, c.straggler);
        const auto& link = s.feed.analyzer;
        EXPECT_EQ(link.connection().associated, c.associated);
        const auto& association = link.blockAcks().association;
        EXPECT_EQ(association.has_value(), c.associated == ap2) << "the new AP's AID holds while it serves";
        if (association) {
            EXPECT_EQ(association->aid, 2);
        }
        // The serving AP acknowledges the client's uplink in a Multi-STA Block Ack by AID.
        const auto uplinkBefore = link.blockAcks().counts()[Direction::uplink].delivered;
        s.add(FrameBuilder(FrameType::blockAck).time(1.140).ra(mac("ff:ff:ff:ff:ff:ff")).ta(ap2)
                  .multiSTAEntry({2, 0, 0, 10, std::vector<std::uint8_t>{0x0f, 0, 0, 0, 0, 0, 0, 0}}));
        EXPECT_EQ(link.blockAcks().counts()[Direction::uplink].delivered - uplinkBefore, c.associated == ap2 ? 4 : 0);
        s.add(FrameBuilder::management(FrameType::deauthentication, client, ap2, ap2).reasonCode(3).time(1.500));
        EXPECT_EQ(s.feed.lines().back(), c.deauthentication);
    }
}

// A multi-link client on an AP MLD with a 5 GHz link (capA) and a 6 GHz link (capB), and a
// single-link AP of the same network on the 5 GHz channel.
const MACAddress apMLD = mac("02:00:00:00:a0:00");
const MACAddress mldLink5 = mac("02:00:00:00:a0:01");
const MACAddress mldLink6 = mac("02:00:00:00:a0:02");
const MACAddress otherAP = mac("02:00:00:00:b0:01");
const MACAddress clientMLD = mac("02:00:00:00:c0:00");
const MACAddress client5 = mac("02:00:00:00:c0:01");
const MACAddress client6 = mac("02:00:00:00:c0:02");

Elements multiLink(MACAddress mld, std::optional<std::int64_t> linkID, std::vector<PerSTAProfile> profiles = {}) {
    Elements e;
    e.multiLink = MultiLink{0, mld, linkID, std::nullopt, std::nullopt, std::nullopt, std::move(profiles)};
    return e;
}

PerSTAProfile profile(std::int64_t linkID, MACAddress address, std::optional<std::int64_t> status = std::nullopt) {
    PerSTAProfile p;
    p.linkID = linkID;
    p.complete = true;
    p.address = address;
    p.status = status;
    return p;
}

// Associated over the 5 GHz link with both links set up, busy on it until 1.0.
Story multiLinkClient() {
    Story s(client5);
    auto link5 = networkElements();
    link5.multiLink = multiLink(apMLD, 0).multiLink;
    auto link6 = networkElements();
    link6.htOperation.reset();
    link6.vhtOperation.reset();
    link6.dsChannel.reset();
    link6.heOperation = HEOperation{1, false, SixGHzOperation{1, 0, false, 0, 1, 0}};
    link6.multiLink = multiLink(apMLD, 1).multiLink;
    s.beacon(0.0, mldLink5, link5);
    s.beacon(0.0, mldLink6, link6, Radio::capB);
    s.beacon(0.0, otherAP, networkElements());
    s.join(0.1, client5, mldLink5, multiLink(clientMLD, std::nullopt, {profile(1, client6)}),
           multiLink(apMLD, 0, {profile(1, mldLink6, 0)}));
    s.busy(1.0, client5, mldLink5);
    return s;
}

TEST(RoamScenarios, AMoveBetweenLinksOfOneAPMLDIsNoRoamAMoveToAnotherAPIs) {
    {
        SCOPED_TRACE("to the 6 GHz link of the same AP MLD");
        Story s = multiLinkClient();
        s.authentication(1.100, client6, mldLink6, 2, 1, Radio::capB);
        s.authentication(1.104, mldLink6, client6, 2, 2, Radio::capB);
        s.reassociate(1.110, client6, mldLink6, 4, true, mldLink5, multiLink(clientMLD, std::nullopt, {profile(0, client5)}),
                      Radio::capB);
        s.response(1.116, mldLink6, client6, FrameType::reassociationResponse, 0, 1,
                   multiLink(apMLD, 1, {profile(0, mldLink5, 0)}), Radio::capB);
        const auto& joins = s.feed.analyzer.connection().joins;
        ASSERT_EQ(joins.size(), 2u);
        EXPECT_EQ(joins[1].ap, mldLink6);
        EXPECT_FALSE(joins[1].from) << "the client came from its own AP MLD";
        EXPECT_EQ(joins[1].done, 1.116) << "a fast transition completes at the response";
        EXPECT_TRUE(s.roams().empty());
    }
    {
        SCOPED_TRACE("to a single-link AP");
        Story s = multiLinkClient();
        s.authentication(1.100, client5, otherAP, 2, 1);
        s.authentication(1.104, otherAP, client5, 2, 2);
        s.reassociate(1.110, client5, otherAP, 4, true, mldLink5);
        s.response(1.116, otherAP, client5, FrameType::reassociationResponse, 0, 2);
        const auto roams = s.roams();
        ASSERT_EQ(roams.size(), 1u);
        EXPECT_EQ(roams[0].description(), "roam from=02:00:00:00:a0:01 to=02:00:00:00:b0:01 method=ft outcome=completed "
                                          "ms=116 off_air_ms=100 wait_ms=6/10/0");
    }
}

} // namespace
} // namespace veltrane
