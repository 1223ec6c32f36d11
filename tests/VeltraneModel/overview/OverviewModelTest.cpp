// The Overview model built whole from snapshots of sessions told as frames through the real
// analyzer, with live states set member by member as a live run publishes them.

#include "overview/OverviewModel.hpp"

#include "OverviewSessions.hpp"
#include "overview/WiresharkFilter.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::mac;
using testing::overviewMetadata;
using testing::overviewSnapshot;
using testing::storyAP1;
using testing::storyAP2;

// Passing nullptr means that no live run is attached, so the lock rows, the reconnect and the
// change of target all stay empty. The client and its addresses vanish with the metadata, while
// the BSSID, the channel and the network name survive because the analyzer took them from the
// frames.
TEST(OverviewModel, ARecordingWithoutMetadataOrMist) {
    const auto session = testing::healthySession(60);
    const auto snapshot = testing::withoutMetadata(overviewSnapshot(session, overviewMetadata(), true));
    const auto model = OverviewModel::build(snapshot, nullptr);
    EXPECT_EQ(model.client, std::nullopt);
    EXPECT_TRUE(model.clientAddresses.empty());
    EXPECT_TRUE(model.lock.empty());
    EXPECT_FALSE(model.canChangeTarget);
    EXPECT_EQ(model.reconnect, std::nullopt);
    EXPECT_FALSE(model.recording);
    EXPECT_TRUE(model.verdict.finished);
    EXPECT_TRUE(model.services.empty());
    EXPECT_EQ(model.notSeen, std::nullopt);
    EXPECT_EQ(model.bssid, "02:00:00:00:0a:01");
    // The name sits between the Unicode isolates U+2068 and U+2069, which keep a right-to-left
    // network name from reordering the rest of the line. An expected text without them would not
    // match.
    EXPECT_EQ(model.statusLine, "\u2068lab\u2069, 5 GHz ch 36");
    EXPECT_EQ(model.chips.front().text, "Recording incomplete: no session.json");
    EXPECT_TRUE(model.verdict.allGood);
    EXPECT_EQ(model.tiles.size(), 6u);
    // The snapshot's own time axis; without one the model makes it from the story.
    ASSERT_NE(snapshot.timeAxis, nullptr);
    // This compares pointers, not contents: the model must share the snapshot's axis object
    // instead of building a second one.
    EXPECT_EQ(model.timeAxis.axis, snapshot.timeAxis);
    auto bare = snapshot;
    bare.timeAxis.reset();
    // The story is set to an empty list, so the axis the model now has to build gets no lines.
    // That is why it differs from the snapshot's axis and equals one built from an empty line
    // list.
    bare.story = std::vector<StoryPhase>{};
    const auto axis = OverviewModel::build(bare, nullptr).timeAxis;
    EXPECT_NE(*axis, *model.timeAxis);
    EXPECT_EQ(*axis, TimeAxisModel::build(bare, {}));
    // Models are equal when their axes are, shared or not.
    bare.story = snapshot.story;
    const auto rebuilt = OverviewModel::build(bare, nullptr);
    // The two axes are separate objects here, yet the next check wants the models equal. Equality
    // of models must therefore compare the axes by content, or a rebuilt model would look changed
    // when nothing changed.
    EXPECT_NE(rebuilt.timeAxis.axis, model.timeAxis.axis);
    EXPECT_EQ(rebuilt, model);
    // The lambda joins the lines of all phases in story order, which shows what the snapshot's own
    // axis was built from: the whole story as one flat list, without the phase borders.
    EXPECT_EQ(*OverviewModel::build(snapshot, nullptr).timeAxis, TimeAxisModel::build(snapshot, [&] {
                  std::vector<StoryLine> lines;
                  for (const auto& phase : *snapshot.story) lines.insert(lines.end(), phase.lines.begin(), phase.lines.end());
                  return lines;
              }()));
    // The same arguments give the same model.
    EXPECT_EQ(OverviewModel::build(snapshot, nullptr), model);
}

