/*
 * Feeds key messages, EAP requests and link-layer ACKs to KeyAckTracker and checks which of them
 * are paired. A message 1 or 3 to a client is recorded as an unacknowledged attempt at once and
 * then waits, per radio, for an ACK to its transmitter within a TSF window; a match marks the
 * attempt and ends the wait. EAP requests wait in the same way, but are recorded only once
 * acknowledged. Frames therefore have to be added in capture order.
 */
#include "events/KeyAcks.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:01");
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress stranger = mac("02:bb:00:00:00:09");

constexpr std::int64_t m1Info = 0x008A;
constexpr std::int64_t m2Info = 0x010A;
constexpr std::int64_t m3Info = 0x13CA;

// The TSF is optional because a message without one cannot be matched to an ACK and is not
// recorded at all.
Frame keyToClient(std::int64_t keyInfo, double time, std::optional<std::int64_t> tsf) {
    return FrameBuilder::data(client, ap, ap).eapolKey(keyInfo).time(time).tsf(tsf);
}
// The first argument of eap() is the EAP code, 1 for a request; the response case below uses 2.
Frame eapRequest(double time, std::int64_t tsf) {
    return FrameBuilder::data(client, ap, ap).eap(1, 7, 1).time(time).tsf(tsf);
}
Frame ackTo(MACAddress receiver, std::int64_t tsf) { return FrameBuilder(FrameType::ack).ra(receiver).tsf(tsf); }

} // namespace

