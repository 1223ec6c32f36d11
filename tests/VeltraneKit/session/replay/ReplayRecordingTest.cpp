/*
 * Checks how a session folder is loaded into one recording, and how the spans in which the client
 * was away are worked out from it. The folder tests write capture, status, metadata and survey
 * files and load them with a decoder that returns frames given in advance, so a pcap file matters
 * only for what the load itself reads from it, such as a cut record. Times noted on the Mac clock
 * are moved to the sensor clock on the way in. A failed load throws, and the tests that bound its
 * memory and time run it in a child process that reports the error as text.
 */
#include "session/replay/ReplayPlayer.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "ReplayFolder.hpp"
#include "../../analysis/FrameBuilder.hpp"

#include "host/Error.hpp"
#include "host/RegularFile.hpp"
#include "kit/OutsideFiles.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <iostream>
#include <stop_token>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const MACAddress client = mac("02:00:00:00:00:c1");
const MACAddress ap = mac("02:00:00:00:0a:01");
const MACAddress referenceDevice = mac("02:00:00:00:00:e1");

Frame clientFrame(double time, std::int64_t number) {
    return FrameBuilder::data(ap, client, ap).time(time).number(number);
}

// The sensor clock runs 2 s ahead of the Mac's, so a time left on the Mac clock shows.
const std::string clock = R"({"measurements":[{"offset":2.0,"uncertainty":0.01,"measuredAt":0}]})";

// Puts the extra fields after the fixed ones. A field that is already there, such as "clients",
// then stands twice in the object and its later value counts, which is how a test replaces the
// client list.
std::string metadata(const std::string& fields) {
    return R"({"started":0,"configuration":{},"clients":[{"role":"client","address":"02:00:00:00:00:C1","linkAddresses":[]}],"clock":)" + clock +
           (fields.empty() ? "" : "," + fields) + "}";
}

// Reduces the frames to radio and frame number, which is enough to tell them apart when their
// order is compared.
std::vector<std::pair<Radio, std::int64_t>> order(const ReplayRecording& recording) {
    std::vector<std::pair<Radio, std::int64_t>> seen;
    for (const auto& f : recording.frames) seen.emplace_back(f.radio, f.frame.number);
    return seen;
}

} // namespace

// The key must be " run=" with its blank, so xrun=12 and a run= at the start of the line do not
// count. Reading stops at the first character that is not a digit, so 7x gives 7. The largest
// 64-bit value is still taken, and one more gives no run instead of wrapping round.
TEST(StatusRun, TakesTheDigitsAfterTheFirstBlankRun) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"stats ts=1 recv=2 run=12", 12},
        {"stats ts=1 run=12 run=13", 12},
        {"stats ts=1 run=7x", 7},
        {"stats ts=1 xrun=12", std::nullopt},
        {"stats ts=1 run=x", std::nullopt},
        {"stats ts=1 run=", std::nullopt},
        {"stats ts=1 run=9223372036854775807", 9223372036854775807},
        {"stats ts=1 run=9223372036854775808", std::nullopt},
        {"run=5", std::nullopt},
    };
    for (const auto& [line, run] : cases) EXPECT_EQ(statusRun(line), run) << line;
}

TEST_F(ReplayFolder, ARadioWithoutPcapIsLeftOutWithItsStatuses) {
    writePcap("capB.pcap", 2);
    write("capA.status", "start iface=capA insns=1\n");
    // Five lines make four statuses, as the blank one is skipped. The start line has no time and
    // none before it to borrow, while the warning has no time of its own and takes the 100.5 of
    // the stats line above it.
    write("capB.status", "start iface=capB insns=1 run=12\n\nstats ts=100.5 recv=3 drop=0 xrun=12\n"
                         "some warning run=x\nend ts=101 recv=4 run=13\n");
    GivenFrames decoder({{{clientFrame(1, 1), clientFrame(2, 2)}}});
    const auto recording = ReplayRecording::load(link(), decoder);
    // One call for one pcap file: capA has only a status file and is never decoded.
    EXPECT_EQ(decoder.calls(), 1u);
    EXPECT_EQ(order(*recording), (std::vector<std::pair<Radio, std::int64_t>>{{Radio::capB, 1}, {Radio::capB, 2}}));
    ASSERT_EQ(recording->statuses.size(), 4u);
    const std::vector<std::optional<double>> times{std::nullopt, 100.5, 100.5, 101};
    const std::vector<std::optional<std::int64_t>> runs{12, std::nullopt, std::nullopt, 13};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recording->statuses[k].radio, Radio::capB);
        EXPECT_EQ(recording->statuses[k].time, times[k]);
        EXPECT_EQ(recording->statuses[k].run, runs[k]);
    }
    // A line that is none of the known kinds is kept as a message with its text.
    EXPECT_TRUE(std::holds_alternative<CaptureStatus::Message>(recording->statuses[2].status.value));
    EXPECT_FALSE(recording->shortfall.contains(Radio::capB));
    EXPECT_EQ(recording->place, CapturePlace::client);
    EXPECT_FALSE(recording->referenceStarted);
}

