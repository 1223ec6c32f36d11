// A capture built with the test kit, decoded by the pinned tshark through the real pipeline, run
// through the session analyzer and judged over one window: the finding as the user gets it.

#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "hints/engine/HintEngine.hpp"
#include "session/SessionAnalyzer.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;

// Writes 802.11 captures frame by frame, turns them into pcap bytes, has tshark decode them, and
// checks what the rule engine makes of the result. A Script collects the frames of one story,
// through helpers for joins, roams and traffic whose times are seconds from the start of the
// story. judged() then carries the finished script through decoder, analyzer, window facts and
// rules, and checkOf() picks the check a test is about. The last test runs those same steps in its
// own body. A test is skipped, not failed, when the pinned tshark is not there.
const MACAddress ap = tk::mac("02:aa:bb:00:00:01");
const MACAddress ap2 = tk::mac("02:aa:bb:00:00:02");
const MACAddress neighbour1 = tk::mac("02:cc:dd:ee:00:0a");
const MACAddress neighbour2 = tk::mac("02:cc:dd:ee:00:0b");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
// Script times are offsets from this clock time: bytes() hands it to the pcap as the base, so a
// window has to be given as t0 plus the offset.
constexpr double t0 = 1700000000.0;

// PSK and FT-PSK, with the mobility domain that lets clients roam by 802.11r.
tk::Elements beaconElements() {
    // Both key managements are offered because join() asks for plain PSK and ftRoam() for FT-PSK.
    // Element 54 has to stay the same as the copies ftRoam() sends, and channel 36 agrees with the
    // 5180 MHz in the radiotap header.
    return {tk::ssid("veltrane-judged"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::dsParameter(36), tk::rsn({.akms = {tk::suite::akmPsk, tk::suite::akmFtPsk}}),
            tk::Element{54, tk::Bytes{'\x12', '\x34', '\x01'}}};
}

tk::Bytes ipPayload() { return tk::llcSnap(0x0800, tk::hex("4500001c000000004011 0000 c0a80001 c0a80002 0035 0035 0008 0000")); }

// One radio's capture on channel 36, records kept in time order, a TSF that runs with the clock,
// and per transmitter its next sequence number.
class Script {
public:
    // QoS data counts its own sequence per transmitter, apart from management frames, as stations do.
    void frame(double at, std::optional<MACAddress> from, tk::Frame frame, bool qos = false,
               std::optional<std::uint16_t> sequence = std::nullopt) {
        // An explicit number wins and leaves the counter alone, which lets blockAcked() repeat a
        // number for a retransmission. Otherwise try_emplace sets the start value at the first use
        // only and the stored number is counted up: the client's first two QoS frames get 1 and 2,
        // and its first management frame gets 1 again. Acknowledgements pass no transmitter and
        // get no number. Numbers follow the order of the calls, not the times.
        if (sequence) frame.seq(*sequence);
        else if (from) frame.seq(sequences_.try_emplace({*from, qos}, *from == client ? 1 : 100).first->second++);
        // The TSF is the offset in microseconds, rounded so that 0.0002 s gives 200 and not 199.
        // The FCS flag belongs with the checksum appended below: without it a decoder would read
        // those four bytes as part of the frame.
        auto radiotap = tk::Radiotap()
                            .tsft(static_cast<std::uint64_t>(std::llround(at * 1e6)))
                            .flags(tk::radiotap_flags::fcs)
                            .channel(5180)
                            .antennaSignal(-50)
                            .rate(12);
        records_.add(at, tk::packet(radiotap, frame, tk::Fcs::good));
    }
    void beacons(double from, double to, MACAddress bssid = ap) {
        // The end is excluded: from 0 to 100 this gives 200 beacons, the last at 99.5 s.
        for (double t = from; t < to; t += 0.5) frame(t, bssid, tk::beacon(bssid, beaconElements()));
    }
    // An FT authentication to `to` answered with `status`, then on success the reassociation.
    void ftRoam(double at, MACAddress from, MACAddress to, std::uint16_t status) {
        // Request, answer, reassociation request and response lie 2 ms apart, so a successful roam
        // is over 6 ms after `at`. No 4-way handshake follows, because 802.11r settles the keys
        // within these four frames.
        const tk::Elements ft{tk::rsn({.akms = {tk::suite::akmFtPsk}}), tk::Element{54, tk::Bytes{'\x12', '\x34', '\x01'}}};
        frame(at, client, tk::authentication({to, client, to}, {.algorithm = 2, .sequence = 1}, ft));
        frame(at + 0.002, to, tk::authentication({client, to, to}, {.algorithm = 2, .sequence = 2, .status = status}, ft));
        // A refused client sends no reassociation; it stays without a new AP until the story lets
        // it try again.
        if (status != 0) return;
        frame(at + 0.004, client, tk::associationRequest(to, client, {.currentAP = from},
                                                         {tk::ssid("veltrane-judged"),
                                                          tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                                                          tk::rsn({.akms = {tk::suite::akmFtPsk}}),
                                                          tk::Element{54, tk::Bytes{'\x12', '\x34', '\x01'}}}));
        frame(at + 0.006, to, tk::associationResponse(client, to, {.aid = 1, .reassociation = true}, ft));
    }
    void join(double at) {
        // A first association with `ap` by plain PSK: open authentication, association, then the
        // four key messages, done 16 ms after `at`. Traffic must start later than that.
        const tk::Elements rsn{tk::rsn({.akms = {tk::suite::akmPsk}})};
        frame(at, client, tk::authentication({ap, client, ap}, {.algorithm = 0, .sequence = 1}));
        frame(at + 0.002, ap, tk::authentication({client, ap, ap}, {.algorithm = 0, .sequence = 2}));
        frame(at + 0.004, client,
              tk::associationRequest(ap, client, {},
                                     {tk::ssid("veltrane-judged"),
                                      tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
                                      tk::rsn({.akms = {tk::suite::akmPsk}})}));
        frame(at + 0.006, ap, tk::associationResponse(client, ap, {.aid = 1}, rsn));
        for (int message = 1; message <= 4; ++message) {
            // Messages 1 and 3 come from the AP, 2 and 4 from the client, at 10, 12, 14 and 16 ms.
            // The number passed to fourWayMessage is 1 for the first pair and 2 for the second, so
            // an answer carries the number of the message it answers.
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const double t = at + 0.010 + 0.002 * (message - 1);
            frame(t, direction == tk::Direction::fromAP ? ap : client,
                  tk::eapolFrame(direction, client, ap,
                                 tk::eapolKey(tk::fourWayMessage(message, 1 + (message >= 3 ? 1 : 0)))));
        }
    }
    // Data both ways with `bssid` every quarter second over [from, to), each frame acknowledged.
    void traffic(double from, double to, MACAddress bssid = ap) {
        // One round is a client frame, its ack 0.2 ms later, an AP frame at 100 ms and its ack.
        // traffic(1.5, 30) starts its last round at 29.75 s, and its last frame is the ack at
        // 29.8502 s.
        for (double t = from; t < to; t += 0.25) {
            frame(t, client, tk::qosData(tk::Direction::toAP, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()),
                  true);
            // An ack names only its receiver, the sender of the data, so its closeness in time is
            // what ties it to the frame before it.
            frame(t + 0.0002, std::nullopt, tk::ack(client));
            frame(t + 0.1, bssid,
                  tk::qosData(tk::Direction::fromAP, client, bssid, {.tid = 0, .ackPolicy = 0}, ipPayload()), true);
            frame(t + 0.1002, std::nullopt, tk::ack(bssid));
        }
    }

    tk::Bytes bytes() const { return records_.pcap(t0); }

private:
    std::map<std::pair<MACAddress, bool>, std::uint16_t> sequences_;
    tk::TimedRecords records_;
};

const Check& checkOf(const HintReport& report, const RuleName& rule) {
    // Static, so that the reference stays valid after the return. ADD_FAILURE marks the test as
    // failed but lets it run on, with an empty check in hand. A check that is found lives in
    // `report`, which must outlive the reference.
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

// The capture decoded by the pinned tshark, analysed, and the whole of it judged as one window.
HintReport judged(const std::string& tshark, Script& s, double end, const HintConfiguration& configuration) {
    SessionAnalyzer session(std::set<MACAddress>{client}, std::nullopt);
    const auto frames = testing::decodedFrames(tshark, s.bytes());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a report.
    EXPECT_FALSE(frames.empty());
    for (const auto& frame : frames) session.add(frame, Radio::capA);
    // The same configuration goes into the facts and into the judging. No Mist view is given, so
    // the finding rests on the frames alone.
    const auto facts = HintFacts::forWindow(session, TimeWindow{t0, t0 + end}, std::nullopt, configuration, ClockModel{});
    return HintEngine::judge(facts, configuration);
}

TEST(JudgedEndToEnd, ARefusedFastTransitionRetriedToTheSameAP) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    Script s;
    s.beacons(0, 100);
    // The second AP's beacons come 10 ms after the first one's, so that the two never share a
    // time.
    s.beacons(0.01, 100, ap2);
    s.join(1.0);
    s.traffic(1.5, 30);
    // The refusal leaves the client without an AP for 3 s. The attempt at 33 s succeeds and is
    // over at 33.006 s, before the traffic with the new AP starts.
    s.ftRoam(30, ap, ap2, 53);
    s.ftRoam(33, ap, ap2, 0);
    s.traffic(33.1, 100, ap2);

    const auto report = judged(*tshark, s, 100, HintConfiguration::defaults());
    const auto* hint = checkOf(report, RuleNames::roamRefused).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::roamRefused).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::apSide);
    EXPECT_EQ(hint->title, "Roam refused by the AP");
    EXPECT_EQ(hint->shortText, "The new AP refused with status 53");
    // More than 3 s pass between the last frame with the old AP and the new association, but the
    // attempt that succeeds takes 6 ms, so the check for slow roams has to pass.
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(report, RuleNames::slowRoam).result));
}

