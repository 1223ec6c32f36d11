/*
 * Checks the small value types that hold decoded elements: list order and raw texts of
 * measurements, lookup by element ID, suite numbers, default values and a few derived figures. The
 * cases build the values directly, with no decoding involved.
 */
#include "elements/Capabilities.hpp"
#include "elements/CountryLoadPower.hpp"
#include "elements/Neighbours.hpp"
#include "elements/Security.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrane;
using Measurement = RMCapabilities::RoamingMeasurement;

TEST(RMCapabilities, RoamingMeasurementsInCaseOrder) {
    struct Case {
        RMCapabilities capabilities;
        std::vector<Measurement> expected;
    };
    const Case cases[] = {
        {{}, {}},
        // Field order puts link measurement first; the list puts neighbour report first.
        {{true, true, false, false, false}, {Measurement::neighborReport, Measurement::linkMeasurement}},
        {{false, false, false, false, true}, {Measurement::beaconTable}},
        {{true, true, true, true, true},
         {Measurement::neighborReport, Measurement::linkMeasurement, Measurement::beaconPassive,
          Measurement::beaconActive, Measurement::beaconTable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.size());
        EXPECT_EQ(c.capabilities.roamingMeasurements(), c.expected);
        EXPECT_EQ(c.capabilities.hasRoamingMeasurement(), !c.expected.empty());
        // Goes through the full list of measurements, so supports() is checked for the absent ones
        // as well as the present ones.
        for (const auto m : RMCapabilities::allRoamingMeasurements)
            EXPECT_EQ(c.capabilities.supports(m), std::find(c.expected.begin(), c.expected.end(), m) != c.expected.end());
    }
}

TEST(RMCapabilities, RawValues) {
    const std::pair<Measurement, const char*> texts[] = {
        {Measurement::neighborReport, "neighbor report"}, {Measurement::linkMeasurement, "link measurement"},
        {Measurement::beaconPassive, "beacon passive"},   {Measurement::beaconActive, "beacon active"},
        {Measurement::beaconTable, "beacon table"},
    };
    for (const auto& [measurement, text] : texts) {
        EXPECT_EQ(RMCapabilities::rawValue(measurement), text);
        EXPECT_EQ(RMCapabilities::roamingMeasurementFromRaw(text), measurement);
    }
    // Lookup is exact: neither a capital letter nor a trailing space is tolerated.
    EXPECT_EQ(RMCapabilities::roamingMeasurementFromRaw("Neighbor report"), std::nullopt);
    EXPECT_EQ(RMCapabilities::roamingMeasurementFromRaw("neighbor report "), std::nullopt);
}

TEST(NonInheritance, BaseAndExtensionIDsAreLookedUpApart) {
    // The first list holds base IDs and the second extension IDs. Asking for 35 as a base ID and
    // 48 as an extension ID would succeed if the lists were mixed up.
    const NonInheritance list{{48}, {35}};
    EXPECT_TRUE(list.contains(ElementID::base(48)));
    EXPECT_TRUE(list.contains(ElementID::extension(35)));
    EXPECT_FALSE(list.contains(ElementID::base(35)));
    EXPECT_FALSE(list.contains(ElementID::extension(48)));
    // 255 is the base ID that introduces extension elements; a filled extension list does not make
    // it count as listed.
    EXPECT_FALSE(list.contains(ElementID::base(255)));
    EXPECT_FALSE(NonInheritance{}.contains(ElementID::base(0)));
}

TEST(Suites, StandardOUIKeepsTheTypeAlone) {
    // For the OUI 00-0F-AC the result is the bare type, here 4. Any other OUI stays in the upper
    // octets with the type in the lowest, so 0x506F9A and 1 give 0x506F9A01.
    EXPECT_EQ(suiteValue(0x000FAC, 4), 4);
    EXPECT_EQ(suiteValue(0x0050F2, 2), (0x0050F2 << 8) + 2);
    EXPECT_EQ(suiteValue(0x506F9A, 1), 0x506F9A01);
}

TEST(ElementValues, AbsentDiffersFromZero) {
    // Default-made values leave their optional fields empty, and equality must tell that from a
    // field that was sent as zero.
    EXPECT_NE(HEOperation{}, (HEOperation{0, false, SixGHzOperation{}}));
    EXPECT_NE(EHTOperation{}, (EHTOperation{0, 0, 0, 0}));
    EXPECT_NE(ChannelSwitch{}, (ChannelSwitch{0, 0, 0, std::nullopt}));
    // These defaults are not zero, so a maxMCS of 9, 11 or 13 does not prove that a map was read.
    EXPECT_EQ(VHTCapabilities{}.maxMCS, 9);
    EXPECT_EQ(HECapabilities{}.maxMCS, 11);
    EXPECT_EQ(EHTCapabilities{}.maxMCS, 13);
}

TEST(ElementValues, LoadFractionAndPSD) {
    // The divisor is 255, not 256: 128 / 255 is about 0.502, while 128 / 256 = 0.5 would miss the
    // tolerance. A full load of 255 thus gives exactly 1.
    EXPECT_NEAR((BSSLoad{0, 128, 0}.utilizationFraction()), 0.502, 0.001);
    EXPECT_DOUBLE_EQ((BSSLoad{0, 255, 0}.utilizationFraction()), 1.0);
    // Only interpretations 1 and 3 are power spectral densities; 4 checks that a larger number is
    // not taken for one.
    for (const std::int64_t interpretation : {0, 1, 2, 3, 4})
        EXPECT_EQ((TransmitPowerEnvelope{interpretation, 0, {}}.isPSD()), interpretation == 1 || interpretation == 3)
            << interpretation;
}
