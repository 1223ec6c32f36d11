/*
 * Checks that ReorderBuffer merges the frames of two radios into one stream in time order, losing
 * and doubling none. Frames enter through add, a mark moves a radio's time on without a frame, and
 * drain empties what still waits. Once radios are set, a frame waits until each of them has
 * reached its time or the hold runs out; before that, a fixed window decides. Small cases spell
 * out each release as short names, and random ones compare the output with a full sort or one
 * calling form with the other.
 */
#include "session/ReorderBuffer.hpp"

#include "../analysis/FrameBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Only radio, time and number take part in the ordering, so the addresses are the same for all
// frames.
RadioFrame at(Radio radio, double time, std::int64_t number = 1) {
    return {radio, FrameBuilder::data(mac("02:00:00:00:00:01"), mac("02:00:00:00:00:02"), mac("02:00:00:00:00:02"))
                       .time(time)
                       .number(number)};
}

// "A1.5" for a capA frame at 1.5 s, "B0" for capB at 0.
std::vector<std::string> names(const std::vector<RadioFrame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) {
        std::string text = f.radio == Radio::capA ? "A" : "B";
        std::string time = std::to_string(f.frame.time);
        // to_string writes six decimals: "1.500000" becomes "1.5", and "0.000000" becomes "0." and
        // then "0", since the search stops at the point and spares the zero before it.
        time.erase(time.find_last_not_of('0') + 1);
        if (time.back() == '.') time.pop_back();
        // Number 1 is the default of at() and is left out, so a "#" shows only where a test sets
        // another number.
        out.push_back(text + time + (f.frame.number != 1 ? "#" + std::to_string(f.frame.number) : ""));
    }
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(ReorderBuffer, WithBothRadiosALaggingRadioHoldsFramesUpToTheHold) {
    // The first value is the window used while no radios are set, the second the hold used once
    // they are.
    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 1))), Names{});
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 0.5))), Names{});
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 3))), Names{});
    // capB has sent nothing, so only the hold releases: 6 - 5 = 1 lets out 0.5 and 1 and keeps 3.
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 6))), (Names{"A0.5", "A1"}));
    // Now both radios have a time, and the smaller one, 4, is the limit; the frame at 6 goes on
    // waiting.
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 4))), (Names{"A3", "B4"}));
    // Older than what went out: passed on alone and counted.
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 2))), Names{"B2"});
    EXPECT_EQ(buffer.late.at(Radio::capB), 1);
    EXPECT_EQ(buffer.queued(), 1u);
    // A mark carries no frame but raises capB to 7, so capA's 6 becomes the limit and its frame
    // comes out.
    EXPECT_EQ(names(buffer.mark(Radio::capB, 7)), Names{"A6"});
}

TEST(ReorderBuffer, EqualTimesComeOutByRadioThenNumber) {
    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 1, 7))), Names{});
    // The radio decides before the number: capA's 9 goes ahead of capB's 7.
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 1, 9))), (Names{"A1#9", "B1#7"}));
    // The results of these three calls are not looked at: capA still stands at 1, so the frames at
    // 2 wait for the drain, which sorts them by number.
    buffer.add(at(Radio::capB, 2, 3));
    buffer.add(at(Radio::capB, 2, 2));
    buffer.add(at(Radio::capB, 2, 1));
    EXPECT_EQ(names(buffer.drain()), (Names{"B2", "B2#2", "B2#3"}));
}

TEST(ReorderBuffer, ARadioLeftOutOfTheSetNoLongerGatesRelease) {
    ReorderBuffer early(0.5, 5.0);
    EXPECT_EQ(names(early.mark(Radio::capA, 10)), Names{}); // no radios yet: only recorded
    EXPECT_EQ(early.marks.at(Radio::capA), 10);

    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 1))), Names{});
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 2))), Names{"B1"});
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 3))), Names{});
    // setRadios only forgets capB's mark, which had held the limit at 1. The waiting frames come
    // out with the release call below.
    buffer.setRadios({Radio::capA});
    EXPECT_FALSE(buffer.marks.contains(Radio::capB));
    EXPECT_EQ(names(buffer.release()), (Names{"A2", "A3"}));
    buffer.setRadios({});
    // After an empty set nothing gates and the frame comes out at once, unlike in a buffer whose
    // setRadios was never called, which holds frames for the window.
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 20))), Names{"B20"});
}

TEST(ReorderBuffer, WithoutRadiosFramesWaitForTheWindow) {
    ReorderBuffer buffer(0.5, 5.0);
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 0.0))), Names{});
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 0.2))), Names{});
    // 0.9 - 0.5 = 0.4 is the limit, so 0 and 0.2 leave. The 0.3 that follows is under the limit
    // but not older than the 0.2 already out, so it passes without counting as late.
    EXPECT_EQ(names(buffer.add(at(Radio::capA, 0.9))), (Names{"A0", "B0.2"}));
    EXPECT_EQ(names(buffer.add(at(Radio::capB, 0.3))), Names{"B0.3"});
    EXPECT_TRUE(buffer.late.empty());
    EXPECT_EQ(names(buffer.drain()), Names{"A0.9"});
}

