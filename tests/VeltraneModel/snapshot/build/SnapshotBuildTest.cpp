// Snapshot builds over sessions told as frames through the real session analyzer, with metadata
// and Mist data read from their stored text.

#include "snapshot/build/SnapshotBuild.hpp"

#include "overview/story/Story.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/engine/WindowScan.hpp"
#include "mist/MistDeviceStats.hpp"
#include "sensor/CaptureStatus.hpp"

#include "../SeriesStory.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::bits;
using testing::networkSession;
using testing::SeriesStory;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;

SessionMetadata metadataOf(const std::string& text) { return nlohmann::json::parse(text).get<SessionMetadata>(); }

// A session.json of the story's client with the given extra members (JSON text, leading comma).
SessionMetadata storyMetadata(const std::string& extra = {}) {
    return metadataOf(R"({"started": 1000, "clients": [{"role": "client", "address": "02:00:00:00:00:c1",
        "linkAddresses": []}], "clock": {"measurements": []}, "tunes": [], "captures": [], "configuration": {})" +
                      extra + "}");
}

MistState mistState() {
    MistClientSummary client;
    client.mac = storyClient;
    return MistState(MistSite{"site-1", "Lab"}, client);
}

std::int64_t mistRows(const SessionSnapshot& snapshot) {
    return std::count_if(snapshot.timeline->begin(), snapshot.timeline->end(),
                         [](const TimelineEntry& entry) { return entry.source == TimelineEntry::Source::mist; });
}

TEST(SnapshotBuild, TheLiveTimeBaseComesFromTheRadiosElseFromTheMetadata) {
    const SessionAnalyzer empty(std::set<MACAddress>{storyClient}, std::nullopt);
    const auto measured = metadataOf(R"({"started": 1000, "clients": [], "clock": {"measurements": [
        {"offset": 2.5, "uncertainty": 0.01, "measuredAt": 1000},
        {"offset": 7, "uncertainty": 0.01, "measuredAt": 1100}]}, "tunes": [], "captures": [], "configuration": {}})");
    EXPECT_EQ(SnapshotBuild::timeBase(empty, measured), std::make_pair(1002.5, 1002.5));
    EXPECT_EQ(SnapshotBuild::timeBase(empty, storyMetadata()), std::make_pair(1000.0, 1000.0));
    const auto none = SnapshotBuild::live(empty, measured, HintConfiguration::defaults(), std::nullopt,
                                          WindowSelection::whole(), false);
    EXPECT_EQ(none.start, 1002.5);
    EXPECT_EQ(none.now, 1002.5);
    EXPECT_TRUE(none.running());

    SeriesStory story;
    story.beacon(10, storyAP1, -50);
    story.add(testing::FrameBuilder::beacon(storyAP1, testing::networkElements()).time(50), Radio::capA);
    story.add(testing::FrameBuilder::beacon(storyAP2, testing::networkElements()).time(5), Radio::capB);
    story.add(testing::FrameBuilder::beacon(storyAP2, testing::networkElements()).time(40), Radio::capB);
    EXPECT_EQ(SnapshotBuild::timeBase(story.analyzer, measured), std::make_pair(5.0, 50.0));

    // A trailing minute reaches back to the start; its snapshot judges the whole session beside it.
    const auto trailing = SnapshotBuild::live(story.analyzer, storyMetadata(), HintConfiguration::defaults(),
                                              std::nullopt, WindowSelection::trailing(60), false);
    EXPECT_EQ(trailing.window, (TimeWindow{5, 50}));
    ASSERT_TRUE(trailing.whole());
    EXPECT_FALSE(trailing.whole()->facts.window);
    EXPECT_EQ(trailing.windowGrades, trailing.whole()->report.windowGrades);
    const auto whole = SnapshotBuild::live(story.analyzer, storyMetadata(), HintConfiguration::defaults(),
                                           std::nullopt, WindowSelection::whole(), false);
    EXPECT_FALSE(whole.window);
    EXPECT_FALSE(whole.whole());
    EXPECT_EQ(whole.windowGrades, whole.report->windowGrades);
}

