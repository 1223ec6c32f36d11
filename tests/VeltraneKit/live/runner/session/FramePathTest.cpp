/*
 * Feeds made-up frames and stats lines to a runner and checks in which order the frames reach the
 * analyzer and the plan. With a focus, a frame waits in the order until the other capturing radios
 * are known to have nothing earlier, or until it is 5 s behind the newest; without one it goes
 * straight through. Path holds the session and the order and passes the inputs in, while Steps
 * writes down the events the plan would get. No reader threads run, so each result depends on the
 * inputs alone.
 */
#include "SessionFixture.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const char* nameOf(Radio radio) { return radio == Radio::capA ? "A" : "B"; }

// The plan's view of the frame path, one word an event: "frame A10", "analyzed B10", "taken".
struct Steps {
    std::vector<std::string> seen;
    LiveSession::Runner::PlanStep step() {
        // The returned step points to this object, so Steps must outlive it.
        return [this](const LivePlan::Event& event) {
            if (const auto* f = std::get_if<LivePlan::Event::Frame>(&event.value))
                seen.push_back(fmt::format("frame {}{:g}", nameOf(f->radio), f->frame.time));
            else if (const auto* a = std::get_if<LivePlan::Event::Analyzed>(&event.value))
                seen.push_back(fmt::format("analyzed {}{:g}", nameOf(a->radio), a->frame.time));
            else if (std::holds_alternative<LivePlan::Event::FramesTaken>(event.value))
                seen.push_back("taken");
            else
                seen.push_back("other");
        };
    }
};

// What reaches the loop: a frame (radio, time, decoded, generation) or a stats line (radio, time,
// written, generation).
struct Input {
    bool frame = true;
    Radio radio = Radio::capA;
    double time = 0;
    std::int64_t count = 0; ///< decoded, or written
    std::int64_t generation = 1;
};

Input frame(Radio radio, double time, std::int64_t decoded, std::int64_t generation = 1) {
    return {true, radio, time, decoded, generation};
}
Input stats(Radio radio, double time, std::int64_t written, std::int64_t generation = 1) {
    return {false, radio, time, written, generation};
}

// The order of the members matters: the session is built on the sensor, and the reference to the
// runner comes from the session.
struct Path {
    Sensor sensor;
    Session session{sensor, optionsFor("frames")};
    LiveSession::Runner& runner = *session.runner;
    LiveSession::Runner::FrameOrder order;
    Steps steps;
    std::int64_t number = 0;

    explicit Path(std::set<Radio> capturing) {
        // Makes the radio count as capturing under generation 1 without starting a reader. Inputs
        // carry 1 by default, so an input with 0 belongs to an older capture.
        for (const Radio radio : capturing) runner.captures[radio].generation = 1;
    }

    void feed(const Input& input, bool focused = true) {
        if (input.frame) {
            Frame f;
            // One count runs over both radios, so no two frames of a path share a number.
            f.number = ++number;
            f.time = input.time;
            runner.takeFrame({input.radio, f, input.count, input.generation}, focused, order, steps.step());
            return;
        }
        CaptureStats s;
        s.time = input.time;
        s.written = input.count;
        runner.orderStatus(input.radio, CaptureStatus{CaptureStatus::Stats{s}}, input.generation, focused, order,
                           steps.step());
    }

    std::int64_t analyzed(Radio radio) { return runner.analyzer.frames[radio].frames; }
};

} // namespace

