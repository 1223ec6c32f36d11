/*
 * Each scenario builds a SessionFeed by adding timed frames, turns one time window of its analyzer
 * into HintFacts, and runs the HintEngine on those facts. The tests then look up one rule's check
 * and compare the finding's outcome and exact wording, mostly along with the outcome of the whole
 * report. Frames have to be added before judging, since the facts are drawn from what the analyzer
 * holds at that moment. Two scenarios also judge a contrasting session, to show the rule passing
 * or going untested.
 */
#include "hints/engine/HintEngine.hpp"

#include "../facts/SessionFeed.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

// Frames on the air through the session analyzer, the facts of one window as the builders make
// them, and the whole rule table: probing while connected, a slow RADIUS server, a call marked as
// best effort and Mist's word on DHCP.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// All 48 bits set: the probe requests below use it as receiver and as BSSID, so they are aimed at
// no particular AP.
const MACAddress broadcast(0xFFFF'FFFF'FFFFull);

// Returns a reference into the report, so the report must outlive it. A rule without a check marks
// the test failed but does not stop it: the caller gets the empty static check, which has to be
// static because a reference to it leaves the function.
const Check& checkOf(const HintReport& report, const RuleName& rule) {
    static const Check none;
    for (const auto& check : report.checks)
        if (check.rule == rule) return check;
    ADD_FAILURE() << "no check of " << rule.rawValue;
    return none;
}

struct Judged {
    HintFacts facts;
    HintReport report;
};

// The facts are moved into the result only after the engine has read them, so the order of these
// statements matters. Without a Mist view the rules see radio facts alone.
Judged judged(const SessionFeed& s, TimeWindow window, std::optional<MistView> mist = std::nullopt) {
    const auto& configuration = HintConfiguration::defaults();
    auto facts = HintFacts::forWindow(s.analyzer, window, std::move(mist), configuration, ClockModel{});
    auto report = HintEngine::judge(facts, configuration);
    return {std::move(facts), std::move(report)};
}

// A joined client and 1280 downlink data frames of the AP at one VHT rate on 80 MHz, every run of
// 64 acknowledged in full, and a few frames from the client at `upStreams` streams.
SessionFeed downlinkAt(std::int64_t mcs, std::int64_t nss, std::int64_t upStreams) {
    SessionFeed s;
    s.beacons(0.0, 20.0, -50, -60);
    s.join(0.5, storyAP1);
    double t = 1.0;
    for (int run = 0; run < 20; ++run) {
        for (int i = 0; i < 64; ++i) {
            // Numbers run on across the runs, from 0 to 1279, so they stay below the 4096 at which
            // 802.11 sequence numbers wrap.
            const std::int64_t sequence = run * 64 + i;
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(sequence).vht(mcs, nss, 4).length(1500).time(t));
            t += 0.0005;
        }
        // Eight bytes of 0xFF are 64 set bits, counted from the run's first sequence number: run 1
        // starts at 64 and acknowledges 64 to 127.
        s.add(FrameBuilder(FrameType::blockAck)
                  .ta(storyClient)
                  .ra(storyAP1)
                  .compressedBlockAck(0, run * 64, std::vector<std::uint8_t>(8, 0xFF))
                  .time(t));
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(0).vht(4, upStreams, 4).time(t + 0.001));
        // A run takes 64 × 0.5 ms = 32 ms, so with this pause the 20 runs end near 11.1 s, well
        // inside the 20 s window the tests judge.
        t += 0.5;
    }
    return s;
}

} // namespace

TEST(ServiceAndRateScenariosTest, ProbingWhileConnected) {
    SessionFeed s;
    s.beacons(0.0, 20.0, -50, -60);
    s.join(0.5, storyAP1);
    // The 25 requests go out from 2.0 to 6.8 s, all after the join at 0.5 s. The text expected
    // below says 20, so it is not simply the number of frames sent.
    for (int i = 0; i < 25; ++i)
        s.add(FrameBuilder::management(FrameType::probeRequest, broadcast, storyClient, broadcast).time(2.0 + i * 0.2));
    const auto [facts, report] = judged(s, TimeWindow{0.0, 20.0});
    const auto* hint = checkOf(report, RuleNames::probeStorm).finding();
    // finding() gives a null pointer when the rule found nothing; the fatal assertion ends the
    // test before the pointer is used.
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->rule, RuleNames::probeStorm);
    EXPECT_EQ(hint->outcome, Outcome::clientSide);
    EXPECT_EQ(hint->title, "Searching while connected");
    EXPECT_EQ(hint->shortText, "20 probe requests in 10 s");
    EXPECT_EQ(report.outcome, Outcome::clientSide);
}

