/*
 * Checks the small value types that the decoder builds on: MAC addresses, radios, sweep channels,
 * time windows, the median and the copy-on-write Indirect box. Text and JSON are parsed, compared
 * with the expected value and, for some types, written back out. The Indirect tests look at
 * addresses and box sharing as well as values, since when a copy happens is part of what they pin
 * down.
 */
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

using namespace veltrane;

TEST(MACAddress, ParsesOnlySixPairsJoinedByColons) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The whole text must match, so a space at either end, a seventh pair or a trailing colon is
    // refused. Upper and lower case digits may be mixed.
    const std::vector<Case> cases = {
        {"00:1A:2b:3C:4d:5E", true},     {"ff:ff:ff:ff:ff:ff", true},  {"0:1a:2b:3c:4d:5e", false},
        {"00-1a-2b-3c-4d-5e", false},    {"001a.2b3c.4d5e", false},    {"001a2b3c4d5e", false},
        {"00:1a:2b:3c:4d:5e:6f", false}, {"00:1a:2b:3c:4d:5e:", false}, {"00:1a:2b:3c:4d::5e", false},
        {"00:1a:2b:3c:4d:5e ", false},   {" 00:1a:2b:3c:4d:5e", false}, {"", false},
        {"00:1a:2b:3c:4d:5g", false},    {"000:1a:2b:3c:4d:5e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MACAddress::parse(c.text).has_value(), c.ok);
    }
    // Case is lost in parsing: the description is written in lower case whatever the input used.
    EXPECT_EQ(MACAddress::parse("00:1A:2b:3C:4d:5E")->description(), "00:1a:2b:3c:4d:5e");
}

