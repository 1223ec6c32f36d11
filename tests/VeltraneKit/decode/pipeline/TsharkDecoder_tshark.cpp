// The whole decoder over the pinned tshark: a capture built with the test kit comes back frame by
// frame, whatever the chunking of its bytes; a consumer that goes leaves no tshark behind; and bytes
// that are no capture end the stream, never the process.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"

#include "decode/TsharkLocation.hpp"
#include "elements/ManagementBody.hpp"
#include "host/Reaper.hpp"

#include "kit/Capture.hpp"
#include "kit/Processes.hpp"
#include "kit/Frame.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <unistd.h>

using namespace veltrane;
using namespace std::chrono_literals;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;

namespace {

using veltrane::testing::pinnedTshark;

// Expands to several statements and declares two names, so it has to stand as a full statement in
// the test body itself. GTEST_SKIP returns from the function it is written in: used inside a
// helper, it would leave only the helper and the test would carry on without a tshark.
#define REQUIRE_PINNED_TSHARK(path)                                                                    \
    const auto path##Found = pinnedTshark();                                                           \
    if (!path##Found) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle"; \
    const std::string path = *path##Found

const auto ap = tk::mac("02:aa:bb:cc:dd:01");
const auto client = tk::mac("02:11:22:33:44:55");

// Element ID 0 and length 0x0c, the 12 characters of the name. A different name needs a different
// length octet, and the string expected in the decoding test changes with it.
const tk::Bytes ssid = tk::hex("00 0c") + "veltrane-lab";
// Eight rates in units of 500 kb/s, the top bit marking a basic rate: 0x8c is 12 units with that
// bit, so 6 Mb/s basic, and 0x6c is 108 units, so 54 Mb/s.
const tk::Bytes rates = tk::hex("01 08 8c 12 98 24 b0 48 60 6c");
// Channel 0x24 is 36, which lies at 5000 + 5 * 36 = 5180 MHz, the frequency the radiotap headers
// below carry.
const tk::Bytes dsChannel36 = tk::hex("03 01 24");
// RSN: CCMP group and pairwise cipher, PSK.
const tk::Bytes rsn = tk::hex("30 14 0100 000fac04 0100 000fac04 0100 000fac02 0c00");

// A TIM element: DTIM count and period, bitmap control 0 and one bitmap octet.
tk::Bytes tim(std::uint8_t dtimCount, std::uint8_t bitmap) {
    // Element ID 5 with four octets of content. With the bitmap control at 0 the single octet
    // covers association IDs 0 to 7, so a bitmap of 0x02 announces traffic for ID 1, the one the
    // association response hands out.
    return tk::ByteWriter().u8(5).u8(4).u8(dtimCount).u8(3).u8(0).u8(bitmap).take();
}

// The addresses go in header order: receiver, transmitter, BSSID. The body holds the fixed fields
// and the elements already encoded, and is moved into the frame.
tk::Frame management(std::uint8_t subtype, MACAddress to, MACAddress from, MACAddress bssid,
                     std::uint16_t sequence, tk::Bytes body) {
    tk::Frame f(tk::FrameType::management, subtype);
    f.addresses = {to, from, bssid};
    f.seq(sequence);
    f.withBody(std::move(body));
    return f;
}

// The twelve octets of fixed fields come first, since the elements are only found behind them.
// Beacons built here differ in nothing but the timestamp and the TIM.
tk::Bytes beaconBody(std::uint64_t timestamp, std::uint8_t dtimCount, std::uint8_t bitmap) {
    return tk::ByteWriter().u64le(timestamp).u16le(100).u16le(0x0411).take() + ssid + rates + dsChannel36
        + tim(dtimCount, bitmap) + rsn;
}

// One EAPOL-Key frame of the 4-way handshake inside a QoS data frame.
tk::Frame eapolKey(bool fromAP, std::uint16_t keyInfo, std::uint64_t replayCounter, std::uint16_t sequence) {
    // The key descriptor is built on its own first, because the EAPOL header in front of it must
    // state its length.
    tk::ByteWriter key;
    // After the replay counter come 80 zero octets for nonce, IV, RSC, a reserved field and the
    // MIC, then a key data length of 0. The payload is 1 + 2 + 2 + 8 + 80 + 2 = 95 octets. These
    // fields are big-endian, unlike those of the 802.11 header.
    key.u8(2).u16be(keyInfo).u16be(16).u64be(replayCounter).zeros(32 + 16 + 8 + 8 + 16).u16be(0);
    const auto payload = key.take();
    tk::ByteWriter body;
    // LLC/SNAP with EtherType 888e is what marks the payload as EAPOL. Packet type 3 is EAPOL-Key,
    // the value the checks expect in eapolType.
    body.bytes(tk::hex("aaaa03 000000 888e")).u8(2).u8(3).u16be(static_cast<std::uint16_t>(payload.size()));
    body.bytes(payload);
    tk::Frame f(tk::FrameType::data, tk::dataSub::qosData);
    // The meaning of the three addresses depends on the direction: from the AP they are receiver,
    // BSSID and source, towards it BSSID, source and destination. In both cases the second one is
    // the transmitter, which is what Expected::ta is compared with.
    if (fromAP) {
        f.fromDS();
        f.addresses = {client, ap, ap};
    } else {
        f.toDS();
        f.addresses = {ap, client, ap};
    }
    f.seq(sequence);
    f.qos = tk::QoSControl{.tid = 7};
    f.withBody(body.take());
    return f;
}

tk::Frame qosData(std::uint16_t sequence) {
    tk::Frame f(tk::FrameType::data, tk::dataSub::qosData);
    f.fromDS();
    f.addresses = {client, ap, ap};
    f.seq(sequence);
    f.qos = tk::QoSControl{.tid = 5, .eosp = false, .ackPolicy = 0, .amsduPresent = false, .high = 0};
    // EtherType 0800 instead of 888e, so the decoder must leave eapolType empty for these frames.
    f.withBody(tk::hex("aaaa030000000800 4500001400000000"));
    return f;
}

// A compressed block ack for TID 5 from the client, starting at `start`, first bitmap octet `first`.
tk::Frame blockAck(std::uint16_t start, std::uint8_t first) {
    tk::Frame f(tk::FrameType::control, tk::ctrl::blockAck);
    f.addresses = {ap, client};
    // In the control field 0x5004 the top four bits are the TID and bits 1 to 4 the type, 2 for
    // compressed. The start sequence sits above a four-bit fragment number, so 100 is written as
    // 1600. Bit n of the bitmap acknowledges start + n: 0x0f with start 100 covers 100 to 103.
    f.withBody(tk::ByteWriter()
                   .u16le(0x5004) // compressed bitmap, TID 5
                   .u16le(static_cast<std::uint16_t>(start << 4))
                   .u8(first)
                   .zeros(7)
                   .take());
    return f;
}

// What one frame of the capture must come back with.
struct Expected {
    // Type in the high four bits and subtype in the low four: a beacon is 8, a block ack 0x19 = 25
    // and QoS data 0x28 = 40.
    std::int64_t typeSubtype;
    std::optional<MACAddress> ta;
    // Empty means that the decoded frame must have no sequence number either, as with a block ack,
    // whose header has no sequence control field.
    std::optional<std::int64_t> sequence;
    // The default does nothing, so checkFrames can call it for every frame without testing for an
    // empty function.
    std::function<void(const Frame&)> more = [](const Frame&) {};
};

// The two vectors run parallel to the records in bytes: entry i describes the frame that tshark
// numbers i + 1.
struct BuiltCapture {
    std::string bytes;
    std::vector<Expected> frames;
    std::vector<double> times;
};

// Beacons with elements, a probe exchange, authentication and association, the 4-way handshake,
// QoS data with block acks, and a frame with a bad FCS.
BuiltCapture buildCapture() {
    BuiltCapture capture;
    tk::PcapWriter pcap;
    double time = 1700000000.0;
    // The one place that appends a record, its expectation and its time, which keeps the three in
    // step. The radiotap flags say that an FCS follows, and for a bad one also that it failed, so
    // the header agrees with the frame's last four octets.
    const auto add = [&](const tk::Frame& frame, Expected expected, tk::Fcs fcs = tk::Fcs::good,
                         std::int8_t signal = -45) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs | (fcs == tk::Fcs::bad ? tk::radiotap_flags::badFcs : 0));
        radiotap.rate(12).channel(5180).antennaSignal(signal);
        // Advanced before the record is written, so the first frame is at 1700000000.0125 and the
        // times strictly increase.
        time += 0.0125;
        pcap.add(time, radiotap.bytes() + frame.bytes(fcs));
        capture.frames.push_back(std::move(expected));
        capture.times.push_back(time);
    };
    const auto beaconCheck = [](const Frame& f) {
        EXPECT_EQ(f.ra, tk::broadcast);
        EXPECT_EQ(f.bssid, ap);
        EXPECT_EQ(f.frequency, 5180);
        EXPECT_EQ(f.signal, -45);
        EXPECT_FALSE(f.badFCS);
    };

