/*
 * Checks how a client's BSSID, channel and time are worked out from its statistics, its own events
 * and the channel changes of its AP. The newest usable sighting is taken first, and a later
 * channel change of the AP named in the statistics may then move it. The AP's name and radios are
 * attached only when the sighting's BSSID agrees with that of the statistics. Each test builds its
 * input as JSON text or plain events, and compares the whole result with an expected location.
 */
#include "mist/MistLocation.hpp"

#include "mist/MistAPEvent.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

constexpr MACAddress bssid(0x5c5b35000011);
constexpr MACAddress otherBSSID(0x5c5b35000099);
constexpr MACAddress ap(0x5c5b35000001);
// Neither address equals bssid, so a location gets this list because its BSSID agrees with the
// statistics, not because bssid is found in it.
const std::vector<MACAddress> radios{MACAddress(0x5c5b35000010), MACAddress(0x5c5b35000020)};

// The result is dereferenced unchecked, so the text must be valid JSON.
static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// The two addresses in the text are bssid and ap in Mist's form and must change together with
// those constants.
static MistClientStats statsAt(std::string_view band, int channel, double lastSeen) {
    return MistClientStats(json(R"({"bssid": "5c5b35000011", "ap_mac": "5c5b35000001", "band": ")" + std::string(band)
                                + R"(", "channel": )" + std::to_string(channel) + R"(, "last_seen": )"
                                + std::to_string(lastSeen) + "}"));
}

static MistClientEvent clientEvent(std::string_view type, std::string_view band, std::int64_t channel, double time,
                                   std::optional<MACAddress> on) {
    std::string text = R"({"type": ")" + std::string(type) + R"(", "band": ")" + std::string(band) + R"(", "channel": )"
        + std::to_string(channel) + R"(, "timestamp": )" + std::to_string(time);
    // Without an address the key is left out altogether, not written as null. The closing brace is
    // added last so that this field can still be appended.
    if (on) text += R"(, "bssid": ")" + on->mistText() + "\"";
    return MistClientEvent(json(text + "}"));
}

// The defaults describe a change that applies to the client's AP and band, so a row needs to alter
// only the one thing it tests.
static MistAPEvent rrm(std::int64_t from, std::int64_t to, double time, std::string band = "5",
                       MistAPEvent::Kind kind = MistAPEvent::Kind::rrm) {
    MistAPEvent e;
    e.time = time;
    e.ap = ap;
    e.kind = kind;
    e.band = std::move(band);
    e.preChannel = from;
    e.channel = to;
    return e;
}

static std::optional<MistLocation> locate(const std::optional<MistClientStats>& stats,
                                          const std::vector<MistClientEvent>& events = {},
                                          const std::vector<MistAPEvent>& apEvents = {}) {
    return MistLocation::locate(stats, events, apEvents, "AP-3", radios);
}

// Off the AP, both the name and the list of radios are expected to be empty.
static MistLocation place(std::optional<MACAddress> on, int mhz, double time, bool onTheAP) {
    return MistLocation{on, SweepChannel{mhz, std::nullopt, std::nullopt}, time,
                        onTheAP ? std::optional<std::string>("AP-3") : std::nullopt,
                        onTheAP ? radios : std::vector<MACAddress>{}};
}

TEST(MistLocationTest, FromTheStatistics) {
    // Channel 36 is 5000 + 5 * 36 = 5180 MHz. The next two rows are the exceptions to the spacing
    // of their bands: channel 14 at 2484 and 6 GHz channel 2 at 5935.
    EXPECT_EQ(locate(statsAt("5", 36, 100)), place(bssid, 5180, 100, true));
    EXPECT_EQ(locate(statsAt("24", 14, 100)), place(bssid, 2484, 100, true));
    EXPECT_EQ(locate(statsAt("6", 2, 100)), place(bssid, 5935, 100, true));
    EXPECT_EQ(locate(statsAt("7", 36, 100)), std::nullopt);
    EXPECT_EQ(locate(MistClientStats(json(R"({"band": "5", "channel": 36})"))), std::nullopt);
}

