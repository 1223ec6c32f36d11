// The whole import through the pinned tshark: captures written with the test kit (two radiotap
// interfaces, one AP, two stations, one of them joining) read into the inventory, the joined
// station chosen, and the recording made in a scratch recordings folder, as the library lists it.

#include "ImportCaptureModel.hpp"

#include "ImportFixture.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"

#include "library/RecordingLibrary.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistRateBudget.hpp"
#include "support/LocalServer.hpp"
#include "recording/SessionDirectory.hpp"
#include "host/Reaper.hpp"
#include "kit/Processes.hpp"

#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace veltrane {
namespace {

using namespace importtest;

// Gives the same 25 frames as pcapng or as plain pcap, in time order from 100 s to about 100.62 s.
// The joiner sends 9 frames, its association request and 8 data frames, and the busy station 12,
// so a choice made by frame count alone would pick the wrong station.
Bytes twoRadios(bool pcapng) {
    const auto frame = [](const Frame& f) { return on(5180, f); };
    std::vector<std::pair<double, Bytes>> records;
    double t = 100;
    // Beacons fall at 100, 100.1024 and 100.2048, and the loop leaves t at 100.3072, the time of
    // the association request.
    for (int k = 0; k < 3; ++k, t += 0.1024) records.emplace_back(t, frame(beacon(ap, {ssid("lab"), dsParameter(36)})));
    records.emplace_back(t, frame(associationRequest(ap, joiner, {}, {ssid("lab")})));
    records.emplace_back(t + 0.001, frame(associationResponse(joiner, ap, {}, {})));
    for (int k = 0; k < 8; ++k)
        records.emplace_back(t + 0.01 * (k + 1), frame(data(Direction::toAP, joiner, ap, llcSnap(0x0800, Bytes(300, 'd')))));
    for (int k = 0; k < 12; ++k)
        records.emplace_back(t + 0.2 + 0.01 * k, frame(data(Direction::toAP, busy, ap, llcSnap(0x0800, Bytes(60, 'd')))));
    if (!pcapng) {
        PcapWriter pcap;
        for (const auto& [time, bytes] : records) pcap.add(time, bytes);
        return pcap.bytes();
    }
    PcapngWriter ng(ByteOrder::little, Bytes("kit"));
    const auto a = ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
    const auto b = ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon1")});
    std::size_t i = 0;
    // Frames alternate between the interfaces, starting with a. The association request is record
    // 3 and goes to b, its response is record 4 and goes to a, so the join can only be seen whole
    // by taking both interfaces together.
    for (const auto& [time, bytes] : records) ng.add(i++ % 2 ? b : a, time, bytes);
    return ng.bytes();
}

// Runs the real import steps with the pinned tshark. A skip in SetUp keeps the test body from
// running, so the tests may take tshark as present.
class EndToEnd : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        tshark = veltrane::testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark is not installed: run tools/tshark-bundle";
        ::setenv("VELTRANE_TSHARK", tshark->c_str(), 1);
    }
    // Returns once Reading is over, whether the read succeeded or failed, so a caller that needs
    // Choosing asserts it. The checks here are EXPECT since ASSERT needs a function returning
    // void. The limit is a minute, not Qt's default of five seconds.
    std::unique_ptr<ImportCaptureModel> read(const std::string& name, Bytes bytes,
                                             ImportCaptureModel::Work work = ImportCaptureModel::Work::standard(),
                                             ImportCaptureModel::MistClientMaker mist = {}) {
        auto m = std::make_unique<ImportCaptureModel>(write(name, bytes), *settings, std::move(mist), clock, std::move(work));
        m->readCapture();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(m->state()); }, 60000));
        return m;
    }
    // Runs one import to its end and returns the folder made, or nullopt when it was cancelled or
    // failed; failure() on the model then holds the reason.
    std::optional<std::filesystem::path> imported(ImportCaptureModel& m, bool cancel = false) {
        bool done = false;
        std::optional<std::filesystem::path> folder;
        EXPECT_TRUE(m.importCapture([&](std::optional<std::filesystem::path> f) {
            folder = std::move(f);
            done = true;
        }));
        // Cancel is asked for directly after the start, before this thread waits on its event
        // loop.
        if (cancel) m.cancelImport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        return folder;
    }
    std::optional<std::string> tshark;
};

