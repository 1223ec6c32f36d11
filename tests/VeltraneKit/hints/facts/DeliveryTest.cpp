/*
 * Builds small radio sessions frame by frame and checks what the delivery facts make of them:
 * carried rates, retry and gap shares, TXOPs, drops, the client's absence and power save. A test
 * fills a SessionFeed, and delivered() turns it into a context, optionally cut to a time window,
 * and collects the delivery facts from it. The carried rate is also computed directly from
 * hand-made sums. Frames are added in time order, and the expected values follow from the number
 * of frames added.
 */
#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Without a window the facts cover the whole session. The context gets no Mist view, and nothing
// but the delivery facts is collected, so the other members keep their defaults.
HintFacts delivered(const SessionFeed& s, std::optional<TimeWindow> window = std::nullopt,
                    const HintConfiguration& configuration = HintConfiguration::defaults()) {
    HintFacts facts;
    facts.collectDelivery(s.context(window, std::nullopt, configuration));
    return facts;
}

// The counts are running totals since the capture began, not the growth since the previous line,
// so successive lines of one radio should not fall.
CaptureStatus statsLine(double time, std::int64_t received, std::int64_t dropped) {
    CaptureStats stats;
    stats.time = time;
    stats.received = received;
    stats.dropped = dropped;
    stats.interfaceDropped = 0;
    return CaptureStatus{CaptureStatus::Stats{stats}};
}

} // namespace

// Retries are taken off the frames and given-up MPDUs off the gaps. In the first case 1000 - 100 =
// 900 MPDUs were decoded and 50 - 20 = 30 were missed, so 900 of 930 were decoded, at 93 per
// second over 10 s. In the second, 10 - 20 counts as no miss rather than a negative one. In the
// third no first transmission is left, and the share is 1 instead of zero divided by zero.
TEST(Delivery, CarriedCountsWhatTheCaptureMissedByItsSequenceGaps) {
    struct Case {
        std::string name;
        std::int64_t frames, retries, gaps, givenUp;
        double decoded, mpduRate;
    };
    const std::vector<Case> cases{
        {"gaps beyond the given-up MPDUs", 1000, 100, 50, 20, 900.0 / 930.0, 930.0 / 10},
        {"more given up than gaps", 1000, 100, 10, 20, 1.0, 900.0 / 10},
        {"every frame a retry", 10, 10, 0, 0, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirectionMetrics sums;
        sums.dataFrames = c.frames;
        sums.retries = c.retries;
        sums.sequenceGaps = c.gaps;
        // A thousand bytes a frame, retries included, keeps the mean size at 1000, so 93 MPDUs per
        // second come to 0.744 Mbit/s.
        sums.dataBytes = c.frames * 1000;
        BlockAckCounts counts;
        counts.givenUp = c.givenUp;
        const auto carried = HintFacts::carriedFact(sums, Direction::uplink, {{Direction::uplink, counts}}, 10.0);
        ASSERT_TRUE(carried);
        EXPECT_DOUBLE_EQ(carried->decoded, c.decoded);
        EXPECT_DOUBLE_EQ(*carried->mpduRate, c.mpduRate);
        EXPECT_DOUBLE_EQ(carried->mbps, c.mpduRate * 1000 * 8 / 1e6);
        EXPECT_FALSE(carried->airtime);
        // The given-up MPDUs of the other direction do not count against these gaps.
        const auto other = HintFacts::carriedFact(sums, Direction::uplink, {{Direction::downlink, counts}}, 10.0);
        // With the downlink's count ignored, the first case misses all 50 gaps: 950 / 10 = 95 per
        // second against 93. The last case stays at 0 on both sides, hence "at least" and not
        // "more".
        EXPECT_GE(other->mpduRate, carried->mpduRate);
    }
    // Neither a direction without data frames nor a duration of zero gives a fact, so no rate is
    // divided by zero.
    DirectionMetrics none;
    EXPECT_FALSE(HintFacts::carriedFact(none, Direction::downlink, {}, 10.0));
    none.dataFrames = 5;
    EXPECT_FALSE(HintFacts::carriedFact(none, Direction::downlink, {}, 0.0));
}

TEST(Delivery, RetriesAndSequenceGapsOfTheLink) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    // Ten EAPOL frames and ninety data frames of the AP, nine of them sent again with their
    // sequence number; 25 sequence numbers are never heard.
    std::int64_t sequence = 0;
    double t = 2.0;
    for (int i = 0; i < 91; ++i) {
        // The 25 odd values of i below 50 step by two and leave one number out each time; the
        // other steps are by one.
        sequence += i < 50 && i % 2 == 1 ? 2 : 1;
        auto frame = FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(sequence);
        if (i < 10) frame.eapolKey(0x008A, 1);
        s.add(frame.time(t += 0.01));
        // The retry repeats the sequence number just sent, so it adds to the retries but opens no
        // gap.
        if (i >= 10 && i < 19) s.add(frame.retry().time(t += 0.01));
    }
    const auto facts = delivered(s);
    ASSERT_TRUE(facts.sequenceGapFraction);
    // The share is taken over frames heard plus numbers missed: 91 frames and 9 retries make 100
    // heard, and 25 more were never heard.
    EXPECT_DOUBLE_EQ(*facts.sequenceGapFraction, 25.0 / 125.0);
    ASSERT_TRUE(facts.downlinkRetryFraction);
    // EAPOL frames stay out of this share: 81 data frames and their 9 retries make the 90.
    EXPECT_DOUBLE_EQ(*facts.downlinkRetryFraction, 9.0 / 90.0);
    // No data frame of the client: no uplink retry share and nothing carried up.
    EXPECT_FALSE(facts.uplinkRetryFraction);
    EXPECT_FALSE(facts.uplinkCarried);
    ASSERT_TRUE(facts.downlinkCarried);
    // Retries and EAPOL frames are left out here, but the 25 gaps count in full, including the
    // five that fall among the EAPOL frames.
    EXPECT_DOUBLE_EQ(facts.downlinkCarried->decoded, 81.0 / (81.0 + 25.0));
}

