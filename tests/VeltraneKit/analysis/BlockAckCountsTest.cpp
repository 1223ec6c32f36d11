/*
 * Checks the arithmetic on block ack totals: when they support a delivery rate, what the shares
 * divide by, and how totals add and subtract. BlockAckCounts::result weighs the traffic against
 * minimums from the caller and returns either a rate or tooLittleTraffic. The text form of
 * Direction and the transmitter lookup of AssociationID are covered as well.
 */
#include "analysis/BlockAckCounts.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace veltrane {
namespace {

BlockAckCounts counts(std::int64_t blockAcks, std::int64_t delivered, std::int64_t failed, std::int64_t givenUp = 0) {
    BlockAckCounts c;
    c.blockAcks = blockAcks;
    c.delivered = delivered;
    c.failed = failed;
    c.givenUp = givenUp;
    return c;
}

TEST(DirectionTest, TextForms) {
    EXPECT_EQ(nlohmann::json(Direction::downlink).dump(), "\"downlink\"");
    EXPECT_EQ(nlohmann::json(Direction::uplink).dump(), "\"uplink\"");
    EXPECT_EQ(nlohmann::json("downlink").get<Direction>(), Direction::downlink);
    EXPECT_EQ(nlohmann::json("uplink").get<Direction>(), Direction::uplink);
    // Matching is exact, so a capital letter or a shortened word fails, and values that are not
    // strings must raise the same JSONDecodingError.
    for (const auto* bad : {R"("Downlink")", R"("up")", "1", "null"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<Direction>(), JSONDecodingError);
    }
}

TEST(BlockAckCountsTest, DeliveryRateOrTooLittleTraffic) {
    using Result = BlockAckCounts::Result;
    struct Case {
        const char* name;
        BlockAckCounts counts;
        std::int64_t minimumBlockAcks, minimumMPDUs, minimumGivenUp;
        bool withoutGivenUp;
        Result result;
    };
    // The rate is delivered / (delivered + failed), as in 9 / 10 = 0.9. Give-ups already sit
    // within failed, hence 10 / 12 and not 10 / 14. With withoutGivenUp false, enough give-ups
    // make up for missing block acks, so 2 of 5 still give a rate.
    const std::vector<Case> cases = {
        {"five empty block acks", counts(5, 0, 0), 5, 1, 0, true, Result::tooLittleTraffic()},
        {"five empty block acks, no minimum", counts(5, 0, 0), 0, 0, 0, true, Result::tooLittleTraffic()},
        {"enough", counts(5, 9, 1), 5, 1, 0, true, Result::rate(0.9)},
        {"one block ack short", counts(4, 9, 1), 5, 1, 0, true, Result::tooLittleTraffic()},
        {"too few MPDUs", counts(5, 9, 1), 5, 11, 0, true, Result::tooLittleTraffic()},
        {"give-ups not counted", counts(2, 10, 2, 2), 5, 1, 0, true, Result::tooLittleTraffic()},
        {"give-ups below minimum", counts(2, 10, 2, 2), 5, 1, 3, false, Result::tooLittleTraffic()},
        {"give-ups at minimum", counts(2, 10, 2, 2), 5, 1, 2, false, Result::rate(10.0 / 12)},
        {"any give-up", counts(2, 10, 2, 2), 5, 1, 0, false, Result::rate(10.0 / 12)},
        {"all failed", counts(6, 0, 4), 5, 1, 0, true, Result::rate(0)},
        // Counts that break givenUp <= failed must not divide by zero.
        {"inconsistent give-ups", counts(0, 0, 0, 3), 5, 1, 0, false, Result::tooLittleTraffic()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.counts.result(c.minimumBlockAcks, c.minimumMPDUs, c.minimumGivenUp, c.withoutGivenUp), c.result);
    }
    EXPECT_NE(Result::rate(0.5), Result::tooLittleTraffic());
    EXPECT_NE(Result::rate(0.5), Result::rate(0.25));
}

TEST(BlockAckCountsTest, SharesAreNoneWithoutADenominator) {
    auto c = counts(3, 0, 0);
    c.captured = 2;
    c.tailLost = 1;
    // Captured is already 2 here, but with nothing delivered there is nothing to divide by. Later
    // the shares are 2 / 8 and 1 / (8 + 2).
    EXPECT_EQ(c.captureShare(), std::nullopt);
    EXPECT_EQ(c.tailLostShare(), std::nullopt);
    c.delivered = 8;
    c.failed = 2;
    EXPECT_EQ(c.captureShare(), 0.25);
    EXPECT_EQ(c.tailLostShare(), 0.1);

    auto burst = WakeBurst::make(10, 10.5, 0.2);
    EXPECT_EQ(burst.lossShare(), std::nullopt);
    burst.delivered = 3;
    burst.failed = 1;
    EXPECT_EQ(burst.lossShare(), 0.25);
}

TEST(BlockAckCountsTest, SumAndDifferenceFieldByField) {
    // The nine values differ, so a field skipped or added to its neighbour changes the result.
    BlockAckCounts a{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const BlockAckCounts b{10, 20, 30, 40, 50, 60, 70, 80, 90};
    EXPECT_EQ(a + b, (BlockAckCounts{11, 22, 33, 44, 55, 66, 77, 88, 99}));
    EXPECT_EQ(a + b - b, a);
    EXPECT_EQ(b - a, (BlockAckCounts{9, 18, 27, 36, 45, 54, 63, 72, 81}));
    // Beyond the 64-bit range the sum wraps instead of stopping the analysis; the difference
    // still undoes it.
    const BlockAckCounts huge{std::numeric_limits<std::int64_t>::max(), 0, 0, 0, 0, 0, 0, 0, 0};
    // The maximum plus 10 wraps to the minimum plus 9, and taking 10 away returns to the maximum.
    // Signed overflow is undefined in C++, so the wrapping cannot rest on a plain signed addition.
    EXPECT_EQ(huge + b - b, huge);
}

TEST(AssociationIDTest, AIDOnlyForOurTransmitters) {
    const MACAddress client(0x02'00'00'00'00'01), ap(0x02'00'00'00'00'aa), link(0x02'00'00'00'00'bb);
    // The repeated ap collapses in the set. The client belongs to the association but is not a
    // transmitter, so it gets no AID.
    const auto id = AssociationID::make(5, client, ap, {ap, link, ap});
    EXPECT_EQ(id.transmitters, (std::set<MACAddress>{ap, link}));
    EXPECT_EQ(id.aidFor(link), 5);
    EXPECT_EQ(id.aidFor(client), std::nullopt);
    EXPECT_EQ(id.aidFor(std::nullopt), std::nullopt);
}

} // namespace
} // namespace veltrane
