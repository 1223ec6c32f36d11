// A busy channel from bytes on the air: the client's AP and four others of another network on
// channel 36, the retry bit on a fifth of the data frames both ways, decoded by the pinned tshark
// through the replay link and judged over the whole rule table.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/HintEngine.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
// Shared zero of the capture, the session file, the clock and the judged window. If they did not
// agree, the window would miss the frames.
constexpr double t0 = 1700000000.0;

// The DS parameter names channel 36, which matches the 5180 MHz that add() writes into the
// radiotap header.
tk::Elements beaconElements(const std::string& ssid) {
    return {tk::ssid(ssid), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}), tk::dsParameter(36),
            tk::rsn({.akms = {tk::suite::akmPsk}})};
}

// Builds the body after the action code. The parameters come to 0x1002: bit 1 for immediate Block
// Ack, TID 0, and a buffer of 64 from bit 6 on. A response carries status 0 before them, a request
// ends with a starting sequence control instead.
tk::Bytes addba(std::uint8_t token, bool response) {
    const auto parameters = static_cast<std::uint16_t>(0x0002 | (64 << 6));
    tk::ByteWriter w;
    w.u8(token);
    if (response) w.u16le(0);
    w.u16le(parameters).u16le(0);
    if (!response) w.u16le(0);
    return w.take();
}

tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// Collects frames with times relative to zero; bytes() places them at t0. Management frames are
// numbered here per sender, while data frames bring their own sequence numbers.
class Script {
public:
    void management(double at, MACAddress from, tk::Frame frame, std::int8_t signal = -50) {
        // try_emplace keeps a counter that already exists, so a sender starts at 100 and goes up
        // by one with each management frame.
        frame.seq(sequences_.try_emplace(from, 100).first->second++);
        add(at, frame, signal);
    }
    void add(double at, const tk::Frame& frame, std::int8_t signal) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(signal).rate(12);
        records_.add(at, tk::packet(radiotap, frame, tk::Fcs::good));
    }
    // Four MPDUs of one direction, the second sent again with the retry bit, and their Block Ack.
    void burst(double at, tk::Direction direction, std::uint16_t first) {
        const bool down = direction == tk::Direction::fromAP;
        const std::int8_t signal = down ? -50 : -45;
        for (std::uint16_t i = 0; i < 4; ++i)
            add(at + 0.0002 * i, tk::qosData(direction, client, ap, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(first + i),
                signal);
        // Repeats the second MPDU under its own sequence number. That makes five data frames with
        // one retry bit per burst, the 20% the test expects at the end.
        add(at + 0.0010, tk::qosData(direction, client, ap, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(first + 1).retry(),
            signal);
        tk::Bytes bitmap(8, '\0');
        // The four low bits acknowledge first to first + 3, so the repeated MPDU counts as
        // received.
        bitmap[0] = '\x0f';
        // The Block Ack travels against the data, so it takes the other side's signal: a burst
        // from the AP at -50 is answered by the client at -45.
        add(at + 0.0014, down ? tk::blockAck(ap, client, 0, first, bitmap) : tk::blockAck(client, ap, 0, first, bitmap),
            down ? -45 : -50);
    }
    tk::Bytes bytes() const { return records_.pcap(t0); }

private:
    std::map<MACAddress, std::uint16_t> sequences_;
    tk::TimedRecords records_;
};

tk::Bytes capture() {
    using tk::Direction;
    Script s;
    for (int i = 0; i < 20; ++i) {
        s.management(0.5 * i, ap, tk::beacon(ap, beaconElements("veltrane-busy")), -50);
        // The neighbours share one network name, different from the client's, and are heard weaker
        // at -70. Each follows the previous by 10 ms.
        for (std::uint8_t n = 1; n <= 4; ++n) {
            // Addresses far apart, so that no two read as BSSs of one radio.
            const MACAddress other = tk::mac(fmt::format("02:{}0:00:00:00:01", n));
            s.management(0.5 * i + 0.01 * n, other, tk::beacon(other, beaconElements("neighbours")), -70);
        }
    }
    const tk::Elements request{tk::ssid("veltrane-busy"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                               tk::rsn({.akms = {tk::suite::akmPsk}})};
    s.management(0.100, client, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}), -45);
    s.management(0.102, ap, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(ap, client, {}, request), -45);
    s.management(0.106, ap, tk::associationResponse(client, ap, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    // Odd messages come from the AP, even ones from the client. The replay counter is 1 for the
    // first pair and 2 for the second, as a reply repeats the counter of the message it answers.
    for (int message = 1; message <= 4; ++message) {
        const auto direction = message % 2 == 1 ? Direction::fromAP : Direction::toAP;
        const std::uint64_t counter = 1 + (message >= 3 ? 1 : 0);
        s.add(0.110 + 0.002 * (message - 1),
              tk::eapolFrame(direction, client, ap, tk::eapolKey(tk::fourWayMessage(message, counter)))
                  .seq(static_cast<std::uint16_t>(message >= 3 ? 1 : 0)),
              direction == Direction::fromAP ? -50 : -45);
    }
    // Each direction needs its own agreement: the AP asks with token 1 and the client answers with
    // the same token, then the roles swap with token 2.
    s.management(0.200, ap, tk::action({client, ap, ap}, tk::action_category::blockAck, 0, addba(1, false)));
    s.management(0.202, client, tk::action({ap, client, ap}, tk::action_category::blockAck, 1, addba(1, true)), -45);
    s.management(0.204, client, tk::action({ap, client, ap}, tk::action_category::blockAck, 0, addba(2, false)), -45);
    s.management(0.206, ap, tk::action({client, ap, ap}, tk::action_category::blockAck, 1, addba(2, true)));
    // Each burst moves on by four sequence numbers, so no two in one direction overlap. The last
    // starts at 1.2 + 0.5 * 17 = 9.7 s, inside the ten-second session. Per direction that makes 90
    // data frames, 18 of them retries.
    for (int b = 0; b < 18; ++b) {
        s.burst(1.0 + 0.5 * b, Direction::fromAP, static_cast<std::uint16_t>(10 + 4 * b));
        s.burst(1.2 + 0.5 * b, Direction::toAP, static_cast<std::uint16_t>(200 + 4 * b));
    }
    return s.bytes();
}

std::string sessionJSON() {
    // Doubled braces are literal ones for fmt; the single ones are filled with the start and end
    // times.
    return fmt::format(R"({{
  "started": {start:.6f}, "ended": {ended:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{start:.6f}}}]}},
  "configuration": {{}}
}})",
                       fmt::arg("start", t0), fmt::arg("ended", t0 + 10));
}

