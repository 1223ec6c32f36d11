// A record whose time a damaged header put 20 years from the rest: the import and the replay leave
// it out and count it, and the session is judged over the minute it holds, not over decades. A real
// gap of days between two stretches keeps every record.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/PcapFile.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/Judging.hpp"
#include "hints/rules/RuleNames.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "ImportFixture.hpp"
#include "JoinedStretch.hpp"
#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Both addresses start with 02, the locally administered bit, so they belong to no vendor's
// hardware.
const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

constexpr double start = 1'700'000'000;
// 20 years of 365.25 days come to 631,152,000 s, far beyond the day that the shortfall message
// names as the limit.
constexpr double years20 = 20 * 365.25 * 86'400;

using Record = testing::TimedRecord;

// Binds the shared builder to this test's AP and client. With join false the stretch goes on
// without a new join, as the second half of the days-apart test needs.
std::vector<Record> stretch(double from, double seconds, bool join) {
    return testing::joinedStretch(ap, sta, from, seconds, join);
}

// Records go to the file in vector order, not in time order. A record moved 20 years on therefore
// keeps its place among its neighbours, as a damaged header would leave it.
void write(const std::vector<Record>& records, const fs::path& file) {
    PcapWriter pcap;
    for (const auto& record : records) pcap.add(record.time, record.bytes);
    pcap.writeFile(file);
}

// A minute of the client with the record at `position` (the last one when beyond) moved 20 years on:
// a beacon, so that a kept one would show a beacon gap of decades.
std::vector<Record> minuteWithOneRecordAt(std::size_t position) {
    // The bytes stay as they were and the vector keeps its size; the time alone changes. The
    // callers can thus expect records.size() - 1 to survive.
    auto records = stretch(start, 60, true);
    records[std::min(position, records.size() - 1)].time += years20;
    return records;
}

// Where the damaged record lies: among the others, or at the file's end.
const struct {
    const char* name;
    // The cast of -1 gives the largest size_t, which std::min in minuteWithOneRecordAt brings down
    // to the last index.
    std::size_t position;
} damaged[] = {{"middle", 601}, {"last", static_cast<std::size_t>(-1)}};

class TimeOutlierImport : public testing::ImportFixture {
protected:
    // Runs the whole import: write a pcap, take its inventory, reserve the directory folder/name
    // and import into it. The tests read the recording back from that directory, so the name must
    // differ between cases of one test.
    SessionMetadata import(const std::vector<Record>& records, const std::string& name) {
        write(records, folder / (name + ".pcap"));
        const auto file = CaptureFile::init(folder / (name + ".pcap"));
        const auto inventory = CaptureInventory::init(file);
        const TsharkDecoder decoder(*tshark, true);
        const auto reservation = RecordingReservation::create(folder / name);
        return CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{}, decoder);
    }

    // Analyzes a recording directory from the start with a new decoder, so nothing is carried over
    // from the import that may have written it.
    SessionAnalyzer replay(const fs::path& recording) {
        const TsharkDecoder decoder(*tshark, true);
        return analyzeRecording(ReplaySensorLink(recording), decoder, std::set<MACAddress>{sta}, std::nullopt,
                                EngineConfiguration{});
    }

    // The windows of the session lie within its minute, and no window finds a beacon loss.
    static void judgedOverTheMinute(const SessionAnalyzer& analyzer) {
        const auto configuration = HintConfiguration::defaults();
        const auto windows = HintEngine::judgedWindows(analyzer, configuration, false);
        // back() and front() below need at least one window. A failed ASSERT leaves this helper
        // alone, and the calling test goes on.
        ASSERT_FALSE(windows.empty());
        // The last window may end one windowStep past the minute, with 1 s to spare. If the moved
        // record counted, the end would lie about 631 million seconds later.
        EXPECT_LE(windows.back().end, start + 60 + configuration.windowStep + 1);
        EXPECT_GE(windows.front().start, start - 1);
        const auto facts = HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
        EXPECT_LT(facts.captureSpan, 61);
        const auto report = HintEngine::judgeSession(facts, analyzer, configuration, ClockModel{}, false);
        for (const auto& hint : report.hints) EXPECT_NE(hint.rule, RuleNames::beaconLoss) << hint.text;
    }
};