    add(management(tk::mgmt::beacon, tk::broadcast, ap, ap, 10, beaconBody(1000, 0, 0x02)), {8, ap, 10, beaconCheck});
    add(management(tk::mgmt::probeRequest, tk::broadcast, client, tk::broadcast, 1, ssid + rates), {4, client, 1});
    add(management(tk::mgmt::probeResponse, client, ap, ap, 11,
                   tk::ByteWriter().u64le(2000).u16le(100).u16le(0x0411).take() + ssid + rates + dsChannel36 + rsn),
        {5, ap, 11, [](const Frame& f) { EXPECT_EQ(f.ra, client); }});
    // Three little-endian fields: algorithm 0, transaction sequence 1 and status 0. The AP's
    // answer below differs only in the sequence, 2.
    add(management(tk::mgmt::authentication, ap, client, ap, 2, tk::hex("0000 0100 0000")),
        {11, client, 2, [](const Frame& f) {
             EXPECT_EQ(f.auth().authAlgorithm, 0);
             EXPECT_EQ(f.auth().authSequence, 1);
         }});
    add(management(tk::mgmt::authentication, client, ap, ap, 12, tk::hex("0000 0200 0000")),
        {11, ap, 12, [](const Frame& f) {
             EXPECT_EQ(f.auth().authSequence, 2);
             EXPECT_EQ(f.auth().statusCode, 0);
         }});
    // The capability and the listen interval come before the elements. The expected AKM suite 2 is
    // the last octet of the suite 000fac02 in the RSN element.
    add(management(tk::mgmt::associationRequest, ap, client, ap, 3, tk::hex("1104 0a00") + ssid + rates + rsn),
        {0, client, 3, [](const Frame& f) { EXPECT_EQ(f.akmSuites, std::vector<std::int64_t>{2}); }});
    // The association ID is sent as 0xc001 with its two top bits set; the check masks them off and
    // expects 1.
    add(management(tk::mgmt::associationResponse, client, ap, ap, 13, tk::hex("1104 0000 01c0") + rates),
        {1, ap, 13, [](const Frame& f) {
             EXPECT_EQ(f.auth().statusCode, 0);
             EXPECT_EQ(f.aid.value_or(-1) & 0x3FFF, 1);
         }});
    struct KeyMessage {
        bool fromAP;
        std::uint16_t keyInfo;
        std::uint64_t replay;
    };
    // Each side numbers its own frames and carries on from the management frames above: the AP
    // sends 14 and 15, the client 4 and 5.
    std::uint16_t apSequence = 14, clientSequence = 4;
    // Messages 1 to 4 in order. Each answer from the client repeats the replay counter of the
    // message it answers, hence 1, 1, 2, 2.
    for (const auto& m : {KeyMessage{true, 0x008a, 1}, KeyMessage{false, 0x010a, 1}, KeyMessage{true, 0x13ca, 2},
                          KeyMessage{false, 0x030a, 2}}) {
        const auto sequence = m.fromAP ? apSequence++ : clientSequence++;
        // The check takes m by value, because it runs long after the loop's list has gone.
        add(eapolKey(m.fromAP, m.keyInfo, m.replay, sequence),
            {40, m.fromAP ? ap : client, sequence, [m](const Frame& f) {
                 EXPECT_EQ(f.eapol().eapolType, 3);
                 EXPECT_EQ(f.eapol().keyInfo, m.keyInfo);
                 EXPECT_EQ(f.eapol().replayCounter, static_cast<std::int64_t>(m.replay));
                 EXPECT_EQ(f.tid, 7);
             }});
    }
    // The timestamp is 102400 microseconds after the first beacon's, one interval of 100 units of
    // 1024 microseconds. The TIM bitmap is now empty, so the two beacons can be told apart by it.
    add(management(tk::mgmt::beacon, tk::broadcast, ap, ap, 20, beaconBody(103400, 0, 0x00)), {8, ap, 20, beaconCheck});
    for (std::uint16_t s = 100; s < 104; ++s)
        add(qosData(s), {40, ap, s, [](const Frame& f) {
                EXPECT_EQ(f.tid, 5);
                EXPECT_EQ(f.da, client);
                EXPECT_EQ(f.eapol().eapolType, std::nullopt);
            }});
    add(blockAck(100, 0x0f), {25, client, std::nullopt, [](const Frame& f) {
            EXPECT_EQ(f.ra, ap);
            EXPECT_EQ(f.blockAckType, 2);
            EXPECT_EQ(f.blockAckStart, 100);
            ASSERT_TRUE(f.blockAckBitmap);
            EXPECT_EQ(f.blockAckBitmap->front(), 0x0f);
        }});
    // A bad FCS must not cost the frame: it is still expected with its transmitter and sequence
    // number, and only marked by badFCS.
    add(qosData(104), {40, ap, 104, [](const Frame& f) { EXPECT_TRUE(f.badFCS); }}, tk::Fcs::bad, -80);
    add(blockAck(100, 0x1f), {25, client, std::nullopt});
    capture.bytes = pcap.bytes();
    return capture;
}

