/*
 * Checks how a captured packet is split into its radiotap header and its 802.11 frame, and what is
 * read from each. Packets built by the kit or written out in hex go through PacketHeader::read.
 * Bare frames go through MACHeader::read, whose result then gives the BSS, the data padding and,
 * together with the frame's bytes, the SSID. The checksum code is held against zlib and against
 * frames with a good or a bad FCS.
 */
#include "capturefiles/PacketHeader.hpp"

#include "Bytes.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace veltrane {
namespace {

using capturetest::view;
using namespace testkit;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

PacketHeader readRadiotap(const Bytes& packet) { return PacketHeader::read(view(packet), 127); }

// Byte 0 is the version and bytes 2 and 3 are the header length, low byte first. That length must
// cover the 8 fixed bytes and stay within the packet, so 7 and size + 1 lie just outside. An
// unreadable packet comes back as a result without frame or MAC header, not as an exception.
TEST(PacketHeaderRadiotap, UnreadableHeaders) {
    const Bytes good = Radiotap().flags(0).bytes() + beacon(ap, {}).bytes();
    Bytes versionOne = good;
    versionOne[0] = 1;
    Bytes seven = good;
    seven[2] = 7;
    Bytes tooLong = good;
    tooLong[2] = static_cast<char>(good.size() + 1);
    // Every presence word says another follows, past the declared 12 bytes.
    const Bytes endlessChain = hex("00 00 0c 00 ff ff ff ff ff ff ff ff") + Bytes(20, '\0');
    // In the chain case the words at offsets 4 and 8 both have bit 31 set, so a third is due at
    // 12, where the declared header ends. The 20 bytes behind it mean that the declared length has
    // to stop the walk, not the packet's end.
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
             {"version 1", versionOne}, {"length 7", seven}, {"length past the packet", tooLong},
             {"presence chain past the length", endlessChain}, {"7 bytes", good.substr(0, 7)}}) {
        SCOPED_TRACE(name);
        const auto header = readRadiotap(bytes);
        EXPECT_EQ(header.kind, PacketHeader::Kind::unreadable);
        EXPECT_TRUE(header.frame.empty());
        EXPECT_FALSE(header.mac.has_value());
    }
    EXPECT_EQ(PacketHeader::read(view(good), 1).kind, PacketHeader::Kind::unreadable);
    EXPECT_EQ(PacketHeader::read(view(good), 127).kind, PacketHeader::Kind::radiotap);
}

