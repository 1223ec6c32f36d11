// The addresses a capture filter keeps by transmitter, as the capture filters write them.

#include "panes/SensorListening.hpp"

#include "sensor/CaptureFilter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

MACAddress mac(std::string_view text) { return *MACAddress::parse(text); }

TEST(SensorListening, FilterAddressesTakesEachAddressAfterAddr2) {
    struct Case {
        const char* name;
        std::string filter;
        std::set<MACAddress> addresses;
    };
    const std::vector<Case> cases{
        {"two, each after its own word", "wlan addr2 02:aa:bb:00:00:01 or wlan addr2 02:AA:BB:00:00:02",
         {mac("02:aa:bb:00:00:01"), mac("02:aa:bb:00:00:02")}},
        {"addr1 and addr3 are not read", "wlan addr1 02:aa:bb:00:00:01 or wlan addr3 02:aa:bb:00:00:03", {}},
        {"cut short at the end", "wlan addr2 02:aa:bb:00:00", {}},
        {"no address after the word", "wlan addr2 and type mgt", {}},
        {"the word as written only", "wlan ADDR2 02:aa:bb:00:00:01", {}},
        {"the next word begins inside a bad address", "addr2 addr2 02:aa:bb:00:00:04", {mac("02:aa:bb:00:00:04")}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SensorListening::filterAddresses(c.filter), c.addresses);
    }
}

TEST(SensorListening, FilterAddressesReadsTheCaptureFiltersOwnText) {
    const auto client = mac("02:cc:dd:ee:00:01");
    const auto ap = mac("02:aa:bb:00:00:01");
    const auto text = CaptureFilter::expression({client}, {ap}, {});
    EXPECT_TRUE(SensorListening::filterAddresses(text).contains(ap)) << text;
    EXPECT_TRUE(SensorListening::filterAddresses(text).contains(client)) << text;
}

} // namespace
} // namespace veltrane
