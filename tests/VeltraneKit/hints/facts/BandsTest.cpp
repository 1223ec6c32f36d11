/*
 * Builds short frame sessions with SessionFeed and checks what HintFacts derives from them about
 * the client's bands, the other stations of its AP and the AP's group traffic. Frames go into the
 * feed first, its context for a time window is handed to a collect method on a fresh HintFacts,
 * and the resulting fields are compared. The band tests mostly share one session of three BSSs
 * under the same name, with the client on 2.4 GHz. Because the context is taken from the feed at
 * the time of the call, later frames or flags show up only in a new collection.
 */
#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress ap5 = mac("02:00:00:00:1a:05");
const MACAddress ap6 = mac("02:00:00:00:1b:06");
const MACAddress neighbour1 = mac("02:00:00:00:00:d1");
const MACAddress neighbour2 = mac("02:00:00:00:00:d2");

// Leaves rsn unset when `akms` is empty, which is how the cases express an open network. The
// channel goes in as the DS channel whatever the band, so the frame's frequency has to be set
// separately by the caller.
Elements network(std::int64_t channel, std::vector<std::uint8_t> ssid, std::optional<std::vector<std::int64_t>> akms) {
    Elements e;
    e.ssid = SSID{std::move(ssid)};
    e.dsChannel = channel;
    if (akms) e.rsn = RSN{4, {4}, *akms, std::nullopt, false, false, 0};
    return e;
}

const std::vector<std::uint8_t> lab{'l', 'a', 'b'};

// A client on a 2.4 GHz AP of `ssid` and `akms`, with a 5 GHz and a 6 GHz BSS of the same name
// offering `otherAKMs`, heard at -70 and -65.
SessionFeed heldOn24(std::vector<std::uint8_t> ssid, std::optional<std::vector<std::int64_t>> akms,
                     std::optional<std::vector<std::int64_t>> otherAKMs, std::optional<std::int64_t> requestAKM) {
    // Six rounds of beacons, at 0.0 to 2.5 s, so that the three BSSs are heard throughout the
    // window of 0 to 3 s that the tests ask for.
    SessionFeed s;
    for (double t = 0.0; t < 3.0; t += 0.5) {
        s.add(FrameBuilder::beacon(feedAP24, network(6, ssid, akms)).time(t).signal(-50).frequency(2437));
        s.add(FrameBuilder::beacon(ap5, network(36, ssid, otherAKMs)).time(t).signal(-70).frequency(5180));
        // The 6 GHz BSS also carries an HE operation with 6 GHz information. Its channel 5 is a
        // number that 2.4 GHz uses too; at 6 GHz it is centred on 5950 + 5 × 5 = 5975 MHz, the
        // frequency given to the frame.
        auto six = network(5, ssid, otherAKMs);
        six.heOperation = HEOperation{};
        six.heOperation->sixGHz = SixGHzOperation{5, 0, false, 0, 5, 0};
        s.add(FrameBuilder::beacon(ap6, six).time(t).signal(-65).frequency(5975));
    }
    // The request names an AKM only if the caller gives one. It and the data frame are stamped 1.0
    // and 1.5 s although they are added after beacons reaching 2.5 s.
    auto request = FrameBuilder::management(FrameType::associationRequest, feedAP24, storyClient, feedAP24);
    if (requestAKM) request.akmSuites({*requestAKM});
    s.add(request.frequency(2437).time(1.0));
    s.add(FrameBuilder::data(feedAP24, storyClient, feedAP24).frequency(2437).time(1.5));
    return s;
}

// `akm` is a field of the facts rather than an argument of the collection, so it has to be filled
// before collectBands runs.
HintFacts banded(const SessionFeed& s, std::optional<TimeWindow> window, std::optional<std::int64_t> akm = std::nullopt) {
    HintFacts facts;
    facts.akm = akm;
    facts.collectBands(s.context(window));
    return facts;
}

// Keeps the order of otherBands, so comparing the result with a list checks the order as well as
// the members.
std::vector<std::string> otherBSSIDs(const HintFacts& facts) {
    std::vector<std::string> bssids;
    for (const auto& other : facts.otherBands) bssids.push_back(other.bssid);
    return bssids;
}

// Eight bytes hold 64 flags, lowest bit first: index 10 sets bit 2 of byte 1, that is 0x04.
// Indexes have to lie in 0 to 63, since nothing here checks them against the vector.
std::vector<std::uint8_t> bitmap(std::initializer_list<int> set) {
    std::vector<std::uint8_t> b(8, 0);
    for (const int i : set) b[std::size_t(i / 8)] |= std::uint8_t(1u << (i % 8));
    return b;
}

