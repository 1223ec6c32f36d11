/*
 * Checks the merge of two streams of one capture: frames in capture order, and decoded management
 * frames matched to them by number. Bodies carry a tag made from a number, and drain turns merged
 * frames into small comparable records, so a test can tell whose body a frame got. Some tests
 * finish the inputs beforehand; others keep them open to see when the output ends, which failure
 * it carries and whether a cancelled output lets go of its inputs. The last one checks that
 * repeated bodies share storage.
 */
#include "decode/pipeline/ManagementMerge.hpp"

#include "elements/ManagementBody.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veltrane;
using namespace std::chrono_literals;

namespace {

// The type stands above four subtype bits: QoS data is 2 * 16 + 8 = 40, an ack 1 * 16 + 13 = 29.
// Management is type 0, so its values run from 0 to 15.
constexpr std::int64_t beacon = 8, probeResponse = 5, qosData = 40, ack = 29;

Frame frame(std::int64_t number, std::int64_t typeSubtype) {
    Frame f;
    f.number = number;
    f.typeSubtype = typeSubtype;
    return f;
}

// A body that tells which frame it was decoded from.
ManagementBody bodyOf(std::int64_t number) {
    ManagementBody body;
    body.beaconInterval = 100 + number;
    return body;
}

ManagementFrame managed(std::int64_t number, bool withBody = true, bool withTIM = false) {
    ManagementFrame m{.number = number, .body = std::nullopt, .tim = std::nullopt};
    if (withBody) m.body = bodyOf(number);
    if (withTIM) m.tim = TrafficIndication{.offset = 0, .bitmap = {static_cast<std::uint8_t>(number)}};
    return m;
}

// What the merge made of one frame: its number, the body's tag (0 without a body) and the TIM's byte.
struct Merged {
    std::int64_t number = 0;
    std::int64_t body = 0;
    int tim = -1;
    friend bool operator==(const Merged&, const Merged&) = default;
};

std::ostream& operator<<(std::ostream& out, const Merged& m) {
    return out << "{" << m.number << ", body " << m.body << ", tim " << m.tim << "}";
}

struct Outcome {
    std::vector<Merged> frames;
    std::string failure;
};

// A failure is thrown by receive, so the frames taken before it stay in the outcome next to its
// text.
Outcome drain(const Channel<Frame>& output) {
    Outcome outcome;
    try {
        while (auto f = output.receive()) {
            Merged m{.number = f->number, .body = 0, .tim = -1};
            // Takes back the 100 that bodyOf added: an interval of 107 reads as body 7. A body
            // without an interval gives -101, which cannot pass for the 0 of a frame without a
            // body.
            if (f->management) m.body = f->management->value().beaconInterval.value_or(-1) - 100;
            if (f->tim && !f->tim->bitmap.empty()) m.tim = f->tim->bitmap.front();
            outcome.frames.push_back(m);
        }
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

} // namespace

TEST(ManagementMerge, AttachesBodiesToTheFramesOfTheSameNumberInCaptureOrder) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<ManagementFrame> management;
        std::vector<Merged> expected;
    };
    // In the second case frame 3 discards body 2 and meets body 4, which is held because it is
    // ahead. Frame 3 leaves without a body, frame 4 takes the held one, and frame 6 discards 5 and
    // takes 6. In the third case -1 and 16 lie just outside the management range, so bodies 1 and
    // 2 go unused although their numbers match.
    const std::vector<Case> cases{
        {"bodies 3 and 7 among management frames 3, 5 and 7: the held 7 is ahead of 5",
         {frame(1, qosData), frame(2, ack), frame(3, beacon), frame(4, qosData), frame(5, 0), frame(6, ack),
          frame(7, probeResponse), frame(8, qosData)},
         {managed(3, true, true), managed(7)},
         {{1, 0, -1}, {2, 0, -1}, {3, 3, 3}, {4, 0, -1}, {5, 0, -1}, {6, 0, -1}, {7, 7, -1}, {8, 0, -1}}},
        {"a body numbered below the frame is skipped over; a held body serves no other number",
         {frame(3, beacon), frame(4, beacon), frame(6, 13)},
         {managed(2), managed(4), managed(5), managed(6)},
         {{3, 0, -1}, {4, 4, -1}, {6, 6, -1}}},
        {"type and subtype outside 0 to 15, negative included, is never merged",
         {frame(1, -1), frame(2, 16), frame(3, beacon)},
         {managed(1), managed(2), managed(3)},
         {{1, 0, -1}, {2, 0, -1}, {3, 3, -1}}},
        {"a management frame without a body still brings its TIM",
         {frame(1, beacon)},
         {managed(1, false, true)},
         {{1, 0, 1}}},
        {"an empty management stream passes every frame unchanged",
         {frame(1, beacon), frame(2, qosData), frame(3, beacon)},
         {},
         {{1, 0, -1}, {2, 0, -1}, {3, 0, -1}}},
        {"management frames beyond the last frame are drained",
         {frame(1, beacon)},
         {managed(1), managed(9), managed(10)},
         {{1, 1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are complete before the merge starts, so the result does not depend on which
        // stream is faster.
        Channel<Frame> frames;
        Channel<ManagementFrame> management;
        for (const auto& f : c.frames) frames.send(f);
        frames.finish();
        for (const auto& m : c.management) management.send(m);
        management.finish();
        const auto outcome = drain(mergeManagement(frames, management));
        EXPECT_EQ(outcome.frames, c.expected);
        EXPECT_EQ(outcome.failure, "");
    }
}

TEST(ManagementMerge, EndsOnlyAfterTheManagementStreamAndTakesItsFailure) {
    Channel<Frame> frames;
    Channel<ManagementFrame> management;
    auto output = mergeManagement(frames, management);
    frames.send(frame(1, beacon));
    frames.send(frame(2, qosData));
    frames.finish();
    management.send(managed(1));
    // Frame 1 can leave because its body has been sent, and frame 2 because a data frame does not
    // wait for the management stream.
    EXPECT_EQ(output.receive()->number, 1);
    EXPECT_EQ(output.receive()->number, 2);

    // The fields stream has ended; the management decoder is still producing.
    auto end = std::async(std::launch::async, [output] { return drain(output); });
    // Number 4 belongs to no frame, since the frames ended at 2, so it must not appear in the
    // output. The reader runs on its own thread, which lets the test watch for an early end.
    management.send(managed(4));
    EXPECT_EQ(end.wait_for(50ms), std::future_status::timeout) << "the output ended before the management stream";
    management.finish(std::make_exception_ptr(std::runtime_error("JSON tshark failed")));
    ASSERT_EQ(end.wait_for(5s), std::future_status::ready);
    const auto outcome = end.get();
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(outcome.failure, "JSON tshark failed");
}

TEST(ManagementMerge, EitherInputsFailureEndsTheOutputAfterTheFramesBeforeIt) {
    struct Case {
        const char* name;
        bool managementFails;
        std::vector<Merged> expected;
    };
    // In the first case the frames stay open and management fails, so beacon 2, which needs an
    // answer from it, is not delivered. In the second, body 2 is there and its frame comes out;
    // the frames' failure then ends the output although the management stream is still open.
    for (const auto& c : {Case{"management fails while a beacon waits for it", true, {{1, 0, -1}}},
                          Case{"fields fail", false, {{1, 0, -1}, {2, 2, -1}}}}) {
        SCOPED_TRACE(c.name);
        Channel<Frame> frames;
        Channel<ManagementFrame> management;
        frames.send(frame(1, qosData));
        frames.send(frame(2, beacon));
        if (c.managementFails) {
            management.finish(std::make_exception_ptr(std::runtime_error("broken")));
        } else {
            management.send(managed(2));
            frames.finish(std::make_exception_ptr(std::runtime_error("broken")));
        }
        const auto outcome = drain(mergeManagement(frames, management));
        EXPECT_EQ(outcome.frames, c.expected);
        EXPECT_EQ(outcome.failure, "broken");
    }
}

TEST(ManagementMerge, AConsumerThatGoesReleasesBothInputs) {
    Channel<Frame> frames;
    Channel<ManagementFrame> management;
    auto framesFeed = frames.sender();
    auto managementFeed = management.sender();
    std::promise<void> framesEnded, managementEnded;
    framesFeed.onTermination([&framesEnded] { framesEnded.set_value(); });
    managementFeed.onTermination([&managementEnded] { managementEnded.set_value(); });
    // The senders had to be taken beforehand, because both channels are moved into the merge here.
    auto output = mergeManagement(std::move(frames), std::move(management));

    framesFeed.send(frame(1, qosData));
    framesFeed.send(frame(2, beacon)); // the merge now waits for the management stream
    EXPECT_EQ(output.receive()->number, 1);
    // With beacon 2 unanswered the merge is waiting for management, so the cancellation has to
    // reach it during that wait.
    output.cancel();
    EXPECT_EQ(framesEnded.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(managementEnded.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(framesFeed.send(frame(3, qosData)));
}

// A recording keeps every beacon: repeats of a transmitter's last body (and traffic indication)
// share its box, while any other body, or the same body from another transmitter, keeps its own.
TEST(ManagementMerge, RepeatsOfATransmittersLastBodyShareItsBox) {
    const MACAddress ap(0x02aa'bb00'0001ull);
    const MACAddress other(0x02aa'bb00'0002ull);
    const auto beaconFrom = [](std::int64_t number, MACAddress ta) {
        Frame f = frame(number, beacon);
        f.ta = ta;
        return f;
    };
    // The body's tag is separate from the frame number, so different frames can carry equal
    // bodies. Each call builds its own, so any sharing found later was made by the merge.
    const auto repeated = [](std::int64_t number, std::int64_t tag, std::uint8_t tim) {
        ManagementFrame m{.number = number, .body = bodyOf(tag), .tim = TrafficIndication{.offset = 0, .bitmap = {tim}}};
        return m;
    };
    Channel<Frame> frames;
    Channel<ManagementFrame> management;
    // An entry is the transmitter, then the body's tag and the TIM byte. Entry k becomes frame k +
    // 1, and the index pairs in the checks below are values of k.
    const std::vector<std::pair<MACAddress, std::pair<std::int64_t, std::uint8_t>>> sent{
        {ap, {1, 1}}, {ap, {1, 1}}, {other, {1, 1}}, {ap, {1, 2}}, {ap, {2, 2}}, {ap, {1, 2}}};
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const auto number = static_cast<std::int64_t>(k + 1);
        frames.send(beaconFrom(number, sent[k].first));
        management.send(repeated(number, sent[k].second.first, sent[k].second.second));
    }
    frames.finish();
    management.finish();
    const auto output = mergeManagement(frames, management);
    std::vector<Frame> merged;
    while (auto f = output.receive()) merged.push_back(std::move(*f));
    ASSERT_EQ(merged.size(), sent.size());
    for (std::size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(merged[k].management && merged[k].tim);
        EXPECT_EQ(**merged[k].management, bodyOf(sent[k].second.first));
        EXPECT_EQ(merged[k].tim->bitmap, std::vector<std::uint8_t>{sent[k].second.second});
    }
    const auto sameBody = [&](std::size_t a, std::size_t b) { return merged[a].management->sharesBoxWith(*merged[b].management); };
    const auto sameTIM = [&](std::size_t a, std::size_t b) { return merged[a].tim.box().get() == merged[b].tim.box().get(); };
    EXPECT_TRUE(sameBody(0, 1));
    EXPECT_TRUE(sameTIM(0, 1));
    EXPECT_FALSE(sameBody(0, 2)) << "another transmitter's body is its own";
    EXPECT_TRUE(sameBody(1, 3)) << "the body repeats while the traffic indication changes";
    EXPECT_FALSE(sameTIM(1, 3));
    EXPECT_FALSE(sameBody(3, 4));
    // Entries 3 and 4 differ in body and agree in TIM, so the two are shared independently of each
    // other.
    EXPECT_TRUE(sameTIM(3, 4));
    // Entry 5 repeats the body of entry 3, but body 2 from the same transmitter came between, so
    // body 1 gets a new box.
    EXPECT_FALSE(sameBody(3, 5)) << "only the last body of the transmitter is shared";
}
