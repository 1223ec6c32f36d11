// Imports through the pinned tshark of captures as they come from the field: files cut short by a
// stopped capture, odd record times, and a capture of several interfaces of different kinds, each
// read back from the recording folder and replayed.

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "capturefiles/PcapFile.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/CaptureFilter.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include "VeltraneKit/capturefiles/Tshark.hpp"
#include "ImportFixture.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "kit/Capture.hpp"
#include "kit/Control.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace veltrane {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// The client and the two access points that the tests' frames are built from: the client joins ap,
// and neighbour only sends beacons on another channel.
const MACAddress ap = testkit::mac("02:00:00:00:00:0a");
const MACAddress neighbour = testkit::mac("02:00:00:00:00:0b");
const MACAddress sta = testkit::mac("02:00:00:00:00:01");

class FieldImport : public testing::ImportFixture {
protected:
    // Runs the import end to end, with sta as the client whose frames are sought, into folder/rec.
    // A test that imports more than once removes that folder first, so that each recording stands
    // alone.
    SessionMetadata import(const fs::path& input) {
        const auto file = CaptureFile::init(input);
        const auto inventory = CaptureInventory::init(file);
        const TsharkDecoder decoder(*tshark, true);
        const auto reservation = RecordingReservation::create(folder / "rec");
        return CaptureImport::run(file, inventory, sta, reservation, std::string("TShark 4.6.9"), AppBuild{}, decoder);
    }

    // Analyses what import left in folder/rec, so import must have run before. Nothing is handed
    // over in memory: the session comes from the recording's files alone.
    SessionAnalyzer replay() {
        const ReplaySensorLink link(folder / "rec");
        const TsharkDecoder decoder(*tshark, true);
        return analyzeRecording(link, decoder, std::set<MACAddress>{sta}, std::nullopt, EngineConfiguration{});
    }

    // One span that names the BSSID is enough, whenever it lies in the session. A session without
    // a client counts as not served, which also keeps the optional from being read while empty.
    static bool servedBy(const SessionAnalyzer& session, MACAddress bssid) {
        if (!session.client) return false;
        for (const auto& span : session.client->servingSpans())
            if (std::find(span.bssids.begin(), span.bssids.end(), bssid) != span.bssids.end()) return true;
        return false;
    }
};

// Beacons, the client's join and its data: 15 frames, all of them kept by an import.
std::vector<std::pair<double, Bytes>> joinAndData() {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    std::vector<std::pair<double, Bytes>> frames;
    double t = 100;
    // 0.1024 s is the common beacon interval of 100 time units of 1024 microseconds. The loop
    // leaves t at 100.3072, where the join begins.
    for (int k = 0; k < 3; ++k, t += 0.1024) frames.emplace_back(t, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes());
    frames.emplace_back(t, radiotap + authentication({ap, sta, ap}, {}).bytes());
    // The access point's answer, the second message of the authentication, 1 ms after the
    // client's.
    frames.emplace_back(t + 0.001, radiotap + authentication({sta, ap, ap}, {.sequence = 2}).bytes());
    frames.emplace_back(t + 0.002, radiotap + associationRequest(ap, sta, {}, {ssid("net")}).bytes());
    frames.emplace_back(t + 0.003, radiotap + associationResponse(sta, ap, {}, {}).bytes());
    // The data runs from t + 0.01 to t + 0.08, so the last frame is at 100.3872, before the extra
    // record that the test adds at 101.0.
    for (int k = 0; k < 8; ++k)
        frames.emplace_back(t + 0.01 * (k + 1), radiotap + data(testkit::Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(200, 'd'))).bytes());
    return frames;
}

