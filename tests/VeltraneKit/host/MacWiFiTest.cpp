/*
 * Turns a primary frequency, a width and an optional centre into a span, then checks which
 * warnings a Mac's own radio state raises against the spans a sensor listens on. The warning table
 * builds on what the span tests pin, above all that touching edges do not overlap. Expected
 * warnings are compared as whole lists, so both content and order count.
 */
#include "host/MacWiFi.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Warning = MacWiFi::Warning;

// An expectation, unlike a fatal assertion, may stand in a function that returns a value. A
// refused span is recorded as a failure and replaced by a default one, and the test goes on.
static ChannelSpan span(std::int64_t primary, std::int64_t width, std::optional<std::int64_t> center = std::nullopt) {
    const auto made = ChannelSpan::make(primary, width, center);
    EXPECT_TRUE(made.has_value()) << primary;
    return made.value_or(ChannelSpan{});
}

TEST(ChannelSpanTest, MadeFromPrimaryWidthAndCentre) {
    const struct {
        std::int64_t primary, width;
        std::optional<std::int64_t> center;
        // Empty means that make must refuse the primary, as at 2400 and 7126; low and high are
        // then not read.
        std::optional<Band> band;
        std::optional<std::int64_t> channel;
        // The edges lie half the width either side of the centre, in integer division. Without a
        // given centre it comes from the block that holds the primary: 5200 at 160 has centre
        // 5250, so 5170 to 5330. A given centre is not checked against the primary: 5500 at 80
        // gives 5460 to 5540, which leaves out 5180.
        std::int64_t low, high;
    } cases[] = {
        {2484, 20, std::nullopt, Band::ghz24, 14, 2474, 2494},
        {2437, 40, std::nullopt, Band::ghz24, 6, 2417, 2457},      // no 40-MHz block in 2.4 GHz: the primary
        {5180, 80, std::nullopt, Band::ghz5, 36, 5170, 5250},
        {5200, 160, std::nullopt, Band::ghz5, 40, 5170, 5330},
        {5745, 80, std::nullopt, Band::ghz5, 149, 5735, 5815},
        {5180, 80, 5210, Band::ghz5, 36, 5170, 5250},              // the given centre as is
        {5180, 80, 5500, Band::ghz5, 36, 5460, 5540},
        {5180, 25, std::nullopt, Band::ghz5, 36, 5170, 5194},      // centre 5182, half 12
        {5935, 20, std::nullopt, Band::ghz6, 2, 5925, 5945},
        {5975, 320, std::nullopt, Band::ghz6, 5, 5815, 6135},      // beyond 160 in 6 GHz: the primary
        {2437, 0, 2437, Band::ghz24, 6, 2437, 2437},
        {5180, 0, std::nullopt, Band::ghz5, 36, 5180, 5180},
        {2401, 20, std::nullopt, Band::ghz24, -1, 2391, 2411},
        {2400, 20, std::nullopt, std::nullopt, std::nullopt, 0, 0},
        {7126, 20, std::nullopt, std::nullopt, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << "/" << c.width);
        const auto made = ChannelSpan::make(c.primary, c.width, c.center);
        ASSERT_EQ(made.has_value(), c.band.has_value());
        if (!made) continue;
        EXPECT_EQ(made->band, *c.band);
        EXPECT_EQ(made->primaryMHz, c.primary);
        EXPECT_EQ(made->width, c.width);
        EXPECT_EQ(made->channel(), c.channel);
        EXPECT_EQ(made->low, c.low);
        EXPECT_EQ(made->high, c.high);
    }
}

TEST(ChannelSpanTest, OverlapAndContainmentExcludeTheEdges) {
    const auto a = span(5180, 20); // 5170...5190
    const auto b = span(5200, 20); // 5190...5210
    EXPECT_FALSE(a.overlaps(b));
    EXPECT_FALSE(b.overlaps(a));
    EXPECT_TRUE(span(5180, 40).overlaps(b));
    EXPECT_TRUE(b.overlaps(span(5180, 40)));
    EXPECT_TRUE(span(5180, 80).overlaps(span(5220, 20))); // one inside the other
    EXPECT_TRUE(a.contains(5180));
    EXPECT_FALSE(a.contains(5170));
    EXPECT_FALSE(a.contains(5190));
    // Low and high are both 2437, so nothing lies strictly between them. The warning table still
    // expects a zero-width span to cover its primary for awdl, so that rule cannot rest on
    // contains alone.
    EXPECT_FALSE(span(2437, 0, 2437).contains(2437));
}

