// The Surroundings pane's models from bytes on the air: beacons of three BSSIDs of one radio and a
// second radio on 5 GHz channel 36, an 80 MHz radio at 36, a 2.4 GHz BSS whose beacon names no
// channel, a 6 GHz BSS known only from a reduced neighbour report, decoded by the pinned tshark and
// analysed, with a session.json of a capA sweep, a capA discovery and a capB focus capture, read
// by the store's reader and built into a snapshot.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "panes/ChannelLoad.hpp"
#include "panes/ContextRow.hpp"
#include "panes/SensorListening.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "PaneFixtures.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;
using panes_test::channelIn;

// 2026-01-01 10:00:00 UTC.
constexpr double t0 = 1767261600;
// lab, guest and iot differ only in the last octet, and the chart check below relies on that: with
// other and wide they are five BSSIDs on channel 36 but 3 radios.
const MACAddress lab = tk::mac("02:aa:bb:00:00:10");
const MACAddress guest = tk::mac("02:aa:bb:00:00:11");
const MACAddress iot = tk::mac("02:aa:bb:00:00:12");
const MACAddress other = tk::mac("06:11:22:33:44:50");
const MACAddress wide = tk::mac("0a:20:00:00:00:01");
const MACAddress noDS = tk::mac("02:30:00:00:00:01");
const MACAddress reported = tk::mac("02:40:00:00:00:01");

// Beacons are collected with times relative to t0, since the loop's limits and the late additions
// read more easily that way. Sequence numbers follow the order of the add calls, not the time
// order, but within one BSSID they still rise with time.
tk::Bytes capture() {
    std::vector<std::pair<double, tk::Bytes>> records;
    std::uint16_t sequence = 1;
    const auto add = [&](double at, MACAddress bssid, const tk::Elements& elements, tk::Radiotap radiotap) {
        records.emplace_back(at, tk::packet(radiotap.flags(tk::radiotap_flags::fcs).rate(12),
                                            tk::beacon(bssid, elements).seq(sequence++), tk::Fcs::good));
    };
    const auto at36 = [](std::int8_t signal) { return tk::Radiotap().channel(5180).antennaSignal(signal); };
    const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
    const auto ht36 = tk::htOperation({.primaryChannel = 36});
    const auto psk = tk::rsn({.akms = {tk::suite::akmPsk}});
    // Carried in lab's beacons alone, this report is the only trace of the reported BSS in the
    // capture. No frame of its own exists, so its row has a short SSID for a name and no signal.
    const auto rnr = tk::reducedNeighborReport(
        {{.operatingClass = 131, .channel = 37, .tbtts = {{.tbttOffset = 10, .bssid = reported, .shortSsid = 0x0A1B2C3D}}}});
    // The steps run from 0 to 9.5 s, and each BSS stops at a chosen point so that its last beacon
    // falls into a different capture. guest and iot end at 5.51 and 5.52 s, inside the discovery
    // of 3.5 to 6 s; lab goes on to 9.5 s, when only the focus capture is open.
    for (int i = 0; i < 20; ++i) {
        const double at = 0.5 * i;
        add(at, lab, {tk::ssid("lab"), rates, tk::dsParameter(36), tk::bssLoad(3, 100), ht36, psk, rnr}, at36(-50));
        if (at <= 5.8) {
            add(at + 0.01, guest, {tk::ssid("lab-guest"), rates, tk::dsParameter(36), ht36, psk}, at36(-50));
            add(at + 0.02, iot, {tk::ssid("lab-iot"), rates, tk::dsParameter(36), ht36, psk}, at36(-50));
        }
        // Last heard at 2.53 s, inside the sweep. The chains are given as 1 before 0 on purpose
        // for the row check, which expects chain 0's value first.
        if (at <= 2.5)
            add(at + 0.03, other, {tk::ssid("other"), rates, tk::dsParameter(36), tk::bssLoad(9, 200), ht36},
                tk::Radiotap().channel(5180).antennaSignal(-58).chain(1, -61).chain(0, -58));
        // Centre 42 with an 80 MHz width spans channels 36 to 48, so this BSS has its primary on
        // 36 and covers 40, 44 and 48. Its last beacon is at 5.04 s, in the discovery.
        if (at <= 5.0)
            add(at + 0.04, wide,
                {tk::ssid("wide"), rates, tk::dsParameter(36),
                 tk::htOperation({.primaryChannel = 36, .secondaryChannelOffset = 1, .anyChannelWidth = true}),
                 tk::vhtOperation({.channelWidth = 1, .centerSegment0 = 42})},
                at36(-60));
    }
    // With neither a DS parameter nor an HT operation element, the radiotap frequency of 2437 MHz
    // is the only hint of the channel, hence the row's "heard on" for channel 6.
    for (const double at : {1.0, 2.0})
        add(at + 0.05, noDS, {tk::ssid("plain"), rates}, tk::Radiotap().channel(2437).antennaSignal(-70));
    // The two noDS beacons were appended after the loop and would otherwise stand at the end of
    // the pcap with times of 1.05 and 2.05 s.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tk::PcapWriter pcap;
    for (const auto& [at, packet] : records) pcap.add(t0 + at, packet);
    return pcap.bytes();
}