// A Mist series with one sample, one AP read and one AP event a second before the sensor's `now`
// on the Mac's clock and one each a second after it.
MistSeries mistAround(double macNow) {
    const std::string text = fmt::format(R"({{
        "samples": [{{"time": {0}, "events": [{{"type": "ASSOC", "timestamp": {0}}}]}},
                    {{"time": {1}, "events": [{{"type": "DEAUTH", "timestamp": {1}}}]}}],
        "apReads": [{{"time": {0}, "radios": [], "ports": []}}, {{"time": {1}, "radios": [], "ports": []}}],
        "apEvents": [{{"seen": {0}, "time": {0}, "ap": "02:00:00:00:0a:01", "kind": "restarted"}},
                     {{"seen": {1}, "time": {1}, "ap": "02:00:00:00:0a:01", "kind": "restarted"}}]}})",
                                         macNow - 1, macNow + 1);
    return MistSeries::decoded(text);
}

TEST(SnapshotBuild, ARunningBuildCutsTheMistSeriesAtNowsMacTimeAndAFinishedOneKeepsIt) {
    auto story = networkSession();
    const auto metadata = storyMetadata(R"(, "clock": {"measurements": [{"offset": 0.25, "uncertainty": 0.01,
        "measuredAt": 0}]})");
    const auto [start, now] = SnapshotBuild::timeBase(story.analyzer, metadata);
    const auto series = mistAround(now - 0.25);
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished);
        const auto snapshot = SnapshotBuild::build(story.analyzer, metadata, HintConfiguration::defaults(),
                                                   std::nullopt, series, std::nullopt, start, now, finished, !finished);
        ASSERT_TRUE(*snapshot.mistSeries);
        const auto& kept = **snapshot.mistSeries;
        const std::size_t expected = finished ? 2 : 1;
        EXPECT_EQ(kept.samples.size(), expected);
        EXPECT_EQ(kept.apReads->size(), expected);
        EXPECT_EQ(kept.apEvents->size(), expected);
        EXPECT_EQ(kept.allEvents().size(), expected);
        EXPECT_EQ(mistRows(snapshot) > 0, true);
    }

    // A Mist state's own events stand uncut while its series is cut; the finished timeline ends at
    // now and leaves out what came later, the running one keeps it.
    auto state = mistState();
    state.series = series;
    state.events = series.allEvents();
    const auto running = SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), state,
                                             WindowSelection::whole(), false);
    const auto finished = SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), state,
                                              WindowSelection::whole(), true);
    EXPECT_EQ((*running.mistSeries)->samples.size(), 1u);
    EXPECT_EQ((*finished.mistSeries)->samples.size(), 2u);
    EXPECT_EQ(mistRows(running), mistRows(finished) + 1);

    // Through a running session's scan, its builds over one Mist state share one cut, cut alike.
    WindowScan scan;
    const auto first = SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), state,
                                           WindowSelection::whole(), false, &scan);
    const auto second = SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), state,
                                            WindowSelection::whole(), false, &scan);
    EXPECT_EQ(**first.mistSeries, **running.mistSeries);
    EXPECT_TRUE(second.mistSeries.sharesBoxWith(first.mistSeries));
    EXPECT_EQ(mistRows(second), mistRows(running));
    // Sharing the prepared series and the state's events changes nothing a build without a scan
    // finds or shows.
    for (const auto* shared : {&first, &second}) {
        EXPECT_EQ(*shared->report, *running.report);
        EXPECT_EQ(*shared->timeline, *running.timeline);
        EXPECT_EQ(*shared->story, *running.story);
    }
}

