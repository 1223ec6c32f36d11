/*
 * Pins down how the compact optionals and the copy-on-write containers behave from outside. The
 * integer and the address are held against the plain std::optional they stand in for, empty state
 * included. The box and the list are copied, changed and compared, to show when storage is shared
 * and when it separates.
 */
#include "decode/base/Compact.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

TEST(CompactInteger, KeepsEveryValueOfItsWidthAndNothingElse) {
    using Tiny = CompactInteger<std::int16_t>;
    struct Case {
        std::optional<std::int64_t> given;
        std::optional<std::int64_t> kept;
    };
    // An int16 that gives up one pattern for "none" keeps -32767 to 32767. The int64 maximum would
    // truncate to -1, so its row shows that the range is checked before narrowing.
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0, 0},       {-1, -1},         {4095, 4095},
        {32767, 32767},               {-32767, -32767}, {-32768, std::nullopt}, // the lowest value is "none"
        {32768, std::nullopt},        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? std::to_string(*c.given) : "none");
        const Tiny value = c.given;
        EXPECT_EQ(static_cast<std::optional<std::int64_t>>(value), c.kept);
        EXPECT_EQ(value.has_value(), c.kept.has_value());
        EXPECT_EQ(value.value_or(7), c.kept.value_or(7));
        EXPECT_EQ(value == c.kept, true);
        // A value that did not fit must not compare equal to what was given: 32768 is held as
        // none.
        if (c.given != c.kept) { EXPECT_FALSE(value == c.given); }
    }
    EXPECT_THROW((void)Tiny().value(), std::bad_optional_access);
    EXPECT_EQ(Tiny(5), 5);
    // Empty and zero stay distinct.
    EXPECT_FALSE(Tiny() == 0);
    EXPECT_EQ(Tiny(), std::nullopt);
}

TEST(CompactAddress, ReadsLikeAnOptionalAddress) {
    const MACAddress group{0x01'00'5e'00'00'01ull};
    CompactAddress address;
    EXPECT_FALSE(address);
    EXPECT_EQ(address, std::nullopt);
    address = group;
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, group);
    EXPECT_TRUE(address->isGroup());
    EXPECT_EQ(address, std::optional<MACAddress>(group));
    // The all-ones broadcast address is a value, not the empty marker.
    address = MACAddress{0xFFFF'FFFF'FFFFull};
    EXPECT_TRUE(address.has_value());
    EXPECT_NE(address, CompactAddress());
}

TEST(CowBox, CopiesShareUntilOneChanges) {
    BoxedOptional<std::vector<std::uint8_t>> first = std::vector<std::uint8_t>{1, 2};
    auto second = first;
    // Equal data pointers prove that the copy shares the vector; equal contents alone would not.
    EXPECT_EQ(first->data(), second->data());
    EXPECT_EQ(first.box().holders(), 2u);
    // Changing the second holder gives it its own vector, so the first keeps {1, 2} and is again
    // the sole holder of its box.
    second.mutate().push_back(3);
    EXPECT_EQ(*first, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(*second, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(first.box().holders(), 1u);
    EXPECT_NE(first, second);
    second = std::nullopt;
    EXPECT_FALSE(second);
    EXPECT_NE(first, second);
    // Equal values in separate boxes are equal.
    EXPECT_EQ(first, (BoxedOptional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2})));
}

TEST(SharedList, IsEmptyWithoutABoxAndSharesItsItems) {
    SharedList<std::int64_t> list;
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.box().empty());
    // Assigning an empty vector leaves the box empty, just like a default list.
    list = std::vector<std::int64_t>{};
    EXPECT_TRUE(list.box().empty());
    list.push_back(5);
    list.push_back(6);
    const auto copy = list;
    // The copy holds the same items at this point, so this push must separate the two lists.
    list.push_back(7);
    EXPECT_EQ(copy, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(list, (std::vector<std::int64_t>{5, 6, 7}));
    EXPECT_EQ(std::vector<std::int64_t>(list.begin(), list.end()), (std::vector<std::int64_t>{5, 6, 7}));
    list.clear();
    EXPECT_EQ(list, SharedList<std::int64_t>());
}

} // namespace
} // namespace veltrane
