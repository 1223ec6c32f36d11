// The chain gap and the client-versus-BSS table from bytes on the air, decoded by the pinned tshark
// and analysed: capA hears four BSSs of three APs with chain 1 about 13 dB below chain 0 (two
// BSSIDs of one radio, one BSS co-located by another's reduced neighbour report), capB hears them
// evenly, and an HE client associates on capB with a PSK BSS that also offers SAE and 802.11r.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "panes/ChainGap.hpp"
#include "panes/ClientFit.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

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
using namespace ClientFit;

// Writes one pcap per radio and a session.json into a temporary folder, replays them through the
// decoder and checks what the chain gap and the client fit make of the result. Capture times are
// relative until the packets are written, when t0 is added; session.json starts at the same t0, so
// frames and session agree. Both radios' files come from one function, whose flags choose level
// chains and the client's BSS. The addresses decide how BSSs are grouped into APs, so changing one
// can change the number of APs expected.
constexpr double t0 = 1767261600;
// These two differ only in the last byte, and the test counts them as one AP.
const MACAddress radioA1 = tk::mac("02:10:00:00:00:10");
const MACAddress radioA2 = tk::mac("02:10:00:00:00:11");
const MACAddress reporting = tk::mac("06:20:00:00:00:20");
const MACAddress colocated = tk::mac("0a:30:00:00:00:30");
const MACAddress alone = tk::mac("0e:40:00:00:00:40");
const MACAddress serving = tk::mac("12:50:00:00:00:50");
// The same address is written out as a literal in sessionJSON(), and the two must stay equal.
const MACAddress station = tk::mac("02:cc:dd:ee:00:01");

tk::Elements basics(std::string_view name) {
    // The top bit of a rate byte marks it as basic and the rest counts 500 kbit/s: 0x8c is 12 with
    // the bit set, so 6 Mbit/s basic.
    return {tk::ssid(name), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}), tk::dsParameter(36),
            tk::htOperation({.primaryChannel = 36})};
}

tk::Bytes capture(bool even, bool withClient) {
    std::vector<std::pair<double, tk::Bytes>> records;
    std::uint16_t sequence = 1;
    const auto add = [&](double at, MACAddress bssid, const tk::Elements& elements, std::int8_t chain1) {
        // Chain 0 is always -50, so the value for chain 1 sets the gap: -63 means 13 dB. When even
        // is set the argument is ignored and both chains read alike.
        auto radiotap = tk::Radiotap().channel(5180).antennaSignal(-50).chain(0, -50).chain(1, even ? -50 : chain1);
        // The radiotap flag announces a frame check sequence and Fcs::good appends a valid one;
        // the two have to go together.
        records.emplace_back(at, tk::packet(radiotap.flags(tk::radiotap_flags::fcs).rate(12),
                                            tk::beacon(bssid, elements).seq(sequence++), tk::Fcs::good));
    };
    auto withReport = basics("b");
    // The report names the BSSID of the co-located BSS and so ties it to the reporting one. Their
    // addresses are unrelated and would not do so.
    tk::TbttInfo tbtt;
    tbtt.tbttOffset = 10;
    tbtt.bssid = colocated;
    tbtt.shortSsid = 0x01020304;
    tbtt.bssParameters = 0x40; // co-located AP
    withReport.push_back(tk::reducedNeighborReport({{.operatingClass = 115, .channel = 40, .tbtts = {tbtt}}}));
    for (int i = 0; i < 20; ++i) {
        const double at = 0.1 * i;
        // Ten beacons each: only summed into their APs do they reach the samples a gap needs.
        if (i % 2 == 0) {
            // Even rounds serve one BSSID of each pair and odd rounds the other, which gives ten
            // beacons per BSSID and twenty per AP. The BSS standing alone is sent in every round
            // and reaches twenty by itself.
            add(at, radioA1, basics("a1"), -63);
            add(at + 0.01, reporting, withReport, -63);
        } else {
            add(at, radioA2, basics("a2"), -63);
            add(at + 0.01, colocated, basics("c"), -63);
        }
        add(at + 0.02, alone, basics("d"), -62);
    }
    if (withClient) {
        auto elements = basics("corp");
        // Width 1 with centre channel 42 makes an 80 MHz channel spanning 36 to 48, which the
        // width row expects.
        elements.push_back(tk::vhtOperation({.channelWidth = 1, .centerSegment0 = 42}));
        elements.push_back(tk::heCapabilities({}));
        elements.push_back(tk::heOperation({}));
        // The BSS offers both PSK and SAE, while the request below asks for PSK alone; the note in
        // the security row rests on this. Bit 0x0080 declares PMF capable but not required.
        elements.push_back(tk::rsn({.pairwise = {tk::suite::ccmp128}, .akms = {tk::suite::akmPsk, tk::suite::akmSae},
                                    .capabilities = 0x0080}));
        elements.push_back(tk::mobilityDomain(0x1234, 0x01));
        // 0x73 sets bits 0, 1, 4, 5 and 6: link measurement, neighbor report, and passive, active
        // and table beacon reports. The client's 0x03 keeps the first two, hence the differing
        // 802.11k row.
        elements.push_back(tk::rmEnabledCapabilities({0x73, 0x00, 0x00, 0x00, 0x00}));
        // Bit 19 is BSS transition. The client sends no extended capabilities, so its side of the
        // BTM row reads no.
        elements.push_back(tk::extendedCapabilities({19}));
        // The offset of 0.03 s keeps these beacons clear of the others' times, and the last, at
        // 2.03, comes well before the request at 3.0.
        for (int i = 0; i < 5; ++i) add(0.5 * i + 0.03, serving, elements, -50);
        // What is left out counts too: without a mobility domain or power capability the rows read
        // "no" for 802.11r and "not sent" for power.
        const tk::Elements request{
            tk::ssid("corp"),
            tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::Element{36, tk::Bytes("\x24\x04\x95\x05", 4)}, // supported channels (36, 4), (149, 5)
            tk::rsn({.pairwise = {tk::suite::ccmp128}, .akms = {tk::suite::akmPsk}, .capabilities = 0x0080}),
            tk::htCapabilities({}),
            tk::rmEnabledCapabilities({0x03, 0x00, 0x00, 0x00, 0x00}),
            tk::vhtCapabilities({}),
            tk::heCapabilities({}),
        };
        records.emplace_back(3.0, tk::packet(tk::Radiotap().channel(5180).antennaSignal(-55).flags(tk::radiotap_flags::fcs).rate(12),
                                             tk::associationRequest(serving, station, {}, request).seq(sequence++),
                                             tk::Fcs::good));
    }
    // The serving BSS's beacons were appended after all the others although their times
    // interleave, so the records are sorted before they are written.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tk::PcapWriter pcap;
    for (const auto& [at, packet] : records) pcap.add(t0 + at, packet);
    return pcap.bytes();
}

