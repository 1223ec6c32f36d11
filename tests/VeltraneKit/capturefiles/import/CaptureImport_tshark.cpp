// The context step through the pinned tshark: a capture made elsewhere, written as a short
// recording and analysed, tells the client's addresses and the BSSs around.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "capturefiles/PcapFile.hpp"
#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/ProcessRunner.hpp"
#include "host/Error.hpp"
#include "recording/RecordingError.hpp"
#include "recording/RecordingFile.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ClockModel.hpp"

#include "VeltraneKit/capturefiles/Tshark.hpp"
#include "ImportFixture.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "capturefiles/import/PcapngExport.hpp"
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
#include <set>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Locally administered addresses (first octet 02), each with a fixed part in the tests below: ap
// is the BSS the client joins, neighbour a second BSS, sta the client asked for.
const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress neighbour = testkit::mac("02:00:00:00:00:0b");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");
// A station other than the client asked for. Its frames test what gets left out, so it must stay
// different from sta.
const MACAddress stranger = testkit::mac("02:00:00:00:00:77");

// What a folder holds, by name.
std::set<std::string> entries(const fs::path& folder) {
    // A set sorts the names, so a comparison doesn't hang on the order in which the directory is
    // walked. The walk isn't recursive, and it throws when the folder is missing, so a caller
    // can't mistake a missing folder for an empty one.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

using ContextStep = testing::ImportFixture;

// Calls replayLink by itself, without the rest of the import. The capture holds two BSSs on one
// channel and a full join, so the client's address and both table entries have to come out of the
// analysis by tshark.
TEST_F(ContextStep, LearnsTheClientAndTheBSSsAround) {
    // Flags 0 says that no FCS follows the frame, which agrees with bytes() being called without
    // one. 5180 MHz is channel 36 (5000 + 5 × 36), the same channel the beacons give in their DS
    // parameter.
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    PcapWriter pcap;
    double t = 100;
    // Five beacons from each BSS, 0.1024 s apart, which is the usual interval of 100 time units of
    // 1024 µs. The loop leaves t at 100.512, so the join comes after the last beacon.
    for (int k = 0; k < 5; ++k) {
        pcap.add(t, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes());
        pcap.add(t + 0.01, radiotap + beacon(neighbour, {ssid("other"), dsParameter(36)}).bytes());
        t += 0.1024;
    }
    // The addresses are receiver, transmitter and BSSID. The client asks first and the AP answers
    // with sequence 2, then the association follows in the same two steps, 1 ms between frames.
    pcap.add(t, radiotap + authentication({ap, sta, ap}, {}).bytes());
    pcap.add(t + 0.001, radiotap + authentication({sta, ap, ap}, {.sequence = 2}).bytes());
    pcap.add(t + 0.002, radiotap + associationRequest(ap, sta, {}, {ssid("net")}).bytes());
    pcap.add(t + 0.003, radiotap + associationResponse(sta, ap, {}, {}).bytes());
    // Twenty data frames from t + 0.01 to t + 0.20, well before the stranger's probe at t + 1.
    for (int k = 0; k < 20; ++k)
        pcap.add(t + 0.01 + 0.01 * k, radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(60, 'd'))).bytes());
    pcap.add(t + 1, radiotap + probeRequest(stranger, {ssid("")}).bytes()); // not context: left out
    pcap.writeFile(folder / "in.pcap");

    const auto file = CaptureFile::init(folder / "in.pcap");
    const auto inventory = CaptureInventory::init(file);
    const TsharkDecoder decoder(*tshark, true);
    const auto reservation = RecordingReservation::create(folder / "rec");
    const auto learned = CaptureImport::replayLink(file, inventory, sta, decoder, *reservation);
    // The folder was reserved before the replay, so its marker is expected to stay. Comparing the
    // whole set, and not just looking for one name, catches a leftover under any name.
    EXPECT_EQ(entries(folder / "rec"), std::set<std::string>{RecordingReservation::markerName}) << "the copy is gone";
    // temp_directory_path() follows TMPDIR, which the fixture points at an empty folder of this
    // test. Without that, files of other programs in /tmp would fail the check.
    EXPECT_TRUE(entries(fs::temp_directory_path()).empty()) << "nothing in the temporary folder";
    EXPECT_TRUE(learned.addresses.contains(sta));
    EXPECT_TRUE(learned.table.entries.contains(ap));
    EXPECT_TRUE(learned.table.entries.contains(neighbour));
    // The join is given an SSID as its only element, and nothing about multi-link operation.
    EXPECT_FALSE(learned.mlo);
}