TEST_F(ReplayFolder, FramesOfBothRadiosAreOrderedByTimeRadioAndNumber) {
    writePcap("capA.pcap", 1);
    writePcap("capB.pcap", 1);
    // The first output goes to capA and the second to capB. At time 5 the radio is compared before
    // the number, so capB's frame 1 comes after capA's frame 3.
    GivenFrames decoder({{{clientFrame(5, 3), clientFrame(5, 2), clientFrame(1, 1)}},
                         {{clientFrame(5, 1), clientFrame(0.5, 2)}}});
    const auto recording = ReplayRecording::load(link(), decoder);
    EXPECT_EQ(order(*recording), (std::vector<std::pair<Radio, std::int64_t>>{
                                     {Radio::capB, 2}, {Radio::capA, 1}, {Radio::capA, 2}, {Radio::capA, 3},
                                     {Radio::capB, 1}}));
    EXPECT_EQ(recording->start(), 0.5);
    EXPECT_EQ(recording->end(), 5);
}

TEST_F(ReplayFolder, ACutRecordAndUnreadableLinesMakeAShortfall) {
    // Three whole records followed by 7 stray bytes, which the load reports as a cut instead of
    // failing.
    writePcap("capA.pcap", 3, 7);
    writePcap("capB.pcap", 2);
    // The 2 is the number of decoder output lines that could not be read. It ends up in the same
    // shortfall as the cut.
    GivenFrames decoder({GivenFrames::Output{{}, 2}, GivenFrames::Output{}});
    const auto recording = ReplayRecording::load(link(), decoder);
    const auto* shortfall = recording->shortfall.find(Radio::capA);
    ASSERT_NE(shortfall, nullptr);
    EXPECT_EQ(shortfall->cut, (PcapCut{"capA.pcap", 3, 7}));
    EXPECT_EQ(shortfall->unreadableLines, 2);
    EXPECT_EQ(RecordingShortfall::messages(*shortfall, Radio::capA).front(),
              "capA.pcap is cut short: 3 records read, the 7 bytes after them left out");
    EXPECT_FALSE(recording->shortfall.contains(Radio::capB));
    // The analyzer has the shortfall as soon as the player is constructed; nothing needs to be
    // played.
    ReplayPlayer player(recording, std::set<MACAddress>{client}, std::nullopt);
    EXPECT_EQ(player.analyzer().shortfall, recording->shortfall);
}

