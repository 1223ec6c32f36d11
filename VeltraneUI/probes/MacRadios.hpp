#pragma once

// This computer's own radios, which matter for a capture taken near it: its Wi-Fi's power,
// channel, traffic and hardware address, the peer-to-peer interface "awdl0", and whether Bluetooth
// is on. No probe fails: what cannot be told is none, or false for a flag.
//
// Threads: every function may run on any thread, several at once (the live runs read the radio
// from theirs). The interface list is read afresh on each call; the traffic meter and the kept
// Bluetooth answer are the two process-wide states, each behind its own mutex.

#include "decode/base/MACAddress.hpp"
#include "host/MacWiFi.hpp"
#include "host/Nl80211WiFiReader.hpp"
#include "probes/InterfaceList.hpp"
#include "probes/TrafficMeter.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace veltrane {
namespace MacRadios {

// What current() reads; system() is the computer's own, tests hand in their own.
struct Sources {
    std::function<std::optional<WiFiInterfaceReading>()> wifi;
    InterfaceList interfaces;
    TrafficSampler* sampler = nullptr;
    std::function<std::optional<bool>()> bluetooth;

    // nl80211's first station interface, getifaddrs, the shared sampler, recentBluetoothState.
    static Sources system();
};

// The Wi-Fi radio as the views and live runs see it; none without a Wi-Fi interface. Each call
// also feeds the interface's byte counter to the sampler. Blocks for at most bluetoothTimeout.
std::optional<MacWiFi> current();
std::optional<MacWiFi> current(const Sources& sources);

// Whether an interface of that name is both up and running.
bool interfaceIsUp(const std::string& name, const InterfaceList& list = InterfaceList::system());

// The 48-bit hardware address of the interface's first link-layer entry; none when that entry's
// address is not 6 bytes long (an InfiniBand or FireWire address), or there is no such entry.
std::optional<MACAddress> hardwareAddress(const std::string& name,
                                          const InterfaceList& list = InterfaceList::system());

// Bytes received plus bytes sent, as the kernel's 32-bit counters give them, added with
// wrap-around; none without a link-layer entry that has statistics.
std::optional<std::uint32_t> interfaceBytes(const std::string& name,
                                            const InterfaceList& list = InterfaceList::system());

// A Bluetooth service that does not answer must not hold up the radio's readers for longer.
inline constexpr double bluetoothTimeout = 2;
// How long an answer of the Bluetooth service is reused.
inline constexpr double bluetoothReuse = 10;

// BlueZ on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set): "Powered" of the first
// org.bluez.Adapter1 object. None without a bus, service or adapter, for an answer of another form,
// or when no answer came within `timeoutSeconds`.
std::optional<bool> bluetoothState(double timeoutSeconds = bluetoothTimeout);

// bluetoothState, answered from the process's kept value while that is younger than
// bluetoothReuse (on BootClock); a second caller waits for the first one's answer.
std::optional<bool> recentBluetoothState();

} // namespace MacRadios
} // namespace veltrane
