// One live change from the run's actor to the session store's fields, with Mist following a site of
// 1,000 access points (each with the statistics answer it was read from): a clock measurement
// folded by the real live run, which publishes its state; the store's reading thread hands the
// change to the main thread, which applies it (applyRunState) and compares the Mist part it already
// shows (setMist). The sessions are scripted and Mist's answers never come, so the Mist part stays
// as the start made it. Target: at most 1 ms per change.

#include "SessionStore.hpp"

#include "host/Error.hpp"
#include "live/runner/LiveSession.hpp"
#include "live/runner/RunControl.hpp"
#include "mist/MistClient.hpp"
#include "sensor/SensorLink.hpp"

#include "kit/SilentMistClient.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace veltrane {
namespace {

// Indices run from 0 to 999, which keeps the addresses built from them valid: i / 250 and i % 250
// stay within one octet each, so the last AP gets 10.1.3.249.
constexpr int apCount = 1000;
const MACAddress client{0x0200000000c1};

// A site AP's statistics as Mist answers them: identity, three radios, two ports, the switch's
// LLDP record and the power readings.
MistDeviceStats siteAP(int i) {
    // The band fills the fourth byte of the MAC and the index the last two, so radios never share
    // an address: AP 300 has 5c5b3501012c on band 1. Band 0 yields the AP's own MAC. Literal JSON
    // braces are doubled because fmt reads single ones as placeholders.
    const auto radio = [&](int band, int channel) {
        return fmt::format(R"({{"mac": "5c5b35{:02x}{:04x}", "channel": {}, "bandwidth": 40, "power": 17,
            "noise_floor": -92, "num_clients": {}, "util_all": 31, "util_tx": 8, "util_rx_in_bss": 12,
            "util_rx_other_bss": 6, "util_non_wifi": 1, "util_unknown_wifi": 2, "util_undecodable_wifi": 2,
            "tx_bytes": 123456789, "rx_bytes": 98765432, "tx_pkts": 1234567, "rx_pkts": 7654321,
            "dynamic_chaining_enabled": false, "usage": "24", "disabled": false}})",
                           band, i, channel, i % 20);
    };
    const auto port = [&](int n) {
        return fmt::format(R"({{"up": true, "speed": 1000, "full_duplex": true, "tx_bytes": 4567890123,
            "rx_bytes": 3456789012, "tx_pkts": 45678901, "rx_pkts": 34567890, "tx_errors": 0, "rx_errors": {},
            "tx_mcast_pkts": 1234, "rx_mcast_pkts": 4321, "tx_bcast_pkts": 567, "rx_bcast_pkts": 765,
            "mac_limit": 0, "mac_count": 12}})",
                           n + i % 3);
    };
    // The arguments fill the placeholders strictly by position, so a field added to the text needs
    // its argument at the same place in the list. The remainders vary the values between APs while
    // keeping channels in range, such as 36 to 64 in steps of 4 for the second radio.
    const auto text = fmt::format(
        R"({{"id": "00000000-0000-0000-1000-5c5b35{:06x}", "mac": "5c5b35{:06x}", "name": "AP-{:04}",
        "model": "AP45", "version": "0.14.29313", "status": "connected", "last_seen": 1700000000,
        "num_clients": {}, "uptime": 864000, "ip": "10.1.{}.{}", "serial": "A0{:08}", "type": "ap",
        "power_src": "PoE", "power_constrained": false, "power_avail": 25500, "power_needed": 21000,
        "power_opmode": "[20] PoE 802.3at.", "radio_stat": {{"band_24": {}, "band_5": {}, "band_6": {}}},
        "port_stat": {{"eth0": {}, "eth1": {}}},
        "lldp_stat": {{"system_name": "core-sw-{:02}", "system_desc": "Switch software 22.4R3",
            "port_desc": "ge-0/0/{}", "port_id": "ge-0/0/{}", "chassis_id": "20:d8:0b:00:00:{:02x}",
            "mgmt_addr": "10.1.0.1", "lldp_med_supported": true, "power_allocated": 25500,
            "power_draw": 14200, "power_request_count": 1}},
        "ip_stat": {{"ip": "10.1.{}.{}", "netmask": "255.255.0.0", "gateway": "10.1.0.1",
            "dns": ["10.1.0.2", "10.1.0.3"], "dhcp_server": "10.1.0.2"}},
        "env_stat": {{"cpu_temp": 51, "ambient_temp": 33, "humidity": 40, "attitude": 0, "accel_x": 0.01,
            "accel_y": 0.02, "accel_z": -1.0, "magne_x": 0.1, "magne_y": 0.2, "magne_z": 0.3, "vcore_voltage": 0}}}})",
        i, i, i, i % 30, i / 250, i % 250, i, radio(0, 1 + i % 11), radio(1, 36 + 4 * (i % 8)),
        radio(2, 5 + 4 * (i % 20)), port(0), port(1), i % 16, i % 48, i % 48, i % 256, i / 250, i % 250);
    // Text that does not parse ends the process, so the benchmark cannot run with fewer APs than
    // it reports on.
    const auto json = MistJSON::decode(text);
    if (!json) std::abort();
    return MistDeviceStats(*json);
}