// A running session's builds through one scan share its cut of the series with their facts and
// keep the words of the Mist rows for the next build. As the state moves on (a poll adds an event,
// a late one lands among the earlier ones, and an event comes again with its stamp and other words)
// every build shows what a build without the scan shows, and an earlier snapshot still reads the
// cut it was built over.
TEST(SnapshotBuild, BuildsThroughAScanShareMistDataYetShowWhatAFreshBuildShows) {
    auto story = networkSession();
    const auto metadata = storyMetadata(R"(, "clock": {"measurements": [{"offset": 0.25, "uncertainty": 0.01,
        "measuredAt": 0}]})");
    const auto [start, now] = SnapshotBuild::timeBase(story.analyzer, metadata);
    const double mac = now - 0.25;
    const auto poll = [](double time, const std::string& type, const std::string& more) {
        return fmt::format(R"({{"time": {0}, "events": [{{"type": "{1}", "timestamp": {0}, "band": "5",
            "channel": 36{2}}}]}})",
                           time, type, more);
    };
    const auto stateOf = [](const std::vector<std::string>& polls) {
        std::string text = R"({"samples": [)";
        for (std::size_t i = 0; i < polls.size(); ++i) text += (i ? ", " : "") + polls[i];
        const auto series = MistSeries::decoded(text + "]}");
        auto state = mistState();
        state.series = series;
        state.events = MistState::orderedEvents(series.allEvents());
        return state;
    };
    const auto early = poll(mac - 20, "CLIENT_DNS_OK", R"(, "ssid": "Office", "text": "first")");
    const auto later = poll(mac + 5, "CLIENT_IP_ASSIGNED", R"(, "ssid": "Office")"); // after now: the cut leaves it out
    const std::vector<MistState> states{
        stateOf({early, poll(mac - 10, "CLIENT_AUTHORIZED", R"(, "ssid": "Office")"), later}),
        stateOf({early, poll(mac - 10, "CLIENT_AUTHORIZED", R"(, "ssid": "Guest", "text": "again")"),
                 poll(mac - 2, "CLIENT_DEAUTHENTICATED", R"(, "reason_code": 3)"),
                 // Polled a second before now, stamped before the two polls above: it lands among them.
                 fmt::format(R"({{"time": {}, "events": [{{"type": "CLIENT_DHCP_STUCK", "timestamp": {},
                     "ssid": "Office"}}]}})",
                             mac - 1, mac - 15),
                 later}),
    };

    for (const auto& selection : {WindowSelection::whole(), WindowSelection::trailing(10)}) {
        SCOPED_TRACE(selection.window(start, now).has_value());
        WindowScan scan;
        const auto build = [&](const MistState& state, WindowScan* through) {
            return SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), state, selection,
                                       false, through);
        };
        std::vector<SessionSnapshot> made;
        for (const auto& state : {states[0], states[1], states[1]}) made.push_back(build(state, &scan));
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& shared = made[i];
            const auto fresh = build(states[std::min<std::size_t>(i, 1)], nullptr);
            EXPECT_EQ(*shared.timeline, *fresh.timeline);
            EXPECT_EQ(*shared.story, *fresh.story);
            EXPECT_EQ(*shared.report, *fresh.report);
            EXPECT_EQ(*shared.facts, *fresh.facts);
            EXPECT_EQ(shared.wholeFacts(), fresh.wholeFacts());
            // The whole session's facts hold the snapshot's own cut, not a copy of it.
            ASSERT_TRUE(shared.wholeFacts().mistSeries);
            EXPECT_EQ(shared.wholeFacts().mistSeries.get(), &**shared.mistSeries);
        }
        EXPECT_EQ(made[0].wholeFacts().mistSeries->allEvents().size(), 2u);
        EXPECT_EQ(made[1].wholeFacts().mistSeries->allEvents().size(), 4u);
        const auto texts = [](const SessionSnapshot& snapshot) {
            std::vector<std::string> out;
            for (const auto& entry : *snapshot.timeline)
                if (entry.source == TimelineEntry::Source::mist) out.push_back(entry.title.str() + " | " + entry.detail.str());
            return out;
        };
        // The second state's words, not the first's, for the event that came again.
        EXPECT_NE(texts(made[1]), texts(made[0]));
        EXPECT_EQ(texts(made[2]), texts(made[1]));
    }
}

