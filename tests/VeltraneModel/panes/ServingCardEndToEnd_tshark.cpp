// The serving card from bytes on the air. capA hears 5 GHz: the client's AP "corp" on channel 36 at
// 80 MHz with a QBSS load, a beacon gap of two missed beacons and a reduced neighbour report of its
// co-located 2.4 GHz BSS, the same network on three other APs, one radio with three SSIDs on
// channel 36 and an 80 MHz radio on primary 44 at −77 dBm; the client associates and sends data.
// capB hears the AP's 2.4 GHz BSS. The pinned tshark decodes both; session.json, the survey file
// and mist.json are read by the store's readers and Mist's AP by the Mist client's reader.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "panes/ServingSummary.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>

#include <stdlib.h>

namespace veltrane {

// Two pcap files, a session, a survey and a Mist series are written to a temporary folder,
// replayed through the real decoder into one snapshot, and the single card from it is compared
// field by field. The builder functions share t0 and the address constants, so a changed offset,
// level or address in one of them also changes clock texts, counts and decibel differences
// expected at the end. The test has to write the files first, load and finish the replay next, and
// build the snapshot after that. The PrintTo overloads stand in the namespace of the printed types
// because GoogleTest finds them by argument-dependent lookup.
void PrintTo(const ServingSummary::Figure& figure, std::ostream* out) {
    *out << '{' << figure.label << " | " << figure.value << " | " << figure.note << '}';
}
// The band is not printed, so two rows that differ in the band alone look the same in a failure
// message.
void PrintTo(const ServingSummary::Row& row, std::ostream* out) {
    *out << '{' << row.bssid.description() << " | " << row.name << " | " << row.note << " | " << row.signal
         << (row.muted ? " | muted" : "") << '}';
}
void PrintTo(const ServingSummary::BandRadio& radio, std::ostream* out) {
    *out << '{' << radio.bssid.description() << " | " << radio.channel.description() << " | " << radio.signal << " | "
         << radio.note << (radio.serving ? " | serving" : "") << '}';
}

namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

// 2026-01-01 10:00:00 UTC.
constexpr double t0 = 1767261600;
// This address and otherBand differ in the fifth octet, not just in the last hex digit. What ties
// the two in the data is the co-located flag of the neighbour report and the radio list in Mist's
// record.
const MACAddress serving = tk::mac("02:aa:00:00:00:10");
const MACAddress otherBand = tk::mac("02:aa:00:00:01:10"); // the AP's 2.4 GHz radio
const MACAddress near1 = tk::mac("06:bb:00:00:00:10");
const MACAddress far2 = tk::mac("0a:bb:00:00:00:20");
const MACAddress far3 = tk::mac("0e:bb:00:00:00:30");
// The three cafe addresses differ in the last hex digit alone, and the card is expected to count
// them as one radio with three networks.
const MACAddress cafe = tk::mac("12:cc:00:00:00:10");
const MACAddress cafeGuest = tk::mac("12:cc:00:00:00:11");
const MACAddress cafeIoT = tk::mac("12:cc:00:00:00:12");
const MACAddress wide = tk::mac("16:dd:00:00:00:10");
const MACAddress station = tk::mac("02:cc:dd:ee:00:01");

const auto rates = tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});

// The order of the elements is part of the contract: fiveGHz() replaces the HT operation by its
// index, 3. An element inserted before it would make those assignments overwrite something else.
tk::Elements on(std::string_view ssid, int primary) {
    return {tk::ssid(ssid), rates, tk::dsParameter(static_cast<std::uint8_t>(primary)),
            tk::htOperation({.primaryChannel = static_cast<std::uint8_t>(primary)})};
}

// Collects the frames of one capture file with times in seconds after t0, and numbers them per
// transmitter, so interleaved BSSs do not disturb each other's sequence.
struct Air {
    tk::TimedRecords records;
    // A missing address starts at 0 and is advanced before use, so a BSS's first beacon carries 1.
    // fiveGHz() also advances an entry without sending, to stand for beacons that were sent but
    // not captured.
    std::map<MACAddress, std::uint16_t> sequences;

