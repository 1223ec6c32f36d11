// From the capture bytes of two radios to the session's state: two pcapng files built with the
// test kit (the story in SessionEndToEndCaptures.hpp, which the timeline's end-to-end test tells
// too), each decoded by its own pinned tshark, merged by the reorder buffer into the session
// analyzer.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "analysis/AnomalyText.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "events/EventWords.hpp"
#include "session/ReorderBuffer.hpp"
#include "session/SessionAnalyzer.hpp"

#include "SessionEndToEndCaptures.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <tuple>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using namespace std::chrono_literals;

using sessionendtoend::ap1;
using sessionendtoend::ap2;
using sessionendtoend::ap3;
using sessionendtoend::captureA;
using sessionendtoend::captureB;
using sessionendtoend::client;
using sessionendtoend::t0;

// Both ways of feeding start from the same setup, one client and no reference station, so any
// difference in state comes from the order of the frames.
SessionAnalyzer freshAnalyzer() { return SessionAnalyzer(std::set<MACAddress>{client}, std::nullopt); }

// Only the kind of each event is turned into text, in order. Times are left out, which keeps the
// expected list readable.
std::vector<std::string> eventLines(const LinkAnalyzer& link) {
    std::vector<std::string> lines;
    for (const auto& event : link.events()) lines.push_back(line(event.kind));
    return lines;
}

// What the two ways of feeding must agree on.
void expectSameState(const SessionAnalyzer& a, const SessionAnalyzer& b) {
    EXPECT_TRUE(a.frames == b.frames);
    EXPECT_TRUE(a.table == b.table);
    EXPECT_TRUE(a.served == b.served);
    EXPECT_TRUE(a.clientBands == b.clientBands);
    EXPECT_TRUE(a.anomalies == b.anomalies);
    EXPECT_TRUE(a.switches == b.switches);
    EXPECT_TRUE(a.others == b.others);
    EXPECT_TRUE(a.groupTraffic == b.groupTraffic);
    EXPECT_TRUE(a.groupKeyRequests == b.groupKeyRequests);
    EXPECT_TRUE(a.clientRoams == b.clientRoams);
    // The client's analyzer is compared part by part through its content, since the two sessions
    // hold separate ones.
    EXPECT_TRUE(a.client->summary() == b.client->summary());
    EXPECT_TRUE(a.client->events() == b.client->events());
    EXPECT_TRUE(a.client->connection() == b.client->connection());
    EXPECT_TRUE(a.client->blockAcks().counts(std::nullopt) == b.client->blockAcks().counts(std::nullopt));
}

