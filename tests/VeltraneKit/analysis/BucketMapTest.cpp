#include "analysis/BucketMap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace veltrane {
namespace {

using Reference = std::map<std::int64_t, std::int64_t>;

// The entries from ..< upper, by both walks.
void expectSameRange(const BucketMap<std::int64_t>& map, const Reference& reference, std::int64_t from,
                     std::int64_t upper) {
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    map.forEachIn(from, upper, [&](std::int64_t key, std::int64_t value) { seen.emplace_back(key, value); });
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    if (from < upper) expected.assign(reference.lower_bound(from), reference.lower_bound(upper));
    EXPECT_EQ(seen, expected) << from << " ..< " << upper;
}

void expectSame(const BucketMap<std::int64_t>& map, const Reference& reference) {
    ASSERT_EQ(map.size(), reference.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> seen(map.begin(), map.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> expected(reference.begin(), reference.end());
    EXPECT_EQ(seen, expected);
    // Leaf by leaf, the same entries in the same order.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    map.forEachRun([&](std::span<const std::pair<std::int64_t, std::int64_t>> run) {
        EXPECT_FALSE(run.empty());
        runs.insert(runs.end(), run.begin(), run.end());
    });
    EXPECT_EQ(runs, expected);
    // The newest entries, across leaves and levels.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, BucketMap<std::int64_t>::fanout + 1,
                                    expected.size(), expected.size() + 3}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> newest;
        for (const auto* entry : map.last(count)) newest.push_back(*entry);
        const auto from = expected.size() - std::min(count, expected.size());
        EXPECT_EQ(newest, std::vector(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end())) << count;
    }
    if (expected.empty()) return;
    EXPECT_EQ(map.firstKey(), expected.front().first);
    EXPECT_EQ(map.lastKey(), expected.back().first);
    // Ranges over the whole map, inside one leaf, across leaves, from a key held and from one between.
    const std::int64_t low = expected.front().first;
    const std::int64_t high = expected.back().first;
    const std::int64_t middle = expected[expected.size() / 2].first;
    for (const auto& [from, upper] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {low - 1, high + 1}, {low, low + 1}, {middle, middle + 3}, {middle + 1, high}, {low - 50, middle},
             {middle, middle}, {high, low}})
        expectSameRange(map, reference, from, upper);
}

// Many versions of one map, each a copy of an earlier one changed by inserts and updates, against
// std::map copies: sharing nodes must never let a change through one version show in another.
TEST(BucketMap, VersionsStayIndependentUnderRandomChanges) {
    std::mt19937_64 random(7);
    std::vector<BucketMap<std::int64_t>> versions(1);
    std::vector<Reference> references(1);
    for (int round = 0; round < 1500; ++round) {
        // Mostly the newest version goes on, as a tracker does between snapshots; now and then an
        // older one branches off.
        const auto from = random() % 10 == 0 ? static_cast<std::size_t>(random() % versions.size()) : versions.size() - 1;
        auto map = versions[from];
        auto reference = references[from];
        const int changes = 1 + static_cast<int>(random() % 60);
        for (int c = 0; c < changes; ++c) {
            // Mostly appends near the newest key, as a session adds buckets, with strays anywhere.
            const std::int64_t newest = reference.empty() ? 0 : reference.rbegin()->first;
            const std::int64_t key = random() % 8 == 0 ? static_cast<std::int64_t>(random() % 20000) - 10000
                                                       : newest + static_cast<std::int64_t>(random() % 3);
            const auto delta = static_cast<std::int64_t>(random() % 100);
            map[key] += delta;
            reference[key] += delta;
        }
        versions.push_back(std::move(map));
        references.push_back(std::move(reference));
    }
    std::size_t largest = 0;
    for (std::size_t v = 0; v < versions.size(); ++v) {
        SCOPED_TRACE(v);
        expectSame(versions[v], references[v]);
        largest = std::max(largest, versions[v].size());
    }
    // Deep enough for three levels of nodes.
    EXPECT_GT(largest, BucketMap<std::int64_t>::fanout * BucketMap<std::int64_t>::fanout);
}