// Radiotap fields follow the order of the presence bits, each at its own alignment, so one field
// measured wrongly shifts those behind it. Hence the cases with TSFT, chains or vendor data around
// the fields that are checked.
TEST(PacketHeaderRadiotap, FieldsOfTheWalk) {
    struct Case {
        const char* name;
        Bytes radiotap;
        std::optional<std::uint8_t> flags;
        std::optional<std::int64_t> frequency;
        // Signals of single chains do not count as an overall signal: -51 on chain 0 alone sets
        // chains and leaves signal false. MCS, VHT, HE, EHT and U-SIG each set rates.
        bool tsf, signal, chains, rates;
    };
    const std::vector<Case> cases{
        {"flags, channel and signal", Radiotap().flags(0x10).channel(2437).antennaSignal(-40).bytes(), 0x10, 2437,
         false, true, false, false},
        {"TSFT aligned to 8, chains in later words", Radiotap().tsft(5).flags(2).channel(5180).antennaSignal(-50)
                                                         .chain(0, -51).chain(1, -52).bytes(),
         2, 5180, true, true, true, false},
        {"chains without an overall signal", Radiotap().channel(5180).chain(0, -51).bytes(), {}, 5180, false, false,
         true, false},
        {"channel 0 gives no frequency", Radiotap().channel(0, 0).bytes(), {}, {}, false, false, false, false},
        {"MCS", Radiotap().mcs({}).bytes(), {}, {}, false, false, false, true},
        {"VHT", Radiotap().vht(RadiotapVHT::singleUser(7, 2, 4)).bytes(), {}, {}, false, false, false, true},
        {"HE", Radiotap().he(RadiotapHE::make(0, 9, 3, 1, 2)).bytes(), {}, {}, false, false, false, true},
        {"EHT TLV only", Radiotap().channel(5955).eht(RadiotapEHT::singleUser(1, 5, 11, 2)).bytes(), {}, 5955,
         false, false, false, true},
        {"U-SIG TLV after chains", Radiotap().channel(5955).chain(0, -60).usig(RadiotapUSIG::eht(2, 0)).bytes(), {},
         5955, false, false, true, true},
        {"other TLV", Radiotap().channel(5955).tlv(99, "abcd").bytes(), {}, 5955, false, false, false, false},
        {"vendor namespace skipped, chains after it read",
         Radiotap().flags(0).channel(2412).vendor({0x00, 0x11, 0x22}, 1, Bytes(7, '\x55')).chain(0, -30).bytes(), 0,
         2412, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = beacon(ap, {ssid("net")}).bytes();
        const Bytes packet = c.radiotap + frame;
        const auto header = readRadiotap(packet);
        ASSERT_EQ(header.kind, PacketHeader::Kind::radiotap);
        EXPECT_EQ(header.radiotapLength, static_cast<std::int64_t>(c.radiotap.size()));
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.frequency, c.frequency);
        EXPECT_EQ(header.hasTSF, c.tsf);
        EXPECT_EQ(header.hasSignal, c.signal);
        EXPECT_EQ(header.hasChainSignals, c.chains);
        EXPECT_EQ(header.hasRates, c.rates);
        EXPECT_EQ(Bytes(header.frame.begin(), header.frame.end()), frame);
        ASSERT_TRUE(header.mac.has_value());
        EXPECT_EQ(header.mac->subtype, 8);
        if (c.flags) {
            ASSERT_TRUE(header.flagsOffset.has_value());
            // The offset counts from the start of the packet, where the radiotap header lies, so
            // the same index finds the byte in c.radiotap.
            EXPECT_EQ(static_cast<std::uint8_t>(c.radiotap[static_cast<std::size_t>(*header.flagsOffset)]), *c.flags);
        }
    }
}

TEST(PacketHeaderRadiotap, HandBuiltWalks) {
    struct Case {
        const char* name;
        Bytes radiotap;
        std::optional<std::uint8_t> flags;
        std::optional<std::int64_t> frequency;
        // In the first case the signal of word 1 sets signal and the one of word 2 sets chains.
        // The flags byte of word 2 is 9 and must not replace the 7 already read.
        bool signal, chains, rates;
    };
    // The second case, traced: flags 3 stand at offset 8, byte 9 is skipped to align the channel,
    // and 6c 09 at 10 is 0x096c = 2412. The MCS field takes 3 bytes from 14 and would end at 17,
    // past 16. Fields read before such a stop are kept.
    const std::vector<Case> cases{
        // Word 1: flags, signal, bits 29 and 31; word 2: flags (ignored there) and signal.
        {"flags only in the first word", hex("00 00 10 00 22 00 00 a0 22 00 00 00 07 d8 09 d0"), 7, {}, true, true,
         false},
        // Word 1: flags, channel, MCS (19): the MCS would end past the 16 declared bytes.
        {"field past the length ends the walk", hex("00 00 10 00 0a 00 08 00 03 00 6c 09 a0 00 00 00"), 3, 2412,
         false, false, false},
        // Bit 31 without 29 or 30: the second word names unknown fields and is not read.
        {"radiotap extension without namespace bits", hex("00 00 10 00 02 00 00 80 20 00 00 00 05 00 00 00"), 5, {},
         false, false, false},
        // A vendor skip length past the header ends the walk; the TLV scan still starts there.
        {"vendor past the end", hex("00 00 14 00 02 00 00 d0 00 00 00 00 05 00 11 22 33 01 40 00"), 5, {}, false,
         false, false},
        // A timestamp field (22) that does not fit: the TLVs are looked for from where it would start.
        {"TLVs after a walk cut short", hex("00 00 10 00 00 00 40 10 22 00 04 00 00 00 00 00"), {}, {}, false, false,
         true},
    };
    // In the last case the timestamp takes 12 bytes from offset 8 and would end at 20, past 16.
    // Read as a TLV from the same offset, 22 00 04 00 is type 34 with 4 bytes of data, which ends
    // exactly at 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = c.radiotap + ack(sta).bytes();
        const auto header = readRadiotap(packet);
        ASSERT_EQ(header.kind, PacketHeader::Kind::radiotap);
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.frequency, c.frequency);
        EXPECT_EQ(header.hasSignal, c.signal);
        EXPECT_EQ(header.hasChainSignals, c.chains);
        EXPECT_EQ(header.hasRates, c.rates);
    }
}

