// The pinned tshark in JSON mode behind the management selection, over captures built with the
// test kit: bodies come out under the capture's own numbers.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/management/ManagementDecoder.hpp"

#include "decode/TsharkLocation.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace veltrane;
namespace tk = veltrane::testkit;

namespace {

using veltrane::testing::pinnedTshark;

// Keeps the frames received before a failure beside it, since a run that ends in an error may
// still have given good frames.
struct Collected {
    std::vector<ManagementFrame> frames;
    std::exception_ptr error;
};

// Runs one capture through the decoder, cut into pieces of the given size. The size must not be
// zero, or the loop would never advance.
Collected decodeAll(const std::string& tshark, const std::string& capture, std::size_t piece) {
    Channel<std::string> input;
    for (std::size_t at = 0; at < capture.size(); at += piece) input.send(capture.substr(at, piece));
    input.finish();
    Collected collected;
    // No counter is passed, so a packet that cannot be read fails the run and does not go
    // unnoticed. The decoder is a temporary that is gone after this statement, so the stream must
    // work without it.
    auto output = ManagementDecoder{tshark}.decode(input, nullptr);
    try {
        while (auto frame = output.receive()) collected.frames.push_back(std::move(*frame));
    } catch (...) {
        collected.error = std::current_exception();
    }
    return collected;
}

// Gives an empty text for a null pointer, so it can be used in messages without checking for an
// error first.
std::string errorText(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

const MACAddress home = tk::mac("02:aa:00:00:00:01");
// A second access point, so one record in the capture has a body of its own that must not be mixed
// up with the first one's.
const MACAddress office = tk::mac("02:bb:00:00:00:02");
const MACAddress sta = tk::mac("02:11:22:33:44:55");

// The flags announce a checksum at the end of the frame, which is why the records built with this
// header are written with one. 2437 MHz is channel 6, the channel the beacons name.
tk::Bytes radiotap() { return tk::Radiotap().tsft(99).flags(tk::radiotap_flags::fcs).channel(2437).antennaSignal(-48).bytes(); }

// Two beacons without extra elements differ in timestamp and TIM alone, so the second counts as a
// repeat. An extra element changes the rest of the frame and calls for a decode of its own.
tk::Bytes beacon(std::uint64_t timestamp, std::uint16_t aid, tk::Elements extra = {}) {
    tk::Elements elements{tk::ssid("Home"), tk::supportedRates({0x82, 0x84, 0x8b, 0x96}), tk::dsParameter(6),
                          tk::tim(tk::timFor(0, 2, false, {aid})), tk::rsn({})};
    elements.insert(elements.end(), extra.begin(), extra.end());
    return radiotap() + tk::beacon(home, elements, {.timestamp = timestamp}).bytes(tk::Fcs::good);
}

// 1 beacon, 2 data, 3 the beacon again, 4 a probe response of another AP, 5 HE beamforming
// feedback, 6 an authentication, 7 the first AP's beacon announcing a channel switch.
std::vector<tk::Bytes> records() {
    const tk::MgmtAddresses to{home, sta, home};
    return {
        beacon(1000, 1),
        radiotap() + tk::Frame(tk::FrameType::data, tk::dataSub::qosData).withBody("payload").bytes(tk::Fcs::good),
        beacon(103400, 2),
        radiotap() + tk::probeResponse(sta, office, {tk::ssid("Office"), tk::dsParameter(11)}).bytes(tk::Fcs::good),
        radiotap() + tk::heCompressedBeamforming(to, 0x1234, "report").bytes(tk::Fcs::good),
        radiotap() + tk::authentication({home, sta, home}, {}).bytes(tk::Fcs::good),
        beacon(205800, 1, {tk::Element{37, tk::hex("01 0b 05")}}),
    };
}

// A missing body or SSID gives an empty string, so a comparison with a name fails cleanly and
// nothing absent is read.
std::string ssidOf(const ManagementFrame& frame) {
    if (!frame.body || !frame.body->elements.ssid) return "";
    return frame.body->elements.ssid->string();
}

} // namespace

TEST(ManagementDecoderTshark, GivesEachManagementFrameItsBodyUnderItsCaptureNumber) {
    const auto tshark = pinnedTshark();
    // These tests need the real program, so a machine without it skips them and does not fail.
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::PcapWriter writer;
    double time = 1;
    for (const auto& record : records()) writer.add(time += 0.1, record);

    // Pieces of 100 bytes do not follow the record borders, so the decoder has to put records
    // together across them.
    const auto result = decodeAll(*tshark, writer.bytes(), 100);
    ASSERT_FALSE(result.error) << errorText(result.error);
    // Seven records less the data frame. The data frame still uses up number 2, which is why the
    // numbers below jump from 1 to 3.
    ASSERT_EQ(result.frames.size(), 6u);
    const auto& f = result.frames;
    EXPECT_EQ(f[0].number, 1);
    EXPECT_EQ(ssidOf(f[0]), "Home");
    ASSERT_TRUE(f[0].body.has_value());
    EXPECT_EQ(f[0].body->elements.dsChannel, 6);
    EXPECT_EQ(f[0].body->beaconInterval, 100);
    EXPECT_TRUE(f[0].body->elements.rsn.has_value());
    EXPECT_FALSE(f[0].body->elements.channelSwitch.has_value());
    ASSERT_TRUE(f[0].tim.has_value());
    EXPECT_TRUE(f[0].tim->includes(1));

    EXPECT_EQ(f[1].number, 3);
    // The repeated beacon has the first one's body, while the checks below show that its TIM is
    // its own: station 2 and not station 1.
    EXPECT_EQ(f[1].body, f[0].body);
    ASSERT_TRUE(f[1].tim.has_value());
    EXPECT_TRUE(f[1].tim->includes(2));
    EXPECT_FALSE(f[1].tim->includes(1));

    EXPECT_EQ(f[2].number, 4);
    EXPECT_EQ(ssidOf(f[2]), "Office");
    // The probe response names channel 11 although its radio header says channel 6, so the value
    // must come from the frame's own element.
    EXPECT_EQ(f[2].body->elements.dsChannel, 11);
    EXPECT_FALSE(f[2].tim.has_value());

    // The feedback frame is not sent to tshark, so it has a number and nothing more.
    EXPECT_EQ(f[3], (ManagementFrame{5, std::nullopt, std::nullopt}));

    EXPECT_EQ(f[4].number, 6);
    EXPECT_TRUE(f[4].body.has_value());
    EXPECT_FALSE(f[4].tim.has_value());

    EXPECT_EQ(f[5].number, 7);
    EXPECT_EQ(ssidOf(f[5]), "Home");
    ASSERT_TRUE(f[5].body.has_value());
    // The added element keeps this beacon from being treated as a repeat of the first. Reusing
    // that body would lose the channel switch.
    EXPECT_TRUE(f[5].body->elements.channelSwitch.has_value());
    EXPECT_TRUE(f[5].tim.has_value());
}

TEST(ManagementDecoderTshark, PcapngIsDecodedWholeWithTsharksNumbers) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::PcapngWriter writer;
    const auto interface = writer.addInterface(tk::LinkType::radiotap);
    double time = 1;
    // The same records as in the pcap test, so the numbers can be compared directly: the same six
    // are expected here.
    for (const auto& record : records()) writer.add(interface, time += 0.1, record);

