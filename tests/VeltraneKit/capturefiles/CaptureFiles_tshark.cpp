/*
 * Writes captures to disk, has tshark dissect them into tab-separated fields, and compares these
 * with what the capture code reads or has written. The first test gives the same radiotap packets
 * to tshark and to PacketHeader::read and matches row to packet by index. The second writes a
 * pcapng with two interfaces, then checks its packets and its blocks through tshark and opens it
 * with CaptureFile. Each test works in a folder of its own and removes it at the end.
 */
#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "capturefiles/PcapngWriter.hpp"

#include "Bytes.hpp"
#include "Tshark.hpp"
#include "VeltraneKit/decode/check/CheckSupport.hpp"
#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using namespace testkit;
using capturetest::rows;
using capturetest::tsharkOutput;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// The third and the last packet are built without flags() and without an Fcs argument; the others
// have both, with good and bad checksums among them. So the comparison meets a passed, a failed
// and an absent checksum as well as an absent Flags field.
std::vector<Bytes> variedPackets() {
    const Bytes payload = llcSnap(0x0800, Bytes(60, 'p'));
    return {
        packet(Radiotap().tsft(7).flags(0).channel(2437).antennaSignal(-40), beacon(ap, {ssid("home")}), Fcs::good),
        packet(Radiotap().flags(0).channel(5180).antennaSignal(-50).chain(0, -51).chain(1, -53).mcs({}),
               qosData(Direction::toAP, sta, ap, {}, payload), Fcs::bad),
        packet(Radiotap().channel(5500).vht(RadiotapVHT::singleUser(7, 2, 4)),
               qosData(Direction::fromAP, sta, ap, {}, payload)),
        packet(Radiotap().tsft(9).flags(0).channel(5955).he(RadiotapHE::make(0, 9, 3, 1, 2)),
               probeResponse(sta, ap, {ssid("office")}), Fcs::good),
        packet(Radiotap().flags(0).channel(5975).usig(RadiotapUSIG::eht(2, 0)).eht(RadiotapEHT::singleUser(1, 5, 11, 2)),
               qosData(Direction::toAP, sta, ap, {}, payload), Fcs::good),
        packet(Radiotap().flags(0x02).channel(2412).vendor({0x00, 0x11, 0x22}, 1, Bytes(7, '\x55')).chain(0, -30),
               beacon(ap, {ssid("vendor")}), Fcs::good),
        packet(Radiotap().flags(0).channel(2412), rts(ap, sta), Fcs::bad),
        packet(Radiotap().channel(2412).antennaSignal(-70), authentication({ap, sta, ap}, {})),
    };
}

TEST(CaptureFilesWithTshark, HeaderReadingAgreesWithTheDecoder) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto folder = checktest::freshFolder("capturefiles-headers");
    PcapWriter pcap;
    const auto packets = variedPackets();
    // The order of adding is the order of tshark's rows, which the index comparison below relies
    // on.
    for (std::size_t i = 0; i < packets.size(); ++i) pcap.add(1.0 + static_cast<double>(i), packets[i]);
    pcap.writeFile(folder / "varied.pcap");

    // check_checksum validates the FCS that the radiotap Flags announce (check_fcs would instead
    // assume one on every frame).
    const auto table = rows(tsharkOutput(
        tshark, {"-r", (folder / "varied.pcap").string(), "-o", "wlan.check_checksum:TRUE", "-T", "fields", "-e",
                 "wlan.fcs.status", "-e", "radiotap.channel.freq", "-e", "radiotap.flags", "-e", "wlan.bssid", "-e",
                 "wlan.ssid"}));
    // Fatal, because the loop indexes the table by packet number.
    ASSERT_EQ(table.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto& row = table[i];
        // One column for each -e field, in the order asked for; a field the packet lacks still
        // takes its column, as an empty string.
        ASSERT_EQ(row.size(), 5u);
        // 127 is the link type of 802.11 with a radiotap header in front, the form variedPackets()
        // builds.
        const auto header = PacketHeader::read(capturetest::view(packets[i]), 127);
        ASSERT_EQ(header.kind, PacketHeader::Kind::radiotap);
        // Must hold before the BSSID and SSID checks, which dereference the address header.
        ASSERT_TRUE(header.mac.has_value());
        // Bit 0x10 of the radiotap Flags says that the frame ends in its FCS. Only then does
        // tshark give a status, 1 for a match and 0 for a mismatch; otherwise the column is empty.
        if (header.flags && (*header.flags & 0x10))
            EXPECT_EQ(row[0], FCS::matches(header.frame) ? "1" : "0");
        else
            EXPECT_EQ(row[0], "");
        EXPECT_EQ(row[1], header.frequency ? std::to_string(*header.frequency) : "");
        // tshark prints this byte with two hexadecimal digits, so a value of 2 has to be compared
        // as 0x02.
        EXPECT_EQ(row[2], header.flags ? fmt::format("0x{:02x}", *header.flags) : "");
        const auto bssid = header.mac->bssid();
        // The decoder names a BSS for beacons and probe responses too, which the reader leaves out on purpose.
        if (bssid) { EXPECT_EQ(row[3], bssid->description()); }
        // A frame without an SSID and one with an empty SSID both expect an empty column here.
        const auto ssid = PacketHeader::ssid(header.frame, *header.mac);
        EXPECT_EQ(row[4], ssid ? toHex(*ssid) : ""); // the decoder writes the SSID's bytes in hexadecimal
    }
    std::filesystem::remove_all(folder);
}

