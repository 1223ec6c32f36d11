/*
 * Checks the value semantics of the parsed element record and of the management body that contains
 * it. Rare details live in a separately allocated box, which exists only while it holds something,
 * so the tests look at the box pointer as well as at the values. Further tests follow equality and
 * copying into nested profiles, and the last one covers the box's JSON form and its null-aware
 * comparison.
 */
#include "elements/Elements.hpp"
#include "elements/ManagementBody.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veltrane;

TEST(Elements, DetailsBoxHoldsOnlyNonEmptyDetails) {
    Elements elements;
    EXPECT_EQ(elements.detailsBox, nullptr);
    // Reading details without a box yields an empty record, so callers need no null check.
    EXPECT_EQ(elements.details(), ElementDetails{});

    elements.updateDetails([](ElementDetails& details) { details.wpa = true; });
    ASSERT_NE(elements.detailsBox, nullptr);
    EXPECT_TRUE(elements.details().wpa);
    EXPECT_NE(elements, Elements{});

    // Clearing the only field that was set drops the box again. The record then equals a fresh
    // one, just as if the details had never been touched.
    elements.updateDetails([](ElementDetails& details) { details.wpa = false; });
    EXPECT_EQ(elements.detailsBox, nullptr);
    EXPECT_EQ(elements, Elements{});

    elements.setDetails(ElementDetails{});
    EXPECT_EQ(elements.detailsBox, nullptr);
}

TEST(Elements, DetailsCompareByValueNotByBox) {
    ElementDetails details;
    details.dtimPeriod = 3;
    Elements a;
    Elements b;
    a.setDetails(details);
    b.setDetails(details);
    // Two setDetails calls allocate two boxes, so comparing pointers would wrongly report a and b
    // as different.
    EXPECT_NE(a.detailsBox, b.detailsBox);
    EXPECT_EQ(a, b);

    details.dtimPeriod = 1;
    b.setDetails(details);
    EXPECT_NE(a, b);
}

TEST(Elements, CopiesNeverSeeEachOthersChanges) {
    Elements original;
    original.ids = {ElementID::base(0)};
    original.ssid = SSID{{'a'}};
    original.updateDetails([](ElementDetails& details) { details.supportedRates = {{2, true}}; });
    original.multiLink = MultiLink{};
    original.multiLink->profiles.push_back(PerSTAProfile{1, true, std::nullopt, std::nullopt, std::nullopt, Elements{}});

    // The copy is changed in two ways: through updateDetails, which must leave the original's box
    // content alone, and by a direct write into a nested profile, which requires multiLink to be
    // copied deeply.
    Elements copy = original;
    copy.updateDetails([](ElementDetails& details) { details.supportedRates.push_back({4, false}); });
    copy.multiLink->profiles[0].elements.dsChannel = 6;

    EXPECT_EQ(original.details().supportedRates, (std::vector<SupportedRate>{{2, true}}));
    EXPECT_EQ(original.multiLink->profiles[0].elements.dsChannel, std::nullopt);
    EXPECT_NE(copy, original);
}

TEST(Elements, HasAndEqualityReachIntoNestedProfiles) {
    Elements elements;
    elements.ids = {ElementID::base(0), ElementID::base(221), ElementID::base(221), ElementID::extension(107)};
    EXPECT_TRUE(elements.has(ElementID::base(221)));
    EXPECT_TRUE(elements.has(ElementID::extension(107)));
    // 255 is the number inside extension(107), yet a bare 255 is not found: has() compares the
    // number and the extension together.
    EXPECT_FALSE(elements.has(ElementID::base(255)));
    EXPECT_FALSE(elements.has(ElementID::extension(0)));

    Elements profile;
    profile.ids = {ElementID::base(0)};
    profile.ssid = SSID{{'x'}};
    Elements a;
    a.multipleBSSID = MultipleBSSID{3, {profile}};
    Elements b = a;
    EXPECT_EQ(a, b);
    // The change lies two levels down, in a profile within the set, and must still make the outer
    // records unequal.
    b.multipleBSSID->profiles[0].ssid = SSID{{'y'}};
    EXPECT_NE(a, b);

    // A set may hold no profiles at all.
    EXPECT_NE(MultipleBSSID{}, (MultipleBSSID{0, {Elements{}}}));
}

TEST(ManagementBody, BodiesDifferingInOneElementAreUnequal) {
    ManagementBody beacon;
    beacon.beaconInterval = 100;
    beacon.capabilities = 0x1431;
    beacon.elements.ids = {ElementID::base(3)};
    beacon.elements.dsChannel = 6;
    ManagementBody other = beacon;
    EXPECT_EQ(other, beacon);
    other.elements.dsChannel = 11;
    EXPECT_NE(other, beacon);
    // Restores the channel first. Otherwise the earlier difference would satisfy the next check,
    // whatever operatingMode did.
    other = beacon;
    other.operatingMode = OperatingMode::fromSMPowerSave(1);
    EXPECT_NE(other, beacon);
    EXPECT_EQ(ManagementBody{}.elements, Elements{});
}

TEST(EquatableBox, EncodesAsItsValueAlone) {
    const EquatableBox<ElementID> box{ElementID::extension(56)};
    // The box adds no wrapper object: the JSON is that of the element ID itself, so boxing a field
    // does not alter the encoded form.
    const nlohmann::json json = box;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"id":255,"ext":56})"));
    const auto decoded = decodeBox<ElementID>(json);
    EXPECT_EQ(*decoded, box);
    // The two pointers come from separate allocations, so equality here means equal content. A
    // null pointer on one side only is unequal.
    EXPECT_TRUE(boxedEqual(decoded, std::make_shared<const EquatableBox<ElementID>>(ElementID::extension(56))));
    EXPECT_FALSE(boxedEqual(decoded, std::shared_ptr<const EquatableBox<ElementID>>{}));
}
