// Damaged captures through the import's walks and the export: whatever the bytes, no crash, no
// sanitizer report, and every stored frame still a radiotap frame the export can cut.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "capturefiles/import/CaptureImportPass.hpp"
#include "capturefiles/import/PcapngExport.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

TEST(CaptureImportFuzz, MutatedCapturesNeverBreakTheWalks) {
    char pattern[] = "/tmp/veltrane-import-fuzz-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto ap = testkit::mac("02:00:00:00:00:0a");
    const auto sta = testkit::mac("02:00:00:00:00:01");
    PcapWriter pcap;
    const Bytes radiotap = Radiotap().flags(radiotap_flags::fcs | radiotap_flags::dataPad).channel(5180).antennaSignal(-40).bytes();
    for (int k = 0; k < 40; ++k) {
        pcap.add(1.0 + k, radiotap + beacon(ap, {ssid("net")}).bytes(Fcs::good));
        pcap.add(1.5 + k, radiotap + qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, Bytes(80, 'd'))).bytes(Fcs::bad));
    }
    const auto original = pcap.bytes();
    std::mt19937 random(7);
    std::int64_t stored = 0;
    for (int round = 0; round < 150; ++round) {
        auto bytes = original;
        const int flips = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < flips; ++k) bytes[24 + random() % (bytes.size() - 24)] = static_cast<char>(random());
        if (round % 3 == 0) bytes.resize(24 + random() % (bytes.size() - 24));
        std::ofstream(folder / "in.pcap", std::ios::binary | std::ios::trunc) << bytes;
        const auto file = CaptureFile::init(folder / "in.pcap");
        CaptureImport::Addresses bsss;
        file.forEachPacket([&](const CaptureFile::Packet& packet) { CaptureImport::collectBSS(packet, file, {sta}, bsss); });
        auto pass = CaptureImport::Pass::init({{0, Radio::capA}}, {true});
        PcapWriter out;
        pass.run(file, {sta}, {ap}, {ap}, round % 2 == 0,
                 [&](Radio, std::int64_t nanoseconds, std::int64_t length, std::string_view frame) {
                     ASSERT_LE(static_cast<std::int64_t>(frame.size()), length);
                     const ByteView view(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
                     ASSERT_EQ(PacketHeader::read(view, 127).kind, PacketHeader::Kind::radiotap);
                     out.add(Timestamp{nanoseconds / 1'000'000'000,
                                       static_cast<std::uint32_t>(nanoseconds % 1'000'000'000)},
                             frame, static_cast<std::uint32_t>(length));
                     ++stored;
                 });
        EXPECT_FALSE(pass.failure);
        fs::create_directories(folder / "rec");
        out.writeFile(folder / "rec" / "capA.pcap");
        const auto exported = SessionExport::writePcapng(folder / "rec", nullptr);
        EXPECT_EQ(exported.result.frames + exported.result.left, pass.kept);
    }
    EXPECT_GT(stored, 0) << "the mutations left some frames to store";
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
