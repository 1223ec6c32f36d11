// The run-length outcomes of a block-ack flow and the lazily allocated flat containers, each held
// against a plain std::map doing the same operations.

#include "analysis/BlockAckFlowState.hpp"
#include "analysis/FlatMap.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace veltrane {
namespace {

// The outcomes equal the reference number by number, and a copy equals the original.
void expectSame(const SequenceOutcomes& outcomes, const std::map<std::int64_t, bool>& reference) {
    // Walks the whole sequence space, not just the reference's keys, so that a run reaching one
    // number too far is caught as well.
    for (std::int64_t s = 0; s < Sequence::modulus; ++s) {
        const auto found = reference.find(s);
        // Three states are told apart: delivered, lost and never settled. An ASSERT leaves this
        // helper only; the calling test goes on.
        ASSERT_EQ(outcomes.delivered(s), found == reference.end() ? std::nullopt : std::optional(found->second)) << s;
        ASSERT_EQ(outcomes.contains(s), found != reference.end()) << s;
    }
    EXPECT_EQ(outcomes.empty(), reference.empty());
}

TEST(SequenceOutcomes, RandomSettlingAndPruningMatchAMap) {
    // A fixed seed makes the run repeatable, since the standard fixes the numbers this generator
    // yields.
    std::mt19937 random(40);
    SequenceOutcomes outcomes;
    std::map<std::int64_t, bool> reference;
    for (int step = 0; step < 400; ++step) {
        switch (random() % 8) {
        case 0: { // a pruning, keeping a stretch
            const auto low = static_cast<std::int64_t>(random() % 4096);
            // One predicate drives both containers, so they must agree on the survivors and on the
            // number removed.
            const auto keep = [&](std::int64_t s) { return Sequence::distance(s, low) < 700; };
            std::size_t expected = 0;
            for (auto it = reference.begin(); it != reference.end();)
                if (!keep(it->first)) {
                    // Erasing already yields the next iterator; advancing here as well would skip
                    // an entry.
                    it = reference.erase(it);
                    ++expected;
                } else {
                    ++it;
                }
            // Lies below every sequence number, so the first entry passes the check. The strict
            // comparison in the predicate also proves that no number is visited twice, even though
            // entries are stored as runs.
            std::int64_t previous = -1;
            const auto removed = erase_if(outcomes, [&](const std::pair<std::int64_t, bool>& entry) {
                EXPECT_GT(entry.first, previous) << "ascending";
                previous = entry.first;
                return !keep(entry.first);
            });
            EXPECT_EQ(removed, expected);
            break;
        }
        case 1:
            // Clearing is kept rare, about one step in 80, so that the outcomes have time to grow
            // into many runs between clearings.
            if (random() % 10 == 0) {
                outcomes.clear();
                reference.clear();
            }
            break;
        default: { // a Block Ack's stretch, mostly delivered, settled number by number
            const auto start = static_cast<std::int64_t>(random() % 4096);
            const auto length = static_cast<std::int64_t>(1 + random() % 64);
            for (std::int64_t i = 0; i < length; ++i) {
                // The sum can reach 4095 + 63 = 4158, past the end of the space, so it is wrapped
                // to 62. Stretches may overlap earlier ones, in which case the later outcome
                // replaces the older in both containers.
                const auto s = Sequence::wrap(start + i);
                const bool delivered = random() % 5 != 0;
                outcomes.set(s, delivered);
                reference[s] = delivered;
            }
        }
        }
        // A full comparison looks up every number, so it runs on every 40th step only, beginning
        // with the first.
        if (step % 40 == 0) {
            SCOPED_TRACE(step);
            expectSame(outcomes, reference);
        }
    }
    expectSame(outcomes, reference);

    // Equal values compare equal however they were reached: the runs are kept joined.
    SequenceOutcomes rebuilt;
    // Takes a deliberately different route to the same value: first from the highest number down
    // with each outcome inverted, then upwards with the right ones. Equality then holds only if no
    // trace of the route stays in the runs.
    for (auto it = reference.rbegin(); it != reference.rend(); ++it) rebuilt.set(it->first, !it->second);
    for (const auto& [s, delivered] : reference) rebuilt.set(s, delivered);
    EXPECT_EQ(rebuilt, outcomes);
    const SequenceOutcomes copy = outcomes;
    EXPECT_EQ(copy, outcomes);
    // Flips the lowest settled outcome, or settles number 0 if nothing is settled, so the two must
    // differ in either case.
    rebuilt.set(reference.empty() ? 0 : reference.begin()->first, !reference.empty() && !reference.begin()->second);
    EXPECT_NE(rebuilt, outcomes);
    EXPECT_THROW((void)SequenceOutcomes().at(5), std::out_of_range);
}

TEST(SequenceOutcomes, SettlingSplitsAndJoinsRuns) {
    SequenceOutcomes outcomes;
    // Built upwards here and downwards below, so that runs have to grow at both ends.
    for (std::int64_t s = 10; s <= 20; ++s) outcomes.set(s, true);
    outcomes.set(15, false); // splits the run in three
    outcomes.set(15, true);  // and joins it again
    SequenceOutcomes whole;
    for (std::int64_t s = 20; s >= 10; --s) whole.set(s, true);
    EXPECT_EQ(outcomes, whole);
    // The two ends of the sequence space, next to each other when counting wraps. Each must be
    // found by its own number.
    outcomes.set(4095, false);
    outcomes.set(0, false);
    EXPECT_FALSE(outcomes.at(4095));
    EXPECT_FALSE(outcomes.at(0));
    EXPECT_TRUE(outcomes.at(10));
    // The number right after the run's last, 20, guards against an end that is off by one.
    EXPECT_FALSE(outcomes.contains(21));
}

TEST(FlatContainers, EmptyOnesAllocateNothingAndBehaveAsEmpty) {
    // Every lookup and removal is tried before the first insertion, when there is no storage
    // behind the map yet.
    FlatMap<std::int64_t, double> map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(3), map.end());
    EXPECT_EQ(erase_if(map, [](const auto&) { return true; }), 0u);
    EXPECT_EQ(map.erase(3), 0u);
    // Keys go in out of order, yet iteration must start at 2.
    map[5] = 1.5;
    map[2] = 0.5;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, 2);
    EXPECT_EQ(map.at(5), 1.5);
    // A copy must own its entries: adding 7 to it may not show up in the original.
    FlatMap<std::int64_t, double> copy = map;
    copy[7] = 2;
    EXPECT_NE(copy, map);
    EXPECT_EQ(copy.erase(7), 1u);
    EXPECT_EQ(copy, map);
    map.clear();
    EXPECT_EQ(map, (FlatMap<std::int64_t, double>{}));
    // An emptied map equals a never-used one.
    copy.erase(2);
    copy.erase(5);
    EXPECT_EQ(copy, map);

    FlatSet<std::int64_t> set;
    EXPECT_FALSE(set.contains(1));
    EXPECT_TRUE(set.insert(4));
    EXPECT_FALSE(set.insert(4));
    EXPECT_TRUE(set.insert(1));
    EXPECT_EQ(std::vector<std::int64_t>(set.begin(), set.end()), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(erase_if(set, [](std::int64_t k) { return k > 2; }), 1u);
    EXPECT_EQ(set, FlatSet<std::int64_t>{1});
    // The object has room for a single pointer, so its size and capacity can't be kept inline.
    // Adding a member breaks the build here.
    static_assert(sizeof(FlatMap<std::int64_t, double>) == sizeof(void*));
}

} // namespace
} // namespace veltrane
