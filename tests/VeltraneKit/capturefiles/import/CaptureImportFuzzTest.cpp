// Damaged captures through the import's walks and the export: whatever the bytes, no crash, no
// sanitizer report, every stored frame still a radiotap frame the export can cut, and what the
// import's own writer wrote reads back whole.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "capturefiles/PcapFile.hpp"
#include "capturefiles/import/CaptureImportPass.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "capturefiles/import/PcapngExport.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Each round damages a fresh copy of one valid capture, then imports it, reads the result back and
// exports it. The checks compare the stages with each other, since what survives the damage is not
// known beforehand.
TEST(CaptureImportFuzz, MutatedCapturesNeverBreakTheWalks) {
    char pattern[] = "/tmp/veltrane-import-fuzz-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto ap = testkit::mac("02:00:00:00:00:0a");
    const auto sta = testkit::mac("02:00:00:00:00:01");
    // A capture tool with a larger snap length than a recording's: one beacon of 300,000 bytes.
    PcapWriter::Options options;
    options.snaplen = 400'000;
    PcapWriter pcap(options);
    const Bytes radiotap = Radiotap().flags(radiotap_flags::fcs | radiotap_flags::dataPad).channel(5180).antennaSignal(-40).bytes();
    testkit::Elements many{ssid("net")};
    // An element's body holds at most 255 bytes, here a 3-byte OUI and 252 of data. With the
    // 2-byte header that makes 257, and 1168 of them make 300,176.
    for (int k = 0; k < 1168; ++k) many.push_back(vendorSpecific(0x0050f2, Bytes(252, 'v')));
    for (int k = 0; k < 40; ++k) {
        pcap.add(1.0 + k, radiotap + beacon(ap, k == 20 ? many : testkit::Elements{ssid("net")}).bytes(Fcs::good));
        pcap.add(1.5 + k, radiotap + qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, Bytes(80, 'd'))).bytes(Fcs::bad));
    }
    const auto original = pcap.bytes();
    // A fixed seed, so every run damages the same bytes and a failing round can be repeated.
    std::mt19937 random(7);
    std::int64_t stored = 0;
    for (int round = 0; round < 150; ++round) {
        auto bytes = original;
        const int flips = 1 + static_cast<int>(random() % 40);
        // Starts past the 24-byte file header, so the file still opens as a pcap and the damage
        // falls on the records.
        for (int k = 0; k < flips; ++k) bytes[24 + random() % (bytes.size() - 24)] = static_cast<char>(random());
        // Every third round also cuts the file, at the earliest right after its header, which
        // leaves no record at all.
        if (round % 3 == 0) bytes.resize(24 + random() % (bytes.size() - 24));
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is opened for reading.
        std::ofstream(folder / "in.pcap", std::ios::binary | std::ios::trunc) << bytes;
        const auto file = CaptureFile::init(folder / "in.pcap");
        CaptureImport::Addresses bsss;
        file.forEachPacket([&](const CaptureFile::Packet& packet) { CaptureImport::collectBSS(packet, file, {sta}, bsss); });
        auto pass = CaptureImport::Pass::init({{0, Radio::capA}}, {true});
        fs::create_directories(folder / "rec");
        // The same file is used in each round, so it is opened with O_TRUNC: a shorter recording
        // would otherwise keep the tail of the one before.
        const auto recorded = folder / "rec" / "capA.pcap";
        CaptureImport::PcapWriter out(
            std::make_unique<PosixRecordingFile>(
                FileHandle(::open(recorded.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), recorded),
            "capA.pcap");
        // The last argument alternates by twos and the cutting by threes, so cut and uncut files
        // both meet either value.
        pass.run(file, {sta}, {ap}, {ap}, round % 2 == 0,
                 [&](Radio, std::int64_t nanoseconds, std::int64_t length, std::string_view frame) {
                     // A failed ASSERT leaves only this callback: the frame is then neither
                     // written nor counted, and the walk goes on.
                     ASSERT_LE(static_cast<std::int64_t>(frame.size()), length);
                     const ByteView view(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
                     ASSERT_EQ(PacketHeader::read(view, 127).kind, PacketHeader::Kind::radiotap);
                     out.write(nanoseconds, length, frame);
                     ++stored;
                 });
        EXPECT_FALSE(pass.failure);
        // The recording must be complete on disk before it is read back and exported.
        out.flush();
        out.close();
        const auto readBack = PcapFile::read(recorded);
        EXPECT_EQ(static_cast<std::int64_t>(readBack.records.size()), pass.kept);
        EXPECT_FALSE(readBack.cut) << "the import's own file is whole to its reader";
        const auto exported = SessionExport::writePcapng(folder / "rec", nullptr);
        // The export either writes a stored frame or counts it as left; none may vanish between
        // the two.
        EXPECT_EQ(exported.result.frames + exported.result.left, pass.kept);
    }
    EXPECT_GT(stored, 0) << "the mutations left some frames to store";
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
