// Snapshots of analysis state are read on other threads while the owner goes on changing its own
// copy in place. Built alone under ThreadSanitizer: a copy read and dropped on one thread must
// happen before the owner's next in-place write, with nothing but the box's count to order them.

#include "decode/base/Indirect.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

TEST(IndirectThreads, ASnapshotReadAndDroppedElsewhereHappensBeforeTheOwnersWrite) {
    constexpr int rounds = 2000;
    Indirect<std::vector<int>> owner(std::vector<int>(64, 0));

    // The hand-over orders the owner's writes before the reader's reads; the way back is only a
    // relaxed counter, which orders nothing.
    std::mutex mutex;
    std::condition_variable handed;
    std::optional<Indirect<std::vector<int>>> slot;
    std::atomic<int> dropped{0};
    long long sum = 0;

    std::thread reader([&] {
        for (int round = 0; round < rounds; ++round) {
            std::optional<Indirect<std::vector<int>>> taken;
            {
                std::unique_lock lock(mutex);
                handed.wait(lock, [&] { return slot.has_value(); });
                taken = std::move(slot);
                slot.reset();
            }
            sum += std::accumulate(taken->value().begin(), taken->value().end(), 0LL);
            taken.reset();
            dropped.store(round + 1, std::memory_order_relaxed);
        }
    });

    int inPlace = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            std::lock_guard lock(mutex);
            slot = owner;
        }
        handed.notify_one();
        while (dropped.load(std::memory_order_relaxed) <= round) std::this_thread::yield();
        const int* before = owner.value().data();
        owner.mutate()[static_cast<std::size_t>(round % 64)] += 1; // the snapshot is gone: in place
        if (owner.value().data() == before) ++inPlace;
    }
    reader.join();
    EXPECT_EQ(inPlace, rounds) << "a dropped snapshot still made the owner clone";
    EXPECT_EQ(std::accumulate(owner.value().begin(), owner.value().end(), 0), rounds);
    EXPECT_GT(sum, 0);
}

} // namespace
} // namespace veltrane