// The one packet is a probe request from somebody else, so the client never appears in the
// capture. Its address still comes back, because it is the one the caller asked for; the BSS table
// stays empty.
TEST_F(ContextStep, NothingToReplayGivesTheClientAlone) {
    PcapWriter pcap;
    pcap.add(1.0, Radiotap().flags(0).channel(5180).bytes() + probeRequest(stranger, {ssid("")}).bytes());
    pcap.writeFile(folder / "in.pcap");
    const auto file = CaptureFile::init(folder / "in.pcap");
    const auto inventory = CaptureInventory::init(file);
    // No program lies at this path, so a replay that tried to run tshark could not pass for one
    // that found nothing to do.
    const TsharkDecoder decoder("/nonexistent/tshark", true); // never started: nothing to analyse
    const auto reservation = RecordingReservation::create(folder / "rec");
    const auto learned = CaptureImport::replayLink(file, inventory, sta, decoder, *reservation);
    EXPECT_EQ(learned.addresses, std::set<MACAddress>{sta});
    EXPECT_TRUE(learned.table.entries.empty());
}

// Runs the whole import and then reads its result from disk in two ways: session.json through
// SessionDirectory, and capA.pcap through PcapFile.
TEST_F(ContextStep, ImportsARecordingThatReadsBackAsTheSensorWouldHaveWrittenIt) {
    // Unlike the context test, the radiotap flags announce an FCS here, so each frame below has to
    // be built with Fcs::good. Flag and bytes must agree, or a reader would take the last four
    // bytes for the wrong thing.
    const Bytes radiotap = Radiotap().flags(radiotap_flags::fcs).channel(5180).antennaSignal(-50).bytes();
    PcapWriter pcap;
    double t = 100;
    // Three beacons, two association frames and ten data frames make the 15 packets expected
    // below. The first one, at 100 s, gives the start of the recording.
    for (int k = 0; k < 3; ++k, t += 0.1024) pcap.add(t, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes(Fcs::good));
    pcap.add(t, radiotap + associationRequest(ap, sta, {}, {ssid("net")}).bytes(Fcs::good));
    pcap.add(t + 0.001, radiotap + associationResponse(sta, ap, {}, {}).bytes(Fcs::good));
    for (int k = 0; k < 10; ++k)
        pcap.add(t + 0.01 * (k + 1), radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(600, 'd'))).bytes(Fcs::good));
    // Data between the neighbour and another station. It is the sixteenth packet in the file and
    // the one that must not be kept.
    pcap.add(t + 0.5, radiotap + data(Direction::fromAP, stranger, neighbour, llcSnap(0x0800, "x")).bytes(Fcs::good));
    pcap.writeFile(folder / "in.pcap");

    const auto file = CaptureFile::init(folder / "in.pcap");
    const auto inventory = CaptureInventory::init(file);
    const TsharkDecoder decoder(*tshark, true);
    const auto reservation = RecordingReservation::create(folder / "rec");
    const auto metadata = CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{},
                                             decoder);
    EXPECT_TRUE(fs::exists(folder / "rec" / "capA.pcap"));
    EXPECT_FALSE(fs::exists(folder / "rec" / "capB.pcap")) << "one interface, one radio";
    // Equality with the value run returned shows that nothing is lost on the way into session.json
    // and back.
    const auto stored = SessionDirectory(folder / "rec").readMetadata();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, metadata);
    ASSERT_EQ(metadata.clients.size(), 1u);
    EXPECT_EQ(metadata.clients[0].address, sta);
    EXPECT_TRUE(std::find(metadata.clients[0].linkAddresses.begin(), metadata.clients[0].linkAddresses.end(), sta) !=
                metadata.clients[0].linkAddresses.end());
    ASSERT_EQ(metadata.captures.size(), 1u);
    EXPECT_EQ(metadata.captures[0].kind, SessionMetadata::Capture::Kind::imported);
    // The stored filter has to name beacons beside the client's own traffic, since the recording
    // keeps the beacons too.
    EXPECT_NE(metadata.captures[0].filter.find(" or type mgt subtype beacon"), std::string::npos);
    EXPECT_EQ(metadata.started, 100);
    ASSERT_TRUE(metadata.source);
    EXPECT_EQ(metadata.source->kept, 15) << "beacons, the join and the client's data; not the strangers' data";
    EXPECT_EQ(metadata.source->fcsRemoved, 15);
    // The assertion must come before the index below, which is undefined on an empty list. The
    // capture brings no list of tunes; the frequency is found in its packets, where radiotap's
    // 5180 MHz and the beacons' channel 36 agree.
    ASSERT_FALSE(metadata.tunes.empty());
    EXPECT_EQ(metadata.tunes[0].primaryMHz, 5180);

    const auto recorded = PcapFile::read(folder / "rec" / "capA.pcap");
    ASSERT_EQ(recorded.records.size(), 15u);
    for (const auto& record : recorded.records) {
        // The record's bytes are viewed as unsigned without a copy, so the view is good only while
        // recorded lives. Link type 127 in the next step is radiotap.
        const ByteView bytes(reinterpret_cast<const std::uint8_t*>(record.data.data()), record.data.size());
        const auto header = PacketHeader::read(bytes, 127);
        // Flags are optional in a radiotap header, and reading an empty optional is undefined, so
        // their presence is asserted first. The bit has to be cleared along with the four bytes,
        // or a reader would cut four more bytes from the end of the frame.
        ASSERT_TRUE(header.flags);
        EXPECT_EQ(*header.flags & radiotap_flags::fcs, 0) << "the FCS is taken off";
    }
}