    void beacon(double at, MACAddress bssid, const tk::Elements& elements, int frequency, std::int8_t signal) {
        // It has to be a reference: with a copy each beacon of a BSS would carry the same number
        // and the sequence step over the gap would be lost.
        auto& sequence = sequences[bssid];
        ++sequence;
        // The FCS flag and Fcs::good belong together, since the radiotap flag tells the dissector
        // that the frame ends in a checksum.
        records.add(at, tk::packet(tk::Radiotap().channel(frequency).antennaSignal(signal)
                                       .flags(tk::radiotap_flags::fcs).rate(12),
                                   tk::beacon(bssid, elements).seq(sequence), tk::Fcs::good));
    }
    // Each frame sent this way takes its number from the station's counter, so the AP's beacon
    // numbers stay consecutive outside the planned gap.
    void frame(double at, tk::Frame frame) {
        records.add(at, tk::packet(tk::Radiotap().channel(5180).antennaSignal(-52)
                                       .flags(tk::radiotap_flags::fcs).rate(24),
                                   std::move(frame.seq(++sequences[station])), tk::Fcs::good));
    }
    tk::Bytes pcap() const { return records.pcap(t0); }
};

// Frames are added source by source and not in time order; what places them is the time given with
// each.
tk::Bytes fiveGHz() {
    Air air;
    auto corp = on("corp", 36);
    corp[3] = tk::htOperation({.primaryChannel = 36, .secondaryChannelOffset = 1, .anyChannelWidth = true});
    // Centre channel 42 is 5210 MHz, the middle of channels 36 to 48, which makes this an 80 MHz
    // BSS with 36 as its primary.
    corp.push_back(tk::vhtOperation({.channelWidth = 1, .centerSegment0 = 42}));
    // Four stations and a utilization of 51 on the element's scale of 255, which is the 20% on the
    // card and the 0.2 of its load chart.
    corp.push_back(tk::bssLoad(4, 51));
    tk::TbttInfo colocated;
    colocated.tbttOffset = 20;
    colocated.bssid = otherBand;
    colocated.bssParameters = 0x40; // co-located AP
    // This report is the one place in capA that names the 2.4 GHz BSS, whose own beacons are in
    // capB.
    corp.push_back(tk::reducedNeighborReport({{.operatingClass = 81, .channel = 6, .tbtts = {colocated}}}));
    // A beacon each 102.4 ms; two are missing at about 4.1 s, so the sequence steps by 3.
    for (int i = 0; i < 93; ++i) {
        if (i == 40 || i == 41) {
            // The number moves on without a frame. Beacon 39 at 3.9936 s carries 40 and beacon 42
            // at 4.3008 s carries 43, so the gap is 0.3072 s with a step of 3. Without this line
            // the step would be 1, as if the AP had not sent them.
            ++air.sequences[serving];
            continue;
        }
        air.beacon(0.1024 * i, serving, corp, 5180, -50);
    }
    auto wide80 = on("wide", 44);
    wide80[3] = tk::htOperation({.primaryChannel = 44, .secondaryChannelOffset = 3, .anyChannelWidth = true});
    // The same centre as corp's, so this radio spans channel 36 although its primary is 44. It
    // belongs in the overlap list and not among the BSSs on channel 36.
    wide80.push_back(tk::vhtOperation({.channelWidth = 1, .centerSegment0 = 42}));
    // The radio leaves channel 36 for the other channels only after the gap, which a radio away
    // from the channel would not show.
    for (int i = 0; i < 19; ++i) {
        // Rounds start at 0.01 s, 0.51 s and so on up to 9.01 s; the small offsets below keep the
        // beacons of one round apart.
        const double at = 0.5 * i + 0.01;
        air.beacon(at, near1, on("corp", 36), 5180, -65);
        air.beacon(at + 0.03, cafe, on("cafe", 36), 5180, -60);
        air.beacon(at + 0.04, cafeGuest, on("cafe-guest", 36), 5180, -62);
        air.beacon(at + 0.05, cafeIoT, on("cafe-iot", 36), 5180, -64);
        // Round 9 starts at 4.51 s and is cut here; round 10 at 5.01 s is the first to reach the
        // other channels, well after the gap ends at 4.30 s.
        if (at < 5) continue;
        air.beacon(at + 0.01, far2, on("corp", 149), 5745, -70);
        // Rounds 10 to 14 pass, 5.01 s to 7.01 s, which gives the 5 beacons of the row. The last,
        // at 7.03 s, falls inside capB's context capture, which ends at 8 s, while far2 is heard
        // until 9.03 s.
        if (at < 7.2) air.beacon(at + 0.02, far3, on("corp", 100), 5500, -75);
        air.beacon(at + 0.06, wide, wide80, 5220, -77);
    }
    // With the association in the capture the subtitle carries no remark that the link was
    // inferred from data frames.
    air.frame(1.0, tk::associationRequest(serving, station, {}, {tk::ssid("corp"), rates}));
    air.frame(1.001, tk::associationResponse(station, serving, {}, {rates}));
    // The data frames run from 1.1 s to 8.7 s.
    for (int i = 0; i < 20; ++i) air.frame(1.1 + 0.4 * i, tk::data(tk::Direction::toAP, station, serving, tk::Bytes("ping", 4)));
    return air.pcap();
}

