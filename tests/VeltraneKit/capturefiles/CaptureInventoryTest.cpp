/*
 * Builds small captures in memory, writes them to a temporary folder and checks the inventory
 * taken from each. The fixture's inventory() does the writing, opening and counting in one call,
 * so errors from opening or counting reach the test that called it. The tests cover how frames are
 * credited to transmitters and ranked, how a trailing FCS is inferred for plain 802.11, and which
 * files are refused or read in part. A last test checks the sort by count on its own.
 */
#include "capturefiles/CaptureInventory.hpp"

#include "host/IsolatedText.hpp"

#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace veltrane {
namespace {

using namespace testkit;

const MACAddress apA = testkit::mac("02:00:00:00:00:0b");
const MACAddress apB = testkit::mac("02:00:00:00:00:0a"); // the lower address
const MACAddress client = testkit::mac("02:00:00:00:00:01");
const MACAddress other = testkit::mac("02:00:00:00:00:02");

// Gives each test a folder of its own, in which inventory() puts the capture under the name the
// test chooses.
class Inventory : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-inventory-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Takes the inventory of a file with exactly these bytes. The name matters: it comes back as
    // the inventory's file and inside the error texts.
    CaptureInventory inventory(const std::string& name, std::string_view bytes) {
        testkit::writeFile(folder / name, bytes);
        return CaptureInventory::init(CaptureFile::init(folder / name));
    }
    std::filesystem::path folder;
};

// Returns a pointer into the inventory's own list, or null when the address is not listed. The
// inventory must outlive the pointer, so callers keep it in a local variable.
const CaptureInventory::Transmitter* find(const CaptureInventory& inventory, MACAddress address) {
    for (const auto& t : inventory.transmitters)
        if (t.address == address) return &t;
    return nullptr;
}

// The Flags field is set on every packet, which leaves the FCS sample of plain frames with nothing
// to look at.
Bytes on(std::uint16_t frequency, const Frame& frame, Fcs fcs = Fcs::none) {
    return packet(Radiotap().flags(0).channel(frequency).antennaSignal(-50), frame, fcs);
}

