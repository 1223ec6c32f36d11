/*
 * Checks the steps that turn packets of a foreign capture into the frames an import stores. A
 * filter first decides from the MAC header whether a frame is kept. Its bytes are then rewritten
 * behind a radiotap header, without FCS or padding and cut to what is needed, and a pass over a
 * whole file counts the results, follows the radio's frequency and hands frames to a writer. The
 * other tests cover the choices around that pass: which interfaces become the two radios, and
 * which channel width and centre a frequency run is given. Frames are built in memory, and one
 * fixture writes real pcap files to a temporary folder.
 */
#include "capturefiles/import/CaptureImportPass.hpp"

#include "capturefiles/PcapFile.hpp"
#include "capturefiles/Truncation.hpp"

#include "kit/Capture.hpp"
#include "kit/Control.hpp"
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
using namespace CaptureImport;
namespace fs = std::filesystem;
namespace flags = radiotap_flags;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress other = testkit::mac("02:00:00:00:00:0b");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");
const MACAddress stranger = testkit::mac("02:00:00:00:00:77");

// Borrows the bytes without copying, so they must outlive the view; a temporary may be passed only
// within one expression.
ByteView view(const Bytes& bytes) { return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }

// Without an original length the packet counts as captured whole. A larger one makes it a packet
// cut short by the capture. The bytes are borrowed, as in view().
CaptureFile::Packet packet(const Bytes& bytes, std::optional<std::int64_t> original = std::nullopt) {
    return CaptureFile::Packet{0, 5'000'000'000, original.value_or(static_cast<std::int64_t>(bytes.size())), view(bytes)};
}

TEST(CaptureImportKeeps, TheSensorFilterAsARule) {
    // The same AP is in both the watched and the group set, so its own traffic and its
    // group-addressed data are tested together.
    const Addresses client{sta}, watched{ap}, group{ap};
    // Same addresses and body as the "another public action" case below; the action number, 34
    // against 10, is all that makes one kept and the other not.
    const Bytes fils = action({broadcast, stranger, stranger}, 4, 34, "xx").bytes();
    struct Case {
        const char* name;
        Bytes frame;
        bool context;
        bool kept;
    };
    // Beacons are kept from anyone, probe requests just from the client. The strangers'
    // association request appears twice to show that the context flag alone changes its result.
    // Data of the watched AP to another station is dropped, but its group data is kept, since the
    // client may be among the receivers.
    const std::vector<Case> cases{
        {"the client's own", data(Direction::toAP, sta, ap, llcSnap(0x0800, "x")).bytes(), false, true},
        {"to the client", data(Direction::fromAP, sta, ap, llcSnap(0x0800, "x")).bytes(), false, true},
        {"a stranger's beacon", beacon(stranger, {ssid("other")}).bytes(), false, true},
        {"a stranger's probe request", probeRequest(stranger, {ssid("")}).bytes(), false, false},
        {"strangers' association request, context step", associationRequest(other, stranger, {}, {}).bytes(), true, true},
        {"strangers' association request", associationRequest(other, stranger, {}, {}).bytes(), false, false},
        {"watched AP's data to another station", data(Direction::fromAP, stranger, ap, llcSnap(0x0800, "x")).bytes(), false,
         false},
        {"watched AP's group data", data(Direction::fromAP, broadcast, ap, llcSnap(0x0800, "x")).bytes(), false, true},
        {"ACK to the watched AP", ack(ap).bytes(), false, true},
        {"ACK to a stranger", ack(stranger).bytes(), false, false},
        {"FILS discovery", fils, false, true},
        {"another public action", action({broadcast, stranger, stranger}, 4, 10, "xx").bytes(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mac = MACHeader::read(view(c.frame));
        ASSERT_TRUE(mac);
        EXPECT_EQ(keeps(*mac, view(c.frame), client, watched, group, c.context), c.kept);
    }
}

// One packet as captured, and what must become of it. The counters are expected for dropped
// packets too, since a frame may be counted as bad and then not stored.
struct StoredCase {
    const char* name;
    Bytes packet;
    std::int64_t linkType;
    // Says that the interface's frames end in an FCS. It matters for packets whose radiotap header
    // has no Flags field to tell it.
    bool interfaceFCS;
    std::optional<std::int64_t> original; // of the packet; none: whole
    // Expected: none when dropped; else the stored bytes' length, original length and Flags byte.
    std::optional<std::size_t> length;
    // The frame's length on the air plus its header, without FCS and padding. It stays the full
    // length even where the stored bytes are cut.
    std::int64_t storedOriginal = 0;
    std::uint8_t storedFlags = 0;
    std::int64_t fcsRemoved = 0, badFCS = 0, unreadable = 0;
};

// Expected lengths are built from r, the radiotap header, and b, the beacon without FCS. A failed
// frame keeps r + 24 bytes, the MAC header; data keeps 8 more for the LLC header. The 13-byte case
// loses 4 to the FCS and keeps r + 9.
TEST(CaptureImportStoredFrame, AsTheSensorStoresIt) {
    const Bytes beaconFrame = beacon(ap, {ssid("net")}).bytes();
    const Bytes fcsRadiotap = Radiotap().flags(flags::fcs).channel(5180).bytes();
    const Bytes plainRadiotap = Radiotap().channel(5180).bytes(); // no Flags field
    const auto r = fcsRadiotap.size();
    const auto b = beaconFrame.size();
    Bytes padded = Radiotap().flags(flags::dataPad).channel(5180).bytes();
    // Taken before the frame is appended, so it is the length of the radiotap header alone.
    const auto pr = padded.size();
    {
        // A QoS data header is 24 + 2 = 26 bytes, and two bytes of padding bring it to 28, a
        // multiple of four. Storing must take them out again, or the LLC header would be read two
        // bytes early.
        const Bytes qos = qosData(Direction::toAP, sta, ap, {}, llcSnap(0x0800, "payload")).bytes();
        padded += qos.substr(0, 26) + Bytes(2, '\0') + qos.substr(26); // the driver's pad after the header
    }
    // The case below hands over just the first r + 100 bytes of this while stating the full
    // original length, so the FCS is known to exist but was not captured.
    const Bytes big = fcsRadiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(1500, 'p'))).bytes(Fcs::good);
    // A capture made with a snap length above what a pcap record here may hold.
    testkit::Elements manyElements{ssid("net")};
    // The 3 bytes of OUI and 252 of body fill the 255 an element can carry. With its two leading
    // bytes that makes 257, and 1168 of them give 300,176 bytes.
    for (int k = 0; k < 1168; ++k) manyElements.push_back(vendorSpecific(0x0050f2, Bytes(252, 'v')));
    const Bytes huge = fcsRadiotap + beacon(ap, manyElements).bytes(Fcs::good);
    ASSERT_GT(huge.size(), 300'000u);
    // The cut data frame at the end has 26 bytes, 24 of header and 2 of LLC. That is too little to
    // tell what it carries, so it is dropped and counted as unreadable rather than stored by
    // guess.
    const std::vector<StoredCase> cases{
        {"good FCS: taken off", fcsRadiotap + beacon(ap, {ssid("net")}).bytes(Fcs::good), 127, false, {}, r + b,
         static_cast<std::int64_t>(r + b), 0x00, 1, 0, 0},
        {"bad FCS: marked, and cut as failed frames are", fcsRadiotap + beacon(ap, {ssid("net")}).bytes(Fcs::bad), 127, false, {}, r + 24,
         static_cast<std::int64_t>(r + b), flags::badFcs, 1, 1, 0},
        {"bad FCS without a Flags field: dropped", plainRadiotap + beacon(ap, {ssid("net")}).bytes(Fcs::bad), 127, true, {},
         std::nullopt, 0, 0, 1, 1, 0},
        {"plain 802.11 behind the minimal header", beaconFrame, 105, false, {}, 9 + b, static_cast<std::int64_t>(9 + b), 0x00,
         0, 0, 0},
        {"driver padding removed", padded, 127, false, {}, pr + 26 + 8, static_cast<std::int64_t>(padded.size() - 2), 0x00, 0,
         0, 0},
        {"captured short: the FCS cannot be checked", big.substr(0, r + 100), 127, false,
         static_cast<std::int64_t>(big.size()), r + 24 + 8, static_cast<std::int64_t>(big.size() - 4), 0x00, 1, 0, 0},
        {"13 bytes with an FCS: failed", fcsRadiotap + beaconFrame.substr(0, 13), 127, false, {}, r + 9,
         static_cast<std::int64_t>(r + 9), flags::badFcs, 1, 1, 0},
        {"longer than a record holds: cut to it, its length kept", huge, 127, false, {}, PcapFile::largestCapture,
         static_cast<std::int64_t>(huge.size() - 4), 0x00, 1, 0, 0},
        {"cut inside the LLC header: undecidable", fcsRadiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(100, 'p'))).bytes().substr(0, 26),
         127, false, 200, std::nullopt, 0, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = packet(c.packet, c.original);
        const auto header = PacketHeader::read(p.bytes, c.linkType);
        ASSERT_NE(header.kind, PacketHeader::Kind::unreadable);
        // A new pass for each case, so the counters start from zero and hold this packet alone.
        auto pass = Pass::init({}, {});
        const auto stored = storedFrame(header, p, c.interfaceFCS, pass);
        EXPECT_EQ(stored.has_value(), c.length.has_value());
        EXPECT_EQ(pass.fcsRemoved, c.fcsRemoved);
        EXPECT_EQ(pass.badFCS, c.badFCS);
        EXPECT_EQ(pass.unreadable, c.unreadable);
        // Dropped packets have nothing further to compare. This also keeps a wrong keep-or-drop
        // result, already reported above, from dereferencing an empty optional.
        if (!stored || !c.length) continue;
        EXPECT_EQ(stored->bytes.size(), *c.length);
        EXPECT_EQ(stored->originalLength, c.storedOriginal);
        EXPECT_EQ(stored->nanoseconds, 5'000'000'000);
        // Read back as link type 127 whatever the source was. Plain 802.11, link type 105, must
        // therefore have gained a radiotap header: 8 fixed bytes and one of Flags, the 9 in its
        // expected length.
        const auto storedHeader = PacketHeader::read(view(stored->bytes), 127);
        ASSERT_TRUE(storedHeader.flags);
        EXPECT_EQ(*storedHeader.flags, c.storedFlags);
    }
}

class CaptureImportFile : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name into
        // it.
        char pattern[] = "/tmp/veltrane-import-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// The short packet on 2437 is followed by 600 beacons that alternate between 5180 and 5200. That
// is one change to 5180 and 599 between the two, 600 hops in all.
TEST_F(CaptureImportFile, RunsFollowTheFrequencyOfEveryReadablePacket) {
    PcapWriter pcap;
    const Bytes beaconFrame = beacon(ap, {ssid("net")}).bytes();
    // A frame on 2437 too short for a MAC header still tells where the radio listened.
    pcap.add(0.5, Radiotap().flags(0).channel(2437).bytes() + Bytes(4, '\x08'));
    for (int k = 0; k < 600; ++k)
        pcap.add(1.0 + k, Radiotap().flags(0).channel(k % 2 == 0 ? 5180 : 5200).bytes() + beaconFrame);
    pcap.writeFile(folder / "in.pcap");
    const auto file = CaptureFile::init(folder / "in.pcap");
    auto pass = Pass::init({{0, Radio::capB}}, {false});
    std::vector<std::int64_t> written;
    pass.run(file, {sta}, {}, {}, false,
             [&](Radio radio, std::int64_t, std::int64_t, std::string_view) { written.push_back(radio == Radio::capB); });
    // The changes would make 601 runs, but the list stops at 500 while the hops go on counting.
    // The earliest runs are the ones that stay.
    EXPECT_EQ(pass.runs.size(), 500u) << "the first frequency's run included";
    EXPECT_EQ(pass.runs.front(), (Pass::Run{0.5, Radio::capB, 2437}));
    EXPECT_EQ(pass.hops, 600);
    // The last beacon has k = 599, which is odd, so the radio ends on 5200 even though that run is
    // no longer listed.
    EXPECT_EQ(pass.listening.at(Radio::capB), 5200);
    EXPECT_EQ(pass.kept, 600) << "the beacons, not the short frame";
    EXPECT_EQ(pass.given.frames, 600);
    EXPECT_EQ(pass.given.channel, 600);
    ASSERT_TRUE(pass.first);
    // The time span comes from kept frames, so it starts at 1.0 and not at the short packet's 0.5.
    EXPECT_EQ(*pass.first, 1.0);
    EXPECT_EQ(*pass.last, 600.0);

    // A writer that fails ends the pass: the rest is passed over and the failure kept.
    auto failing = Pass::init({{0, Radio::capA}}, {false});
    int calls = 0;
    // The exception does not leave run(): it is held in the pass for the caller to look at. A
    // frame whose write threw is not counted as kept.
    failing.run(file, {sta}, {}, {}, false, [&](Radio, std::int64_t, std::int64_t, std::string_view) {
        ++calls;
        throw std::runtime_error("disk full");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(failing.failure);
    EXPECT_EQ(failing.kept, 0);
}

// Interface 3 has the most client frames and the most frames overall but is not wireless, so it
// must never be chosen.
TEST(CaptureImportRadios, MostClientFramesThenMostFramesThenLowerId) {
    CaptureInventory inventory;
    for (std::int64_t id = 0; id < 4; ++id) {
        CaptureInventory::Interface interface;
        interface.id = id;
        interface.isWireless = id != 3;
        interface.frames = std::vector<std::int64_t>{100, 900, 1000, 5000}[static_cast<std::size_t>(id)];
        inventory.interfaces.push_back(interface);
    }
    CaptureInventory::Transmitter client;
    client.address = sta;
    client.perInterface = {{1, 50}, {2, 50}, {3, 80}};
    CaptureInventory::Transmitter someone;
    someone.address = stranger;
    someone.perInterface = {{0, 400}};
    inventory.transmitters = {client, someone};
    EXPECT_EQ(clientFrames(1, inventory, {sta}), 50);
    // The 400 frames on interface 0 are another transmitter's and do not count for the client.
    EXPECT_EQ(clientFrames(0, inventory, {sta}), 0);
    // Interfaces 1 and 2 tie at 50 client frames; 1000 frames against 900 puts interface 2 first.
    EXPECT_EQ(chooseRadios(inventory, {sta}), (std::map<std::int64_t, Radio>{{2, Radio::capA}, {1, Radio::capB}}));
    // With the frame counts level at 900 too, the lower id decides and the two swap places.
    inventory.interfaces[2].frames = 900;
    EXPECT_EQ(chooseRadios(inventory, {sta}), (std::map<std::int64_t, Radio>{{1, Radio::capA}, {2, Radio::capB}}));
}

// A run on a frequency inside the serving BSS's channel takes that channel. Otherwise it takes the
// widest known BSS with that primary, and failing that plain 20 MHz without a centre.
TEST(CaptureImportTunes, FromTheServingBSSOrTheWidestUser) {
    const auto serving = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    const auto elsewhere = ChannelInfo::make(Band::ghz5, 149, 40, 5755);
    const auto elsewhereWide = ChannelInfo::make(Band::ghz5, 149, 80, 5775);
    struct Case {
        std::int64_t frequency;
        std::int64_t width;
        std::optional<std::int64_t> center;
        const char* reason;
    };
    // The serving channel reaches 40 MHz to either side of 5210. 5200 is 10 away and inside, while
    // 5250 is exactly 40 away and counts as outside. On 5745 the list has a 40 MHz and an 80 MHz
    // BSS, and the wider gives the centre 5775.
    const std::vector<Case> cases{
        {5180, 80, 5210, "serving"},  // the primary
        {5200, 80, 5210, "serving"},  // inside the 80 MHz around 5210
        {5250, 20, {}, "imported"},   // 40 MHz from the centre: outside
        {5745, 80, 5775, "imported"}, // the widest of the BSSs on that primary
        {2412, 20, {}, "imported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto made = tune({7.5, Radio::capA, c.frequency}, {serving}, {serving, elsewhere, elsewhereWide});
        EXPECT_EQ(made.time, 7.5);
        EXPECT_EQ(made.primaryMHz, c.frequency);
        EXPECT_EQ(made.widthMHz, c.width);
        EXPECT_EQ(made.center1MHz, c.center);
        ASSERT_TRUE(made.reason);
        EXPECT_EQ(made.reason->text, c.reason);
    }
}

} // namespace
} // namespace veltrane