// Doubled braces are fmt's escape for literal ones. Both tunes come 0.1 s before the capture they
// belong to, 3.4 for 3.5 and 5.9 for 6, so that they can be matched to it. The context capture has
// no tune and reads as a sweep; the focus capture has no end and stays open. A clock offset of 0
// keeps sensor and Mac times equal.
std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {t0:.6f}, "ended": {end:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{t0:.6f}}}]}},
  "configuration": {{}},
  "tunes": [
    {{"time": {discoveryTune:.6f}, "radio": "capA", "primaryMHz": 5180, "widthMHz": 20, "reason": "discovery"}},
    {{"time": {servingTune:.6f}, "radio": "capB", "primaryMHz": 5180, "widthMHz": 20, "reason": "serving"}}
  ],
  "captures": [
    {{"radio": "capA", "kind": "context", "filter": "", "started": {t0:.6f}, "ended": {sweepEnd:.6f}}},
    {{"radio": "capA", "kind": "discovery", "filter": "", "started": {discovery:.6f}, "ended": {discoveryEnd:.6f}}},
    {{"radio": "capB", "kind": "focus", "filter": "wlan addr2 02:aa:bb:00:00:10 or wlan addr1 02:aa:bb:00:00:10",
      "started": {focus:.6f}}}
  ]
}})",
                       fmt::arg("t0", t0), fmt::arg("end", t0 + 10), fmt::arg("discoveryTune", t0 + 3.4),
                       fmt::arg("servingTune", t0 + 5.9), fmt::arg("sweepEnd", t0 + 3), fmt::arg("discovery", t0 + 3.5),
                       fmt::arg("discoveryEnd", t0 + 6), fmt::arg("focus", t0 + 6));
}