// The address list falls back to the client's own address when the metadata holds no link
// addresses, so it has one entry for a client without several links.
TEST(OverviewModel, ClientAddressesAndProfile) {
    const auto session = testing::healthySession(60);
    const auto single = OverviewModel::build(overviewSnapshot(session, overviewMetadata(), true), nullptr);
    EXPECT_EQ(single.client, "02:00:00:00:00:c1");
    EXPECT_EQ(single.clientAddresses, std::vector<MACAddress>{testing::storyClient});
    EXPECT_TRUE(single.clientProfile.has_value());
    auto metadata = overviewMetadata();
    // Link addresses replace the client's own address instead of joining it: the expected list
    // holds c2 and c3 but not c1. Their order is that of the metadata.
    metadata.clients.front().linkAddresses = {mac("02:00:00:00:00:c2"), mac("02:00:00:00:00:c3")};
    const auto multi = OverviewModel::build(overviewSnapshot(session, metadata, true), nullptr);
    EXPECT_EQ(multi.clientAddresses, (std::vector<MACAddress>{mac("02:00:00:00:00:c2"), mac("02:00:00:00:00:c3")}));
}

TEST(OverviewModel, ADetachedRunKeepsItsLockRows) {
    const auto session = testing::healthySession(60);
    // The snapshot is built as unfinished and is reused for all three phases below, so each
    // difference between the models comes from the live state alone.
    const auto snapshot = overviewSnapshot(session, overviewMetadata(), false);
    auto live = testing::focusingRun();
    live.lock = LockProposal{};
    // Only capA gets a proposed lock, yet two lock rows are expected below, so the number of rows
    // does not follow the number of proposed locks.
    live.lock->capA = LockProposal::Lock(Radio::capA, storyAP1, ChannelInfo::make(Band::ghz5, 36, 80),
                                         LockProposal::Reason::Serving{});
    const auto focusing = OverviewModel::build(snapshot, &live);
    EXPECT_TRUE(focusing.recording);
    EXPECT_FALSE(focusing.verdict.finished);
    EXPECT_EQ(focusing.lock.size(), 2u);
    EXPECT_TRUE(focusing.canChangeTarget);
    EXPECT_EQ(focusing.statusLine, "");
    EXPECT_TRUE(focusing.reconnect.has_value());

    // Only the phase changes and the lock proposal stays in the live state. The model must read
    // Detached as finished although the snapshot itself was built as unfinished, and still show
    // the same rows.
    live.phase = LiveState::Phase::Detached{};
    const auto detached = OverviewModel::build(snapshot, &live);
    EXPECT_FALSE(detached.recording);
    EXPECT_TRUE(detached.verdict.finished);
    EXPECT_TRUE(detached.next.finished);
    EXPECT_EQ(detached.lock, focusing.lock);
    EXPECT_EQ(detached.lock.front().reason, "the client\u2019s BSS");

    live.phase = LiveState::Phase::Searching{};
    // The 14 of the sweep is the number that comes back in the status line as "14 channels".
    live.search = LiveSearch{50, 51, LiveSearch::Attempt::Sweep{14}, std::nullopt};
    const auto searching = OverviewModel::build(snapshot, &live);
    EXPECT_TRUE(searching.searching);
    EXPECT_EQ(searching.statusLine, "Searching: capA sweeping 14 channels.");
}

