// The story of the session end-to-end test (join, block-ack setup, a reassociation to a weaker AP,
// a channel switch, the AP's deauthentication) as capture bytes, decoded by the pinned tshark into
// the session analyzer, and told as the timeline.

#include "snapshot/TimelineEntry.hpp"

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/SessionEndToEndCaptures.hpp"
#include "session/SessionAnalyzer.hpp"

#include "TimelineRows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace veltrane {
namespace {

using namespace sessionendtoend;

// Decodes the captures of two radios, merges them into one stream ordered by time, and feeds it to
// a session analyzer that follows a single client. The timeline built from the analyzer is
// compared as text, row by row, and then by the few entry fields the text leaves out. The merge
// has to come before the analyzer, which takes the frames one at a time in the order given.
// Without the decoder installed the test is skipped.
TEST(TimelineEndToEnd, TheRecordedStoryAsRows) {
    const auto tshark = testing::pinnedTshark();
    // GTEST_SKIP returns from the test, so the dereferences of tshark below run only when it was
    // found.
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    std::vector<RadioFrame> frames;
    // Decoding is not told which radio a capture belongs to, so each frame is tagged here; both
    // the sort and the analyzer use the tag.
    for (auto& frame : testing::decodedFrames(*tshark, captureA())) frames.push_back({Radio::capA, std::move(frame)});
    for (auto& frame : testing::decodedFrames(*tshark, captureB())) frames.push_back({Radio::capB, std::move(frame)});
    // The list holds all of capA before all of capB until this sort interleaves them. At equal
    // times the radio decides, and frames equal in both keep their order within the capture
    // because the sort is stable.
    std::stable_sort(frames.begin(), frames.end(), [](const RadioFrame& a, const RadioFrame& b) {
        return std::tuple(a.frame.time, a.radio) < std::tuple(b.frame.time, b.radio);
    });
    SessionAnalyzer analyzer(std::set<MACAddress>{client}, std::nullopt);
    for (const auto& f : frames) analyzer.add(f.frame, f.radio);

    testing::TimelineInputs inputs;
    inputs.running = false;
    inputs.end = t0 + 5;
    const auto entries = inputs.build(analyzer);
    // The roam's row stands at its first frame but needs the later ones: its 16 ms run from the
    // request at 3.700 to M4 at 3.716, and the wait parts 4, 12 and 0 add up to the same 16.
    EXPECT_EQ(testing::rowsOf(entries), (std::vector<std::string>{
        "1700000000.100|client|connection|normal|Authentication|Open System, seq 1, status 0 (success)|authentication algorithm=0 seq=1 status=0",
        "1700000000.102|ap|connection|normal|Authentication|Open System, seq 2, status 0 (success)|authentication algorithm=0 seq=2 status=0",
        "1700000000.104|client|connection|normal|Association request|AKM 2 (PSK)|association-request akm=2",
        "1700000000.106|ap|connection|success|Association response|status 0 (success), AID 1|association-response status=0 aid=1",
        "1700000000.110|ap|security|normal|4-way M1|replay counter 1|eapol-key message=m1 replay=1",
        "1700000000.112|client|security|normal|4-way M2|replay counter 1|eapol-key message=m2 replay=1",
        "1700000000.114|ap|security|normal|4-way M3|replay counter 2|eapol-key message=m3 replay=2",
        "1700000000.116|client|security|normal|4-way M4|replay counter 2|eapol-key message=m4 replay=2",
        "1700000000.200|ap|action|normal|Action frame|category 3, action 0|action category=3 action=0",
        "1700000000.202|client|action|normal|Action frame|category 3, action 1|action category=3 action=1",
        // One time, in the order of the steps: the event, the anomaly, the roam.
        "1700000003.700|client|connection|normal|Reassociation request|AKM 2 (PSK)|reassociation-request akm=2",
        "1700000003.700|sensor|anomaly|notice|Roam to a weaker BSS|02:aa:bb:00:00:01 \u2192 02:aa:bb:00:00:02, 10 dB weaker at the sensor|weaker-roam from=02:aa:bb:00:00:01 to=02:aa:bb:00:00:02 difference=10.0",
        "1700000003.700|sensor|roaming|normal|Roam|02:aa:bb:00:00:01 \u2192 02:aa:bb:00:00:02, PSK in 16 ms|roam from=02:aa:bb:00:00:01 to=02:aa:bb:00:00:02 method=other outcome=completed ms=16 wait_ms=4/12/0",
        "1700000003.702|ap|connection|success|Reassociation response|status 0 (success), AID 2|reassociation-response status=0 aid=2",
        "1700000003.710|ap|security|normal|4-way M1|replay counter 1|eapol-key message=m1 replay=1",
        "1700000003.712|client|security|normal|4-way M2|replay counter 1|eapol-key message=m2 replay=1",
        "1700000003.714|ap|security|normal|4-way M3|replay counter 2|eapol-key message=m3 replay=2",
        "1700000003.716|client|security|normal|4-way M4|replay counter 2|eapol-key message=m4 replay=2",
        "1700000004.000|sensor|anomaly|notice|Channel switch|02:aa:bb:00:00:02 from ch 36 to ch 44, transmissions stop until the switch|channel-switch bssid=02:aa:bb:00:00:02 from=36 to=44 mode=1",
        "1700000004.500|ap|connection|failure|Deauthentication|reason 2 (previous authentication no longer valid)|deauthentication reason=2 (previous authentication no longer valid)",
    }));
    // A failed EXPECT_EQ above lets the test go on, so this assertion guards the indexing below.
    ASSERT_EQ(entries.size(), 20u);
    // Index 18 is the channel switch, the last row but one. The row text does not show the radio.
    EXPECT_EQ(entries[18].radio, Radio::capA);
    // Ids count from 0 in row order, so the last of 20 is 19.
    EXPECT_EQ(entries.back().id, 19);
}

} // namespace
} // namespace veltrane
