/*
 * Checks how the fixed fields of a management frame become a ManagementBody. Real frames are
 * compared after fixedFields has set their elements aside, while hand-written trees go through
 * bodyOf and are compared whole. In both tables the expected body starts from defaults and sets
 * just what the frame should yield, so a field filled in by mistake fails the comparison as surely
 * as a missing one. The last test reads packets that were cut short and looks at fixed fields and
 * elements together.
 */
#include "elements/readers/ManagementBodyReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

struct FixedCase {
    const char* fixture;
    // Zero-based position among the bodies that fixtureBodies returns for this fixture.
    std::size_t packet;
    ManagementBody expected; // elements left empty: compared apart
};

} // namespace

// Takes the stream count itself, not the raw Rx NSS value, which is one lower. The last member
// stays empty because a notification carries no SM power save mode.
static OperatingMode notification(std::int64_t streams, std::optional<std::int64_t> width) {
    return OperatingMode{OperatingMode::Source::notification, streams, width, std::nullopt};
}

// The fixed fields of real frames of every kind the reader knows, as tshark decodes them.
TEST(ManagementBodyReader, ReadsTheFixedFieldsOfRealFrames) {
    ManagementBody beacon;
    beacon.beaconInterval = 100;
    beacon.capabilities = 0x1431;

    ManagementBody reassociation;
    reassociation.capabilities = 0x1431;
    reassociation.listenInterval = 10;
    reassociation.currentAP = address("02:00:00:00:03:00");

    ManagementBody ftRequest;
    ftRequest.targetAP = address("02:00:00:00:03:00");

    ManagementBody btmRequest;
    btmRequest.dialogToken = 5;
    btmRequest.btmRequest = BTMRequest{true, true, true, false, false, 300, 10};

    ManagementBody btmResponse;
    btmResponse.dialogToken = 5;
    btmResponse.btmTarget = address("00:11:22:33:44:66");

    ManagementBody dynamicSM;
    dynamicSM.operatingMode = OperatingMode::fromSMPowerSave(1);
    ManagementBody staticSM;
    // Static power save means one stream, and disabled sets no stream count at all. Neither says
    // anything about the channel width.
    staticSM.operatingMode = OperatingMode{OperatingMode::Source::smPowerSave, 1, std::nullopt,
                                           OperatingMode::SMPowerSave::static_};
    ManagementBody disabledSM;
    disabledSM.operatingMode = OperatingMode{OperatingMode::Source::smPowerSave, std::nullopt, std::nullopt,
                                             OperatingMode::SMPowerSave::disabled};

    // tshark 4.6.9 leaves the Operating Mode Notification action frame undecoded, and the fields of
    // the element of that name sit inside the element, out of the body's sight.
    ManagementBody withNotificationElement;
    // No operating mode is expected here, although the frame carries the notification element: the
    // body reader must not reach into elements for it.
    withNotificationElement.capabilities = 0x0431;
    withNotificationElement.listenInterval = 10;

    ManagementBody saQuery;
    saQuery.saQueryTransaction = 0x1234;

    ManagementBody fils;
    fils.beaconInterval = 20;
    // The first value, 0xA1B2C3D4, is 2712847316 and does not fit a signed 32-bit integer, so this
    // field needs a wider type. The beacon interval of the same frame belongs to the body, not to
    // this struct.
    fils.fils = FILSDiscovery{0xA1B2C3D4, 135, 37, 2, 47, 2};

    const std::vector<FixedCase> cases{
        {"basic", 0, beacon},
        {"security", 1, reassociation},
        {"security", 2, ftRequest},
        {"neighbours", 1, btmRequest},
        {"neighbours", 2, btmResponse},
        {"actions", 0, dynamicSM},
        {"actions", 1, staticSM},
        {"actions", 2, disabledSM},
        {"actions", 3, withNotificationElement},
        {"actions", 4, saQuery},
        {"actions", 5, fils},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " packet " + std::to_string(c.packet));
        const auto bodies = fixtureBodies(c.fixture);
        // Stops the test before the index below could run past the end when a fixture yields fewer
        // bodies than expected.
        ASSERT_LT(c.packet, bodies.size());
        EXPECT_EQ(fixedFields(bodies[c.packet]), c.expected);
    }
}

namespace {

struct LiteralCase {
    const char* name;
    const char* wlanMgt;
    ManagementBody expected;
};

} // namespace