// The capture can be read, but its one packet is a stranger's probe. This is an error of its own
// kind and not an empty recording.
TEST_F(ContextStep, AnImportThatKeepsNothingLeavesNoFileBehind) {
    PcapWriter pcap;
    pcap.add(1.0, Radiotap().flags(0).channel(5180).bytes() + probeRequest(stranger, {ssid("")}).bytes());
    pcap.writeFile(folder / "in.pcap");
    const auto file = CaptureFile::init(folder / "in.pcap");
    const auto inventory = CaptureInventory::init(file);
    const TsharkDecoder decoder(*tshark, true);
    const auto reservation = RecordingReservation::create(folder / "rec");
    // Written as try and catch because the kind of the error matters, which EXPECT_THROW can't
    // look at. An exception of another type passes this handler and fails the test.
    try {
        CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder);
        ADD_FAILURE() << "imported";
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::nothingKept);
    }
    // created() is the reservation's own account of its files; the two checks after it ask the
    // disk.
    EXPECT_TRUE(reservation->created().empty());
    EXPECT_FALSE(fs::exists(folder / "rec" / "capA.pcap"));
    EXPECT_FALSE(fs::exists(folder / "rec" / "session.json"));
}

// Beacons and a data frame of the client give the import something to keep, so it can't end with
// nothingKept and hide the cancellation.
TEST_F(ContextStep, ACancelledImportLeavesNothingBehind) {
    PcapWriter pcap;
    const Bytes radiotap = Radiotap().flags(0).channel(5180).bytes();
    for (int k = 0; k < 3; ++k) pcap.add(1.0 + k, radiotap + beacon(ap, {ssid("net")}).bytes());
    pcap.add(4.0, radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(60, 'd'))).bytes());
    pcap.writeFile(folder / "in.pcap");
    const auto file = CaptureFile::init(folder / "in.pcap");
    const auto inventory = CaptureInventory::init(file);
    const TsharkDecoder decoder(*tshark, true);
    const auto reservation = RecordingReservation::create(folder / "rec");
    std::stop_source stop;
    // Requested before run starts, so the outcome doesn't depend on timing.
    stop.request_stop();
    EXPECT_THROW(CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder, stop.get_token()),
                 CancellationError);
    // The reservation is still in scope here, so whatever is gone from the disk was removed before
    // its destructor ran.
    EXPECT_TRUE(reservation->created().empty());
    EXPECT_TRUE(entries(fs::temp_directory_path()).empty());
    // The reservation made the folder, and nothing was recorded into it.
    EXPECT_FALSE(fs::exists(folder / "rec"));
}

