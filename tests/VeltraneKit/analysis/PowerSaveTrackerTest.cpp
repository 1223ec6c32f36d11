/*
 * Checks how the power management bit of a client's frames becomes dozing and awake periods, and
 * how downlink traffic is divided between wake bursts and the remaining time. The tracker keeps
 * state, so its tests feed frames in rising time order and each result depends on the frames
 * before it. The split tests need no tracker: they pass hand-built bursts, per-link totals and
 * Block Ack counts straight to the computation.
 */
#include "analysis/PowerSaveTracker.hpp"
#include "analysis/WakeSplit.hpp"

#include "FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

using testing::FrameBuilder;
using testing::mac;
using Change = PowerSaveTracker::Change;

const MACAddress ap = mac("02:00:00:00:00:01");
const MACAddress linkA = mac("02:00:00:00:00:0a");
const MACAddress linkB = mac("02:00:00:00:00:0b");

Frame nullFrame(double time, bool pm) {
    return FrameBuilder::data(ap, linkA, ap, testing::FrameType::nullData).time(time).powerManagement(pm);
}

TEST(PowerSaveTrackerTest, DozesAndWakesByTheLengthOfTheDoze) {
    // The expected result has two parts: whether this address newly announced power save, and the
    // change in the state of the whole client, if there was one. They can differ when the client
    // has several addresses.
    struct Step {
        MACAddress address;
        double time;
        bool pm;
        PowerSaveTracker::Result result;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // With the threshold of 0.5 s, a doze of 0.7 s ends in a wake and one of 0.3 s just ends
    // awake. The long length is written as 10.7 - 10.0 so that it carries the same floating-point
    // rounding as the tracker's subtraction. With two addresses the doze starts at the second
    // announcement: 3.5 - 2.5 gives 1.0, not the 1.5 since linkA announced.
    const std::vector<Case> cases = {
        {"first bit announces and dozes, a repeat changes nothing",
         {{linkA, 10.0, true, {true, Change::dozing()}}, {linkA, 10.1, true, {false, std::nullopt}}}},
        {"a long doze ends in a wake with its length",
         {{linkA, 10.0, true, {true, Change::dozing()}}, {linkA, 10.7, false, {false, Change::wake(10.7 - 10.0)}}}},
        {"a short doze ends awake",
         {{linkA, 10.0, true, {true, Change::dozing()}}, {linkA, 10.3, false, {false, Change::awake()}}}},
        {"a frame without the bit while awake changes nothing", {{linkA, 1.0, false, {false, std::nullopt}}}},
        {"two addresses: the client dozes only when both announced, and wakes with either",
         {{linkA, 1.0, false, {false, std::nullopt}},
          {linkB, 1.1, false, {false, std::nullopt}},
          {linkA, 2.0, true, {true, std::nullopt}},
          {linkB, 2.5, true, {true, Change::dozing()}},
          {linkA, 3.5, false, {false, Change::wake(1.0)}}}},
        {"an address never seen does not keep the client awake",
         {{linkA, 1.0, true, {true, Change::dozing()}}, {linkB, 1.2, true, {true, std::nullopt}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tracker = PowerSaveTracker::make(0.5);
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.time);
            const Frame frame = FrameBuilder::data(ap, step.address, ap).time(step.time).powerManagement(step.pm);
            EXPECT_EQ(tracker.add(frame, step.address), step.result);
            // Exactly one of the two times is set after each frame, including frames that change
            // nothing.
            EXPECT_NE(tracker.dozingSince.has_value(), tracker.awakeSince.has_value());
        }
    }
}

TEST(PowerSaveTrackerTest, StartsAwakeSinceMinusInfinityAndRecordsTheWake) {
    // However it is made: a tracker neither awake nor dozing would break on its first frame.
    EXPECT_EQ(PowerSaveTracker{}.awakeSince, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(PowerSaveTracker{}.dozingSince);
    auto tracker = PowerSaveTracker::make(0.001);
    EXPECT_EQ(tracker.awakeSince, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(tracker.dozingSince);
    // The return values are ignored here; this part pins the stored times, which take the time of
    // the frame that caused the change.
    tracker.add(nullFrame(4.0, true), linkA);
    EXPECT_EQ(tracker.dozingSince, 4.0);
    EXPECT_FALSE(tracker.awakeSince);
    tracker.add(nullFrame(6.0, false), linkA);
    EXPECT_EQ(tracker.awakeSince, 6.0);
    EXPECT_FALSE(tracker.dozingSince);
}

WakeBurst burst(double time, std::int64_t dataFrames, std::int64_t retries, std::int64_t delivered, std::int64_t failed) {
    auto b = WakeBurst::make(time, time + 0.5, 1.0);
    b.dataFrames = dataFrames;
    b.retries = retries;
    b.delivered = delivered;
    b.failed = failed;
    return b;
}

// Spreads the pairs over separate links, keyed 5180, 5200 and so on, so the split has to sum over
// links to get its totals.
std::map<std::int64_t, LinkInterval> downlinkTotals(std::vector<std::pair<std::int64_t, std::int64_t>> perLink) {
    std::map<std::int64_t, LinkInterval> totals;
    std::int64_t link = 5180;
    for (const auto& [dataFrames, retries] : perLink) {
        auto& d = totals[link].directions[Direction::downlink];
        d.dataFrames = dataFrames;
        d.retries = retries;
        link += 20;
    }
    totals[6000].directions[Direction::uplink].dataFrames = 1000; // uplink never counts
    return totals;
}

TEST(WakeSplitTest, SplitsTheWindowsDownlinkByWakeBursts) {
    const std::vector<WakeBurst> bursts = {burst(5, 10, 1, 4, 1), burst(12, 6, 2, 3, 0), burst(14, 2, 0, 0, 0),
                                           burst(20, 50, 9, 9, 9)};
    BlockAckCounts blockAcks;
    blockAcks.delivered = 20;
    blockAcks.failed = 2;

    // The totals are 30 + 10 = 40 data frames and 4 + 1 = 5 retries. The bursts at 12 and 14 hold
    // 6 + 2 = 8 and 2 of them, which leaves 32 and 3 for the rest; Block Acks leave 20 - 3 = 17
    // delivered and 2 failed.
    const auto inWindow = WakeSplit::make(bursts, TimeWindow{10, 20}, downlinkTotals({{30, 4}, {10, 1}}), blockAcks);
    EXPECT_EQ(inWindow.wakes, 2);        // the bursts at 12 and 14; 20 lies outside
    EXPECT_EQ(inWindow.withDownlink, 1); // only the one at 12 settled anything
    EXPECT_EQ(inWindow.bursts, (WakeSplit::Part{8, 2, 3, 0}));
    EXPECT_EQ(inWindow.otherwise, (WakeSplit::Part{32, 3, 17, 2}));

    // Bursts that hold more than the window's totals leave nothing negative.
    const auto all = WakeSplit::make(bursts, std::nullopt, downlinkTotals({{40, 5}}), blockAcks);
    // All four bursts hold 68 data frames against a total of 40, so the remainder stops at 0. Each
    // field is limited on its own: delivered still leaves 20 - 16 = 4.
    EXPECT_EQ(all.wakes, 4);
    EXPECT_EQ(all.bursts, (WakeSplit::Part{68, 12, 16, 10}));
    EXPECT_EQ(all.otherwise, (WakeSplit::Part{0, 0, 4, 0}));
}

TEST(WakeSplitTest, RetryShareNeedsDataFrames) {
    // One retry in four data frames is 0.25. Without data frames there is no share at all rather
    // than 0, even when Block Acks report deliveries.
    EXPECT_EQ((WakeSplit::Part{4, 1, 0, 0}.retryShare()), 0.25);
    EXPECT_FALSE((WakeSplit::Part{0, 0, 3, 1}.retryShare()));
}

} // namespace
} // namespace veltrane
