/*
 * Pins down the hint thresholds: how they are written to and read from JSON, and how they turn
 * counts, signal and channel load into shares, grades and a busy flag. Most checks run on a
 * default-constructed configuration, so changing a default can move the boundaries tested here.
 * The last test covers the text form of truncated numbers.
 */
#include "hints/base/HintConfiguration.hpp"

#include "analysis/BlockAckCounts.hpp"
#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace veltrane;
using nlohmann::json;

TEST(HintConfigurationTest, JSONWritesEveryKeyInFieldOrderAndReadsBack) {
    const HintConfiguration defaults;
    const json j = defaults;
    // Two counts guard the key list: a new field has to reach both the JSON and keys(), and both
    // numbers here must follow it.
    ASSERT_EQ(j.size(), 76u);
    EXPECT_EQ(HintConfiguration::keys().size(), 76u);
    for (const auto key : HintConfiguration::keys()) EXPECT_TRUE(j.contains(std::string(key))) << key;
    EXPECT_TRUE(j.at("minimumBlockAcks").is_number_integer());
    EXPECT_TRUE(j.at("stickyMargin").is_number_float());
    EXPECT_EQ(json::parse(j.dump()).get<HintConfiguration>(), defaults);
    EXPECT_EQ(json::object().get<HintConfiguration>(), defaults);
    EXPECT_DOUBLE_EQ(defaults.powerSaveLossShare, 2.0 / 3.0);
    EXPECT_EQ(defaults.stickyServingMax, -70.0);
    EXPECT_EQ(defaults.notHeardSpan, 30.0);
}

