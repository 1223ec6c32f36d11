// A recorded session folder read back and played: the two radios' captures of the session
// analyzer's own end-to-end story, written as classic pcap files (capA's ending in a cut record)
// with status files, session.json and a survey, decoded by the pinned tshark through the replay
// link. The player must reach the state of an analyzer fed the same frames through the reorder
// buffer with the same side inputs.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/ReorderBuffer.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "session/replay/ServingLink.hpp"

#include "kit/Processes.hpp"
#include "kit/TestKit.hpp"

#include "RecordedSession.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <map>

#include <stdlib.h>
#include <unistd.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
namespace fs = std::filesystem;
using namespace recordedsession;


// What the two ways of feeding must agree on.
void expectSameState(const SessionAnalyzer& a, const SessionAnalyzer& b) {
    EXPECT_TRUE(a.frames == b.frames);
    EXPECT_TRUE(a.table == b.table);
    EXPECT_TRUE(a.served == b.served);
    EXPECT_TRUE(a.anomalies == b.anomalies);
    EXPECT_TRUE(a.switches == b.switches);
    EXPECT_TRUE(a.clientRoams == b.clientRoams);
    EXPECT_TRUE(a.referenceRoams == b.referenceRoams);
    // Client and reference are dereferenced unchecked, so both analyzers must have been built with
    // a set of client addresses and one of reference addresses.
    EXPECT_TRUE(a.client->events() == b.client->events());
    EXPECT_TRUE(a.client->connection() == b.client->connection());
    EXPECT_TRUE(a.reference->events() == b.reference->events());
    EXPECT_EQ(a.reference->clientAddresses(), b.reference->clientAddresses());
    EXPECT_TRUE(a.searches == b.searches);
    EXPECT_TRUE(a.sleeps == b.sleeps);
    EXPECT_TRUE(a.away == b.away);
    EXPECT_TRUE(a.deaf == b.deaf);
    EXPECT_EQ(a.captureStats(), b.captureStats());
    EXPECT_TRUE(a.captureStarts == b.captureStarts);
    // Compares the surveys' contents, not where they are held; both analyzers need a survey by
    // now, or this dereferences nothing.
    EXPECT_TRUE(*a.survey == *b.survey);
    EXPECT_EQ(a.shortfall, b.shortfall);
}

// Gives each test its own temporary folder, which TearDown removes with everything the test wrote.
class RecordingReplay : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/veltrane-replay-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const std::string& name, const std::string& bytes) { tk::writeFile(folder / name, bytes); }
    fs::path folder;
};

