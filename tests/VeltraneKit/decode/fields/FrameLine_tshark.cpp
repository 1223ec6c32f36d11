// The pinned tshark's own fields lines, over a capture built with the test kit, read back into the
// frames the capture holds.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "host/ProcessRunner.hpp"

#include "kit/Capture.hpp"
#include "kit/Frame.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace veltrane;
namespace tk = veltrane::testkit;

using veltrane::testing::pinnedTshark;

// The fields lines tshark prints for the capture, fed on its standard input in two pieces.
static std::vector<std::string> fieldsLines(const std::string& tshark, const std::string& capture) {
    Channel<std::string> input;
    // The pcap file header is 24 bytes, so the cut at 30 falls 6 bytes into the first 16-byte
    // record header. Both sends come before run, so the channel has to hold them while nothing
    // reads yet.
    input.send(capture.substr(0, 30)); // a record header cut in two
    input.send(capture.substr(30));
    // Marks the end of the capture; without it tshark would keep waiting for further packets on
    // its standard input.
    input.finish();
    // The output callbacks hold copies of these shared pointers, so the state they write to lives
    // as long as they do.
    auto splitter = std::make_shared<LineSplitter>();
    auto lines = std::make_shared<std::vector<std::string>>();
    auto err = std::make_shared<DataBuffer>();
    auto mutex = std::make_shared<std::mutex>();
    const int status = run(
        tshark, fieldsArguments<FrameField>(), input, tsharkEnvironment(),
        [=](std::string_view chunk) {
            auto complete = splitter->feed(chunk);
            std::lock_guard lock(*mutex);
            for (auto& line : complete) lines->push_back(std::move(line));
        },
        [err](std::string_view chunk) { err->append(chunk); });
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one. On failure the message shows what tshark wrote to its error output.
    EXPECT_EQ(status, 0) << err->text();
    std::lock_guard lock(*mutex);
    // Picks up a last line that came without a line feed, so it has to follow the last chunk.
    for (auto& line : splitter->finish()) lines->push_back(std::move(line));
    return *lines;
}

