/*
 * Tests how a recording folder is merged into a single pcapng export. Each test puts capA.pcap and
 * capB.pcap into a temporary folder of its own, calls SessionExport on it and has the result read
 * back through CaptureFile, so most expectations concern what a reader sees and not raw bytes. The
 * input files must be in place before the export is asked for, while the metadata is handed over
 * directly and may be null. Besides the packets, the tests check the export's own account of them:
 * how many were written, shortened or left out, and the number each source record received.
 */
#include "capturefiles/import/PcapngExport.hpp"

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// One packet as read back from an export. captured is smaller than originalLength when the export
// has cut the packet.
struct Written {
    std::int64_t interface;
    std::int64_t nanoseconds;
    std::int64_t originalLength;
    std::size_t captured;
    // Compares all four fields, which lets a test check a whole vector of packets at once.
    friend bool operator==(const Written&, const Written&) = default;
};

// GoogleTest builds a new fixture for each test, so the folder and the header bytes are never
// shared between tests.
class PcapngExport : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/veltrane-export-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& name, const std::string& bytes) {
        // Replaces a file of the same name, and closes it at the end of the statement, ready to be
        // read.
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // What a reader of the export sees: its interfaces and packets.
    std::vector<Written> packets(const SessionExport::Pcapng& made, std::vector<CaptureFile::Interface>* interfaces = nullptr) {
        // CaptureFile reads from a path, so the export goes through the disk. A later call in the
        // same test overwrites the file.
        write("out.pcapng", made.bytes);
        const auto file = CaptureFile::init(folder / "out.pcapng");
        if (interfaces) *interfaces = file.interfaces();
        std::vector<Written> seen;
        // Only numbers are taken from the packet, so nothing in the result points into its bytes
        // after the callback returns.
        EXPECT_FALSE(file.forEachPacket([&](const CaptureFile::Packet& p) {
            seen.push_back({p.interface, p.nanoseconds, p.originalLength, p.bytes.size()});
        }));
        return seen;
    }

    fs::path folder;
    const Bytes radiotap = Radiotap().flags(0).channel(5180).bytes();
    // Computed from radiotap, which therefore has to be declared before it.
    const std::int64_t r = static_cast<std::int64_t>(radiotap.size());
};

TEST_F(PcapngExport, MergesBothRadiosInTimeOrderAndNumbersEveryRecord) {
    const Bytes beaconBytes = radiotap + beacon(ap, {ssid("net")}).bytes();
    const Bytes big = radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(1500, 'p'))).bytes();
    // Cut by the sensor inside its LLC header: what to keep cannot be told.
    const Bytes cut = big.substr(0, static_cast<std::size_t>(r) + 26);
    PcapWriter a, b;
    a.add(10.0, beaconBytes).add(10.0, big).add(Timestamp::fromSeconds(12.0), cut, static_cast<std::uint32_t>(big.size()));
    a.add(13.0, beaconBytes);
    // The later packet comes first in this file, so the export can't rely on each file being in
    // time order.
    b.add(10.0, beaconBytes).add(9.0, beaconBytes);
    write("capA.pcap", a.bytes());
    write("capB.pcap", b.bytes());

    const auto made = SessionExport::writePcapng(folder, nullptr);
    const std::int64_t s = 1'000'000'000;
    const auto beaconLength = static_cast<std::int64_t>(beaconBytes.size());
    const auto bigLength = static_cast<std::int64_t>(big.size());
    std::vector<CaptureFile::Interface> interfaces;
    // r + 24 + 8 is where the data frame is cut, after its LLC header. The record at 12 s is
    // missing, since it ended before that point.
    EXPECT_EQ(packets(made, &interfaces),
              (std::vector<Written>{{1, 9 * s, beaconLength, beaconBytes.size()},
                                    {0, 10 * s, beaconLength, beaconBytes.size()},
                                    {0, 10 * s, bigLength, static_cast<std::size_t>(r + 24 + 8)},
                                    {1, 10 * s, beaconLength, beaconBytes.size()},
                                    {0, 13 * s, beaconLength, beaconBytes.size()}}))
        << "equal times: capA first, then file order; the cut data frame keeps its original length";
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].name, "capA");
    EXPECT_EQ(interfaces[1].name, "capB");
    EXPECT_EQ(made.result.frames, 5);
    EXPECT_EQ(made.result.shortened, 1);
    EXPECT_EQ(made.result.left, 1);
    // One number for each record, in the order of the source file and counted from 1 in the
    // export; 0 marks a record left out. capB's {4, 1} means that its first record became packet 4
    // and its second, the earlier one, packet 1.
    EXPECT_EQ(made.result.numbers, (std::map<Radio, std::vector<std::int64_t>>{{Radio::capA, {2, 3, 0, 5}},
                                                                              {Radio::capB, {4, 1}}}));
}