TEST(OverviewModel, TheAPsNameAndTheStatusLineBeforeAJoin) {
    const auto session = testing::healthySession(60);
    auto metadata = overviewMetadata();
    // An AP name from the metadata takes the place of the network name in the status line: "Hall"
    // appears where the other tests read "lab".
    metadata.aps = std::vector<SessionMetadata::AP>{{storyAP1, "Hall", std::nullopt, std::nullopt}};
    const auto named = OverviewModel::build(overviewSnapshot(session, metadata, true), nullptr);
    EXPECT_EQ(named.apName, "Hall");
    EXPECT_EQ(named.statusLine, "\u2068Hall\u2069, 5 GHz ch 36");

    // Beacons only: the discovered BSS names the network and its channel.
    testing::SessionTraffic beacons;
    beacons.beacons(0, 10, -50, -65);
    const auto unjoined = overviewSnapshot(beacons, overviewMetadata(), false);
    // Without this check the status line could come from a link, and the lines below would prove
    // nothing about the discovered BSS.
    ASSERT_TRUE(unjoined.links.empty());
    auto live = testing::focusingRun();
    live.phase = LiveState::Phase::Discovering{};
    EXPECT_EQ(OverviewModel::build(unjoined, &live).statusLine, "");
    // Beacons alone left the status line empty a moment ago. Setting the discovered BSS is what
    // picks the network whose name and channel are shown.
    live.discovered = storyAP2;
    EXPECT_EQ(OverviewModel::build(unjoined, &live).statusLine, "\u2068lab\u2069, 5 GHz ch 36");
}

TEST(OverviewModel, LinkChannelsOfOneAndOfThreeLinks) {
    const auto session = testing::healthySession(60);
    auto snapshot = overviewSnapshot(session, overviewMetadata(), true);
    ASSERT_EQ(snapshot.links.size(), 1u);
    // A single link leaves the list empty, since the status line already names its channel.
    EXPECT_TRUE(OverviewModel::build(snapshot, nullptr).linkChannels.empty());
    auto second = snapshot.links.front();
    second.channel = ChannelInfo::make(Band::ghz6, 37, 320);
    second.linkID = 1;
    auto third = second;
    // The link without a channel is put between the other two on purpose. It must be skipped
    // without leaving an empty entry or a stray "and" in the status line.
    third.channel.reset();
    third.linkID = 2;
    snapshot.links.push_back(third);
    snapshot.links.push_back(second);
    const auto model = OverviewModel::build(snapshot, nullptr);
    EXPECT_EQ(model.linkChannels, (std::vector<std::string>{"5 GHz ch 36", "6 GHz ch 37"}));
    EXPECT_EQ(model.statusLine, "\u2068lab\u2069, 5 GHz ch 36 and 6 GHz ch 37");
}

TEST(OverviewModel, TheLatestTwentyEvents) {
    const auto session = testing::healthySession(60);
    auto snapshot = overviewSnapshot(session, overviewMetadata(), true);
    std::vector<StoryPhase> story(2);
    for (int i = 1; i <= 25; ++i) {
        StoryLine line;
        line.id = i;
        line.time = 1000 + i;
        line.text = "Line " + std::to_string(i);
        story[i <= 10 ? 0 : 1].lines.push_back(line);
    }
    // A repeat of line 25 within a minute merges into it.
    auto repeat = story[1].lines.back();
    repeat.id = 26;
    repeat.time += 5;
    story[1].lines.push_back(repeat);
    snapshot.story = story;
    const auto events = OverviewModel::build(snapshot, nullptr).latestEvents;
    ASSERT_EQ(events.size(), 20u);
    EXPECT_EQ(events.front().text, "Line 6");
    EXPECT_EQ(events.back().text, "Line 25");
}

TEST(OverviewModel, NotSeenFromThirtySeconds) {
    const auto session = testing::healthySession(60);
    auto snapshot = overviewSnapshot(session, overviewMetadata(), false);
    // Both dereferences need a session in which the client was heard, which the healthy one
    // provides. The silence is measured from this moment to the snapshot's now, so the test moves
    // now instead of adding frames.
    const double last = *snapshot.analyzer->client->lastCounted();
    auto live = testing::focusingRun();
    snapshot.now = last + 29.9;
    EXPECT_EQ(OverviewModel::build(snapshot, &live).notSeen, std::nullopt);
    snapshot.now = last + 30;
    const auto notSeen = OverviewModel::build(snapshot, &live).notSeen;
    ASSERT_TRUE(notSeen);
    EXPECT_NEAR(*notSeen, 30, 1e-9);
    // The silence is still 30 s here, but it is reported neither while discovering nor without a
    // live run.
    live.phase = LiveState::Phase::Discovering{};
    EXPECT_EQ(OverviewModel::build(snapshot, &live).notSeen, std::nullopt);
    EXPECT_EQ(OverviewModel::build(snapshot, nullptr).notSeen, std::nullopt);
}

