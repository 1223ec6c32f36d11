/*
 * Checks the readings of Wi-Fi, traffic and Bluetooth, mostly against made-up inputs. An interface
 * list built in memory reaches the readers through a get and free pair shaped like getifaddrs and
 * freeifaddrs. The combined reading takes that list together with a fed Wi-Fi reading, a sampler
 * whose counter and clock are moved by hand, and a Bluetooth callback. Such a list must outlive
 * the InterfaceList taken from it, which only points back to it. The loopback test reads the real
 * system, and the last test changes the process's environment and leaves it so.
 */
#include "probes/MacRadios.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// An interface list as getifaddrs builds it, held in memory for one test.
class FedList {
public:
    // By default a link-layer entry. Leaving `bytes` empty means no statistics at all, which is
    // different from counts of zero.
    struct Entry {
        std::string name;
        unsigned flags = 0;
        int family = AF_PACKET;
        std::vector<std::uint8_t> address; // sll_addr, sll_halen its size
        std::optional<std::pair<std::uint32_t, std::uint32_t>> bytes; // received, sent
    };

    explicit FedList(std::vector<Entry> entries) {
        for (const auto& e : entries) {
            names_.push_back(e.name);
            auto& storage = addresses_.emplace_back();
            std::memset(&storage, 0, sizeof storage);
            if (e.family == AF_PACKET) {
                auto& link = reinterpret_cast<sockaddr_ll&>(storage);
                link.sll_family = AF_PACKET;
                link.sll_halen = static_cast<unsigned char>(e.address.size());
                // The copy is capped at the eight bytes sll_addr holds, while sll_halen keeps the
                // size that was asked for.
                std::memcpy(link.sll_addr, e.address.data(), std::min(e.address.size(), sizeof link.sll_addr));
            } else {
                // Only the family is filled in; the address itself stays zero.
                storage.ss_family = static_cast<sa_family_t>(e.family);
            }
            auto& stats = stats_.emplace_back();
            if (e.bytes) {
                stats.rx_bytes = e.bytes->first;
                stats.tx_bytes = e.bytes->second;
            }
            ifaddrs entry{};
            entry.ifa_name = names_.back().data();
            entry.ifa_flags = e.flags;
            entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
            // A null pointer is how an entry without statistics looks to the reader.
            entry.ifa_data = e.bytes ? &stats : nullptr;
            entries_.push_back(entry);
        }
        // Linked once all entries are in place. Writing `i + 1 < size` keeps an empty list from
        // underflowing, and the last entry keeps the null `ifa_next` it was created with.
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
    }

    // The getter captures `this`, so the FedList has to stay alive and in place while the result
    // is used. It returns 0 for success, with a null list if there are no entries; the free
    // function does nothing because the deques own the memory.
    InterfaceList list() {
        return {[this](ifaddrs** out) {
                    *out = entries_.empty() ? nullptr : &entries_.front();
                    return 0;
                },
                [](ifaddrs*) {}};
    }

private:
    // Deques: the entries point into them.
    std::deque<std::string> names_;
    std::deque<sockaddr_storage> addresses_;
    std::deque<rtnl_link_stats> stats_;
    std::deque<ifaddrs> entries_;
};

using Bytes = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
constexpr unsigned upAndRunning = IFF_UP | IFF_RUNNING;

// A link-layer entry, and an entry of another family.
FedList::Entry link(std::string name, std::vector<std::uint8_t> address, Bytes bytes = std::nullopt,
                    unsigned flags = upAndRunning) {
    return {std::move(name), flags, AF_PACKET, std::move(address), bytes};
}
// Carries neither a hardware address nor counts, so a reader that ignored the family would find
// nothing useful in it.
FedList::Entry inet(std::string name, unsigned flags = upAndRunning) {
    return {std::move(name), flags, AF_INET, {}, std::nullopt};
}

// Stored in transmission order: the first byte is the highest one of 0x3c22fb010203.
const std::vector<std::uint8_t> wifiAddress = {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03};
const std::string longName = "wlx3c22fb010203"; // 15 characters, the kernel's longest