tk::Bytes bitmap(std::uint8_t first) {
    // Bit i of the first byte stands for the MPDU with the starting sequence number plus i. The
    // other 56 bits stay clear, as a round has just 8 MPDUs.
    tk::Bytes b(8, '\0');
    b[0] = static_cast<char>(first);
    return b;
}

// Every half second 8 QoS data MPDUs each way under block acks: AP1 first acknowledges
// `uplinkBits` of the client's, the client sends the rest again and they get through; the client
// acknowledges all of the AP's, `resent` of which the AP sent twice; two other stations of AP1 get
// all of theirs through.
void blockAcked(Script& s, double end, std::uint8_t uplinkBits, int resent) {
    s.beacons(0, end);
    s.join(1.0);
    const tk::QoSControl qos{.tid = 0, .ackPolicy = 0};
    std::uint16_t sequence = 0;
    // With `end` 40 this makes 74 rounds and uses 592 sequence numbers, well below the 4096 that
    // the 12-bit field can hold. Both directions and the neighbours use the same numbers, which do
    // not clash because they count per transmitter.
    for (double t = 2; t < end - 1; t += 0.5, sequence += 8) {
        for (std::uint16_t i = 0; i < 8; ++i)
            s.frame(t + 0.0001 * i, client, tk::qosData(tk::Direction::toAP, client, ap, qos, ipPayload()), true,
                    static_cast<std::uint16_t>(sequence + i));
        s.frame(t + 0.001, std::nullopt, tk::blockAck(client, ap, 0, sequence, bitmap(uplinkBits)));
        if (uplinkBits != 0xFF) {
            // 0xEF has bit 4 clear, so the MPDU numbered sequence + 4 is sent again at t + 2.4 ms.
            // The retry flag together with the old number makes it a retransmission and not new
            // data.
            for (std::uint16_t i = 0; i < 8; ++i)
                if (!(uplinkBits & (1u << i)))
                    s.frame(t + 0.002 + 0.0001 * i, client,
                            tk::qosData(tk::Direction::toAP, client, ap, qos, ipPayload()).retry(), true,
                            static_cast<std::uint16_t>(sequence + i));
            s.frame(t + 0.003, std::nullopt, tk::blockAck(client, ap, 0, sequence, bitmap(0xFF)));
        }
        const double d = t + 0.1;
        for (std::uint16_t i = 0; i < 8; ++i)
            s.frame(d + 0.0001 * i, ap, tk::qosData(tk::Direction::fromAP, client, ap, qos, ipPayload()), true,
                    static_cast<std::uint16_t>(sequence + i));
        // The copies go out before the block ack at d + 2 ms, which covers originals and copies
        // alike. With `resent` 2, 2 of the AP's 10 frames are repeats, which is 20%.
        for (int i = 0; i < resent; ++i)
            s.frame(d + 0.0009 + 0.0001 * i, ap, tk::qosData(tk::Direction::fromAP, client, ap, qos, ipPayload()).retry(),
                    true, static_cast<std::uint16_t>(sequence + i));
        s.frame(d + 0.002, std::nullopt, tk::blockAck(ap, client, 0, sequence, bitmap(0xFF)));
        // These stations lose nothing at the same AP in the same rounds, so the window shows that
        // the AP does hear others well.
        for (const auto& other : {neighbour1, neighbour2}) {
            const double o = t + (other == neighbour1 ? 0.2 : 0.3);
            for (std::uint16_t i = 0; i < 8; ++i)
                s.frame(o + 0.0001 * i, other, tk::qosData(tk::Direction::toAP, other, ap, qos, ipPayload()), true,
                        static_cast<std::uint16_t>(sequence + i));
            s.frame(o + 0.001, std::nullopt, tk::blockAck(other, ap, 0, sequence, bitmap(0xFF)));
        }
    }
}