TEST(SessionEndToEnd, TwoRadiosThroughTheReorderBufferIntoTheAnalyzer) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto framesA = testing::decodedFrames(*tshark, captureA());
    const auto framesB = testing::decodedFrames(*tshark, captureB());
    // The counts include the frame with the bad FCS, which is decoded like the others. The index
    // 30 used below also depends on them.
    ASSERT_EQ(framesA.size(), 52u);
    ASSERT_EQ(framesB.size(), 5u);

    // capB's decoder runs behind: its frames come in two late batches.
    SessionAnalyzer merged = freshAnalyzer();
    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    const auto feed = [&](const std::vector<RadioFrame>& released) {
        for (const auto& out : released) merged.add(out.frame, out.radio);
    };
    // Frame 30 of capA is AP2's beacon at 2.51. Only then do capB's beacons at 0.05, 1.05 and 2.05
    // arrive, and its last two frames, at 2.5 and 3.05, follow after capA's end at 4.5. The buffer
    // must still release them in time order.
    for (std::size_t i = 0; i < framesA.size(); ++i) {
        feed(buffer.add({Radio::capA, framesA[i]}));
        if (i == 30)
            for (std::size_t j = 0; j < 3; ++j) feed(buffer.add({Radio::capB, framesB[j]}));
    }
    for (std::size_t j = 3; j < framesB.size(); ++j) feed(buffer.add({Radio::capB, framesB[j]}));
    // Frames may still be held after the last add. Without the drain the end of the story would
    // not reach the merged session.
    feed(buffer.drain());
    EXPECT_TRUE(buffer.late.empty());

    std::vector<RadioFrame> sorted;
    for (const auto& f : framesA) sorted.push_back({Radio::capA, f});
    for (const auto& f : framesB) sorted.push_back({Radio::capB, f});
    // This is the order the buffer must reproduce. At 2.5 a beacon and a data frame on capA share
    // their time with the probe request on capB, so radio and then frame number break the tie.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RadioFrame& a, const RadioFrame& b) {
        return std::tuple(a.frame.time, a.radio, a.frame.number) < std::tuple(b.frame.time, b.radio, b.frame.number);
    });
    SessionAnalyzer replayed = freshAnalyzer();
    for (const auto& f : sorted) replayed.add(f.frame, f.radio);
    expectSameState(merged, replayed);

    std::vector<std::string> anomalies;
    for (const auto& anomaly : merged.anomalies) anomalies.push_back(description(anomaly.kind));
    // AP1 at -50 against AP2 at -60 gives the 10.0. AP2 announces its switch in two beacons, at
    // 4.0 and 4.1, which make one anomaly, and it counts because the client has moved there by
    // then.
    EXPECT_EQ(anomalies, (std::vector<std::string>{
                             "weaker-roam from=02:aa:bb:00:00:01 to=02:aa:bb:00:00:02 difference=10.0",
                             "channel-switch bssid=02:aa:bb:00:00:02 from=36 to=44 mode=1",
                         }));
    // The check above does not stop the test if it fails, so the size is asserted before indexing.
    ASSERT_EQ(merged.anomalies.size(), 2u);
    // Near 1.7 billion seconds neighbouring doubles are about 0.24 microseconds apart, so an exact
    // comparison with 3.7 would fail on rounding.
    EXPECT_NEAR(merged.anomalies[0].time - t0, 3.7, 1e-6);
    EXPECT_EQ(merged.anomalies[1].radio, Radio::capA);

    const auto served = merged.servedStation(client);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bssid, ap2);
    // 3.801 is AP2's block ack to the client. The client's own block ack at 0.301 went to AP1 and
    // says nothing about who serves the client.
    EXPECT_NEAR(served->time - t0, 3.801, 1e-6);
    EXPECT_EQ(*merged.clientBands.find(Radio::capA), std::set<Band>{Band::ghz5});
    // This rests on one probe request. The other four frames on capB are AP3's beacons, which do
    // not involve the client.
    EXPECT_EQ(*merged.clientBands.find(Radio::capB), std::set<Band>{Band::ghz24});
    EXPECT_EQ(merged.frames.find(Radio::capA)->badFCS, 1);
    EXPECT_EQ(merged.frames.find(Radio::capB)->frames, 5);
    EXPECT_TRUE(merged.table.entries.contains(ap3));

    // Of the 57 frames 17 become events. Beacons, data, block acks and the probe request on capB
    // leave no line. The replay counters start again at 1 after the move because the second
    // handshake is a new one with AP2.
    EXPECT_EQ(eventLines(*merged.client), (std::vector<std::string>{
                                              "authentication algorithm=0 seq=1 status=0",
                                              "authentication algorithm=0 seq=2 status=0",
                                              "association-request akm=2",
                                              "association-response status=0 aid=1",
                                              "eapol-key message=m1 replay=1",
                                              "eapol-key message=m2 replay=1",
                                              "eapol-key message=m3 replay=2",
                                              "eapol-key message=m4 replay=2",
                                              "action category=3 action=0",
                                              "action category=3 action=1",
                                              "reassociation-request akm=2",
                                              "reassociation-response status=0 aid=2",
                                              "eapol-key message=m1 replay=1",
                                              "eapol-key message=m2 replay=1",
                                              "eapol-key message=m3 replay=2",
                                              "eapol-key message=m4 replay=2",
                                              "deauthentication reason=2",
                                          }));
    const auto roams = merged.clientRoams.allRoams();
    // The first association to AP1 is not a roam. Only the reassociation at 3.7 is, and the size
    // is asserted before the element is read.
    ASSERT_EQ(roams.size(), 1u);
    EXPECT_EQ(roams[0].from, ap1);
    EXPECT_EQ(roams[0].to, ap2);
    EXPECT_TRUE(roams[0].reassociation);
}

} // namespace
} // namespace veltrane
