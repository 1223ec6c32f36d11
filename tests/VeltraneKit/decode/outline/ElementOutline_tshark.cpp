/*
 * Loads the first frame of a reference capture through the pinned tshark and checks that the
 * title, the top rows and the SSID's bytes come out as a beacon's should.
 */
#include "decode/outline/ElementOutline.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

using namespace veltrane;

// Searches depth first; the pointer refers into the given vector and lasts no longer than it.
static const ElementNode* findNode(const std::vector<ElementNode>& nodes, const std::string& field) {
    for (const auto& node : nodes) {
        if (node.field == field) return &node;
        if (const auto* below = findNode(node.children, field)) return below;
    }
    return nullptr;
}

// The reference capture's first frame is a beacon of the SSID "Reference".
TEST(ElementOutlineWithTshark, AReferenceBeaconShowsItsSSIDWithItsBytes) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto outline =
        ElementOutline::load({Radio::capA, 1}, checktest::referenceFolder() / "reference.pcap", tshark);
    EXPECT_EQ(outline->title(), "Beacon");
    ASSERT_FALSE(outline->nodes().empty());
    EXPECT_EQ(outline->nodes().front().field, "wlan.fixed.all");

    const auto rows = outline->rows({});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "Tag: SSID parameter set: \"Reference\"") << "the tags stand at the top, ungrouped";
    // Tag number 0 and length 9 come before the nine letters, so the SSID itself starts 2 bytes
    // after its tag.
    EXPECT_EQ(rows[1].hex(), "00 09 52 65 66 65 72 65 6e 63 65");

    const auto* ssid = findNode(outline->nodes(), "wlan.ssid");
    ASSERT_NE(ssid, nullptr);
    EXPECT_EQ(ssid->text, "SSID: \"Reference\"");
    EXPECT_EQ(std::string(ssid->bytes.begin(), ssid->bytes.end()), "Reference");
    EXPECT_EQ(ssid->offset, rows[1].offset.value_or(-100) + 2);
}
