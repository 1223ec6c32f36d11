/*
 * Checks how decoded tshark JSON turns into the values of the basic elements. Three tests read the
 * stored fixtures "basic" and "comeback", and the others pass small JSON texts to elementsOf to
 * reach missing, malformed and repeated fields. The tag number selects the element, and the
 * elements of one frame all feed one result, so their order matters where a tag repeats or two
 * tags share a value. Some of the values are reached through details().
 */
#include "elements/readers/BasicReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

static SSID ssidOf(std::string_view text) { return SSID{std::vector<std::uint8_t>(text.begin(), text.end())}; }

TEST(BasicReader, ReadsTheElementsOfARealBeacon) {
    // The elements are copied out, so they do not depend on the lifetime of the list of bodies.
    const auto beacon = fixtureBodies("basic").at(0).elements;
    EXPECT_EQ(beacon.ssid, ssidOf("MyNet"));
    EXPECT_EQ(beacon.dsChannel, 6);
    // 32 is the third octet of the country string, a space (0x20).
    EXPECT_EQ(beacon.country, (Country{"DE", 32}));
    EXPECT_EQ(beacon.bssLoad, (BSSLoad{3, 120, 0}));
    EXPECT_EQ(beacon.currentOperatingClass, 81);
    // The first capability octet is 0x13: bits 0, 1 and 4 set link measurement, neighbour report
    // and passive beacon measurement.
    EXPECT_EQ(beacon.rmCapabilities, (RMCapabilities{true, true, true, false, false}));
    EXPECT_EQ(beacon.extendedCapabilities, ExtendedCapabilities{true});

    const auto& details = beacon.details();
    // The high bit of a rate octet marks a basic rate and the other seven count units of 500
    // kbit/s: 0x82 is 2 and basic, 0x0c is 12 and not basic.
    EXPECT_EQ(details.supportedRates,
              (std::vector<SupportedRate>{{2, true}, {4, true}, {11, true}, {22, true}, {12, false}}));
    EXPECT_EQ(details.extendedRates, (std::vector<SupportedRate>{{24, false}, {36, false}, {48, false}, {72, false}}));
    EXPECT_EQ(details.dtimPeriod, 3);
    EXPECT_EQ(details.erp, (ERPInformation{true, true, false}));
}

TEST(BasicReader, ReadsPowerChannelsAndSwitchesOfRealFrames) {
    const auto bodies = fixtureBodies("basic");
    // Stops the test here if a body is missing, since the indexes below are not checked.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1].elements.powerCapability, (PowerCapability{2, 20}));
    // Each range is a first channel and a number of channels, so {36, 4} is not a range from 36 to
    // 4.
    EXPECT_EQ(bodies[1].elements.supportedChannels, (std::vector<ChannelRange>{{1, 13}, {36, 4}}));

    // An extended announcement (class 128) and then a plain one: the class of the first survives.
    EXPECT_EQ(bodies[2].elements.channelSwitch, (ChannelSwitch{1, 36, 128, 5}));
    EXPECT_EQ(bodies[2].elements.details().tpcReport, TPCReport{17});
}

TEST(BasicReader, TheComebackTimeOfATimeoutIntervalAndNoOtherType) {
    const auto bodies = fixtureBodies("comeback");
    ASSERT_EQ(bodies.size(), 2u);
    // The interval has type 3, a comeback time in TU; the second body carries type 2, whose value
    // must not end up here.
    EXPECT_EQ(bodies[0].elements.details().associationComeback, 1000);
    EXPECT_EQ(bodies[1].elements.details().associationComeback, std::nullopt) << "a key lifetime";
}

