// The merge of the sensor recorder's fetched files: 2 x 250,000 frames, every other one already in
// the session, with the recorder's probes watching one radio. BM_AppendFetchedAlone is the
// recorder's own merge without an observer, BM_MergeWithProbes the same files with the fetch's
// observer feeding the probes on capA (the figure to hold within 1.2 times the first), and
// BM_FetchRecorder the whole fetch over a link that copies the files.

#include "live/runner/LiveSession.hpp"
#include "host/Clock.hpp"
#include "kit/TestKit.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"
#include "sensor/SensorLink.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using namespace veltrane;

namespace {

// Every rate below is counted as twice this number for each iteration, which holds only while
// allRadios has two entries.
constexpr int framesPerRadio = 250'000;
const auto watchedAP = tk::mac("02:aa:00:00:00:01");
const auto station = tk::mac("02:bb:00:00:00:02");

// One radio's fetched file and the half of it the session holds: beacons of the watched AP and
// data frames, ten a millisecond apart, with a silence and a probe every 5,000 frames.
struct RadioFiles {
    fs::path file;
    // The already held half is kept in two forms: this file, which BM_FetchRecorder loads into the
    // recorders, and the set `known`, which the other two benchmarks pass to appendFetched. Both
    // are filled from the same bytes, so they describe the same frames.
    fs::path knownFile;
    KnownFrames known;
    std::int64_t size = 0;
};

struct Fixture {
    fs::path folder;
    std::map<Radio, RadioFiles> radios;
    std::string recordLog;

    Fixture() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/veltrane-bench-fetch-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        folder = pattern;
        for (const auto radio : allRadios) {
            auto& files = radios[radio];
            files.file = folder / fmt::format("{}-1.pcap", rawValue(radio));
            files.knownFile = folder / fmt::format("{}-known.pcap", rawValue(radio));
            tk::PcapWriter fetched, known;
            for (int i = 0; i < framesPerRadio; ++i) {
                // A second's silence ahead of every 5,000th frame, over which the AP's clock runs on.
                const double time = 1000 + i * 0.001 + (i / 5000) * 1.0;
                // The extra two seconds per block make the AP's clock run further than the capture
                // time over a silence. From frame 4999 to 5000 the time goes from 1004.999 to
                // 1006.000, a step of 1.001 s, while the TSF goes from 1004.999 to 1008.000 s, a
                // step of 3.001 s.
                const auto tsf = static_cast<std::uint64_t>((time + (i / 5000) * 2.0) * 1e6);
                const auto radiotap = tk::Radiotap().tsft(tsf).channel(5180).antennaSignal(-50);
                // Every fourth frame is a beacon, so all beacons have even numbers and fall into
                // the known half. The odd frames, which only the fetched file has, are all data
                // frames. The TSF differs from frame to frame, so no two frames of a radio have
                // equal bytes.
                const auto bytes = i % 4 == 0 ? tk::packet(radiotap, tk::beacon(watchedAP, {tk::ssid("Lab")})
                                                                         .seq(static_cast<std::uint16_t>(i)))
                                              : tk::packet(radiotap, tk::data(tk::Direction::fromAP, station, watchedAP,
                                                                              std::string(120 + i % 400, 'x'))
                                                                         .seq(static_cast<std::uint16_t>(i)));
                fetched.add(time, bytes);
                if (i % 2 == 0) {
                    files.known.insert(bytes);
                    known.add(time, bytes);
                }
                // The probe falls in the middle of the silence: after frame 4999 at 1004.999 it is
                // logged at 1005.499, and the next frame comes at 1006.000. That gives 50 probes,
                // the last of them with no frame after it.
                if (radio == Radio::capA && i % 5000 == 4999)
                    recordLog += fmt::format("deaf role=capA state=probe ts={:.3f}\n", time + 0.5);
            }
            fetched.writeFile(files.file);
            known.writeFile(files.knownFile);
            // The size is taken once the file is written, because the listing in BM_FetchRecorder
            // announces it.
            files.size = static_cast<std::int64_t>(fs::file_size(files.file));
        }
    }
    ~Fixture() { fs::remove_all(folder); }
};

// Built at the first call and shared by all three benchmarks. Each calls it ahead of its loop, so
// writing the files is not timed.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Empties the folder before reserving it again, so that no iteration meets the recordings of the
// one before. `where` must be a folder of its own: the callers pass "rec" beside the fixture's
// files, which have to survive.
std::map<Radio, std::shared_ptr<CaptureRecorder>> freshRecorders(const fs::path& where) {
    std::error_code ignored;
    fs::remove_all(where, ignored);
    const auto reservation = RecordingReservation::create(where);
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
    for (const auto radio : allRadios) recorders[radio] = CaptureRecorder::init(reservation, radio, RecordingSync::none);
    return recorders;
}

