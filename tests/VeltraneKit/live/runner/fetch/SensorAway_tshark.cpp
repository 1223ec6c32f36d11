// The stretch away end to end over the test sshd: a runner in focus holds the real claim and
// records frames 1 to N itself; the sensor's real recorder, with the session's filters, takes frames
// N + 1 to M from TUN radiotap interfaces capA and capB, after the user's Detach or after the
// connection dropped with the filters armed; the reattach claims the sensor back, which ends the
// recorder, and the fetch merges exactly those frames into the session's files, which the pinned
// tshark then reads once each.

#include "live/runner/LiveSessionRunner.hpp"

#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/recording/RecorderStreams.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/Reaper.hpp"
#include "kit/TestKit.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/RecordListing.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using sshtest::eventually;
using sshtest::SensorSshd;

const MACAddress servingAP = tk::mac("02:aa:00:00:00:01");

std::string frame(int i) {
    return tk::packet(tk::Radiotap().tsft(static_cast<std::uint64_t>(i) * 102'400).channel(5180),
                      tk::beacon(servingAP, {tk::ssid("Lab")}).seq(static_cast<std::uint16_t>(i)));
}

std::string capture(int first, int last) {
    tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144});
    for (int i = first; i <= last; ++i) writer.add(1000.0 + i, frame(i));
    return writer.bytes();
}

// The bytes of the recorder's capture files of `radio` on the sensor.
std::uintmax_t recorded(const std::filesystem::path& folder, Radio radio) {
    std::uintmax_t bytes = 0;
    std::error_code failed;
    // The recorder writes, renames and adds files meanwhile.
    for (std::filesystem::recursive_directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const auto name = entry->path().filename().string();
        std::error_code sized;
        const auto size = entry->file_size(sized);
        if (!sized && name.starts_with(std::string(rawValue(radio)) + "-") && name.ends_with(".pcap")) bytes += size;
    }
    return bytes;
}

// Whether a packet socket listens on both capture interfaces: the capture program opened them, so
// that a frame written now reaches it.
bool radiosOpen() {
    std::map<int, bool> open{{static_cast<int>(::if_nametoindex("capA")), false},
                             {static_cast<int>(::if_nametoindex("capB")), false}};
    std::ifstream table("/proc/net/packet");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string socket, references, type, protocol;
        int interface = 0, running = 0;
        if (fields >> socket >> references >> type >> protocol >> interface >> running && running == 1 &&
            open.contains(interface))
            open[interface] = true;
    }
    return open.begin()->second && open.rbegin()->second;
}