// A null failure with ended set is a normal end of stream. Frames received before a failure are
// kept, so a test can look at both.
struct Outcome {
    std::vector<Frame> frames;
    std::exception_ptr failure;
    bool ended = false; // within the time allowed
};

// Every frame of the stream, with a bound on the wait so that a hang fails instead of blocking.
Outcome drain(Channel<Frame> stream, std::chrono::seconds bound = 60s) {
    // The launch policy is needed: a deferred task would make wait_for return at once with a
    // status other than ready, which would look like a hang.
    auto result = std::async(std::launch::async, [stream] {
        Outcome outcome;
        try {
            while (auto frame = stream.receive()) outcome.frames.push_back(std::move(*frame));
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        outcome.ended = true;
        return outcome;
    });
    // The cancel has to come before the wait, since it is what releases a receive that is still
    // blocked. The result is then dropped, and the empty Outcome reports ended as false.
    if (result.wait_for(bound) != std::future_status::ready) {
        stream.cancel();
        result.wait();
        return Outcome{};
    }
    return result.get();
}

// Cuts the bytes into pieces, going through the sizes again and again; the last piece is whatever
// remains. Sizes must be above 0, or the position would not advance. Everything is queued and the
// channel finished before the caller gets it, and empty input gives a channel with no chunk at
// all.
Channel<std::string> chunked(const std::string& bytes, const std::vector<std::size_t>& sizes) {
    Channel<std::string> pcap;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const auto size = sizes[i % sizes.size()];
        pcap.send(bytes.substr(at, size));
        at += size;
    }
    pcap.finish();
    return pcap;
}