TEST(FramePath, FocusedFramesGoInTimeOrderAsTheRadiosAllow) {
    using R = Radio;
    struct Case {
        const char* name;
        std::set<Radio> capturing;
        std::vector<Input> inputs;
        std::vector<std::string> steps;
    };
    // In the second case A15.5 puts the limit at 10.5, which frees A10 but not A12; capB's line at
    // 13 then frees A12, and A15.5 goes on waiting. In the third, capB's line tells of 120 written
    // frames with only 100 decoded, so it can't vouch for 14 yet. B11 brings the count to 120, the
    // line applies, and A13 may go. A "taken" closes each frame's turn, but a stats line's turn
    // only if it released something.
    const std::vector<Case> cases = {
        {"capA alone is released at once", {R::capA},
         {frame(R::capA, 10, 1), frame(R::capA, 11, 2)},
         {"frame A10", "analyzed A10", "taken", "frame A11", "analyzed A11", "taken"}},
        {"a silent capB holds capA until 5 s behind the newest frame, or until its stats mark it", {R::capA, R::capB},
         {frame(R::capA, 10, 1), frame(R::capA, 12, 2), frame(R::capA, 15.5, 3), stats(R::capB, 13, 0)},
         {"frame A10", "taken", "frame A12", "taken", "frame A15.5", "analyzed A10", "taken", "analyzed A12",
          "taken"}},
        {"a stats line ahead of the decoder waits for the frame that catches up", {R::capA, R::capB},
         {frame(R::capB, 10, 100), frame(R::capA, 13, 1), stats(R::capB, 14, 120), frame(R::capB, 11, 120)},
         {"frame B10", "taken", "frame A13", "analyzed B10", "taken", "frame B11", "analyzed B11", "analyzed A13",
          "taken"}},
        {"a caught-up frame of another capture does not apply the waiting line", {R::capA, R::capB},
         {frame(R::capB, 10, 100), frame(R::capA, 13, 1), stats(R::capB, 14, 120), frame(R::capB, 11, 120, 0)},
         {"frame B10", "taken", "frame A13", "analyzed B10", "taken", "frame B11", "analyzed B11", "taken"}},
        {"a stats line of an older capture neither releases nor waits", {R::capA, R::capB},
         {frame(R::capA, 10, 1), stats(R::capB, 11, 0, 0), frame(R::capB, 9, 1)},
         {"frame A10", "taken", "frame B9", "analyzed B9", "taken"}},
        {"a radio whose capture stopped holds nothing back", {R::capA},
         {frame(R::capB, 9, 1, 0), frame(R::capA, 10, 1)},
         {"frame B9", "taken", "frame A10", "analyzed B9", "analyzed A10", "taken"}},
        {"a late frame is still analyzed", {R::capA},
         {frame(R::capA, 10, 1), frame(R::capA, 9, 2)},
         {"frame A10", "analyzed A10", "taken", "frame A9", "analyzed A9", "taken"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Path path(c.capturing);
        for (const auto& input : c.inputs) path.feed(input);
        EXPECT_EQ(path.steps.seen, c.steps);
    }
}

TEST(FramePath, TheWaitingLineIsKeptOnlyForTheRunningCapture) {
    Path path({Radio::capA, Radio::capB});
    path.feed(frame(Radio::capB, 10, 100));
    // Generation 0 is not the running capture, so its line must not wait, although 120 is ahead of
    // the 100 decoded.
    path.feed(stats(Radio::capB, 14, 120, 0));
    EXPECT_TRUE(path.runner.pendingStats.empty());
    path.feed(stats(Radio::capB, 14, 120));
    // A radio has at most one waiting line and the newer one replaces the older, leaving 130
    // written at time 15.
    path.feed(stats(Radio::capB, 15, 130));
    EXPECT_EQ(path.runner.pendingStats, (std::map<Radio, LiveSession::Runner::PendingStats>{{Radio::capB, {130, 15}}}));
    // The decoder's count reaches 130, which uses up the waiting line.
    path.feed(frame(Radio::capB, 11, 130));
    EXPECT_TRUE(path.runner.pendingStats.empty());
    EXPECT_EQ(path.runner.decoded, (std::map<Radio, std::int64_t>{{Radio::capB, 130}}));
    // A frame of an older capture leaves the decoder's progress alone.
    path.feed(frame(Radio::capB, 16, 7, 0));
    EXPECT_EQ(path.runner.decoded.at(Radio::capB), 130);
}

TEST(FramePath, ALateFrameIsCountedAndTheSecondKeepsItsCountsAndLargestLag) {
    Path path({Radio::capA});
    // Read once from the simulated clock, so the lags below come out as whole seconds.
    const double now = path.sensor.clock.now();
    path.feed(frame(Radio::capA, now - 2, 1));
    path.feed(frame(Radio::capA, now - 3, 2)); // older than what was released
    path.feed(frame(Radio::capA, now - 1, 3));
    // The lags are 2, 3 and 1 s. Only the second frame is late, since it is older than the first,
    // which capA alone had released at once; it still counts among the three and gives the largest
    // lag.
    EXPECT_EQ(path.order.order.late, (std::map<Radio, std::int64_t>{{Radio::capA, 1}}));
    EXPECT_EQ(path.analyzed(Radio::capA), 3);
    EXPECT_EQ(path.order.secondFrames, (std::map<Radio, std::int64_t>{{Radio::capA, 3}}));
    EXPECT_EQ(path.order.secondLag, (std::map<Radio, double>{{Radio::capA, 3}}));

    // The frame's time is read on this computer's clock: with the sensor 2 s ahead, a frame stamped
    // 1 s ago was on the air 3 s ago.
    Path ahead({Radio::capA});
    // A positive offset means that the sensor's clock is ahead, so it is taken off the frame's
    // time before the lag is measured.
    ahead.runner.metadata.clock.add({.offset = 2, .uncertainty = 0, .measuredAt = now});
    ahead.feed(frame(Radio::capA, now - 1, 1));
    EXPECT_DOUBLE_EQ(ahead.order.secondLag.at(Radio::capA), 3);
}

TEST(FramePath, WithoutAFocusFramesGoInArrivalOrderAndTheDrainTakesWhatIsHeld) {
    Path path({Radio::capA, Radio::capB});
    path.feed(frame(Radio::capB, 10, 1), false);
    path.feed(frame(Radio::capA, 9, 1), false);
    // B10 stays ahead of A9 although it is later, and the plan gets neither "frame" nor "taken"
    // events.
    EXPECT_EQ(path.steps.seen, (std::vector<std::string>{"analyzed B10", "analyzed A9"}));
    EXPECT_TRUE(path.order.secondFrames.empty());
    EXPECT_TRUE(path.order.secondLag.empty());
    // With 5 written and 1 decoded this line would wait if there were a focus; without one there
    // is nothing to hold it for.
    path.feed(stats(Radio::capB, 20, 5), false);
    EXPECT_TRUE(path.runner.pendingStats.empty());

    // Focused, capB silent: the frames wait; the loop's end hands them over without the plan.
    path.feed(frame(Radio::capA, 11, 2));
    path.feed(frame(Radio::capA, 12, 3));
    EXPECT_EQ(path.order.order.queued(), 2U);
    // Emptied first, so that any step the drain passed to the plan would show up.
    path.steps.seen.clear();
    path.runner.drainOrder(path.order);
    EXPECT_TRUE(path.steps.seen.empty());
    EXPECT_EQ(path.order.order.queued(), 0U);
    // A9 from before the focus, and the two frames the drain handed over.
    EXPECT_EQ(path.analyzed(Radio::capA), 3);
    EXPECT_EQ(path.analyzed(Radio::capB), 1);
}

TEST(FramePath, AFailingStepLeavesTheRestOfTheReleaseToTheDrain) {
    Path path({Radio::capA, Radio::capB});
    path.feed(frame(Radio::capA, 10, 1));
    path.feed(frame(Radio::capA, 11, 2));
    int analyzedSteps = 0;
    // Throws at the first analyzed frame only. The events for the frames fed above went to the
    // recording step instead.
    const LiveSession::Runner::PlanStep failing = [&](const LivePlan::Event& event) {
        if (std::holds_alternative<LivePlan::Event::Analyzed>(event.value) && ++analyzedSteps == 1)
            throw std::runtime_error("step failed");
    };
    CaptureStats s;
    s.time = 12;
    // With nothing written the line has no frames to wait for, so it applies at once and releases
    // both held frames of capA.
    s.written = 0;
    EXPECT_THROW(path.runner.orderStatus(Radio::capB, CaptureStatus{CaptureStatus::Stats{s}}, 1, true, path.order,
                                         failing),
                 std::runtime_error);
    // The analyzer had already taken the first frame when its step failed. The second must still
    // be in the order, or the drain could not bring the count to 2.
    EXPECT_EQ(path.analyzed(Radio::capA), 1);
    path.runner.drainOrder(path.order);
    EXPECT_EQ(path.analyzed(Radio::capA), 2);
}
