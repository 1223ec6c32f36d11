// Mutated sensor output through the fetch and its readers: whatever the sensor sends, a fetch comes
// back, nothing crashes or hangs, and files are written only into the fetch's folder and the
// session's.

#include "live/runner/LiveSession.hpp"

#include "FetchStories.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

// The beacons below are sent from this address, and the reader test watches capA for it, so a
// frame the mutations leave alone is one of the watched network's.
const auto watchedAP = tk::mac("02:aa:00:00:00:01");

// Flips, cuts, repeats and inserts a few bytes, and sometimes a token the readers look for.
std::string mutated(std::string text, std::mt19937& random) {
    static const char* tokens[] = {" ", "\n", "\r\n", "=", "ts=", "role=capA", "role=capB", "state=probe",
                                   "state=exit", "state=start", "size=", "name=", "sha256=", "\xff", "-1", "1e308"};
    // One to six edits, each made on the result of the one before. An edit may change nothing, as
    // when a cut falls at the very end.
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < edits; ++k) {
        // May equal the size, one past the last byte: a token can then be appended, while the
        // cases that touch an existing byte check for it first.
        const auto at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
        case 0:
            if (at < text.size()) text[at] = static_cast<char>(random());
            break;
        case 1:
            text.resize(at);
            break;
        case 2:
            text.insert(at, tokens[random() % std::size(tokens)]);
            break;
        case 3:
            // Repeats up to 63 bytes in place; near the end substr gives just what is left.
            text.insert(at, text.substr(at, random() % 64));
            break;
        default:
            if (at < text.size()) text.erase(at, random() % 8);
        }
    }
    return text;
}

std::string beacon(double time, std::uint16_t sequence) {
    // The radiotap time counts microseconds: 1000 s becomes 1000000000.
    return tk::packet(tk::Radiotap().tsft(static_cast<std::uint64_t>(time * 1e6)).channel(5180),
                      tk::beacon(watchedAP, {tk::ssid("Lab")}).seq(sequence));
}

// capA exits at 1003 and starts again at 1004, so the unmutated log holds a one second break as
// well as a deaf probe and a retune.
const std::string recordLog = "recorder state=start ts=1000.000\n"
                              "cap role=capA state=start ts=1000.100\n"
                              "cap role=capA state=exit rc=1 ts=1003.000\n"
                              "cap role=capA state=start ts=1004.000\n"
                              "deaf role=capA state=probe ts=1010.000\n"
                              "tune role=capA freq=5500 width=80 center1=5530 ts=1010.100\n"
                              "deaf role=capB state=unprobed ts=1011.000\n";
const std::string captureLog = "start iface=capA insns=97 kernel_filter=yes usb=5000\n"
                               "stats ts=1005 recv=10 drop=0 written=10\n"
                               "end ts=1020 recv=20 written=20\n";

TEST(FetchFuzzReaders, MutatedLogsAndRadiotapRecordsAreReadWithoutHarm) {
    // A fixed seed, and plain remainders instead of a library distribution, give the same
    // mutations on every run, so a failing round can be repeated.
    std::mt19937 random(55);
    const auto frame = beacon(1000, 1);
    for (int round = 0; round < 4000; ++round) {
        const auto log = mutated(recordLog, random);
        RecorderProbes probes(log, {{Radio::capA, watchedAP}});
        // 62 frames, from a second before the recorder's start to well after its last line. Each
        // is mutated afresh from the same beacon, while the time passed beside it stays intact.
        for (double t = 999; t < 1030; t += 0.5) probes.observe(Radio::capA, mutated(frame, random), t);
        (void)recorderGaps(log);
        (void)LiveSession::fetchedStatuses(mutated(captureLog, random), 1000);
        (void)LiveSession::fetchedStatuses(log, -std::numeric_limits<double>::infinity());
        // The one result checked here: however the log's times were mangled, no stretch ends
        // before it starts. A NaN at either end would fail too.
        for (const auto& stretch : probes.deaf) EXPECT_LE(stretch.start, stretch.end);
    }
}

