/*
 * Feeds hand-built frames to a ClientSilence and checks the stretches it keeps: spans in which the
 * AP goes on sending to a client that sends nothing back. A client's frame sets lastFrame and
 * lastSignal, the AP's next frame to it opens a stretch from that moment, and later ones extend
 * it. A frame from the client, or an answer sent to it, closes the stretch, which is then kept or
 * dropped by its length. The last argument of add tells whether the link metrics placed the frame.
 */
#include "analysis/ClientSilence.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::FrameBuilder;
namespace FrameType = testing::FrameType;
using testing::mac;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress client = mac("02:00:00:00:00:aa");
const std::set<MACAddress> clients{client};

// Returns the builder, not a Frame, so a test can still override a field, as
// fromClient(12.7).signal(-70) does. With -60 here and -50 in toClient, a lastSignal taken from
// the wrong side would show.
FrameBuilder fromClient(double time, std::int64_t type = FrameType::qosData) {
    return FrameBuilder::data(ap, client, ap, type).time(time).signal(-60);
}
FrameBuilder toClient(double time, std::int64_t type = FrameType::qosData) {
    return FrameBuilder::data(client, ap, ap, type).time(time).signal(-50);
}
// An Ack, CTS or Block Ack to the client: no transmitter address for the first two.
FrameBuilder answerTo(double time, std::int64_t type) {
    auto b = FrameBuilder(type).ra(client).time(time);
    if (type == FrameType::blockAck) b.ta(ap);
    return b;
}

TEST(ClientSilenceTest, TheAPKeepsSendingToASilentClient) {
    ClientSilence silence;
    silence.add(fromClient(9.5), clients, true);
    silence.add(toClient(10.0), clients, true);
    silence.add(toClient(10.5, FrameType::rts).ta(ap), clients, true);
    silence.add(toClient(11.0, FrameType::blockAckRequest), clients, true);
    silence.add(toClient(11.8), clients, true);
    silence.add(toClient(12.6, FrameType::deauthentication), clients, true);
    ASSERT_EQ(silence.stretches().size(), 1u);
    // Nothing has come from the client since 9.5, so the stretch is still open and has no end.
    EXPECT_FALSE(silence.stretches()[0].end);

    silence.add(fromClient(12.7).signal(-70), clients, true);
    ClientSilence::Stretch expected;
    expected.since = 9.5;
    // The signal of the client's frame at 9.5, before the silence, not the -70 of the frame that
    // ends it.
    expected.signal = -60;
    expected.ap = ap;
    // The deauthentication counts as the AP's latest frame and also sets disconnected.
    expected.last = 12.6;
    expected.rts = 1;
    expected.blockAckRequests = 1;
    // The frames at 10.0 and 11.8; the RTS, the Block Ack Request and the deauthentication are not
    // data.
    expected.data = 2;
    expected.disconnected = true;
    expected.end = 12.7;
    EXPECT_EQ(silence.stretches(), std::vector{expected});
    EXPECT_EQ(silence.lastFrame, 12.7);
    EXPECT_EQ(silence.lastSignal, -70);

    // The next silence opens a new stretch from the client's latest frame.
    silence.add(toClient(13.0), clients, true);
    ASSERT_EQ(silence.stretches().size(), 2u);
    EXPECT_EQ(silence.stretches()[1].since, 12.7);
    EXPECT_EQ(silence.stretches()[1].signal, -70);
    EXPECT_FALSE(silence.stretches()[1].end);
}

TEST(ClientSilenceTest, AStretchShorterThanThreeSecondsIsDropped) {
    struct Case {
        double lastFromAP;
        std::size_t kept;
    };
    // The length runs from the client's frame at 9.5 to the AP's last frame, not to the closing
    // frame at 12.7, which would give 3.2 s in each case. So 12.4 gives 2.9 s and is dropped,
    // while 12.5 gives exactly 3 s and is kept.
    for (const auto& c : {Case{12.0, 0}, Case{12.4, 0}, Case{12.5, 1}, Case{12.6, 1}}) {
        SCOPED_TRACE(c.lastFromAP);
        ClientSilence silence;
        silence.add(fromClient(9.5), clients, true);
        for (const double t : {10.0, 11.0, c.lastFromAP}) silence.add(toClient(t), clients, true);
        silence.add(fromClient(12.7), clients, true);
        EXPECT_EQ(silence.stretches().size(), c.kept);
    }
}