// Tells three cases apart: no file at all, a file of zero bytes, and a file that isn't a pcap. The
// first two are exported, the third throws.
TEST_F(PcapngExport, MissingAndEmptyFiles) {
    {
        const auto made = SessionExport::writePcapng(folder, nullptr);
        EXPECT_TRUE(packets(made).empty());
        EXPECT_EQ(made.result, (SessionExport::PcapngResult{0, 0, 0, std::map<Radio, std::vector<std::int64_t>>{}}))
            << "an export of nothing still says it was made";
    }
    // The empty capA still takes interface 0, so capB's packet belongs to interface 1. In the
    // numbers below, however, capA has no entry.
    write("capA.pcap", "");
    PcapWriter b;
    b.add(1.0, radiotap + beacon(ap, {ssid("net")}).bytes());
    write("capB.pcap", b.bytes());
    std::vector<CaptureFile::Interface> interfaces;
    const auto made = SessionExport::writePcapng(folder, nullptr);
    const auto seen = packets(made, &interfaces);
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].linkType, 127) << "an empty file is a radiotap interface without packets";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].interface, 1);
    EXPECT_EQ(made.result.numbers, (std::map<Radio, std::vector<std::int64_t>>{{Radio::capB, {1}}}));

    write("capA.pcap", "not a pcap file at all");
    EXPECT_THROW(SessionExport::writePcapng(folder, nullptr), PcapError);
}

// A recording of some megabytes comes out a bounded piece at a time, and the pieces make the
// whole file, both radios merged.
TEST_F(PcapngExport, ALongRecordingIsHandedOnInBoundedPieces) {
    Elements vendor;
    // Eight elements of 252 bytes make 2,016 bytes a beacon, so 3,000 of them come to about 6 MB,
    // enough for several pieces.
    for (int k = 0; k < 8; ++k) vendor.push_back({element_id::vendorSpecific, Bytes(250, static_cast<char>('a' + k))});
    const Bytes large = radiotap + beacon(ap, vendor).bytes();
    PcapWriter a, b;
    for (int k = 0; k < 3'000; ++k) {
        a.add(100.0 + k * 0.01, large);
        // Offset by half a step, so the merged order alternates strictly between the radios: capA
        // at even positions, capB at odd ones.
        b.add(100.005 + k * 0.01, radiotap + beacon(ap, {ssid("net")}).bytes());
    }
    write("capA.pcap", a.bytes());
    write("capB.pcap", b.bytes());

    const auto prepared = SessionExport::preparePcapng(folder, nullptr);
    std::vector<std::size_t> pieces;
    std::string whole;
    prepared.content.writeTo([&](std::string_view piece) {
        pieces.push_back(piece.size());
        whole.append(piece);
    });
    ASSERT_GT(whole.size(), std::size_t{3} << 20);
    EXPECT_GT(pieces.size(), 2u);
    // A piece may pass 1 MiB by the block that fills it, but not by more. A pcapng packet block
    // adds 32 fixed bytes and up to 3 of padding to its data, 35 together.
    for (const auto size : pieces) EXPECT_LE(size, (std::size_t{1} << 20) + large.size() + 35);
    // The content gives its size and compares equal after it has been written out, so writing
    // doesn't use it up. A missing last byte must make it unequal, and preparing the same folder
    // again must give the same bytes.
    EXPECT_EQ(prepared.content.size(), whole.size());
    EXPECT_TRUE(prepared.content == whole);
    EXPECT_FALSE(prepared.content == whole.substr(0, whole.size() - 1));
    EXPECT_TRUE(prepared.content == SessionExport::preparePcapng(folder, nullptr).content);

    EXPECT_EQ(prepared.result.frames, 6'000);
    const auto seen = packets({whole, prepared.result});
    ASSERT_EQ(seen.size(), 6'000u);
    // ASSERT stops at the first wrong position instead of reporting thousands.
    for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].interface, static_cast<std::int64_t>(k % 2)) << k;
}