// The AP events' rows of builds through one scan read as a fresh build's, poll after poll: the words
// kept for one series are never handed to another, even for an event at the same time.
TEST(SnapshotBuild, APEventRowsThroughAScanReadAsAFreshBuildsPollAfterPoll) {
    auto story = networkSession();
    const auto metadata = storyMetadata();
    const auto [start, now] = SnapshotBuild::timeBase(story.analyzer, metadata);
    const auto event = [&](double after, MistAPEvent::Kind kind, std::optional<std::string> port) {
        MistAPEvent e;
        e.time = start + after;
        e.seen = start + after;
        e.ap = storyAP1;
        e.kind = kind;
        e.port = std::move(port);
        return e;
    };
    const auto stateOf = [](std::vector<MistAPEvent> events) {
        auto state = mistState();
        state.series.mutate().apEvents = std::move(events);
        return state;
    };
    using K = MistAPEvent::Kind;
    const auto first = stateOf({event(1, K::portDown, "eth0"), event(2, K::portUp, "eth0"), event(3, K::cloudLost, {})});
    // The next poll: the port event at 1 s now names another port, and the cloud came back.
    const auto second = stateOf({event(1, K::portDown, "eth1"), event(2, K::portUp, "eth0"),
                                 event(3, K::cloudLost, {}), event(4, K::cloudBack, {})});
    const auto apRows = [](const SessionSnapshot& snapshot) {
        std::vector<std::string> out;
        for (const auto& entry : *snapshot.timeline)
            if (entry.raw.str().starts_with("mist ap event"))
                out.push_back(entry.title.str() + " | " + entry.detail.str() + " | " + entry.raw.str());
        return out;
    };
    WindowScan scan;
    const std::vector<std::pair<const MistState*, std::size_t>> steps{{&first, 3}, {&second, 4}, {&second, 4},
                                                                      {&first, 3}};
    std::vector<std::vector<std::string>> seen;
    for (const auto& [state, rows] : steps) {
        SCOPED_TRACE(seen.size());
        const auto build = [&](WindowScan* through) {
            return SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), *state,
                                       WindowSelection::whole(), false, through);
        };
        const auto shared = build(&scan);
        const auto fresh = build(nullptr);
        EXPECT_EQ(*shared.timeline, *fresh.timeline);
        EXPECT_EQ(apRows(shared).size(), rows);
        seen.push_back(apRows(shared));
    }
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_EQ(seen[3], seen[0]);
}

