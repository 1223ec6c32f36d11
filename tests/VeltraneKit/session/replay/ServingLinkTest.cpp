/*
 * Checks which serving links are derived from an analyzer's state: none, one, or one for each link
 * of a multi-link client. Each test plays a short story of beacons, joins or data into an analyzer
 * and then derives the links from it. A join gives the client a profile, which supplies its
 * address and status; without one, the latest serving change names the access point. Session
 * metadata is optional and serves to tell which radio was tuned to the link's channel.
 */
#include "session/replay/ServingLink.hpp"

#include "../SessionStory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress clientMLD = mac("02:00:00:00:00:f0");
const MACAddress clientLink2 = mac("02:00:00:00:00:02");

Elements named(std::vector<std::uint8_t> ssid) {
    auto e = networkElements();
    e.ssid = SSID{std::move(ssid)};
    return e;
}

// A multi-link association request over storyAP1 naming a second link whose AP is not yet known.
FrameBuilder multiLinkRequest(double t) {
    // Element ids are listed beside the parsed fields: 0 is the SSID and extension 107 the
    // Multi-Link element. Type 0 is its basic form.
    MultiLink ml;
    ml.type = 0;
    ml.mldAddress = clientMLD;
    PerSTAProfile second;
    second.linkID = 2;
    second.complete = true;
    second.address = clientLink2;
    ml.profiles = {second};
    Elements e;
    e.ssid = SSID{{'l', 'a', 'b'}};
    e.ids.push_back(ElementID::base(0));
    e.multiLink = ml;
    e.ids.push_back(ElementID::extension(107));
    return FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1, e)
        .time(t)
        .frequency(5180)
        .listenInterval(10);
}

// The tunes are timed 1, 2, 3 and so on in list order, so a later entry for a radio replaces its
// earlier one.
SessionMetadata tunes(std::vector<std::pair<Radio, std::int64_t>> list) {
    SessionMetadata metadata;
    double t = 0;
    for (const auto& [radio, mhz] : list) metadata.tunes.push_back({++t, radio, mhz, 80, std::nullopt, std::nullopt});
    return metadata;
}

} // namespace

TEST(ServingLink, NoLinksWithoutAClientLinkOrAnythingItServed) {
    SessionStory none(std::nullopt);
    EXPECT_TRUE(ServingLink::derive(none.analyzer).empty());
    // Beacons alone show that networks exist, not that one of them serves the client.
    SessionStory quiet;
    quiet.beacons(0, 2, -50, -60);
    EXPECT_TRUE(ServingLink::derive(quiet.analyzer).empty());
}

TEST(ServingLink, ASingleLinkFromTheNewestProfileWithItsBSSFields) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> ssid;
        std::optional<SessionMetadata> metadata;
        std::string shownSSID;
        std::optional<Radio> radio;
    };
    // The access point is on 5180 MHz. In the first row capA has moved on to 2412 by its last
    // tune, which leaves capB. In the third no radio is tuned to 5180, so none is named.
    const std::vector<Case> cases{
        {"plain, tuned capA then capB", {'l', 'a', 'b'}, tunes({{Radio::capA, 5180}, {Radio::capB, 5180}, {Radio::capA, 2412}}), "lab", Radio::capB},
        {"hidden", {0, 0, 0}, tunes({{Radio::capA, 5180}}), "", Radio::capA},
        {"a bell byte", {'a', 0x07, 'b'}, tunes({{Radio::capA, 2412}}), "a\\x07b", std::nullopt},
        {"no metadata", {'l', 'a', 'b'}, std::nullopt, "lab", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory s;
        s.beacon(0, storyAP1, -50, named(c.ssid));
        s.beacon(0.1, storyAP1, -60, named(c.ssid));
        s.join(1, storyAP1);
        const auto links = ServingLink::derive(s.analyzer, c.metadata ? &*c.metadata : nullptr);
        ASSERT_EQ(links.size(), 1u);
        const auto& link = links.front();
        EXPECT_EQ(link.client, storyClient);
        EXPECT_EQ(link.bssid, storyAP1);
        EXPECT_EQ(link.ssid, c.shownSSID);
        ASSERT_TRUE(link.channel);
        EXPECT_EQ(link.channel->primaryMHz, 5180);
        EXPECT_EQ(link.radio, c.radio);
        EXPECT_TRUE(link.signal);
        EXPECT_TRUE(link.association);
        EXPECT_EQ(link.status, 0);
        EXPECT_FALSE(link.fromTraffic);
        // The first dash stands for the missing link ID, the second is the separator.
        EXPECT_EQ(link.id(), "--" + storyClient.description());
    }
}

TEST(ServingLink, AMultiLinkClientGetsOneLinkPerMappedLinkUntilASingleLinkJoin) {
    SessionStory s;
    s.beacon(0, storyAP1, -50);
    s.add(multiLinkRequest(1));
    const auto links = ServingLink::derive(s.analyzer);
    ASSERT_FALSE(links.empty());
    // Link 2 is the one without a BSSID, since the request names it but no beacon has shown its
    // access point.
    const auto unknown = std::find_if(links.begin(), links.end(), [](const ServingLink& l) { return !l.bssid; });
    ASSERT_NE(unknown, links.end());
    EXPECT_EQ(unknown->linkID, 2);
    // The client's address on this link, not its multi-link address.
    EXPECT_EQ(unknown->client, clientLink2);
    EXPECT_FALSE(unknown->ssid);
    EXPECT_FALSE(unknown->channel);
    EXPECT_EQ(unknown->id(), "2-" + clientLink2.description());

    // The later join carries no multi-link element, and its profile replaces both earlier links.
    s.join(5, storyAP1);
    const auto single = ServingLink::derive(s.analyzer);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FALSE(single.front().linkID);
    EXPECT_EQ(single.front().client, storyClient);
}

TEST(ServingLink, WithoutAProfileTheLatestServingChangeServes) {
    SessionStory s;
    s.beacon(0, storyAP2, -50);
    s.data(1, storyAP2, storyClient, storyAP2);
    s.data(1.1, storyClient, storyAP2, storyAP2);
    const auto links = ServingLink::derive(s.analyzer);
    // Makes sure the story has a serving change and no profile; otherwise the checks below would
    // test another path.
    ASSERT_FALSE(s.analyzer.client->connection().servingChanges.empty());
    ASSERT_TRUE(s.analyzer.client->profiles().empty());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front().bssid, storyAP2);
    // The client's address and the status come from a profile, so both are missing here and the id
    // ends in a question mark.
    EXPECT_FALSE(links.front().client);
    EXPECT_FALSE(links.front().status);
    EXPECT_EQ(links.front().fromTraffic, s.analyzer.client->trafficBSSID().has_value());
    EXPECT_EQ(links.front().id(), "--?");
}

TEST(ServingLink, IdsJoinTheLinkAndTheClient) {
    ServingLink link;
    link.linkID = 2;
    EXPECT_EQ(link.id(), "2-?");
    link.linkID.reset();
    EXPECT_EQ(link.id(), "--?");
}
