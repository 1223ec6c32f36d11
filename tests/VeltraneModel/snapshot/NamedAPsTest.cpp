/*
 * Checks how one list of named access points is built from a session's metadata and a Mist site's
 * state, either of which may be absent: the session's own come first, then its recorded site list
 * or, without one, the devices Mist reports.
 */
#include "snapshot/NamedAPs.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

SessionMetadata::AP ap(std::uint64_t bssid, std::string name) { return {MACAddress(bssid), std::move(name), {}, {}}; }

MistDeviceStats device(std::string name, std::uint64_t mac) {
    MistDeviceStats d;
    d.name = std::move(name);
    d.mac = MACAddress(mac);
    return d;
}

TEST(NamedAPsTest, TheSessionsAPsThenTheSitesElseMists) {
    MistState mist(MistSite{"s", "Lab"}, MistClientSummary{});
    mist.aps = {device("Mist AP", 0x5c0000000001)};

    EXPECT_TRUE(namedAPs(std::nullopt, std::nullopt).empty());
    const auto fromMist = namedAPs(std::nullopt, mist);
    ASSERT_EQ(fromMist.size(), 1u);
    EXPECT_EQ(fromMist[0].name, "Mist AP");

    SessionMetadata metadata;
    metadata.aps = std::vector{ap(0x020000000a01, "Hall")};
    // Without a recorded site list Mist's devices take its place ...
    const auto withMist = namedAPs(metadata, mist);
    ASSERT_EQ(withMist.size(), 2u);
    EXPECT_EQ(withMist[0].name, "Hall");
    EXPECT_EQ(withMist[1].name, "Mist AP");
    // ... and with one, Mist's devices are not looked at.
    metadata.siteAPs = std::vector{ap(0x020000000b02, "Stairs")};
    const auto recorded = namedAPs(metadata, mist);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].name, "Stairs");
    // Dropping the Mist state changes nothing once a site list is recorded, so the second entry
    // cannot depend on it.
    EXPECT_EQ(namedAPs(metadata, std::nullopt), recorded);
}

} // namespace
} // namespace veltrane