TEST(MACAddress, BitsAndOrder) {
    const auto broadcast = *MACAddress::parse("FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(broadcast.rawValue(), 0xFFFFFFFFFFFFull);
    // The two lowest bits of the first byte carry these flags: 01 marks a group address and 02 a
    // locally administered one. ff has both, while 02 and 01 below have one each.
    EXPECT_TRUE(broadcast.isGroup());
    EXPECT_TRUE(broadcast.isLocallyAdministered());
    EXPECT_EQ(broadcast.description(), "ff:ff:ff:ff:ff:ff");

    const auto local = *MACAddress::parse("02:00:00:00:00:01");
    EXPECT_TRUE(local.isLocallyAdministered());
    EXPECT_FALSE(local.isGroup());
    EXPECT_TRUE(MACAddress::parse("01:00:5e:00:00:01")->isGroup());
    // individual() clears the group bit alone: 03 becomes 02, so the locally administered bit and
    // the other five bytes stay.
    EXPECT_EQ(MACAddress::parse("03:11:22:33:44:55")->individual().description(), "02:11:22:33:44:55");

    // Only the low 48 bits are kept, so 2^48 + 1 becomes 1.
    const MACAddress wrapped((1ull << 48) + 1);
    EXPECT_EQ(wrapped.rawValue(), 1u);
    EXPECT_EQ(wrapped.description(), "00:00:00:00:00:01");

    // Addresses order as numbers with the first byte most significant: 2 < 256, and 01 in the
    // first byte outranks any value in the later ones.
    EXPECT_LT(*MACAddress::parse("00:00:00:00:00:02"), *MACAddress::parse("00:00:00:00:01:00"));
    EXPECT_LT(*MACAddress::parse("00:00:00:00:01:00"), *MACAddress::parse("01:00:00:00:00:00"));
}

TEST(MACAddress, JSONForm) {
    try {
        (void)nlohmann::json("zz").get<MACAddress>();
        FAIL() << "decoding zz succeeded";
    } catch (const JSONDecodingError& e) {
        EXPECT_STREQ(e.what(), "not a MAC address: zz");
    }
    // Reading accepts upper case and writing gives lower case, so a round trip may change the text
    // but not the address.
    const auto address = nlohmann::json("AA:BB:CC:DD:EE:FF").get<MACAddress>();
    EXPECT_EQ(nlohmann::json(address), nlohmann::json("aa:bb:cc:dd:ee:ff"));
}

TEST(BaseValues, RadioSweepChannelAndTimeWindow) {
    EXPECT_EQ(radioFromRaw("capB"), Radio::capB);
    EXPECT_FALSE(radioFromRaw("capC"));
    EXPECT_FALSE(radioFromRaw("capa"));
    EXPECT_THROW((void)nlohmann::json("capC").get<Radio>(), JSONDecodingError);
    EXPECT_EQ(nlohmann::json(Radio::capA), nlohmann::json("capA"));

    // Parts that are absent are left out together with their slash, so a frequency alone gives no
    // trailing separator.
    EXPECT_EQ((SweepChannel{2412, std::nullopt, std::nullopt}.argument()), "2412");
    EXPECT_EQ((SweepChannel{5180, 80, std::nullopt}.argument()), "5180/80");
    EXPECT_EQ((SweepChannel{5955, 160, 6025}.argument()), "5955/160/6025");

    const TimeWindow w{10, 20};
    // contains takes in both ends, whereas containsHalfOpen leaves out the end: 20 is in the first
    // and not in the second.
    EXPECT_TRUE(w.contains(20));
    EXPECT_FALSE(w.containsHalfOpen(20));
    EXPECT_TRUE(w.contains(10));
    EXPECT_TRUE(w.containsHalfOpen(10));
    EXPECT_EQ(w.duration(), 10);
    // Start and end are not swapped: the duration is 10 - 20 = -10, and 15 lies in no such window.
    const TimeWindow backwards{20, 10};
    EXPECT_LT(backwards.duration(), 0);
    EXPECT_FALSE(backwards.contains(15));

    // A JSON integer is accepted for a time, but a missing end or a string is a decoding error and
    // not a default.
    EXPECT_EQ(nlohmann::json::parse(R"({"start":1.5,"end":2})").get<TimeWindow>(), (TimeWindow{1.5, 2}));
    EXPECT_THROW((void)nlohmann::json::parse(R"({"start":1})").get<TimeWindow>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json::parse(R"({"start":1,"end":"x"})").get<TimeWindow>(), JSONDecodingError);
}

TEST(BaseValues, Median) {
    // An empty input has no median, so the result is empty rather than zero.
    EXPECT_FALSE(median({}));
    EXPECT_EQ(median({1, 2, 4}), 2);
    // With an even count the two middle values are averaged: (2 + 4) / 2 = 3.
    EXPECT_EQ(median({1, 2, 4, 10}), 3);
}

TEST(Indirect, CopyOnWrite) {
    Indirect<std::vector<int>> first(std::vector<int>{1, 2});
    auto second = first;
    EXPECT_TRUE(second.sharesBoxWith(first));
    // The box has two holders here, so mutate() first gives second a box of its own; first keeps
    // its two elements.
    second.mutate().push_back(3);
    EXPECT_EQ(first->size(), 2u);
    EXPECT_EQ(second->size(), 3u);
    EXPECT_FALSE(second.sharesBoxWith(first));

    // A sole holder changes its value in place.
    const auto* before = &*second;
    second.mutate().push_back(4);
    EXPECT_EQ(&*second, before);
    // Assigning a plain value also reuses the box of a sole holder, so the address is unchanged.
    second = std::vector<int>{9};
    EXPECT_EQ(&*second, before);
}

TEST(Indirect, TwoCopiesOfOneBoxAreEqualWithoutReadingTheValue) {
    // A NaN is unequal to itself as a value, so only the box can make these equal.
    const Indirect<std::vector<double>> measured(std::vector<double>{1, std::nan("")});
    const auto copy = measured;
    EXPECT_TRUE(copy == measured);
    // The temporary has the same contents in a new box, so the values are compared and the NaN
    // makes them unequal.
    EXPECT_FALSE(Indirect<std::vector<double>>(*measured) == measured);
    // Other boxes compare their values.
    using Ints = Indirect<std::vector<int>>;
    EXPECT_TRUE(Ints(std::vector<int>{1, 2}) == Ints(std::vector<int>{1, 2}));
    EXPECT_FALSE(Ints(std::vector<int>{1, 2}) == Ints(std::vector<int>{1, 3}));
}
