// The Copy Filter of each finding, end to end: a recording of a client refused at its key
// handshake over and over beside another station, decoded by the pinned tshark, replayed and built
// into an Overview model; every finding's filter, run on the recorded pcap, selects exactly the
// client's frames of the finding's window.

#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/ProcessRunner.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

// 2026-01-01 10:00:00 UTC.
constexpr double t0 = 1767261600;
const MACAddress ap = tk::mac("02:aa:bb:00:00:10");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
// The neighbour differs from the client in the last octet only and talks to the same AP, so a
// filter that matched by AP or by time alone would pick up its frames.
const MACAddress neighbour = tk::mac("02:cc:dd:ee:00:99");

// One frame of the recording. `client` marks frames to or from the client and is the test's own
// ground truth, kept apart from what tshark finds.
struct Record {
    double time;
    tk::Bytes bytes;
    bool client;
};

// Tells six failed joins, 5 seconds apart. Each one authenticates, associates, repeats messages 1
// and 2 of the key handshake three times and ends in a deauthentication; message 3 never comes.
std::vector<Record> records() {
    std::vector<Record> out;
    std::uint16_t sequence = 1;
    // One sequence counter serves all senders and wraps at 4096, the size of the 12-bit field.
    // With 25 frames per attempt, 150 in all, the wrap is not reached.
    const auto add = [&](double at, tk::Frame frame, bool ofClient) {
        out.push_back({t0 + at, tk::packet(tk::Radiotap().channel(5180).antennaSignal(-50),
                                           frame.seq(sequence++ % 4096)),
                       ofClient});
    };
    const tk::Elements network{tk::ssid("lab"), tk::dsParameter(36), tk::htOperation({.primaryChannel = 36}),
                               tk::rsn({})};
    for (int attempt = 0; attempt < 6; ++attempt) {
        const double t = 5.0 * attempt;
        // The beacons of the whole attempt are added ahead of its join frames, so the list is out
        // of time order until the sort at the end.
        for (double b = 0; b < 5; b += 0.5) add(t + b, tk::beacon(ap, network), false);
        add(t + 0.7, tk::nullData(tk::Direction::toAP, neighbour, ap), false);
        add(t + 1.0, tk::authentication({ap, client, ap}, {.sequence = 1}), true);
        add(t + 1.001, tk::authentication({client, ap, ap}, {.sequence = 2}), true);
        add(t + 1.002, tk::associationRequest(ap, client, {}, {tk::ssid("lab"), tk::rsn({})}), true);
        add(t + 1.003, tk::associationResponse(client, ap, {}, {}), true);
        for (int r = 0; r < 3; ++r) {
            // The replay counter rises with each try, 1 to 3, and the client's answer 3 ms later
            // repeats it, which makes the two a matching pair.
            add(t + 1.3 + r, tk::eapolFrame(tk::Direction::fromAP, client, ap, tk::eapolKey(tk::fourWayMessage(1, r + 1))),
                true);
            add(t + 1.303 + r,
                tk::eapolFrame(tk::Direction::toAP, client, ap, tk::eapolKey(tk::fourWayMessage(2, r + 1))), true);
            // Falls between two tries of the client, at 1.5, 2.5 and 3.5 seconds into the attempt,
            // so a window over the handshake is bound to contain foreign frames.
            add(t + 1.5 + r, tk::nullData(tk::Direction::toAP, neighbour, ap), false);
        }
        add(t + 4.5, tk::deauthentication({client, ap, ap}, 15), true);
    }
    // Position in this list becomes the frame number in the pcap. The beacon at 4.5 and the
    // deauthentication share a time, and the stable sort keeps them in the order they were added,
    // so the numbering is fixed.
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

// Doubled braces are fmt's escape for single ones in the JSON. The end at 30 seconds lies after
// the last attempt, which starts at 25, and the clock offset of 0 keeps the times of frames and
// session equal.
std::string sessionJSON() {
    return fmt::format(R"({{"started": {t0:.6f}, "ended": {end:.6f},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}}],
  "clock": {{"measurements":[{{"offset":0,"uncertainty":0.01,"measuredAt":{t0:.6f}}}]}},
  "configuration": {{}}, "tunes": [],
  "captures": [{{"radio": "capA", "kind": "focus", "filter": "", "started": {t0:.6f}}}]}})",
                       fmt::arg("t0", t0), fmt::arg("end", t0 + 30));
}