std::string sessionJSON() {
    // Both captures start at t0 and the clock offset is 0, so the packet times need no correction.
    // The end at t0 + 5 lies after the last frame at 3.0.
    return fmt::format(R"({{
  "started": {t0:.6f}, "ended": {end:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{t0:.6f}}}]}},
  "configuration": {{}},
  "tunes": [],
  "captures": [
    {{"radio": "capA", "kind": "focus", "filter": "", "started": {t0:.6f}}},
    {{"radio": "capB", "kind": "focus", "filter": "", "started": {t0:.6f}}}
  ]
}})",
                       fmt::arg("t0", t0), fmt::arg("end", t0 + 5));
}

TEST(ChainGapClientFitEndToEnd, ChainGapAndClientFitFromTheAir) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/veltrane-chaingap-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    tk::writeFile(folder / "capA.pcap", capture(false, false));
    tk::writeFile(folder / "capB.pcap", capture(true, true));
    tk::writeFile(folder / "session.json", sessionJSON());
    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    // The player is told which station is the client, and the profile checked below is taken from
    // that client's association request.
    ReplayPlayer player(recording, std::set<MACAddress>{station}, std::nullopt);
    player.finish();
    // The folder can go as soon as the replay has finished, before the first assertion on the
    // result, so a failed one leaves nothing behind. The analyzer is a reference into the player,
    // which has to stay alive.
    fs::remove_all(folder);
    const auto& analyzer = player.analyzer();

    const auto gap = ChainGap::find(Radio::capA, analyzer.table);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->weaker, 1);
    EXPECT_EQ(gap->stronger, 0);
    // The gap is the mean over APs, not over BSSs: (13 + 13 + 12) / 3 = 38 / 3, about 12.67, which
    // the text rounds to 13. Over the five BSSIDs it would be 12.8.
    EXPECT_NEAR(gap->dB, 38.0 / 3, 1e-9);
    EXPECT_EQ(gap->aps, 3);
    EXPECT_EQ(gap->text(), "Chain 1 reads 13 dB below chain 0 on each of the 3 APs heard. "
                           "The cause is the stick\u2019s antenna or its cable.");
    EXPECT_EQ(ChainGap::find(Radio::capB, analyzer.table), std::nullopt);

    ASSERT_TRUE(analyzer.client);
    const auto profile = analyzer.client->lastProfile();
    ASSERT_TRUE(profile);
    const auto entry = analyzer.table.entries.find(serving);
    ASSERT_NE(entry, analyzer.table.entries.end());
    const auto groups = ClientFit::groups(*profile, entry->second, std::nullopt);
    // Each row holds its name, the client's value, the BSS's value where there is one, and the
    // verdict.
    const std::vector<Group> expected{
        {"Radio",
         {{"Standard", "Wi-Fi 6 or 6E (HE)", "Wi-Fi 6 (HE)", Fits{}},
          {"Spatial streams", "2", std::nullopt, None{}},
          {"Width", "up to 80 MHz on 5 GHz", "80 MHz", Fits{}},
          {"Band", "5 GHz; 6 GHz not in this request (5 GHz)", "5 GHz, ch 36", Fits{"ch 36 in its channels"}},
          {"Power", "not sent", std::nullopt, None{}}}},
        {"Security",
         {{"Security", "WPA2 (PSK)", std::nullopt, Note{"the BSS offers WPA3, but this client chose WPA2 (AKM 2)"}},
          {"AKM", "2 PSK", "2, 8", Fits{"offered"}},
          {"Pairwise cipher", "CCMP-128", "CCMP-128", Fits{}},
          {"PMF", "capable", "capable", Fits{"in use"}},
          {"PMKID", "no", std::nullopt, None{}}}},
        {"Roaming",
         {{"802.11r", "no", "mobility domain 0x1234, FT over the DS on", Note{"no 802.11r"}},
          {"802.11k", "neighbor report, link measurement; no beacon passive or active, beacon table",
           "neighbor report, link measurement, beacon passive, beacon active, beacon table", None{}},
          {"802.11v BTM", "no", "yes", Note{"the AP cannot steer the client with BTM"}}}},
    };
    // The sizes are asserted, not just expected, because the loops index both lists by the same
    // position.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(expected[g].title);
        EXPECT_EQ(groups[g].title, expected[g].title);
        ASSERT_EQ(groups[g].rows.size(), expected[g].rows.size());
        for (std::size_t r = 0; r < groups[g].rows.size(); ++r) EXPECT_EQ(groups[g].rows[r], expected[g].rows[r]);
    }
}

} // namespace
} // namespace veltrane