// `bits` count from `start`: a start of 104 with bits 0 to 3 acknowledges the sequence numbers 104
// to 107. The serving AP is the transmitter, so these are answers to what station `to` sent
// upward.
void blockAck(SessionFeed& s, MACAddress to, double t, std::int64_t start, std::initializer_list<int> bits) {
    s.add(FrameBuilder(FrameType::blockAck).ta(storyAP1).ra(to).compressedBlockAck(0, start, bitmap(bits)).time(t));
}

} // namespace

TEST(Bands, TheBestBSSOfTheNetworkOnTheFasterBands) {
    // The networks differ in their AKM lists but share 2, which is enough. The 5 GHz BSS is
    // expected first although the 6 GHz one is 5 dB stronger, so the list follows the band and not
    // the signal.
    const auto s = heldOn24(lab, std::vector<std::int64_t>{2}, std::vector<std::int64_t>{2, 8}, 2);
    const auto facts = banded(s, TimeWindow{0.0, 3.0});
    EXPECT_EQ(facts.servingBands, std::set<Band>{Band::ghz24});
    EXPECT_EQ(facts.trafficBands, std::set<Band>{Band::ghz24});
    ASSERT_EQ(facts.otherBands.size(), 2u);
    EXPECT_EQ(facts.otherBands[0].bssid, ap5.description());
    EXPECT_EQ(facts.otherBands[0].band, Band::ghz5);
    EXPECT_EQ(facts.otherBands[0].signal, -70.0);
    EXPECT_EQ(facts.otherBands[1].band, Band::ghz6);
}

TEST(Bands, OtherBandsOnlyOfTheSameNameAndSecurity) {
    // `akm` is used twice: as the suite in the association request and as the AKM of the facts.
    // `others` is in the order expected of otherBands.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> ssid;
        std::optional<std::vector<std::int64_t>> akms, otherAKMs;
        std::optional<std::int64_t> akm;
        std::vector<std::string> others;
    };
    // A known AKM decides alone: with 8 in use, a BSS offering just 2 is left out even though both
    // lists contain 2. Without a known AKM, one common suite suffices, as 8 in {2, 8} and {8}. Two
    // networks without RSN match each other, but an open one does not match a secured one. An SSID
    // of zero bytes matches nothing, even though the three BSSs send the same bytes.
    const std::vector<Case> cases{
        {"a hidden network", {0, 0, 0}, std::vector<std::int64_t>{2}, std::vector<std::int64_t>{2}, std::nullopt, {}},
        {"SAE in use, PSK only offered", lab, std::vector<std::int64_t>{2, 8}, std::vector<std::int64_t>{2}, 8, {}},
        {"SAE in use and offered", lab, std::vector<std::int64_t>{2, 8}, std::vector<std::int64_t>{8}, 8,
         {ap5.description(), ap6.description()}},
        {"no AKM known, one shared", lab, std::vector<std::int64_t>{2, 8}, std::vector<std::int64_t>{8}, std::nullopt,
         {ap5.description(), ap6.description()}},
        {"an open network, secured elsewhere", lab, std::nullopt, std::vector<std::int64_t>{2}, std::nullopt, {}},
        {"an open network, open elsewhere", lab, std::nullopt, std::nullopt, std::nullopt,
         {ap5.description(), ap6.description()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = heldOn24(c.ssid, c.akms, c.otherAKMs, c.akm);
        EXPECT_EQ(otherBSSIDs(banded(s, TimeWindow{0.0, 3.0}, c.akm)), c.others);
    }
}

TEST(Bands, AcceptedMultiLinkLinksAddTheirBands) {
    // The status is that of the second link alone; the association itself succeeds in both rounds.
    for (const std::int64_t status : {0, 1}) {
        SCOPED_TRACE(status);
        auto s = heldOn24(lab, std::vector<std::int64_t>{2}, std::vector<std::int64_t>{2}, std::nullopt);
        MultiLink request;
        request.type = 0;
        request.mldAddress = mac("02:00:00:00:00:f0");
        PerSTAProfile second;
        second.linkID = 2;
        second.complete = true;
        second.address = mac("02:00:00:00:00:f2");
        request.profiles = {second};
        Elements asked;
        asked.ssid = SSID{lab};
        asked.multiLink = request;
        // The element's ID is listed by hand, since setting multiLink does not by itself add to
        // `ids`.
        asked.ids.push_back(ElementID::extension(107));
        s.add(FrameBuilder::management(FrameType::associationRequest, feedAP24, storyClient, feedAP24, asked)
                  .frequency(2437)
                  .time(2.0));
        MultiLink response;
        response.type = 0;
        response.mldAddress = mac("02:00:00:00:00:e0");
        PerSTAProfile link5;
        // The link ID repeats the one requested, and the address is that of the 5 GHz BSS already
        // heard in beacons.
        link5.linkID = 2;
        link5.address = ap5;
        link5.status = status;
        response.profiles = {link5};
        Elements answered;
        answered.multiLink = response;
        answered.ids.push_back(ElementID::extension(107));
        s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, feedAP24, feedAP24, answered)
                  .statusCode(0)
                  .aid(1)
                  .frequency(2437)
                  .time(2.001));
        // Holds for the refused link too, so the difference in bands below comes from the link's
        // status and not from a missing multi-link association.
        ASSERT_TRUE(s.analyzer.client->mlo());
        const auto facts = banded(s, TimeWindow{0.0, 3.0});
        if (status == 0) {
            // With the 5 GHz link accepted, otherBands is empty although the 6 GHz BSS is still
            // beaconing.
            EXPECT_EQ(facts.servingBands, (std::set<Band>{Band::ghz24, Band::ghz5}));
            EXPECT_TRUE(facts.otherBands.empty());
        } else {
            EXPECT_EQ(facts.servingBands, std::set<Band>{Band::ghz24});
            EXPECT_FALSE(facts.otherBands.empty());
        }
    }
}