TEST_F(Inventory, TransmittersTheirVotesAndTheirOrder) {
    // The string given to the writer is what the inventory later reports as its tool.
    PcapngWriter ng(ByteOrder::little, Bytes("tool"));
    ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
    double t = 100;
    // AP A, heard only through its beacons, mostly on 5180.
    for (int i = 0; i < 3; ++i) ng.add(0, t++, on(5180, beacon(apA, {ssid("alpha")})));
    ng.add(0, t++, on(5200, beacon(apA, {ssid("alpha")})));
    // AP B announces through probe responses, and sends data from the DS.
    ng.add(0, t++, on(5500, probeResponse(client, apB, {ssid("beta")})));
    ng.add(0, t++, on(5500, data(Direction::fromAP, client, apB, llcSnap(0x0800, "x"))));
    // The client: 2 data frames to A and 2 to the lower B: B wins the tie.
    for (int i = 0; i < 2; ++i) ng.add(0, t++, on(5180, data(Direction::toAP, client, apA, llcSnap(0x0800, "x"))));
    for (int i = 0; i < 2; ++i) ng.add(0, t++, on(5500, data(Direction::toAP, client, apB, llcSnap(0x0800, "x"))));
    // An RTS with the group bit set in its transmitter counts for the client.
    ng.add(0, t++, on(5500, rts(apB, MACAddress(client.rawValue() | 1ull << 40))));
    // Another station: one association request only (kept), one probe request station (dropped).
    ng.add(0, t++, on(5180, associationRequest(apA, other, {}, {ssid("alpha")})));
    ng.add(0, t++, on(5180, probeRequest(testkit::mac("02:00:00:00:00:03"), {})));
    // A bad-FCS frame counts in the frames only.
    ng.add(0, t++, on(2412, beacon(testkit::mac("02:00:00:00:00:77"), {ssid("bad")}), Fcs::bad));
    // The fifteenth and last frame. The times run from 100 in steps of one second, so it falls at
    // 114 and the duration is 14.
    ng.add(0, t, on(2412, beacon(testkit::mac("02:00:00:00:00:77"), {ssid("bad")}), Fcs::bad));
    const auto inv = inventory("c.pcapng", ng.bytes());

    EXPECT_EQ(inv.file, "c.pcapng");
    EXPECT_EQ(inv.format, CaptureFile::Format::pcapng);
    EXPECT_EQ(inv.tool, "tool");
    EXPECT_EQ(inv.frames, 15);
    EXPECT_EQ(inv.first, 100.0);
    EXPECT_EQ(inv.last, 114.0);
    EXPECT_DOUBLE_EQ(inv.duration(), 14.0);
    EXPECT_FALSE(inv.endsCut);
    ASSERT_EQ(inv.interfaces.size(), 1u);
    EXPECT_EQ(inv.interfaces[0].name, "mon0");
    EXPECT_EQ(inv.interfaces[0].frames, 15);
    // Frames with a bad FCS count here too: they are the two on 2412. The seven on 5180 are three
    // beacons, two data frames of the client, the association request and the probe request.
    EXPECT_EQ(inv.interfaces[0].frequencies, (std::map<std::int64_t, std::int64_t>{{2412, 2}, {5180, 7}, {5200, 1}, {5500, 5}}));
    // Ordered by frames, most first: 7 on 5180, 5 on 5500, 2 on 2412, 1 on 5200.
    EXPECT_EQ(inv.interfaces[0].frequencyList(), (std::vector<std::int64_t>{5180, 5500, 2412, 5200}));
    EXPECT_FALSE(inv.interfaces[0].endsInFCS); // every frame has Flags: nothing sampled

    std::vector<MACAddress> order;
    for (const auto& tr : inv.transmitters) order.push_back(tr.address);
    // Most frames first: client 5, apA 4, apB 2, other 1. The station that only probed and the
    // address seen only in bad frames are absent.
    EXPECT_EQ(order, (std::vector<MACAddress>{client, apA, apB, other}));

    const auto* a = find(inv, apA);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isAP);
    // An access point is not assigned to a BSS, even though its own beacons name one.
    EXPECT_EQ(a->bss, std::nullopt);
    EXPECT_EQ(a->ssid, "alpha");
    // Three beacons on 5180 outvote the one on 5200.
    EXPECT_EQ(a->frequency, 5180);
    const auto* b = find(inv, apB);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isAP);
    EXPECT_EQ(b->dataFrames, 1);
    const auto* c = find(inv, client);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isAP);
    // Four data frames and the RTS. That RTS carries 03:00:00:00:00:01, the client's address with
    // bit 40 set, and is credited to the address without the bit.
    EXPECT_EQ(c->frames, 5);
    EXPECT_EQ(c->dataFrames, 4);
    EXPECT_EQ(c->bss, apB);
    // No frame of the client carries an SSID; the name comes from the probe response of apB, the
    // BSS chosen for it.
    EXPECT_EQ(c->ssid, "beta");
    // Two data frames on 5180 against two data frames and the RTS on 5500.
    EXPECT_EQ(c->frequency, 5500);
    EXPECT_EQ(c->perInterface, (std::map<std::int64_t, std::int64_t>{{0, 5}}));
    const auto* o = find(inv, other);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frames, 1);
    EXPECT_EQ(o->joins, 1);
    // The association request alone ties this station to apA, as it sent no data.
    EXPECT_EQ(o->bss, apA);
    EXPECT_EQ(o->ssid, "alpha");

    // The same ranking with the access points left out.
    const auto stations = inv.stations();
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0].address, client);
    EXPECT_EQ(stations[1].address, other);
}