    const auto result = decodeAll(*tshark, writer.bytes(), 64);
    ASSERT_FALSE(result.error) << errorText(result.error);
    std::vector<std::int64_t> numbers;
    for (const auto& frame : result.frames) {
        numbers.push_back(frame.number);
        // No record is selected or read on the way to tshark for a pcapng, so even the beacons
        // come without a TIM.
        EXPECT_FALSE(frame.tim.has_value());
    }
    // Every management frame, the beamforming feedback included.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7}));
    // The count is checked again with ASSERT because the lines below index the frames, and the
    // EXPECT above would let a short list through.
    ASSERT_EQ(result.frames.size(), 6u);
    EXPECT_EQ(ssidOf(result.frames[0]), "Home");
    EXPECT_EQ(ssidOf(result.frames[2]), "Office");
}

TEST(ManagementDecoderTshark, AThousandBeaconsShareTheFirstOnesBody) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::PcapWriter writer;
    // The ids run from 1 to 30 and start over, so beacon 30 has id 1 again. The timestamp moves on
    // by 102400 microseconds, in step with the 0.1024 seconds between records.
    for (int i = 0; i < 1000; ++i)
        writer.add(i * 0.1024, beacon(static_cast<std::uint64_t>(i) * 102400, static_cast<std::uint16_t>(1 + i % 30)));

    const auto result = decodeAll(*tshark, writer.bytes(), 4096);
    ASSERT_FALSE(result.error) << errorText(result.error);
    ASSERT_EQ(result.frames.size(), 1000u);
    EXPECT_EQ(ssidOf(result.frames[0]), "Home");
    for (std::size_t i = 0; i < result.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.frames[i].number, static_cast<std::int64_t>(i + 1));
        // Comparing with the first frame catches a body that was lost or mixed up anywhere along
        // the thousand.
        EXPECT_EQ(result.frames[i].body, result.frames[0].body);
        ASSERT_TRUE(result.frames[i].tim.has_value());
        EXPECT_TRUE(result.frames[i].tim->includes(static_cast<std::int64_t>(1 + i % 30)));
    }
}

