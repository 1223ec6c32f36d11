// Captures from elsewhere whose times are not what a recording holds, imported through the pinned
// tshark: for each, what the sheet says before Import, what the import keeps and the session's span.

#include "ImportTexts.hpp"

#include "VeltraneKit/capturefiles/import/ImportFixture.hpp"
#include "VeltraneKit/capturefiles/import/JoinedStretch.hpp"

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace testkit;

const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

// 2023-11-14 22:13:20 UTC.
constexpr double start = 1'700'000'000;
constexpr double day = 86'400;

using Record = testing::TimedRecord;

// The client joined to the AP over `seconds` from `from`; the keep rule keeps every record.
std::vector<Record> stretch(double from, double seconds) { return testing::joinedStretch(ap, sta, from, seconds); }

constexpr double length = 20;
// Initialised at run time, in order of definition within the file, so it has to stay below `ap`
// and `sta`, which `stretch` reads.
const std::int64_t frames = static_cast<std::int64_t>(stretch(start, length).size());

Bytes pcap(const std::vector<Record>& records) {
    PcapWriter writer;
    for (const auto& record : records) writer.add(record.time, record.bytes);
    return writer.bytes();
}

// The microsecond field of the records at `positions` of a little-endian pcap file set to `fraction`.
Bytes withFractions(Bytes file, const std::vector<std::size_t>& positions, std::uint32_t fraction) {
    // A pcap file opens with a 24-byte header. Each record then has 16 bytes of header, with the
    // fraction at offset 4 and the captured length at offset 8, followed by its data.
    std::size_t at = 24;
    for (std::size_t k = 0; at + 16 <= file.size(); ++k) {
        // Copied in the host's byte order, which matches the file only on a little-endian machine.
        std::uint32_t captured = 0;
        std::memcpy(&captured, file.data() + at + 8, 4);
        if (std::find(positions.begin(), positions.end(), k) != positions.end())
            std::memcpy(file.data() + at + 4, &fraction, 4);
        // With 60 captured bytes in the first record, the second starts at 24 + 16 + 60 = 100.
        at += 16 + captured;
    }
    return file;
}

std::vector<std::size_t> everyNth(std::size_t step, std::size_t count) {
    // Counting starts at 1, so record 0 keeps its time: a step of 9 and a count of 61 give 9, 18,
    // up to 549. `withFractions` ignores positions past the last record, so the capture has to
    // hold more than 549 records for all 61 to be changed.
    std::vector<std::size_t> positions;
    for (std::size_t k = 1; k <= count; ++k) positions.push_back(k * step);
    return positions;
}

// A few records dated in 1970, 10 s on, ahead of the real stretch.
Bytes after1970(int count) {
    std::vector<Record> records;
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    // One record per second from 10: two records give 00:00:10 and 00:00:11, ten end at 00:00:19.
    for (int k = 0; k < count; ++k) records.push_back({10.0 + k, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes()});
    for (auto& record : stretch(start, length)) records.push_back(std::move(record));
    return pcap(records);
}

// One interface writing the stretch as `units(time)` under `interface`'s declared resolution and offset.
Bytes pcapngOf(const PcapngInterface& interface, const std::function<std::uint64_t(double)>& units) {
    PcapngWriter ng(ByteOrder::little, Bytes("kit"));
    const auto id = ng.addInterface(interface);
    // The raw value goes in as `units` returns it, so it can disagree with the resolution and
    // offset that the interface declares.
    for (const auto& record : stretch(start, length)) ng.addRaw(id, units(record.time), record.bytes);
    return ng.bytes();
}

// Rounded, not truncated: a product that lands just below a whole number would otherwise lose a
// microsecond.
std::uint64_t microseconds(double t) { return static_cast<std::uint64_t>(std::llround(t * 1e6)); }