TEST(ClientSilenceTest, AnswersToTheClientShowItWasThere) {
    for (const auto type : {FrameType::ack, FrameType::cts, FrameType::blockAck}) {
        SCOPED_TRACE(type);
        ClientSilence silence;
        silence.add(fromClient(1.0), clients, true);
        silence.add(toClient(2.0), clients, true);
        // 3.5 s after the client's frame, long enough for the stretch to outlive its closing.
        silence.add(toClient(4.5), clients, true);
        // The answer closes the stretch and moves lastFrame, but says nothing of the signal.
        silence.add(answerTo(5.0, type).signal(-40), clients, true);
        ASSERT_EQ(silence.stretches().size(), 1u);
        EXPECT_EQ(silence.stretches()[0].end, 5.0);
        EXPECT_EQ(silence.stretches()[0].data, 2);
        EXPECT_EQ(silence.lastFrame, 5.0);
        EXPECT_EQ(silence.lastSignal, -60);
    }
}

TEST(ClientSilenceTest, FramesOffTheLink) {
    ClientSilence silence;
    silence.add(fromClient(1.0), clients, true);
    // A frame to the client that the link metrics did not place neither opens nor extends.
    silence.add(toClient(2.0), clients, false);
    EXPECT_TRUE(silence.stretches().empty());
    silence.add(toClient(3.0), clients, true);
    silence.add(toClient(7.0), clients, false);
    // Two seconds long and still listed: the three-second limit applies when a stretch closes, not
    // while it is open.
    ASSERT_EQ(silence.stretches().size(), 1u);
    EXPECT_EQ(silence.stretches()[0].last, 3.0);
    // Brings the stretch to 3.5 s. Without it the closing frame would find 2 s and drop the
    // stretch, leaving nothing at index 0.
    silence.add(toClient(4.5), clients, true);
    // The client's frame off the link still ends the stretch, keeping the old signal.
    silence.add(fromClient(5.0).signal(-80), clients, false);
    EXPECT_EQ(silence.stretches()[0].end, 5.0);
    EXPECT_EQ(silence.lastSignal, -60);
}

TEST(ClientSilenceTest, NoStretchWithoutAnEarlierClientFrame) {
    struct Case {
        const char* name;
        Frame frame;
    };
    // A stretch opens only on a frame strictly later than the client's last one at 1.0, addressed
    // to the client and with a known transmitter; each case breaks one of these.
    const std::vector<Case> cases = {
        {"same time as the client's last frame", toClient(1.0)},
        {"earlier than the client's last frame", toClient(0.5)},
        {"to the client without transmitter", toClient(2.0).ta(std::nullopt)},
        {"to another station", toClient(2.0).ra(ap)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientSilence silence;
        silence.add(fromClient(1.0), clients, true);
        silence.add(c.frame, clients, true);
        EXPECT_TRUE(silence.stretches().empty());
        EXPECT_EQ(silence.lastFrame, 1.0);
    }
    ClientSilence fresh;
    // Without a client frame there is no moment for a stretch to start from, so the object stays
    // equal to a new one.
    fresh.add(toClient(2.0), clients, true);
    EXPECT_TRUE(fresh.stretches().empty());
    EXPECT_EQ(fresh, ClientSilence{});
}

TEST(ClientSilenceTest, ACopyKeepsItsStretches) {
    ClientSilence silence;
    silence.add(fromClient(1.0), clients, true);
    silence.add(toClient(2.0), clients, true);
    const auto snapshot = silence;
    // Extends the open stretch in place; the copy taken before must not see its last move.
    silence.add(toClient(6.0), clients, true);
    EXPECT_EQ(snapshot.stretches()[0].last, 2.0);
    EXPECT_EQ(silence.stretches()[0].last, 6.0);
}

} // namespace
} // namespace veltrane