TEST(CaptureFilesWithTshark, WrittenPcapngReadsBack) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto folder = checktest::freshFolder("capturefiles-pcapng");
    // The section comment is tried as text beyond ASCII, as an empty string and as no comment. The
    // last two look the same in tshark's output, hence the shared value_or("") below.
    for (const std::optional<std::string>& comment :
         {std::optional<std::string>("time base \u2212 0.5 s"), std::optional<std::string>(""),
          std::optional<std::string>()}) {
        SCOPED_TRACE(comment.value_or("(none)"));
        // The position in this list is the interface number that append() takes: 0 for capA with
        // radiotap (127), 1 for capB with plain 802.11 (105) and no description.
        auto writer = veltrane::PcapngWriter::header(comment, {{"capA", 127, std::string("radio A, 5 GHz")}, {"capB", 105, {}}});
        const Bytes frame = beacon(ap, {ssid("home")}).bytes();
        // Interface 0 needs the radiotap header before the frame; interface 1 gets the bare frame.
        const Bytes radiotapFrame = Radiotap().channel(5180).bytes() + frame;
        // The time is in nanoseconds since the epoch. The length on the air is given as 100 bytes
        // more than the data, as for a packet cut at capture, so frame.len must exceed
        // frame.cap_len by 100.
        writer.append(0, 1'700'000'000'123'456'789ull, static_cast<std::int64_t>(radiotapFrame.size()) + 100,
                      radiotapFrame);
        // One nanosecond past the second: a coarser time resolution would lose the final digit of
        // 1700000001.000000001.
        writer.append(1, 1'700'000'001'000'000'001ull, static_cast<std::int64_t>(frame.size()), frame);
        writer.write(folder / "capture.pcapng");

        const auto frames = rows(tsharkOutput(
            tshark, {"-r", (folder / "capture.pcapng").string(), "-T", "fields", "-e", "frame.interface_id", "-e",
                     "frame.interface_name", "-e", "frame.interface_description", "-e", "frame.time_epoch", "-e",
                     "frame.len", "-e", "frame.cap_len"}));
        EXPECT_EQ(frames, (std::vector<std::vector<std::string>>{
                              {"0", "capA", "radio A, 5 GHz", "1700000000.123456789",
                               std::to_string(radiotapFrame.size() + 100), std::to_string(radiotapFrame.size())},
                              {"1", "capB", "", "1700000001.000000001", std::to_string(frame.size()),
                               std::to_string(frame.size())}}));

        // This read format makes tshark dissect the blocks of the file itself in place of the
        // packets, which exposes the options of the section and interface blocks.
        const auto blocks = tsharkOutput(
            tshark, {"-r", (folder / "capture.pcapng").string(), "-X", "read_format:MIME Files Format", "-T", "fields",
                     "-e", "pcapng.options.option.data.comment", "-e", "pcapng.options.option.data.interface.name",
                     "-e", "pcapng.options.option.data.interface.description", "-e",
                     "pcapng.options.option.data.interface.timestamp_resolution"});
        // The block reader shows the whole file as one record: the comment, both names, the one
        // description and the resolution byte 9 (nanoseconds) of each interface.
        EXPECT_EQ(blocks, comment.value_or("") + "\tcapA,capB\tradio A, 5 GHz\t0x09,0x09\n");

        // And our own reader agrees.
        const auto file = CaptureFile::init(folder / "capture.pcapng");
        EXPECT_EQ(file.interfaces().size(), 2u);
        // Resolution 9 means units of 10^-9 s, thus 1,000,000,000 ticks a second.
        EXPECT_EQ(file.interfaces()[0].ticks, 1'000'000'000u);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace veltrane
