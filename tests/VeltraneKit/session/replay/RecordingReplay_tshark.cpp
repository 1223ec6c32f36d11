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

#include "kit/TestKit.hpp"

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

const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress ap2 = tk::mac("02:aa:bb:00:00:02");
const MACAddress ap3 = tk::mac("02:aa:bb:00:00:03");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
const MACAddress referenceDevice = tk::mac("02:cc:dd:ee:00:99");
constexpr double t0 = 1700000000.0;
constexpr double offset = 0.25; // sensor clock minus the Mac's

tk::Elements beaconElements(std::uint8_t channel, bool announcing = false) {
    tk::Elements e{tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                   tk::dsParameter(channel), tk::rsn({.akms = {tk::suite::akmPsk}})};
    // Channel switch announcement: mode 1 (stop sending), channel 44, in 5 beacon intervals.
    if (announcing) e.push_back(tk::Element{37, tk::Bytes{'\x01', '\x2c', '\x05'}});
    return e;
}

tk::Elements requestElements() {
    return {tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::rsn({.akms = {tk::suite::akmPsk}})};
}

tk::Bytes addbaRequest(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).u16le(0).take();
}
tk::Bytes addbaResponse(std::uint8_t token, std::uint8_t tid) {
    return tk::ByteWriter().u8(token).u16le(0).u16le(static_cast<std::uint16_t>(0x0002 | (tid << 2) | (64 << 6))).u16le(0).take();
}

tk::Bytes bitmap(std::uint8_t first) {
    tk::Bytes b(8, '\0');
    b[0] = static_cast<char>(first);
    return b;
}

tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// One radio's capture and, per transmitter, its next management sequence number.
class Script {
public:
    explicit Script(std::uint16_t frequency) : frequency_(frequency) {}

    void management(double at, MACAddress from, tk::Frame frame, std::int8_t signal = -50) {
        frame.seq(next(from));
        add(at, frame, signal);
    }
    void beacon(double at, MACAddress bssid, std::int8_t signal, bool announcing = false) {
        management(at, bssid, tk::beacon(bssid, beaconElements(frequency_ == 5180 ? 36 : 1, announcing)), signal);
    }
    void qos(double at, tk::Direction direction, MACAddress bssid, std::uint16_t sequence, tk::Fcs fcs = tk::Fcs::good) {
        auto frame = tk::qosData(direction, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(sequence);
        add(at, frame, direction == tk::Direction::fromAP ? -50 : -55, fcs);
    }
    void fourWay(double at, MACAddress bssid, std::uint64_t replay) {
        for (int message = 1; message <= 4; ++message) {
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const std::uint64_t counter = replay + (message >= 3 ? 1 : 0);
            auto frame = tk::eapolFrame(direction, client, bssid, tk::eapolKey(tk::fourWayMessage(message, counter)))
                             .seq(static_cast<std::uint16_t>(message >= 3 ? 1 : 0));
            add(at + 0.002 * (message - 1), frame, -50);
        }
    }
    void control(double at, const tk::Frame& frame) { add(at, frame, -50); }

    // The records in time order, as the radio heard them.
    tk::Bytes bytes() {
        std::stable_sort(records_.begin(), records_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, packet] : records_) pcap_.add(t0 + at, packet);
        records_.clear();
        return pcap_.bytes();
    }

private:
    std::uint16_t next(MACAddress from) { return sequences_.try_emplace(from, from == client ? 1 : 100).first->second++; }

    void add(double at, const tk::Frame& frame, std::int8_t signal, tk::Fcs fcs = tk::Fcs::good) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(frequency_).antennaSignal(signal).rate(12);
        records_.emplace_back(at, tk::packet(radiotap, frame, fcs));
    }

    std::uint16_t frequency_;
    tk::PcapWriter pcap_;
    std::map<MACAddress, std::uint16_t> sequences_;
    std::vector<std::pair<double, tk::Bytes>> records_;
};

