/*
 * Checks that HT and VHT capability and operation elements are turned into stream counts, widths,
 * MCS limits and channel data. Two real frames give the ordinary results, then hand-written
 * elements cover missing and unreadable fields. Capabilities are filled with defaults when fields
 * are missing, whereas an operation element without its leading field leaves the earlier operation
 * as it was.
 */
#include "elements/readers/HTVHTReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

TEST(HTVHTReader, ReadsRealCapabilitiesAndOperations) {
    const auto bodies = fixtureBodies("ht-vht");
    ASSERT_EQ(bodies.size(), 2u);

    // The AP: two HT streams and 40 MHz; primary 36 with the secondary above; protection 2 with
    // OBSS non-HT stations; VHT 160 MHz, two streams at MCS 0-9; an 80 MHz channel around 42.
    const auto& ap = bodies[0].elements;
    EXPECT_EQ(ap.htCapabilities, (HTCapabilities{true, 2, 3}));
    EXPECT_EQ(ap.htOperation, (HTOperation{36, 1, true}));
    EXPECT_EQ(ap.details().htProtection, (HTProtection{2, true}));
    EXPECT_EQ(ap.vhtCapabilities, (VHTCapabilities{1, 2, 9}));
    EXPECT_EQ(ap.vhtOperation, (VHTOperation{1, 42, 0}));

    // The client: HT streams 1 and 3 of 4 (not consecutive), 20 MHz; one VHT stream at MCS 0-7.
    const auto& client = bodies[1].elements;
    // The stream count is the number of receive bitmasks in use, not the highest stream: 1 and 3
    // give 2.
    EXPECT_EQ(client.htCapabilities, (HTCapabilities{false, 2, 3}));
    EXPECT_EQ(client.vhtCapabilities, (VHTCapabilities{0, 1, 7}));
    EXPECT_FALSE(client.htOperation);
    EXPECT_FALSE(client.vhtOperation);
}

TEST(HTVHTReader, CountsStreamsAndTakesDefaults) {
    struct Case {
        const char* name;
        const char* tagged;
        std::optional<HTCapabilities> ht;
        std::optional<VHTCapabilities> vht;
    };
    // A stream counts when its value is readable and supported: "0xff" counts, but "ff" lacks the
    // prefix, so that HT case has one stream. VHT codes 0, 1 and 2 mean MCS 0-7, 0-8 and 0-9, and
    // 3 means unsupported. The MCS limit follows the first stream alone: ss1 = 1 with ss8 = 0
    // gives two streams and limit 8, and without a usable ss1 the limit is 9.
    const std::vector<Case> cases{
        {"HT without bitmasks", R"({"wlan.tag": {"wlan.tag.number": "45"}})", HTCapabilities{false, 0, std::nullopt},
         std::nullopt},
        {"HT bitmask unreadable", R"({"wlan.tag": {"wlan.tag.number": "45", "wlan.ht.capabilities.width": "1",
                                     "wlan.ht.mcsset.rxbitmask.0to7": "0xff", "wlan.ht.mcsset.rxbitmask.8to15": "ff",
                                     "wlan.ht.capabilities.sm": "0x0001"}})",
         HTCapabilities{true, 1, 1}, std::nullopt},
        {"VHT without first stream", R"({"wlan.tag": {"wlan.tag.number": "191",
                                        "wlan.vht.mcsset.rxmcsmap.ss2": "0x0001"}})",
         std::nullopt, VHTCapabilities{0, 1, 9}},
        {"VHT MCS 0-8", R"({"wlan.tag": {"wlan.tag.number": "191", "wlan.vht.mcsset.rxmcsmap.ss1": "1",
                           "wlan.vht.mcsset.rxmcsmap.ss8": "0", "wlan.vht.capabilities.supportedchanwidthset": "2"}})",
         std::nullopt, VHTCapabilities{2, 2, 8}},
        {"VHT first stream unsupported", R"({"wlan.tag": {"wlan.tag.number": "191",
                                            "wlan.vht.mcsset.rxmcsmap.ss1": "3"}})",
         std::nullopt, VHTCapabilities{0, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto elements = elementsOf(c.tagged);
        // Both results are compared in each case, so an HT element must also leave the VHT
        // capabilities absent, and the reverse.
        EXPECT_EQ(elements.htCapabilities, c.ht);
        EXPECT_EQ(elements.vhtCapabilities, c.vht);
    }
}

TEST(HTVHTReader, KeepsEarlierOperationsWithoutTheirFirstField) {
    // The primary channel missing: only the protection is read.
    const auto protectionOnly = elementsOf(R"({"wlan.tag": {"wlan.tag.number": "61",
        "wlan.ht.info.ht_protection": "0x0002", "wlan.ht.info.obssnonht": "1", "wlan.ht.info.secchanoffset": "1"}})");
    EXPECT_FALSE(protectionOnly.htOperation);
    EXPECT_EQ(protectionOnly.details().htProtection, (HTProtection{2, true}));

    // The second element of each pair lacks a readable first field and is dropped as a whole:
    // centre 42 is not merged into the earlier VHT operation, which keeps 0. No protection value
    // was readable either, so no details box appears.
    const auto kept = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "61", "wlan.ht.info.primarychannel": "6"},
        {"wlan.tag.number": "61", "wlan.ht.info.primarychannel": "x", "wlan.ht.info.ht_protection": "x"},
        {"wlan.tag.number": "192", "wlan.vht.op.channelwidth": "1"},
        {"wlan.tag.number": "192", "wlan.vht.op.channelcenter0": "42"}]})");
    EXPECT_EQ(kept.htOperation, (HTOperation{6, 0, false}));
    EXPECT_EQ(kept.detailsBox, nullptr);
    EXPECT_EQ(kept.vhtOperation, (VHTOperation{1, 0, 0}));
}
