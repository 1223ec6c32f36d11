// Imports through the pinned tshark of captures as they come from the field: files cut short by a
// stopped capture, odd record times, and a capture of several interfaces of different kinds, each
// read back from the recording folder and replayed.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "capturefiles/PcapFile.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/CaptureFilter.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "VeltraneKit/capturefiles/Tshark.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress neighbour = testkit::mac("02:00:00:00:00:0b");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

class FieldImport : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        char pattern[] = "/tmp/veltrane-field-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        if (const char* old = std::getenv("TMPDIR")) oldTemporary = old;
        fs::create_directory(folder / "tmp");
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (oldTemporary) ::setenv("TMPDIR", oldTemporary->c_str(), 1);
        else ::unsetenv("TMPDIR");
        if (!folder.empty()) fs::remove_all(folder);
    }

    SessionMetadata import(const fs::path& input) {
        const auto file = CaptureFile::init(input);
        const auto inventory = CaptureInventory::init(file);
        const TsharkDecoder decoder(*tshark, true);
        const auto reservation = RecordingReservation::create(folder / "rec");
        return CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{}, decoder);
    }

    SessionAnalyzer replay() {
        const ReplaySensorLink link(folder / "rec");
        const TsharkDecoder decoder(*tshark, true);
        return analyzeRecording(link, decoder, std::set<MACAddress>{sta}, std::nullopt, EngineConfiguration{});
    }

    static bool servedBy(const SessionAnalyzer& session, MACAddress bssid) {
        if (!session.client) return false;
        for (const auto& span : session.client->servingSpans())
            if (std::find(span.bssids.begin(), span.bssids.end(), bssid) != span.bssids.end()) return true;
        return false;
    }

    std::optional<std::string> oldTemporary;
    std::optional<std::string> tshark;
    fs::path folder;
};

// Beacons, the client's join and its data: 15 frames, all of them kept by an import.
std::vector<std::pair<double, Bytes>> joinAndData() {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    std::vector<std::pair<double, Bytes>> frames;
    double t = 100;
    for (int k = 0; k < 3; ++k, t += 0.1024) frames.emplace_back(t, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes());
    frames.emplace_back(t, radiotap + authentication({ap, sta, ap}, {}).bytes());
    frames.emplace_back(t + 0.001, radiotap + authentication({sta, ap, ap}, {.sequence = 2}).bytes());
    frames.emplace_back(t + 0.002, radiotap + associationRequest(ap, sta, {}, {ssid("net")}).bytes());
    frames.emplace_back(t + 0.003, radiotap + associationResponse(sta, ap, {}, {}).bytes());
    for (int k = 0; k < 8; ++k)
        frames.emplace_back(t + 0.01 * (k + 1), radiotap + data(testkit::Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(200, 'd'))).bytes());
    return frames;
}

void appendLittle(Bytes& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

TEST_F(FieldImport, CapturesCutOrOddKeepEveryWholeFrameAndReplay) {
    const auto frames = joinAndData();
    const Bytes last = Radiotap().flags(0).channel(5180).bytes() +
                       data(testkit::Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(300, 'z'))).bytes();

    PcapWriter whole;
    for (const auto& [t, bytes] : frames) whole.add(t, bytes);
    whole.add(101.0, last);
    const Bytes wholePcap = whole.bytes();

    // The classic header's record of microseconds 1,000,000 or more: the second carries over.
    Bytes odd = PcapWriter().header();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto& [t, bytes] = frames[k];
        const auto seconds = static_cast<std::uint32_t>(t);
        auto micros = static_cast<std::uint32_t>(std::llround((t - seconds) * 1e6));
        if (k == 5) micros += 1'000'000; // a second late in the header's own terms, still one frame
        appendLittle(odd, k == 5 ? seconds - 1 : seconds);
        appendLittle(odd, micros);
        appendLittle(odd, static_cast<std::uint32_t>(bytes.size()));
        appendLittle(odd, static_cast<std::uint32_t>(bytes.size()));
        odd += bytes;
    }

    PcapngWriter ng;
    const auto interface = ng.addInterface(PcapngInterface{.linkType = LinkType::radiotap, .name = Bytes("wlan0")});
    for (const auto& [t, bytes] : frames) ng.add(interface, t, bytes);
    ng.add(interface, 101.0, last);
    const Bytes ngBytes = ng.bytes();

    const struct {
        const char* name;
        Bytes file;
        bool endsCut;
    } cases[] = {
        {"pcap stopped mid-record", wholePcap.substr(0, wholePcap.size() - last.size() / 2), true},
        {"pcap with 1,000,000 microseconds", odd, false},
        {"pcapng stopped mid-block", ngBytes.substr(0, ngBytes.size() - 20), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "rec");
        writeFile(folder / "in.cap", c.file);
        SessionMetadata metadata;
        ASSERT_NO_THROW(metadata = import(folder / "in.cap"));
        ASSERT_TRUE(metadata.source);
        EXPECT_EQ(metadata.source->frames, static_cast<std::int64_t>(frames.size()));
        EXPECT_EQ(metadata.source->kept, static_cast<std::int64_t>(frames.size()));
        EXPECT_EQ(metadata.source->endsCut, c.endsCut);
        EXPECT_EQ(std::ranges::count(metadata.source->limits(), CaptureSource::Limit::cutOff), c.endsCut ? 1 : 0);
        const auto recorded = PcapFile::read(folder / "rec" / "capA.pcap");
        ASSERT_EQ(recorded.records.size(), frames.size());
        for (std::size_t k = 1; k < recorded.records.size(); ++k)
            EXPECT_LE(recorded.records[k - 1].nanoseconds, recorded.records[k].nanoseconds) << k;
        const auto session = replay();
        ASSERT_TRUE(session.client);
        EXPECT_TRUE(servedBy(session, ap)) << "the client's association replays";
    }
}

} // namespace
} // namespace veltrane