// An address is read only if its 6 bytes are all there: addr1 ends at byte 10, addr2 at 16 and
// addr3 at 22. So 15 bytes of data give no addr2, 21 bytes of a beacon give no addr3, and 9 bytes
// give no header.
TEST(MACHeaderRead, AddressesByTypeAndLength) {
    const MACAddress a1 = testkit::mac("02:00:00:00:00:11");
    struct Case {
        const char* name;
        Bytes frame;
        std::optional<std::int64_t> type;
        bool addr2, addr3;
    };
    const Bytes qos = qosData(Direction::toAP, sta, ap, {}, "x").bytes();
    Bytes versionOne = qos;
    versionOne[0] = static_cast<char>(versionOne[0] | 1);
    const std::vector<Case> cases{
        {"ACK of 10 bytes", ack(a1).bytes(), 1, false, false},
        {"CTS", cts(a1).bytes(), 1, false, false},
        {"RTS", rts(a1, sta).bytes(), 1, true, false},
        {"15-byte data", qos.substr(0, 15), 2, false, false},
        {"21-byte management", beacon(ap, {}).bytes().substr(0, 21), 0, true, false},
        {"whole data", qos, 2, true, true},
        {"9 bytes", qos.substr(0, 9), {}, false, false},
        {"protocol version 1", versionOne, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mac = MACHeader::read(view(c.frame));
        ASSERT_EQ(mac.has_value(), c.type.has_value());
        if (!mac) continue;
        EXPECT_EQ(mac->type, *c.type);
        EXPECT_EQ(mac->addr2.has_value(), c.addr2);
        EXPECT_EQ(mac->addr3.has_value(), c.addr3);
    }
    const auto data = MACHeader::read(view(qos));
    EXPECT_EQ(data->addr1, ap);
    EXPECT_EQ(data->addr2, sta);
    EXPECT_EQ(data->subtype, 8);
    EXPECT_TRUE(data->toDS);
    EXPECT_FALSE(data->fromDS);
}

TEST(MACHeaderRead, BSSAndDataPadding) {
    // The lowest bit of the first byte marks a group address, which cannot name a BSS, so bssid()
    // is empty for it.
    const MACAddress group = testkit::mac("01:00:5e:00:00:01");
    struct Case {
        const char* name;
        Frame frame;
        std::optional<MACAddress> bssid;
        std::optional<MACHeader::Padding> padding;
    };
    // With both DS bits set the frame passes between two relays and has no BSS address; no padding
    // is reported either.
    Frame fourAddress = qosData(Direction::toAP, sta, ap, {}, "x");
    fourAddress.fromDS().addr4(sta);
    Frame withOrder = qosData(Direction::fromAP, sta, ap, {}, "x");
    withOrder.ht(0x3);
    Frame plain = data(Direction::toAP, sta, ap, "x");
    // Padding fills the header up to a multiple of 4. A QoS header has 24 + 2 = 26 bytes, and 2
    // more reach 28; with the 4 bytes of HT Control it has 30, and 2 more reach 32. Beacons and
    // probe requests get no BSS from bssid().
    const std::vector<Case> cases{
        {"beacon", beacon(ap, {}), {}, {}},
        {"probe request", probeRequest(sta, {}), {}, {}},
        {"deauthentication to a group BSS", deauthentication({ap, sta, group}, 3), {}, {}},
        {"authentication", authentication({ap, sta, ap}, {}), ap, {}},
        {"data from the AP", data(Direction::fromAP, sta, ap, "x"), ap, {}},
        {"data to the AP", plain, ap, {}},
        {"four addresses", fourAddress, {}, {}},
        {"QoS data", qosData(Direction::toAP, sta, ap, {}, "x"), ap, MACHeader::Padding{26, 2}},
        {"QoS data with Order", withOrder, ap, MACHeader::Padding{30, 2}},
        {"RTS", rts(ap, sta), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mac = MACHeader::read(view(c.frame.bytes()));
        ASSERT_TRUE(mac.has_value());
        EXPECT_EQ(mac->bssid(), c.bssid);
        EXPECT_EQ(mac->dataPadding(), c.padding);
    }
    // Neither DS bit: addr3 is the BSS.
    MACHeader neither{2, 0, sta, ap, testkit::mac("02:00:00:00:00:33"), false, false, false};
    EXPECT_EQ(neither.bssid(), testkit::mac("02:00:00:00:00:33"));
}

// Just the first element of the body is looked at, as the last case shows. An SSID that is empty
// or made of zero bytes, as hidden networks send, gives no value, so callers need not handle a
// blank name.
TEST(PacketHeaderSSID, BeaconsAndProbeResponsesOnly) {
    struct Case {
        const char* name;
        Frame frame;
        std::optional<std::string> ssid;
    };
    Frame ordered = beacon(ap, {ssid("ordered")});
    ordered.ht(0);
    const std::vector<Case> cases{
        {"beacon", beacon(ap, {ssid("home")}), "home"},
        {"probe response", probeResponse(sta, ap, {ssid("office")}), "office"},
        {"hidden", beacon(ap, {ssid(Bytes(4, '\0'))}), {}},
        {"empty", beacon(ap, {ssid("")}), {}},
        {"Order bit: 4 bytes further on", ordered, "ordered"},
        {"invalid UTF-8 repaired", beacon(ap, {ssid("a\xff")}), "a\xef\xbf\xbd"},
        {"probe request", probeRequest(sta, {ssid("asked")}), {}},
        {"first element not the SSID", beacon(ap, {Element{1, "\x82"}, ssid("late")}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.frame.bytes();
        const auto mac = MACHeader::read(view(bytes));
        ASSERT_TRUE(mac.has_value());
        EXPECT_EQ(PacketHeader::ssid(view(bytes), *mac), c.ssid);
    }
    const Bytes cut = beacon(ap, {ssid("home")}).bytes();
    // The element still claims 4 bytes but 3 are left, so nothing is returned rather than a
    // shortened name. The MAC header comes from the whole frame, which leaves the SSID as the one
    // thing cut.
    EXPECT_EQ(PacketHeader::ssid(view(cut.substr(0, cut.size() - 1)), *MACHeader::read(view(cut))), std::nullopt);
}

TEST(FCSCheck, CRCAgreesWithZlibAndMatchesNeedFourteenBytes) {
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(random() % 3000, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        const auto expected =
            ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        ASSERT_EQ(FCS::crc32(view(bytes)), expected) << bytes.size() << " bytes";
    }
    EXPECT_TRUE(FCS::matches(view(ack(sta).bytes(Fcs::good))));
    EXPECT_EQ(ack(sta).bytes(Fcs::good).size(), 14u);
    EXPECT_FALSE(FCS::matches(view(ack(sta).bytes(Fcs::bad))));
    // 9 bytes and a 4-byte FCS make 13, one short of an ACK with its FCS, so the length alone
    // rules this out.
    EXPECT_FALSE(FCS::matches(view(appendFcs(Bytes(9, 'a')))));
    EXPECT_FALSE(FCS::matches({}));
}

} // namespace
} // namespace veltrane