TEST(OverviewModel, RoamedFromPastTheCurrentAPsOtherLink) {
    const MACAddress storyAP3 = mac("02:00:00:00:0b:03");
    testing::SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    s.beacon(0.2, storyAP3, -60);
    s.join(1, storyAP1);
    s.traffic(2, 20);
    s.join(21, storyAP2);
    s.join(41, storyAP3);
    // AP2 and AP3 are two links of one AP MLD.
    s.analyzer.table.noteMLD(storyAP2, mac("0e:00:00:00:00:01"), 0);
    s.analyzer.table.noteMLD(storyAP3, mac("0e:00:00:00:00:01"), 1);
    const auto snapshot = overviewSnapshot(s, overviewMetadata(), true);
    const auto spans = snapshot.analyzer->client->servingSpans();
    // The span on AP2 has to exist, or stepping over it would go untested. Going back from AP3 the
    // model passes AP2, which shares its MLD, and names AP1, the last BSS of a different AP.
    ASSERT_GE(spans.size(), 3u);
    ASSERT_EQ(snapshot.links.front().bssid, storyAP3);
    EXPECT_EQ(OverviewModel::build(snapshot, nullptr).roamedFrom, "02:00:00:00:0a:01");
    // The shared MLD does not widen this list: AP2 belongs to the same AP but has no current link,
    // so AP3 stands alone.
    EXPECT_EQ(OverviewModel::currentBSSIDs(snapshot), std::vector<MACAddress>{storyAP3});
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// Wrong password twice, then nothing: the client never gets on.
testing::SessionTraffic refusedSession() {
    testing::SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    // The 0 in the first place makes the attempts end as a wrong password; the verdict tests pass
    // 17 there and get a refused association instead.
    s.joinAttempts(0, 2, false);
    return s;
}

TEST(OverviewSummary, OfAFinishedRecordingAndOfALiveSession) {
    const auto s = refusedSession();
    // The added text must begin with a comma because it is pasted into the JSON object just before
    // its closing brace.
    const auto finished = OverviewModel::build(overviewSnapshot(s, overviewMetadata(R"(, "ended": 200)"), true), nullptr);
    const std::string recorded = WiresharkFilter::summary(finished);
    // The clock is in UTC and the session starts at 0, so 00:01:26 is second 86. The recorded and
    // the running summary share this text and differ in their last sentence alone.
    const std::string findings = "Client 02:00:00:00:00:c1\n"
                                 "Most likely: On the client side.\n"
                                 "Wrong password\n"
                                 "Findings:\n"
                                 "1. Login failed, 00:01:26 (Client): Wrong password\n";
    EXPECT_EQ(recorded, findings + "Recording complete.");
    const auto live = testing::focusingRun();
    const std::string running =
        WiresharkFilter::summary(OverviewModel::build(overviewSnapshot(s, overviewMetadata(), false), &live));
    EXPECT_EQ(running, findings + "Ready to stop.");

    // The user's locale changes nothing.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // Constructing a named locale throws when the system lacks it, so the check above skips
        // this part on such machines. Both the C and the C++ locale are switched, as formatting
        // code may consult either.
        std::locale::global(std::locale("de_DE.UTF-8"));
        const auto german = WiresharkFilter::summary(finished);
        // Both locales are put back before the comparison, so that later tests in the same process
        // run under the classic one.
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(german, recorded);
    }
}

} // namespace
} // namespace veltrane