TEST(KeyAckTracker, AnACKOnTheSameRadioWithinTheWindowAcknowledges) {
    struct Case {
        std::string what;
        std::optional<Radio> ackRadio;
        MACAddress receiver;
        std::int64_t ackTSF;
        bool acknowledged;
    };
    // With a window of 100 both ends belong to it: 1,000,000 and 1,000,100 match, while 999,999
    // and 1,000,101 do not.
    const std::vector<Case> cases{
        {"40 us later", Radio::capA, ap, 1'000'040, true},
        {"at the window's end", Radio::capA, ap, 1'000'100, true},
        {"at the same TSF", Radio::capA, ap, 1'000'000, true},
        {"past the window", Radio::capA, ap, 1'000'101, false},
        {"before the frame", Radio::capA, ap, 999'999, false},
        {"on the other radio", Radio::capB, ap, 1'000'040, false},
        {"without a radio", std::nullopt, ap, 1'000'040, false},
        {"to another station", Radio::capA, stranger, 1'000'040, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyAckTracker tracker(100);
        tracker.add(keyToClient(m1Info, 5.0, 1'000'000), {client}, Radio::capA);
        tracker.add(ackTo(c.receiver, c.ackTSF), {client}, c.ackRadio);
        // The attempt exists whether or not an ACK matched; the ACK only changes its flag.
        ASSERT_EQ(tracker.attempts.size(), 1u);
        EXPECT_EQ(tracker.attempts[0], (KeyAttempt{5.0, EapolKeyMessage::m1, c.acknowledged}));
        // An ACK that does not match leaves the message waiting for a later one.
        EXPECT_EQ(tracker.waiting.waiting.contains(Radio::capA), !c.acknowledged);
    }
}

TEST(KeyAckTracker, ANewerMessageOnTheSameRadioReplacesTheWaitingOne) {
    KeyAckTracker tracker(200);
    tracker.add(keyToClient(m1Info, 1.0, 100), {client}, Radio::capA);
    tracker.add(keyToClient(m1Info, 2.0, 5'000), {client}, Radio::capA);
    // 10 µs after the second message. The first gave up its place on this radio when the second
    // arrived, so it can no longer be acknowledged.
    tracker.add(ackTo(ap, 5'010), {client}, Radio::capA);
    // A second ACK matches nothing: the entry stopped waiting with the first.
    tracker.add(ackTo(ap, 5'020), {client}, Radio::capA);
    ASSERT_EQ(tracker.attempts.size(), 2u);
    EXPECT_FALSE(tracker.attempts[0].acknowledged);
    EXPECT_TRUE(tracker.attempts[1].acknowledged);
}

TEST(KeyAckTracker, MessagesAndRequestsWaitPerRadio) {
    KeyAckTracker tracker(200);
    tracker.add(keyToClient(m3Info, 3.0, 10'000), {client}, Radio::capA);
    tracker.add(eapRequest(3.5, 20'000), {client}, Radio::capB);
    tracker.add(ackTo(ap, 10'050), {client}, Radio::capA);
    ASSERT_EQ(tracker.attempts.size(), 1u);
    EXPECT_EQ(tracker.attempts[0], (KeyAttempt{3.0, EapolKeyMessage::m3, true}));
    // The request on the other radio is still waiting; an ACK heard on capA says nothing about it.
    EXPECT_TRUE(tracker.acknowledgedRequests.empty());

    tracker.add(ackTo(ap, 20'030), {client}, Radio::capB);
    EXPECT_EQ(tracker.acknowledgedRequests, std::set<double>{3.5});

    // One ACK answers a key message and a request waiting on the same radio.
    tracker.add(keyToClient(m1Info, 4.0, 30'000), {client}, Radio::capA);
    tracker.add(eapRequest(4.1, 30'010), {client}, Radio::capA);
    tracker.add(ackTo(ap, 30'050), {client}, Radio::capA);
    EXPECT_TRUE(tracker.attempts.back().acknowledged);
    // Key messages and requests wait in separate places, so the request at 4.1 did not push out
    // the message at 4.0. The ACK is 50 µs after one and 40 µs after the other, and confirms both.
    // A request is identified by its capture time.
    EXPECT_EQ(tracker.acknowledgedRequests, (std::set<double>{3.5, 4.1}));
}

TEST(KeyAckTracker, OnlyTheAPsMessagesOneAndThreeToTheClientWithATSFCount) {
    struct Case {
        std::string what;
        Frame frame;
    };
    const std::vector<Case> cases{
        {"message 2 from the client", FrameBuilder::data(ap, client, ap).eapolKey(m2Info).tsf(1)},
        {"message 1 to another station", FrameBuilder::data(stranger, ap, ap).eapolKey(m1Info).tsf(1)},
        {"message 1 without a TSF", keyToClient(m1Info, 1.0, std::nullopt)},
        {"a group message", FrameBuilder::data(client, ap, ap).eapolKey(0x0382).tsf(1)},
        {"no Key Information", FrameBuilder::data(client, ap, ap).eapolType(3).tsf(1)},
        {"no transmitter", FrameBuilder::data(client, ap, ap).ta(std::nullopt).eapolKey(m1Info).tsf(1)},
        {"an EAP response", FrameBuilder::data(client, ap, ap).eap(2, 7, 1).tsf(1)},
        {"plain data", FrameBuilder::data(client, ap, ap).tsf(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyAckTracker tracker(200);
        tracker.add(c.frame, {client}, Radio::capA);
        // The frames that have a TSF carry 1, so this ACK is 1 µs later and would match if one of
        // them had been left waiting.
        tracker.add(ackTo(ap, 2), {client}, Radio::capA);
        EXPECT_TRUE(tracker.attempts.empty());
        EXPECT_TRUE(tracker.acknowledgedRequests.empty());
        EXPECT_TRUE(tracker.waiting.waiting.empty());
    }

    // An ACK without a TSF is no answer.
    KeyAckTracker tracker(200);
    tracker.add(keyToClient(m1Info, 1.0, 100), {client}, Radio::capA);
    tracker.add(FrameBuilder(FrameType::ack).ra(ap), {client}, Radio::capA);
    EXPECT_FALSE(tracker.attempts[0].acknowledged);
}

TEST(KeyAckTracker, ExtremeTSFsAndANegativeWindowMatchNothing) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // The distance between these two values does not fit in 64 signed bits, so it must be refused
    // even with the largest possible window.
    EXPECT_FALSE(withinTSFWindow(lowest, highest, highest));
    // Here the ACK lies before the frame. A plain subtraction that wrapped around would give 1,
    // which would look like a match within 200.
    EXPECT_FALSE(withinTSFWindow(highest, lowest, 200));
    // Only 10 apart, so this matches, although adding the window to the start would overflow.
    EXPECT_TRUE(withinTSFWindow(highest - 10, highest, 200));
    EXPECT_FALSE(withinTSFWindow(100, 100, -1));

    KeyAckTracker tracker(-5);
    tracker.add(keyToClient(m1Info, 1.0, 100), {client}, Radio::capA);
    // Same TSF as the message, so the negative window is the only reason it is not acknowledged.
    tracker.add(ackTo(ap, 100), {client}, Radio::capA);
    EXPECT_FALSE(tracker.attempts[0].acknowledged);
}