TEST(FrameLineFromTshark, ReadsTheFramesTheCaptureHolds) {
    const auto tshark = pinnedTshark();
    // GTEST_SKIP returns from the test, so tshark holds a value wherever it is dereferenced below.
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";

    const auto ap = tk::mac("02:aa:bb:cc:dd:01");
    const auto client = tk::mac("02:11:22:33:44:55");
    // Differs from client only in the lowest bit of the first octet: 0x03 with that bit cleared is
    // 0x02, so the reader has to report this transmitter as client.
    const auto groupTA = tk::mac("03:11:22:33:44:55"); // bandwidth signalling sets the group bit

    // 1: a beacon at 6 Mb/s on 5180 MHz, with its good FCS.
    tk::Frame beacon(tk::FrameType::management, tk::mgmt::beacon);
    beacon.addresses = {tk::broadcast, ap, ap};
    beacon.seq(100);
    beacon.withBody(tk::hex("0000000000000000 6400 1104 0004 74657374")); // timestamp, 100 TU, caps, SSID "test"
    // Radiotap counts the rate in steps of 500 kb/s, so 12 has to come out as 6.0 Mb/s. The fcs
    // flag announces the check bytes that Fcs::good puts at the end of the frame.
    const auto beaconRadiotap = tk::Radiotap()
                                    .tsft(123456789)
                                    .flags(tk::radiotap_flags::fcs)
                                    .rate(12)
                                    .channel(5180)
                                    .antennaSignal(-50)
                                    .antenna(0);

    // 2: a retried QoS data frame to the AP at HT MCS 7, with two receive chains and a bad FCS.
    tk::Frame data(tk::FrameType::data, tk::dataSub::qosData);
    data.toDS().retry();
    // In a frame to the AP, address 1 is both receiver and BSSID, address 2 both transmitter and
    // source, and address 3 the destination. The ra, ta, sa, da and bssid checks rest on this.
    data.addresses = {ap, client, ap};
    data.seq(0);
    data.qos = tk::QoSControl{.tid = 6};
    data.withBody(tk::hex("aaaa030000000800 4500"));
    // In the radiotap MCS field, known 0x07 marks bandwidth, index and guard interval as valid.
    // With flags 0 the guard interval is thus known to be long, and htShortGI must read false, not
    // absent.
    const auto dataRadiotap = tk::Radiotap()
                                  .flags(tk::radiotap_flags::fcs | tk::radiotap_flags::badFcs)
                                  .channel(5180)
                                  .antennaSignal(-40)
                                  .mcs({.known = 0x07, .flags = 0x00, .index = 7})
                                  .chain(0, -42)
                                  .chain(1, -44);

    // 3: an RTS whose transmitter carries the group bit.
    tk::Frame rts(tk::FrameType::control, tk::ctrl::rts);
    rts.addresses = {ap, groupTA};
    rts.dur(100);
    const auto rtsRadiotap = tk::Radiotap().channel(5180).antennaSignal(-60);

    // 4: an HE single-user QoS Null with an OM control asking for 2 streams at 80 MHz.
    tk::Frame qosNull(tk::FrameType::data, tk::dataSub::qosNull);
    qosNull.toDS().powerManagement();
    qosNull.addresses = {ap, client, ap};
    qosNull.seq(4095);
    qosNull.qos = tk::QoSControl{.tid = 0};
    // Both arguments are codes: 1 is the stream count less one, giving 2, and 2 stands for 80 MHz.
    // The HT Control field is announced by the Order bit in the frame header, which the order
    // check below looks for.
    qosNull.ht(tk::heOperatingModeControl(1, 2));
    // The five numbers all differ, so two HE fields swapped on the way would show in the checks on
    // f4.rate.
    const auto heRadiotap = tk::Radiotap().channel(5955).he(tk::RadiotapHE::make(0, 11, 3, 1, 2));

    // 5: an EHT QoS data frame at 320 MHz, MCS 13 with two streams.
    tk::Frame eht(tk::FrameType::data, tk::dataSub::qosData);
    eht.fromDS();
    eht.addresses = {client, ap, ap};
    eht.seq(7);
    eht.qos = tk::QoSControl{.tid = 5};
    eht.withBody(tk::hex("aaaa030000000800"));
    const auto ehtRadiotap = tk::Radiotap()
                                 .channel(5955)
                                 .usig(tk::RadiotapUSIG::eht(4, 1))
                                 .eht(tk::RadiotapEHT::singleUser(1, 5, 13, 1));

    tk::PcapWriter pcap;
    pcap.add(1700000000.25, beaconRadiotap.bytes() + beacon.bytes(tk::Fcs::good));
    pcap.add(1700000000.5, dataRadiotap.bytes() + data.bytes(tk::Fcs::bad));
    pcap.add(1700000001.0, rtsRadiotap.bytes() + rts.bytes());
    pcap.add(1700000002.0, heRadiotap.bytes() + qosNull.bytes());
    pcap.add(1700000003.0, ehtRadiotap.bytes() + eht.bytes());

    const auto lines = fieldsLines(*tshark, pcap.bytes());
    // The checks below index frames 0 to 4, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 5u);
    std::vector<Frame> frames;
    for (const auto& line : lines) frames.push_back(parseFrameLine(line));

    const auto& f1 = frames[0];
    EXPECT_EQ(f1.number, 1);
    EXPECT_DOUBLE_EQ(f1.time, 1700000000.25);
    // The value is type * 16 + subtype: 0 * 16 + 8 = 8 for the beacon, 2 * 16 + 8 = 40 for QoS
    // data, 1 * 16 + 11 = 27 for the RTS and 2 * 16 + 12 = 44 for the QoS Null.
    EXPECT_EQ(f1.typeSubtype, 8);
    EXPECT_EQ(f1.kind(), Frame::Kind::management);
    EXPECT_EQ(f1.ra, tk::broadcast);
    EXPECT_EQ(f1.ta, ap);
    EXPECT_EQ(f1.bssid, ap);
    EXPECT_EQ(f1.sequence, 100);
    EXPECT_EQ(f1.fragment, 0);
    EXPECT_EQ(f1.frequency, 5180);
    EXPECT_EQ(f1.signal, -50);
    EXPECT_EQ(f1.tsf, 123456789);
    EXPECT_EQ(f1.rate.dataRate, 6.0);
    EXPECT_TRUE(f1.fcsIncluded);
    EXPECT_FALSE(f1.badFCS);
    EXPECT_FALSE(f1.retry);
    EXPECT_EQ(f1.radiotapLength, static_cast<std::int64_t>(beaconRadiotap.bytes().size()));
    // The length covers the radiotap header and the FCS as well as the frame. Nothing was cut off
    // at capture, so the captured length is the same.
    EXPECT_EQ(f1.length, static_cast<std::int64_t>(beaconRadiotap.bytes().size() + beacon.bytes(tk::Fcs::good).size()));
    EXPECT_EQ(f1.capturedLength, f1.length);

    const auto& f2 = frames[1];
    EXPECT_EQ(f2.number, 2);
    EXPECT_EQ(f2.typeSubtype, 40);
    EXPECT_TRUE(f2.retry);
    EXPECT_TRUE(f2.badFCS);
    EXPECT_TRUE(f2.fcsIncluded);
    EXPECT_EQ(f2.ra, ap);
    EXPECT_EQ(f2.ta, client);
    EXPECT_EQ(f2.sa, client);
    EXPECT_EQ(f2.da, ap);
    EXPECT_EQ(f2.bssid, ap);
    EXPECT_EQ(f2.sequence, 0); // zero, not absent
    EXPECT_EQ(f2.tid, 6);
    EXPECT_EQ(f2.signal, -40);
    EXPECT_EQ(f2.chainSignals, (std::vector<Frame::ChainSignal>{{0, -42}, {1, -44}}));
    EXPECT_EQ(f2.rate.htMCS, 7);
    EXPECT_EQ(f2.rate.htShortGI, false);
    EXPECT_EQ(f2.rate.vhtMCS, std::nullopt);

    const auto& f3 = frames[2];
    EXPECT_EQ(f3.typeSubtype, 27);
    EXPECT_EQ(f3.kind(), Frame::Kind::control);
    EXPECT_EQ(f3.ra, ap);
    EXPECT_EQ(f3.ta, client); // the group bit cleared
    EXPECT_EQ(f3.duration, 100);
    // An RTS has no sequence control field, so the value is absent, unlike the real 0 of the
    // second frame.
    EXPECT_EQ(f3.sequence, std::nullopt);
    EXPECT_FALSE(f3.fcsIncluded);
    EXPECT_EQ(f3.signal, -60);

    const auto& f4 = frames[3];
    EXPECT_EQ(f4.typeSubtype, 44);
    EXPECT_TRUE(f4.isNullData());
    EXPECT_TRUE(f4.powerManagement);
    EXPECT_TRUE(f4.order);
    EXPECT_EQ(f4.sequence, 4095);
    EXPECT_EQ(f4.frequency, 5955);
    EXPECT_EQ(f4.rate.hePPDUFormat, 0);
    EXPECT_EQ(f4.rate.heMCS, 11);
    EXPECT_EQ(f4.rate.heBandwidthRU, 3);
    EXPECT_EQ(f4.rate.heGI, 1);
    EXPECT_EQ(f4.rate.heNSTS, 2);
    EXPECT_EQ(f4.rate.htMCS, std::nullopt);
    ASSERT_TRUE(f4.operatingMode);
    EXPECT_EQ(f4.operatingMode->source, OperatingMode::Source::omControl);
    EXPECT_EQ(f4.operatingMode->rxStreams, 2);
    EXPECT_EQ(f4.operatingMode->width, 80);

    const auto& f5 = frames[4];
    EXPECT_EQ(f5.typeSubtype, 40);
    EXPECT_EQ(f5.ra, client);
    EXPECT_EQ(f5.ta, ap);
    EXPECT_EQ(f5.tid, 5);
    EXPECT_EQ(f5.rate.usigBandwidth, 4);
    EXPECT_EQ(f5.rate.usigPPDUType, 1);
    EXPECT_EQ(f5.rate.ehtGI, 1);
    EXPECT_EQ(f5.rate.ehtMCS, 13);
    EXPECT_EQ(f5.rate.ehtNSS, 2); // the printed NSS field plus one
    EXPECT_EQ(f5.rate.hePPDUFormat, std::nullopt);
}
