// The filters the user copies, run against a capture on the pinned tshark: they must be accepted
// and select exactly the frames they name, the boundary frames of a span included.

#include "overview/WiresharkFilter.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/TsharkLocation.hpp"
#include "host/ProcessRunner.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace testkit;

// Writes a capture of seven frames for each test, runs tshark over it with a filter and compares
// the frame numbers it prints. SetUp() finds tshark and writes the file, select() does one run and
// TearDown() removes the folder. Frame numbers are positions in the file, so the order of the
// add() calls in SetUp() is part of what the tests expect. The client has two links with an
// address each, and the fourth address is a station that the address filters must leave out.
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress clientLink1 = mac("02:cc:00:00:00:10");
const MACAddress clientLink2 = mac("02:cc:00:00:00:11");
const MACAddress other = mac("02:dd:00:00:00:20");

struct TsharkRun {
    int status = 0;
    std::vector<std::int64_t> frames;
    std::string errors;
};

class WiresharkFilterOnTshark : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = veltrane::testing::pinnedTshark();
        if (!found) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        tshark_ = *found;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = fs::temp_directory_path() / ("wireshark-filter-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // Frames 1 to 7: the client's two links and another station, the span's edges within a
        // millisecond of the frames at 100.1236 and 160.0004 s.
        PcapWriter pcap;
        const auto add = [&pcap](double time, MACAddress sta) {
            pcap.add(time, packet(Radiotap().channel(5180), nullData(Direction::toAP, sta, ap)));
        };
        // The span filter starts at 100.123 and ends at 160.001, so it takes in this frame and the
        // one at 160.0004 but not the one at 160.002. Frames 2 and 3 share a time, so that only
        // their address tells them apart.
        add(100.1236, clientLink1); // 1
        add(100.5, other);          // 2
        add(100.5, clientLink2);    // 3
        add(150, clientLink1);      // 4
        add(160.0, other);          // 5
        add(160.0004, clientLink2); // 6
        add(160.002, clientLink1);  // 7, past the span
        capture_ = folder_ / "span.pcap";
        pcap.writeFile(capture_);
    }
    void TearDown() override {
        // TearDown() runs after a skipped SetUp() too; the folder's path is still empty then.
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    TsharkRun select(const std::string& filter) const {
        auto out = std::make_shared<DataBuffer>();
        auto err = std::make_shared<DataBuffer>();
        TsharkRun result;
        // The -T fields and -e options make tshark print one frame number per line. The callbacks
        // share ownership of the buffers, which therefore live as long as the runner keeps the
        // callbacks.
        result.status = veltrane::run(
            tshark_, {"-n", "-r", capture_.string(), "-Y", filter, "-T", "fields", "-e", "frame.number"},
            std::nullopt, tsharkEnvironment(), [out](std::string_view c) { out->append(c); },
            [err](std::string_view c) { err->append(c); });
        std::istringstream lines(out->text());
        // std::stoll throws on an empty text, so blank lines are passed over.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) result.frames.push_back(std::stoll(line));
        result.errors = err->text();
        return result;
    }

    std::string tshark_;
    fs::path folder_;
    fs::path capture_;
};

TEST_F(WiresharkFilterOnTshark, AFrameFilterSelectsThatFrameAlone) {
    for (std::int64_t number = 1; number <= 7; ++number) {
        SCOPED_TRACE(number);
        const auto result = select(WiresharkFilter::frame(number));
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.frames, std::vector<std::int64_t>{number});
    }
}

TEST_F(WiresharkFilterOnTshark, ASpanFilterKeepsItsBoundaryFrames) {
    struct Case {
        std::vector<MACAddress> addresses;
        std::vector<std::int64_t> frames;
    };
    // Frame 7 carries the first link's address but lies past the span, so the second row shows
    // that both conditions must hold. Frames 2 and 5 belong to the other station and appear only
    // without addresses.
    const std::vector<Case> cases{
        {{}, {1, 2, 3, 4, 5, 6}},
        {{clientLink1}, {1, 4}},
        {{clientLink1, clientLink2}, {1, 3, 4, 6}},
    };
    for (const auto& c : cases) {
        const auto filter = WiresharkFilter::expression(c.addresses, 100.1236, 160.0004);
        SCOPED_TRACE(filter);
        const auto result = select(filter);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.frames, c.frames);
    }
}

// Why the set is written with commas: tshark 4 takes no blank-separated members.
TEST_F(WiresharkFilterOnTshark, ABlankSeparatedSetIsRefused) {
    const auto result = select("wlan.addr in {" + clientLink1.description() + " " + clientLink2.description() + "}");
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(result.frames.empty());
}

} // namespace
} // namespace veltrane