// The ssh processes this test process runs now.
int sshChildren() {
    int count = 0;
    std::error_code failed;
    // Processes come and go while the folder is read.
    for (std::filesystem::directory_iterator entry("/proc", failed), end; !failed && entry != end;
         entry.increment(failed)) {
        // A process that ended meanwhile fails the read.
        std::string stat(512, '\0');
        const int file = ::open((entry->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        const auto got = ::read(file, stat.data(), stat.size());
        ::close(file);
        stat.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream fields(stat.substr(close + 4));
        int parent = 0;
        fields >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "ssh") ++count;
    }
    return count;
}

// A runner in focus over the test sshd's fake sensor with two TUN radios, holding the real claim
// and recording frames 1 to `n` itself.
struct AwaySession {
    captest::TunRadiotap capA{"capA"};
    captest::TunRadiotap capB{"capB"};
    SensorSshd sshd;
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    Channel<LiveUpdate> updates;
    std::unique_ptr<LiveSession::Runner> runner;
    std::optional<LivePlan> plan;

    AwaySession(const std::filesystem::path& folder, const std::string& tshark, const std::string& name, int n) {
        sshd.fakeSensor();
        const auto radio = std::filesystem::read_symlink(sshd.home() / "bin/veltrane-radio");
        sshd.installTool("veltrane-radio", "#!/bin/sh\nVELTRANE_RECORD_PERIOD=1 exec '" + radio.string() + "' \"$@\"\n");
        LiveOptions options(tk::mac("aa:bb:cc:00:00:01"));
        options.claim.session = name;
        options.record = RecordingReservation::create(folder);
        LiveSession session(sshd.link(), std::make_shared<TsharkDecoder>(tshark, true), options, clock);
        runner = std::make_unique<LiveSession::Runner>(std::move(session), updates.sender());
        runner->metadata.sensorSoftware.emplace();
        runner->metadata.sensorSoftware->version = "2.0";
        runner->metadata.sensorSoftware->interface = 7;
        runner->claim();
        for (const Radio role : {Radio::capA, Radio::capB}) {
            runner->recorders[role] = CaptureRecorder::init(options.record, role, RecordingSync::none);
            testing::pass(*runner->recorders[role], {capture(1, n)});
        }
        runner->recording = true;
        plan.emplace(runner->session.options, std::vector<Radio>{Radio::capA, Radio::capB}, std::vector<SweepChannel>{},
                     std::set<int>{});
        plan->discovery.reset();
        plan->focus = LivePlan::Focus{};
        plan->focus->serving = servingAP;
        plan->focus->started = clock->now();
        plan->transmitted = true;
        for (const Radio role : {Radio::capA, Radio::capB})
            plan->captured[role] =
                LivePlan::Captured{SessionMetadata::Capture::Kind::focus, "wlan type mgt or wlan type ctl", std::nullopt};
        plan->proposal.capA = LockProposal::Lock(Radio::capA, servingAP, ChannelInfo{}, LockProposal::Reason::Serving{});
    }
    ~AwaySession() {
        if (runner) {
            runner->stopCaptures();
            runner->release();
        }
        runner.reset();
        Reaper::shared().drain();
    }
    // Whether the recorder on the sensor opened both radios.
    bool recorderRecords() const {
        if (!radiosOpen()) return false;
        std::error_code failed;
        for (std::filesystem::recursive_directory_iterator entry(sshd.home() / "record", failed), end;
             !failed && entry != end; entry.increment(failed))
            if (entry->path().filename() == "record.log") {
                std::ifstream in(entry->path());
                const std::string log((std::istreambuf_iterator<char>(in)), {});
                return log.find("cap role=capA state=start") != std::string::npos &&
                       log.find("cap role=capB state=start") != std::string::npos;
            }
        return false;
    }
    // Writes frames `first` to `last` on both radios and waits until the recorder's files hold them.
    ::testing::AssertionResult send(int first, int last, const std::function<void()>& meanwhile = [] {}) {
        const auto before = recorded(sshd.home() / "record", Radio::capB);
        for (int i = first; i <= last; ++i) {
            capA.send(frame(i));
            capB.send(frame(i));
        }
        const auto written = capture(first, last).size() - 24;
        if (eventually([&] {
                meanwhile();
                return recorded(sshd.home() / "record", Radio::capB) >= before + written;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the recorder did not write the frames";
    }
    // The frames of the session's files, each as the pinned tshark reads them.
    static void expectFrames(const std::string& tshark, const std::filesystem::path& folder, int m) {
        const TsharkDecoder decoder(tshark, true);
        const auto expected = testing::decodedFrames(decoder, capture(1, m));
        for (const char* file : {"capA.pcap", "capB.pcap"}) {
            SCOPED_TRACE(file);
            std::ifstream in(folder / file, std::ios::binary);
            const auto frames = testing::decodedFrames(decoder, std::string((std::istreambuf_iterator<char>(in)), {}));
            ASSERT_EQ(frames.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                auto want = expected[i];
                want.time = frames[i].time;
                want.number = frames[i].number;
                EXPECT_TRUE(frames[i] == want) << "frame " << i + 1 << " is not the one written";
            }
        }
    }
};

class AwayOverSshd : public testing::RecordingFolderTest {
protected:
    void SetUp() override {
        testing::RecordingFolderTest::SetUp();
        const auto pinned = testing::pinnedTshark();
        if (!pinned) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        if (::geteuid() != 0) GTEST_SKIP() << "the recorder needs root";
        if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
        ASSERT_TRUE(captest::loopbackUp());
        tshark = *pinned;
    }
    std::optional<std::string> tshark;
};

TEST_F(AwayOverSshd, TheRecorderTakesTheStretchAwayAndTheReattachMergesExactlyItsFrames) {
    constexpr int n = 10, m = 30;
    const std::string name = "20261227-210000-0060";
    AwaySession s(root_ / "session", *tshark, name, n);
    auto& runner = *s.runner;
    auto& plan = *s.plan;
    ASSERT_TRUE(runner.holding);

    runner.detach(plan);
    ASSERT_TRUE(runner.away) << "the detach did not take";
    EXPECT_FALSE(runner.holding);
    EXPECT_TRUE(plan.detached);
    // The recorder holds the claim with the session's name and records.
    const auto states = RecordListing::parseSessions(runner.link->run(SensorCommand::RecordSessions{}));
    ASSERT_TRUE(states.contains(name));
    EXPECT_TRUE(states.at(name).isRunning());
    ASSERT_TRUE(eventually([&] { return s.recorderRecords(); })) << "the recorder's capture did not start";
    ASSERT_TRUE(s.send(n + 1, m));

    ASSERT_FALSE(runner.reattach(plan, false));
    EXPECT_FALSE(runner.away);
    EXPECT_TRUE(runner.holding);
    EXPECT_FALSE(plan.detached);
    EXPECT_FALSE(runner.captures.empty()) << "capturing did not go on";
    ASSERT_TRUE(runner.fetching);
    runner.fetchSummary(runner.fetching->fetch.get());
    EXPECT_FALSE(runner.fetching);

    ASSERT_TRUE(runner.metadata.detachments);
    ASSERT_EQ(runner.metadata.detachments->size(), 1u);
    const auto& detachment = runner.metadata.detachments->front();
    EXPECT_TRUE(detachment.end);
    EXPECT_TRUE(detachment.piEnd);
    EXPECT_GT(detachment.piStart, 0);
    EXPECT_EQ(detachment.recorder, "claimed");
    EXPECT_EQ(detachment.failure, std::nullopt);
    EXPECT_TRUE(detachment.gaps);
    ASSERT_TRUE(detachment.radios);
    ASSERT_EQ(detachment.radios->size(), 2u);
    for (const auto& fetched : *detachment.radios) {
        SCOPED_TRACE(rawValue(fetched.radio));
        EXPECT_EQ(fetched.added, m - n);
        EXPECT_EQ(fetched.repeated, 0);
    }
    const auto stored = SessionDirectory(root_ / "session").readMetadata();
    ASSERT_TRUE(stored && stored->detachments);
    EXPECT_EQ(stored->detachments, runner.metadata.detachments);

    s.runner->stopCaptures();
    s.runner->release();
    s.runner.reset();
    Reaper::shared().drain();
    AwaySession::expectFrames(*tshark, root_ / "session", m);
}

TEST_F(AwayOverSshd, ADroppedConnectionWithTheFiltersArmedGoesAwayAndTheSensorsReturnFetches) {
    constexpr int n = 10, m = 30;
    AwaySession s(root_ / "session", *tshark, "20261227-213000-0060", n);
    auto& runner = *s.runner;
    ASSERT_TRUE(runner.holding);
    runner.arm(std::nullopt, *s.plan);
    ASSERT_TRUE(runner.armed);
    runner.arming->join();

    // A loop that fails ends the updates, so that the test does not wait for them in vain.
    auto looped = std::async(std::launch::async, [&] {
        try {
            runner.loop(*s.plan);
        } catch (...) {
            s.updates.finish();
            throw;
        }
    });
    // An assertion that returns early still ends the loop (after its last probe of the sensor).
    struct Stopping {
        LiveSession::Runner& runner;
        std::future<void>& looped;
        ~Stopping() {
            if (!looped.valid()) return;
            runner.post.send(LiveSession::Message::Stop{});
            looped.wait();
        }
    } stopping{runner, looped};
    const auto loopFailure = [&] {
        try {
            looped.get();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("none");
    };
    // The updates up to the first of `Case`.
    const auto until = [&]<class Case>() {
        while (true) {
            auto update = s.updates.receive();
            if (!update) return false;
            if (std::holds_alternative<Case>(update->value)) return true;
            if (const auto* warning = std::get_if<LiveUpdate::Warning>(&update->value)) ADD_FAILURE() << warning->text;
        }
    };

    // The sensor's network goes away: the claim's connection ends on the sensor's side, and
    // every new connection is refused at once.
    s.sshd.stopServer();
    ASSERT_TRUE(until.operator()<LiveUpdate::Dropped>()) << loopFailure();
    // While away, only the poll's one probe at a time runs besides the claim's leftovers.
    int most = 0;
    ASSERT_TRUE(eventually([&] {
        most = std::max(most, sshChildren());
        return s.recorderRecords();
    })) << "the armed recorder did not start";
    ASSERT_TRUE(s.send(n + 1, m, [&] { most = std::max(most, sshChildren()); }));

    s.sshd.startServer();
    ASSERT_TRUE(until.operator()<LiveUpdate::Reattached>()) << loopFailure();
    ASSERT_TRUE(until.operator()<LiveUpdate::Fetched>()) << loopFailure();
    runner.post.send(LiveSession::Message::Stop{});
    looped.get();
    EXPECT_LE(most, 2) << "the session ran more ssh processes while away than a probe at a time";

    ASSERT_TRUE(runner.metadata.detachments);
    ASSERT_EQ(runner.metadata.detachments->size(), 1u);
    const auto& detachment = runner.metadata.detachments->front();
    // The sensor's recorder names why it took over.
    EXPECT_EQ(detachment.cause, "dropped-channel");
    EXPECT_TRUE(detachment.end);
    EXPECT_EQ(detachment.recorder, "claimed");
    EXPECT_EQ(detachment.failure, std::nullopt);
    ASSERT_TRUE(detachment.radios);
    for (const auto& fetched : *detachment.radios) {
        SCOPED_TRACE(rawValue(fetched.radio));
        EXPECT_EQ(fetched.added, m - n);
    }
    EXPECT_TRUE(runner.holding);
    s.runner->stopCaptures();
    s.runner->release();
    s.runner.reset();
    Reaper::shared().drain();
    AwaySession::expectFrames(*tshark, root_ / "session", m);
}

} // namespace
} // namespace veltrane