// A time that carries a "pi" value is already on the sensor clock and is taken as it stands; any
// other is moved by the offset of 2 s. So the search lost at 30 becomes 32, while the one with a
// pi part keeps 1 and 2 and its 9 and 10 are ignored. Searches, sleeps, detachments and deaf
// stretches come out sorted by time, though the metadata lists them out of order.
TEST_F(ReplayFolder, MetadataTimesMoveToTheSensorClock) {
    writePcap("capA.pcap", 1);
    write("session.json", metadata(R"(
        "ended": 500,
        "captures": [{"radio":"capA","kind":"focus","filter":"ether host x and type data and (wlan[4] & 1) = 1","started":1}],
        "searches": [{"lost":30,"started":31,"found":40,"bssid":"02:00:00:00:0A:01","ended":41},
                     {"lost":9,"started":10,"pi":{"lost":1,"started":2},"followed":true}],
        "sleeps": [{"start":60,"end":70},{"start":20,"end":25}],
        "detachments": [{"start":600,"piStart":700},{"start":100,"piStart":102},{"start":80,"piStart":90,"piEnd":95}],
        "deafRadios": [{"radio":"capB","start":200,"end":210,"serving":true},
                       {"radio":"capA","start":1,"end":2,"serving":false,"pi":{"start":150,"end":160}},
                       {"radio":"capA","start":1,"end":2}],
        "place": "unknown",
        "clients": [{"role":"client","address":"02:00:00:00:00:C1","linkAddresses":[]},
                    {"role":"reference","address":"02:00:00:00:00:E1","linkAddresses":[],
                     "addresses":[{"address":"02:00:00:00:00:E2","time":50},
                                  {"address":"02:00:00:00:00:E3","time":10,"pi":5}]}]
    )"));
    // The line that is not JSON is skipped. Survey times are on the sensor clock already and stay
    // unshifted. The scans are sorted by time, and the two at 9 keep their order in the file.
    write("survey.jsonl", "{\"frequency\":5180,\"scan\":1,\"time\":9}\nnot json\n"
                          "{\"frequency\":2412,\"scan\":1,\"time\":3}\n{\"frequency\":5200,\"scan\":2,\"time\":9}\n");
    GivenFrames decoder({GivenFrames::Output{}});
    const auto recording = ReplayRecording::load(link(), decoder);
    using Search = SessionAnalyzer::ClientSearch;
    EXPECT_EQ(recording->searches, (std::vector<Search>{{1, 2, std::nullopt, std::nullopt, true},
                                                        {32, 33, 42, ap, false}}));
    EXPECT_EQ(recording->sleeps, (std::vector<TimeWindow>{{22, 27}, {62, 72}}));
    // Without piEnd a detachment ends at the session's end on the sensor clock, never before it began.
    EXPECT_EQ(recording->detachments, (std::vector<TimeWindow>{{90, 95}, {102, 502}, {700, 700}}));
    using Deaf = SessionAnalyzer::DeafStretch;
    // The third entry does not say whether the radio was serving and is left out. The second uses
    // its pi times, 150 to 160, not 1 to 2.
    EXPECT_EQ(recording->deaf, (std::vector<Deaf>{{Radio::capA, {150, 160}, false}, {Radio::capB, {202, 212}, true}}));
    // Follows from the capture's filter, which also lets through data frames whose receiver
    // address has the group bit set.
    EXPECT_TRUE(recording->groupDataCaptured);
    EXPECT_EQ(recording->place, CapturePlace::unknown);
    EXPECT_EQ(recording->referenceStarted, referenceDevice);
    // These stay in the order of the metadata, not of time: 50 is moved to 52, and the second
    // takes its pi time of 5.
    EXPECT_EQ(recording->referenceAddresses, (std::vector<ReferenceAddress>{{52, mac("02:00:00:00:00:E2")},
                                                                            {5, mac("02:00:00:00:00:E3")}}));
    std::vector<std::pair<int, double>> survey;
    for (const auto& scan : recording->survey) survey.emplace_back(scan.frequency, scan.time);
    EXPECT_EQ(survey, (std::vector<std::pair<int, double>>{{2412, 3}, {5180, 9}, {5200, 9}}));
}

TEST_F(ReplayFolder, LoadFailsWithTheFirstError) {
    writePcap("capA.pcap", 1);
    {
        // The outer object is never closed, so the text is not JSON at all.
        write("session.json", "{\"clients\":[]");
        GivenFrames decoder({GivenFrames::Output{}});
        EXPECT_THROW(ReplayRecording::load(link(), decoder), JSONDecodingError);
    }
    {
        // Valid JSON this time, but the sleep lacks its end.
        write("session.json", metadata(R"("sleeps":[{"start":1}])"));
        GivenFrames decoder({GivenFrames::Output{}});
        EXPECT_THROW(ReplayRecording::load(link(), decoder), JSONDecodingError);
    }
    {
        // The session.json of the block above still lacks that end, so this also shows that a
        // decoder's error is told ahead of one in the metadata.
        GivenFrames decoder({{{clientFrame(1, 1)}, 0, std::make_exception_ptr(DecodeError::tsharkFailed(1, "bad"))}});
        EXPECT_THROW(ReplayRecording::load(link(), decoder), DecodeError);
    }
    {
        // The radios decode at once; when both fail, the first radio's error is the one told.
        writePcap("capB.pcap", 1);
        // Repeated because the two decodes race: one run could name capA merely because it failed
        // first.
        for (int run = 0; run < 20; ++run) {
            GivenFrames decoder({{{}, 0, std::make_exception_ptr(DecodeError::tsharkFailed(1, "capA broke"))},
                                 {{}, 0, std::make_exception_ptr(DecodeError::tsharkFailed(1, "capB broke"))}});
            try {
                ReplayRecording::load(link(), decoder);
                ADD_FAILURE() << "no error";
            } catch (const DecodeError& error) {
                EXPECT_NE(std::string(error.what()).find("capA broke"), std::string::npos) << error.what();
            }
        }
        // The next block gives its decoder a single output, so only one radio may be left.
        std::filesystem::remove(folder / "capB.pcap");
    }
    {
        std::stop_source stop;
        // The stop comes before the load begins, so the load must end without calling the decoder
        // even once.
        stop.request_stop();
        GivenFrames decoder({GivenFrames::Output{}});
        EXPECT_THROW(ReplayRecording::load(link(), decoder, stop.get_token()), CancellationError);
        EXPECT_EQ(decoder.calls(), 0u);
    }
}

// Whatever stands in the place of a file the load reads, it neither waits for it nor reads it into
// memory: the load fails at once with the error that names the file. Each row in a child of its
// own, under a cap on its memory and a time limit.
TEST_F(ReplayFolder, AnythingButARegularFileFailsTheLoadAtOnce) {
    const std::pair<const char*, FileKind> files[] = {{"capA.status", FileKind::statusFile},
                                                      {"session.json", FileKind::sessionRecord},
                                                      {"survey.jsonl", FileKind::surveyFile},
                                                      {"capA.pcap", FileKind::captureFile}};
    for (const auto& [file, kind] : files) {
        // The flag is false for a kind whose size limit equals that of a capture file, and true
        // for the others.
        for (const auto& outside : testkit::outsideFiles(kind.largest != FileKind::captureFile.largest)) {
            SCOPED_TRACE(std::string(file) + " is " + outside.name);
            // Each row starts from a folder in which all four files are readable, so only the one
            // replaced below can make the load fail.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            writePcap("capA.pcap", 2);
            write("capA.status", "stats ts=1.5 written=3\n");
            write("session.json", metadata(""));
            write("survey.jsonl", "");
            // The path must be free before something else can be put there.
            std::filesystem::remove(folder / file);
            // A non-empty answer says why this kind of thing could not be made here. The row is
            // then reported as skipped, not failed.
            if (const auto why = outside.make(folder / file, kind.largest); !why.empty()) {
                std::cout << "[ skipped  ] " << outside.name << ": " << why << "\n";
                continue;
            }
            const auto told = testkit::inBoundedChild([&] {
                GivenFrames decoder({{{clientFrame(1, 1)}, 0, nullptr}});
                return testkit::fileErrorOf([&] { ReplayRecording::load(link(), decoder); });
            });
            testkit::expectRefused(told, outside, folder / file);
        }
    }
}

// The replay reads a radio's status file twice, as statuses and as their runs: 64 MiB of
// one-character lines, a status value and a run each, once took gigabytes. The load is refused
// naming the file, in a child whose address space may grow 256 MiB past this process's.
TEST_F(ReplayFolder, AStatusFileOfOneCharacterLinesFailsTheLoadNamingIt) {
    writePcap("capA.pcap", 2);
    write("session.json", metadata(""));
    {
        // The block ends the string's life before the child starts, because the child's limit is
        // counted from what this process holds.
        std::string text;
        // Two bytes a line make 33,554,432 lines. Reserving the full size first avoids copying the
        // text as it grows.
        text.reserve(std::size_t{64} << 20);
        while (text.size() < (std::size_t{64} << 20)) text += "x\n";
        write("capA.status", text);
    }
    const auto told = testkit::inBoundedChild(
        [&] {
            GivenFrames decoder({{{clientFrame(1, 1)}, 0, nullptr}});
            return testkit::fileErrorOf([&] { ReplayRecording::load(link(), decoder); });
        },
        std::chrono::seconds(20), std::uintmax_t{256} << 20);
    // Checked first: a child that was stopped by its limits has no error text to look at.
    ASSERT_TRUE(told.returned) << told.text();
    EXPECT_NE(told.said.find((folder / "capA.status").string()), std::string::npos) << told.said;
    EXPECT_NE(told.said.find("too large to read here"), std::string::npos) << told.said;
}

// The detachment runs from 100 to 300 and the minimum is 60 s. Frames at 180 and 200 cut it into
// stretches of 80, 20 and 100 s, so the first and last are away spans and the middle one is too
// short.
TEST(ReplayRecording, AwaySpansAreTheGapsOfAtLeastTheMinimumInsideADetachment) {
    struct Case {
        std::string name;
        std::vector<double> clientFrames;
        std::vector<TimeWindow> spans;
    };
    const std::vector<Case> cases{
        {"frames at 180 and 200", {180, 200}, {{100, 180}, {200, 300}}},
        {"a gap of exactly 60 s counts", {150, 170}, {{170, 300}}},
        {"no client frame", {}, {{100, 300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RadioFrame> frames;
        std::int64_t number = 0;
        for (const double t : c.clientFrames) frames.push_back({Radio::capA, clientFrame(t, ++number)});
        // A frame of another station in the gap does not end it.
        frames.push_back({Radio::capB, FrameBuilder::data(client, ap, ap).time(120).number(1)});
        const auto recording = ReplayRecording::init(std::move(frames), {}, {}, {}, {{100, 300}}, {});
        EXPECT_EQ(recording->awaySpans(std::set<MACAddress>{client}, 60), c.spans);
        // Without client addresses no frame can be told to be the client's, so the result is empty
        // instead of the whole detachment.
        EXPECT_TRUE(recording->awaySpans(std::nullopt, 60).empty());
        EXPECT_TRUE(recording->awaySpans(std::set<MACAddress>{}, 60).empty());
    }
}