TEST(PaneModelsEndToEnd, RowsBarsAndListeningOfOneScenario) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // mkdtemp writes the final name over the X's, so this must be a writable array, and the path
    // is taken from it only after the call succeeded.
    char pattern[] = "/tmp/veltrane-panes-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    tk::writeFile(folder / "capA.pcap", capture());
    tk::writeFile(folder / "session.json", sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{tk::mac("02:cc:dd:ee:00:01")}, std::nullopt);
    player.finish();
    // Metadata is read before the folder is removed, and the removal comes before the assertion so
    // that a failed read leaves nothing in /tmp. From here on the test works from memory.
    const auto metadata = SessionDirectory(folder).readMetadata();
    fs::remove_all(folder);
    ASSERT_TRUE(metadata);

    const auto snapshot = SnapshotBuild::build(player.analyzer(), metadata, HintConfiguration::defaults(), std::nullopt,
                                               std::nullopt, std::nullopt, t0, t0 + 9.5, true, false);

    const SensorListening listening(snapshot);
    // Clock times are cut to whole seconds, not rounded: the discovery starts at 3.5 s and prints
    // as 10:00:03. The second sentence appears because both wide captures are over by t0 + 9.5,
    // and it names capB's target because of the open focus capture.
    EXPECT_EQ(listening.text(),
              "Other APs from capA\u2019s sweep 10:00:00\u201310:00:03 and capA\u2019s discovery on 5 GHz ch 36 "
              "10:00:03\u201310:00:06. After them, the capture keeps the client\u2019s AP and capB\u2019s target alone.");

    const auto rows = ContextRow::all(snapshot);
    struct Row {
        MACAddress bssid;
        std::string ssid;
        std::string channel;
        std::int64_t channelSort;
        double signalSort;
        std::string seen;
    };
    // Rows come by falling signal, and -300 puts the BSS without one last. The channel keys fit
    // 10000 per band, 10 per channel number and a last digit for the width: 5 GHz channel 36 gives
    // 10000 + 360 + 1 at 20 MHz and ends in 3 at 80 MHz. A time without a prefix, as lab's,
    // belongs to no sweep or discovery.
    const std::vector<Row> expected{
        {lab, "lab", "5 GHz ch 36, 20 MHz", 10361, -50, "10:00:09"},
        {guest, "lab-guest", "5 GHz ch 36, 20 MHz", 10361, -50, "discovery 10:00:05"},
        {iot, "lab-iot", "5 GHz ch 36, 20 MHz", 10361, -50, "discovery 10:00:05"},
        {other, "other", "5 GHz ch 36, 20 MHz", 10361, -58, "sweep 10:00:02"},
        {wide, "wide", "5 GHz ch 36, 80 MHz", 10363, -60, "discovery 10:00:05"},
        // Without a channel element the table sorts it as 6 GHz channel 0.
        {noDS, "plain", "2.4 GHz ch 6, heard on", 61, -70, "sweep 10:00:02"},
        {reported, "short SSID 0a1b2c3d", "6 GHz ch 37, 20 MHz", 20371, -300, "reported"},
    };
    // An assertion rather than an expectation, because the loop and the checks after it index both
    // lists by position.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].ssid);
        EXPECT_EQ(rows[i].bssid, expected[i].bssid);
        EXPECT_EQ(rows[i].ssid, expected[i].ssid);
        EXPECT_EQ(rows[i].channel, expected[i].channel);
        EXPECT_EQ(rows[i].channelSort, expected[i].channelSort);
        EXPECT_EQ(rows[i].signalSort, expected[i].signalSort);
        EXPECT_EQ(rows[i].seen, expected[i].seen);
    }
    EXPECT_EQ(rows[3].chains, "(\u221258/\u221261)");
    EXPECT_EQ(rows[0].qbss, 100.0 / 255.0);
    EXPECT_EQ(rows[0].security, "no PMF \u00b7 PSK");

    const auto charts = ChannelLoad::all(snapshot);
    ASSERT_EQ(charts.size(), 3u);
    const auto* ch36 = channelIn(charts, Band::ghz5, 36);
    ASSERT_NE(ch36, nullptr);
    // Three radios for five BSSIDs, and nothing covered, since wide counts here by its primary.
    // The load is the 200 of other rather than the 100 of lab, and capB holds the channel through
    // its tune at 5.9 s.
    EXPECT_EQ(ch36->radios, 3);
    EXPECT_EQ(ch36->covered, 0);
    EXPECT_EQ(ch36->qbss, 200.0 / 255.0);
    EXPECT_EQ(ch36->held, std::vector<Radio>{Radio::capB});
    EXPECT_TRUE(ch36->listened);
    ASSERT_TRUE(ch36->beacons);
    EXPECT_GT(*ch36->beacons, 0);
    for (const int n : {40, 44, 48}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(channelIn(charts, Band::ghz5, n)->covered, 1);
        EXPECT_EQ(channelIn(charts, Band::ghz5, n)->radios, 0);
    }
    EXPECT_EQ(channelIn(charts, Band::ghz5, 52)->covered, 0);
    const auto& sixGHz = charts[2];
    EXPECT_EQ(sixGHz.band, Band::ghz6);
    std::vector<int> listened;
    int counted = 0;
    for (const auto& channel : sixGHz.channels) {
        if (channel.listened) listened.push_back(channel.primary);
        counted += channel.total();
    }
    // The sweep's 6 GHz channels are the preferred scanning channels, 16 apart from 5. The
    // reported BSS sits on 37, which is already among them, so it adds no channel here.
    EXPECT_EQ(listened, (std::vector<int>{5, 21, 37, 53, 69, 85}));
    EXPECT_EQ(counted, 0) << "a BSS known only from a neighbour report counts nowhere";
    EXPECT_EQ(channelIn(charts, Band::ghz24, 6)->heardOn, 1);
}

} // namespace
} // namespace veltrane