TEST_F(RecordingReplay, APlayedFolderReachesTheLiveSessionsState) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto bytesA = captureA();
    const auto bytesB = captureB();
    // Half a record header after the last whole record, as a capture cut by a crash leaves it.
    write("capA.pcap", bytesA + std::string(9, '\x05'));
    write("capB.pcap", bytesB);
    // Kept as single lines because the same text is used twice: written to the status files here
    // and parsed for the live analyzer below.
    const std::string startA = "start iface=capA insns=12 kernel_filter=yes run=1";
    const std::string statsA = "stats ts=" + at(5) + " recv=52 drop=0 ifdrop=0 written=52 run=1";
    const std::string startB = "start iface=capB insns=12 kernel_filter=yes run=1";
    const std::string statsB = "stats ts=" + at(5) + " recv=6 drop=1 ifdrop=0 written=5 run=1";
    write("capA.status", startA + "\n" + statsA + "\n");
    write("capB.status", startB + "\n" + statsB + "\n");
    write("session.json", sessionJSON());
    // The middle line is broken JSON and must be skipped without losing the scan after it. The
    // scans stand in the file with the later time first.
    write("survey.jsonl", R"({"frequency":5180,"scan":1,"time":)" + at(3) + "}\n{\"frequency\":\n" +
                              R"({"frequency":2412,"scan":2,"time":)" + at(1) + "}\n");

    const std::set<MACAddress> clients{client};
    const std::set<MACAddress> references{referenceDevice};
    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    // 52 whole records of capA and 5 of capB; the nine stray bytes at capA's end must not add a
    // frame.
    ASSERT_EQ(recording->frames.size(), 57u);
    ReplayPlayer player(recording, clients, references);
    player.finish();
    ASSERT_TRUE(player.atEnd());
    const auto& played = player.analyzer();

    // The live way: frames through the reorder buffer, side inputs when their time came.
    SessionAnalyzer live(clients, references);
    // Copied, because the live side has no file that could be cut. Its comparison in
    // expectSameState therefore proves nothing; the shortfall itself is checked further down.
    live.shortfall = recording->shortfall;
    live.addStatus(CaptureStatus::parse(startA), Radio::capA, 1);
    live.addStatus(CaptureStatus::parse(startB), Radio::capB, 1);
    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    // Adding a frame may release none, one or several earlier ones, so whatever comes back is
    // passed on at once, in the order given.
    const auto feed = [&](const std::vector<RadioFrame>& released) {
        for (const auto& out : released) live.add(out.frame, out.radio);
    };
    // Decoded from the bytes without the stray tail, so both ways start from the same whole
    // records.
    const auto framesA = decode(*tshark, bytesA);
    const auto framesB = decode(*tshark, bytesB);
    for (const auto& f : framesA) feed(buffer.add({Radio::capA, f}));
    for (const auto& f : framesB) feed(buffer.add({Radio::capB, f}));
    // Frames the buffer still holds come out here; without this step the live analyzer would lack
    // them and the frame comparison would fail.
    feed(buffer.drain());
    live.addSurveyScan(recording->survey[0]);
    live.addSurveyScan(recording->survey[1]);
    live.addStatus(CaptureStatus::parse(statsA), Radio::capA, 1);
    live.addStatus(CaptureStatus::parse(statsB), Radio::capB, 1);
    // The times are on the sensor's clock. session.json has them on the Mac's, 0.25 s behind: the
    // loss is written as t0 + 4.75, and the replay must add the offset to arrive at t0 + 5.
    SessionAnalyzer::ClientSearch search{t0 + 5, t0 + 6, std::nullopt, std::nullopt, false};
    live.addSearch(search);
    search.found = t0 + 8;
    search.bssid = ap2;
    // The same search again, now with its end. It must complete the entry added before and not
    // make a second one; the played side is checked for exactly one search below.
    live.addSearch(search);
    live.addSleep(t0 + 20, t0 + 30);
    // Matches the piStart and piEnd of the detachment, which session.json already gives in sensor
    // time, so no offset applies.
    live.addAway(t0 + 4.6, t0 + 100);
    // The span comes from the nested pi object (40 to 50), not from the outer start and end of 1
    // and 2.
    live.addDeaf(Radio::capB, false, t0 + 40, t0 + 50);
    live.addReferenceAddress(tk::mac("02:cc:dd:ee:00:98"));
    expectSameState(played, live);

    const auto* cut = recording->shortfall.find(Radio::capA);
    ASSERT_NE(cut, nullptr);
    // 52 whole records were read before the cut, and 9 bytes were left over.
    EXPECT_EQ(cut->cut, (PcapCut{"capA.pcap", 52, 9}));
    EXPECT_FALSE(recording->shortfall.contains(Radio::capB));
    ASSERT_EQ(recording->statuses.size(), 4u);
    EXPECT_EQ(recording->statuses[2].run, 1);
    ASSERT_EQ(played.searches.size(), 1u);
    // A tolerance is needed because the time was written with six decimals and then shifted by the
    // clock offset.
    EXPECT_NEAR(*played.searches[0].found - t0, 8, 1e-6);
    ASSERT_EQ(player.awaySpans.size(), 1u);
    EXPECT_NEAR(player.awaySpans[0].start - t0, 4.6, 1e-6);
    EXPECT_EQ(played.survey->scans.size(), 2u);
    EXPECT_EQ(played.anomalies.size(), 2u);
    EXPECT_EQ(played.clientRoams.allRoams().size(), 1u);
    EXPECT_TRUE(played.reference->clientAddresses().contains(tk::mac("02:cc:dd:ee:00:98")));

    nlohmann::json json = nlohmann::json::parse(sessionJSON());
    const auto metadata = json.get<SessionMetadata>();
    const auto links = ServingLink::derive(played, &metadata);
    // The story contains a roam, yet one link must remain: the one to the AP that the search
    // found.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].bssid, ap2);
    EXPECT_EQ(links[0].ssid, "veltrane-session");
    EXPECT_EQ(links[0].radio, Radio::capA);
}

