/*
 * Checks that KnownFrames is a set of byte strings, compared over their full length and whatever
 * the order they were inserted in.
 */
#include "recording/KnownFrames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(KnownFrames, FindsWhatWasInsertedAndNothingElse) {
    KnownFrames known;
    EXPECT_FALSE(known.contains("a"));
    EXPECT_TRUE(known.insert("frame one"));
    EXPECT_FALSE(known.insert("frame one")) << "a repeat is not added twice";
    EXPECT_TRUE(known.insert(""));
    // The length is given because a plain literal would end at the NUL: these are 3 + 1 + 6 = 10
    // bytes.
    EXPECT_TRUE(known.insert(std::string("nul\0inside", 10)));
    EXPECT_EQ(known.size(), 3u);
    EXPECT_TRUE(known.contains("frame one"));
    EXPECT_TRUE(known.contains(""));
    EXPECT_TRUE(known.contains(std::string("nul\0inside", 10)));
    EXPECT_FALSE(known.contains("nul")) << "a prefix of a frame is another frame";
    EXPECT_FALSE(known.contains("frame one "));
}

TEST(KnownFrames, KeepsEveryFrameAcrossGrowthAndComparesByContent) {
    KnownFrames grown, reserved;
    reserved.reserve(20'000, 20'000 * 8);
    for (int k = 0; k < 20'000; ++k) {
        // Frames that share their beginning and differ late, as frames of one flow do.
        const auto bytes = std::string(40, 'x') + std::to_string(k);
        ASSERT_TRUE(grown.insert(bytes));
        // Filled from 19'999 down to 0 while the other set counts up, so the comparison below sees
        // equal frames in opposite order.
        ASSERT_TRUE(reserved.insert(std::string(40, 'x') + std::to_string(19'999 - k)));
    }
    for (int k = 0; k < 20'000; ++k) ASSERT_TRUE(grown.contains(std::string(40, 'x') + std::to_string(k))) << k;
    // The first number not inserted, with the same 40 leading bytes as the frames that were.
    EXPECT_FALSE(grown.contains(std::string(40, 'x') + "20000"));
    EXPECT_EQ(grown, reserved) << "the same frames in another order";
    reserved.insert("one more");
    EXPECT_NE(grown, reserved);
    EXPECT_EQ(KnownFrames{}, KnownFrames{});
}

} // namespace
} // namespace veltrane