TEST_F(EndToEnd, ImportsTheJoinedStationIntoTheNextFreeFolder) {
    const auto m = read("roam.pcapng", twoRadios(true));
    ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
    // The joiner is chosen without any input, though the busy station sent more frames.
    EXPECT_EQ(m->selection(), joiner);
    const auto first = imported(*m);
    ASSERT_TRUE(first) << m->failure().value_or("");
    // The frames are stamped around 100 s after 1970, yet the name says 2026: the date is not
    // taken from the capture.
    EXPECT_EQ(first->filename(), "2026-03-05-1407-40-00-00-00-00-02");
    for (const char* name : {"session.json", "capA.pcap", "capB.pcap"})
        EXPECT_TRUE(std::filesystem::exists(*first / name)) << name;
    // No Mist client maker was passed to read(), so there are no events to write.
    EXPECT_FALSE(std::filesystem::exists(*first / "mist.json"));

    const auto again = read("roam.pcap", twoRadios(false));
    const auto second = imported(*again);
    ASSERT_TRUE(second) << again->failure().value_or("");
    // Same minute and same station as the first import, so the name is already taken and the new
    // folder gets the suffix -2 instead of overwriting it.
    EXPECT_EQ(second->filename(), "2026-03-05-1407-40-00-00-00-00-02-2");

    RecordingLibrary library;
    const auto listed = library.scan(recordings);
    ASSERT_EQ(listed.size(), 2u);
    // A set makes the comparison independent of the order of the scan and of a source text that
    // occurs more than once.
    std::set<std::string> sources;
    for (const auto& recording : listed)
        for (const auto& source : recording->sources) sources.insert(source);
    EXPECT_EQ(sources, (std::set<std::string>{"imported from \u2068roam.pcapng\u2069", "imported from \u2068roam.pcap\u2069"}));
}

