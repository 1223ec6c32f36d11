#include "panes/ClientSummary.hpp"

#include "events/ClientProfile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

ClientProfile profile(PHY phy, std::int64_t streams, std::optional<std::int64_t> maxWidth = std::nullopt) {
    ClientProfile p;
    p.phy = phy;
    p.spatialStreams = streams;
    p.maxWidth = maxWidth;
    return p;
}

TEST(ClientSummary, TheGenerationAnHEClientNamesOnlyWith6GHzShown) {
    struct Case {
        std::string name;
        ClientProfile profile;
        std::string text;
    };
    auto on5 = profile(PHY::he, 2);
    on5.band = Band::ghz5;
    auto on6 = on5;
    on6.band = Band::ghz6;
    auto capable = on5;
    capable.sixGHz = true;
    const std::vector<Case> cases{
        {"legacy", profile(PHY::legacy, 1), "802.11a/b/g"},
        {"HT", profile(PHY::ht, 1), "Wi-Fi 4"},
        {"VHT", profile(PHY::vht, 1), "Wi-Fi 5"},
        {"HE seen on 5 GHz", on5, "Wi-Fi 6 or 6E"},
        {"HE seen on 6 GHz", on6, "Wi-Fi 6E"},
        {"HE with 6 GHz capabilities", capable, "Wi-Fi 6E"},
        {"EHT", profile(PHY::eht, 2), "Wi-Fi 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientSummary::phyText(c.profile), c.text);
    }
}

TEST(ClientSummary, TheRadioLineTakesTheWidestChannelOfTheRequestAndItsLinks) {
    EXPECT_EQ(ClientSummary::radioLine(profile(PHY::vht, 1)), "Wi-Fi 5 \u00B7 1 spatial stream");
    EXPECT_EQ(ClientSummary::radioLine(profile(PHY::ht, 3, 40)), "Wi-Fi 4 \u00B7 3 spatial streams \u00B7 up to 40 MHz");

    auto multiLink = profile(PHY::eht, 2, 80);
    multiLink.mlo = MLOCapabilities{};
    ClientLink narrow;
    narrow.maxWidth = 40;
    ClientLink wide;
    wide.maxWidth = 160;
    multiLink.mlo->links = {narrow, ClientLink{}, wide};
    EXPECT_EQ(ClientSummary::radioLine(multiLink), "Wi-Fi 7 \u00B7 2 spatial streams \u00B7 up to 160 MHz");
    // A link's width counts also when the request itself names none.
    multiLink.maxWidth.reset();
    multiLink.mlo->links = {narrow};
    EXPECT_EQ(ClientSummary::radioLine(multiLink), "Wi-Fi 7 \u00B7 2 spatial streams \u00B7 up to 40 MHz");
}

} // namespace
} // namespace veltrane