TEST(MacWiFiTest, WarningsInTheirOrder) {
    const auto mac5 = span(5180, 20);
    const std::vector<ChannelSpan> fiveAnd24{span(5180, 80, 5210), span(2437, 20)};
    const struct {
        const char* name;
        // Filled by position. A false first value silences the scanning and channel warnings but
        // not awdl or bluetooth. The second is the Mac's channel; when it is absent and the first
        // is true, scanning is reported even without spans. The last value turns sameChannel into
        // trafficOnChannel.
        MacWiFi mac;
        // Several overlapping spans give one channel warning, which carries the Mac's channel. For
        // awdl the order of the frequencies decides, not that of the spans: fiveAnd24 covers 5220
        // with its first span and 2437 with its second, and 2437 is reported.
        std::vector<ChannelSpan> spans;
        bool clientsAP;
        std::vector<Warning> expected;
    } cases[] = {
        {"scanning, awdl on 2437, bluetooth", {true, std::nullopt, std::nullopt, true, true, false}, fiveAnd24, false,
         {Warning::scanning(), Warning::awdl(2437), Warning::bluetooth()}},
        {"idle on the sensor's channel", {true, mac5, std::nullopt, false, false, false}, fiveAnd24, true,
         {Warning::sameChannel(mac5, true)}},
        {"busy on the sensor's channel", {true, mac5, std::nullopt, false, std::nullopt, true}, fiveAnd24, false,
         {Warning::trafficOnChannel(mac5, false)}},
        {"channels only touch", {true, mac5, std::nullopt, false, std::nullopt, true}, {span(5200, 20)}, false, {}},
        {"first overlapping span only", {true, mac5, std::nullopt, false, std::nullopt, false},
         {span(2412, 20), span(5180, 40), span(5180, 20)}, false, {Warning::sameChannel(mac5, false)}},
        {"first covered social frequency wins", {false, std::nullopt, std::nullopt, true, false, false},
         {span(5180, 80), span(5745, 80)}, false, {Warning::awdl(5220)}},
        {"a zero-width span covers its primary", {false, std::nullopt, std::nullopt, true, std::nullopt, false},
         {span(2437, 0, 2437)}, false, {Warning::awdl(2437)}},
        {"social frequency on an edge is not covered", {false, std::nullopt, std::nullopt, true, std::nullopt, false},
         {span(5200, 40)}, false, {}},
        {"bluetooth without a 2.4 GHz span", {false, std::nullopt, std::nullopt, false, true, false},
         {span(5180, 80)}, false, {}},
        {"bluetooth once for two 2.4 GHz spans", {false, std::nullopt, std::nullopt, false, true, false},
         {span(2412, 20), span(2462, 20)}, false, {Warning::bluetooth()}},
        {"all off", {false, mac5, std::nullopt, false, std::nullopt, true}, fiveAnd24, true, {}},
        {"no spans", {true, std::nullopt, std::nullopt, true, true, true}, {}, false, {Warning::scanning()}},
        {"no spans, on a channel", {true, mac5, std::nullopt, true, true, true}, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mac.warnings(c.spans, c.clientsAP), c.expected);
    }
}

TEST(MacWiFiTest, ActiveWarnings) {
    const auto s = span(5180, 20);
    EXPECT_FALSE(Warning::sameChannel(s, true).isActive());
    EXPECT_FALSE(Warning::scanning().isActive());
    EXPECT_TRUE(Warning::trafficOnChannel(s, false).isActive());
    EXPECT_TRUE(Warning::awdl(5745).isActive());
    EXPECT_TRUE(Warning::bluetooth().isActive());
    // Equality must see both the kind and the flag, or the table above would accept a warning with
    // the wrong one.
    EXPECT_NE(Warning::sameChannel(s, true), Warning::sameChannel(s, false));
    EXPECT_NE(Warning::sameChannel(s, true), Warning::trafficOnChannel(s, true));
}

} // namespace
} // namespace veltrane