TEST(Delivery, TheSessionsRatesAreTakenOverTheStretchesThatHoldFrames) {
    // Thirty seconds of beacons and the AP's data, then the same a day later:
    // each stretch carried what the first alone did, and the day between them carried nothing
    // only because nobody listened.
    const auto stretch = [](SessionFeed& s, double from, Radio radio) {
        std::int64_t sequence = 0;
        // One data frame every 0.1 s makes about ten per second, which is the rate expected below.
        // The numbering starts again at 1 with each stretch.
        for (double t = from; t < from + 30; t += 0.1) {
            s.add(FrameBuilder::beacon(storyAP1, networkElements()).time(t).sequence(4000), radio);
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(++sequence).time(t + 0.05), radio);
        }
    };
    SessionFeed one;
    stretch(one, 1000, Radio::capA);
    SessionFeed apart;
    stretch(apart, 1000, Radio::capA);
    stretch(apart, 1000 + 86'400, Radio::capA);
    const auto alone = delivered(one);
    const auto both = delivered(apart);
    ASSERT_TRUE(alone.downlinkCarried && alone.downlinkCarried->mpduRate);
    ASSERT_TRUE(both.downlinkCarried && both.downlinkCarried->mpduRate);
    EXPECT_NEAR(*alone.downlinkCarried->mpduRate, 10, 0.1);
    // Divided by the whole span, some 600 frames over 86,430 s would give about 0.007 per second
    // instead of 10.
    EXPECT_NEAR(both.downlinkCarried->mbps, alone.downlinkCarried->mbps, alone.downlinkCarried->mbps * 1e-9);
    EXPECT_NEAR(*both.downlinkCarried->mpduRate, *alone.downlinkCarried->mpduRate, 1e-6);
    // The span of the capture itself still runs from the first frame to the last.
    EXPECT_GT(both.captureSpan, 86'400);
    // A window is its own length, whatever lies around it.
    const auto window = delivered(apart, TimeWindow{1000, 1020});
    ASSERT_TRUE(window.downlinkCarried && window.downlinkCarried->mpduRate);
    EXPECT_NEAR(*window.downlinkCarried->mpduRate, 10, 0.1);
}

TEST(Delivery, ATXOPFactNeedsTheMinimumOfRTS) {
    // Four exchanges lie just below the configured minimum and five just on it, so the limit
    // itself is enough.
    for (const int count : {4, 5}) {
        SCOPED_TRACE(count);
        SessionFeed s;
        s.beacons(0.0, 1.0, -50, -60);
        for (int i = 0; i < count; ++i) {
            // The tsf counts microseconds and the time seconds, so both advance together: 100,000
            // to 0.1 s, and 360 to 0.00036 s for the block ack.
            const std::int64_t tsf = 1'000'000 + i * 100'000;
            const double t = 2.0 + i * 0.1;
            s.add(FrameBuilder(FrameType::rts).ta(storyClient).ra(storyAP1).duration(300).tsf(tsf).time(t));
            s.add(FrameBuilder(FrameType::cts).ra(storyClient).tsf(tsf + 50).time(t + 0.00005));
            s.add(FrameBuilder(FrameType::blockAck)
                      .ta(storyAP1)
                      .ra(storyClient)
                      .compressedBlockAck(0, 0, std::vector<std::uint8_t>{1})
                      .tsf(tsf + 360)
                      .time(t + 0.00036));
        }
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tsf(5'000'000).time(5.0));
        auto configuration = HintConfiguration::defaults();
        configuration.minimumRTS = 5;
        const auto facts = delivered(s, std::nullopt, configuration);
        // The client sends the RTS frames here, so the AP's direction has none whatever the count.
        EXPECT_FALSE(facts.downlinkTXOP);
        if (count < 5) {
            EXPECT_FALSE(facts.uplinkTXOP);
        } else {
            ASSERT_TRUE(facts.uplinkTXOP);
            EXPECT_EQ(facts.uplinkTXOP->rts, 5);
        }
    }
}

