// The sensor's leftover recordings over the ssh link's test sshd: the sensor's own radio command
// lists, fetches and removes recordings that its real recorder made of TUN radiotap interfaces
// capA and capB, while this computer's session folders hold what their records name.

#include "recording/leftovers/SensorLeftovers.hpp"

#include "CapRun.hpp"
#include "TunRadiotap.hpp"
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "kit/TestKit.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/RecordListing.hpp"
#include "sensor/SensorCommand.hpp"
#include "session/replay/ReplayRecording.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using SensorLeftovers::Report;
using captest::readFile;
using sshtest::SensorSshd;

std::string frame(int i) {
    return tk::packet(tk::Radiotap().tsft(static_cast<std::uint64_t>(i) * 102'400).channel(5180),
                      tk::beacon(tk::mac("02:aa:00:00:00:01"), {tk::ssid("Lab")}).seq(static_cast<std::uint16_t>(i)));
}

// The run numbers of a status file's lines, in order.
std::vector<std::int64_t> runs(const std::filesystem::path& file) {
    std::vector<std::int64_t> found;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (const auto run = statusRun(line)) found.push_back(*run);
    return found;
}

// An empty capture: its header alone (little-endian, microseconds, radiotap).
const std::string pcapHeader("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x04\x00\x7f\x00\x00\x00",
                             24);

class LeftoversOverSshd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        if (::geteuid() != 0) GTEST_SKIP() << "the recorder needs root";
        if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
        ASSERT_TRUE(captest::loopbackUp());
        capA = std::make_unique<captest::TunRadiotap>("capA");
        capB = std::make_unique<captest::TunRadiotap>("capB");
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        link = sshd->link();
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrane-leftovers-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        sshd.reset();
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    // The frames the capture program of `radio` has counted in the session's recording so far.
    int received(const std::string& session, Radio radio) const {
        const auto log = readFile(sshd->home() / "record" / session / (std::string(rawValue(radio)) + ".log"));
        const auto at = log.rfind(" recv=");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 6);
    }

    // A recording of `session` by the sensor's own recorder, with a few beacons a radio; it runs on
    // unless `stop`.
    void record(const std::string& session, bool stop = true) {
        const std::string filter = "wlan type mgt";
        const auto started = sshtest::startRecorder(*link, SensorClaim{session, "mac-b", false},
                                                    {{Radio::capA, filter}, {Radio::capB, filter}});
        const auto listing = RecordListing::parse(started);
        ASSERT_TRUE(listing && listing->state.isRunning()) << started;
        // The captures open their radios in their own time: beacons until both counted three.
        int i = 0;
        ASSERT_TRUE(sshtest::eventually([&] {
            ++i;
            capA->send(frame(i));
            capB->send(frame(i));
            return received(session, Radio::capA) >= 3 && received(session, Radio::capB) >= 3;
        })) << session;
        if (!stop) return;
        const auto stopped = RecordListing::parse(link->run(SensorCommand::RecordStop{session}));
        ASSERT_TRUE(stopped && std::holds_alternative<RecordListing::State::Ended>(stopped->state.value));
    }

    // The bytes of frames in the session's recorded files of `radio`, headers left out.
    std::uintmax_t recordedBytes(const std::string& session, Radio radio) const {
        const auto listing = RecordListing::parse(link->run(SensorCommand::RecordList{session}));
        std::uintmax_t bytes = 0;
        if (listing)
            for (const auto& file : listing->files)
                if (file.radio == radio) bytes += static_cast<std::uintmax_t>(file.size) - pcapHeader.size();
        return bytes;
    }

    std::set<std::string> onSensor() const {
        std::set<std::string> names;
        for (const auto& [name, state] : RecordListing::parseSessions(link->run(SensorCommand::RecordSessions{})))
            names.insert(name);
        return names;
    }

    // A session folder of this computer whose record names the sensor's session and a stretch away.
    std::filesystem::path local(const std::string& folder, const std::string& session) const {
        const auto path = root / folder;
        std::filesystem::create_directories(path);
        for (const auto radio : allRadios) std::ofstream(SessionDirectory(path).pcapURL(radio), std::ios::binary) << pcapHeader;
        auto metadata = SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000);
        metadata.sensorSession = session;
        metadata.detachments = {SessionMetadata::Detachment::beginning(1100, 0)};
        SessionDirectory(path).writeMetadata(metadata);
        return path;
    }

    std::unique_ptr<captest::TunRadiotap> capA, capB;
    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<SSHSensorLink> link;
    std::filesystem::path root;
    SystemClock clock;
};