// A running session's builds extend the History of their scan's last build, made from an older copy
// of the session that shares its past buckets, and resume the chart series' walk over the buckets:
// what they find and draw is what a build collecting the whole session afresh finds and draws, for
// the whole session and for a judged window alike, the client's uplink heard and then silent, and
// with frames counted late into seconds just past and long past.
TEST(SnapshotBuild, ABuildExtendingItsScansHistoryFindsWhatAFreshOneFinds) {
    SeriesStory s;
    s.join(10.0, storyAP1);
    WindowScan scan;
    // Beside the scan that builds both, one that builds only the whole session and one only the
    // window, so that each resumes a walk made as it is built (a walk of the other kind is not).
    WindowScan wholeScan;
    WindowScan windowScan;
    std::int64_t downlink = 100;
    std::int64_t uplink = 500;
    for (int k = 5; k < 260; ++k) {
        // Late: into a second the last walk's marks still hold, and into one long before them.
        if (k == 120 || k == 200) {
            const double late = k - (k == 120 ? 7.5 : 60.5);
            downlink = s.acknowledgedBursts(late, storyAP1, downlink, 2);
            s.add(s.qos(late + 0.2, storyAP1, true, downlink++, 7, 2).signal(-70).chainSignal(0, -71));
        }
        s.beacon(k + 0.0, storyAP1, -50 - k % 7);
        s.beacon(k + 0.01, storyAP2, -60);
        if (k > 10 && k % 13 != 0) downlink = s.acknowledgedBursts(k + 0.1, storyAP1, downlink, 3);
        if (k > 10 && k < 150) {
            for (int i = 0; i < 4; ++i)
                s.add(s.qos(k + 0.6 + 0.01 * i, storyAP1, false, uplink++, 5, 1, 40)
                          .frequency(5180)
                          .signal(-55 - (k + i) % 9));
            s.blockAck(k + 0.7, storyAP1, false, uplink - 4, bits({0, 1, 3}));
        }
        if (k % 20 != 19) continue;
        for (const auto& window :
             {std::optional<TimeWindow>{}, std::optional<TimeWindow>(TimeWindow{k - 20.0, k + 1.0})}) {
            SCOPED_TRACE(fmt::format("at {} s, {}", k, window ? "a window" : "the whole session"));
            const auto extended = SnapshotBuild::build(s.analyzer, std::nullopt, HintConfiguration::defaults(),
                                                       std::nullopt, std::nullopt, window, 5.0, k + 1.0, false, true,
                                                       &scan);
            WindowScan fresh;
            const auto collected = SnapshotBuild::build(s.analyzer, std::nullopt, HintConfiguration::defaults(),
                                                        std::nullopt, std::nullopt, window, 5.0, k + 1.0, false,
                                                        true, &fresh);
            EXPECT_EQ(*extended.facts, *collected.facts);
            EXPECT_EQ(extended.wholeFacts(), collected.wholeFacts());
            EXPECT_EQ(*extended.report, *collected.report);
            EXPECT_EQ(extended.windowGrades, collected.windowGrades);
            // The series compared draw the link: delivery, airtime and the AP's frames.
            ASSERT_FALSE(collected.series->blockAckSuccess.empty());
            ASSERT_FALSE(collected.series->airtime.empty());
            ASSERT_FALSE(collected.series->apFrames.empty());
            EXPECT_EQ(*extended.series, *collected.series);
            const auto resumed = SnapshotBuild::build(s.analyzer, std::nullopt, HintConfiguration::defaults(),
                                                      std::nullopt, std::nullopt, window, 5.0, k + 1.0, false, true,
                                                      window ? &windowScan : &wholeScan);
            EXPECT_EQ(*resumed.series, *collected.series);
            EXPECT_EQ(*resumed.report, *collected.report);
            const auto unscanned = SnapshotBuild::build(s.analyzer, std::nullopt, HintConfiguration::defaults(),
                                                        std::nullopt, std::nullopt, window, 5.0, k + 1.0, false,
                                                        true);
            EXPECT_EQ(*unscanned.series, *collected.series);
        }
    }
    // The scan kept a History for the builds to extend, so the comparisons above went through it.
    EXPECT_TRUE(scan.lastHistory());
}