TEST(Delivery, DropsComeFromTheStatisticsForTheSessionAndFromTheGrowthForAWindow) {
    SessionFeed s;
    s.beacons(0.0, 30.0, -50, -60);
    s.analyzer.addStatus(statsLine(5.0, 1000, 10), Radio::capA);
    s.analyzer.addStatus(statsLine(15.0, 3000, 50), Radio::capA);
    s.analyzer.addStatus(statsLine(25.0, 4000, 55), Radio::capA);

    const auto whole = delivered(s);
    EXPECT_EQ(whole.dropped, 55);
    // The session takes the last totals, 55 dropped and 4000 received. The burst is the largest
    // growth between two lines: 50 - 10 = 40.
    EXPECT_DOUBLE_EQ(*whole.dropFraction, 55.0 / 4000.0);
    EXPECT_EQ(whole.dropBurst, 40);

    // Only the line at 15 s lies inside, and its growth is measured from the line at 5 s, before
    // the window: 40 dropped and 2000 received.
    const auto window = delivered(s, TimeWindow{10.0, 20.0});
    EXPECT_EQ(window.dropped, 40);
    EXPECT_DOUBLE_EQ(*window.dropFraction, 40.0 / 2000.0);
    EXPECT_EQ(window.dropBurst, 40);

    // No statistics line falls in this window, so there is nothing to divide by: the count is 0
    // but the share and the burst stay empty.
    const auto quiet = delivered(s, TimeWindow{26.0, 29.0});
    EXPECT_EQ(quiet.dropped, 0);
    EXPECT_FALSE(quiet.dropFraction);
    EXPECT_FALSE(quiet.dropBurst);
    EXPECT_DOUBLE_EQ(quiet.captureSpan, 29.0);
}

TEST(Delivery, TheClientIsAbsentWhenTooLittleOfTheWindowIsLeft) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    for (double t = 2.0; t < 10.0; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    EXPECT_FALSE(delivered(s, TimeWindow{0.0, 20.0}).clientAbsent);
    EXPECT_FALSE(delivered(s, TimeWindow{9.0, 10.0}).clientAbsent); // short, but nobody left

    s.disconnect(10.0, false, 2);
    s.join(15.0, storyAP1);
    s.data(15.5, storyAP1, storyClient, storyAP1);
    // The checks below rest on the analyzer having recorded the absence between the disconnect at
    // 10 s and the join at 15 s.
    ASSERT_FALSE(s.analyzer.client->connection().absences.empty());
    // About 5 s away in a 20 s window leaves less than a window's length.
    EXPECT_TRUE(delivered(s, TimeWindow{0.0, 20.0}).clientAbsent);
    // The same five seconds away leave about 45 s of this longer window, which is enough to judge
    // the client by.
    EXPECT_FALSE(delivered(s, TimeWindow{-30.0, 20.0}).clientAbsent);
}

TEST(Delivery, PowerSaveCountsOnlyWakesThatSettledSomething) {
    const auto story = [](bool deliveries) {
        SessionFeed s;
        s.beacons(0.0, 1.0, -50, -60);
        s.join(1.0, storyAP1);
        // The client announces power save at 2 s and takes it back at 3 s, which makes one wake.
        // The sleep may begin before the window, since the wake is what must lie inside.
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1, FrameType::nullData).powerManagement().time(2.0));
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1, FrameType::nullData).time(3.0));
        if (deliveries) {
            for (int i = 0; i < 4; ++i)
                s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(i).time(3.01 + i * 0.001));
            // The bitmap 0x0F has its lowest four bits set and starts at sequence 0, so it
            // acknowledges the four frames 0 to 3 delivered after the wake.
            s.add(FrameBuilder(FrameType::blockAck)
                      .ta(storyClient)
                      .ra(storyAP1)
                      .compressedBlockAck(0, 0, std::vector<std::uint8_t>{0x0F, 0, 0, 0, 0, 0, 0, 0})
                      .time(3.02));
        }
        return s;
    };
    const auto quiet = delivered(story(false), TimeWindow{2.5, 4.0});
    // The wake is still seen, as the delays show, but with no delivery after it there is no power
    // save fact.
    EXPECT_FALSE(quiet.powerSave);
    ASSERT_TRUE(quiet.delays());
    EXPECT_EQ(quiet.delays()->wakes, 1);

    const auto busy = delivered(story(true), TimeWindow{2.5, 4.0});
    ASSERT_TRUE(busy.powerSave);
    EXPECT_EQ(busy.powerSave->wakes, 1);
    EXPECT_EQ(busy.powerSave->dataAfterWake, 4);
    // Outside the window the wake is not counted.
    EXPECT_FALSE(delivered(story(true), TimeWindow{3.5, 4.0}).powerSave);
}