TEST(ManagementDecoderTshark, ARecordLongerThanTsharkAcceptsEndsTheRunWithTsharksVerdict) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::PcapWriter writer;
    writer.add(1, beacon(1000, 1));
    // A pcap record header written by hand: seconds, microseconds, captured length and original
    // length. It announces 300000 bytes, of which 5000 follow.
    const auto damaged = tk::ByteWriter().u32le(2).u32le(0).u32le(300000).u32le(300000).take();
    const auto result = decodeAll(*tshark, writer.bytes() + damaged + std::string(5000, '\x55'), 512);

    // The valid beacon in front of the damaged record must still come out before the run fails.
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(ssidOf(result.frames[0]), "Home");
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const DecodeError& error) {
        EXPECT_EQ(error.kind(), DecodeError::Kind::tsharkFailed);
        EXPECT_NE(error.status(), 0);
        // The refused length in the text shows that the message is tshark's own and was passed on
        // to the caller.
        EXPECT_NE(error.text().find("300000"), std::string::npos) << error.text();
    }
}

TEST(ManagementDecoderTshark, DamagedCapturesEndTheRun) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    tk::PcapWriter writer;
    double time = 1;
    // Three rounds of the seven records make 21, with repeats among them, so damage can fall on
    // beacons that share a body as well as on single frames.
    for (int i = 0; i < 3; ++i)
        for (const auto& record : records()) writer.add(time += 0.1, record);
    const auto valid = writer.bytes();
    // The fixed seed makes the rounds the same on each run, so a failing one can be repeated by
    // its number.
    std::mt19937 random(1221);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto capture = valid;
        if (round % 2 == 0) {
            // The first 24 bytes are the file header and stay intact, so the damage falls on
            // records. The index runs from 24 to the last byte.
            for (int flips = 0; flips < 6; ++flips) capture[24 + random() % (capture.size() - 24)] = static_cast<char>(random());
        } else {
            // Cuts the capture anywhere from right after the file header to one byte before its
            // end, mostly in the middle of a record.
            capture.resize(24 + random() % (capture.size() - 24));
        }
        // Whatever tshark makes of it, the run ends, with frames in increasing capture order.
        const auto result = decodeAll(*tshark, capture, 1 + random() % 200);
        // Capture numbers start at 1, so zero lies below the first. The strict comparison also
        // refuses a number that comes twice.
        std::int64_t last = 0;
        for (const auto& frame : result.frames) {
            EXPECT_GT(frame.number, last);
            last = frame.number;
        }
        // Damage may or may not end in an error, as a changed byte can fall inside a frame's
        // contents. When there is one, its text has to name tshark.
        if (result.error) {
            EXPECT_NE(errorText(result.error).find("tshark"), std::string::npos) << errorText(result.error);
        }
    }
}
