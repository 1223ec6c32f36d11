// The story's edge cases, each a short session through the real analyzer and compared as text.

#include "overview/story/Story.hpp"

#include "StorySession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::storyAP1;
using testing::storyAP2;
using testing::storyClient;
using Feed = testing::TimedFeed;
using Lines = std::vector<std::string>;
using testing::beaconsOfAP1;
using testing::joinedLines;
using testing::joinedUntil;
using testing::plus;
using testing::traffic;

class StoryCases : public testing::StoryTest {};

FrameBuilder fromClient(std::int64_t type, double t) {
    return std::move(FrameBuilder::management(type, storyAP1, storyClient, storyAP1).time(t));
}
FrameBuilder fromAP(std::int64_t type, double t) {
    return std::move(FrameBuilder::management(type, storyClient, storyAP1, storyAP1).time(t));
}

OperatingMode streams(std::optional<std::int64_t> count) {
    OperatingMode mode;
    mode.source = OperatingMode::Source::notification;
    mode.rxStreams = count;
    mode.width = 80;
    return mode;
}

struct Case {
    const char* name;
    std::function<void(Feed&)> tell;
    Lines expected;
    testing::StoryOptions options = {};
};

TEST_F(StoryCases, Table) {
    BTMRequest imminent;
    imminent.disassociationImminent = true;
    imminent.disassociationTimer = 20;
    const std::vector<Case> cases{
        {"operating mode with one stream",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(1)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 The client asked for 1 stream, 80 MHz [notice]",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"operating mode with two streams",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(2)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"operating mode without a stream count",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(std::nullopt)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        // Key frames while the join's phase is still current belong to its login; a measurement
        // first moves the story into the connected phase.
        {"a key renewal is one line",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             s.fourWay(2.0, storyClient, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Keys renewed",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a measurement splits a key run",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             s.fourWay(2.0, storyClient, storyAP1);
             s.add(fromAP(FrameType::action, 2.004).action(5, 2));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Key renewal failed [failure]",
             "  +2.004 Radio measurement (802.11k)",
             "  +2.006 Keys renewed",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a completed handshake after a failed EAP login",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(1, 5, 1).time(2.0));
             s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).eap(2, 5, 1, 20).time(2.01));
             s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(4, 5).time(2.02));
             s.fourWay(2.1, storyClient, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Key renewal failed [failure]",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"action frames in the clear",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.0).action(3, 0));
             s.add(fromAP(FrameType::action, 2.5).action(4, 1));
             s.add(fromAP(FrameType::action, 2.6).action(4, 1));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 Block Ack setup",
             "  +2.500 2 action frames",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a move request without an answer",
         [imminent](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 2.0).action(10, 7).btmRequest(imminent));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 The AP asked the client to move (disassociation imminent in 20 beacon intervals (2 s); no answer) [notice]",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"an SA Query within its timeout",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.9).action(8, 0).saQueryTransaction(7));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.900 SA Query",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }),
         {.now = 3.5}},
        {"an SA Query past its timeout",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromClient(FrameType::action, 2.9).action(8, 0).saQueryTransaction(7));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +4.000, ongoing",
             "  +2.900 SA Query (unanswered)",
             "  +4.000 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }),
         {.now = 4.0}},
        {"encrypted action frames 3 s and 8 s before an association request",
         [](Feed& s) {
             joinedUntil(s, 20);
             s.add(fromClient(FrameType::action, 10.0).isProtected().length(24 + 8 + 12 + 8));
             s.add(fromClient(FrameType::action, 15.0).isProtected().length(24 + 8 + 12 + 8));
             s.join(18.0, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +18.000",
             "  +15.000 Encrypted action frame from the client (12 bytes, encrypted (PMF): an ADDBA with its extension)",
             "Reconnected, +18.000 to +18.019",
             "  +18.000 Joined lab via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +18.010 Logged in with WPA2 [success]",
             "While connected, +18.005 to +20.500, ongoing",
             "  +20.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"two disconnects make one phase",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.disconnect(3.0, false, 1);
             s.disconnect(3.5, false, 1, true);
         },
         plus(joinedLines, {
             "Disconnected, +3.000 to +3.500",
             "  +3.000 Disconnected by the AP (reason 1: unspecified) [failure]",
             "  +3.500 Disconnected by the AP (reason 1: unspecified) [failure]",
         })},
        {"marks only",
         [](Feed& s) { beaconsOfAP1(s, 0, 3); },
         {
             "Not connected, +1.000 to +2.000",
             "  +1.000 Marked: door",
             "  +2.000 Marked",
         },
         {.marks = R"({"time": 1, "text": "door"}, {"time": 2})"}},
        {"the capture begins with the AP's disconnect",
         [](Feed& s) {
             beaconsOfAP1(s, 0, 4);
             s.disconnect(1.0, false, 1);
             s.join(2.0, storyAP1);
         },
         {
             "While connected, +0.000 to +1.000",
             "  +0.000 Connected at the start (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
             "Disconnected, +1.000 to +1.000",
             "  +1.000 Disconnected by the AP (reason 1: unspecified) [failure]",
             "Reconnected, +2.000 to +2.019",
             "  +2.000 Joined lab via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +2.010 Logged in with WPA2 [success]",
             "While connected, +2.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }},
        {"a Mist association at the join's start is not used",
         [](Feed& s) {
             beaconsOfAP1(s, 0, 5);
             traffic(s, 0.1, 2.0);
             s.join(3.0, storyAP1);
         },
         {
             "While connected, +0.000 to +3.000",
             "  +0.000 Connected at the start (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
             "Reconnected, +3.000 to +3.019",
             "  +3.000 Joined lab via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +3.000 Authorized and associated (logged in 5 min 0 s after the association) [Mist]",
             "  +3.010 Logged in with WPA2 [success]",
             "While connected, +3.019 to +4.500, ongoing",
             "  +4.500 Still connected at the end (lab via 02:00:00:00:0a:01, 5 GHz ch 36)",
         },
         {.mist = R"({"type": "CLIENT_AUTH_ASSOCIATION", "timestamp": 3, "time_since_assoc": 300000})"}},
        {"the client's own deauthentication 1.1 s after Mist's report",
         [](Feed& s) {
             joinedUntil(s, 4);
             s.disconnect(4.0, true, 3);
         },
         plus(joinedLines, {
             "Disconnected, +2.900 to +4.000",
             "  +2.900 Disconnected by the client (reason 3: leaving by deauthentication, Mist: the same) [failure]",
         }),
         {.mist = R"({"type": "CLIENT_DEAUTHENTICATED", "reason_code": 3, "timestamp": 2.9})"}},
        {"the AP's deauthentication 1.1 s after Mist's report of the client's",
         [](Feed& s) {
             joinedUntil(s, 4);
             s.disconnect(4.0, false, 3);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +4.000",
             "  +2.900 Client deauthentication (reason 3 (leaving by deauthentication)) [notice] [Mist]",
             "Disconnected, +4.000 to +4.000",
             "  +4.000 Disconnected by the AP (reason 3: leaving by deauthentication) [failure]",
         }),
         {.mist = R"({"type": "CLIENT_DEAUTHENTICATED", "reason_code": 3, "timestamp": 2.9})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed s;
        c.tell(s);
        EXPECT_EQ(storyOf(s, c.options), c.expected);
    }
}


// Only SAE's status 1 refuses; 76, 126, 127 and a missing status ask the client to go on.
TEST_F(StoryCases, SAEStatuses) {
    for (const std::optional<std::int64_t> status : {std::optional<std::int64_t>(76), std::optional<std::int64_t>(126),
                                                     std::optional<std::int64_t>(127), std::optional<std::int64_t>(),
                                                     std::optional<std::int64_t>(1)}) {
        SCOPED_TRACE(status.value_or(-1));
        Feed s;
        beaconsOfAP1(s, 0, 3);
        s.sae(1.0, true, 1, std::nullopt);
        s.sae(1.001, false, 1, status);
        // Without an association request there is no profile and no BSSID to name.
        const Lines accepted{"Connected, +1.000 to +1.001", "  +1.000 Joined the network [success]"};
        const Lines refused{"Not connected, +1.000 to +1.001",
                            "  +1.000 WPA3 (SAE) refused (status 1: unspecified failure) [failure]"};
        EXPECT_EQ(storyOf(s), status == 1 ? refused : accepted);
    }
}

// A network name from the air with a line feed and a bell stays on its line, escaped.
TEST_F(StoryCases, ControlBytesOfAnSSID) {
    Feed s;
    Elements network = testing::networkElements();
    network.ssid = SSID{{'l', 'a', '\n', 'b', 0x07}};
    for (double t = 0; t < 3; t += 0.5) s.beacon(t, storyAP1, -50, network);
    s.join(1.0, storyAP1);
    traffic(s, 1.1, 2.0);
    EXPECT_EQ(storyOf(s), (Lines{
                              "Connected, +1.000 to +1.019",
                              "  +1.000 Joined la\\x0ab\\x07 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
                              "  +1.010 Logged in with WPA2 [success]",
                              "While connected, +1.019 to +2.500, ongoing",
                              "  +2.500 Still connected at the end (la\\x0ab\\x07 via 02:00:00:00:0a:01, 5 GHz ch 36)",
                          }));
}

// Frames of the client tell nothing without its link; marks and Mist rows still do.
TEST_F(StoryCases, WithoutAClientLink) {
    Feed s{std::optional<std::set<MACAddress>>{}};
    joinedUntil(s, 3);
    const auto got = storyOf(s, {.mist = R"({"type": "CLIENT_DEAUTHENTICATION", "reason_code": 3, "timestamp": 2.5})",
                                 .marks = R"({"time": 2, "text": "door"})"});
    EXPECT_EQ(got, (Lines{
                       "While connected, +2.000 to +2.500",
                       "  +2.000 Marked: door",
                       "  +2.500 AP deauthentication (reason 3 (leaving by deauthentication)) [notice] [Mist]",
                   }));
}

// While the sensor still searches for the client, nothing says it is connected at the end.
TEST_F(StoryCases, AnOpenSearchLeavesTheEndOpen) {
    Feed s;
    joinedUntil(s, 3);
    s.flush();
    s.analyzer.addSearch({2.5, 2.6, std::nullopt, std::nullopt, false});
    EXPECT_EQ(storyOf(s), plus(joinedLines, {
                                                "While connected, +1.019 to +2.600",
                                                "  +2.600 Searching for the client (not heard for 0 s on either "
                                                "radio, so capA goes back to discovery and capB stays on its last "
                                                "channel) [notice]",
                                            }));
}

// Line ids run on across the phases: 0, 1, 2, … in story order.
TEST_F(StoryCases, LineIdsRunOnAcrossPhases) {
    Feed s;
    joinedUntil(s, 3);
    s.disconnect(3.0, false, 1);
    s.join(4.0, storyAP1);
    traffic(s, 4.1, 5.0);
    s.flush();
    const auto phases = veltrane::Story::build(assembled(s, {}));
    ASSERT_EQ(phases.size(), 4u);
    std::int64_t next = 0;
    for (const auto& phase : phases)
        for (const auto& line : phase.lines) EXPECT_EQ(line.id, next++);
    EXPECT_EQ(next, 6);
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// Capture radios number their frames apart, so a client frame and an AP frame can share a number
// and a time: the sender is part of the key.
TEST(StoryInputs, TheSenderIsPartOfAnEventsKey) {
    Event fromClient;
    fromClient.frame = 7;
    fromClient.time = 2.5;
    fromClient.fromClient = true;
    fromClient.kind = Event::Kind::EapolStart{};
    Event fromAP = fromClient;
    fromAP.fromClient = false;
    fromAP.kind = Event::Kind::EapFailure{};
    Story::Tables tables;
    tables.events[{true, 7, 2.5}] = &fromClient;
    tables.events[{false, 7, 2.5}] = &fromAP;
    TimelineEntry entry;
    entry.frame = 7;
    entry.time = 2.5;
    for (const auto source : {TimelineEntry::Source::client, TimelineEntry::Source::ap}) {
        entry.source = source;
        const auto input = Story::input(entry, tables);
        ASSERT_TRUE(input && input->event());
        EXPECT_EQ(*input->event(), source == TimelineEntry::Source::client ? fromClient : fromAP);
    }
    entry.time = 2.5000001;
    EXPECT_FALSE(Story::input(entry, tables));

    // The sensor's rows: a search always tells, a roam only when the roam is found.
    entry.source = TimelineEntry::Source::sensor;
    entry.category = TimelineEntry::Category::search;
    EXPECT_TRUE(Story::input(entry, tables)->origin.is<StoryInput::Origin::Search>());
    entry.category = TimelineEntry::Category::roaming;
    EXPECT_FALSE(Story::input(entry, tables));
    Roam roam;
    roam.frame = 7;
    roam.start = 2.5000001;
    tables.roams[{7, 2.5000001}] = &roam;
    EXPECT_TRUE(Story::input(entry, tables)->origin.is<StoryInput::Origin::Roam>());
}

// A mark from a stored file whose time is no number goes last instead of breaking the order.
TEST(StoryInputs, AMarkWithoutANumberForItsTimeGoesLast) {
    std::vector<StoryInput> inputs;
    for (const double time : {std::nan(""), 3.0, 1.0}) {
        StoryInput input;
        input.entry.id = static_cast<std::int64_t>(inputs.size());
        input.entry.time = time;
        input.entry.source = TimelineEntry::Source::operator_;
        input.entry.title = "Marked";
        input.origin.value = StoryInput::Origin::Mark{};
        inputs.push_back(input);
    }
    const auto phases = Story::phases(inputs, StoryContext());
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0].title, "Not connected");
    ASSERT_EQ(phases[0].lines.size(), 3u);
    EXPECT_EQ(phases[0].lines[0].entries, std::vector<std::int64_t>{2});
    EXPECT_EQ(phases[0].lines[1].entries, std::vector<std::int64_t>{1});
    EXPECT_EQ(phases[0].lines[2].entries, std::vector<std::int64_t>{0});
}

} // namespace
} // namespace veltrane
