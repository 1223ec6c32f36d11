// Summaries of analyzers fed with frames: what each record takes from the analysis, what it leaves
// out, and in which order.

#include "session/summary/SessionSummary.hpp"

#include "hints/facts/History.hpp"

#include "../../hints/facts/SessionFeed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {
namespace {

using namespace veltrane::testing;

// Feeds hand-made frames to an analyzer, turns the result into summary records and compares these
// with the analyzer's own state or with written-out values. The first tests go through a session
// fixture and SessionSummary::describe, so a record there depends on the frames added before that
// call. The count and record tests skip the frames: they fill trackers, maps, entries or profiles
// by hand and pass them to the of or init function of one record. The last test returns to frames
// to time an EAP login. This address is shared by the joined session and its first test, which
// must both mean the same BSS.
const MACAddress bareAP = mac("02:00:00:00:0d:04");

// The received count also serves as the written count, so the 40 passed for capA below is what the
// capture record must show as written.
CaptureStatus statsLine(double time, std::int64_t received, std::int64_t dropped) {
    CaptureStats stats;
    stats.time = time;
    stats.received = received;
    stats.dropped = dropped;
    stats.interfaceDropped = 0;
    stats.written = received;
    return {CaptureStatus::Stats{stats}};
}

// A client that joins AP1 on channel 36, receives data at four rates and roams to AP2; a 2.4 GHz AP
// and an AP heard without channel around them.
struct JoinedSession : SessionFeed {
    JoinedSession() {
        beacons(0.0, 2.0, -60, -70);
        beacon24(0.2);
        // Neither a DS channel nor a frequency: the table cannot place it.
        Elements named;
        named.ssid = SSID{{'a', '/', 'b'}};
        // This beacon goes straight to the analyzer instead of through add, so it has to draw its
        // own number from capA's counter. The increment keeps that number distinct from those of
        // the frames the fixture numbers on the same radio.
        Frame bare = FrameBuilder::beacon(bareAP, named).time(0.3).signal(-80);
        bare.number = ++numbers[Radio::capA];
        analyzer.add(bare, Radio::capA);
        join(1.0, storyAP1);
        // Use counts are 6 three times, 12 twice, 24 twice and 54 once. That gives a clear first
        // place, a tie behind it, and a fourth rate that has to fall out of a list of three.
        const double rates[] = {6, 6, 6, 12, 12, 24, 24, 54};
        double t = 1.2;
        for (const double rate : rates) {
            add(FrameBuilder::data(storyClient, storyAP1, storyAP1).dataRate(rate).time(t));
            t += 0.01;
        }
        // A finished roam to AP2, then one back to AP1 that is still pending.
        reassociate(2.0, storyAP2, storyAP1);
        // Status 0 accepts the roam, and AID 2 is the value the client record must show later.
        // Together with the handshake that follows, this response is what sets the finished roam
        // apart from the next one.
        add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, storyAP2, storyAP2)
                .statusCode(0)
                .aid(2)
                .time(2.002));
        fourWay(2.010, storyClient, storyAP2);
        // No response and no handshake follow this request, which keeps the roam pending when the
        // summary is made.
        reassociate(2.5, storyAP1, storyAP2);
        analyzer.addStatus(statsLine(3, 40, 2), Radio::capA, 1);
        // capB gets statistics and nothing else, so the capture list can show that statistics
        // alone do not make a record.
        analyzer.addStatus(statsLine(3, 10, 1), Radio::capB, 1);
    }
};