// Empty when the stream ended without a failure. An exception that does not derive from
// std::exception is not caught here and goes on to the calling test.
std::string failureText(const Outcome& outcome) {
    if (!outcome.failure) return "";
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

void checkFrames(const BuiltCapture& capture, const std::vector<Frame>& frames) {
    // Stops here on a mismatch, since the loop indexes both vectors by the same i. This leaves
    // only this function; the calling test goes on.
    ASSERT_EQ(frames.size(), capture.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const auto& f = frames[i];
        const auto& e = capture.frames[i];
        EXPECT_EQ(f.number, static_cast<std::int64_t>(i + 1));
        // A double near 1.7e9 has steps of about 0.24 microseconds, so times cannot be compared
        // exactly.
        EXPECT_NEAR(f.time, capture.times[i], 1e-6);
        EXPECT_EQ(f.typeSubtype, e.typeSubtype);
        EXPECT_EQ(f.ta, e.ta);
        EXPECT_EQ(f.sequence, e.sequence);
        EXPECT_TRUE(f.fcsIncluded);
        e.more(f);
    }
}

} // namespace

TEST(TsharkDecoderRun, DecodesEveryFrameInOrderWhateverTheChunking) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto capture = buildCapture();
    std::vector<std::size_t> sizes;
    // Pieces of 1, 2, 3 octets and so on end at offsets 1, 3, 6, 10, 15, 21 and 28, so even the
    // 24-octet file header arrives in seven pieces.
    for (std::size_t s = 1; s <= 97; ++s) sizes.push_back(s);

    for (const bool elements : {false, true}) {
        SCOPED_TRACE(elements ? "with elements" : "fields only");
        const TsharkDecoder decoder(tshark, elements);
        auto counter = std::make_shared<UnreadableLines>();
        const auto whole = drain(decoder.decodeFrames(chunked(capture.bytes, {capture.bytes.size()}), counter));
        ASSERT_TRUE(whole.ended);
        EXPECT_EQ(failureText(whole), "");
        EXPECT_EQ(counter->count(), 0);
        checkFrames(capture, whole.frames);

        // Compared with the run above rather than with the expectations, so every field of the
        // frames takes part. This run also covers decoding without a counter.
        const auto small = drain(decoder.decodeFrames(chunked(capture.bytes, sizes), nullptr));
        EXPECT_EQ(failureText(small), "");
        EXPECT_TRUE(small.frames == whole.frames) << "the chunking changed the frames";

        for (const auto& f : whole.frames) {
            SCOPED_TRACE("frame " + std::to_string(f.number));
            // Bodies and traffic indications belong to management frames decoded with elements;
            // anything else must have neither.
            if (!elements || f.kind() != Frame::Kind::management) {
                EXPECT_FALSE(f.management);
                EXPECT_FALSE(f.tim);
                continue;
            }
            ASSERT_TRUE(f.management) << "a management frame without its body";
            const auto& body = f.management->value();
            // Beacon, probe response, probe request and association request, the frames built with
            // an SSID element.
            const bool namesTheNetwork = f.typeSubtype == 8 || f.typeSubtype == 5 || f.typeSubtype == 4 || f.typeSubtype == 0;
            if (namesTheNetwork) {
                ASSERT_TRUE(body.elements.ssid);
                EXPECT_EQ(body.elements.ssid->string(), "veltrane-lab");
            }
            if (f.typeSubtype == 8 || f.typeSubtype == 5) {
                EXPECT_EQ(body.beaconInterval, 100);
            }
            if (f.typeSubtype == 8) {
                // Each beacon its own traffic indication, even where the body came from the cache.
                const std::uint8_t bitmap = f.number == 1 ? 0x02 : 0x00;
                EXPECT_EQ(f.tim, (TrafficIndication{.offset = 0, .bitmap = {bitmap}}));
                EXPECT_TRUE(body.elements.rsn);
            } else {
                EXPECT_FALSE(f.tim);
            }
        }
    }
}

