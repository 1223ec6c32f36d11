// A recorded session in which AP1 refuses every association with status 17, decoded by the pinned
// tshark through the replay link and judged whole: the AP is at fault, in every window.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/Judging.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
constexpr double t0 = 1700000000.0;
constexpr double span = 60;

tk::Elements beaconElements() {
    return {tk::ssid("veltrane-judging"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::dsParameter(36), tk::rsn({.akms = {tk::suite::akmPsk}})};
}

tk::Elements requestElements() {
    return {tk::ssid("veltrane-judging"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::rsn({.akms = {tk::suite::akmPsk}})};
}

// The refusals' times, from the start of the capture.
std::vector<double> refusals() {
    std::vector<double> times;
    for (double t = 0; t < span; t += 5) times.push_back(t + 1.003);
    return times;
}

tk::Bytes capture() {
    std::vector<std::pair<double, tk::Bytes>> records;
    std::map<MACAddress, std::uint16_t> sequences;
    const auto add = [&](double at, MACAddress from, tk::Frame frame) {
        frame.seq(sequences.try_emplace(from, from == client ? 1 : 100).first->second++);
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-50).rate(12);
        records.emplace_back(at, tk::packet(radiotap, frame, tk::Fcs::good));
    };
    for (double t = 0; t <= span; t += 0.5) add(t, ap1, tk::beacon(ap1, beaconElements()));
    for (const double refused : refusals()) {
        const double t = refused - 1.003 + 1;
        add(t, client, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}));
        add(t + 0.001, ap1, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}));
        add(t + 0.002, client, tk::associationRequest(ap1, client, {}, requestElements()));
        add(refused, ap1, tk::associationResponse(client, ap1, {.status = 17, .aid = 0}, {}));
    }
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tk::PcapWriter pcap;
    for (const auto& [at, packet] : records) pcap.add(t0 + at, packet);
    return pcap.bytes();
}

std::string at(double seconds) { return fmt::format("{:.6f}", t0 + seconds); }

std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {start}, "ended": {ended},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{start}}}]}},
  "configuration": {{}}
}})",
                       fmt::arg("start", at(0)), fmt::arg("ended", at(span + 1)));
}

class JudgingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-judging-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(JudgingEndToEnd, RefusalsWithStatus17PutTheAPAtFault) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::writeFile(folder / "capA.pcap", capture());
    tk::writeFile(folder / "session.json", sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    player.finish();
    const SessionAnalyzer& session = player.analyzer();

    const auto configuration = HintConfiguration::defaults();
    const ClockModel clock({ClockOffset{0, 0.01, t0}});
    const auto facts = HintFacts::forWindow(session, std::nullopt, std::nullopt, configuration, clock);
    const auto report = HintEngine::judgeSession(facts, session, configuration, clock, false, nullptr);

    EXPECT_EQ(report.outcome, Outcome::apSide);
    EXPECT_EQ(report.headline(), "The AP refused with status 17");
    ASSERT_FALSE(report.hints.empty());
    const Hint& lead = report.hints.front();
    EXPECT_EQ(lead.rule, RuleNames::associationRefused);
    EXPECT_FALSE(lead.window);
    ASSERT_FALSE(lead.times.empty());
    const auto expected = refusals();
    for (const double time : lead.times)
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](double t) { return std::abs(t0 + t - time) < 1e-3; }))
            << fmt::format("{:.3f}", time - t0);
    EXPECT_TRUE(std::is_sorted(lead.times.begin(), lead.times.end()));

    const auto windows = HintEngine::judgedWindows(session, configuration, false);
    ASSERT_GE(windows.size(), 8u);
    ASSERT_EQ(report.windowGrades.size(), windows.size());
    for (const auto& grades : report.windowGrades) {
        ASSERT_TRUE(grades.grades.contains(Question::connection)) << grades.window.start - t0;
        EXPECT_EQ(grades.grades.at(Question::connection), Grade::poor) << grades.window.start - t0;
    }
}

} // namespace
} // namespace veltrane