tk::Bytes captureA() {
    using tk::Direction;
    Script s(5180);
    for (int i = 0; i < 8; ++i) {
        s.beacon(0.5 * i, ap1, -50);
        s.beacon(0.5 * i + 0.01, ap2, -60);
    }
    s.management(0.100, client, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}));
    s.management(0.102, ap1, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}));
    s.management(0.104, client, tk::associationRequest(ap1, client, {}, requestElements()));
    s.management(0.106, ap1, tk::associationResponse(client, ap1, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(0.110, ap1, 1);
    s.management(0.200, ap1, tk::action({client, ap1, ap1}, tk::action_category::blockAck, 0, addbaRequest(1, 0)));
    s.management(0.202, client, tk::action({ap1, client, ap1}, tk::action_category::blockAck, 1, addbaResponse(1, 0)));
    for (std::uint16_t q = 0; q < 4; ++q) s.qos(0.3000 + 0.0001 * q, Direction::fromAP, ap1, q);
    s.control(0.3010, tk::blockAck(ap1, client, 0, 0, bitmap(0x0F)));
    // The client keeps talking to AP1 until just before it leaves.
    for (std::uint16_t q = 0; q < 6; ++q) s.qos(1.0 + 0.5 * q, Direction::toAP, ap1, static_cast<std::uint16_t>(20 + q));

    s.management(3.700, client, tk::associationRequest(ap2, client, {.currentAP = ap1}, requestElements()));
    s.management(3.702, ap2, tk::associationResponse(client, ap2, {.aid = 2, .reassociation = true}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    s.fourWay(3.710, ap2, 1);
    // Uplink to AP2, which acknowledges it: AP2 now serves the client.
    for (std::uint16_t q = 30; q < 34; ++q) s.qos(3.8000 + 0.0001 * (q - 30), Direction::toAP, ap2, q);
    s.control(3.8010, tk::blockAck(client, ap2, 0, 30, bitmap(0x0F)));

    s.beacon(4.0, ap2, -60, true);
    s.beacon(4.1, ap2, -60, true);
    s.qos(4.2, Direction::fromAP, ap2, 9, tk::Fcs::bad);
    s.management(4.5, ap2, tk::deauthentication({client, ap2, ap2}, 2), -60);
    return s.bytes();
}

tk::Bytes captureB() {
    Script s(2412);
    for (int i = 0; i < 4; ++i) s.beacon(0.05 + i, ap3, -45);
    s.management(2.5, client, tk::probeRequest(client, {tk::ssid(""), tk::supportedRates({0x82, 0x84, 0x8b, 0x96})}));
    return s.bytes();
}

std::string at(double seconds) { return fmt::format("{:.6f}", t0 + seconds); }
// A sensor time as the Mac's clock wrote it.
std::string mac(double sensorSeconds) { return at(sensorSeconds - offset); }

std::string sessionJSON() {
    return fmt::format(R"({{
  "started": {start}, "ended": {ended},
  "clients": [{{"role":"client","address":"02:cc:dd:ee:00:01","linkAddresses":[]}},
              {{"role":"reference","address":"02:cc:dd:ee:00:99","linkAddresses":[],
                "addresses":[{{"address":"02:cc:dd:ee:00:98","time":{refTime}}}]}}],
  "clock": {{"measurements":[{{"offset":{offset},"uncertainty":0.01,"measuredAt":{start}}}]}},
  "tunes": [{{"time":{start},"radio":"capA","primaryMHz":5180,"widthMHz":20}},
            {{"time":{start},"radio":"capB","primaryMHz":2412,"widthMHz":20}}],
  "captures": [{{"radio":"capA","kind":"focus","filter":"wlan addr1 02:cc:dd:ee:00:01","started":{start}}}],
  "searches": [{{"lost":{lost},"started":{searched},"found":{found},"bssid":"02:aa:bb:00:00:02"}}],
  "sleeps": [{{"start":{sleep},"end":{woke}}}],
  "deafRadios": [{{"radio":"capB","start":1,"end":2,"serving":false,"pi":{{"start":{deaf},"end":{heard}}}}}],
  "detachments": [{{"start":{left},"piStart":{piLeft},"piEnd":{piBack}}}],
  "configuration": {{}}
}})",
                       fmt::arg("start", at(0)), fmt::arg("ended", at(200)), fmt::arg("refTime", mac(60)),
                       fmt::arg("offset", offset), fmt::arg("lost", mac(5)), fmt::arg("searched", mac(6)),
                       fmt::arg("found", mac(8)), fmt::arg("sleep", mac(20)), fmt::arg("woke", mac(30)),
                       fmt::arg("deaf", at(40)), fmt::arg("heard", at(50)), fmt::arg("left", mac(4.6)),
                       fmt::arg("piLeft", at(4.6)), fmt::arg("piBack", at(100)));
}

std::vector<Frame> decode(const std::string& tshark, const tk::Bytes& capture) {
    const TsharkDecoder decoder(tshark, true);
    Channel<std::string> pcap;
    pcap.send(capture);
    pcap.finish();
    auto stream = decoder.decodeFrames(std::move(pcap), nullptr);
    std::vector<Frame> frames;
    while (auto frame = stream.receive()) frames.push_back(std::move(*frame));
    return frames;
}

// What the two ways of feeding must agree on.
void expectSameState(const SessionAnalyzer& a, const SessionAnalyzer& b) {
    EXPECT_TRUE(a.frames == b.frames);
    EXPECT_TRUE(a.table == b.table);
    EXPECT_TRUE(a.served == b.served);
    EXPECT_TRUE(a.anomalies == b.anomalies);
    EXPECT_TRUE(a.switches == b.switches);
    EXPECT_TRUE(a.clientRoams == b.clientRoams);
    EXPECT_TRUE(a.referenceRoams == b.referenceRoams);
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
    EXPECT_TRUE(*a.survey == *b.survey);
    EXPECT_EQ(a.shortfall, b.shortfall);
}