// Plain 802.11 has no Flags field to announce an FCS, so the inventory has to infer it from how
// many checksums match.
TEST_F(Inventory, FCSSampleOfPlainFrames) {
    struct Case {
        const char* name;
        int matching;
        int frames;
        bool endsInFCS;
    };
    // The sample is the first 200 frames and the threshold is 80 percent: 160 of 200 passes, 159
    // does not. In the third case 160 of all 300 would be 53 percent, so the true result shows
    // that the later 100 are ignored.
    for (const auto& c : std::vector<Case>{{"160 of 200", 160, 200, true},
                                           {"159 of 200", 159, 200, false},
                                           {"only the first 200 count", 160, 300, true},
                                           {"none checked", 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        PcapWriter pcap({LinkType::ieee80211, ByteOrder::little, false, 65535});
        // The matching frames come first, so they all fall within the sample.
        for (int i = 0; i < c.frames; ++i)
            pcap.add(1.0 + i, data(Direction::toAP, client, apA, llcSnap(0x0800, "x")).bytes(i < c.matching ? Fcs::good : Fcs::bad));
        // A cut frame is never sampled.
        pcap.add(Timestamp{1'000, 0}, beacon(apA, {}).bytes(Fcs::bad), 500);
        const auto inv = inventory("p.pcap", pcap.bytes());
        EXPECT_EQ(inv.interfaces[0].endsInFCS, c.endsInFCS);
    }
    // What the file declares wins over the sample.
    PcapWriter declared({static_cast<LinkType>(0x0400'0069), ByteOrder::little, false, 65535});
    for (int i = 0; i < 10; ++i) declared.add(1.0 + i, beacon(apA, {}).bytes(Fcs::good));
    // All ten frames end in a matching FCS, so the sample would speak for one. The link type field
    // overrides it: 0x69 is 105, plain 802.11, and the bit above says that an FCS length is given,
    // here zero.
    EXPECT_FALSE(inventory("n.pcap", declared.bytes()).interfaces[0].endsInFCS);
}

TEST_F(Inventory, FailuresAndCutFiles) {
    PcapWriter ethernet({static_cast<LinkType>(1), ByteOrder::little, false, 65535});
    ethernet.add(1.0, Bytes(60, 'e'));
    // An inventory that succeeds reaches FAIL(), which leaves the test; an exception of another
    // type is not caught here and fails it too.
    try {
        inventory("e.pcap", ethernet.bytes());
        FAIL() << "inventoried";
    } catch (const ImportError& error) {
        EXPECT_EQ(error, ImportError::notWireless("e.pcap", 1));
    }
    // Every link type the file holds is named, not only its first interface's.
    PcapngWriter wired;
    // Types 1, 228 and 1 again: the message must name each type once, in the order met, and
    // linkType() gives the first.
    wired.addInterface(static_cast<LinkType>(1));
    wired.addInterface(static_cast<LinkType>(228));
    wired.addInterface(static_cast<LinkType>(1));
    wired.add(0, 1.0, Bytes(60, 'e')).add(1, 1.5, Bytes(40, 'i'));
    try {
        inventory("w.pcapng", wired.bytes());
        FAIL() << "inventoried";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.linkType(), 1);
        EXPECT_EQ(error.what(), isolated("w.pcapng") + " holds link type 1 (Ethernet) and link type 228, not 802.11: "
                                "Veltrane reads a capture in monitor mode, with radiotap or as plain 802.11");
    }
    // An interface of a readable link type but no packet: the error is noFrames, not notWireless.
    PcapngWriter empty;
    empty.addInterface(LinkType::radiotap);
    try {
        inventory("empty.pcapng", empty.bytes());
        FAIL() << "inventoried";
    } catch (const ImportError& error) {
        EXPECT_EQ(error, ImportError::noFrames("empty.pcapng"));
    }
    PcapWriter cut;
    cut.add(1.0, on(2412, beacon(apA, {}))).add(2.0, on(2412, beacon(apA, {})));
    const Bytes bytes = cut.bytes();
    // Dropping 3 bytes leaves the second packet incomplete. The first is still counted and the cut
    // is reported without an error.
    const auto inv = inventory("cut.pcap", bytes.substr(0, bytes.size() - 3));
    EXPECT_TRUE(inv.endsCut);
    EXPECT_EQ(inv.frames, 1);
    EXPECT_TRUE(inv.transmitters.empty()); // one beacon, no join: dropped
    // An inventory without frames has no first or last time, and its duration is zero.
    EXPECT_DOUBLE_EQ(CaptureInventory{}.duration(), 0.0);
}

TEST(SortByCount, MostFirstTiesByTheLowerKey) {
    // 3 and 4 tie at a count of 2, so the lower key goes first; key 1 is the lowest but comes last
    // with a count of 0.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs{{5, 1}, {3, 2}, {4, 2}, {1, 0}};
    sortByCount(pairs);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 2}, {4, 2}, {5, 1}, {1, 0}}));
}

} // namespace
} // namespace veltrane