TEST(BucketMap, FindAndLowerBoundAcrossNodes) {
    BucketMap<std::int64_t> map;
    Reference reference;
    // Descending inserts split nodes in the middle, ascending ones at the end; both shapes here.
    for (std::int64_t k = 3000; k > 1500; k -= 3) map[k] = reference[k] = k;
    for (std::int64_t k = 3001; k < 6000; k += 2) map[k] = reference[k] = -k;
    expectSame(map, reference);

    const std::vector<std::int64_t> probes{-5, 1500, 1501, 1503, 2999, 3000, 3001, 3002, 4444, 5999, 6000, 1 << 30};
    for (const auto key : probes) {
        SCOPED_TRACE(key);
        const auto expected = reference.lower_bound(key);
        const auto got = map.lower_bound(key);
        if (expected == reference.end()) {
            EXPECT_TRUE(got == map.end());
        } else {
            ASSERT_FALSE(got == map.end());
            EXPECT_EQ(got->first, expected->first);
            EXPECT_EQ(got->second, expected->second);
        }
        EXPECT_EQ(map.contains(key), reference.contains(key));
        if (reference.contains(key)) {
            EXPECT_EQ(map.find(key)->second, reference.at(key));
        }
        for (const auto upper : probes) expectSameRange(map, reference, key, upper);
    }
}

TEST(BucketMap, EqualityComparesEntriesNotShape) {
    BucketMap<std::int64_t> ascending;
    BucketMap<std::int64_t> descending;
    for (std::int64_t k = 0; k < 500; ++k) ascending[k] = k;
    for (std::int64_t k = 499; k >= 0; --k) descending[k] = k;
    EXPECT_TRUE(ascending == descending);
    auto changed = descending;
    changed[250] += 1;
    EXPECT_FALSE(changed == descending);
    EXPECT_TRUE(BucketMap<std::int64_t>{} == BucketMap<std::int64_t>{});
    EXPECT_TRUE(BucketMap<std::int64_t>{}.begin() == BucketMap<std::int64_t>{}.end());
}

// The first key at which two versions part, entry by entry: what firstPartedKey finds from nodes.
std::optional<std::int64_t> partedByWalk(const Reference& now, const Reference& held) {
    auto a = now.begin();
    auto b = held.begin();
    for (; a != now.end() && b != held.end(); ++a, ++b)
        if (*a != *b) return std::min(a->first, b->first);
    if (a != now.end()) return a->first;
    if (b != held.end()) return b->first;
    return std::nullopt;
}

// Versions of one map, each a copy of the one before grown at its end or changed late in an earlier
// bucket, each against the last, a random and the first one and they against it, checked against the walk over std::map copies; and a
// version that only grew at its end compares the values of a few leaves, not of the whole map.
TEST(BucketMap, FirstPartedKeyOfVersionsAndOfMapsMadeApart) {
    std::mt19937 random(7);
    std::vector<std::pair<BucketMap<std::int64_t>, Reference>> versions(1);
    std::int64_t next = -40;
    for (int step = 0; step < 400; ++step) {
        auto [map, reference] = versions.back();
        const auto kind = random() % 10;
        if (kind < 6) {
            for (unsigned k = 0; k < 1 + random() % 80; ++k) map[next] = reference[next] = next, ++next;
        } else if (kind < 8 && !reference.empty()) {
            // Late, into an earlier bucket, held or new.
            const std::int64_t key = reference.begin()->first + std::int64_t(random() % reference.size()) * 2 - 3;
            map[key] += 5;
            reference[key] += 5;
        }
        for (const auto& [held, heldReference] :
             {versions.back(), versions[random() % versions.size()], versions.front()}) {
            EXPECT_EQ(map.firstPartedKey(held, std::equal_to<>{}), partedByWalk(reference, heldReference)) << step;
            EXPECT_EQ(held.firstPartedKey(map, std::equal_to<>{}), partedByWalk(heldReference, reference)) << step;
        }
        versions.emplace_back(std::move(map), std::move(reference));
    }
    ASSERT_GT(versions.back().first.size(), BucketMap<std::int64_t>::fanout * BucketMap<std::int64_t>::fanout);

    // Grown at its end, over a level and not: the values of the changed leaves only.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{1024}, std::size_t{1023}}) {
        SCOPED_TRACE(size);
        BucketMap<std::int64_t> held;
        for (std::int64_t k = 0; k < std::int64_t(size); ++k) held[k] = k;
        auto grown = held;
        grown[std::int64_t(size)] = 1;
        std::size_t compared = 0;
        const auto counting = [&](std::int64_t a, std::int64_t b) {
            ++compared;
            return a == b;
        };
        EXPECT_EQ(grown.firstPartedKey(held, counting), std::int64_t(size));
        EXPECT_LE(compared, 2 * BucketMap<std::int64_t>::fanout + 2);
        auto late = grown;
        late[3] = -1;
        EXPECT_EQ(late.firstPartedKey(held, counting), 3);
        EXPECT_EQ(held.firstPartedKey(held, counting), std::nullopt);
    }
    // Made apart, alike or not, and empty.
    BucketMap<std::int64_t> ascending;
    BucketMap<std::int64_t> descending;
    for (std::int64_t k = 0; k < 500; ++k) ascending[k] = k;
    for (std::int64_t k = 499; k >= 0; --k) descending[k] = k;
    EXPECT_EQ(ascending.firstPartedKey(descending, std::equal_to<>{}), std::nullopt);
    descending[250] = 0;
    EXPECT_EQ(ascending.firstPartedKey(descending, std::equal_to<>{}), 250);
    EXPECT_EQ(ascending.firstPartedKey(BucketMap<std::int64_t>{}, std::equal_to<>{}), 0);
    EXPECT_EQ(BucketMap<std::int64_t>{}.firstPartedKey(ascending, std::equal_to<>{}), 0);
    EXPECT_EQ(BucketMap<std::int64_t>{}.firstPartedKey(BucketMap<std::int64_t>{}, std::equal_to<>{}), std::nullopt);
}

