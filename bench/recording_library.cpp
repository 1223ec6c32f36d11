// The recordings folder's index, its query and the sessions seen before over 10,000 recordings
// written by the store: a cold scan, an unchanged rescan, a two-word search, the filter choices
// and the seen-before search with and without its cache.

#include "library/RecordingLibrary.hpp"
#include "library/RecordingQuery.hpp"
#include "library/SeenBefore.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace veltrane;

namespace {

// Sets the size of the folder, the item counts behind the reported rates and the start time of the
// session searched for below, so they change together.
constexpr int recordings = 10'000;

// Addresses are 0x10 apart: AP 10 gets 0x0011223300a0 and AP 11 gets 0x0011223300b0.
MACAddress apAddress(int ap) { return MACAddress(0x0011'2233'0000ull + static_cast<std::uint64_t>(ap) * 0x10); }

// Everything follows from the index, so each run writes the same metadata. The different divisors
// keep the fields from repeating in step with one another.
SessionMetadata metadataOf(int index) {
    SessionMetadata m;
    // Recordings start a minute apart and last ten, so one overlaps the next nine.
    m.started = 1.7e9 + index * 60.0;
    m.ended = m.started + 600;
    SessionMetadata::Client client;
    // 5,000 clients over 10,000 recordings put each client in two of them: client 42 is in
    // recordings 42 and 5042.
    client.address = MACAddress(0x0200'0000'0000ull + static_cast<std::uint64_t>(index % 5000));
    m.clients.push_back(client);
    for (int t = 0; t < 40; ++t) {
        SessionMetadata::Tune tune;
        tune.time = m.started + t;
        tune.radio = t % 2 ? Radio::capB : Radio::capA;
        // Steps through eight channels, 5180 to 5320 MHz. As the radio alternates too, capA gets
        // 5180, 5220, 5260 and 5300, and capB the four in between.
        tune.primaryMHz = 5180 + 20 * (t % 8);
        tune.widthMHz = 80;
        // The first two tunes, one for each radio, are discovery, the other 38 serving.
        tune.reason = t < 2 ? SessionMetadata::Tune::Reason::discovery() : SessionMetadata::Tune::Reason::serving();
        m.tunes.push_back(tune);
    }
    for (const auto radio : {Radio::capA, Radio::capB}) {
        SessionMetadata::Capture capture;
        capture.radio = radio;
        m.captures.push_back(capture);
    }
    std::vector<SessionMetadata::AP> aps;
    for (int a = 0; a < 4; ++a) {
        SessionMetadata::AP ap;
        // Neighbouring recordings share APs and the numbers wrap at 200: recording 199 holds APs
        // 199, 0, 1 and 2. An AP is thus in four of every 200 recordings.
        ap.bssid = apAddress((index + a) % 200);
        ap.name = "AP-" + std::to_string((index + a) % 200);
        aps.push_back(ap);
    }
    m.aps = aps;
    m.findings = std::vector{RuleName("weakSignal"), RuleName(index % 2 ? "roamLoop" : "slowDHCP")};
    m.outcome = static_cast<Outcome>(index % 6);
    m.ssid = index % 3 ? "Office" : "Guest";
    m.site = "Site " + std::to_string(index % 7);
    m.label = "walk " + std::to_string(index);
    return m;
}

struct Folder {
    fs::path root;
    Folder() {
        char pattern[] = "/tmp/veltrane-bench-library-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        root = pattern;
        for (int i = 0; i < recordings; ++i) {
            auto reservation = RecordingReservation::create(root / ("session-" + std::to_string(i)));
            // The reservation is held until marker and metadata are written, and released last.
            reservation->writeMarker();
            SessionDirectory(reservation->directory()).writeMetadata(metadataOf(i));
            reservation->release();
        }
    }
    // A destructor that lets an exception out terminates the program, so the removal takes the
    // error_code overload and its result is dropped.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The first call writes the whole folder. Benchmarks reach it before their timed loops, so that
// cost stays out of the results.
const Folder& folder() {
    static const Folder made;
    return made;
}

// The lambda returns by value, so the list outlives the index that loaded it.
const std::vector<RecentRecording>& library() {
    static const auto list = [] {
        RecordingLibrary index;
        return index.load(folder().root);
    }();
    return list;
}

void BM_ColdScan(benchmark::State& state) {
    const auto& root = folder().root;
    for (auto _ : state) {
        // A fresh index per iteration carries nothing over from the last scan. Cold describes the
        // index and not the disk: the files may still be in the page cache.
        RecordingLibrary index;
        benchmark::DoNotOptimize(index.load(root));
    }
    state.SetItemsProcessed(state.iterations() * recordings);
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UnchangedRescan(benchmark::State& state) {
    const auto& root = folder().root;
    RecordingLibrary index;
    // Fills the index before the clock runs, so the timed loads find a folder they have already
    // seen.
    index.load(root);
    for (auto _ : state) benchmark::DoNotOptimize(index.load(root));
    // The first load accounts for one decode per recording. A higher count means that a timed load
    // decoded again and the figure is not that of an unchanged rescan.
    if (index.decodes() != recordings) state.SkipWithError("a rescan decoded");
    state.SetItemsProcessed(state.iterations() * recordings);
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond);

void BM_QueryMatches(benchmark::State& state) {
    const auto& list = library();
    RecordingQuery query;
    query.text = "office 0000:0a";
    for (auto _ : state) {
        int passed = 0;
        for (const auto& recording : list) passed += query.matches(recording);
        // Using the sum keeps the compiler from dropping the loop as dead code.
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * recordings);
}
BENCHMARK(BM_QueryMatches)->Unit(benchmark::kMillisecond);

void BM_Choices(benchmark::State& state) {
    const auto& list = library();
    for (auto _ : state) benchmark::DoNotOptimize(RecordingQuery::choices(list));
    // This further call comes after the timed loop and does not count in the result.
    state.counters["clients"] = static_cast<double>(RecordingQuery::choices(list).clients.size());
}
BENCHMARK(BM_Choices)->Unit(benchmark::kMillisecond);

// Asks for APs 10, 11 and 12 together with client 42. Recordings 9 and 10 of each run of 200 hold
// all three APs, while the client's recordings, 42 and 5042, hold APs 42 to 45, so the AP matches
// and the client matches are different recordings.
SeenBefore::Session threeAPSession() {
    SeenBefore::Session session;
    for (int a = 0; a < 3; ++a) {
        SessionMetadata::AP ap;
        ap.bssid = apAddress(10 + a);
        session.aps.push_back(ap);
    }
    session.addresses = {MACAddress(0x0200'0000'0000ull + 42)};
    session.ssid = "Office";
    // One minute after the last recording starts, so the whole list began before this session.
    session.started = 1.7e9 + recordings * 60.0;
    return session;
}

void BM_SeenBeforeFind(benchmark::State& state) {
    const auto& list = library();
    const auto session = threeAPSession();
    for (auto _ : state) benchmark::DoNotOptimize(SeenBefore::find(list, session));
}
BENCHMARK(BM_SeenBeforeFind)->Unit(benchmark::kMillisecond);

void BM_SeenBeforeCacheHit(benchmark::State& state) {
    const auto& list = library();
    const auto session = threeAPSession();
    SeenBeforeCache cache;
    // Does the one real search ahead of the timed loop.
    cache.seen(session, list);
    for (auto _ : state) benchmark::DoNotOptimize(cache.seen(session, list));
    // A count above one means that a timed call searched, so the result would not be that of a
    // cache hit.
    if (cache.finds() != 1) state.SkipWithError("the cache searched again");
}
BENCHMARK(BM_SeenBeforeCacheHit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
