/*
 * Tests how the recorder's log and the captured frames together show when a radio was deaf. The
 * constructor reads probes and tunes from the log and queues the probe times per radio as pending;
 * observe then takes the frames in time order and settles those probes by the watched AP's clock.
 * frameMarks, which reads a frame's TSF and beacon sender, is tested separately with whole and
 * damaged records.
 */
#include "live/runner/RecorderProbes.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using Probe = RecorderProbes::Probe;
using Tune = RecorderProbes::Tune;

const auto watchedAP = tk::mac("02:aa:00:00:00:01");
const auto otherAP = tk::mac("02:aa:00:00:00:02");
const auto station = tk::mac("02:bb:00:00:00:02");

TEST(RecorderProbesLog, ReadsProbesAndTunesAndSkipsWhatDoesNotRead) {
    const RecorderProbes probes(
        "recorder state=start ts=99.000\n"
        "cap role=capA state=start ts=100.000\n"
        "deaf role=capA state=unprobed ts=101.000\n"
        "deaf role=capA state=probe\n"
        "deaf role=capC state=probe ts=102.000\n"
        "deaf role=capA state=probe ts=130.500\n"
        "tune role=capA freq=5180 width=80 center1=5210 ts=130.600\n"
        "\n"
        "deaf role=capA state=probe ts=120.250\r\n"
        "tune role=capB freq=2437 width=20 ts=140.000\n"
        "tune role=capB freq=2437 width=wide ts=141.000\n"
        "tune role=capB freq=2437 width=20 center1=x ts=142.000\n"
        "tune role=capB freq=2437 width=20 center1=2437\n"
        "tune role=capC freq=2437 width=20 ts=143.000\n"
        "deaf role=capB state=probe ts=150.000\n",
        {{Radio::capA, watchedAP}});
    // The CR LF pair is no line end: the probe at 120.25 and the capB tune after it are one "deaf"
    // line, whose later role and ts win.
    EXPECT_EQ(probes.probes, (std::vector<Probe>{{Radio::capA, 130.5}, {Radio::capB, 140}, {Radio::capB, 150}}));
    // An unreadable center1 costs only that value, so the tune at 142 stays without a center. An
    // unreadable width, a missing ts or an unknown role drops the whole line.
    EXPECT_EQ(probes.tunes, (std::vector<Tune>{{Radio::capA, 5180, 80, 5210, 130.6}, {Radio::capB, 2437, 20, {}, 142}}));
    EXPECT_EQ(probes.pending, (std::map<Radio, std::vector<double>>{{Radio::capA, {130.5}}, {Radio::capB, {140, 150}}}));
    // Having probes depends on the log alone: capB has no watched AP in the map given above.
    EXPECT_TRUE(probes.hasProbes(Radio::capB));

    // `probes` keeps the order of the log, while `pending` is sorted by time.
    const RecorderProbes sorted("deaf role=capA state=probe ts=9\ndeaf role=capA state=probe ts=3\n", {});
    EXPECT_EQ(sorted.probes, (std::vector<Probe>{{Radio::capA, 9}, {Radio::capA, 3}}));
    EXPECT_EQ(sorted.pending.at(Radio::capA), (std::vector<double>{3, 9}));

    const RecorderProbes none("recorder state=start ts=1\ncap role=capA state=start ts=1\n", {});
    EXPECT_TRUE(none.probes.empty() && none.tunes.empty() && none.pending.empty());
    EXPECT_FALSE(none.hasProbes(Radio::capA));
}

// Header bytes written out by hand, for the layouts the kit does not make.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    // Appending one char at a time keeps zero bytes, at which a plain string literal would end.
    for (const int value : values) out += static_cast<char>(value);
    return out;
}