TEST(Bands, TrafficBandsFollowTheFrequenciesOfData) {
    SessionFeed s;
    s.beacon(0.5, storyAP1, -50);
    s.associationRequest(1.0, storyAP1);
    s.data(1.5, storyAP1, storyClient, storyAP1);
    // 4900 MHz belongs to none of the bands, so this frame must add nothing to trafficBands.
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).frequency(4900).time(1.6));
    const auto facts = banded(s, TimeWindow{0.0, 3.0});
    EXPECT_EQ(facts.trafficBands, std::set<Band>{Band::ghz5});
    EXPECT_EQ(facts.servingBands, std::set<Band>{Band::ghz5});
    EXPECT_TRUE(facts.otherBands.empty());
}

TEST(Bands, OtherStationsOfTheServingAP) {
    auto configuration = HintConfiguration::defaults();
    // Limits small enough for a handful of frames: one block ack is enough, but a station with
    // fewer than 5 MPDUs counts as quiet. The 100 for given-up MPDUs is far beyond the single gap
    // in this feed.
    configuration.minimumBlockAcks = 1;
    configuration.minimumMPDUs = 5;
    configuration.minimumGivenUp = 100;
    const auto others = [&](const SessionFeed& s) {
        HintFacts facts;
        facts.collectOthers(s.context(TimeWindow{0.0, 5.0}, std::nullopt, configuration));
        return facts.others;
    };

    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    blockAck(s, storyClient, 2.0, 0, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_FALSE(others(s)); // nobody else, whatever the client's own success

    // The first neighbour reaches 100 to 103 with 102 missing, the second a single MPDU. Both stay
    // below 5, so they are counted as quiet and give no success rate.
    blockAck(s, neighbour1, 2.1, 100, {0, 1, 3});
    blockAck(s, neighbour2, 2.2, 200, {0});
    auto quiet = others(s);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->successes.empty());
    EXPECT_EQ(quiet->quiet, 2);
    EXPECT_EQ(quiet->client, 1.0);

    // Continues the first neighbour's sequence to 107: eight MPDUs, seven acknowledged, hence 7/8.
    // The second neighbour is still quiet.
    blockAck(s, neighbour1, 2.3, 104, {0, 1, 2, 3});
    const auto counted = others(s);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->successes, std::vector<double>{7.0 / 8.0});
    EXPECT_EQ(counted->quiet, 1);
}

TEST(Bands, GroupTrafficOfTheServingBSS) {
    SessionFeed s;
    auto elements = networkElements();
    elements.updateDetails([](ElementDetails& details) { details.dtimPeriod = 3; });
    for (double t = 0.0; t < 4.0; t += 0.5) s.beacon(t, storyAP1, -50, elements);
    s.associationRequest(1.0, storyAP1);
    // Broadcast data inside the window of 1 to 3 s, sent by the AP whose beacons announce a DTIM
    // period of 3.
    for (double t = 1.2; t < 3.0; t += 0.3)
        s.add(FrameBuilder::data(MACAddress(0xFFFF'FFFF'FFFFull), storyAP1, storyAP1).time(t));
    s.analyzer.groupDataCaptured = true;
    const auto grouped = [&](TimeWindow window) {
        HintFacts facts;
        facts.collectGroupData(s.context(window));
        return facts.groupData();
    };
    const auto data = grouped(TimeWindow{1.0, 3.0});
    ASSERT_TRUE(data);
    EXPECT_GT(data->count.frames, 0);
    EXPECT_EQ(data->dtimPeriod, 3);
    EXPECT_EQ(data->beaconInterval, 100);
    // A window in which the AP was never heard counts no second.
    EXPECT_FALSE(grouped(TimeWindow{10.0, 12.0}));
    // The same frames and window as the first call, so the flag alone decides that there is no
    // result.
    s.analyzer.groupDataCaptured = false;
    EXPECT_FALSE(grouped(TimeWindow{1.0, 3.0}));
}
