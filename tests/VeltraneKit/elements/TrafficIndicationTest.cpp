/*
 * Checks how a TIM element body becomes a bitmap offset plus bitmap octets, and how an association
 * ID (AID) is then looked up in them. The offset counts whole octets, so the first AID covered is
 * eight times the offset.
 */
#include "elements/TrafficIndication.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace veltrane;

TEST(TrafficIndication, FromTIMNeedsABitmapAndClearsTheGroupBit) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        std::optional<TrafficIndication> expected;
    };
    // The body holds the DTIM count, the DTIM period, the bitmap control and then the bitmap, so
    // fewer than four octets give nothing. Bit 0 of the control is the group bit and is cleared:
    // 0xFF becomes offset 0xFE.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"no bitmap", {0, 1, 0x01}, std::nullopt},
        {"group bit set", {0, 1, 0x01, 0x04}, TrafficIndication{0, {0x04}}},
        {"offset 6", {0, 3, 0x06, 0x01}, TrafficIndication{6, {0x01}}},
        {"offset with group bit", {2, 3, 0xFF, 0x80, 0x01}, TrafficIndication{0xFE, {0x80, 0x01}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrafficIndication::fromTIM(c.body), c.expected);
    }
}

TEST(TrafficIndication, IncludesAtTheBitmapEdges) {
    struct Case {
        TrafficIndication tim;
        std::int64_t aid;
        bool included;
    };
    const TrafficIndication low{0, {0x04}};
    // Offset 6 starts at AID 6 * 8 = 48, which is bit 0 of the only octet.
    const TrafficIndication high{6, {0x01}};
    const TrafficIndication wide{2, {0x01, 0x80}}; // covers AIDs 16 to 31
    // AID -6 has 2 as its low three bits, the very bit set in low, so a negative AID must be
    // refused before any masking. The extreme offsets and the largest AID check that the index
    // arithmetic neither overflows nor lands inside the bitmap.
    const Case cases[] = {
        {low, 2, true},
        {low, 1, false},
        {low, 3, false},
        {low, 0, false},
        {low, -6, false},
        {low, 8 + 2, false}, // beyond the single octet
        {high, 48, true},
        {high, 47, false},
        {high, 49, false},
        {high, 0, false},
        {high, 2, false},
        {high, 56, false},
        {wide, 16, true},
        {wide, 31, true},
        {wide, 15, false},
        {wide, 32, false},
        {wide, std::numeric_limits<std::int64_t>::max(), false},
        {TrafficIndication{0, {}}, 1, false},
        {TrafficIndication{std::numeric_limits<std::int64_t>::min(), {0xFF}}, 9, false},
        {TrafficIndication{std::numeric_limits<std::int64_t>::max(), {0xFF}}, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.tim.offset << ", AID " << c.aid);
        EXPECT_EQ(c.tim.includes(c.aid), c.included);
    }
}