TEST(RecorderProbesMarks, ReadOnlyWhatTheRecordHolds) {
    const auto beacon = tk::beacon(watchedAP, {tk::ssid("Lab")}).bytes();
    const auto header = tk::Radiotap().tsft(0x0102030405060708).channel(5180).bytes();
    // Bit 31 of the first present word announces a second word, so the fields begin at byte 12.
    // The TSF is aligned to 8 bytes and therefore sits at 16, stored little-endian, and ends
    // exactly at the length of 24.
    const auto tsfAtSixteen = bytes({0, 0, 24, 0, 0x01, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, //
                                     0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
    auto probeResponse = header + tk::probeResponse(station, watchedAP, {tk::ssid("Lab")}).bytes();
    auto otherVersion = header + beacon;
    // A beacon's first byte is 0x80, and its two lowest bits are the protocol version. Setting
    // them must not hide the beacon.
    otherVersion[header.size()] = static_cast<char>(0x83);
    auto secondWordRunsOut = tsfAtSixteen.substr(0, 12);
    secondWordRunsOut[2] = 12;
    struct Case {
        const char* name;
        std::string record;
        std::optional<std::int64_t> tsf;
        std::optional<MACAddress> sender;
    };
    // The two marks are independent: a record without a TSF can still name its beacon's sender,
    // and the probe response has a TSF but no sender. A length field below the 8 fixed bytes or
    // beyond the record yields neither. In the last case 15 bytes of the frame remain, one short
    // of the end of address 2 at byte 16, so only the TSF is read.
    const Case cases[] = {
        {"a beacon behind a TSF at 8", header + beacon, 0x0102030405060708, watchedAP},
        {"7 bytes", (header + beacon).substr(0, 7), {}, {}},
        {"version 1", "\x01" + (header + beacon).substr(1), {}, {}},
        {"L above n", header.substr(0, 2) + bytes({0xFF, 0}) + header.substr(4), {}, {}},
        {"L below 8", bytes({0, 0, 4, 0, 1, 0, 0, 0}) + beacon, {}, {}},
        {"TSF at 16 behind bit 31", tsfAtSixteen, static_cast<std::int64_t>(0xFEDCBA9876543210ull), {}},
        {"a second word past L", secondWordRunsOut, {}, {}},
        {"TSF past L", tsfAtSixteen.substr(0, 20).replace(2, 1, 1, 20), {}, {}},
        {"no TSFT bit", tk::Radiotap().channel(5180).bytes() + beacon, {}, watchedAP},
        {"a probe response 0x50", probeResponse, 0x0102030405060708, {}},
        {"protocol version bits", otherVersion, 0x0102030405060708, watchedAP},
        {"a beacon cut before address 2 ends", (header + beacon).substr(0, header.size() + 15), 0x0102030405060708, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marks = RecorderProbes::frameMarks(c.record);
        EXPECT_EQ(marks.tsf, c.tsf);
        EXPECT_EQ(marks.beaconSender, c.sender);
    }
}

// A frame of the radio at a sensor time, with the AP's receive clock `tsf` seconds on.
std::string frameAt(double tsf, MACAddress sender, bool isBeacon = true) {
    // TSFT counts microseconds, so seconds are multiplied by 1e6.
    const auto radiotap = tk::Radiotap().tsft(static_cast<std::uint64_t>(tsf * 1e6)).channel(5180);
    if (isBeacon) return tk::packet(radiotap, tk::beacon(sender, {tk::ssid("Lab")}));
    // A frame sent to the AP still carries the radio's receive clock, but it is no beacon and so
    // cannot close a probe.
    return tk::packet(radiotap, tk::qosNull(tk::Direction::toAP, station, sender));
}

TEST(RecorderProbesStory, AProbeIsJudgedByTheWatchedAPsClockAcrossTheSilence) {
    struct Step {
        double time;
        double tsf;
        // Defaults let a case give only time and tsf when it means a beacon of the watched AP.
        bool isBeacon = true;
        MACAddress sender = watchedAP;
    };
    struct Case {
        const char* name;
        std::string log;
        std::vector<Step> after; ///< frames after the radio went quiet at 105
        std::vector<RecorderProbes::Deaf> deaf;
        bool spent = false;
    };
    const std::string probeAt110 = "deaf role=capA state=probe ts=110.000\n";
    // The silence runs from 105 to 111, 6 s by frame times. A tsf of 114 means 9 s passed on the
    // receive clock, 3 s more, so the radio was deaf; with 111.5 the surplus is 0.5 s and nothing
    // is recorded. The 5 s limit counts from the probe at 110, so a frame at 115.5 with no watched
    // beacon before it spends the probe.
    const Case cases[] = {
        {"the receive clock 3 s on: deaf", probeAt110, {{111, 114}}, {{Radio::capA, 105, 111}}},
        {"within 1 s: none", probeAt110, {{111, 111.5}}, {}},
        {"another AP's beacon does not close it", probeAt110,
         {{111, 114, true, otherAP}, {112, 115}}, {{Radio::capA, 105, 111}}},
        {"the first frame back dates it, the beacon closes it", probeAt110,
         {{111, 114, false}, {112, 115}}, {{Radio::capA, 105, 111}}},
        {"no beacon within 5 s: spent", probeAt110,
         {{111, 114, false}, {115.5, 118.5, false}}, {}, true},
        {"a probe before the radio's first frame lapses", "deaf role=capA state=probe ts=50\n", {{111, 114}}, {}},
        {"no probe: quiet alone is nothing", "", {{111, 114}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderProbes probes(c.log, {{Radio::capA, watchedAP}});
        // Up to 105 the tsf equals the frame time, which gives the surplus after the silence its
        // baseline.
        for (int t = 100; t <= 105; ++t) probes.observe(Radio::capA, frameAt(t, watchedAP), t);
        for (const auto& step : c.after)
            probes.observe(Radio::capA, frameAt(step.tsf, step.sender, step.isBeacon), step.time);
        EXPECT_EQ(probes.deaf, c.deaf);
        // No probe may stay queued, whether it was judged, spent or lapsed. The empty check comes
        // first because a log without probes has no capA key, and at() would throw.
        EXPECT_TRUE(probes.pending.empty() || probes.pending.at(Radio::capA).empty());
        // operator[] adds a default entry if the radio has none, so the checks below also work for
        // the case without probes.
        const auto& entry = probes.watch.radios[Radio::capA];
        EXPECT_FALSE(entry.probe);
        EXPECT_EQ(entry.spent, c.spent);
    }
}

// capA is watched but the log probes only capB, so capA's frames must leave the whole object equal
// to its copy, with capB's probe still pending.
TEST(RecorderProbesStory, FramesOfARadioWithoutProbesChangeNothing) {
    RecorderProbes probes("deaf role=capB state=probe ts=110\n", {{Radio::capA, watchedAP}});
    const auto before = probes;
    for (int t = 100; t <= 120; ++t) probes.observe(Radio::capA, frameAt(t, watchedAP), t);
    EXPECT_EQ(probes, before);
}

} // namespace
} // namespace veltrane