void BM_AppendFetchedAlone(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto recorders = freshRecorders(f.folder / "rec");
        state.ResumeTiming();
        for (const auto radio : allRadios)
            benchmark::DoNotOptimize(recorders[radio]->appendFetched(f.radios[radio].file, f.radios[radio].known));
    }
    state.SetItemsProcessed(state.iterations() * 2 * framesPerRadio);
}
// Wall-clock time includes waiting for the disk, which CPU time would leave out. The count is
// fixed at five, so the library does not search for one.
BENCHMARK(BM_AppendFetchedAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MergeWithProbes(benchmark::State& state) {
    auto& f = fixture();
    std::size_t deaf = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto recorders = freshRecorders(f.folder / "rec");
        state.ResumeTiming();
        // Built anew in each iteration and inside the timed part, so reading the log counts
        // towards the merge's cost.
        RecorderProbes probes(f.recordLog, {{Radio::capA, watchedAP}});
        for (const auto radio : allRadios) {
            // Stays empty for a radio without probes, whose merge then runs as in
            // BM_AppendFetchedAlone. The log names capA alone.
            CaptureRecorder::Observer observer;
            if (probes.hasProbes(radio))
                observer = [&probes, radio](std::int64_t nanoseconds, std::int64_t, std::string_view bytes) {
                    // The recorder hands over nanoseconds, while the log's ts is in seconds:
                    // 1004999000000 becomes 1004.999.
                    probes.observe(radio, bytes, static_cast<double>(nanoseconds) / 1e9);
                };
            benchmark::DoNotOptimize(recorders[radio]->appendFetched(f.radios[radio].file, f.radios[radio].known, observer));
        }
        // Overwritten and not summed, so the counter shows the last iteration's number, whatever
        // the iteration count.
        deaf = probes.deaf.size();
    }
    state.counters["deaf"] = static_cast<double>(deaf);
    state.SetItemsProcessed(state.iterations() * 2 * framesPerRadio);
}
BENCHMARK(BM_MergeWithProbes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Hands out the fixture's files as the sensor would, with the listing's size and hash.
class CopyingLink final : public SensorLink {
public:
    std::string listing;
    std::map<std::string, fs::path> files;
    std::map<std::string, std::string> hashes;

    using SensorLink::run;
    // Only the request for the list gets the listing; every other command is answered with an
    // empty text.
    std::string run(const SensorCommand& command, std::stop_token) const override {
        return std::holds_alternative<SensorCommand::RecordList>(command.value) ? listing : "";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    SensorDownload fetch(const SensorCommand& command, const fs::path& file, std::stop_token,
                         std::uint64_t) const override {
        // std::get throws for any command but RecordFetch, and at() for a name not in `files`, so
        // each name in the listing needs its entry there.
        const auto& name = std::get<SensorCommand::RecordFetch>(command.value).fileName;
        const auto& source = files.at(name);
        fs::copy_file(source, file, fs::copy_options::overwrite_existing);
        return {static_cast<std::int64_t>(fs::file_size(file)), hashes.count(name) ? hashes.at(name) : ""};
    }
};

void BM_FetchRecorder(benchmark::State& state) {
    auto& f = fixture();
    const auto logFile = f.folder / "record.log";
    // The temporary stream is closed at the end of this statement, so the log is complete on disk
    // before the link copies it.
    std::ofstream(logFile) << f.recordLog;
    CopyingLink link;
    link.listing = fmt::format("record session=s state=ended reason=stop\nlog session=s name=record.log size={}\n",
                               f.recordLog.size());
    link.files["record.log"] = logFile;
    for (const auto radio : allRadios) {
        const auto name = f.radios[radio].file.filename().string();
        // The same name goes into the listing and, below, into `files` as the key under which
        // fetch looks it up.
        link.listing += fmt::format("file session=s role={} name={} size={}\n", rawValue(radio), name, f.radios[radio].size);
        link.files[name] = f.radios[radio].file;
    }
    const LiveSession::Watched watched(
        std::vector<SessionMetadata::Detachment::WatchedBSS>{{Radio::capA, watchedAP, true}});
    // Stands well after the last frame, at 1298.999, and the last probe, at 1299.499.
    const ManualClock clock(5000);
    for (auto _ : state) {
        state.PauseTiming();
        auto recorders = freshRecorders(f.folder / "rec");
        // fetchRecorder is given no set of known frames, so the recorders themselves must already
        // hold the known half. It is loaded while the timer is paused, into empty recorders, hence
        // the empty set.
        for (const auto radio : allRadios) recorders[radio]->appendFetched(f.radios[radio].knownFile, {});
        const std::map<Radio, std::uint64_t> positions{{Radio::capA, 0}, {Radio::capB, 0}};
        state.ResumeTiming();
        const auto fetch = LiveSession::fetchRecorder(link, "s", recorders, positions, watched, clock, 0, false);
        // A fetch that reports no failure but did not bring both radios counts as an error too,
        // since its time would stand for less work.
        if (fetch.failure || fetch.radios.size() != 2) state.SkipWithError(fetch.failure.value_or("nothing merged").c_str());
    }
    state.SetItemsProcessed(state.iterations() * 2 * framesPerRadio);
}
BENCHMARK(BM_FetchRecorder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
