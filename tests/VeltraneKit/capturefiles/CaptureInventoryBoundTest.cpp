// The inventory keeps what a real capture holds, whatever a file names: past its bound on the
// addresses, the frames of further addresses are counted, not listed.

#include "capturefiles/CaptureInventory.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

TEST(InventoryBound, AddressesPastTheBoundAreCountedNotListed) {
    const auto folder = fs::temp_directory_path() / ("veltrane-inventory-bound-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    PcapWriter pcap;
    double t = 100;
    // The AP first, then ten stations in turn, two frames each; the seventh joins.
    pcap.add(t++, radiotap + beacon(ap, {ssid("lab")}).bytes());
    pcap.add(t++, radiotap + beacon(ap, {ssid("lab")}).bytes());
    for (int round = 0; round < 2; ++round)
        for (std::uint64_t k = 1; k <= 10; ++k) {
            const MACAddress station(0x400000000000ull + k);
            if (round == 0 && k == 7) pcap.add(t++, radiotap + associationRequest(ap, station, {}, {ssid("lab")}).bytes());
            else pcap.add(t++, radiotap + data(Direction::toAP, station, ap, llcSnap(0x0800, "x")).bytes());
        }
    pcap.writeFile(folder / "crowd.pcap");
    const auto file = CaptureFile::init(folder / "crowd.pcap");

    const auto whole = CaptureInventory::init(file);
    EXPECT_EQ(whole.transmitters.size(), 11u);
    EXPECT_EQ(whole.unlistedFrames, 0);

    const auto bounded = CaptureInventory::init(file, {}, 5);
    EXPECT_EQ(bounded.frames, whole.frames) << "every frame is counted";
    ASSERT_EQ(bounded.transmitters.size(), 5u) << "the AP and the first four stations met";
    for (const auto& transmitter : bounded.transmitters) {
        SCOPED_TRACE(transmitter.address.description());
        const bool first = transmitter.address == ap || transmitter.address.rawValue() <= 0x400000000004ull;
        EXPECT_TRUE(first);
        EXPECT_EQ(transmitter.frames, 2) << "an address listed keeps counting";
    }
    EXPECT_EQ(bounded.unlistedFrames, 12) << "six stations past the bound, two frames each";
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