TEST(ServiceAndRateScenariosTest, ASlowRADIUSServer) {
    SessionFeed s;
    s.beacons(0.0, 20.0, -50, -60);
    // The second argument is the server's delay in seconds: 1.5 here becomes the 1500 ms in the
    // expected text.
    s.enterpriseJoin(1.0, 1.5);
    const auto [facts, report] = judged(s, TimeWindow{0.0, 20.0});
    // Checked first, so that a latency that was never measured shows up apart from a rule that
    // stayed silent.
    ASSERT_TRUE(facts.radiusLatencyMax);
    const auto* hint = checkOf(report, RuleNames::radiusLatency).finding();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->outcome, Outcome::upstream);
    EXPECT_EQ(hint->title, "Slow RADIUS server");
    EXPECT_EQ(hint->shortText, "RADIUS took up to 1500 ms to answer");
    EXPECT_EQ(report.outcome, Outcome::upstream);

    // The same join with a quick server passes.
    SessionFeed quick;
    quick.beacons(0.0, 20.0, -50, -60);
    quick.enterpriseJoin(1.0, 0.05);
    const auto fast = judged(quick, TimeWindow{0.0, 20.0});
    // Asks for Passed rather than for no finding, because an untested check would have no finding
    // either.
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(fast.report, RuleNames::radiusLatency).result));
}

TEST(ServiceAndRateScenariosTest, ACallCarriedAsBestEffort) {
    SessionFeed s;
    s.beacons(0.0, 12.0, -50, -60);
    s.join(0.5, storyAP1);
    // One small frame each way every 20 ms, 50 a second, is the steady two-way pattern of a call.
    // TID 0 is what makes it best effort. The last pair falls at about 10.98 s, inside the 12 s
    // window.
    for (int i = 0; i < 500; ++i) {
        const double t = 1.0 + i * 0.02;
        s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).length(200).time(t));
        s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(0).length(200).time(t + 0.005));
    }
    const auto [facts, report] = judged(s, TimeWindow{0.0, 12.0});
    const auto* hint = checkOf(report, RuleNames::callPriority).finding();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->outcome, Outcome::undecided);
    EXPECT_TRUE(hint->note);
    EXPECT_EQ(hint->title, "Call carried as best effort");
    EXPECT_EQ(hint->shortText, "A call as best effort both ways");
    EXPECT_EQ(report.outcome, Outcome::undecided);
}

TEST(ServiceAndRateScenariosTest, DHCPFailureFromMist) {
    SessionFeed s;
    s.beacons(0.0, 20.0, -50, -60);
    s.join(0.5, storyAP1);
    MistView mist;
    MistView::IPService failure;
    failure.kind = MistView::IPService::Kind::dhcp;
    failure.type = "MARVIS_EVENT_CLIENT_DHCP_FAILURE";
    failure.failed = true;
    // Must lie inside the judged window of 0 to 20 s.
    failure.time = 5;
    mist.ipServices = {failure};
    const auto [facts, report] = judged(s, TimeWindow{0.0, 20.0}, mist);
    const auto* hint = checkOf(report, RuleNames::ipServices).finding();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->outcome, Outcome::upstream);
    EXPECT_EQ(hint->title, "No address from DHCP");
    EXPECT_EQ(hint->shortText, "DHCP failed");
    EXPECT_EQ(report.outcome, Outcome::upstream);

    // The same frames without a Mist view leave the rule untested, with a reason, instead of
    // passed.
    const auto without = judged(s, TimeWindow{0.0, 20.0});
    EXPECT_EQ(checkOf(without.report, RuleNames::ipServices).untestedReason(), "no Mist");
}