TEST(SnapshotBuild, ATimelineMadeAfterTheShownOneNamesItAndWhatBothBeginWith) {
    const auto story = networkSession();
    const auto metadata = storyMetadata();
    const auto build = [&](std::optional<SnapshotBuild::ShownTimeline> shown) {
        return SnapshotBuild::live(story.analyzer, metadata, HintConfiguration::defaults(), std::nullopt,
                                   WindowSelection::whole(), false, nullptr, std::move(shown));
    };
    const auto first = build(std::nullopt);
    ASSERT_GT(first.timeline->size(), 4u);
    ASSERT_NE(first.timelineChange.generation, 0u);
    EXPECT_EQ(first.timelineChange.after, 0u);
    const auto other = build(std::nullopt);
    EXPECT_NE(other.timelineChange.generation, first.timelineChange.generation) << "every timeline its own";

    // The same entries: the shown box and generation again.
    const auto same = build(SnapshotBuild::ShownTimeline{first.timeline, first.timelineChange});
    EXPECT_TRUE(same.timeline.sharesBoxWith(first.timeline));
    EXPECT_EQ(same.timelineChange, first.timelineChange);
    const auto rejudged = SnapshotBuild::rejudged(WindowSelection::whole(), same);
    EXPECT_TRUE(rejudged.timeline.sharesBoxWith(first.timeline)) << "judged again, the entries stay";

    // A shown timeline one entry shorter, or told otherwise at its fourth entry: what both begin with.
    const std::size_t size = first.timeline->size();
    auto shorter = *first.timeline;
    shorter.pop_back();
    auto otherwise = *first.timeline;
    otherwise[3].detail += " (told otherwise)";
    for (const auto& [entries, kept] : {std::pair{shorter, size - 1}, std::pair{otherwise, std::size_t{3}}}) {
        SCOPED_TRACE(kept);
        const SessionSnapshot::TimelineChange shownChange{77, 0, 0};
        const auto next = build(SnapshotBuild::ShownTimeline{entries, shownChange});
        EXPECT_EQ(*next.timeline, *first.timeline);
        EXPECT_NE(next.timelineChange.generation, 0u);
        EXPECT_NE(next.timelineChange.generation, 77u);
        EXPECT_EQ(next.timelineChange.after, 77u);
        EXPECT_EQ(next.timelineChange.kept, kept);
    }
    // A shown timeline of no known generation is not compared with.
    const auto unknown = build(SnapshotBuild::ShownTimeline{first.timeline, {}});
    EXPECT_FALSE(unknown.timeline.sharesBoxWith(first.timeline));
    EXPECT_EQ(unknown.timelineChange.after, 0u);
}

TEST(SnapshotBuild, TheRecentClientSignalNeedsAWholeWindowOfTheClientWhileRunning) {
    auto configuration = HintConfiguration::defaults();
    configuration.windowLength = 30;
    // The client's first frame is its join at 10 s; a beacon puts now at 39 or 40 s.
    for (const double last : {39.0, 40.0}) {
        SCOPED_TRACE(last);
        auto story = networkSession();
        story.beacon(last, storyAP1, -50);
        ASSERT_EQ(story.analyzer.client->summary().firstTime, 10.0);
        const auto running = SnapshotBuild::live(story.analyzer, storyMetadata(), configuration, std::nullopt,
                                                 WindowSelection::whole(), false);
        const auto finished = SnapshotBuild::live(story.analyzer, storyMetadata(), configuration, std::nullopt,
                                                  WindowSelection::whole(), true);
        EXPECT_EQ(running.now, last);
        EXPECT_FALSE(finished.recentClientSignal);
        if (last < 40) {
            EXPECT_FALSE(running.recentClientSignal);
            continue;
        }
        // The client's uplink at its default −55 dBm on AP2's channel (it roamed there at 20 s).
        ASSERT_TRUE(running.recentClientSignal);
        EXPECT_DOUBLE_EQ(*running.recentClientSignal, -55 + story.analyzer.configuration.rssiOffsetFor(Band::ghz5));
    }
}