TEST(CongestionEndToEnd, FourOtherAPsAndRetriesBothWays) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-congestion-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    tk::writeFile(folder / "capA.pcap", capture());
    tk::writeFile(folder / "session.json", sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    player.finish();
    // Safe to remove once playing has finished, as the facts below come from the player's
    // analyzer.
    fs::remove_all(folder);

    HintConfiguration configuration = HintConfiguration::defaults();
    // Lowered to 1, so that the small number of frames does not leave the rule untested.
    configuration.minimumBlockAcks = 1;
    configuration.minimumMPDUs = 1;
    const ClockModel clock({ClockOffset{0, 0.01, t0}});
    const auto facts = HintFacts::forWindow(player.analyzer(), TimeWindow{t0, t0 + 10}, std::nullopt, configuration, clock);
    // Four, not five: the client's own AP is on the channel too but is not counted.
    EXPECT_EQ(facts.coChannelSignals.size(), 4u);
    const auto report = HintEngine::judge(facts, configuration);
    const auto check = std::find_if(report.checks.begin(), report.checks.end(),
                                    [](const Check& c) { return c.rule == RuleNames::congestion; });
    // Has to stop the test here, because the iterator is dereferenced next.
    ASSERT_NE(check, report.checks.end());
    const auto* hint = check->finding();
    // There is no finding when the rule passed or went untested; the message tells which of the
    // two it was.
    ASSERT_NE(hint, nullptr) << check->untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::rfEnvironment);
    EXPECT_EQ(hint->title, "Busy channel");
    EXPECT_EQ(hint->shortText, "4 other APs on the channel");
    EXPECT_EQ(report.outcome, Outcome::rfEnvironment);
    const auto retries = std::find_if(hint->evidence.begin(), hint->evidence.end(), [](const Evidence& e) {
        return e.metric == "retry bit DL/UL (as seen by the sensor)";
    });
    ASSERT_NE(retries, hint->evidence.end());
    // 18 of 90 frames each way, downlink before uplink.
    EXPECT_EQ(retries->value, "20.0% / 20.0%");
}

} // namespace
} // namespace veltrane