// What changed since a held copy, told from the runs of changes: never past the first key that
// parts them (random versions, branches, moves and maps made apart, against the walk over std::map
// copies), and without comparing a value where the map was only changed in place since the copy.
TEST(BucketMap, ChangedSinceAHeldCopyNeverPassesWhereTheyPart) {
    using Map = BucketMap<std::int64_t>;
    std::mt19937 random(11);
    std::vector<std::pair<Map, Reference>> versions(1);
    for (int step = 0; step < 1500; ++step) {
        // Mostly the newest goes on; now and then an older one branches off and changes too.
        const std::size_t from = random() % 4 == 0 ? random() % versions.size() : versions.size() - 1;
        auto [map, reference] = versions[from];
        const auto kind = random() % 10;
        if (kind < 5) {
            const std::int64_t next = reference.empty() ? 0 : reference.rbegin()->first + 1;
            for (std::int64_t k = next; k < next + 1 + std::int64_t(random() % 40); ++k) map[k] = reference[k] = k;
        } else if (kind < 8) {
            const std::int64_t key = std::int64_t(random() % 2000) - 20;
            // Sometimes a change that leaves the value as it was.
            if (random() % 3 == 0) map[key] = reference[key];
            else map[key] = reference[key] += 1 + std::int64_t(random() % 3);
        } else if (kind == 8) {
            Map moved = std::move(versions[from].first);
            versions[from].first = std::move(moved);
        }
        for (std::size_t n = 0; n < 4; ++n) {
            const auto& [held, heldReference] = n == 0 ? versions.back() : versions[random() % versions.size()];
            const auto changed = map.changedSince(held, std::equal_to<>{});
            if (const auto parted = partedByWalk(reference, heldReference)) {
                ASSERT_TRUE(changed.has_value()) << step;
                EXPECT_LE(*changed, *parted) << step;
            }
        }
        versions.emplace_back(std::move(map), std::move(reference));
    }

    std::size_t compared = 0;
    const auto counting = [&](std::int64_t a, std::int64_t b) {
        ++compared;
        return a == b;
    };
    Map live;
    for (std::int64_t k = 0; k < 3000; ++k) live[k] = k;
    const Map held = live;
    live[3000] = 1;
    live[3001] = 1;
    EXPECT_EQ(live.changedSince(held, counting), 3000);
    live[17] = 17; // written as it was
    EXPECT_EQ(live.changedSince(held, counting), 17);
    EXPECT_EQ(held.changedSince(held, counting), std::nullopt);
    EXPECT_EQ(compared, 0u);

    // Two copies of one version, each changed: one's changes are no run continued from a copy of
    // the other's.
    Map branch = held;
    Map trunk = held;
    trunk[5000] = 1;
    branch[5] = -5;
    const Map branchHeld = branch;
    EXPECT_EQ(trunk.changedSince(branchHeld, std::equal_to<>{}), 5);
    // A map moved from holds nothing, whatever it held before.
    Map source = held;
    const Map taken = std::move(source);
    Map grown = taken;
    grown[3000] = 1;
    const auto fromNothing = grown.changedSince(source, std::equal_to<>{});
    ASSERT_TRUE(fromNothing.has_value());
    EXPECT_LE(*fromNothing, 0);
    EXPECT_TRUE(source.empty());
}

} // namespace
} // namespace veltrane
