// The story's edge cases, each a short session through the real analyzer and compared as text.

#include "overview/story/Story.hpp"
#include "overview/story/StoryBuilder.hpp"
#include "snapshot/MistEventKind.hpp"

#include "host/Notation.hpp"

#include "StorySession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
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

// Feeds short scripted sessions through the analyzer and compares the resulting story, phase
// headings with indented lines below them, with exact text. A test adds timed frames to a Feed,
// and storyOf() or assembled() turns it into a story or a snapshot, with Mist events and marks
// passed in as options. The StoryInputs tests go one level down and build timeline rows and
// look-up tables by hand. The StoryLines test compares the builder's indexed look-ups with a plain
// walk over random inputs. The last test checks the clock texts of a story that passes midnight.
// The fixture adds nothing of its own to StoryTest.
class StoryCases : public testing::StoryTest {};

// The addresses go in as receiver, sender and BSSID; fromAP() swaps the first two. The story words
// many lines by the sender, so a case must pick the right helper.
FrameBuilder fromClient(std::int64_t type, double t) {
    return std::move(FrameBuilder::management(type, storyAP1, storyClient, storyAP1).time(t));
}
FrameBuilder fromAP(std::int64_t type, double t) {
    return std::move(FrameBuilder::management(type, storyClient, storyAP1, storyAP1).time(t));
}

// Builds an operating mode announced by a notification frame. The width is fixed at 80 MHz, which
// is where the "80 MHz" of the expected line comes from; no count means that the frame names no
// number of streams.
OperatingMode streams(std::optional<std::int64_t> count) {
    OperatingMode mode;
    mode.source = OperatingMode::Source::notification;
    mode.rxStreams = count;
    mode.width = 80;
    return mode;
}

// One row of the table: tell() scripts the session into an empty Feed, and the options reach
// storyOf() unchanged. Rows without options use the defaults.
struct Case {
    const char* name;
    std::function<void(Feed&)> tell;
    Lines expected;
    testing::StoryOptions options = {};
};