TEST(ServiceAndRateScenariosTest, ALowRateAtAGoodSignalOnAQuietChannel) {
    // MCS 1 is near the bottom of VHT's 0 to 9, while the beacons put the AP at −50 dBm.
    const auto [facts, report] = judged(downlinkAt(1, 2, 2), TimeWindow{0.0, 20.0});
    const auto* hint = checkOf(report, RuleNames::lowMCS).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::lowMCS).untestedReason().value_or("passed");
    EXPECT_EQ(hint->outcome, Outcome::undecided);
    EXPECT_EQ(hint->title, "Low rate at a good signal");
    // The escape is the Unicode minus sign; a plain hyphen in the rule's text would not match.
    EXPECT_EQ(hint->shortText, "14% of the highest rate while the AP is \u221250 dBm here");
    EXPECT_EQ(report.outcome, Outcome::undecided);
}

TEST(ServiceAndRateScenariosTest, MostOfTheDownlinkAtOneStream) {
    // Every downlink data frame uses one stream, hence the 100% below, while the client itself
    // sends at two.
    const auto [facts, report] = judged(downlinkAt(9, 1, 2), TimeWindow{0.0, 20.0});
    const auto* hint = checkOf(report, RuleNames::oneStream).finding();
    ASSERT_NE(hint, nullptr) << checkOf(report, RuleNames::oneStream).untestedReason().value_or("passed");
    EXPECT_TRUE(hint->note);
    EXPECT_EQ(hint->outcome, Outcome::undecided);
    EXPECT_EQ(hint->title, "One stream");
    EXPECT_EQ(hint->shortText, "100% at one stream at \u221250 dBm");
    // A downlink at half the ceiling is no low rate.
    EXPECT_TRUE(std::holds_alternative<Check::Passed>(checkOf(report, RuleNames::lowMCS).result));
}

TEST(ServiceAndRateScenariosTest, AClientThatDozesBetweenBursts) {
    SessionFeed s;
    s.beacons(0.0, 21.0, -50, -60);
    s.join(0.5, storyAP1);
    // A null data frame from the client carries no payload, only its power state: with the power
    // management bit it announces dozing, without it that it is awake.
    const auto null = [&](double t, bool dozing) {
        auto frame = FrameBuilder::data(storyAP1, storyClient, storyAP1, FrameType::nullData).time(t);
        if (dozing) frame.powerManagement();
        s.add(frame);
    };
    std::int64_t sequence = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        // Cycles are 0.4 s apart, so the last starts at 20.6 s and ends before the beacons and the
        // window do at 21 s.
        const double t = 1.0 + cycle * 0.4;
        null(t, true);
        // Waking 0.3 s after the doze gives the 300 ms in the expected text; the burst follows 1
        // ms later, once the client is awake.
        null(t + 0.3, false);
        // Kept before the loop advances the counter, as the block ack has to start at the burst's
        // first frame.
        const std::int64_t start = sequence;
        for (int i = 0; i < 4; ++i)
            s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(0).sequence(sequence++).time(t + 0.301 + i * 0.001));
        // 0x0F sets the lowest four bits, one for each frame of the burst: in cycle 1 that
        // acknowledges 4 to 7.
        s.add(FrameBuilder(FrameType::blockAck)
                  .ta(storyClient)
                  .ra(storyAP1)
                  .compressedBlockAck(0, start, std::vector<std::uint8_t>{0x0F, 0, 0, 0, 0, 0, 0, 0})
                  .time(t + 0.306));
    }
    const auto [facts, report] = judged(s, TimeWindow{0.0, 21.0});
    const auto* hint = checkOf(report, RuleNames::clientDozes).finding();
    const auto delays = facts.delays();
    // On failure this prints the measured delays and the downlink success, where -1 stands for no
    // value.
    ASSERT_NE(hint, nullptr) << (delays ? nlohmann::json(*delays).dump() : "no delays") << " "
                             << facts.downlinkSuccess.value_or(-1);
    EXPECT_TRUE(hint->note);
    EXPECT_EQ(hint->outcome, Outcome::undecided);
    EXPECT_EQ(hint->title, "Client dozes between bursts");
    EXPECT_EQ(hint->shortText, "dozes 300 ms between bursts");
}