class FetchFuzz : public testing::RecordingFolderTest {};

TEST_F(FetchFuzz, MutatedListingsAndFilesAlwaysGiveAFetch) {
    std::mt19937 random(56);
    tk::PcapWriter writer;
    // From the seventeenth beacon on, the radiotap time runs 3 s ahead of the time given to the
    // writer: i = 16 is added at 1016 and carries 1019.
    for (int i = 0; i < 30; ++i) writer.add(1000 + i, beacon(1000 + i + (i > 15 ? 3 : 0), static_cast<std::uint16_t>(i)));
    const auto pcap = writer.bytes();
    int merged = 0, failed = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const auto folder = root_ / std::to_string(round);
        auto reservation = RecordingReservation::create(folder);
        std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
        for (const auto radio : allRadios) recorders[radio] = CaptureRecorder::init(reservation, radio, RecordingSync::none);

        const auto file = mutated(pcap, random);
        // Mutated in every third round only; in the others capB's file is intact beside a mutated
        // capA file.
        const auto part = round % 3 ? pcap : mutated(pcap, random);
        fetchtest::FakeSensor sensor;
        // Sizes and hashes are taken after the files were mutated, so a damaged capture still
        // agrees with its entry unless the listing's own mutation breaks it. Otherwise damaged
        // bytes could be turned away before anything parsed them.
        sensor.listing = mutated(fmt::format("record session=s state=ended reason=stop\n"
                                             "file session=s role=capA name=capA-1.pcap size={} sha256={}\n"
                                             "part session=s role=capB name=capB-2.pcap.part size={} sha256={}\n"
                                             "log session=s name=record.log size=1\nlog session=s name=capA.log size=1\n",
                                             file.size(), fetchtest::sha256(file), part.size(), fetchtest::sha256(part)),
                                 random);
        sensor.answer("capA-1.pcap", {{file}});
        sensor.answer("capB-2.pcap.part", {{part}});
        sensor.answer("record.log", {{mutated(recordLog, random)}});
        sensor.answer("capA.log", {{mutated(captureLog, random)}});
        ManualClock clock(5000);
        std::vector<double> pauses;
        const auto fetch = fetchtest::driven(clock, pauses, [&] {
            return LiveSession::fetchRecorder(sensor, "s", recorders, {{Radio::capA, 0}}, LiveSession::Watched{}, clock,
                                              0, false);
        });
        // Counted separately, so one fetch can add to both. The merge below runs either way, after
        // a failure too.
        merged += !fetch.radios.empty();
        failed += fetch.failure.has_value();
        SessionMetadata metadata;
        metadata.detachments = std::vector<SessionMetadata::Detachment>{SessionMetadata::Detachment::beginning(900, 1000)};
        std::int64_t run = 0;
        LiveSession::mergeFetched(fetch, metadata, recorders, run);

        for (const auto& written : sensor.written()) {
            // Exactly one folder below the temporary directory: a mutated name that brought a
            // slash into the path would change the depth. That folder must be gone by now.
            EXPECT_EQ(written.parent_path().parent_path(), fs::temp_directory_path()) << written;
            EXPECT_FALSE(fs::exists(written.parent_path())) << written;
        }
        // Each round has its own folder, so a stray entry belongs to this round; a subfolder would
        // show up here as an unexpected name.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            EXPECT_TRUE(name == "capA.pcap" || name == "capA.status" || name == "capB.pcap" || name == "capB.status" ||
                        name == ".veltrane-session")
                << name;
        }
    }
    // The mutations reach the merge as well as the failures.
    EXPECT_GT(merged, 20);
    // Without these two floors the test would still pass if every listing were refused at once, or
    // if no mutation did harm.
    EXPECT_GT(failed, 20);
}

} // namespace
} // namespace veltrane