TEST_F(TimeOutlierImport, ARecordDated20YearsLaterIsLeftOutAndCounted) {
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        const auto records = minuteWithOneRecordAt(c.position);
        const auto metadata = import(records, c.name);
        ASSERT_TRUE(metadata.source);
        // One record is damaged and the rest are kept, so the two counts add up to what was
        // written. The cast comes before the subtraction, which keeps the arithmetic signed.
        EXPECT_EQ(metadata.source->damaged, 1);
        EXPECT_EQ(metadata.source->kept, static_cast<std::int64_t>(records.size()) - 1);
        ASSERT_TRUE(metadata.ended);
        EXPECT_LT(*metadata.ended - metadata.started, 61);
        // Reads the metadata back from disk and compares it whole, so a count that lived in the
        // returned object alone would fail here.
        EXPECT_EQ(SessionDirectory(folder / c.name).readMetadata(), metadata) << "the count is stored";
        EXPECT_EQ(PcapFile::read(folder / c.name / "capA.pcap").records.size(), records.size() - 1);
        judgedOverTheMinute(replay(folder / c.name));
    }
}

// Skips the import and writes the damaged capture straight into a recording as capA.pcap. The
// replay itself then has to find the record.
TEST_F(TimeOutlierImport, TheReplayOfARecordingLeavesTheDamagedRecordOutAndSaysSo) {
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        const auto records = minuteWithOneRecordAt(c.position);
        const auto recording = folder / c.name;
        fs::create_directories(recording);
        write(records, recording / "capA.pcap");
        const TsharkDecoder decoder(*tshark, true);
        const auto loaded = ReplayRecording::load(ReplaySensorLink(recording), decoder);
        EXPECT_EQ(loaded->frames.size(), records.size() - 1);
        const auto* shortfall = loaded->shortfall.find(Radio::capA);
        // find gives null for a radio without a shortfall, as the days-apart test expects, so this
        // must stop the test before the pointer is read.
        ASSERT_NE(shortfall, nullptr);
        EXPECT_EQ(shortfall->damaged, 1);
        EXPECT_EQ(RecordingShortfall::messages(*shortfall, Radio::capA),
                  std::vector<std::string>{"1 record on capA is dated more than a day from the records beside it, so "
                                           "it is left out as damaged"});
        judgedOverTheMinute(replay(recording));
    }
}

// The counterpart of the damaged cases: the jump of 259,200 s is also longer than a day, but the
// records on both sides of it have close neighbours in their own stretch.
TEST_F(TimeOutlierImport, TwoStretchesDaysApartKeepEveryRecord) {
    auto records = stretch(start, 30, true);
    // The temporary vector lives until the loop ends and is then dropped, so its records can be
    // moved out.
    for (auto& record : stretch(start + 3 * 86'400, 30, false)) records.push_back(std::move(record));
    const auto metadata = import(records, "apart");
    ASSERT_TRUE(metadata.source);
    EXPECT_EQ(metadata.source->damaged, 0);
    EXPECT_EQ(metadata.source->kept, static_cast<std::int64_t>(records.size()));
    ASSERT_TRUE(metadata.ended);
    // The session spans both stretches, about three days and 30 s; dropping either stretch would
    // bring it down to half a minute.
    EXPECT_GT(*metadata.ended - metadata.started, 3 * 86'400);

    const TsharkDecoder decoder(*tshark, true);
    const auto loaded = ReplayRecording::load(ReplaySensorLink(folder / "apart"), decoder);
    EXPECT_EQ(loaded->frames.size(), records.size());
    EXPECT_EQ(loaded->shortfall.find(Radio::capA), nullptr);
}

} // namespace
} // namespace veltrane