// Writes the lowest byte first, whatever the host's byte order: 1,309,200 is 0x0013FA10 and
// becomes 10 FA 13 00. The mask keeps one byte per step.
void appendLittle(Bytes& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

TEST_F(FieldImport, CapturesCutOrOddKeepEveryWholeFrameAndReplay) {
    const auto frames = joinAndData();
    // The record that the cuts fall into. It is added after the 15 whole frames, so losing it must
    // not change their count.
    const Bytes last = Radiotap().flags(0).channel(5180).bytes() +
                       data(testkit::Direction::toAP, sta, ap, llcSnap(0x0800, Bytes(300, 'z'))).bytes();

    PcapWriter whole;
    for (const auto& [t, bytes] : frames) whole.add(t, bytes);
    whole.add(101.0, last);
    const Bytes wholePcap = whole.bytes();

    // The classic header's record of microseconds 1,000,000 or more.
    Bytes odd = PcapWriter().header();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto& [t, bytes] = frames[k];
        // The cast drops the fraction, and the rest is rounded to microseconds, since a binary
        // double may hold 0.3092 s as slightly less and a plain cast would then lose one.
        const auto seconds = static_cast<std::uint32_t>(t);
        auto micros = static_cast<std::uint32_t>(std::llround((t - seconds) * 1e6));
        // A fraction of a whole second, which the recordings' reader refuses: a damaged time, left out.
        if (k == 5) micros += 1'000'000;
        // Frame 5, the association request at 100.3092, is written as 99 s and 1,309,200
        // microseconds: the same instant, but with a fraction no valid record has. Its neighbours
        // keep their normal form.
        appendLittle(odd, k == 5 ? seconds - 1 : seconds);
        appendLittle(odd, micros);
        // The stored length and then the original length. They are equal because no frame here was
        // shortened when captured.
        appendLittle(odd, static_cast<std::uint32_t>(bytes.size()));
        appendLittle(odd, static_cast<std::uint32_t>(bytes.size()));
        odd += bytes;
    }

    PcapngWriter ng;
    const auto interface = ng.addInterface(PcapngInterface{.linkType = LinkType::radiotap, .name = Bytes("wlan0")});
    for (const auto& [t, bytes] : frames) ng.add(interface, t, bytes);
    ng.add(interface, 101.0, last);
    const Bytes ngBytes = ng.bytes();

    // Each case is a file's bytes with what the import must say of it: whether the file ends
    // inside a record, and how many whole records it leaves out for their time.
    const struct {
        const char* name;
        Bytes file;
        bool endsCut;
        std::int64_t damaged;
    } cases[] = {
        {"pcap stopped mid-record", wholePcap.substr(0, wholePcap.size() - last.size() / 2), true, 0},
        {"pcap with 1,000,000 microseconds", odd, false, 1},
        {"pcapng stopped mid-block", ngBytes.substr(0, ngBytes.size() - 20), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recording of the case before, so that the reservation starts on a free name
        // and no older capA.pcap can pass for this case's.
        fs::remove_all(folder / "rec");
        writeFile(folder / "in.cap", c.file);
        SessionMetadata metadata;
        // Assigned to a variable declared outside, since one declared within the macro's statement
        // would end with it.
        ASSERT_NO_THROW(metadata = import(folder / "in.cap"));
        ASSERT_TRUE(metadata.source);
        // All three cases count 15 frames. A record cut short is not counted at all, while one
        // with a damaged time is counted and then left out: 15 read and 14 kept in the second
        // case.
        EXPECT_EQ(metadata.source->frames, static_cast<std::int64_t>(frames.size()));
        EXPECT_EQ(metadata.source->kept, static_cast<std::int64_t>(frames.size()) - c.damaged);
        EXPECT_EQ(metadata.source->damaged, c.damaged);
        EXPECT_EQ(metadata.source->endsCut, c.endsCut);
        EXPECT_EQ(std::ranges::count(metadata.source->limits(), CaptureSource::Limit::cutOff), c.endsCut ? 1 : 0);
        const auto recorded = PcapFile::read(folder / "rec" / "capA.pcap");
        ASSERT_EQ(static_cast<std::int64_t>(recorded.records.size()), static_cast<std::int64_t>(frames.size()) - c.damaged);
        // Compares each record with the one before it. Equal times pass; only a step back in time
        // fails.
        for (std::size_t k = 1; k < recorded.records.size(); ++k)
            EXPECT_LE(recorded.records[k - 1].nanoseconds, recorded.records[k].nanoseconds) << k;
        // In the second case the association request is the frame left out, so the client must be
        // found served from the frames around it.
        const auto session = replay();
        ASSERT_TRUE(session.client);
        EXPECT_TRUE(servedBy(session, ap)) << "the client's association replays";
    }
}

// A radiotap frame with the driver's 2 pad bytes after a 26-byte QoS data header, its FCS over the
// frame without them.
Bytes padded(const Bytes& radiotap, const testkit::Frame& frame, Fcs fcs) {
    // The FCS is computed here, before the padding goes in, as a driver inserts its pad after the
    // frame was received. 26 bytes are the 24 of a three-address header and 2 of QoS control; the
    // 2 pad bytes bring the body to a multiple of 4. Other frames, such as the block ack, pass
    // through unpadded.
    const Bytes bytes = frame.bytes(fcs);
    if (!frame.qos || frame.fc.type != testkit::FrameType::data) return radiotap + bytes;
    return radiotap + bytes.substr(0, 26) + Bytes(2, '\0') + bytes.substr(26);
}

// Lets two hex digests compare equal in either letter case. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(FieldImport, AManyInterfaceCaptureBecomesARecordingTsharkAndTheReplayRead) {
    // 0: plain 802.11 ending in its FCS, though no option says so; 1: radiotap with the FCS flag and
    // the driver's padding; 2: another channel's radio that never heard the client; 3: Ethernet.
    PcapngWriter ng;
    // The returned numbers serve twice: they say which interface a frame is added to, and they
    // index source.interfaces in the checks below, so the import must keep the file's order.
    const auto plain = ng.addInterface(PcapngInterface{.linkType = LinkType::ieee80211, .name = Bytes("wlan0")});
    const auto tapped = ng.addInterface(PcapngInterface{.linkType = LinkType::radiotap, .name = Bytes("wlan1mon")});
    const auto other = ng.addInterface(PcapngInterface{.linkType = LinkType::radiotap, .name = Bytes("wlan2mon")});
    const auto wired = ng.addInterface(PcapngInterface{.linkType = static_cast<LinkType>(1), .name = Bytes("eth0")});
    // The pad flag is set on every frame of this interface, but a beacon's 24-byte header is
    // already a multiple of 4, so its frames carry no pad bytes despite the flag.
    const Bytes fcsTap =
        Radiotap().flags(radiotap_flags::fcs | radiotap_flags::dataPad).channel(5180).antennaSignal(-48).bytes();
    const Bytes otherTap = Radiotap().flags(0).channel(2437).antennaSignal(-70).bytes();

    double t = 100;
    // 12 beacons in all. Two interfaces hear ap 0.1 ms apart, and both copies are kept, one in
    // each recorded file; the neighbour's four are not.
    for (int k = 0; k < 4; ++k, t += 0.1024) {
        ng.add(plain, t, beacon(ap, {ssid("net"), dsParameter(36)}).bytes(Fcs::good));
        ng.add(tapped, t + 0.0001, fcsTap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes(Fcs::good));
        ng.add(other, t + 0.02, otherTap + beacon(neighbour, {ssid("other"), dsParameter(6)}).bytes());
    }
    // The join is heard by the plain interface alone, so it ends up in another file than the key
    // handshake.
    ng.add(plain, t, authentication({ap, sta, ap}, {}).bytes(Fcs::good));
    ng.add(plain, t + 0.001, authentication({sta, ap, ap}, {.sequence = 2}).bytes(Fcs::good));
    ng.add(plain, t + 0.002, associationRequest(ap, sta, {}, {ssid("net")}).bytes(Fcs::good));
    ng.add(plain, t + 0.003, associationResponse(sta, ap, {}, {}).bytes(Fcs::good));
    testkit::Frame keys[] = {
        eapolFrame(testkit::Direction::fromAP, sta, ap, eapolKey(fourWayMessage(1, 1))).seq(1),
        eapolFrame(testkit::Direction::toAP, sta, ap, eapolKey(fourWayMessage(2, 1))).seq(1),
        eapolFrame(testkit::Direction::fromAP, sta, ap, eapolKey(fourWayMessage(3, 2))).seq(2),
        eapolFrame(testkit::Direction::toAP, sta, ap, eapolKey(fourWayMessage(4, 2))).seq(2),
    };
    ng.add(tapped, t + 0.005,
           padded(fcsTap, eapolFrame(testkit::Direction::toAP, sta, ap, eapolEap(eapIdentityResponse(1, "someone"))).seq(0),
                  Fcs::good));
    // Each sender counts its own sequence numbers: the client's run from the EAP identity's 0 to
    // 2, and the access point's go 1, 2 and then 10 to 17 for the data.
    for (int k = 0; k < 4; ++k) ng.add(tapped, t + 0.01 + 0.001 * k, padded(fcsTap, keys[k], Fcs::good));
    ng.add(wired, t + 0.02, Bytes(14, '\x01') + Bytes(46, 'e'));
    const QoSControl underBlockAck{.tid = 0, .ackPolicy = 0};
    for (int k = 0; k < 8; ++k) {
        auto frame = qosData(testkit::Direction::fromAP, sta, ap, underBlockAck, llcSnap(0x0800, Bytes(1200, 'q')));
        frame.seq(static_cast<std::uint16_t>(10 + k));
        ng.add(tapped, t + 0.05 + 0.0002 * k, padded(fcsTap, frame, Fcs::good));
    }
    // The bitmap's first byte acknowledges the eight frames from sequence 10 to 17. The length 8
    // is given because the text holds zero bytes, at the first of which a plain literal would end.
    ng.add(tapped, t + 0.052, padded(fcsTap, blockAck(ap, sta, 0, 10, Bytes("\xff\x00\x00\x00\x00\x00\x00\x00", 8)), Fcs::good));
    auto broken = qosData(testkit::Direction::toAP, sta, ap, underBlockAck, llcSnap(0x0800, Bytes(300, 'b')));
    ng.add(tapped, t + 0.06, padded(fcsTap, broken.seq(40), Fcs::bad));
    ng.writeFile(folder / "in.pcapng");

    const auto metadata = import(folder / "in.pcapng");

    // The recording's files as the sensor writes them: radiotap, no FCS, no padding.
    const auto fields = [&](const char* file) {
        // The rows are read by position: 0 protocols, 1 to 3 the radiotap flags, 4 the original
        // length, 5 the stored length, 6 the EAPOL type, 7 the frame type, 8 the FCS status, 9 the
        // EAP type. A new field belongs at the end.
        return capturetest::rows(capturetest::tsharkOutput(
            *tshark, {"-r", (folder / "rec" / file).string(), "-T", "fields", "-E", "separator=/t", "-e",
                      "frame.protocols", "-e", "radiotap.flags.fcs", "-e", "radiotap.flags.badfcs", "-e",
                      "radiotap.flags.datapad", "-e", "frame.len", "-e", "frame.cap_len", "-e", "eapol.type", "-e",
                      "wlan.fc.type_subtype", "-e", "wlan.fcs.status", "-e", "eap.type"}));
    };
    const auto a = fields("capA.pcap");
    const auto b = fields("capB.pcap");
    EXPECT_EQ(a.size(), 4u + 1 + 4 + 8 + 1 + 1) << "beacons, the EAP identity, the handshake, data, the block ack, the bad frame";
    EXPECT_EQ(b.size(), 4u + 4) << "beacons and the join";
    int bad = 0, eapolKeys = 0, identities = 0, cut = 0;
    for (const auto* rows : {&a, &b})
        for (const auto& row : *rows) {
            ASSERT_EQ(row.size(), 10u);
            EXPECT_TRUE(row[0].starts_with("radiotap:wlan_radio:wlan")) << row[0];
            EXPECT_TRUE(row[1] == "0" || row[1] == "False") << "no FCS stays on the frame: " << row[1];
            EXPECT_TRUE(row[3].empty() || row[3] == "0" || row[3] == "False") << "no padding: " << row[3];
            EXPECT_TRUE(row[8].empty()) << "no FCS to check";
            // Tested first because the damaged frame is QoS data too and would otherwise count as
            // a ninth cut frame.
            if (row[2] == "1" || row[2] == "True") {
                ++bad;
                // Both lengths build on fcsTap.size(), so the recorded radiotap header must be as
                // long as the captured one although its FCS and pad flags are cleared.
                EXPECT_EQ(row[5], std::to_string(fcsTap.size() + 24)) << "a damaged frame keeps its MAC header alone";
                EXPECT_EQ(row[4], std::to_string(fcsTap.size() + 26 + 8 + 300))
                    << "its original length without pad or FCS";
            } else if (row[6] == "3") {
                ++eapolKeys;
                EXPECT_EQ(row[4], row[5]) << "an EAPOL-Key frame is kept whole";
            } else if (row[9] == "1") {
                ++identities;
                EXPECT_EQ(row[4], row[5]) << "an EAP identity frame is kept whole";
            } else if (row[7] == "0x0028") {
                // 0x0028 is type 2, subtype 8: QoS data.
                ++cut;
                EXPECT_LT(std::stoi(row[5]), std::stoi(row[4])) << "data is cut";
            }
        }
    // Without these counts, a branch that no row reached would pass unnoticed. Beacons, the join
    // and the block ack match no branch.
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(eapolKeys, 4);
    EXPECT_EQ(identities, 1);
    EXPECT_EQ(cut, 8);

    // session.json, read back from the folder.
    const auto stored = SessionDirectory(folder / "rec").readMetadata();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, metadata);
    ASSERT_TRUE(stored->source);
    const auto& source = *stored->source;
    // 32 frames: beacons, join, EAP identity, handshake, Ethernet, data, block ack, bad frame.
    // Without the neighbour's 4 beacons and the Ethernet frame, 27 are kept, which is the 19 and 8
    // rows above.
    EXPECT_EQ(source.frames, 12 + 4 + 1 + 4 + 1 + 8 + 1 + 1);
    EXPECT_EQ(source.kept, 27);
    EXPECT_EQ(source.badFCS, 1);
    EXPECT_EQ(source.given.frames, 27);
    EXPECT_EQ(source.given.radiotap, 19) << "the plain interface's frames came without one";
    EXPECT_EQ(source.given.channel, 19);
    EXPECT_EQ(source.given.signal, 19);
    // sha256sum prints 64 hex digits before the file's name; only those are compared.
    EXPECT_EQ(lower(source.sha256),
              lower(capturetest::tsharkOutput("/usr/bin/sha256sum", {(folder / "in.pcapng").string()}).substr(0, 64)));
    ASSERT_EQ(source.interfaces.size(), 4u);
    // The radios follow the client's traffic and not the file's order: beacons aside, the tapped
    // interface has 15 frames and the plain one the 4 of the join.
    EXPECT_EQ(source.interfaces[tapped].radio, Radio::capA) << "the most client frames";
    EXPECT_EQ(source.interfaces[plain].radio, Radio::capB);
    EXPECT_EQ(source.interfaces[other].radio, std::nullopt);
    EXPECT_EQ(source.interfaces[wired].radio, std::nullopt);
    EXPECT_EQ(stored->place, CapturePlace::unknown);
    ASSERT_EQ(stored->captures.size(), 2u);
    for (const auto& capture : stored->captures) {
        EXPECT_EQ(capture.kind, SessionMetadata::Capture::Kind::imported);
        EXPECT_TRUE(capture.filter.ends_with(" or " + std::string(CaptureFilter::beaconsFilter))) << capture.filter;
        EXPECT_NE(capture.filter.find(sta.description()), std::string::npos) << capture.filter;
    }
    ASSERT_FALSE(stored->tunes.empty());
    EXPECT_EQ(stored->tunes[0].radio, Radio::capA);
    EXPECT_EQ(stored->tunes[0].primaryMHz, 5180);

    const auto session = replay();
    ASSERT_TRUE(session.client);
    EXPECT_TRUE(servedBy(session, ap)) << "the client's association replays";
    // All four messages must come together as one handshake, although the recording is split over
    // two files.
    const auto handshakes = session.client->keyHandshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].messages.size(), 4u);
}

} // namespace
} // namespace veltrane
