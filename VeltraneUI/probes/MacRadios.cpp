/*
 * Puts together one picture of the computer's Wi-Fi and Bluetooth from the sources it is given.
 * The Wi-Fi reading comes first, and without one nothing else is asked; its interface name then
 * leads to the traffic sample and the hardware address. The lookups by name each walk a fresh
 * interface list and stop at the first entry that fits.
 */
#include "probes/MacRadios.hpp"

#include "probes/BootSeconds.hpp"
#include "probes/Recent.hpp"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstring>

namespace veltrane {
namespace MacRadios {

// The peer-to-peer interface of the computers the system names; absent here, its flag stays false.
static constexpr const char* awdlInterface = "awdl0";

Sources Sources::system() {
    return {Nl80211WiFiReader::read, InterfaceList::system(), &TrafficSampler::shared(), recentBluetoothState};
}

std::optional<MacWiFi> current() { return current(Sources::system()); }

std::optional<MacWiFi> current(const Sources& sources) {
    const auto reading = sources.wifi ? sources.wifi() : std::nullopt;
    if (!reading) return std::nullopt;
    MacWiFi wifi;
    wifi.on = reading->on;
    // A radio that is off has no channel, whatever the reading says.
    wifi.channel = reading->on ? reading->channel : std::nullopt;
    if (!reading->name.empty()) {
        if (sources.sampler) wifi.busy = sources.sampler->sample(reading->name);
        wifi.address = hardwareAddress(reading->name, sources.interfaces);
    }
    wifi.awdl = interfaceIsUp(awdlInterface, sources.interfaces);
    wifi.bluetooth = sources.bluetooth ? sources.bluetooth() : std::nullopt;
    return wifi;
}

static bool named(const ifaddrs& entry, const std::string& name) {
    return entry.ifa_name && name == entry.ifa_name;
}

// getifaddrs may list an interface without an address, so the pointer is tested before the family.
static bool isLinkLayer(const ifaddrs& entry) {
    return entry.ifa_addr && entry.ifa_addr->sa_family == AF_PACKET;
}

bool interfaceIsUp(const std::string& name, const InterfaceList& list) {
    constexpr unsigned upAndRunning = IFF_UP | IFF_RUNNING;
    return list.walk([&](const ifaddrs& entry) {
        return named(entry, name) && (entry.ifa_flags & upAndRunning) == upAndRunning;
    });
}

std::optional<MACAddress> hardwareAddress(const std::string& name, const InterfaceList& list) {
    std::optional<MACAddress> address;
    list.walk([&](const ifaddrs& entry) {
        if (!named(entry, name) || !isLinkLayer(entry)) return false;
        sockaddr_ll link{};
        // Copied rather than cast, as ifa_addr is declared as the shorter, generic sockaddr.
        std::memcpy(&link, entry.ifa_addr, sizeof link);
        if (link.sll_halen == 6) {
            std::uint64_t value = 0;
            // The first byte ends up highest: 02:00:00:00:00:01 becomes 0x020000000001.
            for (int i = 0; i < 6; ++i) value = value << 8 | link.sll_addr[i];
            address = MACAddress(value);
        }
        return true;
    });
    return address;
}

std::optional<std::uint32_t> interfaceBytes(const std::string& name, const InterfaceList& list) {
    std::optional<std::uint32_t> bytes;
    list.walk([&](const ifaddrs& entry) {
        if (!named(entry, name) || !isLinkLayer(entry) || !entry.ifa_data) return false;
        rtnl_link_stats stats{};
        std::memcpy(&stats, entry.ifa_data, sizeof stats);
        // Wraps at 32 bits: 4,294,967,290 received and 10 sent give 4. TrafficMeter takes
        // differences with the same wrap.
        bytes = static_cast<std::uint32_t>(stats.rx_bytes + stats.tx_bytes);
        return true;
    });
    return bytes;
}

std::optional<bool> recentBluetoothState() {
    static Recent<std::optional<bool>> kept;
    return kept.value(bluetoothReuse, bootSeconds, [] { return bluetoothState(); });
}

} // namespace MacRadios
} // namespace veltrane