// A separate Air, since each radio of the session has its own capture file. All 19 beacons are at
// −60 dBm, so the mean is exact.
tk::Bytes twoGHz() {
    Air air;
    for (int i = 0; i < 19; ++i) air.beacon(0.5 * i + 0.02, otherBand, on("corp", 6), 2437, -60);
    return air.pcap();
}

// Both tunes lie half a second before the captures start, so each radio is already on its channel
// at t0. capB's context capture ends at 8 s, where its focus capture begins, and the card's source
// sentence is expected to quote those times. Doubled braces are fmt's escape for literal ones.
std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {t0:.6f}, "ended": {end:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{t0:.6f}}}]}},
  "configuration": {{}},
  "tunes": [
    {{"time": {before:.6f}, "radio": "capA", "primaryMHz": 5180, "widthMHz": 80, "reason": "serving"}},
    {{"time": {before:.6f}, "radio": "capB", "primaryMHz": 2437, "widthMHz": 20,
      "reason": "another band of the client's AP, 2.4 GHz"}}
  ],
  "captures": [
    {{"radio": "capA", "kind": "focus", "filter": "wlan addr2 02:aa:00:00:00:10", "started": {t0:.6f}}},
    {{"radio": "capB", "kind": "context", "filter": "", "started": {t0:.6f}, "ended": {contextEnd:.6f}}},
    {{"radio": "capB", "kind": "focus", "filter": "wlan addr2 02:aa:00:00:01:10", "started": {contextEnd:.6f}}}
  ]
}})",
                       fmt::arg("t0", t0), fmt::arg("end", t0 + 10), fmt::arg("before", t0 - 0.5),
                       fmt::arg("contextEnd", t0 + 8));
}

// With 100 ms active per scan the busy column reads as a percentage: 20, 30, 30 and 40 add up to
// 120 of 400, or 30%. No scan is over the 50% limit for noise, so the lowest value, −97 dBm, stays
// eligible.
std::string surveyJSONL() {
    std::string lines;
    for (const auto& [at, noise, busy, scan] : std::vector<std::tuple<double, int, int, int>>{
             {3, -95, 20, 1}, {3.1, -97, 30, 2}, {9, -94, 30, 1}, {9.1, -96, 40, 2}})
        lines += fmt::format(R"({{"frequency":5180,"scan":{},"time":{:.3f},"noise":{},"active":100,"busy":{}}})",
                             scan, t0 + at, noise, busy) + "\n";
    return lines;
}

