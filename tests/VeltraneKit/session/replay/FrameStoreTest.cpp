/*
 * Checks a chunked store of radio frames against plain vectors: appending, sorting, merging two
 * radios, copying and cutting short. The helpers build frames from radio, time and number, the
 * three values that decide the order. Several tests size their stores around
 * FrameStore::chunkFrames so that the work crosses a chunk edge. Results are compared with a store
 * built from a vector, or as the radio and number pairs that order() reads out.
 */
#include "session/replay/FrameStore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace veltrane;

namespace {

RadioFrame frame(Radio radio, double time, std::int64_t number) {
    RadioFrame f;
    f.radio = radio;
    f.frame.time = time;
    f.frame.number = number;
    return f;
}

// Leaves the time out, so that stores holding NaN times can be compared too: NaN equals nothing,
// not even itself.
std::vector<std::pair<Radio, std::int64_t>> order(const FrameStore& store) {
    std::vector<std::pair<Radio, std::int64_t>> seen;
    for (const auto& f : store) seen.emplace_back(f.radio, f.frame.number);
    return seen;
}

// A radio's frames of a few chunks, slightly out of time order as a recorder may write them.
FrameStore radioFrames(Radio radio, std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    FrameStore store;
    for (std::size_t k = 0; k < count; ++k) {
        // k / 2 is an integer division, so two neighbours share a time and the number must decide
        // between them. About one frame in five moves back by 1.5 ms: k = 10 falls from 0.005 to
        // 0.0035, ahead of k = 8 and 9 at 0.004 unless those moved too.
        const double jitter = (random() % 5 == 0) ? -0.0015 : 0.0;
        store.push_back(frame(radio, 0.001 * static_cast<double>(k / 2) + jitter, static_cast<std::int64_t>(k + 1)));
    }
    return store;
}

} // namespace

TEST(FrameStore, SortsAndMergesIntoFrameOrderAcrossChunks) {
    const std::size_t count = 3 * FrameStore::chunkFrames + 17;
    auto a = radioFrames(Radio::capA, count, 1);
    // The subtraction is unsigned, so count must not fall below 1000. The shorter side ends
    // earlier in time and leaves a tail of the other to be taken over by the merge.
    auto b = radioFrames(Radio::capB, count - 1000, 2);
    // What one stable sort of everything gives.
    auto expected = a.toVector();
    const auto more = b.toVector();
    expected.insert(expected.end(), more.begin(), more.end());
    // Frames of a stand before those of b, as a is the first side of the merge below. This has to
    // be built before the merge, which moves both stores away.
    std::stable_sort(expected.begin(), expected.end(), FrameStore::before);

    a.sort();
    b.sort();
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), FrameStore::before));
    const auto merged = FrameStore::merge(std::move(a), std::move(b));
    ASSERT_EQ(merged.size(), expected.size());
    EXPECT_TRUE(merged == FrameStore(expected));
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), FrameStore::before));
}

TEST(FrameStore, FrameOrderIsTimeThenRadioThenNumberWithTimesThatAreNoNumberLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At time 2 capB's number 1 must follow capA's 5 and 7, which shows that the radio outranks
    // the number. NaN compares false with every time, so the order has to place it explicitly;
    // among themselves the NaN frames go by radio, then number.
    FrameStore store(std::vector<RadioFrame>{frame(Radio::capB, 2, 1), frame(Radio::capA, nan, 9),
                                             frame(Radio::capB, 1, 3), frame(Radio::capA, 2, 7),
                                             frame(Radio::capB, nan, 2), frame(Radio::capB, 1, 2),
                                             frame(Radio::capA, 2, 5), frame(Radio::capA, nan, 4)});
    store.sort();
    EXPECT_EQ(order(store), (std::vector<std::pair<Radio, std::int64_t>>{{Radio::capB, 2},
                                                                           {Radio::capB, 3},
                                                                           {Radio::capA, 5},
                                                                           {Radio::capA, 7},
                                                                           {Radio::capB, 1},
                                                                           {Radio::capA, 4},
                                                                           {Radio::capA, 9},
                                                                           {Radio::capB, 2}}));
}

TEST(FrameStore, MergeWithAnEmptySideAndEqualFramesKeepsTheFirstSidesFirst) {
    FrameStore empty;
    auto one = FrameStore(std::vector<RadioFrame>{frame(Radio::capA, 1, 1), frame(Radio::capA, 2, 2)});
    // Merges a copy, since the merge consumes its arguments and `one` is still needed for the
    // comparison and the next line.
    EXPECT_EQ(order(FrameStore::merge(FrameStore(one), std::move(empty))), order(one));
    EXPECT_EQ(order(FrameStore::merge(FrameStore(), FrameStore(one))), order(one));

    // Frames equal in the order (a recording never has two, a test may) keep the first side first.
    auto first = FrameStore(std::vector<RadioFrame>{frame(Radio::capA, 1, 1)});
    // The length takes no part in the order, so it can mark which side a frame came from while
    // both still compare as equal.
    first.mutableAt(0).frame.length = 10;
    auto second = FrameStore(std::vector<RadioFrame>{frame(Radio::capA, 1, 1)});
    second.mutableAt(0).frame.length = 20;
    const auto merged = FrameStore::merge(std::move(first), std::move(second));
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].frame.length, 10);
    EXPECT_EQ(merged[1].frame.length, 20);
}

TEST(FrameStore, CopiesAreEqualAndIndependent) {
    auto store = radioFrames(Radio::capA, FrameStore::chunkFrames + 3, 3);
    FrameStore copy = store;
    EXPECT_TRUE(copy == store);
    // This index lies past the first chunk, so the write shows that later chunks are independent
    // as well.
    copy.mutableAt(FrameStore::chunkFrames + 1).frame.length = 99;
    EXPECT_FALSE(copy == store);
    EXPECT_EQ(store[FrameStore::chunkFrames + 1].frame.length, 0);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(copy.size(), FrameStore::chunkFrames + 3);
}

TEST(FrameStore, TruncateKeepsTheFirstFramesAcrossChunkEdgesAndTakesMoreAfterwards) {
    const std::size_t chunk = FrameStore::chunkFrames;
    // Covers nothing kept, both sides of a chunk edge, the edge itself, and the full size, where
    // truncating must change nothing.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk + 5}) {
        SCOPED_TRACE(size);
        auto store = radioFrames(Radio::capA, 2 * chunk + 5, 3);
        const auto all = store.toVector();
        store.truncate(size);
        ASSERT_EQ(store.size(), size);
        EXPECT_TRUE(store == FrameStore(std::vector<RadioFrame>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size))));
        // A chunk cut short is filled again before a new one is begun.
        store.push_back(frame(Radio::capB, 99, 99));
        ASSERT_EQ(store.size(), size + 1);
        EXPECT_EQ(store.back().frame.number, 99);
        // All the others are capA frames, so capB at this index proves that the new frame directly
        // follows the kept ones.
        EXPECT_EQ(store[size].radio, Radio::capB);
    }
    auto store = radioFrames(Radio::capA, 10, 4);
    store.truncate(20);
    EXPECT_EQ(store.size(), 10u) << "a larger size changes nothing";
}