TEST(JudgedEndToEnd, BlockAcknowledgedLosses) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    struct Case {
        const char* name;
        std::uint8_t uplinkBits;
        int resent;
        RuleName rule;
        Outcome outcome;
        const char* title;
        bool note;
    };
    // 0xEF leaves 1 of 8 client MPDUs unacknowledged at first, with no repeats from the AP. The
    // second case turns that round: a full bitmap, and 2 repeats among 10 AP frames.
    const Case cases[] = {
        {"an eighth of the client's MPDUs unacknowledged at first", 0xEF, 0, RuleNames::uplinkLoss, Outcome::clientSide,
         "Losses towards the AP", false},
        {"the AP sends a fifth of its frames again", 0xFF, 2, RuleNames::downlinkLoss, Outcome::undecided, "Sent again",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case, since records and sequence counters add up within one.
        Script s;
        blockAcked(s, 40, c.uplinkBits, c.resent);
        const auto report = judged(*tshark, s, 40, HintConfiguration::defaults());
        const auto& check = checkOf(report, c.rule);
        const auto* hint = check.finding();
        // ASSERT leaves the whole test, so a missing finding in the first case keeps the second
        // from running.
        ASSERT_NE(hint, nullptr) << check.untestedReason().value_or("passed");
        EXPECT_EQ(hint->outcome, c.outcome);
        EXPECT_EQ(hint->title, c.title);
        EXPECT_EQ(hint->note, c.note);
    }
}

