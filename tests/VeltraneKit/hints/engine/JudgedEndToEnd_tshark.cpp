// A capture built with the test kit, decoded by the pinned tshark through the real pipeline, run
// through the session analyzer and judged over one window: the finding as the user gets it.

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "hints/engine/HintEngine.hpp"
#include "session/SessionAnalyzer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;

const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;

tk::Elements beaconElements() {
    return {tk::ssid("veltrane-judged"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::dsParameter(36), tk::rsn({.akms = {tk::suite::akmPsk}})};
}

tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// One radio's capture on channel 36, records kept in time order, a TSF that runs with the clock,
// and per transmitter its next sequence number.
class Script {
public:
    // QoS data counts its own sequence per transmitter, apart from management frames, as stations do.
    void frame(double at, std::optional<MACAddress> from, tk::Frame frame, bool qos = false) {
        if (from) frame.seq(sequences_.try_emplace({*from, qos}, *from == client ? 1 : 100).first->second++);
        auto radiotap = tk::Radiotap()
                            .tsft(static_cast<std::uint64_t>(std::llround(at * 1e6)))
                            .flags(tk::radiotap_flags::fcs)
                            .channel(5180)
                            .antennaSignal(-50)
                            .rate(12);
        records_.emplace_back(at, tk::packet(radiotap, frame, tk::Fcs::good));
    }
    void beacons(double from, double to) {
        for (double t = from; t < to; t += 0.5) frame(t, ap, tk::beacon(ap, beaconElements()));
    }
    void join(double at) {
        const tk::Elements rsn{tk::rsn({.akms = {tk::suite::akmPsk}})};
        frame(at, client, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}));
        frame(at + 0.002, ap, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}));
        frame(at + 0.004, client,
              tk::associationRequest(ap, client, {},
                                     {tk::ssid("veltrane-judged"),
                                      tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                                      tk::rsn({.akms = {tk::suite::akmPsk}})}));
        frame(at + 0.006, ap, tk::associationResponse(client, ap, {.aid = 1}, rsn));
        for (int message = 1; message <= 4; ++message) {
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const double t = at + 0.010 + 0.002 * (message - 1);
            frame(t, direction == tk::Direction::fromAP ? ap : client,
                  tk::eapolFrame(direction, client, ap,
                                 tk::eapolKey(tk::fourWayMessage(message, 1 + (message >= 3 ? 1 : 0)))));
        }
    }
    // Data both ways every quarter second over [from, to), each frame acknowledged.
    void traffic(double from, double to) {
        for (double t = from; t < to; t += 0.25) {
            frame(t, client, tk::qosData(tk::Direction::toAP, client, ap, {.tid = 0, .ackPolicy = 0}, ipPayload()), true);
            frame(t + 0.0002, std::nullopt, tk::ack(client));
            frame(t + 0.1, ap, tk::qosData(tk::Direction::fromAP, client, ap, {.tid = 0, .ackPolicy = 0}, ipPayload()),
                  true);
            frame(t + 0.1002, std::nullopt, tk::ack(ap));
        }
    }

    tk::Bytes bytes() {
        std::stable_sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        tk::PcapWriter pcap;
        for (const auto& [at, packet] : records_) pcap.add(t0 + at, packet);
        return pcap.bytes();
    }

private:
    std::map<std::pair<MACAddress, bool>, std::uint16_t> sequences_;
    std::vector<std::pair<double, tk::Bytes>> records_;
};

const Check& checkOf(const HintReport& report, const RuleName& rule) {
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

TEST(JudgedEndToEnd, TheAPEndsTheConnectionWithReason3) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    Script s;
    s.beacons(0, 100);
    s.join(1.0);
    s.traffic(1.5, 69.9);
    s.frame(70, ap, tk::deauthentication({client, ap, ap}, 3));

    SessionAnalyzer session(std::set<MACAddress>{client}, std::nullopt);
    const auto frames = testing::decodedFrames(*tshark, s.bytes());
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) session.add(frame, Radio::capA);

    const auto configuration = HintConfiguration::defaults();
    const auto facts =
        HintFacts::forWindow(session, TimeWindow{t0, t0 + 100}, std::nullopt, configuration, ClockModel{});
    const auto report = HintEngine::judge(facts, configuration);
    const auto* hint = checkOf(report, RuleNames::apDisconnect).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::apDisconnect).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::apSide);
    EXPECT_EQ(hint->title, "Disconnected by the AP");
    EXPECT_EQ(hint->shortText, "The AP ended the connection (reason 3)");
    EXPECT_EQ(report.outcome, Outcome::apSide);
}

} // namespace
} // namespace veltrane