// The export is judged by tshark itself and not by the project's own reader. With the clock offset
// of −0.25 s the four packets move to 10.25, 10.50, 10.75 and 11.25 s, so the order is capA, capB,
// then the EAPOL-Key frame and the data frame of capA.
TEST_F(ContextStep, TsharkReadsTheExportBack) {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    const Bytes key = radiotap + eapolFrame(Direction::fromAP, sta, ap, eapolKey(fourWayMessage(1, 1))).bytes();
    const Bytes payload = radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(1500, 'p'))).bytes();
    PcapWriter a, b;
    a.add(10.0, radiotap + beacon(ap, {ssid("net")}).bytes()).add(10.5, key).add(11.0, payload);
    b.add(10.25, radiotap + beacon(neighbour, {ssid("other")}).bytes());
    fs::create_directories(folder / "rec");
    a.writeFile(folder / "rec" / "capA.pcap");
    b.writeFile(folder / "rec" / "capB.pcap");
    SessionMetadata metadata;
    // The offset is sensor minus this computer, so it is subtracted: 10.0 − (−0.25) = 10.25.
    metadata.clock = ClockModel({ClockOffset{-0.25, 0.001, 100}});
    // An 80 MHz channel centred on 5530 MHz spans 5490 to 5570 MHz, and 5500 is the lowest of its
    // 20 MHz channels. The last check expects these three numbers in the interface description.
    metadata.tunes = {{1, Radio::capB, 5500, 80, 5530, std::nullopt}};
    metadata.tshark = "TShark 4.6.9";
    const auto made = SessionExport::writePcapng(folder / "rec", &metadata);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before tshark opens it.
    std::ofstream(folder / "capture.pcapng", std::ios::binary) << made.bytes;

    // Columns follow the order of the -e options: 0 interface name, 1 original length, 2 captured
    // length, 3 time, 4 EAPOL type. A new field belongs at the end, or the indices below shift.
    const auto frames = capturetest::rows(capturetest::tsharkOutput(
        *tshark, {"-r", (folder / "capture.pcapng").string(), "-T", "fields", "-E", "separator=/t", "-e",
                  "frame.interface_name", "-e", "frame.len", "-e", "frame.cap_len", "-e", "frame.time_epoch", "-e",
                  "eapol.type"}));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][0], "capA");
    EXPECT_EQ(frames[0][3], "10.250000000") << "0.25 s later, in this computer's time";
    EXPECT_EQ(frames[1][0], "capB");
    // Type 3 is EAPOL-Key. Such a frame is exempt from the cut that ordinary data gets, so its two
    // lengths are equal.
    EXPECT_EQ(frames[2][4], "3") << "the EAPOL-Key frame is whole";
    EXPECT_EQ(frames[2][1], frames[2][2]);
    EXPECT_EQ(frames[3][1], std::to_string(payload.size())) << "the original length stays";
    // What stays is radiotap, the 24-byte MAC header and the 8-byte LLC/SNAP header; the 1,500
    // bytes of payload go.
    EXPECT_EQ(frames[3][2], std::to_string(radiotap.size() + 24 + 8)) << "the data is cut after its LLC header";

    // tshark prints one line for each packet that passes the display filter. capB holds a single
    // packet, hence the single line expected.
    const auto interfaces = capturetest::tsharkOutput(
        *tshark, {"-r", (folder / "capture.pcapng").string(), "-T", "fields", "-e", "frame.interface_description", "-Y",
                  "frame.interface_name == \"capB\""});
    EXPECT_EQ(interfaces, "capB: 5500 MHz, 80 MHz, center1 5530 MHz\n");
}