class RecordingReplay : public ::testing::Test {
protected:
    void SetUp() override {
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
    const std::string startA = "start iface=capA insns=12 kernel_filter=yes run=1";
    const std::string statsA = "stats ts=" + at(5) + " recv=52 drop=0 ifdrop=0 written=52 run=1";
    const std::string startB = "start iface=capB insns=12 kernel_filter=yes run=1";
    const std::string statsB = "stats ts=" + at(5) + " recv=6 drop=1 ifdrop=0 written=5 run=1";
    write("capA.status", startA + "\n" + statsA + "\n");
    write("capB.status", startB + "\n" + statsB + "\n");
    write("session.json", sessionJSON());
    write("survey.jsonl", R"({"frequency":5180,"scan":1,"time":)" + at(3) + "}\n{\"frequency\":\n" +
                              R"({"frequency":2412,"scan":2,"time":)" + at(1) + "}\n");

    const std::set<MACAddress> clients{client};
    const std::set<MACAddress> references{referenceDevice};
    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto recording = ReplayRecording::load(link, decoder);
    ASSERT_EQ(recording->frames.size(), 57u);
    ReplayPlayer player(recording, clients, references);
    player.finish();
    ASSERT_TRUE(player.atEnd());
    const auto& played = player.analyzer();

    // The live way: frames through the reorder buffer, side inputs when their time came.
    SessionAnalyzer live(clients, references);
    live.shortfall = recording->shortfall;
    live.addStatus(CaptureStatus::parse(startA), Radio::capA, 1);
    live.addStatus(CaptureStatus::parse(startB), Radio::capB, 1);
    ReorderBuffer buffer(0.5, 5.0);
    buffer.setRadios({Radio::capA, Radio::capB});
    const auto feed = [&](const std::vector<RadioFrame>& released) {
        for (const auto& out : released) live.add(out.frame, out.radio);
    };
    const auto framesA = decode(*tshark, bytesA);
    const auto framesB = decode(*tshark, bytesB);
    for (const auto& f : framesA) feed(buffer.add({Radio::capA, f}));
    for (const auto& f : framesB) feed(buffer.add({Radio::capB, f}));
    feed(buffer.drain());
    live.addSurveyScan(recording->survey[0]);
    live.addSurveyScan(recording->survey[1]);
    live.addStatus(CaptureStatus::parse(statsA), Radio::capA, 1);
    live.addStatus(CaptureStatus::parse(statsB), Radio::capB, 1);
    SessionAnalyzer::ClientSearch search{t0 + 5, t0 + 6, std::nullopt, std::nullopt, false};
    live.addSearch(search);
    search.found = t0 + 8;
    search.bssid = ap2;
    live.addSearch(search);
    live.addSleep(t0 + 20, t0 + 30);
    live.addAway(t0 + 4.6, t0 + 100);
    live.addDeaf(Radio::capB, false, t0 + 40, t0 + 50);
    live.addReferenceAddress(tk::mac("02:cc:dd:ee:00:98"));
    expectSameState(played, live);

    const auto* cut = recording->shortfall.find(Radio::capA);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->cut, (PcapCut{"capA.pcap", 52, 9}));
    EXPECT_FALSE(recording->shortfall.contains(Radio::capB));
    ASSERT_EQ(recording->statuses.size(), 4u);
    EXPECT_EQ(recording->statuses[2].run, 1);
    ASSERT_EQ(played.searches.size(), 1u);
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
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].bssid, ap2);
    EXPECT_EQ(links[0].ssid, "veltrane-session");
    EXPECT_EQ(links[0].radio, Radio::capA);
}

// The processes whose parent is this one.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("PPid:")) continue;
            if (std::stol(line.substr(5)) == ::getpid()) found.push_back(std::stoi(name));
            break;
        }
    }
    return found;
}

// tshark behind a pcap stream that delivers the file's bytes and then stays open, so the decode
// of the radio never ends by itself.
class NeverEndingInput final : public FrameDecoder {
public:
    explicit NeverEndingInput(std::string tshark) : decoder_(std::move(tshark), true) {}
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const override {
        Channel<std::string> held;
        std::thread([pcap, feed = held.sender()] {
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
    ASSERT_TRUE(children().empty()) << "a child from an earlier test";
    write("capA.pcap", captureA());
    const ReplaySensorLink link(folder);
    const NeverEndingInput decoder(*tshark);
    std::stop_source stop;
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (children().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_THROW(ReplayRecording::load(link, decoder, stop.get_token()), CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!children().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(children().empty()) << "tshark outlived the cancelled load";
    Reaper::shared().drain();
}

TEST_F(RecordingReplay, ACaptureCutAnywhereLoadsOrFailsCleanly) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto bytes = captureA();
    const TsharkDecoder decoder(*tshark, true);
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
            if (length > 24 && length < bytes.size()) {
                ASSERT_NE(shortfall, nullptr);
                ASSERT_TRUE(shortfall->cut);
                EXPECT_EQ(static_cast<std::size_t>(shortfall->cut->records), recording->frames.size());
            }
        } catch (const Error&) {
            EXPECT_TRUE(length > 0 && length < 24u) << "only a broken header may fail the load";
        }
    }
}

} // namespace
} // namespace veltrane