TEST(TsharkDecoderRun, AConsumerThatStopsAfterTheFirstFrameLeavesNoTsharkRunning) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto capture = buildCapture();
    // The checks below look at all children of this process, so one left over from before would be
    // taken for this decoder's tshark.
    ASSERT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
    for (const bool elements : {false, true}) {
        SCOPED_TRACE(elements ? "with elements" : "fields only");
        const TsharkDecoder decoder(tshark, elements);
        Channel<std::string> pcap;
        // Taken before the channel is moved into the decoder. It keeps the input open and later
        // shows whether the decoder has let go of it.
        auto feed = pcap.sender();
        // The capture's first half, and the input left open: tshark would wait for more.
        feed.send(capture.bytes.substr(0, capture.bytes.size() / 2));
        {
            // The stream lives only in this block; its destruction at the closing brace is the
            // consumer leaving.
            auto frames = decoder.decodeFrames(std::move(pcap), nullptr);
            auto first = frames.receive();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->number, 1);
            EXPECT_FALSE(tk::childProcesses().empty()) << "no tshark was running";
        }
        // The process may take a moment to go after the stream has, so this polls for up to 10
        // seconds instead of checking once.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!tk::childProcesses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(tk::childProcesses().empty()) << "tshark outlived the stream";
        // Has to come before the look at the feed, so that clean-up handed to the reaper is
        // finished by then.
        Reaper::shared().drain();
        EXPECT_TRUE(feed.isTerminated()) << "the pcap stream was not released";
    }
}