TEST(HintConfigurationTest, ReadsKeyByKeyOverTheDefaults) {
    EXPECT_EQ(json::parse(R"({"radiusSlow": 2})").get<HintConfiguration>().radiusSlow, 2.0);
    // A null and an unknown key are both passed over, so the field keeps its default of 1.0.
    EXPECT_EQ(json::parse(R"({"radiusSlow": null, "noSuchKey": "x"})").get<HintConfiguration>().radiusSlow, 1.0);
    EXPECT_EQ(json::parse(R"({"minimumBeacons": 20.0})").get<HintConfiguration>().minimumBeacons, 20);
    struct Case {
        const char* text;
        const char* message;
    };
    // Whole numbers may be written as 20.0 but not as 20.5. The two large values exceed the signed
    // 64-bit maximum of about 9.22e18, one as a floating-point number and one as an unsigned
    // integer, and must be refused rather than wrapped.
    const std::vector<Case> cases = {
        {R"({"minimumBeacons": 20.5})", "minimumBeacons: expected a whole number"},
        {R"({"baLow": "0.9"})", "baLow: expected a number"},
        {R"({"minimumBeacons": 1e19})", "minimumBeacons: the number does not fit a 64-bit integer"},
        {R"({"minimumBeacons": 18446744073709551615})", "minimumBeacons: the number does not fit a 64-bit integer"},
        // The first bad key in field order is the one named.
        {R"({"notHeardSpan": "x", "minimumBlockAcks": true})", "minimumBlockAcks: expected a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HintConfiguration kept;
        // A marker in the target: a failed read must leave the object as it was, neither half
        // filled nor reset to defaults.
        kept.baLow = 0.5;
        try {
            json::parse(c.text).get_to(kept);
            ADD_FAILURE() << "read";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(kept.baLow, 0.5);
    }
}

TEST(HintConfigurationTest, DeliverySuccessNeedsEnoughTraffic) {
    struct Case {
        const char* name;
        std::int64_t minimumMPDUs, minimumGivenUp;
        std::int64_t blockAcks, delivered, failed, givenUp;
        std::optional<double> share;
    };
    // A share needs either enough block acks and MPDUs or enough MPDUs given up. It is delivered /
    // (delivered + failed), so 90 and 10 give 0.9 and the 20 given up do not enter it. With
    // nothing delivered or failed there is no share, whatever the minimums, which also avoids
    // dividing by zero.
    const std::vector<Case> cases = {
        {"19 block acks", 50, 20, 19, 100, 0, 0, std::nullopt},
        {"20 block acks", 50, 20, 20, 100, 0, 0, 1.0},
        {"given up alone", 50, 20, 0, 90, 10, 20, 0.9},
        {"19 given up", 50, 20, 0, 90, 10, 19, std::nullopt},
        {"one MPDU when the minimum is 0", 0, 20, 20, 1, 0, 0, 1.0},
        {"nothing with both minimums 0", 0, 0, 20, 0, 0, 0, std::nullopt},
        // Enough given up, but nothing delivered or failed to take a share of.
        {"given up with nothing settled", 50, 20, 30, 0, 0, 25, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintConfiguration configuration;
        configuration.minimumMPDUs = c.minimumMPDUs;
        configuration.minimumGivenUp = c.minimumGivenUp;
        BlockAckCounts counts;
        counts.blockAcks = c.blockAcks;
        counts.delivered = c.delivered;
        counts.failed = c.failed;
        counts.givenUp = c.givenUp;
        EXPECT_EQ(configuration.deliverySuccess(counts), c.share);
    }
}

TEST(HintConfigurationTest, GradesAndChannelLoad) {
    const HintConfiguration c;
    EXPECT_EQ(c.signalGrade(-65), Grade::good);
    EXPECT_EQ(c.signalGrade(-70), Grade::fair);
    EXPECT_EQ(c.signalGrade(-75), Grade::poor);
    // NaN fails every comparison, so it has to end in the worst grade; a missing value gets no
    // grade at all.
    EXPECT_EQ(c.signalGrade(std::nan("")), Grade::poor);
    EXPECT_EQ(c.signalGrade(std::nullopt), std::nullopt);
    EXPECT_EQ(c.deliveryGrade(0.98, std::nullopt), Grade::good);
    // The second argument can lower a grade, here from good to fair, but cannot produce one when
    // the delivery share is missing.
    EXPECT_EQ(c.deliveryGrade(0.98, 0.15), Grade::fair);
    EXPECT_EQ(c.deliveryGrade(0.93, std::nullopt), Grade::fair);
    EXPECT_EQ(c.deliveryGrade(0.85, std::nullopt), Grade::poor);
    EXPECT_EQ(c.deliveryGrade(std::nan(""), std::nullopt), Grade::poor);
    EXPECT_EQ(c.deliveryGrade(std::nullopt, 0.5), std::nullopt);
    const auto idle = c.channelBusy(std::nullopt);
    EXPECT_FALSE(idle.busy);
    EXPECT_EQ(idle.load, 0);
    EXPECT_TRUE(c.channelBusy(0.6).busy);
    // The limit itself counts as busy; nextafter gives the largest double below 0.6, which does
    // not.
    EXPECT_FALSE(c.channelBusy(std::nextafter(0.6, 0.0)).busy);
}

// JSON has no infinity or NaN. Written as null, such a threshold would read back as the default
// without notice, so writing throws instead.
TEST(HintConfigurationTest, ANonFiniteThresholdIsNotWritten) {
    HintConfiguration c;
    c.dozeMedian = std::numeric_limits<double>::infinity();
    EXPECT_THROW(json j = c, JSONEncodingError);
    c.dozeMedian = std::nan("");
    // NaN is unequal to itself, so a configuration holding one does not even equal its own copy.
    EXPECT_NE(c, c);
}

TEST(TruncatedTextTest, WholeUnitsWithoutConversion) {
    EXPECT_EQ(truncatedText(60.9), "60");
    // Cuts toward zero, so -2.5 gives 2 and not 3. The escape is U+2212, the minus sign, followed
    // by the digit 2.
    EXPECT_EQ(truncatedText(-2.5), "\u22122");
    // 1e300 has 301 digits before the point, far more than any integer type holds, so the text
    // cannot come from a cast. Values without digits, NaN and infinity, become an en dash.
    EXPECT_EQ(truncatedText(1e300).size(), 301u);
    EXPECT_EQ(truncatedText(std::nan("")), "\u2013");
    EXPECT_EQ(truncatedText(-std::numeric_limits<double>::infinity()), "\u2013");
}
