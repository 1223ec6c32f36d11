/*
 * Checks, mostly through tables of cases, how rates are read and used: radiotap rate fields become
 * a RateInfo, which gives a text, a nominal speed, a JSON form and a map key. Frames built with
 * FrameBuilder give an airtime in microseconds, and counts keyed by RateInfo add up to a
 * RateDistribution. The rate helper builds RateInfo values for inputs and expectations alike. An
 * unknown value is an empty optional throughout, distinct from zero, and many rows exist to pin
 * that difference. The tests share no mutable state, so they can run in any order.
 */
#include "analysis/Airtime.hpp"
#include "analysis/RateDistribution.hpp"
#include "analysis/RateInfo.hpp"

#include "VeltraneKit/analysis/FrameBuilder.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace veltrane {
namespace {

using testing::FrameBuilder;

// Arguments follow the field order of RateInfo, since the body is an aggregate initialisation: a
// field added or moved there must be matched here. Passing {} leaves a field unknown.
RateInfo rate(PHY phy, std::optional<std::int64_t> mcs, std::optional<std::int64_t> nss,
              std::optional<std::int64_t> bandwidth, std::optional<double> gi, std::optional<double> dataRate = std::nullopt) {
    return RateInfo{phy, mcs, nss, bandwidth, gi, dataRate};
}

// Which fields are set decides the PHY. An HT index carries the stream count too: 15 is expected
// as MCS 15 % 8 = 7 with 15 / 8 + 1 = 2 streams. A legacy PHY type alone gives no info, but with a
// data rate it gives one, at 20 MHz.
TEST(RateInfoTest, FromRadiotapRateFields) {
    struct Case {
        const char* name;
        Frame::Rate record;
        std::optional<RateInfo> info;
    };
    // Starts from a default record, so a row sets just the fields it is about and the rest stay
    // unknown.
    const auto with = [](auto&& set) {
        Frame::Rate r;
        set(r);
        return r;
    };
    // Bandwidth codes differ by PHY: 80 MHz is code 4 for VHT but 2 for HE. A code with no plain
    // width, such as VHT 26 or an HE resource unit, drops the width and keeps the rest. GI codes
    // 0, 1 and 2 stand for 0.8, 1.6 and 3.2 µs, while 3 is expected as unknown. In the last row
    // the PHY type says EHT, so the HE MCS must not leak into the result.
    const std::vector<Case> cases = {
        {"nothing known", {}, std::nullopt},
        {"PHY type only", with([](Frame::Rate& r) { r.phy = 5; }), std::nullopt},
        {"legacy", with([](Frame::Rate& r) { r.phy = 5; r.dataRate = 24; }), rate(PHY::legacy, {}, {}, 20, {}, 24)},
        {"HT MCS 15", with([](Frame::Rate& r) { r.htMCS = 15; r.htBandwidth = 1; r.htShortGI = true; r.dataRate = 300; }),
         rate(PHY::ht, 7, 2, 40, 0.4, 300)},
        {"HT bandwidth 0, GI unknown", with([](Frame::Rate& r) { r.htMCS = 3; r.htBandwidth = 0; }),
         rate(PHY::ht, 3, 1, 20, {})},
        {"HT bandwidth unknown", with([](Frame::Rate& r) { r.htMCS = 3; r.htShortGI = false; }), rate(PHY::ht, 3, 1, {}, 0.8)},
        {"VHT code 2", with([](Frame::Rate& r) { r.vhtMCS = 9; r.vhtNSS = 2; r.vhtBandwidth = 2; r.vhtShortGI = false; }),
         rate(PHY::vht, 9, 2, 20, 0.8)},
        {"VHT code 4", with([](Frame::Rate& r) { r.vhtMCS = 9; r.vhtNSS = 2; r.vhtBandwidth = 4; r.vhtShortGI = true; }),
         rate(PHY::vht, 9, 2, 80, 0.4)},
        {"VHT code 11", with([](Frame::Rate& r) { r.vhtMCS = 1; r.vhtBandwidth = 11; }), rate(PHY::vht, 1, {}, 160, {})},
        {"VHT code 26", with([](Frame::Rate& r) { r.vhtMCS = 1; r.vhtBandwidth = 26; }), rate(PHY::vht, 1, {}, {}, {})},
        {"HE", with([](Frame::Rate& r) { r.heMCS = 11; r.heNSTS = 2; r.heBandwidthRU = 2; r.heGI = 0; }),
         rate(PHY::he, 11, 2, 80, 0.8)},
        {"HE resource unit, NSTS 0, GI 3",
         with([](Frame::Rate& r) { r.phy = 11; r.heNSTS = 0; r.heBandwidthRU = 4; r.heGI = 3; }),
         rate(PHY::he, {}, {}, {}, {})},
        {"HE GI 2", with([](Frame::Rate& r) { r.heMCS = 0; r.heBandwidthRU = 3; r.heGI = 2; }), rate(PHY::he, 0, {}, 160, 3.2)},
        {"EHT U-SIG 5", with([](Frame::Rate& r) { r.ehtMCS = 13; r.ehtNSS = 2; r.usigBandwidth = 5; r.ehtGI = 1; }),
         rate(PHY::eht, 13, 2, 320, 1.6)},
        {"EHT U-SIG 6", with([](Frame::Rate& r) { r.usigBandwidth = 6; r.ehtGI = 3; }), rate(PHY::eht, {}, {}, {}, {})},
        {"EHT wins over HE", with([](Frame::Rate& r) { r.phy = 12; r.heMCS = 4; r.dataRate = 100; }),
         rate(PHY::eht, {}, {}, {}, {}, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RateInfo::fromRate(c.record), c.info);
    }
}

// Unknown parts are left out together with their separators. The reported data rate appears for
// legacy only: the HT row carries 300 and its text doesn't show it. Rates are printed with six
// significant digits, so 0.123456789 becomes 0.123457.
TEST(RateInfoTest, Description) {
    const std::vector<std::pair<RateInfo, std::string>> cases = {
        {rate(PHY::he, 11, 2, 80, 0.8), "HE MCS 11, 2 SS, 80 MHz, GI 0.8 \u00b5s"},
        {rate(PHY::legacy, {}, {}, 20, {}, 5.5), "legacy 5.5 Mbit/s, 20 MHz"},
        {rate(PHY::legacy, {}, {}, 20, {}, 24), "legacy 24 Mbit/s, 20 MHz"},
        {rate(PHY::ht, 7, 2, 40, 0.4, 300), "HT MCS 7, 2 SS, 40 MHz, GI 0.4 \u00b5s"},
        {rate(PHY::eht, {}, {}, {}, 3.2), "EHT, GI 3.2 \u00b5s"},
        {rate(PHY::vht, 0, {}, {}, {}), "VHT MCS 0"},
        {rate(PHY::legacy, {}, {}, {}, {}, 0.123456789), "legacy 0.123457 Mbit/s"},
    };
    for (const auto& [info, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(info.description(), text);
    }
}

TEST(RateInfoTest, NominalRate) {
    struct Case {
        RateInfo info;
        std::optional<double> mbps;
    };
    // The expected speed is streams × data subcarriers × bits per subcarrier / symbol time in µs.
    // HT MCS 7 at 20 MHz has 52 subcarriers and 5 bits, so 260 bits over 3.2 + 0.8 = 4 µs make 65
    // Mbit/s. An unknown GI counts as 0.8. HE and EHT symbols last 12.8 µs plus the GI, which is
    // why a GI of -12.8 is tested: it would make the divisor zero. The other empty results are an
    // MCS, width or stream count that the PHY lacks or that is unknown, and a legacy rate that was
    // not reported.
    const std::vector<Case> cases = {
        {rate(PHY::ht, 7, 1, 20, 0.8), 65},
        {rate(PHY::ht, 7, 1, 20, 0.4), 52 * 5.0 / 3.6},
        {rate(PHY::ht, 7, 1, 20, {}), 65},
        {rate(PHY::vht, 9, 2, 80, 0.4), 2 * 234 * (20.0 / 3) / 3.6},
        {rate(PHY::he, 11, 2, 80, 0.8), 2 * 980 * (25.0 / 3) / 13.6},
        {rate(PHY::he, 11, 2, 80, {}), 2 * 980 * (25.0 / 3) / 13.6},
        {rate(PHY::eht, 15, 1, 320, 3.2), 3920 * 0.25 / 16.0},
        {rate(PHY::eht, 13, 1, 20, 0.8), 234 * 10.0 / 13.6},
        {rate(PHY::legacy, {}, {}, 20, {}, 54), 54},
        {rate(PHY::legacy, {}, {}, 20, {}), std::nullopt},
        {rate(PHY::he, 12, 1, 20, 0.8), std::nullopt},
        {rate(PHY::ht, 8, 1, 20, 0.8), std::nullopt},
        {rate(PHY::vht, 14, 1, 20, 0.8), std::nullopt},
        {rate(PHY::eht, 14, 1, 20, 0.8), std::nullopt},
        {rate(PHY::ht, 0, 1, 80, 0.8), std::nullopt},
        {rate(PHY::he, 0, 1, 320, 0.8), std::nullopt},
        {rate(PHY::vht, 0, 0, 20, 0.8), std::nullopt},
        {rate(PHY::vht, 0, {}, 20, 0.8), std::nullopt},
        {rate(PHY::he, -1, 1, 20, 0.8), std::nullopt},
        {rate(PHY::he, 0, 1, 20, -12.8), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.description());
        const auto mbps = c.info.nominalMbps();
        // Must be an ASSERT: after a mismatch, going on could dereference an empty expected value.
        ASSERT_EQ(mbps.has_value(), c.mbps.has_value());
        if (mbps) {
            EXPECT_DOUBLE_EQ(*mbps, *c.mbps);
        }
    }
    // Published-style rounded figures back up the table, whose expected values are written as the
    // formula itself and would share a mistake in it.
    EXPECT_NEAR(*rate(PHY::vht, 9, 2, 80, 0.4).nominalMbps(), 866.67, 0.005);
    EXPECT_NEAR(*rate(PHY::he, 11, 2, 80, 0.8).nominalMbps(), 1200.98, 0.005);
}

TEST(RateInfoTest, JSONFormAndMapKeys) {
    const auto full = rate(PHY::he, 11, 2, 80, 0.8, 1200.9);
    // Keys come out in alphabetical order because nlohmann::json keeps objects sorted. Unknown
    // fields are omitted, not written as null, and the PHY is written as its number, so
    // renumbering the PHY values would break stored JSON.
    EXPECT_EQ(nlohmann::json(full).dump(), R"({"bandwidth":80,"dataRate":1200.9,"gi":0.8,"mcs":11,"nss":2,"phy":3})");
    EXPECT_EQ(nlohmann::json(rate(PHY::legacy, {}, {}, {}, {})).dump(), R"({"phy":0})");
    for (const auto& info : {full, rate(PHY::legacy, {}, {}, 20, {}, 5.5)})
        EXPECT_EQ(nlohmann::json(info).get<RateInfo>(), info);
    // The PHY is the one required key. A PHY number out of range, a fractional MCS, a GI given as
    // text and an array in place of an object must each raise the project's own error, not one of
    // the JSON library's.
    for (const auto* bad : {R"({"mcs":1})", R"({"phy":7})", R"({"phy":1,"mcs":1.5})", R"({"phy":1,"gi":"0.4"})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nlohmann::json::parse(bad).get<RateInfo>(), JSONDecodingError);
    }

    // A reported rate that is not a number still makes one stable key.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A plain less-than finds NaN neither below nor above 6, so a map ordered by it would take
    // both for the same key. Three rounds over three keys must leave three entries of 3, with the
    // missing rate kept apart from NaN as well.
    std::map<RateInfo, int> table;
    for (int i = 0; i < 3; ++i) {
        ++table[rate(PHY::legacy, {}, {}, 20, {}, nan)];
        ++table[rate(PHY::legacy, {}, {}, 20, {}, 6)];
        ++table[rate(PHY::legacy, {}, {}, 20, {})];
    }
    EXPECT_EQ(table.size(), 3u);
    for (const auto& [info, count] : table) EXPECT_EQ(count, 3);
}

// Expected times are preamble plus payload symbols, rounded up. For OFDM at 54 Mbit/s, 1500 bytes
// plus 22 service and tail bits are 12,022 bits; at 216 bits a symbol that is 56 symbols, so 20 +
// 56 × 4 = 244 µs.
TEST(AirtimeTest, ExamplesByPHY) {
    struct Case {
        const char* name;
        Frame frame;
        std::optional<std::int64_t> microseconds;
    };
    // 1500 bytes on the air: 1536 captured with a 40-byte radiotap header, FCS left out.
    const auto onAir1500 = [](std::optional<std::int64_t> frequency) {
        return FrameBuilder().length(1536).radiotapLength(40).frequency(frequency);
    };
    // The 2.4 GHz OFDM and HT rows add a 6 µs signal extension, and so does an unknown frequency
    // for OFDM. Short GI symbols last 3.6 µs and their sum is rounded up to whole 4 µs: 47 × 3.6 =
    // 169.2 becomes 172. Training fields take 4 µs each, and three VHT streams need four of them,
    // hence 16.
    const std::vector<Case> cases = {
        {"OFDM 54 in 5 GHz", onAir1500(5180).phy(5).dataRate(54), 244},
        {"OFDM 54 in 2.4 GHz", onAir1500(2437).phy(6).dataRate(54), 250},
        {"OFDM 54, frequency unknown", onAir1500(std::nullopt).phy(5).dataRate(54), 250},
        {"FCS included", FrameBuilder().length(1540).radiotapLength(40).fcsIncluded().frequency(5180).phy(5).dataRate(54),
         244},
        {"1 Mbit/s long preamble", FrameBuilder().length(10).phy(4).dataRate(1), 304},
        {"1 Mbit/s short preamble", FrameBuilder().length(10).phy(4).dataRate(1).shortPreamble(), 208},
        {"5.5 Mbit/s", FrameBuilder().length(10).phy(4).dataRate(5.5), 192 + 21},
        {"HT MCS 7 in 2.4 GHz", onAir1500(2437).ht(7).dataRate(65), 32 + 4 + 188 + 6},
        {"HT MCS 7 short GI in 5 GHz", onAir1500(5180).ht(7, 0, true).dataRate(72.2), 32 + 4 + 172},
        {"HT MCS 15 two streams", onAir1500(5180).ht(15, 1).dataRate(270), 32 + 8 + 4 * 12},
        {"HT MCS unknown", onAir1500(5180).phy(7).dataRate(65), 32 + 4 + 188},
        {"VHT MCS 9 two streams short GI", onAir1500(5180).vht(9, 2, 4, true).dataRate(866.7), 36 + 8 + 16},
        {"VHT in 2.4 GHz has no extension", onAir1500(2437).vht(9, 2, 4, true).dataRate(866.7), 36 + 8 + 16},
        {"VHT three streams", onAir1500(5180).vht(0, 3).dataRate(19.5), 36 + 16 + 4 * 155},
        {"HE", onAir1500(5180).he(11, 2, 2).dataRate(1201), std::nullopt},
        {"EHT", onAir1500(5180).eht(13).dataRate(2882), std::nullopt},
        {"no PHY", onAir1500(5180).dataRate(54), std::nullopt},
        {"no rate", onAir1500(5180).phy(5), std::nullopt},
        {"zero rate", onAir1500(5180).phy(5).dataRate(0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(airtime(c.frame), c.microseconds);
    }
}

TEST(AirtimeTest, RatesAndLengthsWithoutAnAirtime) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bits per symbol: 4 × 0.125 rounds (half away from zero) to 1, 4 × 0.1 to 0.
    EXPECT_EQ(airtime(FrameBuilder().length(0).fcsIncluded().frequency(5180).phy(5).dataRate(0.125)), 20 + 4 * 22);
    // At 0.1 Mbit/s the bits per symbol round to 0, which would be a division by zero. Infinite
    // and NaN rates have no usable symbol count, and the largest length would overflow once turned
    // into bits. All must end in no airtime.
    const std::vector<std::pair<const char*, Frame>> cases = {
        {"OFDM below one bit a symbol", FrameBuilder().phy(5).dataRate(0.1)},
        {"HT below one bit a symbol", FrameBuilder().ht(0).dataRate(0.1)},
        {"VHT below one bit a symbol", FrameBuilder().vht(0).dataRate(0.1)},
        {"infinite rate", FrameBuilder().phy(5).dataRate(inf)},
        {"HT infinite rate", FrameBuilder().ht(0).dataRate(inf)},
        {"NaN rate", FrameBuilder().phy(5).dataRate(nan)},
        {"huge length", FrameBuilder().length(std::numeric_limits<std::int64_t>::max()).phy(4).dataRate(1)},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(airtime(frame), std::nullopt);
    }
}

TEST(RateDistributionTest, AddAndShares) {
    // The four entries cover the different ways to be counted: legacy with a width, two HE rates
    // sharing a width, and a VHT rate without MCS or streams.
    const std::map<RateInfo, std::int64_t> table = {
        {rate(PHY::legacy, {}, {}, 20, {}, 6), 12},
        {rate(PHY::he, 11, 2, 80, 0.8), 80},
        {rate(PHY::he, 9, 1, 80, 0.8), 8},
        {rate(PHY::vht, {}, {}, 40, {}), 3},
    };
    RateDistribution distribution;
    distribution.add(table);
    distribution.add(std::unordered_map<RateInfo, std::int64_t>{{rate(PHY::ht, 7, 1, {}, 0.4), 2}});
    // A rate adds to a breakdown only where its field is known, so the sums differ: all 105 frames
    // are in MCS, legacy or withoutMCS, but widths hold 103 because the HT entry has none. Stream
    // 1 gets 8 from the first add and 2 from the second, which shows that calls accumulate.
    RateDistribution expected;
    expected.mcs = {{7, 2}, {9, 8}, {11, 80}};
    expected.spatialStreams = {{1, 10}, {2, 80}};
    expected.widths = {{20, 12}, {40, 3}, {80, 88}};
    expected.legacy = 12;
    expected.withoutMCS = 3;
    EXPECT_EQ(distribution, expected);

    // Shares are listed by key, not by size, and rounded one by one. Thus 4 of 1,000 reads as <1%
    // beside 100% for the other 996, and the figures need not sum to 100. A table with no entries
    // or only zero counts has no total to divide by.
    EXPECT_EQ(RateDistribution::shares({{20, 12}, {80, 88}}, " MHz"), "20 MHz: 12%, 80 MHz: 88%");
    EXPECT_EQ(RateDistribution::shares({{0, 4}, {1, 996}}, ""), "0: <1%, 1: 100%");
    EXPECT_EQ(RateDistribution::shares({{3, 1}, {1, 2}}, ""), "1: 67%, 3: 33%");
    EXPECT_EQ(RateDistribution::shares({}, " MHz"), "");
    EXPECT_EQ(RateDistribution::shares({{20, 0}}, " MHz"), "");
}

} // namespace
} // namespace veltrane