// What the sheet says of one capture's times and interfaces, gathered in one value so that a
// single comparison covers it all.
struct Said {
    std::vector<std::string> times{};
    std::optional<std::string> apart{};
    // The state of the sheet's box before the user touches it; it is printed only along with
    // `apart`.
    bool leftOutByDefault = false;
    std::vector<std::string> unused{};
    friend bool operator==(const Said&, const Said&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of `Said`.
void PrintTo(const Said& said, std::ostream* out) {
    for (const auto& line : said.times) *out << "\n  time: " << line;
    if (said.apart) *out << "\n  apart: " << *said.apart << (said.leftOutByDefault ? " [x]" : " [ ]");
    for (const auto& line : said.unused) *out << "\n  unused: " << line;
}

struct Case {
    std::string name;
    Bytes bytes;
    Said said{};
    std::optional<std::int64_t> kept{}; // none: the sheet offers no import, which would keep nothing
    // Counts frames with a damaged fraction and also the frames of a stretch left out by default:
    // two records at 1970 give 2.
    std::int64_t damaged = 0;
    // Seconds from the session's start to its end; not looked at when `kept` is empty.
    double span = 0;
};

class ImportTimes : public testing::ImportFixture {};

// Each capture is written to disk, inventoried, compared with the expected sheet texts and then
// imported, so what the sheet promises and what the import keeps are checked on the same
// inventory.
TEST_F(ImportTimes, TheSheetSaysWhatTheImportKeepsOfTimesARecordingCannotHold) {
    const std::int64_t n = frames;
    const std::string others = std::to_string(n);
    // Two stretches of the client a day apart, each its own join.
    auto twoDays = stretch(start, length);
    // Neither stretch is left out, so all 2n frames are kept and the span is 86,400 + 20 = 86,420
    // s.
    for (auto& record : stretch(start + day, length)) twoDays.push_back(std::move(record));
    // Two interfaces interleaved, the second offset two days from the first.
    PcapngWriter interleaved(ByteOrder::little, Bytes("kit"));
    const auto first = interleaved.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
    const auto second =
        interleaved.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon1"), {}, {}, std::int64_t{2 * 86'400}});
    {
        // Even records go to the first interface and odd ones to the second, so in file order the
        // time jumps two days forward and back again with each record.
        std::size_t k = 0;
        for (const auto& record : stretch(start, length)) interleaved.add(k++ % 2 ? second : first, record.time, record.bytes);
    }
    // An Ethernet interface and three radios, the third with only the beacons of its last second.
    PcapngWriter crowd(ByteOrder::little, Bytes("kit"));
    // Interfaces are numbered in the order they are added: eth0 is 0, mon0 is 1, mon1 is 2 and
    // mon2 is 3. The expected texts name them by these numbers, so the order matters.
    const auto wired = crowd.addInterface(PcapngInterface{static_cast<LinkType>(1), Bytes("eth0")});
    const auto a = crowd.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
    const auto b = crowd.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon1")});
    const auto c = crowd.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon2")});
    {
        std::size_t k = 0;
        for (const auto& record : stretch(start, length)) crowd.add(k++ % 2 ? b : a, record.time, record.bytes);
        // A single frame on mon2, far fewer than the stretch gives mon0 and mon1, which makes it
        // the radio to leave out.
        crowd.add(c, start + 1, stretch(start, 1).back().bytes);
        // This frame and the one on mon2 lie inside the 20 s stretch, so they cannot change the
        // span; they count neither as kept nor as damaged.
        crowd.add(wired, start + 2, Bytes(60, 'e'));
    }

    // The years follow from the raw values. 1.7e9 s written as nanoseconds is 1.7e18; read as
    // microseconds that is 1.7e12 s, about 53,870 years after 1970, hence 55840. An offset of
    // -1,700,100,000 s puts the first frame at -100,000 s, which is 27 h 46 min 40 s before 1970
    // began: 1969-12-30 20:13:20.
    const std::vector<Case> cases = {
        {"one damaged fraction of 0xFFFFFFFF µs", withFractions(pcap(stretch(start, length)), {300}, 0xFFFF'FFFFu),
         {{"1 frame has a damaged time and is left out."}}, n - 1, 1, length},
        {"61 damaged fractions of 999,999,999 µs", withFractions(pcap(stretch(start, length)), everyNth(9, 61), 999'999'999u),
         {{"61 frames have a damaged time and are left out."}}, n - 61, 61, length},
        {"two records at 1970 ahead of a real stretch", after1970(2),
         {{}, "Leave out the 2 frames of 1970-01-01 00:00:10 to 00:00:11, 53 years before the other " + others, true},
         n, 2, length},
        {"ten records at 1970 ahead of a real stretch", after1970(10),
         {{}, "Leave out the 10 frames of 1970-01-01 00:00:10 to 00:00:19, 53 years before the other " + others, true},
         n, 10, length},
        {"two stretches a day apart", pcap(twoDays), {}, 2 * n, 0, day + length},
        {"two interfaces two days apart", interleaved.bytes(), {}, n, 0, 2 * day + length - 0.02},
        {"times in the year 55840 at the declared microseconds",
         pcapngOf(PcapngInterface{LinkType::radiotap, Bytes("mon0")},
                  [](double t) { return static_cast<std::uint64_t>(std::llround(t * 1e9)); }),
         {{"Interface 0 (\u2068mon0\u2069) declares microseconds, which date its frames in the year 55840: they are read as "
           "nanoseconds."}},
         n, 0, length},
        {"an if_tsoffset of 2^62 s", pcapngOf(PcapngInterface{LinkType::radiotap, Bytes("mon0"), {}, {}, std::int64_t{1} << 62}, microseconds),
         {{others + " frames have a time no recording holds and are left out: Interface 0 (\u2068mon0\u2069) declares microseconds "
           "and an offset of 4611686018427387904 s, which dates the first of them in the year 146138514337."}},
         std::nullopt, 0, 0},
        {"an if_tsoffset that puts every frame in 1969",
         pcapngOf(PcapngInterface{LinkType::radiotap, Bytes("mon0"), {}, {}, -std::int64_t{1'700'100'000}}, microseconds),
         {{others + " frames have a time no recording holds and are left out: Interface 0 (\u2068mon0\u2069) declares microseconds "
           "and an offset of -1700100000 s, which dates the first of them at 1969-12-30 20:13:20 UTC."}},
         std::nullopt, 0, 0},
        {"a timestamp of 2^64 − 1 at one-second resolution",
         pcapngOf(PcapngInterface{LinkType::radiotap, Bytes("mon0"), std::uint8_t{0}}, [](double) { return ~std::uint64_t{0}; }),
         {{others + " frames have a time no recording holds and are left out: Interface 0 (\u2068mon0\u2069) declares seconds, "
           "which dates the first of them in the year 584554051223."}},
         std::nullopt, 0, 0},
        {"an Ethernet interface and a third radio", crowd.bytes(),
         {{}, {}, false,
          {"Interface 0 (\u2068eth0\u2069) is left out: it holds link type 1 (Ethernet), not 802.11.",
           "Interface 3 (\u2068mon2\u2069) is left out: a recording holds two radios, and interfaces 1 and 2 carry more of the "
           "client\u2019s frames."}},
         n, 0, length},
    };
    const TsharkDecoder decoder(*tshark, true);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        // The index gives each case its own capture file and recording folder; the case names only
        // label failures.
        const auto path = folder / ("capture" + std::to_string(k));
        testkit::writeFile(path, c.bytes);
        const auto file = CaptureFile::init(path);
        const auto inventory = CaptureInventory::init(file);
        // The zone is passed as UTC so that the expected text does not depend on the machine's
        // own.
        const Said said{timeLines(inventory), apartText(inventory, "UTC"), inventory.leaveOutApart,
                        unusedInterfaceLines(inventory, sta)};
        EXPECT_EQ(said, c.said);
        // The sheet's test for offering an import has to agree with whether the import below keeps
        // anything.
        EXPECT_EQ(holdsRecordableTimes(inventory), c.kept.has_value());
        const auto reservation = RecordingReservation::create(folder / ("recording" + std::to_string(k)));
        if (!c.kept) {
            // The import is run even where the sheet would not offer it: it has to refuse by
            // itself, with `nothingKept`, and not write an empty recording.
            try {
                (void)CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{}, decoder);
                ADD_FAILURE() << "an import of no time a recording holds kept something";
            } catch (const ImportError& error) {
                EXPECT_EQ(error.kind(), ImportError::Kind::nothingKept);
            }
            continue;
        }
        const auto metadata =
            CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{}, decoder);
        // Asserted because the next lines dereference it; a failure here ends the whole test,
        // later cases included.
        ASSERT_TRUE(metadata.source);
        EXPECT_EQ(metadata.source->kept, *c.kept);
        EXPECT_EQ(metadata.source->damaged, c.damaged);
        ASSERT_TRUE(metadata.ended);
        // The tolerance is finer than the 0.02 s by which the interleaved case falls short of two
        // days and 20 s, so that difference is checked too.
        EXPECT_NEAR(*metadata.ended - metadata.started, c.span, 0.01);
    }
}

// The stretch apart is left out only while the sheet's box says so: kept, it is imported with the rest.
TEST_F(ImportTimes, AStretchApartIsImportedWhenTheUserKeepsIt) {
    const auto path = folder / "clockless.pcap";
    testkit::writeFile(path, after1970(2));
    const auto file = CaptureFile::init(path);
    auto inventory = CaptureInventory::init(file);
    ASSERT_TRUE(inventory.leaveOutApart);
    // With the two early records left out, the duration is that of the real stretch alone.
    EXPECT_NEAR(inventory.duration(), length, 0.01);
    inventory.leaveOutApart = false;
    // The duration follows the flag without a new inventory: from 10 to 1,700,000,020 is
    // 1,700,000,010 s.
    EXPECT_NEAR(inventory.duration(), start + length - 10, 0.01);
    const TsharkDecoder decoder(*tshark, true);
    // The import takes the choice from the inventory it is given, so the flag has to be changed
    // before this call.
    const auto metadata = CaptureImport::run(file, inventory, sta, RecordingReservation::create(folder / "kept"),
                                             std::string("TShark 4.6.9"), AppBuild{}, decoder);
    ASSERT_TRUE(metadata.source);
    // The same two records that count as damaged when left out now count as kept.
    EXPECT_EQ(metadata.source->damaged, 0);
    EXPECT_EQ(metadata.source->kept, frames + 2);
    // The session starts at the first 1970 record, not at the real stretch.
    EXPECT_DOUBLE_EQ(metadata.started, 10);
}

} // namespace
} // namespace veltrane