// The capture written to in.pcapng and imported as the client's into the reserved folder "rec".
SessionMetadata imported(const PcapngWriter& ng, const fs::path& folder, const std::string& tshark,
                         const CaptureImport::CaptureOpener& open =
                             [](FileHandle handle, const std::filesystem::path& path) -> std::unique_ptr<RecordingFile> {
                                 // The default opener: the file takes over the handle. A test
                                 // passes its own opener to watch how the captures are written.
                                 return std::make_unique<PosixRecordingFile>(std::move(handle), path);
                             }) {
    ng.writeFile(folder / "in.pcapng");
    const auto file = CaptureFile::init(folder / "in.pcapng");
    const auto inventory = CaptureInventory::init(file);
    const TsharkDecoder decoder(tshark, true);
    // The reservation ends with this function, while callers look into "rec" afterwards, so a
    // finished import has to outlast it.
    const auto reservation = RecordingReservation::create(folder / "rec");
    // The empty braces are a stop token without a source, which never asks to stop.
    return CaptureImport::run(file, inventory, sta, reservation, std::nullopt, AppBuild{}, decoder, {}, open);
}

TEST_F(ContextStep, APacketDatedBefore1970IsLeftOutAsDamagedAndTheRestImports) {
    // The interface moves every time back 1,000,000,000 s, to the first minutes of 1970; one
    // record, a few seconds before its neighbours (not far enough to be taken for a damaged date),
    // lands before 1970, where no pcap file can hold it.
    PcapngInterface moved;
    moved.linkType = LinkType::radiotap;
    // In whole seconds, added to each time of this interface: 1,000,000,100 becomes 100, and
    // 999,999,950 becomes −50.
    moved.tsoffset = -1'000'000'000;
    PcapngWriter ng;
    const auto interface = ng.addInterface(moved);
    const Bytes radiotap = Radiotap().flags(0).channel(5180).bytes();
    for (int k = 0; k < 3; ++k) ng.add(interface, 1'000'000'100.0 + k, radiotap + beacon(ap, {ssid("net")}).bytes());
    ng.add(interface, 999'999'950.0, radiotap + beacon(ap, {ssid("net")}).bytes());
    ng.add(interface, 1'000'000'104.0, radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(60, 'd'))).bytes());
    const auto metadata = imported(ng, folder, *tshark);
    ASSERT_TRUE(metadata.source);
    // Three beacons and the data frame, at 100, 101, 102 and 104 s. The record at −50 s takes no
    // part in the start time either, which stays 100.
    EXPECT_EQ(metadata.source->kept, 4);
    EXPECT_EQ(metadata.source->unreadable, 1) << "the damaged record, counted";
    EXPECT_EQ(metadata.source->damaged, 0);
    EXPECT_EQ(metadata.started, 100.0);
    const auto recorded = PcapFile::read(folder / "rec" / "capA.pcap");
    EXPECT_EQ(recorded.records.size(), 4u);
    EXPECT_FALSE(recorded.cut);
}

TEST_F(ContextStep, AFrameLongerThanARecordHoldsIsStoredCutAndReadsBackWhole) {
    // A tool that captured with a snap length above the recording's: a 300,000-byte beacon among
    // small frames.
    testkit::Elements many{ssid("net")};
    // Each element takes 257 bytes: two of header, three of OUI and 252 of data, which fills the
    // one-byte length to its limit of 255. 1,168 of them make 300,176 bytes, so the size has to
    // come from their number.
    for (int k = 0; k < 1168; ++k) many.push_back(vendorSpecific(0x0050f2, Bytes(252, 'v')));
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    const Bytes huge = radiotap + beacon(ap, many).bytes();
    ASSERT_GT(huge.size(), 300'000u);
    PcapngWriter ng;
    const auto interface = ng.addInterface(LinkType::radiotap);
    double t = 100;
    for (int k = 0; k < 4; ++k, t += 0.1) ng.add(interface, t, radiotap + beacon(ap, {ssid("net")}).bytes());
    // Four beacons come before it, so it is record 4 in the file. The data frames start 0.01 s
    // later and can't change places with it.
    ng.add(interface, t, huge);
    for (int k = 0; k < 5; ++k, t += 0.01)
        ng.add(interface, t + 0.01, radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(60, 'd'))).bytes());
    const auto metadata = imported(ng, folder, *tshark);
    ASSERT_TRUE(metadata.source);
    EXPECT_EQ(metadata.source->kept, 10);
    const auto recorded = PcapFile::read(folder / "rec" / "capA.pcap");
    ASSERT_EQ(recorded.records.size(), 10u) << "every kept frame";
    EXPECT_FALSE(recorded.cut);
    // The limit applies to the whole record, radiotap header included, and the original length
    // counts the same way.
    EXPECT_EQ(recorded.records[4].data.size(), PcapFile::largestCapture);
    EXPECT_EQ(recorded.records[4].originalLength, static_cast<std::int64_t>(huge.size())) << "its length on the air";

    // tshark reads the whole file and says nothing of damage (as root it says only who it runs as).
    auto out = std::make_shared<DataBuffer>();
    // Shared buffers, so that each callback holds its own reference to the one it appends to.
    auto err = std::make_shared<DataBuffer>();
    const int status = veltrane::run(
        *tshark, {"-r", (folder / "rec" / "capA.pcap").string(), "-T", "fields", "-e", "frame.len"}, std::nullopt,
        tsharkEnvironment(), [out](std::string_view chunk) { out->append(chunk); },
        [err](std::string_view chunk) { err->append(chunk); });
    // Both checks are needed: an exit status alone would not show a complaint that tshark only
    // prints.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(withoutRootWarning(err->text()), "");
    EXPECT_EQ(capturetest::rows(out->bytes()).size(), 10u);
}

// Opens the capture files through PosixRecordingFile and tells of every sync whether session.json
// was there already.
class LoggingFile final : public RecordingFile {
public:
    // Members are initialised in the order of their declaration, so file_ receives path before
    // path_ moves from it. Declaring path_ first would hand file_ a moved-from path. The log is
    // held by reference and must outlive the file.
    LoggingFile(FileHandle handle, std::filesystem::path path, std::vector<std::string>& log)
        : file_(std::move(handle), path), path_(std::move(path)), log_(log) {}
    // This override hides the base's other write overloads; the using-declaration after it makes
    // them visible again.
    void write(std::span<const std::string_view> parts) override { file_.write(parts); }
    using RecordingFile::write;
    void truncate(std::uint64_t offset) override { file_.truncate(offset); }
    void sync(bool full) override {
        // The sync runs first, so one that throws leaves no entry in the log.
        file_.sync(full);
        // A full sync of capA.pcap before session.json exists gives "capA.pcap with its folder"; a
        // plain one afterwards would give "capA.pcap alone, after session.json".
        log_.push_back(path_.filename().string() + (full ? " with its folder" : " alone") +
                       (fs::exists(path_.parent_path() / "session.json") ? ", after session.json" : ""));
    }
    void close() override { file_.close(); }

private:
    PosixRecordingFile file_;
    std::filesystem::path path_;
    std::vector<std::string>& log_;
};

TEST_F(ContextStep, TheCapturesReachTheDiskBeforeSessionJsonSaysTheFolderIsComplete) {
    PcapngWriter ng;
    const Bytes radiotap = Radiotap().flags(0).channel(5180).bytes();
    // Two interfaces in one capture become two radios, so two files have to be synced. The first
    // carries the client's data and the second the beacons of its AP.
    const auto a = ng.addInterface(LinkType::radiotap), b = ng.addInterface(LinkType::radiotap);
    for (int k = 0; k < 3; ++k) {
        ng.add(a, 10.0 + k, radiotap + data(Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(60, 'd'))).bytes());
        ng.add(b, 10.5 + k, radiotap + beacon(ap, {ssid("net")}).bytes());
    }
    std::vector<std::string> log;
    imported(ng, folder, *tshark, [&](FileHandle handle, const std::filesystem::path& path) -> std::unique_ptr<RecordingFile> {
        return std::make_unique<LoggingFile>(std::move(handle), path, log);
    });
    // The exact list demands one full sync for each file, capA first, and none after session.json.
    // Checking below that session.json exists in the end gives the missing suffix its meaning.
    EXPECT_EQ(log, (std::vector<std::string>{"capA.pcap with its folder", "capB.pcap with its folder"}));
    EXPECT_TRUE(fs::exists(folder / "rec" / "session.json"));
}

} // namespace
} // namespace veltrane