// Runs the filter as a display filter and returns the numbers of the frames that pass, counted
// from 1. The exit status goes out through `status`, since an empty list could also mean that
// tshark rejected the filter; its error output is dropped.
std::vector<std::int64_t> selected(const std::string& tshark, const fs::path& pcap, const std::string& filter,
                                   int& status) {
    // Shared with the output callback, which holds its own reference, so the buffer lives as long
    // as the callback does.
    auto out = std::make_shared<DataBuffer>();
    status = veltrane::run(tshark, {"-n", "-r", pcap.string(), "-Y", filter, "-T", "fields", "-e", "frame.number"},
                           std::nullopt, tsharkEnvironment(), [out](std::string_view c) { out->append(c); },
                           [](std::string_view) {});
    std::vector<std::int64_t> frames;
    std::istringstream lines(out->text());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) frames.push_back(std::stoll(line));
    return frames;
}

TEST(OverviewFilters, EachFindingsFilterSelectsTheClientsFramesOfItsWindow) {
    const auto tshark = testing::pinnedTshark();
    // Skipped before anything is created, so a machine without the decoder leaves no folder
    // behind.
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/veltrane-overview-filters-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    // Used as a scope guard: it owns no memory, and its deleter removes the directory. It also
    // runs when an ASSERT returns early, and as it is declared after `folder`, it is destroyed
    // before the path it points to.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
        &folder, [](const fs::path* path) { fs::remove_all(*path); });
    const auto all = records();
    tk::PcapWriter pcap;
    for (const auto& record : all) pcap.add(record.time, record.bytes);
    pcap.writeFile(folder / "capA.pcap");
    tk::writeFile(folder / "session.json", sessionJSON());

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    player.finish();
    const auto metadata = SessionDirectory(folder).readMetadata();
    ASSERT_TRUE(metadata);
    const auto snapshot = SnapshotBuild::build(player.analyzer(), metadata, HintConfiguration::defaults(), std::nullopt,
                                               std::nullopt, std::nullopt, t0, t0 + 30, true, false);
    const auto model = OverviewModel::build(snapshot, nullptr);
    ASSERT_EQ(model.clientAddresses, std::vector<MACAddress>{client});

    // Findings without a window have no frames to compare and are passed over. The count makes
    // sure that the loop did not pass over all of them and succeed without testing anything.
    int windows = 0;
    for (const auto& finding : model.verdict.findings) {
        if (!finding.window) continue;
        ++windows;
        SCOPED_TRACE(finding.title);
        const auto filter = WiresharkFilter::expression(model.clientAddresses, finding.window->start, finding.window->end);
        std::vector<std::int64_t> expected;
        // The window is widened outwards to whole milliseconds: a start of 1.3004 becomes 1.300
        // and an end of 1.3034 becomes 1.304. The expected list must use the same bounds as the
        // filter, or a frame at the edge would be in one and not in the other.
        const double from = std::floor(finding.window->start * 1000) / 1000;
        const double to = std::ceil(finding.window->end * 1000) / 1000;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].client && all[i].time >= from && all[i].time <= to) expected.push_back(static_cast<std::int64_t>(i + 1));
        // Starts at -1 so that the check for 0 passes only if the run really reported success.
        int status = -1;
        EXPECT_EQ(selected(*tshark, folder / "capA.pcap", filter, status), expected) << filter;
        EXPECT_EQ(status, 0);
        // Two empty lists would be equal, so a filter that selects nothing must not count as a
        // match.
        EXPECT_FALSE(expected.empty());
    }
    EXPECT_GT(windows, 0) << "no finding with a window";
}

} // namespace
} // namespace veltrane