// The 5 GHz radio has the serving BSSID and the card's channel 36. Mist's load and noise figures
// depend on that channel match.
MistDeviceStats apStats() {
    const auto json = MistJSON::decode(R"({"mac": "02aa00000000", "name": "Hall", "model": "AP45",
        "version": "0.14.29313", "lldp_stat": {"system_name": "sw-1", "port_id": "ge-0/0/3"},
        "radio_stat": {"band_5": {"mac": "02aa00000010", "channel": 36, "bandwidth": 80, "power": 17,
                                  "num_clients": 5, "noise_floor": -92, "util_all": 30, "util_tx": 10},
                       "band_24": {"mac": "02aa00000110", "channel": 6, "bandwidth": 20}}})");
    // An ASSERT cannot be used in a function that returns a value, so a failed decode is recorded
    // here and an empty object stands in for it.
    EXPECT_TRUE(json);
    return MistDeviceStats(json.value_or(MistJSON()));
}

TEST(ServingCardEndToEnd, OneCardFromTheAir) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char pattern[] = "/tmp/veltrane-serving-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    tk::writeFile(folder / "capA.pcap", fiveGHz());
    tk::writeFile(folder / "capB.pcap", twoGHz());
    tk::writeFile(folder / "session.json", sessionJSON());
    tk::writeFile(folder / "survey.jsonl", surveyJSONL());
    const auto ap = apStats();
    // The series makes a round trip: it is encoded to mist.json here and read back from the folder
    // below, so the writer and the reader are both exercised.
    auto written = MistSeries::of({});
    written.addAPRead(ap, serving, t0 + 2);
    tk::writeFile(folder / "mist.json", written.encoded());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{station}, std::nullopt);
    // Plays the recording to its end; the snapshot below takes the analyzer's state, which has to
    // cover the whole capture by then.
    player.finish();
    const SessionDirectory directory(folder);
    const auto metadata = directory.readMetadata();
    const auto series = directory.readMist();
    // Removed after the last read and before the ASSERTs, which return at once on failure and
    // would leave the folder behind.
    fs::remove_all(folder);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(series);

    MistState mist(MistSite{"site-1", "Lab"}, MistClientSummary{});
    mist.ap = ap;
    // The two times enclose every captured frame, the last being the serving beacon at 9.42 s, and
    // all four survey scans fall in the last 10 s.
    const auto snapshot = SnapshotBuild::build(player.analyzer(), metadata, HintConfiguration::defaults(), mist,
                                               series, std::nullopt, t0, t0 + 9.5, true, false);
    ASSERT_EQ(snapshot.links.size(), 1u);
    const auto cards = ServingSummary::cards(snapshot);
    ASSERT_EQ(cards.size(), 1u);
    const auto& card = cards.front();

    EXPECT_EQ(card.id, snapshot.links.front().id());
    EXPECT_EQ(card.name, "Hall");
    EXPECT_EQ(card.band, Band::ghz5);
    // The SSID stands between a Unicode first-strong isolate and its closing mark, so a
    // right-to-left name cannot reorder the rest of the line.
    EXPECT_EQ(card.subtitle, "5 GHz ch 36, 80 MHz · \u2068corp\u2069 · 02:aa:00:00:00:10");
    EXPECT_EQ(card.linkID, std::nullopt);
    EXPECT_EQ(card.radio, "capA listens here");
    EXPECT_TRUE(card.heard);
    using Figure = ServingSummary::Figure;
    // The five BSSs on the channel are the serving one, near1 and the three of cafe. The radio on
    // primary 44 is not counted, as its beacons go out on another 20 MHz channel.
    EXPECT_EQ(card.figures,
              (std::vector<Figure>{
                  {"AP at the sensor", "−50 dBm", "raw mean of the session"},
                  {"Load, from the AP", "20%", "QBSS of the last beacon, 4 stations"},
                  {"Load, from Mist", "30%", "Mist’s last poll, 5 clients"},
                  {"Noise floor", "−92 dBm", "Mist’s last poll, the AP’s radio"},
                  // Every scan lies in the last 10 s: 120 ms busy of 400, the quietest chain.
                  {"Load, at the sensor", "30%", "the sensor’s survey, last 10 s, session 30%"},
                  {"Noise, at the sensor", "−97 dBm", "the quieter chain, scans at most 50% busy, last 10 s"},
                  // The serving BSS, its neighbour of the network and the radio of three SSIDs.
                  {"Beacons on the channel", "0.7%", "5 BSSs of 3 radios, lowest rate 6 Mbit/s, from −82 dBm"},
                  {"Longest beacon gap", "0.31 s",
                   "2 beacons missed, interval 102.4 ms, sequence +3, so the sensor missed them"}}));

    EXPECT_EQ(card.mist, (std::vector<Figure>{{"Name", "Hall", ""},
                                              {"Model", "AP45", ""},
                                              {"Radio", "5 GHz ch 36, 80 MHz", ""},
                                              {"Power (Mist setting)", "17 dBm", ""},
                                              {"Utilization", "tx 10%", ""},
                                              {"Switch", "sw-1, ge-0/0/3", ""},
                                              {"Firmware", "0.14.29313", ""}}));
    ASSERT_TRUE(card.load);
    // An empty chart would let the loop below pass without checking anything.
    ASSERT_FALSE(card.load->points.empty());
    // The exact comparison holds because 51 / 255 is one fifth, and a single rounded division
    // gives the same double as the literal.
    for (const auto& point : card.load->points) EXPECT_EQ(point.value, 0.2) << point.time;
    EXPECT_EQ(card.source, "Other APs from capB’s discovery on 2.4 GHz ch 6 10:00:00–10:00:08. After it, the capture "
                           "keeps the client’s AP and capB’s target alone.");

    using Row = ServingSummary::Row;
    EXPECT_EQ(card.sameAP,
              (std::vector<Row>{{otherBand, Band::ghz24, "\u2068Hall\u2069, 2.4 GHz ch 6", "another band, capB listens here",
                                 "−60 dBm", false}}));
    ASSERT_EQ(card.onBands.size(), 2u);
    EXPECT_EQ(card.onBands[0],
              (ServingSummary::BandRadio{serving, *snapshot.links.front().channel, "−50 dBm", "capA listens here", true}));
    EXPECT_EQ(card.onBands[1], (ServingSummary::BandRadio{otherBand, ChannelInfo::make(Band::ghz24, 6, 20, 2437), "−60 dBm",
                                                          "capB listens here", false}));
    // near1, far2 and far3; the AP's own 2.4 GHz BSS has the same SSID but is listed under the
    // same AP.
    EXPECT_EQ(card.sameNetworkCount, 3);
    EXPECT_EQ(card.sameNetwork,
              (std::vector<Row>{
                  {near1, Band::ghz5, "\u2068corp\u2069, 5 GHz ch 36", "15 dB weaker here, capA listens here", "−65 dBm", false},
                  {far2, Band::ghz5, "\u2068corp\u2069, 5 GHz ch 149", "20 dB weaker here", "−70 dBm", false},
                  {far3, Band::ghz5, "\u2068corp\u2069, 5 GHz ch 100", "25 dB weaker here, discovery 10:00:07, 5 beacons",
                   "−75 dBm", false}}));
    EXPECT_EQ(card.channelTitle, "On channel 36");
    // near1 comes first although cafe is stronger, −60 against −65 dBm, so this list is not
    // ordered by signal alone. cafe's strongest BSS stands for its three.
    EXPECT_EQ(card.sameChannel,
              (std::vector<Row>{{near1, Band::ghz5, "\u2068corp\u2069, 5 GHz ch 36", "capA listens here", "−65 dBm", false},
                                {cafe, Band::ghz5, "\u2068cafe\u2069, 5 GHz ch 36", "3 networks on this radio, capA listens here",
                                 "−60 dBm", false}}));
    // −77 dBm over 80 MHz is about −83 dBm in each of the four 20 MHz channels, under the −82 dBm
    // limit, hence the muted row.
    EXPECT_EQ(card.overlapping,
              (std::vector<Row>{{wide, Band::ghz5, "\u2068wide\u2069, 5 GHz ch 44",
                                 "80 MHz, ch 36–48 covers 36, below −82 dBm per 20 MHz", "−77 dBm", true}}));
}

} // namespace
} // namespace veltrane