// The clock is passed separately from the metadata, so each wording can be reached by itself.
// Metadata without a source or a measurement reads the same as no metadata.
TEST_F(PcapngExport, CommentAndDescriptionsSayWhatTheTimesRestOn) {
    SessionMetadata metadata;
    EXPECT_EQ(SessionExport::sectionComment(nullptr, ClockModel{}),
              "Veltrane export. Timestamps in Mac time; no clock measurement: Pi time");
    EXPECT_EQ(SessionExport::sectionComment(&metadata, ClockModel{}),
              "Veltrane export. Timestamps in Mac time; no clock measurement: Pi time");
    // A source marks an imported capture, whose times don't come from the Pi.
    metadata.source = CaptureSource{};
    metadata.tshark = "TShark 4.6.9";
    EXPECT_EQ(SessionExport::sectionComment(&metadata, ClockModel{}),
              "Veltrane export. Timestamps in Mac time; the capture\u2019s own clock; recorded with TShark 4.6.9");
    // A measured offset takes the place of the words about the capture's own clock, even though
    // source is still set. Of the two uncertainties the larger, 0.001, is shown.
    const ClockModel clock({ClockOffset{-0.25, 0.001, 100}, ClockOffset{-0.25, 0.0005, 200}});
    EXPECT_EQ(SessionExport::sectionComment(&metadata, clock),
              "Veltrane export. Timestamps in Mac time; clock offset Pi \u2212 Mac \u22120.250000 s \u00b1 0.001000 s; "
              "recorded with TShark 4.6.9");

    // capB is tuned twice and its description follows the later tune. capA has no centre
    // frequency, so that part of its text is left out.
    metadata.tunes = {{1, Radio::capB, 5180, 20, std::nullopt, std::nullopt},
                      {2, Radio::capB, 5500, 80, 5530, std::nullopt},
                      {3, Radio::capA, 2437, 20, std::nullopt, std::nullopt}};
    EXPECT_EQ(SessionExport::interfaceDescription(&metadata, Radio::capB), "capB: 5500 MHz, 80 MHz, center1 5530 MHz");
    EXPECT_EQ(SessionExport::interfaceDescription(&metadata, Radio::capA), "capA: 2437 MHz, 20 MHz");
    EXPECT_FALSE(SessionExport::interfaceDescription(nullptr, Radio::capA));
}

// Exports the same capA.pcap under three clocks. The offset is subtracted from the sensor's time,
// and the packets come out sorted, so the record at 0.1 s is first although it was written second.
TEST_F(PcapngExport, TimesMoveToMacTimeAndNeverWrap) {
    SessionMetadata metadata;
    metadata.clock = ClockModel({ClockOffset{-0.25, 0.001, 100}});
    PcapWriter a;
    const Bytes beaconBytes = radiotap + beacon(ap, {ssid("net")}).bytes();
    a.add(100.0, beaconBytes).add(0.1, beaconBytes);
    write("capA.pcap", a.bytes());
    const auto seen = packets(SessionExport::writePcapng(folder, &metadata));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].nanoseconds, 350'000'000) << "0.1 s on the sensor is 0.35 s here";
    EXPECT_EQ(seen[1].nanoseconds, 100'250'000'000);

    // 0.1 − 5.0 is −4.9 s. A pcapng time is unsigned, so a negative value stored as it is would
    // turn into a date in the far future.
    metadata.clock = ClockModel({ClockOffset{5.0, 0.001, 100}});
    const auto early = packets(SessionExport::writePcapng(folder, &metadata));
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[0].nanoseconds, 0) << "before 1970 is written as 0, not wrapped";
    metadata.clock = ClockModel({ClockOffset{1e300, 0.001, 100}});
    // The record at 100 s keeps its time unchanged.
    EXPECT_EQ(packets(SessionExport::writePcapng(folder, &metadata))[1].nanoseconds, 100'000'000'000)
        << "an offset out of range counts as none";
}

} // namespace
} // namespace veltrane