TEST(SnapshotBuild, APNamesComeFromTheSiteListElseFromASmallEnoughMistSite) {
    auto story = networkSession();
    MistDeviceStats device;
    device.name = "Mist's AP2";
    device.mac = storyAP2;
    const auto withAPs = R"(, "aps": [{"bssid": "02:00:00:00:0a:01", "name": "Hall"}])";
    const auto siteAPs = R"(, "siteAPs": [{"bssid": "02:00:00:00:0b:02", "name": "Site's AP2"}])";
    struct Case {
        const char* name;
        std::string extra;
        std::size_t devices;
        std::optional<std::string> ap2;
    };
    const std::vector<Case> cases{
        {"the site list over Mist's devices", std::string(withAPs) + siteAPs, 1, "Site's AP2"},
        {"Mist's devices without a site list", withAPs, 1, "Mist's AP2"},
        {"a site of 1000 devices names nothing", withAPs, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = mistState();
        state.aps.mutate().assign(c.devices, device);
        const auto snapshot = SnapshotBuild::live(story.analyzer, storyMetadata(c.extra), HintConfiguration::defaults(),
                                                  state, WindowSelection::whole(), true);
        EXPECT_EQ(snapshot.apNames->name(storyAP1), "Hall");
        EXPECT_EQ(snapshot.apNames->name(storyAP2), c.ap2);
        // The story is told from the finished snapshot: the join and the roam.
        EXPECT_FALSE(snapshot.story->empty());
        EXPECT_EQ(*snapshot.story, Story::build(snapshot));
    }
}

// A running session's builds through one scan name its APs from the lists of each build, whichever
// of them changed since the build before.
TEST(SnapshotBuild, APNamesThroughAScanFollowTheRecordedListsAndTheMistSite) {
    auto story = networkSession();
    const auto withAPs = storyMetadata(R"(, "aps": [{"bssid": "02:00:00:00:0a:01", "name": "Hall"}])");
    const auto withSite = storyMetadata(R"(, "aps": [{"bssid": "02:00:00:00:0a:01", "name": "Hall"}],
        "siteAPs": [{"bssid": "02:00:00:00:0b:02", "name": "Site's AP2"}])");
    const auto renamedHall = storyMetadata(R"(, "aps": [{"bssid": "02:00:00:00:0a:01", "name": "Lobby"}])");
    const auto siteOf = [](const std::string& name, std::size_t count) {
        MistDeviceStats device;
        device.name = name;
        device.mac = storyAP2;
        auto state = mistState();
        state.aps.mutate().assign(count, device);
        return state;
    };
    const auto mist = siteOf("Mist's AP2", 1);
    // The same list of devices, changed through a copy of the state: the change must be seen.
    auto renamed = mist;
    renamed.aps.mutate().front().name = "Renamed AP2";
    struct Step {
        const char* name;
        const SessionMetadata& metadata;
        std::optional<MistState> state;
        std::optional<std::string> ap1, ap2;
    };
    const std::vector<Step> steps{
        {"the site list", withSite, mist, "Hall", "Site's AP2"},
        {"the site list dropped", withAPs, mist, "Hall", "Mist's AP2"},
        {"the same again", withAPs, mist, "Hall", "Mist's AP2"},
        {"a Mist device renamed", withAPs, renamed, "Hall", "Renamed AP2"},
        {"a recorded AP renamed", renamedHall, renamed, "Lobby", "Renamed AP2"},
        {"a site too large to name", renamedHall, siteOf("Mist's AP2", 1000), "Lobby", std::nullopt},
        {"no Mist state", renamedHall, std::nullopt, "Lobby", std::nullopt},
        {"the first devices again", withAPs, mist, "Hall", "Mist's AP2"},
    };
    WindowScan scan;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto snapshot = SnapshotBuild::live(story.analyzer, step.metadata, HintConfiguration::defaults(),
                                                  step.state, WindowSelection::whole(), false, &scan);
        EXPECT_EQ(snapshot.apNames->name(storyAP1), step.ap1);
        EXPECT_EQ(snapshot.apNames->name(storyAP2), step.ap2);
    }
}