// One summary is checked from top to bottom: captures, BSSs, the client with its lists, then the
// JSON text. The ASSERT lines stop the test where a later line indexes or dereferences what they
// check; the EXPECT lines let it go on.
TEST(SessionSummaryBuilder, AJoinedSessionIsDigestedRecordByRecord) {
    JoinedSession session;
    // A 6 GHz BSS with channel 1, whose address sorts before the one without channel.
    const MACAddress sixAP = mac("02:00:00:00:01:06");
    BSSEntry six(sixAP, 0.4);
    six.channel = ChannelInfo::make(Band::ghz6, 1, 20);
    // The entry is put into the table directly, without a frame, so capA's frame count is
    // untouched. It has to be there before describe reads the table.
    session.analyzer.table.entries.emplace(sixAP, six);
    const auto summary = SessionSummary::describe(session.analyzer);

    // capB has statistics but delivered no frame.
    ASSERT_EQ(summary.captures.size(), 1u);
    EXPECT_EQ(summary.captures[0].radio, "capA");
    // The expected count is read from the analyzer, not written as a number, so adding a frame to
    // the fixture does not break this line.
    EXPECT_EQ(summary.captures[0].frames, session.analyzer.frames.find(Radio::capA)->frames);
    EXPECT_EQ(summary.captures[0].dropped, 2);
    EXPECT_EQ(summary.captures[0].written, 40);

    std::vector<std::string> bssids;
    for (const auto& bss : summary.bss) bssids.push_back(bss.bssid);
    const auto& entries = session.analyzer.table.entries;
    // If the table placed this BSS on some channel, the order check below and the empty channel of
    // record 3 would no longer test anything, so the test stops here with a message.
    ASSERT_TRUE(entries.at(bareAP).channel == std::nullopt) << "the story needs a BSS without channel";
    // The BSS without channel is expected after both story APs but before the 6 GHz one. Its
    // address, ending in 0d:04, sorts after 01:06, so sorting these two by address alone would
    // swap them.
    EXPECT_EQ(bssids, (std::vector<std::string>{feedAP24.description(), storyAP1.description(), storyAP2.description(),
                                                bareAP.description(), sixAP.description()}));
    // The indexes 1 and 3 used from here on rest on the order just checked: 1 is AP1 and 3 is the
    // BSS without channel.
    const auto& ap1 = summary.bss[1];
    EXPECT_EQ(ap1.ssid, "lab");
    EXPECT_EQ(ap1.channel, entries.at(storyAP1).channel->description());
    EXPECT_EQ(ap1.signal, -60.0);
    EXPECT_EQ(ap1.sources, std::vector<std::string>{"beacon"});
    EXPECT_EQ(summary.bss[3].channel, std::nullopt);
    EXPECT_EQ(summary.bss[3].ssid, "a/b");

    ASSERT_EQ(summary.clients.size(), 1u) << "no reference link, one client";
    const auto& client = summary.clients[0];
    EXPECT_EQ(client.role, "client");
    EXPECT_EQ(client.addresses, std::vector<std::string>{storyClient.description()});
    // The AID comes from the reassociation response at 2.002. The request at 2.5 got no response
    // and so leaves it at 2.
    EXPECT_EQ(client.aid, 2);
    // Each request gives a profile, answered or not: the association of the join, the roam to AP2
    // and the pending roam back to AP1.
    ASSERT_EQ(client.profiles.size(), 3u);
    EXPECT_FALSE(client.profiles[0].reassociation);
    EXPECT_TRUE(client.profiles[1].reassociation);
    EXPECT_EQ(client.profiles[0].bssid, storyAP1.description());
    EXPECT_EQ(client.profiles[0].akm, 2);
    EXPECT_EQ(client.profiles[0].pmf, "no");
    EXPECT_EQ(client.profiles[0].mloMode, std::nullopt);

    // One handshake belongs to the join and one to the finished roam. The pending roam never
    // reached one.
    ASSERT_EQ(client.handshakes.size(), 2u);
    EXPECT_EQ(client.handshakes[0].messages, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    EXPECT_TRUE(client.handshakes[0].completed);
    EXPECT_EQ(client.handshakes[0].m1Count, 1);

    // An empty list would pass the loop below unnoticed and make front() undefined, so emptiness
    // is ruled out first.
    ASSERT_FALSE(client.events.empty());
    for (const auto& event : client.events) {
        ASSERT_TRUE(event.from == "client" || event.from == "ap") << event.what;
    }
    EXPECT_EQ(client.events.front().from, "client") << "the client's authentication opens the join";
    ASSERT_EQ(client.roams.size(), 2u);
    // Events name their sender, while roams leave the same field unset. The JSON check further
    // down relies on this difference.
    for (const auto& roam : client.roams) EXPECT_EQ(roam.from, std::nullopt);
    EXPECT_EQ(client.roams[0].time, 2.0);
    EXPECT_NE(client.roams[0].what.find("outcome=completed"), std::string::npos) << client.roams[0].what;
    EXPECT_EQ(client.roams[1].time, 2.5) << "the pending roam comes last";
    // The analyzer holds the unfinished roam apart from the finished ones, in an optional that
    // must have a value before the comparison dereferences it. The summary adds it to the same
    // list, at the end.
    ASSERT_TRUE(session.analyzer.clientRoams.pending);
    EXPECT_EQ(client.roams[1].what, session.analyzer.clientRoams.pending->description());

    // Four rates at 5180 MHz: the three most used, 12 and 24 (used twice each) in text order.
    const auto downlink = std::ranges::find_if(client.links, [](const auto& link) {
        return link.frequency == 5180 && link.direction == "downlink";
    });
    ASSERT_NE(downlink, client.links.end());
    ASSERT_EQ(downlink->rates.size(), 3u);
    // A rate entry ends in its use count after an equals sign. Here the 6 leads with 3 uses, 12
    // and 24 follow with 2 each, and 54 with a single use is cut. The checks look only at the
    // digits of the rate and the ending, which leaves the wording between them free.
    EXPECT_TRUE(downlink->rates[0].ends_with("=3")) << downlink->rates[0];
    EXPECT_NE(downlink->rates[1].find("12"), std::string::npos) << downlink->rates[1];
    EXPECT_TRUE(downlink->rates[1].ends_with("=2"));
    EXPECT_NE(downlink->rates[2].find("24"), std::string::npos) << downlink->rates[2];
    EXPECT_EQ(downlink->signal, -55.0);
    // No power-save or OFDMA count on the link: its frequencies keep their Link entries only.
    EXPECT_TRUE(client.powerSave.empty());

    // The text of a digest: no outcome, empty verdict arrays, a plain "/", one line feed.
    const auto text = summary.json();
    const auto j = nlohmann::json::parse(text);
    // An unset optional has no key in the text, whereas an empty list is still written as an empty
    // array. The two array checks use at, which throws if the key is absent.
    EXPECT_FALSE(j.contains("outcome"));
    EXPECT_EQ(j.at("hints"), nlohmann::json::array());
    EXPECT_EQ(j.at("answers"), nlohmann::json::array());
    // The slash is looked for in the raw text because a JSON parser reads the escaped and the
    // plain form as the same character; the parsed value could not tell them apart.
    EXPECT_NE(text.find("\"a/b\""), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    // With fewer than two characters the unsigned subtraction below would wrap around and substr
    // would throw, so the length is asserted first.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    for (const auto& event : j.at("clients")[0].at("events")) EXPECT_TRUE(event.contains("from"));
    for (const auto& roam : j.at("clients")[0].at("roams")) EXPECT_FALSE(roam.contains("from"));
    // Reading back equal also shows that an absent key returns as an unset optional, as with the
    // outcome and the from of a roam.
    EXPECT_EQ(SessionSummary::fromText(text), summary);
}

// This is the counterpart of the empty list in the joined session: one frame with the power
// management bit is enough to bring the frequency into the list.
TEST(SessionSummaryBuilder, PowerSaveIsListedOnlyWhereACountIsNotZero) {
    SessionFeed session;
    session.beacons(0.0, 1.0, -60, -70);
    session.join(0.1, storyAP1);
    // The receiver comes first and the sender second, so this is a null frame from the client to
    // AP1.
    session.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).typeSubtype(FrameType::qosNull).powerManagement().time(0.5));
    // The client is copied out, so it stays usable after the summary it came from is gone. If
    // there were no client, at would throw and fail the test.
    const auto client = SessionSummary::describe(session.analyzer).clients.at(0);
    ASSERT_EQ(client.powerSave.size(), 1u);
    EXPECT_EQ(client.powerSave[0].frequency, 5180);
    EXPECT_GE(client.powerSave[0].framesWithPM, 1);
}