TEST(JudgedEndToEnd, SteeredBackAndForth) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    Script s;
    s.beacons(0, 100);
    s.beacons(0.01, 100, ap2);
    s.join(1.0);
    MACAddress from = ap, to = ap2;
    double last = 1.5;
    for (int i = 0; i < 3; ++i) {
        // Roams at 20, 40 and 60 s, so 40 s lie between the first and the last. Before each,
        // traffic stops by t - 1 and the serving AP sends its transition request half a second
        // ahead, which makes the move the AP's doing.
        const double t = 20 + 20 * i;
        s.traffic(last, t - 1, from);
        s.frame(t - 0.5, from,
                tk::bssTransitionRequest({client, from, from}, {.dialogToken = static_cast<std::uint8_t>(i + 1)}));
        s.ftRoam(t, from, to, 0);
        // After the swap `from` is the AP the client is now on. Three swaps leave ap2 there, and
        // the closing traffic runs with it.
        std::swap(from, to);
        last = t + 0.1;
    }
    s.traffic(last, 100, from);

    const auto report = judged(*tshark, s, 100, HintConfiguration::defaults());
    const auto* hint = checkOf(report, RuleNames::pingPong).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::pingPong).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::apSide);
    EXPECT_EQ(hint->title, "Sent back and forth");
    EXPECT_EQ(hint->shortText, "3 roams between two APs in 40 s, each sent by the AP");
}

TEST(JudgedEndToEnd, TheAPEndsTheConnectionWithReason3) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    Script s;
    s.beacons(0, 100);
    s.join(1.0);
    // The last exchange ends at 69.8502 s, so the link is in good use until 150 ms before the
    // deauthentication. The beacons go on to 100 s: the AP itself does not vanish.
    s.traffic(1.5, 69.9);
    s.frame(70, ap, tk::deauthentication({client, ap, ap}, 3));

    SessionAnalyzer session(std::set<MACAddress>{client}, std::nullopt);
    const auto frames = testing::decodedFrames(*tshark, s.bytes());
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) session.add(frame, Radio::capA);

    const auto configuration = HintConfiguration::defaults();
    const auto facts =
        HintFacts::forWindow(session, TimeWindow{t0, t0 + 100}, std::nullopt, configuration, ClockModel{});
    const auto report = HintEngine::judge(facts, configuration);
    const auto* hint = checkOf(report, RuleNames::apDisconnect).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::apDisconnect).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::apSide);
    EXPECT_EQ(hint->title, "Disconnected by the AP");
    EXPECT_EQ(hint->shortText, "The AP ended the connection (reason 3)");
    // The one place in these tests that also checks the verdict of the whole report, beside the
    // outcome of the single finding.
    EXPECT_EQ(report.outcome, Outcome::apSide);
}

} // namespace
} // namespace veltrane