// tshark behind a pcap stream that delivers the file's bytes and then stays open, so the decode
// of the radio never ends by itself.
class NeverEndingInput final : public FrameDecoder {
public:
    explicit NeverEndingInput(std::string tshark) : decoder_(std::move(tshark), true) {}
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const override {
        Channel<std::string> held;
        // Passes the chunks on but does not call finish() on the held channel, so tshark keeps
        // waiting for more input. The thread is detached because nobody waits for it; it ends when
        // the source runs dry or a channel call throws.
        std::thread([pcap, feed = held.sender()] {
            // An exception leaving a thread's function would terminate the whole test program, so
            // a closed or cancelled channel simply ends the loop.
            try {
                while (auto chunk = pcap.receive()) feed.send(std::move(*chunk));
            } catch (...) {
            }
        }).detach();
        return decoder_.decodeFrames(held, std::move(unreadable));
    }

private:
    TsharkDecoder decoder_;
};

TEST_F(RecordingReplay, ACancelledLoadReturnsPromptlyAndEndsTshark) {
    using namespace std::chrono_literals;
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // The waits below take any child process for tshark, so a leftover one would make the
    // cancellation come too early and the final check fail.
    ASSERT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
    write("capA.pcap", captureA());
    const ReplaySensorLink link(folder);
    const NeverEndingInput decoder(*tshark);
    std::stop_source stop;
    // Waits until tshark is running, so that the stop hits a load in progress. After 20 s it asks
    // for the stop even without a child, since the load might otherwise block for good.
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (tk::childProcesses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    // Taken before the load begins, so the 15 s limit also covers tshark's start and the 200 ms
    // pause, not just the reaction to the stop.
    const auto asked = std::chrono::steady_clock::now();
    // EXPECT and not ASSERT: a return from here would destroy the canceller while still joinable,
    // which terminates the program.
    EXPECT_THROW(ReplayRecording::load(link, decoder, stop.get_token()), CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
    // The process may need a moment to go after the load has thrown, so its end is polled for up
    // to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!tk::childProcesses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(tk::childProcesses().empty()) << "tshark outlived the cancelled load";
    Reaper::shared().drain();
}

TEST_F(RecordingReplay, ACaptureCutAnywhereLoadsOrFailsCleanly) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto bytes = captureA();
    const TsharkDecoder decoder(*tshark, true);
    // A pcap file header takes 24 bytes and a record header 16. So 10 ends inside the file header,
    // 24 is a header with no records, 30 leaves 6 bytes of the first record header, and size - 1
    // takes one byte from the last record.
    for (const std::size_t length : {std::size_t{0}, std::size_t{10}, std::size_t{24}, std::size_t{30}, bytes.size() / 2,
                                     bytes.size() - 1}) {
        SCOPED_TRACE(length);
        write("capA.pcap", bytes.substr(0, length));
        const ReplaySensorLink link(folder);
        try {
            const auto recording = ReplayRecording::load(link, decoder);
            // An empty file is a radio that recorded nothing; a part of a header is damage.
            EXPECT_TRUE(length == 0 || length >= 24u) << "a file without a whole header loaded";
            const auto* shortfall = recording->shortfall.find(Radio::capA);
            // Exactly 24 bytes is left out: the header is whole and no record was begun, so
            // nothing counts as cut.
            if (length > 24 && length < bytes.size()) {
                ASSERT_NE(shortfall, nullptr);
                ASSERT_TRUE(shortfall->cut);
                // The count covers whole records before the cut, and each must have given a frame.
                // At 30 bytes both are 0.
                EXPECT_EQ(static_cast<std::size_t>(shortfall->cut->records), recording->frames.size());
            }
        } catch (const Error&) {
            EXPECT_TRUE(length > 0 && length < 24u) << "only a broken header may fail the load";
        }
    }
}

} // namespace
} // namespace veltrane