// After construction the test adds nothing but beacons, so the roles must follow from the address
// sets handed to the story, not from traffic of the clients. The client comes before the
// reference.
TEST(SessionSummaryBuilder, LinksAndTheirRolesFollowTheAnalyzer) {
    struct Case {
        const char* name;
        // An unset set means that this side was not given at all; no record is expected for it.
        std::optional<std::set<MACAddress>> client;
        std::optional<std::set<MACAddress>> reference;
        std::vector<std::string> roles;
    };
    const MACAddress other = mac("02:00:00:00:00:99");
    const std::vector<Case> cases{
        {"neither", std::nullopt, std::nullopt, {}},
        {"client only", std::set{storyClient}, std::nullopt, {"client"}},
        {"both", std::set{storyClient}, std::set{other}, {"client", "reference"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory story(c.client, c.reference);
        story.beacons(0.0, 1.0, -60, -70);
        std::vector<std::string> roles;
        for (const auto& client : SessionSummary::describe(story.analyzer).clients) roles.push_back(client.role);
        EXPECT_EQ(roles, c.roles);
    }
}

TEST(SessionSummaryBuilder, APMLDLinesListTheirLinksByID) {
    SessionStory story;
    story.beacons(0.0, 0.5, -60, -70);
    const MACAddress mldA = mac("02:00:00:00:0e:01");
    const MACAddress mldB = mac("02:00:00:00:0e:02");
    // Everything is entered in reverse, the higher MLD address first and link 2 before link 0, so
    // the expected lines can only come from sorting by address and by link ID. An MLD without
    // links keeps the space after its address.
    story.analyzer.table.mlds[mldB] = APMLD{mldB, {{2, storyAP2}, {0, storyAP1}}};
    story.analyzer.table.mlds[mldA] = APMLD{mldA, {}};
    EXPECT_EQ(SessionSummary::describe(story.analyzer).apMLDs,
              (std::vector<std::string>{"02:00:00:00:0e:01 ", "02:00:00:00:0e:02 0:02:00:00:00:0a:01 2:02:00:00:00:0b:02"}));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// The totals come from the whole-session counts and the interval figures from the buckets. For the
// uplink, 2 delivered and 1 failed give 2 / 3, rounded to 0.667, which is why an exact comparison
// works.
TEST(SessionSummaryCounts, BlockAcksPerDirection) {
    BlockAckTracker tracker;
    // Downlink: whole-session counts of no block ack at all. Uplink: two intervals, one below the
    // link's minimum of block acks and one at it.
    tracker.whole[Direction::uplink] = BlockAckCounts{.blockAcks = 9, .delivered = 2, .failed = 1};
    // Nothing delivered and nothing failed leaves no denominator, so the success rate is unset
    // instead of 0. The entry itself is still listed.
    tracker.whole[Direction::downlink] = BlockAckCounts{.blockAcks = 0, .delivered = 0, .failed = 0, .empty = 0};
    (*BoxedBuckets::mutableAt(tracker.buckets, 0.5, 1.0))[Direction::uplink] = BlockAckCounts{.blockAcks = 4, .delivered = 1};
    (*BoxedBuckets::mutableAt(tracker.buckets, 1.5, 1.0))[Direction::uplink] =
        BlockAckCounts{.blockAcks = 5, .delivered = 1, .failed = 1};
    // With a minimum of 5, the interval of 4 block acks counts as an interval but not as one with
    // a rate, and the interval of exactly 5 counts as both: 2 intervals, 1 with rate.
    const auto entries = SessionSummary::BlockAcks::of(tracker, 5);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].direction, "downlink");
    EXPECT_EQ(entries[0].success, std::nullopt);
    EXPECT_EQ(entries[0].intervals, 0);
    EXPECT_EQ(entries[1].direction, "uplink");
    EXPECT_EQ(entries[1].success, 0.667);
    EXPECT_EQ(entries[1].intervals, 2);
    EXPECT_EQ(entries[1].intervalsWithRate, 1);
    // The hint configuration's minimum (20) would count none.
    EXPECT_EQ(SessionSummary::BlockAcks::of(tracker, 20)[1].intervalsWithRate, 0);
}

// Unlike the block acks above, a direction whose counts are all zero is dropped here, leaving only
// the uplink with its 3 RTS.
TEST(SessionSummaryCounts, TXOPsNeedAnRTS) {
    const std::map<Direction, TxopCounts> counts{{Direction::downlink, TxopCounts{}},
                                                 {Direction::uplink, TxopCounts{.rts = 3, .delivered = 2, .unanswered = 1}}};
    const auto entries = SessionSummary::TXOPs::of(counts);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].direction, "uplink");
    EXPECT_EQ(entries[0].rts, 3);
    EXPECT_EQ(entries[0].unanswered, 1);
}