// Two radios, each in time order, interleaved at random as two decoders would deliver them.
TEST(ReorderBuffer, RandomInterleavingsComeOutSortedOnceEach) {
    std::int64_t lateInAll = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> step(0.0, 0.05);
        std::vector<RadioFrame> streams[2];
        for (int r = 0; r < 2; ++r) {
            double t = 0;
            for (std::int64_t n = 1; n <= 300; ++n) {
                if (random() % 4 != 0) t += step(random); // a quarter share the time of the frame before
                // capA on even milliseconds, capB on odd ones: ties only within a radio, whose
                // order is its own.
                const double ms = 2 * std::round(t * 500) + r;
                // For t = 0.0123, t * 500 rounds to 6, giving 12 ms on capA and 13 ms on capB.
                streams[r].push_back(at(r == 0 ? Radio::capA : Radio::capB, ms / 1000, n));
            }
        }
        // The hold is larger than any lag, so nothing comes late; with a short hold, frames may.
        const bool lagging = seed % 2 == 0;
        ReorderBuffer buffer(0.5, lagging ? 0.2 : 1000);
        buffer.setRadios({Radio::capA, Radio::capB});
        std::vector<RadioFrame> out;
        std::size_t next[2] = {0, 0};
        std::size_t mostQueued = 0;
        while (next[0] < streams[0].size() || next[1] < streams[1].size()) {
            // An exhausted stream leaves the other one. Otherwise capB is picked half the time, or
            // one time in eight when it is to lag behind.
            const int r = next[0] == streams[0].size() ? 1
                          : next[1] == streams[1].size() ? 0
                                                         : static_cast<int>(random() % (lagging ? 8 : 2) == 0);
            // While it is placed, the frame is queued with all those already waiting.
            mostQueued = std::max(mostQueued, buffer.queued() + 1);
            for (auto& f : buffer.add(streams[r][next[r]++])) out.push_back(std::move(f));
            // Slots must be reused after a release; growth beyond the most frames ever queued
            // would mean they leak over a long session.
            EXPECT_LE(buffer.slots.size(), mostQueued);
        }
        for (auto& f : buffer.drain()) out.push_back(std::move(f));

        std::vector<RadioFrame> all = streams[0];
        all.insert(all.end(), streams[1].begin(), streams[1].end());
        // The order the buffer promises. Numbers are unique within a radio, so no two keys are
        // equal and the sorted result is unambiguous.
        const auto key = [](const RadioFrame& f) { return std::tuple(f.frame.time, f.radio, f.frame.number); };
        std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        ASSERT_EQ(out.size(), all.size());
        // Sorting the output first separates two questions: whether every frame came out once,
        // which must hold for each seed, and whether the order was right, which is asked exactly
        // only where nothing can be late.
        auto sortedOut = out;
        std::sort(sortedOut.begin(), sortedOut.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        EXPECT_TRUE(sortedOut == all) << "a frame was lost or doubled";
        std::int64_t late = 0;
        for (const auto& [radio, count] : buffer.late) late += count;
        if (!lagging) {
            EXPECT_EQ(late, 0);
            EXPECT_TRUE(out == all) << "released out of order";
        } else {
            // Every frame out of order is one the buffer counted as late.
            std::int64_t outOfOrder = 0;
            // Below any frame time, so the first frame is never counted as out of order.
            double latest = -1;
            for (const auto& f : out) {
                if (f.frame.time < latest) ++outOfOrder;
                latest = std::max(latest, f.frame.time);
            }
            EXPECT_LE(outOfOrder, late);
            lateInAll += late;
        }
    }
    // Without this, the check on late frames could pass with no late frame in any seed.
    EXPECT_GT(lateInAll, 0) << "the short hold never let a frame come late";
}

// The sink forms, which the live path uses, release what the list forms return, in the same order,
// in both modes and through marks and late frames.
TEST(ReorderBuffer, TheSinkFormsReleaseWhatTheListFormsReturn) {
    for (const bool withRadios : {false, true}) {
        SCOPED_TRACE(withRadios ? "with radios" : "without radios");
        ReorderBuffer listed(0.5, 5.0);
        ReorderBuffer sunk(0.5, 5.0);
        if (withRadios) {
            listed.setRadios({Radio::capA, Radio::capB});
            sunk.setRadios({Radio::capA, Radio::capB});
        }
        std::vector<RadioFrame> fromList;
        std::vector<RadioFrame> fromSink;
        // The sink gets a reference to the buffer's frame and may move out of it.
        const auto sink = [&](RadioFrame& frame) { fromSink.push_back(std::move(frame)); };
        std::mt19937 random(7);
        for (std::int64_t k = 0; k < 3000; ++k) {
            const Radio radio = random() % 3 == 0 ? Radio::capB : Radio::capA;
            // Times advance by 10 ms a frame but jump back by up to 0.899 s, more than the 0.5
            // window, so that late frames occur.
            const double time = 0.01 * static_cast<double>(k) - 0.001 * static_cast<double>(random() % 900);
            for (auto& frame : listed.add(at(radio, time, k))) fromList.push_back(std::move(frame));
            sunk.add(at(radio, time, k), sink);
            // Both buffers must get the same mark at the same point, or their releases would
            // differ for a reason outside the two forms.
            if (k % 100 == 99) {
                for (auto& frame : listed.mark(Radio::capB, time)) fromList.push_back(std::move(frame));
                sunk.mark(Radio::capB, time, sink);
            }
        }
        for (auto& frame : listed.drain()) fromList.push_back(std::move(frame));
        sunk.drain(sink);
        // k is the frame number, so the names also tell apart frames of equal time.
        EXPECT_EQ(names(fromSink), names(fromList));
        EXPECT_EQ(sunk.late, listed.late);
        EXPECT_EQ(sunk.slots.size(), listed.slots.size());
    }
}