// For the long name and for eth1 the AF_INET entry comes before the link-layer one, so a lookup
// that stopped at the first matching name would miss the address and the counts.
FedList computer() {
    return FedList({
        link("lo", {0, 0, 0, 0, 0, 0}, std::pair{100u, 100u}),
        inet(longName),
        link(longName, wifiAddress, std::pair{0xFFFF'FF00u, 0x200u}),
        link("ib0", {1, 2, 3, 4, 5, 6, 7, 8}, std::pair{1u, 2u}),
        link("awdl0", {2, 0, 0, 0, 0, 1}, std::nullopt, IFF_UP),
        inet("eth1"),
        link("eth1", {2, 0, 0, 0, 0, 2}, std::nullopt, IFF_UP),
    });
}

TEST(MacRadios, ReadsFedInterfaceLists) {
    auto fed = computer();
    const auto list = fed.list();

    EXPECT_EQ(MacRadios::hardwareAddress(longName, list), MACAddress(0x3c22fb010203));
    // An address of all zeros is still an answer, not a missing one.
    EXPECT_EQ(MacRadios::hardwareAddress("lo", list), MACAddress(0));
    EXPECT_EQ(MacRadios::hardwareAddress("ib0", list), std::nullopt) << "an 8-byte address is no MAC address";
    EXPECT_EQ(MacRadios::hardwareAddress("nothere", list), std::nullopt);

    // 0xFFFFFF00 + 0x200 is 0x100000100, and the low 32 bits leave 0x100.
    EXPECT_EQ(MacRadios::interfaceBytes(longName, list), 0x100u) << "received plus sent, wrapped";
    EXPECT_EQ(MacRadios::interfaceBytes("ib0", list), 3u);
    EXPECT_EQ(MacRadios::interfaceBytes("awdl0", list), std::nullopt) << "no statistics";
    EXPECT_EQ(MacRadios::interfaceBytes("nothere", list), std::nullopt);

    EXPECT_TRUE(MacRadios::interfaceIsUp(longName, list));
    EXPECT_FALSE(MacRadios::interfaceIsUp("awdl0", list)) << "up but not running";
    // Its AF_INET entry is up and running while its link-layer entry is only up; one entry with
    // both flags is enough.
    EXPECT_TRUE(MacRadios::interfaceIsUp("eth1", list)) << "any entry of the name that is up and running";
    EXPECT_FALSE(MacRadios::interfaceIsUp("nothere", list));
}

// When the getter fails there is no list, so the free function must not be called either; calling
// it fails the test.
TEST(MacRadios, AnUnreadableListGivesNothing) {
    const InterfaceList broken{[](ifaddrs**) { return -1; }, [](ifaddrs*) { ADD_FAILURE() << "nothing to free"; }};
    EXPECT_EQ(MacRadios::hardwareAddress("lo", broken), std::nullopt);
    EXPECT_EQ(MacRadios::interfaceBytes("lo", broken), std::nullopt);
    EXPECT_FALSE(MacRadios::interfaceIsUp("lo", broken));
}

TEST(MacRadios, BuildsTheRadioFromItsSources) {
    auto fed = computer();
    double now = 0;
    // 256 below the 32-bit wrap, so the next addition carries the counter past zero.
    std::uint32_t counter = 0xFFFF'FF00u;
    TrafficSampler sampler(
        [&](const std::string& name) -> std::optional<std::uint32_t> {
            if (name != longName) return std::nullopt;
            return counter;
        },
        [&] { return now; });
    bool powered = true;
    int bluetoothAsked = 0;
    // The callbacks hold references and the sampler is passed by pointer, so later changes to
    // `powered`, `now` and `counter` show up in the next reading without rebuilding the sources.
    const MacRadios::Sources sources{
        [&] { return Nl80211WiFiReader::reading(longName, powered, 5180, NL80211_CHAN_WIDTH_80); }, fed.list(), &sampler,
        [&]() -> std::optional<bool> {
            ++bluetoothAsked;
            return false;
        }};

    auto wifi = MacRadios::current(sources);
    ASSERT_TRUE(wifi);
    EXPECT_TRUE(wifi->on);
    EXPECT_EQ(wifi->channel, ChannelSpan::make(5180, 80));
    EXPECT_EQ(wifi->address, MACAddress(0x3c22fb010203));
    // In this list awdl0 is up but not running, which does not count as active.
    EXPECT_FALSE(wifi->awdl);
    EXPECT_EQ(wifi->bluetooth, false);
    // The first sample has no earlier one to give a rate, so it cannot be busy.
    EXPECT_FALSE(wifi->busy);

    // 625,000 bytes in 5 s on the same meter, across the counter's wrap: busy.
    now = 5;
    // The counter wraps to 624,744, yet the difference modulo 2^32 is still 625,000: over 5 s that
    // is 125,000 bytes a second, or 1 Mbit/s.
    counter += 625'000;
    wifi = MacRadios::current(sources);
    ASSERT_TRUE(wifi);
    EXPECT_TRUE(wifi->busy);

    // Powered off: no channel, and everything else still read.
    powered = false;
    now = 6;
    // 750,000 bytes over 6 s is again 125,000 a second, so the busy answer stays the same with the
    // radio off.
    counter += 125'000; // 750,000 bytes in 6 s
    wifi = MacRadios::current(sources);
    ASSERT_TRUE(wifi);
    EXPECT_FALSE(wifi->on);
    EXPECT_EQ(wifi->channel, std::nullopt);
    EXPECT_EQ(wifi->address, MACAddress(0x3c22fb010203));
    EXPECT_TRUE(wifi->busy);
    // One question for each of the three readings, including the one with the radio off. The
    // sampler likewise keeps one sample for each, at 0, 5 and 6 s.
    EXPECT_EQ(bluetoothAsked, 3);
    EXPECT_EQ(sampler.meter().readings.size(), 3u);

    // The peer-to-peer interface up and running, and no link-layer entry for the Wi-Fi's name.
    FedList peer({link("awdl0", {2, 0, 0, 0, 0, 1})});
    // A copy with only the interface list replaced; the sampler is shared with the earlier
    // readings.
    auto withPeer = sources;
    withPeer.interfaces = peer.list();
    wifi = MacRadios::current(withPeer);
    ASSERT_TRUE(wifi);
    EXPECT_TRUE(wifi->awdl);
    EXPECT_EQ(wifi->address, std::nullopt);
}

// Without a Wi-Fi reading the result is empty, whatever Bluetooth would answer, and the traffic
// counter is not even asked.
TEST(MacRadios, NoWiFiDeviceGivesNone) {
    auto fed = computer();
    int asked = 0;
    TrafficSampler sampler(
        [&](const std::string&) -> std::optional<std::uint32_t> {
            ++asked;
            return 0;
        },
        [] { return 0.0; });
    const MacRadios::Sources sources{[] { return std::optional<WiFiInterfaceReading>(); }, fed.list(), &sampler,
                                     []() -> std::optional<bool> { return true; }};
    EXPECT_EQ(MacRadios::current(sources), std::nullopt);
    EXPECT_EQ(asked, 0);
}

// This computer's own loopback interface, through getifaddrs.
TEST(MacRadios, ReadsTheLoopbackInterface) {
    if (!MacRadios::interfaceBytes("lo")) GTEST_SKIP() << "no link-layer entry for lo in this network namespace";
    EXPECT_TRUE(MacRadios::interfaceIsUp("lo"));
    EXPECT_EQ(MacRadios::hardwareAddress("lo"), MACAddress(0));
    EXPECT_EQ(MacRadios::hardwareAddress("no-such-if"), std::nullopt);
    EXPECT_EQ(MacRadios::interfaceBytes("no-such-if"), std::nullopt);
    EXPECT_FALSE(MacRadios::interfaceIsUp("no-such-if"));

    // 64 kB over 127.0.0.1, to a socket of our own.
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    // The port is left at 0, so the kernel picks a free one; getsockname then writes it back into
    // `address` for the sender to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

    const auto before = MacRadios::interfaceBytes("lo");
    ASSERT_TRUE(before);
    const std::string chunk(1024, 'v');
    std::vector<char> drained(2048);
    // Each datagram is received before the next is sent, so the receive buffer cannot fill up and
    // drop any.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(::sendto(sender, chunk.data(), chunk.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(chunk.size()));
        ASSERT_EQ(::recv(receiver, drained.data(), drained.size(), 0), static_cast<ssize_t>(chunk.size()));
    }
    const auto after = MacRadios::interfaceBytes("lo");
    ASSERT_TRUE(after);
    // The unsigned difference stays right if the counter wraps between the readings. The payload
    // alone is 65,536 bytes, and headers and other loopback traffic can only add to it, hence "at
    // least".
    EXPECT_GE(static_cast<std::uint32_t>(*after - *before), 64u * 1024u);
    ::close(sender);
    ::close(receiver);
}

// No socket exists at this path, so the connection fails and the state is unknown, not off. The
// variable stays set for the rest of the process.
TEST(MacRadios, NoBusGivesNoBluetoothState) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/veltrane-test-bus", 1);
    EXPECT_EQ(MacRadios::bluetoothState(), std::nullopt);
}

} // namespace
} // namespace veltrane