TEST(SnapshotBuild, CaptureTargetsAreTheRecordedTargetsElseTheFilteredAddresses) {
    const auto capture = [](const char* kind, const char* filter, const char* target = nullptr) {
        std::string text = fmt::format(R"({{"radio": "capA", "kind": "{}", "filter": "{}", "started": 1000)", kind, filter);
        if (target) text += fmt::format(R"(, "target": "{}")", target);
        return text + "}";
    };
    const auto metadata = [](const std::vector<std::string>& captures) {
        std::string list;
        for (const auto& c : captures) list += (list.empty() ? "" : ",") + c;
        return storyMetadata(R"(, "captures": [)" + list + "]");
    };
    const auto a = testing::mac("02:00:00:00:0a:01");
    const auto b = testing::mac("02:00:00:00:0b:02");
    const auto c = testing::mac("02:00:00:00:0c:03");
    struct Case {
        const char* name;
        std::optional<SessionMetadata> metadata;
        Series::Targets targets;
    };
    const std::vector<Case> cases{
        {"no metadata", std::nullopt, {}},
        {"targets even where the filters name others",
         metadata({capture("focus", "wlan addr2 02:00:00:00:0c:03", "02:00:00:00:0a:01"),
                   capture("reconnect", "wlan addr2 02:00:00:00:0c:03"), capture("focus", "", "02:00:00:00:0b:02")}),
         {{a, b}, true}},
        {"without targets, the addresses after addr2 of focus and reconnect captures",
         metadata({capture("focus", "wlan addr2 02:00:00:00:0a:01 or wlan addr2 02:00:00:00:0b:02"),
                   capture("reconnect", "wlan addr2 02:00:00:00:0c:03"), capture("discovery", "wlan addr2 02:00:00:00:0d:04")}),
         {{a, b, c}, false}},
        {"a filter with no address after the word", metadata({capture("focus", "wlan addr2 type mgt")}), {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SnapshotBuild::captureTargets(k.metadata), k.targets);
    }
}

TEST(SnapshotBuild, RadiosAreListedByFramesStatisticsOrTuneAndLockOnTheLastTune) {
    SessionAnalyzer analyzer(std::set<MACAddress>{storyClient}, std::nullopt);
    analyzer.addStatus(CaptureStatus::parse("stats ts=1001 recv=200 drop=3 written=197 run=1"), Radio::capA, 1);
    // capA's later tune in the list is its lock, though its time is earlier; capB has its tune alone.
    const auto metadata = storyMetadata(R"(, "tunes": [
        {"time": 1005, "radio": "capA", "primaryMHz": 5180, "widthMHz": 80},
        {"time": 1001, "radio": "capA", "primaryMHz": 5500, "widthMHz": 40},
        {"time": 1002, "radio": "capB", "primaryMHz": 2412, "widthMHz": 20}])");
    const auto radios = SessionSnapshot::radioQualities(analyzer, metadata);
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0].radio, Radio::capA);
    EXPECT_EQ(radios[0].received, 200);
    EXPECT_EQ(radios[0].interfaceDropped, std::nullopt);
    EXPECT_DOUBLE_EQ(*radios[0].dropFraction, 0.015);
    EXPECT_EQ(radios[0].lock->primaryMHz, 5500);
    EXPECT_EQ(radios[1].radio, Radio::capB);
    EXPECT_EQ(radios[1].frames, 0);
    EXPECT_EQ(radios[1].received, std::nullopt);
    EXPECT_EQ(radios[1].dropFraction, std::nullopt);
    EXPECT_EQ(radios[1].lock->primaryMHz, 2412);
    // Nothing at all of a radio leaves it out.
    EXPECT_TRUE(SessionSnapshot::radioQualities(SessionAnalyzer(std::nullopt, std::nullopt), storyMetadata()).empty());
    analyzer.addStatus(CaptureStatus::parse("stats ts=1002 recv=0 drop=0 written=0 run=1"), Radio::capB, 1);
    EXPECT_EQ(RadioQuality::of(Radio::capB, analyzer, std::nullopt)->dropFraction, std::nullopt);
}

TEST(SnapshotBuild, ExtremeClockOffsetsStillBuild) {
    auto story = networkSession();
    const auto metadata = storyMetadata(R"(, "clock": {"measurements": [
        {"offset": 1e308, "uncertainty": 0.01, "measuredAt": 0},
        {"offset": -1e308, "uncertainty": 0.01, "measuredAt": 20}]},
        "marks": [{"time": 15, "text": "here"}])");
    for (const bool finished : {false, true}) {
        const auto snapshot = SnapshotBuild::build(story.analyzer, metadata, HintConfiguration::defaults(),
                                                   std::nullopt, mistAround(15), TimeWindow{10, 20}, 5, 30, finished,
                                                   !finished);
        EXPECT_EQ(snapshot.now, 30);
        EXPECT_FALSE(snapshot.timeline->empty());
    }
}

} // namespace
} // namespace veltrane