TEST_F(StoryCases, Table) {
    BTMRequest imminent;
    imminent.disassociationImminent = true;
    // The timer counts beacon intervals, not seconds: 20 intervals of the usual 102.4 ms are 2.048
    // s, which the expected line shows as 2 s.
    imminent.disassociationTimer = 20;
    const std::vector<Case> cases{
        {"operating mode with one stream",
         [](Feed& s) {
             // joinedUntil(s, 3) gives a join at 1.000 that is logged in by 1.019, and a story
             // that ends at 3.500. joinedLines holds the lines of that join, so each row lists
             // only what follows them.
             joinedUntil(s, 3);
             // Category 21 with action 2 is the VHT Operating Mode Notification. A drop to one
             // stream costs throughput, so it is told as a notice.
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(1)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 The client asked for 1 stream, 80 MHz [notice]",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"operating mode with two streams",
         [](Feed& s) {
             joinedUntil(s, 3);
             // Two streams are nothing to tell, so the phase holds only its closing line.
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(2)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"operating mode without a stream count",
         [](Feed& s) {
             joinedUntil(s, 3);
             // A missing count must not be taken for a low one: no line comes, just as with two
             // streams.
             s.add(fromClient(FrameType::action, 2.0).action(21, 2).announcedOperatingMode(streams(std::nullopt)));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        // Key frames while the join's phase is still current belong to its login; a measurement
        // first moves the story into the connected phase.
        {"a key renewal is one line",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             // The four handshake frames follow each other with no other row between them, so they
             // form one run and one line, placed at the first frame's time, 2.000.
             s.fourWay(2.0, storyClient, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Keys renewed",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a measurement splits a key run",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             s.fourWay(2.0, storyClient, storyAP1);
             // This row falls inside the handshake and ends the run of key frames. Each part is
             // then judged alone: the one from 2.000 holds no completed handshake and reads as
             // failed, and the one from 2.006 holds the end of it and reads as renewed.
             s.add(fromAP(FrameType::action, 2.004).action(5, 2));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Key renewal failed [failure]",
             "  +2.004 Radio measurement (802.11k)",
             "  +2.006 Keys renewed",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a completed handshake after a failed EAP login",
         [](Feed& s) {
             joinedUntil(s, 3);
             s.add(fromAP(FrameType::action, 1.5).action(5, 2));
             // An EAP request, its response and an EAP failure (codes 1, 2 and 4), followed by a
             // complete handshake. All of them are one run, so there is one line at 2.000, and the
             // failure decides its text although the handshake after it completes.
             s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(1, 5, 1).time(2.0));
             s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).eap(2, 5, 1, 20).time(2.01));
             s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).eap(4, 5).time(2.02));
             s.fourWay(2.1, storyClient, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +1.500 Radio measurement (802.11k)",
             "  +2.000 Key renewal failed [failure]",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"action frames in the clear",
         [](Feed& s) {
             joinedUntil(s, 3);
             // Category 3 with action 0 is an ADDBA request and has a wording of its own. The two
             // frames of category 4 have none, so they are only counted, in one line at the time
             // of the first.
             s.add(fromClient(FrameType::action, 2.0).action(3, 0));
             s.add(fromAP(FrameType::action, 2.5).action(4, 1));
             s.add(fromAP(FrameType::action, 2.6).action(4, 1));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 Block Ack setup",
             "  +2.500 2 action frames",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"a move request without an answer",
         [imminent](Feed& s) {
             joinedUntil(s, 3);
             // Category 10 with action 7 is the BSS Transition Management request. No response
             // frame follows, which gives the "no answer" in the line.
             s.add(fromAP(FrameType::action, 2.0).action(10, 7).btmRequest(imminent));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.000 The AP asked the client to move (disassociation imminent in 20 beacon intervals (2 s); no answer) [notice]",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"an SA Query within its timeout",
         [](Feed& s) {
             joinedUntil(s, 3);
             // Category 8 with action 0 is an SA Query request. The story ends 0.6 s after it, too
             // early to call it unanswered.
             s.add(fromClient(FrameType::action, 2.9).action(8, 0).saQueryTransaction(7));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +3.500, ongoing",
             "  +2.900 SA Query",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }),
         {.now = 3.5}},
        {"an SA Query past its timeout",
         [](Feed& s) {
             joinedUntil(s, 3);
             // The same request, but the story now ends 1.1 s after it, so the missing response is
             // told. Only the options' end time differs between the two rows.
             s.add(fromClient(FrameType::action, 2.9).action(8, 0).saQueryTransaction(7));
         },
         plus(joinedLines, {
             "While connected, +1.019 to +4.000, ongoing",
             "  +2.900 SA Query (unanswered)",
             "  +4.000 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }),
         {.now = 4.0}},
        {"encrypted action frames 3 s and 8 s before an association request",
         [](Feed& s) {
             joinedUntil(s, 20);
             // The length is the 24-byte header, 8 bytes of cipher header, 12 of body and 8 of
             // integrity code; the story names the 12 bytes that remain. Of the two frames only
             // the one at 15.0, 3 s before the association request at 18.0, gets a line. The one
             // at 10.0 is 8 s away and stays out.
             s.add(fromClient(FrameType::action, 10.0).isProtected().length(24 + 8 + 12 + 8));
             s.add(fromClient(FrameType::action, 15.0).isProtected().length(24 + 8 + 12 + 8));
             s.join(18.0, storyAP1);
         },
         plus(joinedLines, {
             "While connected, +1.019 to +18.000",
             "  +15.000 Encrypted action frame from the client (12 bytes, encrypted (PMF): an ADDBA with its extension)",
             "Reconnected, +18.000 to +18.019",
             "  +18.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +18.010 Logged in with WPA2 [success]",
             "While connected, +18.005 to +20.500, ongoing",
             "  +20.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         })},
        {"two disconnects make one phase",
         [](Feed& s) {
             joinedUntil(s, 3);
             // Nothing happens between the login and this disconnect, so no "While connected"
             // phase stands between them. The second disconnect, half a second later, extends the
             // phase to 3.500 and keeps a line of its own.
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
             // No join is seen before it, so the disconnect itself shows that there was a
             // connection. The story opens with "Connected at the start", and the join at 2.0
             // counts as a reconnection.
             s.disconnect(1.0, false, 1);
             s.join(2.0, storyAP1);
         },
         {
             "While connected, +0.000 to +1.000",
             "  +0.000 Connected at the start (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
             "Disconnected, +1.000 to +1.000",
             "  +1.000 Disconnected by the AP (reason 1: unspecified) [failure]",
             "Reconnected, +2.000 to +2.019",
             "  +2.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +2.010 Logged in with WPA2 [success]",
             "While connected, +2.019 to +3.500, ongoing",
             "  +3.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         }},
        {"a Mist association at the join's start is not used",
         [](Feed& s) {
             beaconsOfAP1(s, 0, 5);
             // This traffic shows the client connected before the join. Mist's event at 3 names an
             // association 300,000 ms earlier, at -297 s, but it coincides with the new join. It
             // is therefore told there, and the opening line gets no "Mist: associated" note.
             traffic(s, 0.1, 2.0);
             s.join(3.0, storyAP1);
         },
         {
             "While connected, +0.000 to +3.000",
             "  +0.000 Connected at the start (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
             "Reconnected, +3.000 to +3.019",
             "  +3.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
             "  +3.000 Authorized and associated (logged in 5 min 0 s after the association) [Mist]",
             "  +3.010 Logged in with WPA2 [success]",
             "While connected, +3.019 to +4.500, ongoing",
             "  +4.500 Still connected at the end (\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
         },
         {.mist = R"({"type": "CLIENT_AUTH_ASSOCIATION", "timestamp": 3, "time_since_assoc": 300000})"}},
        {"the client's own deauthentication 1.1 s after Mist's report",
         [](Feed& s) {
             joinedUntil(s, 4);
             // The frame and Mist's report name the same side and reason, 1.1 s apart, so they
             // become one line. It takes the earlier time, and with it the phase begins at 2.900
             // instead of 4.000.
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
             // The same times and reason, but the frame comes from the AP while Mist reports the
             // client's own deauthentication. The two are not the same disconnect, so Mist's row
             // stays a notice of its own in the connected phase.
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
        // A new Feed for each row, so that no frame or analyzer state carries over from the row
        // before.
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
        // The trace shows -1 for a missing status, which no real status code can be.
        SCOPED_TRACE(status.value_or(-1));
        Feed s;
        beaconsOfAP1(s, 0, 3);
        s.sae(1.0, true, 1, std::nullopt);
        // The second SAE frame carries the status, 1 ms after the first, hence the phase's end at
        // +1.001.
        s.sae(1.001, false, 1, status);
        // Without an association request there is no profile and no BSSID to name.
        const Lines accepted{"Connected, +1.000 to +1.001", "  +1.000 Joined the network [success]"};
        const Lines refused{"Not connected, +1.000 to +1.001",
                            "  +1.000 WPA3 (SAE) refused (status 1: unspecified failure) [failure]"};
        // An optional without a value compares unequal to 1, so the missing status falls under the
        // accepted ones.
        EXPECT_EQ(storyOf(s), status == 1 ? refused : accepted);
    }
}

// A network name from the air with a line feed and a bell stays on its line, escaped.
TEST_F(StoryCases, ControlBytesOfAnSSID) {
    Feed s;
    Elements network = testing::networkElements();
    // Each control byte is written as a backslash, an x and two hex digits. The line feed and the
    // letter after it thus read \x0ab, where the b is the name's own. The direction isolates
    // around the name must survive the escaping.
    network.ssid = SSID{{'l', 'a', '\n', 'b', 0x07}};
    // Six beacons, from 0 to 2.5 s; the last of them sets the end of the story.
    for (double t = 0; t < 3; t += 0.5) s.beacon(t, storyAP1, -50, network);
    s.join(1.0, storyAP1);
    traffic(s, 1.1, 2.0);
    EXPECT_EQ(storyOf(s), (Lines{
                              "Connected, +1.000 to +1.019",
                              "  +1.000 Joined \u2068la\\x0ab\\x07\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
                              "  +1.010 Logged in with WPA2 [success]",
                              "While connected, +1.019 to +2.500, ongoing",
                              "  +2.500 Still connected at the end (\u2068la\\x0ab\\x07\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36)",
                          }));
}

// Frames of the client tell nothing without its link; marks and Mist rows still do.
TEST_F(StoryCases, WithoutAClientLink) {
    Feed s{std::optional<std::set<MACAddress>>{}};
    joinedUntil(s, 3);
    // The two Mist types differ in one word ending but name opposite sides.
    // CLIENT_DEAUTHENTICATION is told as the AP's doing, while CLIENT_DEAUTHENTICATED in the table
    // above is the client's.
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
    // The search goes straight to the analyzer and not through the feed, so the feed is flushed
    // first and the join's frames are in before it. The line stands at the search's second time,
    // 2.6, where the phase also ends, without "ongoing".
    s.analyzer.addSearch({2.5, 2.6, std::nullopt, std::nullopt, false});
    EXPECT_EQ(storyOf(s), plus(joinedLines, {
                                                "While connected, +1.019 to +2.600",
                                                "  +2.600 Searching for the client (not heard for 0 s on either "
                                                "radio, so capA goes back to discovery and capB stays on its last "
                                                "channel) [notice]",
                                            }));
}

// Without a Mist event that tells, Mist's statistics may: their association time counts only as a
// Unix time, past 1,000,000,000.
TEST_F(StoryCases, AssociationTimeFromMistsStatistics) {
    Feed s;
    beaconsOfAP1(s, 0, 4);
    traffic(s, 0.1, 3.0);
    s.flush();
    // The sensor's clock runs 1,000,001,000 s behind the Mac's: sensor time 0 is Mac time 1e9 + 1000.
    auto snapshot = assembled(s, {.clockOffset = -1'000'001'000});
    // The limit is exclusive: 1,000,000,000 itself is not used. The second value is 300 s before
    // the story's start at Mac time 1,000,001,000, which gives the 5 min 0 s in the note.
    for (const double assocTime : {1'000'000'000.0, 1'000'000'700.0}) {
        SCOPED_TRACE(assocTime);
        MistClientUpdate update;
        update.stats = MistClientStats{};
        update.stats->bssid = storyAP1;
        update.stats->assocTime = assocTime;
        MistState state{MistSite{}, MistClientSummary{}};
        state.setUpdate(update);
        // Only the Mist state changes between the rounds; the rest of the snapshot is used again.
        snapshot.mist = std::optional<MistState>(state);
        const auto phases = veltrane::Story::build(snapshot);
        ASSERT_FALSE(phases.empty());
        ASSERT_FALSE(phases[0].lines.empty());
        EXPECT_EQ(phases[0].lines[0].note, assocTime > 1e9 ? "\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36, Mist: associated 5 min 0 s before"
                                                           : "\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36");
    }
}

// A Mist event that tells how long the client had been associated places the association before
// the start: the earliest such event of the connected AP wins, the first listed of equally early
// ones, whatever the order mist.json lists them in. Events of another AP, and those whose
// association falls after the start, tell nothing.
TEST_F(StoryCases, AssociationTimeFromTheEarliestMistEventThatTellsIt) {
    Feed s;
    beaconsOfAP1(s, 0, 4);
    traffic(s, 0.1, 3.0);
    s.flush();
    // The doubled braces are fmt's way to write single ones. The event's time is in seconds but
    // the time since the association in milliseconds, and the AP defaults to the one the client is
    // connected to.
    const auto event = [](double timestamp, double sinceMs, std::string_view bssid = "02:00:00:00:0a:01") {
        return fmt::format(R"({{"type": "CLIENT_DNS_OK", "timestamp": {}, "time_since_assoc": {}, "bssid": "{}"}})",
                           timestamp, sinceMs, bssid);
    };
    const auto joined = [](const std::vector<std::string>& events) {
        std::string out;
        for (const auto& text : events) out += (out.empty() ? "" : ", ") + text;
        return out;
    };
    const std::string ap = "\u2068lab\u2069 via 02:00:00:00:0a:01, 5 GHz ch 36";
    // The story starts at 0, so an event at 1.5 s with 60,000 ms puts the association 58.5 s
    // before it. In the first row the event at 0.4 is earlier, but its association falls at 0.35,
    // after the start. The one at 1.2 belongs to the other AP, and of the two at 1.5 the first
    // listed wins. The second row swaps those two and gives 118.5. In the third, 2.0 less 30 s
    // gives 28, because the earlier event again points after the start.
    const struct {
        std::vector<std::string> events;
        std::optional<double> before; ///< seconds; none: Mist tells nothing
    } cases[] = {
        {{event(2.5, 400'000), event(1.2, 100'000, "02:00:00:00:0b:01"), event(1.5, 60'000), event(1.5, 120'000),
          event(0.4, 50)},
         58.5},
        {{event(1.5, 120'000), event(1.5, 60'000)}, 118.5},
        {{event(2.0, 30'000), event(1.0, 500)}, 28.0},
        {{event(1.0, 100'000, "02:00:00:00:0b:01"), event(1.0, 500)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.events));
        const auto phases = veltrane::Story::build(assembled(s, {.mist = joined(c.events)}));
        ASSERT_FALSE(phases.empty());
        ASSERT_FALSE(phases[0].lines.empty());
        EXPECT_EQ(phases[0].lines[0].text, "Connected at the start");
        EXPECT_EQ(phases[0].lines[0].note,
                  c.before ? ap + ", Mist: associated " + Notation::duration(*c.before) + " before" : ap);
    }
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
    // The join, the disconnect, the reconnection and the time connected after it. The quiet
    // stretch before the disconnect makes no phase.
    ASSERT_EQ(phases.size(), 4u);
    std::int64_t next = 0;
    for (const auto& phase : phases)
        for (const auto& line : phase.lines) EXPECT_EQ(line.id, next++);
    // Two lines for each join, one for the disconnect and one for the end. This also fails when
    // lines go missing, which the check of the running ids alone would not notice.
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
    // The tables hold plain pointers, so both events must outlive them. The two keys differ only
    // in the sender; without it the second entry would replace the first.
    tables.events[{true, 7, 2.5}] = &fromClient;
    tables.events[{false, 7, 2.5}] = &fromAP;
    TimelineEntry entry;
    entry.frame = 7;
    entry.time = 2.5;
    for (const auto source : {TimelineEntry::Source::client, TimelineEntry::Source::ap}) {
        entry.source = source;
        const auto input = Story::input(std::make_shared<const TimelineEntry>(entry), tables);
        ASSERT_TRUE(input && input->event());
        EXPECT_EQ(*input->event(), source == TimelineEntry::Source::client ? fromClient : fromAP);
    }
    entry.time = 2.5000001;
    // The time is matched exactly: a difference of 1e-7 s finds no event, and the row then gives
    // no input.
    EXPECT_FALSE(Story::input(std::make_shared<const TimelineEntry>(entry), tables));

    // The sensor's rows: a search always tells, a roam only when the roam is found.
    entry.source = TimelineEntry::Source::sensor;
    entry.category = TimelineEntry::Category::search;
    EXPECT_TRUE(Story::input(std::make_shared<const TimelineEntry>(entry), tables)->origin.is<StoryInput::Origin::Search>());
    entry.category = TimelineEntry::Category::roaming;
    EXPECT_FALSE(Story::input(std::make_shared<const TimelineEntry>(entry), tables));
    Roam roam;
    roam.frame = 7;
    roam.start = 2.5000001;
    // A roam is looked up by frame number and start time together, with no sender in the key. The
    // entry still carries the shifted time, so the key uses the same value.
    tables.roams[{7, 2.5000001}] = &roam;
    EXPECT_TRUE(Story::input(std::make_shared<const TimelineEntry>(entry), tables)->origin.is<StoryInput::Origin::Roam>());
}

// The inputs point into the snapshot's rows instead of copying them, and keep them for as long as
// any input is alive, the snapshot gone or not.
TEST(StoryInputs, ShareTheSnapshotsRowsAndKeepThem) {
    const std::string text = "Marked: a note long enough to be held apart from its row";
    std::vector<StoryInput> inputs;
    {
        SessionSnapshot snapshot(SessionAnalyzer(std::nullopt, std::nullopt), nullptr, false);
        TimelineEntry mark;
        mark.time = 1;
        mark.source = TimelineEntry::Source::operator_;
        mark.category = TimelineEntry::Category::mark;
        mark.title = text;
        TimelineEntry search = mark;
        search.id = 1;
        search.time = 2;
        search.source = TimelineEntry::Source::sensor;
        search.category = TimelineEntry::Category::search;
        search.severity = TimelineEntry::Severity::notice;
        // The rows go into the timeline as a whole, and the inputs built next must point at these
        // very elements.
        snapshot.timeline = std::vector<TimelineEntry>{mark, search};
        inputs = Story::inputs(snapshot);
        ASSERT_EQ(inputs.size(), 2u);
        // Comparing addresses, not contents, is what shows that no row was copied.
        for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(inputs[i].entry.get(), &(*snapshot.timeline)[i]);
    }
    // The snapshot is gone here, so the title can be read only if the input shares ownership of
    // its row.
    EXPECT_EQ(inputs[0].entry->title, text);
    EXPECT_EQ(inputs[1].severity, TimelineEntry::Severity::notice);
    const auto phases = Story::phases(inputs, StoryContext());
    ASSERT_EQ(phases.size(), 1u);
    ASSERT_EQ(phases[0].lines.size(), 2u);
    EXPECT_EQ(phases[0].lines[0].text, text);
}

// A mark from a stored file whose time is no number goes last instead of breaking the order.
TEST(StoryInputs, AMarkWithoutANumberForItsTimeGoesLast) {
    std::vector<StoryInput> inputs;
    // NaN compares false with everything, so a sort by plain "less" would have no valid order to
    // work with. The ids are 0, 1 and 2 in the order listed, and the expected order is therefore 2
    // (at 1.0), 1 (at 3.0) and 0 (NaN).
    for (const double time : {std::nan(""), 3.0, 1.0}) {
        TimelineEntry row;
        row.id = static_cast<std::int64_t>(inputs.size());
        row.time = time;
        row.source = TimelineEntry::Source::operator_;
        row.title = "Marked";
        inputs.push_back(StoryInput::of(std::move(row), {StoryInput::Origin::Mark{}}));
    }
    const auto phases = Story::phases(inputs, StoryContext());
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0].title, "Not connected");
    ASSERT_EQ(phases[0].lines.size(), 3u);
    EXPECT_EQ(phases[0].lines[0].entries, std::vector<std::int64_t>{2});
    EXPECT_EQ(phases[0].lines[1].entries, std::vector<std::int64_t>{1});
    EXPECT_EQ(phases[0].lines[2].entries, std::vector<std::int64_t>{0});
}

// The lines of a connected phase as a walk finds them: every event and the whole list of facts
// for each Mist report, every later input for each disconnect's followers, and every follower in
// the line of each disconnect whose scan finds it. The story's look-ups through its indexes must
// give lines that read, weigh and are placed the same, each holding the inputs no earlier line
// holds.
std::vector<StoryBuilder::Line> walkedLines(const std::vector<StoryInput>& inputs, const StoryContext& context) {
    // An event counts as forged when a fact with a notFromAP finding lies less than a microsecond
    // from it. A time that is NaN matches no fact.
    const auto forged = [&](double time) {
        const auto& facts = context.disconnectsNotFromAP();
        return std::any_of(facts.begin(), facts.end(), [&](const HintFacts::Disconnect& fact) {
            return fact.notFromAP && fact.time && std::abs(*fact.time - time) < 1e-6;
        });
    };
    const std::size_t n = inputs.size();
    std::vector<bool> used(n, false);
    StoryBuilder::Attachments attachments(n);
    // First pass: each Mist report goes to the nearest event that tells the same disconnect, and
    // is then marked used so that it starts no line. An AP event known as forged is no candidate,
    // since Mist's report would then belong to a real disconnect. A report without a match keeps
    // its own line.
    for (std::size_t a = 0; a < n; ++a) {
        const MistClientEvent* mist = inputs[a].mistEvent();
        if (!mist) continue;
        const double time = inputs[a].entry->time;
        std::optional<std::size_t> best;
        double bestDistance = 0;
        for (std::size_t e = 0; e < n; ++e) {
            const Event* event = inputs[e].event();
            if (!event || (!event->fromClient && forged(event->time))) continue;
            if (!MistEventKind::sameDisconnect(*mist, *event, time)) continue;
            const double distance = std::abs(time - event->time);
            // Only a strictly smaller distance replaces the best, so of equally near events the
            // first listed stays. Written in the negated form, a NaN distance never replaces a
            // best either.
            if (best && !(distance < bestDistance)) continue;
            best = e;
            bestDistance = distance;
        }
        if (!best) continue;
        attachments[*best].push_back(a);
        used[a] = true;
    }
    std::vector<StoryBuilder::Line> lines;
    // Second pass: builds one line from each input that no earlier line has taken. The index moves
    // by the assignment at the end of the loop, which steps over a run of equal keys. Followers
    // further on are only marked used and skipped when their turn comes.
    for (std::size_t b = 0; b < n;) {
        if (used[b]) {
            ++b;
            continue;
        }
        std::vector<std::size_t> group{b};
        std::size_t next = b + 1;
        const Event* event = inputs[b].event();
        std::size_t i = b + 1;
        while (i < n && used[i]) ++i;
        const Event* reply = i < n ? inputs[i].event() : nullptr;
        const bool logoff = event && event->fromClient &&
                            (event->kind.is<Event::Kind::EapolLogoff>() || event->kind.is<Event::Kind::EncryptedLogoff>());
        // When the AP's frame answers the client's logoff, the frame leads the line and the logoff
        // comes second. The followers are then searched from the AP's frame, not from the logoff.
        if (logoff && reply && !reply->fromClient && context.logoffs.contains(reply->time)) {
            group = {i, b};
            used[i] = true;
            for (const auto f : StoryBuilder::disconnectFollowers(i, inputs, context)) group.push_back(f), used[f] = true;
        } else if (const auto followers = StoryBuilder::disconnectFollowers(b, inputs, context); !followers.empty()) {
            // Followers already marked used are taken in again, so one input can stand in several
            // walked lines. The comparison in the test below allows for that.
            for (const auto f : followers) group.push_back(f), used[f] = true;
        } else if (const auto key = StoryBuilder::runKey(inputs[b])) {
            while (next < n && !used[next] && StoryBuilder::runKey(inputs[next]) == key) group.push_back(next++);
        }
        // The group comes first and its Mist reports after it, so the line's first input is the
        // one that leads it.
        std::vector<StoryInput> told;
        for (const auto index : group) told.push_back(inputs[index]);
        for (const auto index : group)
            for (const auto attached : attachments[index]) told.push_back(inputs[attached]);
        lines.push_back(StoryBuilder::groupLine(std::move(told), context));
        b = next;
    }
    return lines;
}

TEST(StoryLines, IndexedLookUpsGiveTheLinesOfAWalk) {
    // Disconnects of both sides with SA Queries, logoffs and Mist reports around them, some forged,
    // close in time; in time order, then with a few inputs out of order or at no number. Every
    // fourth round mostly the AP's disconnects and SA Queries within a second of each other, as a
    // forged flood brings them, whose scans find the same followers.
    std::mt19937 random(11);
    // Gives 0 to n - 1, so n must be above zero. The generator starts from a fixed seed, which
    // makes a failing round repeatable with the same standard library.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::optional<std::int64_t>> reasons{std::nullopt, 1, 3, 7};
    const std::vector<const char*> types{"CLIENT_DEAUTHENTICATION", "CLIENT_DEAUTHENTICATED", "CLIENT_DEASSOCIATION",
                                         "CLIENT_AUTHENTICATED"};
    // The steps include equal times, a gap within the microsecond tolerance of the forged facts,
    // and gaps on both sides of one second. A flood uses only the first four, so its rows are at
    // most 0.3 s apart.
    const std::vector<double> steps{0.0, 5e-7, 0.05, 0.3, 0.55, 1.0, 1.1, 1.5};
    const std::vector<MACAddress> aps{storyAP1, storyAP2};
    std::size_t attached = 0, followed = 0, forgedLines = 0, sharing = 0, raised = 0;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        std::vector<StoryInput> inputs;
        std::vector<HintFacts::Disconnect> facts;
        std::set<double> logoffs;
        double t = 10;
        // From 0 to 29 inputs, so that an empty list is tried as well.
        const int count = pick(30);
        const bool flood = round % 4 == 3;
        for (int k = 0; k < count; ++k) {
            t += steps[static_cast<std::size_t>(pick(flood ? 4 : static_cast<int>(steps.size())))];
            TimelineEntry row;
            StoryInput::Origin origin;
            row.id = k;
            row.time = t;
            row.title = "row " + std::to_string(k);
            // Mostly ordinary rows, so that a notice or failure among a line's followers stands out.
            if (pick(3) == 0) row.severity = static_cast<TimelineEntry::Severity>(pick(4));
            // 0 to 2 make a Mist report, 3 to 5 a deauthentication, 6 a disassociation, 7 an SA
            // Query, 8 a logoff or a stale disconnect depending on the sender, and 9 a
            // measurement. In a flood three draws out of four are forced to 4 or 7.
            const int what = flood && pick(4) ? (pick(2) ? 4 : 7) : pick(10);
            if (what < 3) {
                auto mist = std::make_shared<MistClientEvent>();
                mist->type = types[static_cast<std::size_t>(pick(4))];
                mist->reasonCode = reasons[static_cast<std::size_t>(pick(4))].value_or(0);
                if (pick(2)) mist->bssid = aps[static_cast<std::size_t>(pick(2))];
                row.source = TimelineEntry::Source::mist;
                row.mistEvent = mist;
                origin.value = StoryInput::Origin::Mist{};
            } else {
                Event event;
                event.time = t;
                event.frame = k + 1;
                event.fromClient = pick(3) == 0;
                if (pick(4)) event.ap = aps[static_cast<std::size_t>(pick(2))];
                const auto reason = reasons[static_cast<std::size_t>(pick(4))];
                if (what < 6) event.kind = Event::Kind::Deauthentication{reason};
                else if (what == 6) event.kind = Event::Kind::Disassociation{reason};
                else if (what == 7) event.kind = Event::Kind::EncryptedSAQuery{pick(2) == 0};
                else if (what == 8) event.kind = event.fromClient ? Event::Kind{Event::Kind::EapolLogoff{}}
                                                                  : Event::Kind{Event::Kind::StaleDisconnect{false, reason}};
                else event.kind = Event::Kind::RadioMeasurement{};
                event.broadcast = !event.fromClient && pick(8) == 0;
                if (!event.fromClient && pick(3) == 0) {
                    HintFacts::Disconnect fact;
                    // One fact in four is off by half a microsecond, so an index that looks for
                    // the exact time would miss it.
                    fact.time = t + (pick(4) == 0 ? 5e-7 : 0);
                    fact.notFromAP = HintFacts::Disconnect::NotFromAP{HintFacts::Disconnect::NotFromAP::Sign::signal, {}};
                    facts.push_back(fact);
                }
                // The set is asked for the exact time, so the value stored must be the event's
                // own.
                if (!event.fromClient && pick(6) == 0) logoffs.insert(t);
                row.source = event.fromClient ? TimelineEntry::Source::client : TimelineEntry::Source::ap;
                origin.value = StoryInput::Origin::Event{std::make_shared<const Event>(event)};
            }
            inputs.push_back(StoryInput::of(std::move(row), std::move(origin)));
        }
        if (round % 3 == 2 && inputs.size() > 2) {
            std::swap(inputs[static_cast<std::size_t>(pick(static_cast<int>(inputs.size())))], inputs.back());
            if (pick(2)) {
                // The row and its event must both lose their time, because the look-ups read one
                // or the other. Rows and events are shared as const, so each is copied, changed
                // and put back.
                auto& odd = inputs[static_cast<std::size_t>(pick(static_cast<int>(inputs.size())))];
                TimelineEntry row = *odd.entry;
                row.time = std::nan("");
                odd.entry = std::make_shared<const TimelineEntry>(std::move(row));
                if (auto* origin = std::get_if<StoryInput::Origin::Event>(&odd.origin.value)) {
                    Event event = *origin->event;
                    event.time = std::nan("");
                    origin->event = std::make_shared<const Event>(std::move(event));
                }
            }
        }
        // The facts need not come in time order, so an index over them must not rely on it.
        if (pick(2)) std::shuffle(facts.begin(), facts.end(), random);
        SessionSnapshot snapshot(SessionAnalyzer(std::nullopt, std::nullopt), nullptr, false);
        HintFacts held;
        held.disconnectsNotFromAP = facts;
        // The facts must be in the snapshot before the context is made from it. The logoffs are
        // set on the finished context.
        snapshot.facts = held;
        StoryContext context(snapshot);
        context.logoffs = logoffs;

        const auto lines = StoryBuilder::connectedLines(inputs, context);
        const auto walked = walkedLines(inputs, context);
        // The loop below indexes both lists, so a difference in length has to stop the test here.
        ASSERT_EQ(lines.size(), walked.size());
        // The ids of the inputs that earlier lines hold. A walked line may repeat such an input,
        // an indexed one must not.
        std::set<std::int64_t> told;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].text, walked[i].text);
            EXPECT_EQ(lines[i].note, walked[i].note);
            // As the phase finishes them: tinted by their inputs' entries too, placed at their time.
            std::int64_t counter = 0;
            const auto finished = StoryBuilder::storyLine(0, lines[i], counter);
            const auto walkedFinished = StoryBuilder::storyLine(0, walked[i], counter);
            EXPECT_EQ(finished.severity, walkedFinished.severity);
            EXPECT_EQ(lines[i].mist, walked[i].mist);
            // The indexed line may lack an input that an earlier line holds, even its earliest
            // one. A time set on the line therefore goes before the earliest time of the inputs it
            // still has.
            const auto time = lines[i].time ? lines[i].time : StoryBuilder::earliestTime(lines[i].inputs);
            const auto walkedTime = StoryBuilder::earliestTime(walked[i].inputs);
            ASSERT_EQ(time.has_value(), walkedTime.has_value());
            if (time) {
                // NaN is not equal to itself, so two lines without a usable time need a check of
                // their own.
                EXPECT_TRUE(*time == *walkedTime || (std::isnan(*time) && std::isnan(*walkedTime)));
            }
            std::vector<std::int64_t> ids, walkedIds;
            for (const auto& input : lines[i].inputs) ids.push_back(input.entry->id);
            for (const auto& input : walked[i].inputs)
                if (!told.contains(input.entry->id)) walkedIds.push_back(input.entry->id);
            EXPECT_EQ(ids, walkedIds) << "the inputs no earlier line holds";
            sharing += ids.size() < walked[i].inputs.size();
            // Lines that a notice or failure among the inputs an earlier line holds tints.
            StoryBuilder::Line alone = walked[i];
            // The walked line cut down to what the indexed line holds. If its severity differs
            // from that of the full line, an input held earlier was what tinted it, and the
            // indexed line has to carry that tint by itself.
            alone.inputs = lines[i].inputs;
            raised += StoryBuilder::storyLine(0, alone, counter).severity != walkedFinished.severity;
            // The ids go in only after the comparison, or the line's own inputs would be dropped
            // from it. The lambda declared next takes the same name and hides the set for the rest
            // of the loop's body.
            told.insert(ids.begin(), ids.end());
            const auto told = [](const StoryBuilder::Line& line, auto is) {
                return static_cast<std::size_t>(std::count_if(line.inputs.begin(), line.inputs.end(), is));
            };
            if (lines[i].inputs.front().event()) {
                attached += told(lines[i], [](const StoryInput& input) { return input.mistEvent() != nullptr; });
                // The first input is itself an event here, so the count is at least one and the
                // subtraction cannot wrap around.
                followed += told(lines[i], [](const StoryInput& input) { return input.event() != nullptr; }) - 1;
            }
            forgedLines += lines[i].text.str().find("which the AP did not send") != std::string::npos;
        }
    }
    // The cases meet what they test.
    EXPECT_GT(attached, 50u);
    // These minimums fail the test when a change to the generator makes a situation so rare that
    // the comparison above would pass without meeting it.
    EXPECT_GT(followed, 50u);
    EXPECT_GT(forgedLines, 50u);
    EXPECT_GT(sharing, 50u);
    EXPECT_GT(raised, 5u);
}

// A reconnection a day after the join: the story's clock texts carry their dates, so that it never
// reads as seconds later; a story within one day keeps the bare times.
TEST_F(StoryCases, AReconnectionADayLaterCarriesItsDate) {
    constexpr double day = 86'400;
    struct DayCase {
        const char* name;
        double rejoin;
        std::string joined;
        std::string rejoined;
    };
    // The first join is at second 1 of the epoch. A rejoin at 86,400 + 30 s thus reads 00:00:30 on
    // the next day, and without dates it would look like 29 s later, just as the second row really
    // is.
    const std::vector<DayCase> cases = {
        {"a day later", day + 30, "1970-01-01 00:00:01 Joined", "1970-01-02 00:00:30 Joined"},
        {"30 s later", 30, "00:00:01 Joined", "00:00:30 Joined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed s;
        joinedUntil(s, 3);
        // Beacons run only around the second join, from one second before it to three after, so
        // the time between the two sessions stays without frames.
        beaconsOfAP1(s, c.rejoin - 1, c.rejoin + 3);
        s.join(c.rejoin, storyAP1);
        traffic(s, c.rejoin + 0.1, c.rejoin + 2);
        s.flush();
        const auto snapshot = assembled(s, {});
        const auto phases = Story::build(snapshot);
        const auto clock = snapshot.clockModel();
        const auto toMac = [&clock](double t) { return clock.macTime(t); };
        // Decided once for the whole story, so that either all clock texts carry a date or none
        // does.
        const bool dated = StoryText::passesMidnight(phases, toMac, "UTC");
        const auto lines = StoryText::lines(phases, [&](double t) { return StoryText::clockText("UTC", toMac(t), dated); });
        const auto reconnected = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Reconnected");
        });
        ASSERT_NE(reconnected, lines.end()) << ::testing::PrintToString(lines);
        // A heading could be the last element; without this check the next line would be read past
        // the end.
        ASSERT_NE(reconnected + 1, lines.end());
        EXPECT_TRUE((reconnected + 1)->starts_with("  " + c.rejoined)) << *(reconnected + 1);
        const auto connected = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            // The match is case-sensitive and at the start of the line, so neither "Reconnected"
            // nor "While connected" is taken for the first join's heading.
            return line.starts_with("Connected");
        });
        ASSERT_NE(connected, lines.end());
        ASSERT_NE(connected + 1, lines.end());
        EXPECT_TRUE((connected + 1)->starts_with("  " + c.joined)) << *(connected + 1);
    }
}

} // namespace
} // namespace veltrane
