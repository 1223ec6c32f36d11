#include "mist/MistClientLimit.hpp"
#include "mist/MistWLANSettings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

using BandSettings = MistWLANSettings::BandSettings;
using Limit = MistWLANSettings::Limit;

static BandSettings band(Band which, std::optional<std::vector<std::int64_t>> channels) {
    BandSettings settings;
    settings.band = which;
    settings.channels = std::move(channels);
    return settings;
}

TEST(MistWLANSettingsTest, BandTexts) {
    EXPECT_EQ(band(Band::ghz5, std::nullopt).channelsText(), "every channel");
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{}).channelsText(), "none");
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36, 40}).channelsText(), "36, 40");

    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36, 52, 100, 144, 149}).dfsChannels(),
              (std::vector<std::int64_t>{52, 100, 144}));
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36}).dfsChannels(), std::vector<std::int64_t>{});
    EXPECT_FALSE(band(Band::ghz5, std::nullopt).dfsChannels());
    EXPECT_FALSE(band(Band::ghz24, std::vector<std::int64_t>{52}).dfsChannels());

    auto power = band(Band::ghz5, std::nullopt);
    EXPECT_FALSE(power.powerText());
    power.powerMin = 8;
    EXPECT_FALSE(power.powerText()) << "a range needs both ends";
    power.powerMax = 17;
    EXPECT_EQ(power.powerText(), "8 to 17 dBm");
    power.power = 14;
    EXPECT_EQ(power.powerText(), "14 dBm fixed");
}

TEST(MistWLANSettingsTest, BandSettingsTakesTheFirstEntryOfTheBand) {
    MistWLANSettings settings;
    settings.bands = {band(Band::ghz24, std::nullopt), band(Band::ghz5, std::vector<std::int64_t>{36}),
                      band(Band::ghz5, std::vector<std::int64_t>{40})};
    EXPECT_EQ(settings.bandSettings(Band::ghz5)->channels, std::vector<std::int64_t>{36});
    EXPECT_FALSE(settings.bandSettings(Band::ghz6));
    EXPECT_FALSE(settings.bandSettings(std::nullopt));
}

TEST(MistWLANSettingsTest, JSONLeavesAbsentOptionalsOutAndReadsBack) {
    MistWLANSettings settings;
    settings.time = 100.5;
    settings.bands = {band(Band::ghz5, std::vector<std::int64_t>{36, 40})};
    settings.clientLimit = Limit{.up = 5000, .down = std::nullopt};
    const nlohmann::json j = settings;
    EXPECT_EQ(j.dump(), R"({"bands":[{"band":"5","channels":[36,40]}],"clientLimit":{"up":5000},)"
                        R"("fromTemplate":false,"shared":false,"time":100.5})");
    EXPECT_EQ(j.get<MistWLANSettings>(), settings);
    EXPECT_THROW(nlohmann::json::parse(R"({"bands":[],"fromTemplate":false,"time":1})").get<MistWLANSettings>(),
                 std::exception)
        << "shared is required";
}

TEST(MistWLANSettingsTest, ClientLimitOverReads) {
    const auto read = [](std::optional<Limit> limit, bool shared = false) {
        MistWLANSettings settings;
        settings.clientLimit = limit;
        settings.shared = shared;
        return settings;
    };
    const Limit five{.up = 5000, .down = std::nullopt};
    EXPECT_FALSE(MistClientLimit::collect(std::nullopt));
    EXPECT_FALSE(MistClientLimit::collect(std::vector<MistWLANSettings>{}));

    const auto steady = MistClientLimit::collect(std::vector{read(five), read(five, true)});
    ASSERT_TRUE(steady);
    EXPECT_EQ(steady->limit, five);
    EXPECT_FALSE(steady->changed);
    EXPECT_TRUE(steady->shared);

    const auto gap = MistClientLimit::collect(std::vector{read(five), read(std::nullopt), read(five)});
    EXPECT_TRUE(gap->changed) << "an absent limit in between is a change";
    const auto other = MistClientLimit::collect(std::vector{read(Limit{.up = 5000, .down = 1}), read(five)});
    EXPECT_TRUE(other->changed);
}

} // namespace
} // namespace veltrane