TEST(BasicReader, TakesTheDefaultsOfEachElement) {
    // Each element lacks a field or carries an unreadable one. Depending on the element, the
    // result is a default, a shorter list or no value at all.
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "0"},
        {"wlan.tag.number": "1", "wlan.supported_rates": ["0x82", "rate", "0x0c"]},
        {"wlan.tag.number": "3", "wlan.ds.current_channel": "x"},
        {"wlan.tag.number": "7", "wlan.country_info.environment": "32"},
        {"wlan.tag.number": "11", "wlan.qbss.scount": "3", "wlan.qbss.cu": "120"},
        {"wlan.tag.number": "33", "wlan.powercap.min": "2"},
        {"wlan.tag.number": "35"},
        {"wlan.tag.number": "36", "wlan.supchan": [{"wlan.supchan.first": "1", "wlan.supchan.range": "13"},
                                                  {"wlan.supchan.first": "36"},
                                                  {"wlan.supchan.first": "100", "wlan.supchan.range": "12"}]},
        {"wlan.tag.number": "42"},
        {"wlan.tag.number": "59"},
        {"wlan.tag.number": "70", "wlan.rmcap.b5": "1"},
        {"wlan.tag.number": "127", "wlan.extcap.b2": "1"}]})");
    EXPECT_EQ(elements.ssid, SSID{}); // a wildcard SSID is present and empty
    // The unreadable entry "rate" is dropped alone; the rates on both sides of it stay.
    EXPECT_EQ(elements.details().supportedRates, (std::vector<SupportedRate>{{2, true}, {12, false}}));
    EXPECT_EQ(elements.dsChannel, std::nullopt);
    EXPECT_EQ(elements.country, std::nullopt);
    // The missing third field reads as 0 and does not discard the element.
    EXPECT_EQ(elements.bssLoad, (BSSLoad{3, 120, 0}));
    // A minimum without a maximum is not enough for a value.
    EXPECT_EQ(elements.powerCapability, std::nullopt);
    EXPECT_EQ(elements.details().tpcReport, std::nullopt);
    // The entry for channel 36 has no count and is skipped, while the later entry for 100 is still
    // read.
    EXPECT_EQ(elements.supportedChannels, (std::vector<ChannelRange>{{1, 13}, {100, 12}}));
    EXPECT_EQ(elements.details().erp, ERPInformation{});
    EXPECT_EQ(elements.currentOperatingClass, std::nullopt);
    // Bit 5 alone sets the fourth flag, active beacon measurement, and the absent bits read as
    // false.
    EXPECT_EQ(elements.rmCapabilities, (RMCapabilities{false, false, false, true, false}));
    // The element is present, but bit 2 is not the one behind this flag; in the "basic" beacon bit
    // 19 sets it.
    EXPECT_EQ(elements.extendedCapabilities, ExtendedCapabilities{false});
}

TEST(BasicReader, KeepsTheEarlierValueOfElementsThatNeedAField) {
    // Each tag comes first complete and then with a field missing or unreadable. The order is what
    // matters: the second one must neither clear nor partly overwrite the first. Numbers are
    // accepted in hexadecimal too, so "0x04" reads as 4.
    const auto elements = elementsOf(R"({"wlan.tag": [
        {"wlan.tag.number": "7", "wlan.country_info.code": "US", "wlan.country_info.environment": "0x04"},
        {"wlan.tag.number": "7", "wlan.country_info.environment": "32"},
        {"wlan.tag.number": "33", "wlan.powercap.min": "1", "wlan.powercap.max": "17"},
        {"wlan.tag.number": "33", "wlan.powercap.max": "20"},
        {"wlan.tag.number": "35", "wlan.tpcrep.trsmt_pow": "12"},
        {"wlan.tag.number": "35", "wlan.tpcrep.trsmt_pow": "?"}]})");
    EXPECT_EQ(elements.country, (Country{"US", 4}));
    EXPECT_EQ(elements.powerCapability, (PowerCapability{1, 17}));
    EXPECT_EQ(elements.details().tpcReport, TPCReport{12});
}

TEST(BasicReader, MergesChannelSwitchAnnouncements) {
    struct Case {
        const char* name;
        const char* tagged;
        std::optional<ChannelSwitch> expected;
    };
    // Expected values are in the order mode, new channel, operating class, count. In the second
    // case the extended announcement sends no mode and keeps the earlier 1, but the earlier count
    // of 5 is not carried over; 0x95 is channel 149 and 0x7d is class 125. With no earlier mode to
    // keep, the mode is 0. Without a new channel neither kind of announcement yields a value, even
    // if a mode was sent.
    const std::vector<Case> cases{
        {"plain alone", R"({"wlan.tag": {"wlan.tag.number": "37", "wlan.csa.new_channel_number": "36"}})",
         ChannelSwitch{0, 36, std::nullopt, std::nullopt}},
        {"extended keeps the earlier mode", R"({"wlan.tag": [
             {"wlan.tag.number": "37", "wlan.csa.new_channel_number": "36", "wlan.csa.channel_switch_mode": "1",
              "wlan.csa.channel_switch.count": "5"},
             {"wlan.tag.number": "60", "wlan.fixed.extchansw.new.channumber": "0x00000095",
              "wlan.fixed.extchansw.new.opeclass": "0x0000007d"}]})",
         ChannelSwitch{1, 149, 125, std::nullopt}},
        {"extended without a mode or an earlier one", R"({"wlan.tag": {"wlan.tag.number": "60",
             "wlan.fixed.extchansw.new.channumber": "6", "wlan.extchansw.switchcount": "2"}})",
         ChannelSwitch{0, 6, std::nullopt, 2}},
        {"no new channel", R"({"wlan.tag": [{"wlan.tag.number": "37", "wlan.csa.channel_switch_mode": "1"},
                                            {"wlan.tag.number": "60", "wlan.fixed.extchansw.switchmode": "1"}]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elementsOf(c.tagged).channelSwitch, c.expected);
    }
}