TEST_F(EndToEnd, ACancelledImportLeavesNoFolder) {
    // The work waits at its version query until Cancel has come, then runs on with the real steps.
    auto work = ImportCaptureModel::Work::standard();
    // The standard step is copied out before it is replaced, so that the wrapper can call it.
    const auto realVersion = work.tsharkVersion;
    work.tsharkVersion = [realVersion](const std::string& path, std::stop_token stop) {
        waitUntilStopped(stop);
        // The empty token can never report a stop, so the version query itself completes as usual
        // and the cancel has to be noticed by the import around it.
        return realVersion(path, {});
    };
    const auto m = read("roam.pcapng", twoRadios(true), std::move(work));
    EXPECT_EQ(imported(*m, true), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
    EXPECT_TRUE(m->failure());
    // Both outcomes leave no recording behind: a recordings folder that was never made, and one
    // that is empty.
    EXPECT_TRUE(!std::filesystem::exists(recordings) || std::filesystem::is_empty(recordings));
}

// A tshark that answers the version query as the pinned one does and, asked to decode, notes its
// pid and waits until something ends it: a Cancel that does not reach the decoding pass leaves it
// running for good.
class RunningTshark : public Scratch {
protected:
    // The base SetUp runs first because both paths lie in its folder. The script answers --version
    // and exits; for other arguments it appends its process to the pid file, then exec turns that
    // same process into sleep, so the noted pid is the one to end and no child is left behind. The
    // stream is a temporary, closed at the end of its statement, so the script is complete before
    // it is made executable.
    void SetUp() override {
        Scratch::SetUp();
        pids = folder / "pids";
        script = folder / "tshark";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "if [ \"$1\" = --version ]; then echo 'TShark (Wireshark) 4.6.9.'; exit 0; fi\n"
                              << testkit::noteThisProcess << " >> '" << pids.string() << "'\n"
                                 "exec sleep infinity\n";
        ::chmod(script.c_str(), 0755);
    }
    void TearDown() override {
        // Whatever the test found, no stand-in outlives it.
        testkit::signalNoted(pids, SIGKILL);
        Scratch::TearDown();
    }
    std::vector<testkit::NotedProcess> started() const { return testkit::notedProcesses(pids); }

    std::filesystem::path pids;
    std::filesystem::path script;
};

TEST_F(RunningTshark, CancelEndsItAndLeavesNoFolder) {
    auto work = ImportCaptureModel::Work::standard();
    // Only the lookup of tshark is replaced, so the other steps are the standard ones and this
    // test needs no pinned tshark. The closure owns its copy of the path.
    work.locateTshark = [path = script.string()] { return std::optional<std::string>(path); };
    ImportCaptureModel m(write("roam.pcapng", twoRadios(true)), *settings, {}, clock, std::move(work));
    m.readCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ImportCaptureModel::Choosing>(m.state()); }, 60000));

    bool done = false;
    std::optional<std::filesystem::path> made;
    ASSERT_TRUE(m.importCapture([&](std::optional<std::filesystem::path> f) {
        made = std::move(f);
        done = true;
    }));
    // Cancelling any earlier could stop the import before a decoder exists, and the test would
    // then pass without ending a process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started().empty(); }, 60000)) << "the decoding pass never started";
    ASSERT_FALSE(done);
    // Seeing the folder here gives the later check its meaning: an empty recordings folder after
    // Cancel shows that the reserved one was removed.
    ASSERT_TRUE(std::filesystem::exists(recordings) && !std::filesystem::is_empty(recordings))
        << "the folder is reserved before tshark runs";

    m.cancelImport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000)) << "Cancel did not end the import";
    EXPECT_EQ(made, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m.state()));
    EXPECT_TRUE(m.failure());
    EXPECT_TRUE(std::filesystem::is_empty(recordings));
    // The pids are read again on each look: a second decoder may have started after the first.
    // Fatal, so that the drain below is never left waiting on a stand-in nothing ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& noted : started())
                if (testkit::stillRuns(noted)) return false;
            return true;
        },
        30000))
        << "a tshark still runs after Cancel";
    // Once every task of the import is joined, none started another.
    Reaper::shared().drain();
    for (const auto& noted : started()) EXPECT_FALSE(testkit::stillRuns(noted)) << noted.pid;
}

// A local TLS server gives each request the same single event at 100.4, which falls inside the
// capture's span of 100 to about 100.62 s. The event must come back out of the recording on disk,
// read through SessionDirectory, not just out of the model.
TEST_F(EndToEnd, TheMistSiteGivesTheSpansEvents) {
    using testsupport::LocalServer;
    testsupport::TestCertificates certificates;
    LocalServer server(
        [](LocalServer::Connection& connection) {
            connection.readRequest();
            connection.write(testsupport::httpResponse(
                "200 OK", R"({"results":[{"type":"CLIENT_AUTHORIZED","timestamp":100.4,"text":"Client authorized"}]})"));
        },
        &certificates);
    const auto mistClock = std::make_shared<ManualClock>(1000);
    const auto budget = std::make_shared<MistRateBudget>(100, 200, mistClock);
    MistTransport transport;
    // The client has to trust the authority behind the test server's certificate, or the TLS
    // handshake with it would fail.
    transport.caFile = certificates.caFile();
    const auto client = std::make_shared<const HTTPMistClient>(
        MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), "6f4bf402-45f9-11e6-a5a6-0242ac110002"},
        MistToken{"tok-import-1"}, transport, budget);
    // The site is saved before the model is made. The maker below ignores the setup it is given
    // and returns the client bound to the local server.
    configureMist(QStringLiteral("site-1"));
    const auto m = read("roam.pcapng", twoRadios(true), ImportCaptureModel::Work::standard(),
                        [client](const AppSettings::MistSetup&) { return client; });
    const auto folder = imported(*m);
    ASSERT_TRUE(folder) << m->failure().value_or("");
    const auto series = SessionDirectory(*folder).readMist();
    ASSERT_TRUE(series);
    ASSERT_EQ(series->samples.size(), 1u);
    const auto events = series->allEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "CLIENT_AUTHORIZED");
}

} // namespace
} // namespace veltrane