// The histogram keeps bins, not single delays, so the percentile is the upper edge of the bin that
// holds the wanted rank, limited to the longest delay. Input is in seconds and output in
// milliseconds with one decimal: an edge of 1.414 ms reads 1.4, and 0.5 s reads 500.0.
TEST(SessionSummaryCounts, DelayPercentilesFromTheBins) {
    struct Case {
        const char* name;
        std::vector<double> delays; // s
        double p95Ms;
        double longestMs;
    };
    // For twenty delays the rank is 0.95 * 20 = 19. In the last two cases nineteen equal short
    // delays fill the lower bin, so the single long one shows up in the longest value but not in
    // the percentile.
    const std::vector<Case> cases{
        // Rank 1: the upper edge of the bin of 1.2 ms is 2^(1/2) ms ≈ 1.414, capped by 1.2 ms.
        {"one delay below its bin's edge", {0.0012}, 1.2, 1.2},
        // 1.3 ms lies in bin 1 (up to 1.414 ms), the longest (3 ms) lies higher: the edge counts.
        {"edge below the longest", {0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013,
                                    0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.0013, 0.003},
         1.4, 3.0},
        // Twenty delays: rank 19 still falls in the lower bin; with the twentieth it would not.
        {"rank rounded up", {0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005,
                             0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.5},
         1.0, 500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerTwoDelays delays;
        for (const double delay : c.delays) delays.add({DelayKind::retry, Direction::uplink}, delay, 1.0, 1.0);
        const auto entries = SessionSummary::Delay::of(delays.whole);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, "retry");
        EXPECT_EQ(entries[0].direction, "uplink");
        EXPECT_EQ(entries[0].count, static_cast<std::int64_t>(c.delays.size()));
        EXPECT_DOUBLE_EQ(entries[0].p95Ms, c.p95Ms);
        EXPECT_DOUBLE_EQ(entries[0].longestMs, c.longestMs);
    }
    // Kinds in order, downlink before uplink, empty histograms left out.
    LayerTwoDelays delays;
    // The delays are added in an order that differs from the expected one in both kind and
    // direction, so insertion order cannot pass by chance.
    delays.add({DelayKind::gap, Direction::downlink}, 0.01, 1.0, 1.0);
    delays.add({DelayKind::powerSave, Direction::uplink}, 0.01, 1.0, 1.0);
    delays.add({DelayKind::powerSave, Direction::downlink}, 0.01, 1.0, 1.0);
    // The bare index is enough to create an empty histogram under this key. Without it there would
    // be nothing to leave out.
    delays.whole[{DelayKind::retry, Direction::downlink}];
    std::vector<std::string> order;
    for (const auto& entry : SessionSummary::Delay::of(delays.whole)) order.push_back(entry.kind + " " + entry.direction);
    EXPECT_EQ(order, (std::vector<std::string>{"powerSave downlink", "powerSave uplink", "gap downlink"}));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

TEST(SessionSummaryRecords, ABSSListsItsSourcesInLearningOrderAndRepairsItsName) {
    BSSEntry entry(mac("02:00:00:00:0a:01"), 1.0);
    // 0xC3 opens a two-byte UTF-8 sequence, but the slash after it cannot continue one, so only
    // 0xC3 is replaced and the slash survives. 0xFF occurs nowhere in UTF-8 and is replaced as
    // well.
    entry.ssid = SSID{{'c', 'a', 'f', 0xC3, '/', 0xFF}};
    entry.sources = {BSSEntry::Source::reducedNeighborReport, BSSEntry::Source::filsDiscovery,
                     BSSEntry::Source::probeResponse};
    // The record takes the mean of the two signals: (-61 - 62) / 2 = -61.5.
    entry.signal.record(-61);
    entry.signal.record(-62);
    entry.mld = mac("02:00:00:00:0e:01");
    entry.linkID = 2;
    const auto bss = SessionSummary::BSS::init(entry);
    EXPECT_EQ(bss.sources, (std::vector<std::string>{"probeResponse", "filsDiscovery", "reducedNeighborReport"}));
    EXPECT_EQ(bss.ssid, "caf\uFFFD/\uFFFD");
    EXPECT_EQ(bss.signal, -61.5);
    EXPECT_EQ(bss.mld, "02:00:00:00:0e:01");
    EXPECT_EQ(bss.linkID, 2);
    EXPECT_EQ(bss.channel, std::nullopt);
    EXPECT_EQ(bss.phy, std::nullopt);
    // JSON is written and read for a whole summary, so the single record is wrapped in an
    // otherwise empty one to show that the repaired name survives the text form.
    SessionSummary summary;
    summary.bss = {bss};
    EXPECT_EQ(SessionSummary::fromText(summary.json()).bss.at(0), bss);
}

TEST(SessionSummaryRecords, ProfilesAndMappings) {
    ClientProfile profile;
    profile.frame = 9;
    profile.address = mac("02:00:00:00:00:c1");
    profile.bssid = mac("02:00:00:00:0a:01");
    profile.phy = PHY::eht;
    profile.mfpCapable = true;
    // The capabilities are present but have no bit set. This separates having the element from
    // supporting a measurement, and only the latter may turn rrm on.
    profile.rmCapabilities = RMCapabilities{};
    profile.powerCapability = PowerCapability{};
    profile.powerCapability->maximum = 17;
    profile.mlo = MLOCapabilities{};
    profile.mlo->mode = MLOCapabilities::Mode::emlsr;
    profile.mlo->mldAddress = mac("02:00:00:00:0f:01");
    // The first link has no ID and is the association link, so its text starts with assoc; the
    // second starts with its ID. After that come address, PHY, band and width, with a question
    // mark for each unset value.
    profile.mlo->links = {ClientLink{.linkID = std::nullopt, .address = mac("02:00:00:00:00:c1"), .association = true,
                                     .phy = PHY::eht, .band = Band::ghz5, .maxWidth = 160},
                          ClientLink{.linkID = 1, .address = mac("02:00:00:00:00:c2"), .phy = PHY::he,
                                     .band = std::nullopt, .maxWidth = std::nullopt}};
    auto out = SessionSummary::Profile::init(profile);
    EXPECT_EQ(out.pmf, "capable");
    EXPECT_FALSE(out.rrm) << "capabilities without a roaming measurement";
    EXPECT_FALSE(out.ft);
    EXPECT_EQ(out.powerMax, 17);
    EXPECT_EQ(out.mloMode, "emlsr");
    EXPECT_EQ(out.mld, "02:00:00:00:0f:01");
    EXPECT_EQ(out.links, (std::vector<std::string>{"assoc 02:00:00:00:00:c1 EHT 5 160", "1 02:00:00:00:00:c2 HE ? ?"}));
    // The same profile is changed and converted again. It is still capable, so the result shows
    // that required takes precedence. One measurement bit turns rrm on, the mere presence of a
    // mobility domain turns ft on, and without the MLO part the mode and the links vanish.
    profile.mfpRequired = true;
    profile.rmCapabilities->beaconTable = true;
    profile.mobilityDomain = MobilityDomain{};
    profile.mlo.reset();
    out = SessionSummary::Profile::init(profile);
    EXPECT_EQ(out.pmf, "required");
    EXPECT_TRUE(out.rrm);
    EXPECT_TRUE(out.ft);
    EXPECT_EQ(out.mloMode, std::nullopt);
    EXPECT_TRUE(out.links.empty());

    MLOMapping mapping;
    mapping.clientMLD = mac("02:00:00:00:0f:01");
    // A link reads as ID, client, AP and status, followed by a word for the association link. The
    // default link has none of the four and no flag, hence four question marks and no fifth word.
    mapping.links = {MLOMapping::Link{.linkID = 0, .client = mac("02:00:00:00:00:c1"), .ap = mac("02:00:00:00:0a:01"),
                                      .status = 0, .association = true},
                     MLOMapping::Link{}};
    const auto mlo = SessionSummary::MLO::init(mapping);
    EXPECT_EQ(mlo.apMLD, std::nullopt);
    EXPECT_EQ(mlo.links, (std::vector<std::string>{"0 02:00:00:00:00:c1 02:00:00:00:0a:01 0 association", "? ? ? ?"}));
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

TEST(SessionSummaryRecords, AnEAPLoginWithItsServerWaits) {
    SessionFeed session;
    session.beacons(0.0, 2.0, -60, -70);
    const auto eap = [&](double t, bool fromClient, std::int64_t code, std::int64_t id, std::optional<std::int64_t> type,
                         std::optional<std::string> identity = std::nullopt) {
        // The direction only swaps receiver and sender; the BSSID stays AP1 in both.
        auto b = fromClient ? FrameBuilder::data(storyAP1, storyClient, storyAP1) : FrameBuilder::data(storyClient, storyAP1, storyAP1);
        session.add(b.eap(code, id, type).eapIdentityHash(identity).time(t));
    };
    session.authentication(0.100, storyClient, storyAP1, 1);
    session.authentication(0.101, storyAP1, storyClient, 2);
    // The join is fed frame by frame so that the request can carry AKM 1; the fixture's join gives
    // AKM 2, as the first profile of the joined session shows.
    session.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1).akmSuites({1}).time(0.102));
    session.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1).statusCode(0).aid(5).time(0.103));
    // EAP code 1 is a request, 2 a response and 3 success. Each response repeats the ID of its
    // request, and the success has no type. The first exchange only asks for the identity, so the
    // method reported is the 25 of the second one.
    eap(0.110, false, 1, 1, 1);
    eap(0.112, true, 2, 1, 1, "id-hash");
    eap(0.1527, false, 1, 2, 25); // the server took 40.7 ms
    eap(0.160, true, 2, 2, 25);
    eap(0.1724, false, 3, 2, std::nullopt); // and 12.4 ms
    const auto client = SessionSummary::describe(session.analyzer).clients.at(0);
    ASSERT_EQ(client.eap.size(), 1u);
    const auto& login = client.eap[0];
    EXPECT_EQ(login.outcome, "success");
    EXPECT_EQ(login.method, 25);
    EXPECT_EQ(login.identity, "id-hash");
    EXPECT_EQ(login.radiusMs, (std::vector<std::int64_t>{41, 12}));
    EXPECT_EQ(login.retransmissions, 0);
    EXPECT_EQ(login.unanswered, std::nullopt);
    EXPECT_EQ(client.aid, 5);
}

} // namespace
} // namespace veltrane