TEST(TsharkDecoderRun, BytesThatAreNoCaptureEndTheStream) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto capture = buildCapture();
    // A fixed seed, so a failing case comes back on the next run. All cases draw from this one
    // generator in turn: adding or moving one changes the bytes of those after it.
    std::mt19937 random(20261221);
    const auto noise = [&random](std::size_t size) {
        std::string bytes(size, '\0');
        for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;
        // False leaves the result open: the stream may end normally or with a failure, as long as
        // it ends.
        bool mustFail;
    };
    std::vector<Case> cases{
        {"nothing", "", false},
        {"random bytes", noise(5000), true},
        {"a pcap header alone", capture.bytes.substr(0, 24), false},
        {"a header with random records", capture.bytes.substr(0, 24) + noise(3000), false},
        // A record that claims 4 GiB: nothing may wait for, or buffer, all of it.
        {"a record claiming 4 GiB", capture.bytes.substr(0, 24) + tk::hex("00000000 00000000 ffffffff ffffffff") + noise(64),
         false},
    };
    // Past the 24-octet file header and at least one octet short of the end, so something is
    // always missing.
    std::uniform_int_distribution<std::size_t> cut(25, capture.bytes.size() - 1);
    for (int i = 0; i < 3; ++i) {
        const auto at = cut(random);
        cases.push_back({"cut at " + std::to_string(at), capture.bytes.substr(0, at), false});
    }
    cases.push_back({"a frame's bytes damaged", [&] {
                         auto bytes = capture.bytes;
                         // Damages octets 60, 97, 134 and so on. The file header (24) and the
                         // first record header (16) stay whole, while later record headers may be
                         // hit.
                         for (std::size_t i = 60; i < bytes.size(); i += 37) bytes[i] = static_cast<char>(random());
                         return bytes;
                     }(),
                     false});
    for (const bool elements : {false, true}) {
        const TsharkDecoder decoder(tshark, elements);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (elements ? ", with elements" : ", fields only"));
            auto counter = std::make_shared<UnreadableLines>();
            const auto outcome = drain(decoder.decodeFrames(chunked(c.bytes, {512}), counter));
            // Checked first, because a timeout also returns a null failure and no frames, which
            // the checks below could accept.
            ASSERT_TRUE(outcome.ended) << "the stream did not end";
            if (c.mustFail) {
                EXPECT_NE(outcome.failure, nullptr);
            }
            // Run as root (as CI does), tshark opens its standard error with a warning of its own.
            EXPECT_EQ(failureText(outcome).find("Running as user"), std::string::npos) << failureText(outcome);
            // Frames tshark could not type are left out, so numbers only increase.
            for (std::size_t i = 1; i < outcome.frames.size(); ++i) {
                EXPECT_LT(outcome.frames[i - 1].number, outcome.frames[i].number);
            }
        }
    }
}

// Some capture tools write a microseconds field of a second or more; tshark prints such a time in
// a form of its own, and the frame must still come through with the time the record names.
TEST(TsharkDecoderRun, ARecordWithAnOverfullMicrosecondsFieldKeepsItsFrame) {
    REQUIRE_PINNED_TSHARK(tshark);
    tk::PcapWriter pcap;
    const auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).rate(12).channel(5180).antennaSignal(-45).bytes();
    const auto deauthentication = [](std::uint16_t sequence) {
        return management(tk::mgmt::deauthentication, client, ap, ap, sequence, tk::ByteWriter().u16le(3).take());
    };
    // Seconds and nanoseconds. The second record's 1'000'046'000 ns are 1.000046 s, so its time is
    // 1177961535.000046, still between its neighbours.
    const tk::Timestamp times[] = {{1177961534, 999'999'000}, {1177961534, 1'000'046'000}, {1177961536, 0}};
    for (std::uint16_t i = 0; i < 3; ++i) pcap.add(times[i], radiotap + deauthentication(i).bytes(tk::Fcs::good));

    for (const bool elements : {false, true}) {
        SCOPED_TRACE(elements ? "with elements" : "fields only");
        auto counter = std::make_shared<UnreadableLines>();
        // The temporary decoder lives until the end of this statement, and drain has read the
        // stream to its end by then.
        const auto outcome = drain(TsharkDecoder(tshark, elements).decodeFrames(chunked(pcap.bytes(), {4096}), counter));
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(failureText(outcome), "");
        EXPECT_EQ(counter->count(), 0);
        ASSERT_EQ(outcome.frames.size(), 3u);
        // EXPECT_DOUBLE_EQ allows four steps of a double, just under one microsecond at this size,
        // so a time that is a microsecond off fails.
        EXPECT_DOUBLE_EQ(outcome.frames[0].time, 1177961534.999999);
        EXPECT_DOUBLE_EQ(outcome.frames[1].time, 1177961535.000046);
        EXPECT_EQ(outcome.frames[1].auth().reasonCode, 3);
        EXPECT_EQ(outcome.frames[1].sequence, 1);
        EXPECT_DOUBLE_EQ(outcome.frames[2].time, 1177961536.0);
    }
}
