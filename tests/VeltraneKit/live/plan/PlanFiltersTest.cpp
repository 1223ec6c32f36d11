// The plan's capture filters as the sensor runs them: compiled by libpcap for radiotap captures and
// matched against the bytes of kit-built frames.

#include "PlanHarness.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <string>
#include <vector>

namespace veltrane::testing {
namespace {

namespace tk = veltrane::testkit;

// Whether libpcap's compiled `filter` passes the record `bytes`; a failure when it does not compile.
bool passes(const std::string& filter, const std::string& bytes) {
    // A dead handle has no device or file behind it: it only gives the compiler a link type and a
    // snapshot length. The link type must be radiotap, as the 802.11 header starts after a
    // radiotap header of variable length.
    pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 65535);
    bpf_program program{};
    if (pcap_compile(dead, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        // The error text belongs to the handle, so it is read before pcap_close.
        ADD_FAILURE() << "libpcap refuses the filter: " << pcap_geterr(dead) << "\n" << filter;
        pcap_close(dead);
        return false;
    }
    pcap_pkthdr header{};
    header.caplen = static_cast<bpf_u_int32>(bytes.size());
    header.len = header.caplen;
    // The result is zero for no match and otherwise the length to keep, so the test is against
    // zero, not for 1.
    const bool matched =
        pcap_offline_filter(&program, &header, reinterpret_cast<const u_char*>(bytes.data())) != 0;
    pcap_freecode(&program);
    pcap_close(dead);
    return matched;
}

// The radiotap flag announces a trailing checksum, and the packet is built with a good one, so
// header and bytes agree.
std::string onAir(int frequency, const tk::Frame& frame) {
    return tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(12).channel(static_cast<std::uint16_t>(frequency)),
                      frame, tk::Fcs::good);
}

tk::Elements labBeacon(std::uint8_t channel) { return {tk::ssid("lab"), tk::supportedRates({0x8c, 0x12}), tk::dsParameter(channel)}; }

TEST(PlanFilters, TheFilterOfEachCaptureKindPassesWhatItIsFor) {
    const auto newcomer = tk::mac("02:00:00:00:00:c7");
    struct Record {
        const char* name;
        std::string bytes;
        bool focus;   // capA's focus capture on ap1, capB locked on ap2
        bool join;    // the same with the reconnect filter
        bool context; // capB sweeping context channels
    };
    // The last row alone separates the reconnect filter from the focus filter: a client address
    // not yet known asks ap1 for an association. The stranger's data to ap1 passes nowhere, while
    // an acknowledgement to ap1 passes both capA filters, so ap1 as the receiver is not enough for
    // data.
    const std::vector<Record> records{
        {"the client's data to its AP", onAir(5180, tk::qosData(tk::Direction::toAP, planClient, ap1, {}, "x")), true, true, true},
        {"the AP's data to the client", onAir(5180, tk::qosData(tk::Direction::fromAP, planClient, ap1, {}, "x")), true, true, true},
        {"the AP's beacon", onAir(5180, tk::beacon(ap1, labBeacon(36))), true, true, true},
        {"the AP's group data", onAir(5180, tk::data(tk::Direction::fromAP, tk::broadcast, ap1, "x")), true, true, false},
        {"an acknowledgement to the AP", onAir(5180, tk::ack(ap1)), true, true, false},
        {"the roam target's beacon", onAir(2437, tk::beacon(ap2, labBeacon(6))), true, true, true},
        {"a neighbour's beacon", onAir(5500, tk::beacon(ap3, labBeacon(100))), false, false, true},
        {"another station's data to the client's AP", onAir(5180, tk::qosData(tk::Direction::toAP, stranger, ap1, {}, "x")),
         false, false, false},
        {"another station's data elsewhere", onAir(5500, tk::qosData(tk::Direction::toAP, stranger, ap3, {}, "x")), false, false,
         false},
        {"a newcomer's association request to the AP",
         onAir(5180, tk::associationRequest(ap1, newcomer, tk::AssociationRequest{}, {tk::ssid("lab")})), false, true, false},
    };

    PlanHarness focused;
    focused.focus();
    const auto focus = focused.plan.captured.at(Radio::capA);
    // The kind is asserted first, so that the table is not matched against the filter of some
    // other capture.
    ASSERT_EQ(focus.kind, Kind::focus);
    auto options = planOptions();
    options.reconnect = true;
    PlanHarness joining(options);
    joining.focus();
    const auto join = joining.plan.captured.at(Radio::capA);
    ASSERT_EQ(join.kind, Kind::reconnect);
    PlanHarness sweeping;
    // Only ap1 is heard here. The harness's focus() would also bring in ap2, which capB locks on,
    // and a context sweep runs only without a capB lock.
    sweeping.beacon(ap1, wideLab(), 5180);
    sweeping.start();
    for (int i = 0; i < 3; ++i) sweeping.frame(sweeping.uplink(ap1, 5180));
    const auto context = sweeping.plan.captured.at(Radio::capB);
    ASSERT_EQ(context.kind, Kind::context);

    // The expectations are not fatal, so one run shows all mismatches of the table.
    for (const auto& record : records) {
        SCOPED_TRACE(record.name);
        EXPECT_EQ(passes(focus.filter, record.bytes), record.focus);
        EXPECT_EQ(passes(join.filter, record.bytes), record.join);
        EXPECT_EQ(passes(context.filter, record.bytes), record.context);
    }
}

} // namespace
} // namespace veltrane::testing
