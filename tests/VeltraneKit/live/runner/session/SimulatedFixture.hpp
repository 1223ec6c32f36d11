#pragma once

// A runner over a sensor played from a kit folder by the simulated link, on a manual clock: each
// radio's capture file holds beacons a tenth of a second apart, so that every advance of the clock
// lets a known number of frames through.

#include "SessionFixture.hpp"

#include "kit/TestKit.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace veltrane::testing {

namespace tk = veltrane::testkit;

inline constexpr double kitStart = 1'700'000'000.0;
inline constexpr int kitFrames = 40; ///< per radio, kitStart + 0.1 × i

struct Simulated {
    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'800'000'000);
    std::shared_ptr<SimulatedSensorLink> link;
    Channel<LiveUpdate> updates;
    std::unique_ptr<LiveSession::Runner> runner;

    explicit Simulated(const std::string& tshark = "/nonexistent/tshark", LiveOptions options = optionsFor("sim")) {
        for (const auto radio : {Radio::capA, Radio::capB}) {
            tk::PcapWriter pcap;
            const auto bssid = tk::mac(radio == Radio::capA ? "02:aa:00:00:00:01" : "02:aa:00:00:00:02");
            for (int i = 0; i < kitFrames; ++i)
                pcap.add(kitStart + 0.1 * i,
                         tk::packet(tk::Radiotap().channel(radio == Radio::capA ? 5180 : 2412).antennaSignal(-50),
                                    tk::beacon(bssid, {tk::ssid("kit"), tk::dsParameter(36)})
                                        .seq(static_cast<std::uint16_t>(i)),
                                    tk::Fcs::none));
            pcap.writeFile(folder.path / (std::string(rawValue(radio)) + ".pcap"));
        }
        link = std::make_shared<SimulatedSensorLink>(folder.path, false, clock);
        LiveSession session(link, std::make_shared<TsharkDecoder>(tshark, false), std::move(options), clock);
        runner = std::make_unique<LiveSession::Runner>(std::move(session), updates.sender());
    }
    // The readers end with their stop; the simulation's feeds and the decoders on the reaper.
    ~Simulated() {
        runner.reset();
        Reaper::shared().drain();
    }
    Simulated(const Simulated&) = delete;
    Simulated& operator=(const Simulated&) = delete;

    // The messages posted until `enough` holds for them; a test failure after a minute without.
    std::vector<Message> collect(std::function<bool(const std::vector<Message>&)> enough) {
        auto messages = runner->messages;
        auto all = std::async(std::launch::async, [messages, enough] {
            std::vector<Message> taken;
            while (!enough(taken)) {
                auto message = messages.receive();
                if (!message) break;
                taken.push_back(std::move(*message));
            }
            return taken;
        });
        if (all.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the messages did not arrive";
            messages.cancel();
        }
        return all.get();
    }
};

template <class Case>
std::vector<Case> only(const std::vector<Message>& messages) {
    std::vector<Case> found;
    for (const auto& message : messages)
        if (const auto* one = std::get_if<Case>(&message.value)) found.push_back(*one);
    return found;
}

// Waits for `count` messages of the case.
template <class Case>
auto counting(std::size_t count) {
    return [count](const std::vector<Message>& taken) { return only<Case>(taken).size() >= count; };
}

} // namespace veltrane::testing