// Values tshark would never print, or fields left out, take the reader's fixed defaults.
TEST(ManagementBodyReader, TakesTheDefaultsForMissingOrMalformedValues) {
    ManagementBody allClear;
    // A request mode with its bits clear is still a request: the optional holds a default
    // BTMRequest, which differs from the empty optional expected when the mode is missing.
    allClear.btmRequest = BTMRequest{};
    ManagementBody onlyTimer; // no request mode: no request, whatever else is there
    ManagementBody noStreams;
    // Class 81 and channel 6 survive an unusable stream count; the count alone is left empty. The
    // same result is expected for the word "two" and for the largest 64-bit integer.
    noStreams.fils = FILSDiscovery{std::nullopt, 81, 6, std::nullopt, std::nullopt, std::nullopt};
    ManagementBody smWins;
    smWins.operatingMode = OperatingMode::fromSMPowerSave(1);
    ManagementBody smNotAnInteger;
    // An unreadable enabled field gives the result of mode 3, and the readable mode "1" beside it
    // is ignored.
    smNotAnInteger.operatingMode = OperatingMode::fromSMPowerSave(3);
    ManagementBody smModeMissing; // enabled without a mode is static
    smModeMissing.operatingMode = OperatingMode::fromSMPowerSave(0);
    ManagementBody notification160;
    // Rx NSS is carried as streams minus one, so 0x01 is two streams. Width code 2 means 80 MHz
    // unless the 160/80+80 bit is set, which makes it 160; the next case differs in that bit
    // alone.
    notification160.operatingMode = notification(2, 160);
    ManagementBody notification80;
    notification80.operatingMode = notification(2, 80);
    ManagementBody notification40;
    notification40.operatingMode = notification(1, 40);
    ManagementBody reservedWidth;
    // An unknown width code, here 5, loses the width but keeps the stream count, since raw 0 is
    // still one stream.
    reservedWidth.operatingMode = notification(1, std::nullopt);
    ManagementBody noWidth;
    noWidth.operatingMode = notification(4, std::nullopt);
    ManagementBody hexadecimal;
    hexadecimal.beaconInterval = 100;
    // 5169 is 0x1431, written with leading zeros in the input. The fields of this case lie one
    // level down, under wlan.fixed.all, and must be found there as well as at the top.
    hexadecimal.capabilities = 5169;

    // Integers are read whole or not at all: "1x0" does not become 1, and "0x", the empty string
    // and the capital prefix in "0X05" are refused. JSON numbers and booleans are not taken as
    // field values. A notification stands or falls with Rx NSS: if it is unreadable, or so large
    // that adding one would overflow, there is no operating mode even with a valid width. Rx NSS
    // type 1 describes beamforming streams and gives none either, while a missing type is treated
    // like 0.
    const std::vector<LiteralCase> cases{
        {"empty tree", "{}", ManagementBody{}},
        {"not an object", R"(["wlan.fixed.beacon", "100"])", ManagementBody{}},
        {"hexadecimal capabilities", R"({"wlan.fixed.all": {"wlan.fixed.beacon": "100",
                                       "wlan.fixed.capabilities": "0x00001431"}})", hexadecimal},
        {"malformed integers", R"({"wlan.fixed.beacon": "1x0", "wlan.fixed.capabilities": "0x",
                                   "wlan.fixed.listen_ival": "", "wlan.fixed.dialog_token": "0X05"})",
         ManagementBody{}},
        {"numbers are no field values", R"({"wlan.fixed.beacon": 100, "wlan.fixed.transaction_id": true})",
         ManagementBody{}},
        {"addresses of the wrong form", R"({"wlan.fixed.current_ap": "aa:bb:cc:dd:ee",
                                            "wlan.fixed.target_ap_address": "aa-bb-cc-dd-ee-ff",
                                            "wlan.fixed.bss_transition_target_bss": "aa:bb:cc:dd:ee:ff:00"})",
         ManagementBody{}},
        {"request mode all clear", R"({"wlan.fixed.request_mode.pref_cand": "0",
                                       "wlan.fixed.request_mode.abridged": "0",
                                       "wlan.fixed.request_mode.disassoc_imminent": "0",
                                       "wlan.fixed.request_mode.bss_term_included": "0",
                                       "wlan.fixed.request_mode.ess_disassoc_imminent": "0"})", allClear},
        {"timer without request mode", R"({"wlan.fixed.disassoc_timer": "300"})", onlyTimer},
        {"FILS without stream count", R"({"wlan.fils_discovery.frame_control": "0x0000",
                                          "wlan.fils_discovery.operating_class": "81",
                                          "wlan.fils_discovery.primary_channel": "6",
                                          "wlan.fils_discovery.maximum_number_of_spatial_streams": "two"})",
         noStreams},
        {"FILS stream count at the integer limit", R"({"wlan.fils_discovery.frame_control": "0x0000",
                                          "wlan.fils_discovery.operating_class": "81",
                                          "wlan.fils_discovery.primary_channel": "6",
                                          "wlan.fils_discovery.maximum_number_of_spatial_streams": "9223372036854775807"})",
         noStreams},
        {"Rx NSS at the integer limit", R"({"wlan.operat_mode_field.rxnss": "9223372036854775807",
                                  "wlan.operat_mode_field.channelwidth": "1"})", ManagementBody{}},
        {"SM power save before a notification", R"({"wlan.fixed.sm.powercontrol.enabled": "1",
                                                    "wlan.fixed.sm.powercontrol.mode": "1",
                                                    "wlan.operat_mode_field.rxnss": "1"})", smWins},
        {"SM power control not an integer", R"({"wlan.fixed.sm.powercontrol.enabled": "yes",
                                                "wlan.fixed.sm.powercontrol.mode": "1"})", smNotAnInteger},
        {"SM power control without mode", R"({"wlan.fixed.sm.powercontrol.enabled": "1"})", smModeMissing},
        {"notification of 160 MHz", R"({"wlan.operat_mode_field.rxnss": "0x01",
                                         "wlan.operat_mode_field.rxnsstype": "0x00",
                                         "wlan.operat_mode_field.channelwidth": "0x02",
                                         "wlan.operat_mode_field.160_80plus80_bw": "0x01"})", notification160},
        {"notification of 80 MHz", R"({"wlan.operat_mode_field.rxnss": "0x01",
                                        "wlan.operat_mode_field.rxnsstype": "0x00",
                                        "wlan.operat_mode_field.channelwidth": "0x02",
                                        "wlan.operat_mode_field.160_80plus80_bw": "0x00"})", notification80},
        {"notification of 40 MHz", R"({"wlan.operat_mode_field.rxnss": "0",
                                        "wlan.operat_mode_field.channelwidth": "1"})", notification40},
        {"beamforming streams", R"({"wlan.operat_mode_field.rxnss": "0x01",
                                     "wlan.operat_mode_field.rxnsstype": "0x01",
                                     "wlan.operat_mode_field.channelwidth": "0x02"})", ManagementBody{}},
        {"reserved channel width", R"({"wlan.operat_mode_field.rxnss": "0",
                                       "wlan.operat_mode_field.channelwidth": "5"})", reservedWidth},
        {"no channel width", R"({"wlan.operat_mode_field.rxnss": "0x3"})", noWidth},
        {"Rx NSS unreadable", R"({"wlan.operat_mode_field.rxnss": "x",
                                  "wlan.operat_mode_field.channelwidth": "1"})", ManagementBody{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared without fixedFields, so this also checks that these trees produce no elements.
        EXPECT_EQ(bodyOf(c.wlanMgt), c.expected);
    }
}

// A packet cut short inside an element still reads: tshark drops or shortens the element.
TEST(ManagementBodyReader, ReadsTruncatedPackets) {
    const auto bodies = fixtureBodies("truncated");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].beaconInterval, 100);
    EXPECT_EQ(bodies[0].elements.ids, (std::vector<ElementID>{ElementID::base(0), ElementID::base(3)}));
    EXPECT_EQ(bodies[0].elements.dsChannel, 11);
    // The cut removed the RSN element entirely, so it must read as absent, not as an RSN with
    // default values.
    EXPECT_FALSE(bodies[0].elements.rsn);
    // The short HT Capabilities element is there without fields: the capability defaults.
    EXPECT_EQ(bodies[1].elements.ids,
              (std::vector<ElementID>{ElementID::base(0), ElementID::base(45), ElementID::base(3)}));
    // Holds only if the optional has a value: an element without fields gives default
    // capabilities, while a missing element would leave it empty.
    EXPECT_EQ(bodies[1].elements.htCapabilities, HTCapabilities{});
    EXPECT_EQ(bodies[1].elements.dsChannel, 1);
}