TEST_F(LeftoversOverSshd, FetchesThisComputersFinishedRecordingsCountsTheOthersAndRemovesOnlyThoseNamed) {
    const std::string mine = "20261227-100000-0001", other = "20261227-100000-0002", running = "20261227-100000-0003",
                      fresh = "20261227-100000-0004", another = "20261227-100000-0005";
    const auto earlier = local("2026-12-27 10.00", mine);
    const auto later = local("2026-12-27 11.00", mine);
    std::ofstream(later / "capA.status") << "start run=3 t=1\nstats run=7 t=2\n";
    std::ofstream(later / "capB.status") << "start run=12 t=1\n";
    const auto freshFolder = local("2026-12-27 12.00", fresh);
    const auto runningFolder = local("2026-12-27 13.00", running);
    for (const auto& session : {mine, other, fresh, another}) {
        record(session);
        if (HasFatalFailure()) return;
    }
    std::map<Radio, std::uintmax_t> mineBytes, freshBytes;
    for (const auto radio : allRadios) {
        mineBytes[radio] = recordedBytes(mine, radio);
        freshBytes[radio] = recordedBytes(fresh, radio);
        EXPECT_GT(mineBytes[radio], 0u);
    }
    record(running, false);
    if (HasFatalFailure()) return;
    const auto logged = LogStore::shared().entriesSince(0);
    const auto mark = logged.empty() ? 0 : logged.back().id;

    // The running recording holds the sensor: neither fetched nor counted.
    auto report = SensorLeftovers::fetch(*link, root, clock);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->fetched, (std::vector<Report::Fetched>{{later, std::nullopt}, {freshFolder, std::nullopt}}));
    EXPECT_EQ(report->unknown, (std::vector<std::string>{other, another}));
    EXPECT_EQ(report->text(), "Fetched 2 recordings the sensor kept while away; 2 recordings of another Mac on the sensor");
    EXPECT_EQ(onSensor(), (std::set<std::string>{other, running, another})) << "what was fetched whole left the sensor";

    // Each fetched folder got its recording's frames once, and status lines numbered after its own.
    for (const auto radio : allRadios) {
        SCOPED_TRACE(rawValue(radio));
        const SessionDirectory directory(later);
        EXPECT_EQ(std::filesystem::file_size(directory.pcapURL(radio)), pcapHeader.size() + mineBytes[radio]);
        EXPECT_EQ(std::filesystem::file_size(SessionDirectory(freshFolder).pcapURL(radio)),
                  pcapHeader.size() + freshBytes[radio]);
        EXPECT_EQ(std::filesystem::file_size(SessionDirectory(earlier).pcapURL(radio)), pcapHeader.size());
        EXPECT_EQ(std::filesystem::file_size(SessionDirectory(runningFolder).pcapURL(radio)), pcapHeader.size());
    }
    const auto capARuns = runs(later / "capA.status");
    ASSERT_GT(capARuns.size(), 2u);
    EXPECT_EQ(std::vector<std::int64_t>(capARuns.begin(), capARuns.begin() + 2), (std::vector<std::int64_t>{3, 7}));
    EXPECT_EQ(capARuns.back(), 13);
    EXPECT_EQ(runs(later / "capB.status").back(), 14);
    EXPECT_EQ(runs(freshFolder / "capA.status").back(), 1);
    EXPECT_EQ(runs(freshFolder / "capB.status").back(), 2);
    EXPECT_TRUE(runs(earlier / "capA.status").empty());
    const auto stored = SessionDirectory(later).readMetadata();
    ASSERT_TRUE(stored && stored->detachments);
    const auto& away = stored->detachments->back();
    EXPECT_EQ(away.recorder, "stop");
    EXPECT_EQ(away.failure, std::nullopt);
    ASSERT_TRUE(away.radios);
    ASSERT_EQ(away.radios->size(), 2u);
    EXPECT_GE(away.radios->front().added, 3);
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "plan") lines.push_back(entry.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"the sensor’s recording " + mine + " fetched into 2026-12-27 11.00",
                                               "the sensor’s recording " + fresh + " fetched into 2026-12-27 12.00"}));

    // Ended, but its session holds the sensor again: still left alone.
    link->run(SensorCommand::RecordStop{running});
    const auto held = link->claim(SensorClaim{running, "mac-b", false});
    ASSERT_TRUE(held && held->receive());
    report = SensorLeftovers::fetch(*link, root, clock);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->fetched.empty());
    EXPECT_EQ(report->unknown, (std::vector<std::string>{other, another}));
    EXPECT_EQ(report->text(), "2 recordings of another Mac on the sensor");

    // A recording folder that cannot be listed may hold them all: none is offered for removal.
    report = SensorLeftovers::fetch(*link, later / "session.json", clock);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->unknown.empty());

    SensorLeftovers::remove(*link, {});
    EXPECT_EQ(onSensor(), (std::set<std::string>{other, running, another}));
    SensorLeftovers::remove(*link, {other, another});
    EXPECT_EQ(onSensor(), (std::set<std::string>{running}));
    link->run(SensorCommand::Release{running});
}

} // namespace
} // namespace veltrane