class QuietLink final : public SensorLink {
public:
    using SensorLink::run;
    // Overriding one overload hides the base's others, which the using-declaration above keeps
    // callable.
    std::string run(const SensorCommand&, std::stop_token) const override { return ""; }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
};

using testkit::SilentMistClient;

// The one session of the run, whose reports the benchmark sends.
class OneSession final : public LiveRun::Sessions {
public:
    Channel<LiveUpdate> updates(const std::shared_ptr<LiveSession>& session) const override {
        Channel<LiveUpdate> updates;
        // Nothing reads the receiving end, so what the run posts to its session has no effect
        // here.
        session->control->install(posted_.sender());
        {
            // The sender is stored under the lock, which is released before the notification so
            // that the woken thread can take it at once.
            std::lock_guard lock(mutex_);
            sender_.emplace(updates.sender());
        }
        came_.notify_all();
        return updates;
    }
    Channel<LiveUpdate>::Sender sender() const {
        std::unique_lock lock(mutex_);
        // The predicate covers both orders: a sender stored before this call is returned without
        // waiting.
        came_.wait(lock, [&] { return sender_.has_value(); });
        return *sender_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable came_;
    mutable std::optional<Channel<LiveUpdate>::Sender> sender_;
    mutable Channel<LiveSession::Message> posted_;
};

class NoSleepHold final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return nullptr; }
};

// Runs the calling thread's event loop until the condition holds. The condition is tested first,
// so one already true returns without processing events.
template <class Done>
void waitFor(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void BM_LiveChangeWithSiteAPs(benchmark::State& state) {
    // QCoreApplication keeps references to argc and argv, and the library may call this function
    // several times while choosing the iteration count; statics give one application with
    // arguments that outlive it.
    static int argc = 1;
    static char name[] = "bench_live_publish";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    std::vector<MistDeviceStats> aps;
    for (int i = 0; i < apCount; ++i) aps.push_back(siteAP(i));
    const auto clock = std::make_shared<ManualClock>(1700000000);
    const auto sessions = std::make_shared<OneSession>();

    SessionStore::Parameters p;
    p.tsharkPath = "/nonexistent/tshark";
    p.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
    p.clock = clock;
    // Only the sessions and the sleep hold are replaced; the other services stay as the store
    // supplies them.
    p.runMake = [&](SessionStart start, LiveRun::Services services) {
        services.sessions = sessions;
        services.idleSleep = std::make_shared<NoSleepHold>();
        return StoreRun::live(std::move(start), std::move(services));
    };
    SessionStore store(std::move(p));

    LiveOptions options(client, *clock);
    options.channel = SweepChannel{5180, std::nullopt, std::nullopt};
    SessionStart start(options, std::make_shared<QuietLink>(), "lab-pi", true, std::nullopt);
    start.mist.emplace(std::make_shared<SilentMistClient>(), MistSite{"S", "Lab"}, MistClientSummary(client));
    start.mist->aps = aps;
    store.startLive(std::move(start));
    // This must follow startLive: it blocks without processing events until the run has asked for
    // its updates.
    const auto updates = sessions->sender();
    // The start's own changes are let through first, so that they are not timed.
    waitFor([&] { return store.mist() && store.mist()->polling; });

    double offset = 0;
    for (auto _ : state) {
        // Each measurement must differ from the one shown, since the clock's time is not advanced
        // here: 0.001, then 0.002. An equal one would end the wait below before the change
        // arrived.
        offset += 0.001;
        const ClockOffset measured{offset, 0.001, clock->now()};
        updates.send(LiveUpdate(LiveUpdate::Clock{measured}));
        // One change is in flight at a time, so an iteration measures the whole latency, thread
        // handovers included, and not throughput.
        waitFor([&] { return store.live() && store.live()->clock == measured; });
    }
    state.counters["aps"] = double(store.mist()->aps->size());
}
BENCHMARK(BM_LiveChangeWithSiteAPs)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
