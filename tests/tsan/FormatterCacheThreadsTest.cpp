// The clock-time formatter cache under ThreadSanitizer: sixteen threads ask for one zone at once
// and format with the formatter they share, or write clock texts from the zone's offsets.

#include "snapshot/FormatterCache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

TEST(FormatterCacheThreads, SixteenThreadsMakeOneFormatter) {
    FormatterCache cache;
    constexpr std::size_t threadCount = 16;
    std::vector<std::string> texts(threadCount);
    // Holds the address each thread was given, to show afterwards that all of them shared one
    // formatter.
    std::vector<const SessionReport::DateFormatter*> seen(threadCount);
    {
        // The inner scope ends by joining every jthread, so the checks below read the results only
        // after all writes are done. Each thread writes just its own elements, which needs no
        // lock.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < threadCount; ++i)
            threads.emplace_back([&, i] {
                // Both arms become a std::string temporary, so every thread asks with a key object
                // of its own, and equality of the text has to find the shared entry.
                const auto& formatter = cache.formatter(i % 2 ? "Asia/Kolkata" : std::string("Asia/Kolkata"));
                seen[i] = &formatter;
                for (int k = 0; k < 100; ++k) texts[i] = formatter.text(1700000000.5 + static_cast<double>(i));
            });
    }
    EXPECT_EQ(cache.made(), 1u);
    for (std::size_t i = 0; i < threadCount; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        // 1700000000 is 22:13:20 UTC, and +5:30 makes it 03:43:20. With i up to 15 the seconds run
        // from 20 to 35, so they keep two digits and the minute does not change.
        EXPECT_EQ(texts[i], "03:43:" + std::to_string(20 + i) + ".500");
    }
}

// No thread asks for a formatter itself, yet the zone must still count as made once, however many
// threads meet it first. At +11:00, 22:13:20 UTC reads 09:13:20.
TEST(FormatterCacheThreads, ClockTextsFromTheZoneOffsetOfAFreshZone) {
    FormatterCache cache;
    constexpr std::size_t threadCount = 16;
    std::vector<std::string> texts(threadCount);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < threadCount; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < 100; ++k)
                    texts[i] = cache.timeOfDay("Australia/Lord_Howe", 1700000000.5 + static_cast<double>(i));
            });
    }
    EXPECT_EQ(cache.made(), 1u);
    // Lord Howe keeps +11:00 in its summer.
    for (std::size_t i = 0; i < threadCount; ++i) EXPECT_EQ(texts[i], "09:13:" + std::to_string(20 + i) + ".500");
}

TEST(FormatterCacheThreads, TheSharedCacheUnderManyZones) {
    const char* zones[] = {"UTC", "Europe/Amsterdam", "Asia/Kolkata", "America/St_Johns"};
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < 16; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < 50; ++k) {
                    // The index i + k starts neighbouring threads on different zones and moves
                    // each through all four. The local hour differs by zone, so only the length is
                    // checked: 00:00:00.250 has 12 characters.
                    const auto text = FormatterCache::shared().formatter(zones[(i + k) % 4]).text(0.25);
                    EXPECT_EQ(text.size(), 12u);
                }
            });
    }
    // The shared cache outlives the test, so the count of four holds only while nothing else in
    // this program asks it for a further zone. The tests above use caches of their own.
    EXPECT_EQ(FormatterCache::shared().made(), 4u);
}

} // namespace
} // namespace veltrane