TEST(MistLocationTest, TheNewestSightingWins) {
    const auto reassociation = clientEvent("CLIENT_REASSOCIATION", "5", 100, 200, otherBSSID);
    // The event at 200 is newer than the statistics at 100. Its BSSID differs from theirs, so the
    // AP's name and radios are not attached.
    EXPECT_EQ(locate(statsAt("5", 36, 100), {reassociation}), place(otherBSSID, 5500, 200, false));
    const auto tie = clientEvent("CLIENT_REASSOCIATION", "5", 100, 100, otherBSSID);
    // At equal times the statistics win over an event.
    EXPECT_EQ(locate(statsAt("5", 36, 100), {tie}), place(bssid, 5180, 100, true));
    // Among events, the earlier in the list wins a tie.
    EXPECT_EQ(locate(std::nullopt, {clientEvent("A", "5", 40, 5, bssid), clientEvent("B", "5", 44, 5, bssid)}),
              place(bssid, 5200, 5, false));

    // These types tell of a client leaving or failing to join, so they are no sighting, though
    // each is newer than the statistics and names another channel.
    for (const char* type : {"CLIENT_DEAUTHENTICATED", "CLIENT_AUTH_FAILURE", "CLIENT_DISASSOCIATION", "CLIENT_LEFT",
                             "CLIENT_DENIED", "DHCP_TIMEOUT", "CLIENT_DISCONNECTED", "CLIENT_REJECTED"})
        EXPECT_EQ(locate(statsAt("5", 36, 100), {clientEvent(type, "5", 100, 200, bssid)}), place(bssid, 5180, 100, true))
            << type;
    EXPECT_EQ(locate(std::nullopt, {clientEvent("CLIENT_ASSOCIATION", "60", 100, 200, bssid)}), std::nullopt);
}

TEST(MistLocationTest, ChannelChangesOfTheClientsAP) {
    const auto stats = statsAt("5", 36, 100);
    // The change starts from the client's channel 36 and is newer than the sighting, so both the
    // channel and the time move while the BSSID stays.
    EXPECT_EQ(locate(stats, {}, {rrm(36, 44, 150)}), place(bssid, 5220, 150, true));
    EXPECT_EQ(locate(stats, {}, {rrm(36, 52, 150, "5", MistAPEvent::Kind::radar)}), place(bssid, 5260, 150, true));
    auto otherAP = rrm(36, 44, 150);
    otherAP.ap = MACAddress(7);
    auto noPre = rrm(36, 44, 150);
    noPre.preChannel.reset();
    // Each row fails one of the conditions: the channel before the change must be known and be the
    // client's, and the band, the kind of event and the AP must fit.
    for (const auto& e : {rrm(0, 44, 150), rrm(44, 44, 150), rrm(36, 44, 150, "24"),
                          rrm(36, 44, 150, "5", MistAPEvent::Kind::restarted), otherAP, noPre})
        EXPECT_EQ(locate(stats, {}, {e}), place(bssid, 5180, 100, true));
    // Only the statistics name the client's AP, so without them a channel change has nothing to
    // apply to.
    EXPECT_EQ(locate(std::nullopt, {}, {rrm(36, 44, 150)}), std::nullopt);
}

TEST(MistLocationTest, AbsentBSSIDsCountAsEqual) {
    EXPECT_EQ(locate(std::nullopt, {clientEvent("CLIENT_ASSOCIATION", "5", 36, 10, std::nullopt)}),
              place(std::nullopt, 5180, 10, true));
    EXPECT_EQ(locate(std::nullopt, {clientEvent("CLIENT_ASSOCIATION", "5", 36, 10, bssid)}), place(bssid, 5180, 10, false));
    EXPECT_EQ(locate(std::nullopt), std::nullopt);
}

TEST(MistLocationTest, AChannelBeyondEveryFrequencyIsSkipped) {
    // A quarter of the largest integer times the 5 MHz spacing would overflow 64 bits, so the
    // range must be checked before the frequency is computed. Both events are newer than the
    // statistics, yet the result falls back to those.
    const auto huge = clientEvent("CLIENT_ASSOCIATION", "6", INT64_MAX / 4, 300, bssid);
    const auto negative = clientEvent("CLIENT_ASSOCIATION", "6", INT64_MIN / 4, 300, bssid);
    EXPECT_EQ(locate(statsAt("5", 36, 100), {huge, negative}), place(bssid, 5180, 100, true));
    EXPECT_EQ(locate(MistClientStats(json(R"({"band": "5", "channel": 1e18, "last_seen": 1})"))), std::nullopt);
}

} // namespace
} // namespace veltrane
