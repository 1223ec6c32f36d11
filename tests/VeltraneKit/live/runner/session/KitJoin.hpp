#pragma once

// A kit folder for a whole live session over the simulated sensor: a client joins the first of two
// access points of one network and then sends traffic for a minute; and the check that a session
// left nothing of its own behind (children, threads) once it is over.

#include "host/Reaper.hpp"
#include "kit/Processes.hpp"
#include "kit/TestKit.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::testing::kitjoin {

namespace tk = veltrane::testkit;

inline constexpr double t0 = 1'700'000'000.0;
inline constexpr double span = 60; // s of recording

inline MACAddress ap1() { return tk::mac("02:aa:bb:00:00:01"); }
inline MACAddress ap2() { return tk::mac("02:aa:bb:00:00:02"); }
inline MACAddress client() { return tk::mac("02:cc:dd:ee:00:01"); }

// capA hears AP1 on 5180 MHz and the client joining it, then its traffic; capB hears AP2 of the
// same network on 5500 MHz.
inline void writeFolder(const std::filesystem::path& folder) {
    const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
    const auto rsn = tk::rsn({.akms = {tk::suite::akmPsk}});
    std::map<MACAddress, std::uint16_t> sequences;
    const auto packet = [&](int mhz, MACAddress from, tk::Frame frame) {
        frame.seq(sequences.try_emplace(from, 1).first->second++);
        return tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(mhz).antennaSignal(-50).rate(12),
                          frame, tk::Fcs::good);
    };
    std::vector<std::pair<double, tk::Bytes>> capA, capB;
    for (double t = 0; t <= span; t += 0.1) {
        capA.emplace_back(t, packet(5180, ap1(), tk::beacon(ap1(), {tk::ssid("kit"), rates, tk::dsParameter(36), rsn})));
        capB.emplace_back(t + 0.05,
                          packet(5500, ap2(), tk::beacon(ap2(), {tk::ssid("kit"), rates, tk::dsParameter(100), rsn})));
    }
    const double join = 10; // well after the session started its first capture
    capA.emplace_back(join, packet(5180, client(), tk::authentication({ap1(), client(), ap1()}, {.algorithm = 0, .sequence = 1})));
    capA.emplace_back(join + 0.001,
                      packet(5180, ap1(), tk::authentication({client(), ap1(), ap1()}, {.algorithm = 0, .sequence = 2})));
    capA.emplace_back(join + 0.002, packet(5180, client(), tk::associationRequest(ap1(), client(), {},
                                                                                   {tk::ssid("kit"), rates, rsn})));
    capA.emplace_back(join + 0.003,
                      packet(5180, ap1(), tk::associationResponse(client(), ap1(), {.status = 0, .aid = 1}, {})));
    for (double t = join + 0.1; t <= span; t += 0.05) {
        capA.emplace_back(t, packet(5180, client(), tk::nullData(tk::Direction::toAP, client(), ap1())));
        capA.emplace_back(t + 0.01, packet(5180, ap1(), tk::nullData(tk::Direction::fromAP, client(), ap1())));
    }
    for (auto* records : {&capA, &capB}) {
        std::stable_sort(records->begin(), records->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        tk::PcapWriter pcap;
        for (const auto& [at, bytes] : *records) pcap.add(t0 + at, bytes);
        pcap.writeFile(folder / (records == &capA ? "capA.pcap" : "capB.pcap"));
    }
}

inline std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits up to half a minute for `done`.
template <class Done>
bool within30s(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What a test starts from, to find that the session left nothing of its own behind: no child
// process, and no more threads than before.
struct Leftovers {
    std::size_t threadsBefore = 0;
    Leftovers() {
        EXPECT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
        Reaper::shared().drain();
        threadsBefore = threadCount();
    }
    void expectNone() const {
        EXPECT_TRUE(within30s([] { return tk::childProcesses().empty(); }));
        Reaper::shared().drain();
        EXPECT_TRUE(within30s([&] { return threadCount() <= threadsBefore; }))
            << threadCount() << " threads, " << threadsBefore << " before";
    }
};

// A session stopped without its owner's stop ends on its own all the same: its captures stopped and
// session.json written a last time, with no failure.
inline void expectEndedQuietly(const SessionDirectory& folder) {
    EXPECT_TRUE(within30s([&] {
        const auto written = folder.readMetadata();
        return written && written->ended;
    }));
    const auto written = folder.readMetadata();
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->failure);
    ASSERT_FALSE(written->captures.empty());
    for (const auto& capture : written->captures) EXPECT_TRUE(capture.ended);
}

} // namespace veltrane::testing::kitjoin
