// The plan over real decoded frames, stepped as the runner steps it: a kit capture of two access
// points of one network on two channels, a client that joins the first, sends QoS data and roams to
// the second, decoded by the pinned tshark. capA hears its own channel (any while it sweeps), capB
// the second channel while it sweeps context channels; every frame is a `frame` step, goes into the
// analyzer, is an `analyzed` step and ends a batch; a tick comes every second.

#include "PlanHarness.hpp"

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane::testing {
namespace {

namespace tk = veltrane::testkit;

const MACAddress first = tk::mac("02:00:00:00:01:00");
const MACAddress second = tk::mac("02:00:00:00:02:00");
const MACAddress station = tk::mac("02:00:00:00:0c:01");
constexpr double t0 = 1700000000.0;

tk::Elements campus(std::uint8_t channel) {
    return {tk::ssid("Campus"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24}), tk::dsParameter(channel)};
}

std::string capture() {
    tk::PcapWriter pcap;
    std::uint16_t sequence = 1;
    const auto add = [&](double at, int frequency, tk::Frame frame) {
        frame.seq(sequence++);
        pcap.add(t0 + at, tk::packet(tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(12).channel(static_cast<std::uint16_t>(frequency)).antennaSignal(-50),
                                     frame, tk::Fcs::good));
    };
    for (int i = 0; i < 5; ++i) add(0.1 * i, 5180, tk::beacon(first, campus(36)));
    add(0.50, 5180, tk::authentication({first, station, first}, tk::Authentication{}));
    add(0.51, 5180, tk::authentication({station, first, first}, tk::Authentication{0, 2, 0, {}}));
    add(0.52, 5180, tk::associationRequest(first, station, tk::AssociationRequest{}, campus(36)));
    add(0.53, 5180, tk::associationResponse(station, first, tk::AssociationResponse{0x0411, 0, 1, false}, {tk::supportedRates({0x8c, 0x12})}));
    for (int i = 0; i < 20; ++i) {
        const double at = 0.6 + 0.1 * i;
        add(at, 5180, tk::qosData(tk::Direction::toAP, station, first, {}, tk::llcSnap(0x0800, "uplink")));
        add(at + 0.01, 5180, tk::qosData(tk::Direction::fromAP, station, first, {}, tk::llcSnap(0x0800, "downlink")));
        if (i % 3 == 0) add(at + 0.05, 5180, tk::beacon(first, campus(36)));
    }
    // The second AP, heard on its own channel, and the roam to it.
    for (int i = 0; i < 3; ++i) add(2.9 + 0.02 * i, 5500, tk::beacon(second, campus(100)));
    tk::AssociationRequest again;
    again.currentAP = first;
    add(3.00, 5500, tk::associationRequest(second, station, again, campus(100)));
    add(3.01, 5500, tk::associationResponse(station, second, tk::AssociationResponse{0x0411, 0, 2, false}, {tk::supportedRates({0x8c, 0x12})}));
    for (int i = 0; i < 10; ++i)
        add(3.1 + 0.1 * i, 5500, tk::qosData(tk::Direction::toAP, station, second, {}, tk::llcSnap(0x0800, "uplink")));
    return pcap.bytes();
}

// The runner's part: every command carried out at once, the sensor always answering.
struct Runner {
    PlanHarness& h;
    std::vector<std::string> log;

    void step(const Event& event) {
        for (const auto& command : h.step(event)) {
            if (const auto text = command.logText()) log.push_back(*text);
            if (const auto* mark = std::get_if<Command::Mark>(&command.value)) step(Event::Reached{mark->milestone});
            if (const auto* check = std::get_if<Command::CheckSensor>(&command.value)) step(Event::SensorAnswered{check->radio, true});
        }
    }
    // capA hears its lock's channel once locked; capB only while it sweeps context channels.
    std::optional<Radio> hearer(const Frame& frame) const {
        const auto& plan = h.plan;
        if (!frame.frequency) return std::nullopt;
        if (!plan.proposal.capA || plan.proposal.capA->channel().contains(*frame.frequency)) {
            if (plan.captured.contains(Radio::capA)) return Radio::capA;
        }
        if (plan.context && plan.captured.contains(Radio::capB)) return Radio::capB;
        return std::nullopt;
    }
};

TEST(PlanEndToEnd, DiscoversLocksAndFollowsTheClientsRoam) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto frames = decodedFrames(*tshark, capture());
    ASSERT_GT(frames.size(), 60u);

    auto options = planOptions();
    options.client = station;
    options.sweepChannels = channels({5180, 5500});
    PlanHarness h(options);
    Runner runner{h, {}};
    h.now = h.clock.macTime(t0);
    runner.step(Event::Start{});
    double nextTick = std::floor(h.now) + 1;
    std::optional<MACAddress> servingAfterRoam;
    for (const auto& frame : frames) {
        h.now = h.clock.macTime(frame.time);
        while (h.now >= nextTick) {
            runner.step(Event::Tick{});
            nextTick += 1;
        }
        const auto radio = runner.hearer(frame);
        if (!radio) continue;
        runner.step(Event::Frame{*radio, frame});
        h.analyzer.add(frame, *radio);
        runner.step(Event::Analyzed{*radio, frame});
        runner.step(Event::FramesTaken{});
    }

    const auto at = [&](const std::string& text) {
        return std::find(runner.log.begin(), runner.log.end(), text) - runner.log.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(runner.log.size());
    const auto discovered = at("discovered 02:00:00:00:01:00 5180");
    ASSERT_LT(discovered, end);
    EXPECT_LT(at("stop sweep capA"), discovered);
    EXPECT_LT(discovered, at("locked capA 5180"));
    EXPECT_LT(at("locked capA 5180"), at("capture capA focus"));
    EXPECT_LT(at("capture capA focus"), at("capture capB context"));
    EXPECT_LT(at("capture capB context"), end);
    const auto followed = at("warning: capB heard the client on 5 GHz ch 100. capA follows");
    ASSERT_LT(followed, end);
    EXPECT_LT(followed, at("discovered 02:00:00:00:02:00 5500"));
    EXPECT_LT(at("discovered 02:00:00:00:02:00 5500"), at("tune capA 5500 20 5500: serving"));

    ASSERT_TRUE(h.plan.focus);
    EXPECT_EQ(h.plan.focus->serving, second);
    EXPECT_EQ(h.plan.proposal.capA->bssid(), second);
    EXPECT_EQ(h.plan.lastBSS->bssid, second);
    EXPECT_EQ(h.plan.captured.at(Radio::capA).kind, Kind::focus);
    EXPECT_FALSE(h.plan.focus->search) << "the client was never lost";
}

} // namespace
} // namespace veltrane::testing
