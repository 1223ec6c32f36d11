/*
 * Runs HintEngine's rules for an AP's power, its uplink ports and its restarts on hand-built Mist
 * data, and compares verdict, wording, evidence and severity. The helpers stack up: port() feeds
 * read(), constrained() adds power fields to a read, and withReads() puts a list of reads into the
 * facts that a rule takes together with a HintConfiguration. Reads are listed oldest first,
 * because the verdict on errors rests on what the counters gain from one read to the next. Many
 * limits are taken from the configuration and probed at the exact value and just beside it, while
 * the literal texts and severities hold for the default limits.
 */
#include "hints/rules/APSideRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using EventKind = MistAPEvent::Kind;

namespace {

// The evidence items write this number as 5c:5b:35:00:00:01, so the literal strings in the tests
// below have to change with it.
const MACAddress apMAC{0x5c5b35000001ull};

// An omitted counter stays empty, which differs from 0: without packets there are no frames to set
// the errors against, and without errors there is no counter that could gain.
MistAPPort port(std::int64_t speed, std::optional<std::int64_t> errors = std::nullopt,
                std::optional<std::int64_t> packets = std::nullopt) {
    MistAPPort p;
    p.name = "eth0";
    p.up = true;
    p.speed = speed;
    p.fullDuplex = true;
    p.rxErrors = errors;
    p.rxPackets = packets;
    return p;
}

// Uptime grows with the read's time, 1000 at time 0 and 1120 at time 120, so a list of reads looks
// like one unbroken run of the AP. A test that wants a restart in between has to lower the uptime
// itself.
MistAPRead read(double time, std::vector<MistAPPort> ports = {}) {
    MistAPRead r;
    r.time = time;
    r.mac = apMAC;
    r.status = "connected";
    r.uptime = 1000 + time;
    r.ports = std::move(ports);
    return r;
}

// The constrained flag is set whatever the arguments are, so a test varies just the two things
// that tell whether the supply is below PoE+: the available figure, where 12000 means 12 W, and
// the text naming the source.
MistAPRead constrained(std::optional<double> available, std::optional<std::string> source) {
    auto r = read(0);
    r.powerConstrained = true;
    r.powerAvailable = available;
    r.powerSource = std::move(source);
    return r;
}

HintFacts withReads(std::vector<MistAPRead> reads) {
    auto facts = seenFacts();
    facts.apReads = std::move(reads);
    return facts;
}

// Sets neither channels nor widths. A radio event built here shows no change until the test fills
// in the values before and after it.
MistAPEvent event(EventKind kind, double time) {
    MistAPEvent e;
    e.kind = kind;
    e.time = time;
    e.ap = apMAC;
    return e;
}

} // namespace

// A constrained AP is found when its supply is below PoE+. The available figure decides if there
// is one, and the source text is read in its absence; with neither, the constraint alone is not
// enough and the rule passes.
TEST(APPowerTest, ConstrainedBelowPoEPlus) {
    const HintConfiguration configuration;
    const double limit = configuration.powerPoEPlus;
    struct Case {
        std::optional<double> available;
        std::optional<std::string> source;
        Kind expected;
    };
    // The limit itself passes, since the comparison is strict. The NaN row shows which input goes
    // first: \"PoE 802.3af\" alone is found two rows above, yet beside a NaN figure it passes,
    // because the figure is present and NaN is not less than the limit.
    const Case cases[] = {
        {below(limit), std::nullopt, Kind::found},
        {limit, std::nullopt, Kind::passed},
        {std::nullopt, "PoE 802.3af", Kind::found},
        {std::nullopt, "PoE 802.3at", Kind::passed},
        {std::nullopt, std::nullopt, Kind::passed},
        {notANumber, "PoE 802.3af", Kind::passed},
        {-inf, std::nullopt, Kind::found},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind(HintEngine::apPower(withReads({constrained(c.available, c.source)}), configuration)), c.expected)
            << c.available.value_or(-1) << " " << c.source.value_or("");

    // A rule that cannot judge gives a reason, and the cause decides which one: no reads at all is
    // \"no Mist\", while a read that carries neither a constraint nor a port is a lack of data on
    // this AP.
    EXPECT_EQ(reason(HintEngine::apPower(seenFacts(), configuration)), "no Mist");
    EXPECT_EQ(reason(HintEngine::apPower(withReads({read(0)}), configuration)), "no power or uplink of the AP from Mist");
    auto imported = withReads({read(0)});
    // The read is the same as in the check above, but the capture's limit changes the reason.
    // Mist's stats describe the AP as it is now, so they cannot speak for a capture taken earlier.
    imported.sourceLimits = {CaptureSource::Limit::radiotap};
    EXPECT_EQ(reason(HintEngine::apPower(imported, configuration)), "Mist\u2019s stats are of the present");
    // A read of an AP that Mist saw offline is left out.
    auto offline = constrained(12000, std::nullopt);
    // 12000 is far below the limit and would be found on a connected read. With the read dropped
    // nothing remains to judge, so the result is the missing-data reason and not a pass.
    offline.status = "disconnected";
    EXPECT_EQ(reason(HintEngine::apPower(withReads({offline}), configuration)), "no power or uplink of the AP from Mist");
}

// Pins the full text, the evidence and the severity scale. Optional parts such as the source, the
// mode and the MAC address drop out of the wording or the items when the read lacks them.
TEST(APPowerTest, WordingAndSeverity) {
    const HintConfiguration configuration;
    auto r = constrained(std::nullopt, "PoE 802.3af");
    r.powerMode = "2x2 on 5 GHz";
    const auto hint = found(HintEngine::apPower(withReads({r}), configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.text, "Mist reports the AP constrained on PoE 802.3af, at 2x2 on 5 GHz, below PoE+. An AP short of "
                         "power switches radios or chains off.");
    EXPECT_EQ(hint.shortText, "The AP runs on less power than it needs (PoE 802.3af)");
    EXPECT_EQ(hint.evidence, (std::vector<Evidence>{{"AP power", "PoE 802.3af, constrained: 2x2 on 5 GHz",
                                                     "\u2265 25.5 W, PoE+", Evidence::Source::mist},
                                                    {"AP", "5c:5b:35:00:00:01", std::nullopt, Evidence::Source::mist}}));
    // Without a measured shortfall the severity rests at its lowest value, 1.
    EXPECT_EQ(hint.severity, 1);

    auto shortOf = constrained(13000, std::nullopt);
    // The shortfall is taken from what the AP needs and not from the PoE+ limit: 17500 − 13000 =
    // 4500, which is 4.5 W and a severity of 4.5.
    shortOf.powerNeeded = 17500;
    // Without an address there is no \"AP\" item, which leaves the power item alone in the
    // evidence.
    shortOf.mac.reset();
    const auto measured = found(HintEngine::apPower(withReads({shortOf}), configuration));
    EXPECT_EQ(measured.severity, 4.5);
    EXPECT_EQ(measured.text, "Mist reports the AP constrained, below PoE+. An AP short of power switches radios or "
                             "chains off.");
    EXPECT_EQ(measured.evidence.size(), 1u);
    // Now 13500 − 13000 is 0.5 W, and the severity is raised to the floor of 1.
    shortOf.powerNeeded = 13500;
    EXPECT_EQ(found(HintEngine::apPower(withReads({shortOf}), configuration)).severity, 1);

    // One window is judged on the last connected read; the session on every read.
    auto offline = read(120);
    offline.status = "disconnected";
    // Over the whole session the constrained read at time 0 is enough, although the AP looks
    // normal at 60 and is offline at 120.
    auto facts = withReads({constrained(12000, std::nullopt), read(60), offline});
    EXPECT_EQ(kind(HintEngine::apPower(facts, configuration)), Kind::found);
    // The window covers all three reads, yet the verdict changes. The read at 120 is skipped as
    // offline, so the one at 60 is judged, and that one says nothing about power.
    facts.window = TimeWindow{0, 120};
    EXPECT_EQ(reason(HintEngine::apPower(facts, configuration)), "no power or uplink of the AP from Mist");
}

// The rule has two triggers, a port slower than 1000 Mbit/s and errors gained between reads.
// Either one is enough for a finding, and the speed takes the title when both apply.
TEST(APUplinkTest, SlowPortAndErrors) {
    const HintConfiguration configuration;
    // A slow port and counting errors: both parts, the speed title.
    const auto both = withReads({read(0, {port(100, 0, 1000)}), read(120, {port(100, 40, 2000)})});
    const auto hint = found(HintEngine::apUplink(both, configuration));
    EXPECT_EQ(hint.outcome, Outcome::upstream);
    EXPECT_EQ(hint.title, "The AP\u2019s uplink is slow");
    EXPECT_EQ(hint.text, "The AP\u2019s uplink runs at 100 Mbit/s; the AP\u2019s ports gained 40 errors in 2 min (Mist).");
    EXPECT_EQ(hint.shortText, "The AP\u2019s uplink runs at 100 Mbit/s");
    EXPECT_EQ(hint.evidence,
              (std::vector<Evidence>{
                  {"AP uplink", "eth0, 100 Mbit/s, full duplex, 40 errors", "\u2265 1000 Mbit/s", Evidence::Source::mist},
                  {"errors of the AP\u2019s ports", "+40 in 2 min, 4.0% of its frames", "< 10 or < 0.1%",
                   Evidence::Source::mist},
                  {"AP", "5c:5b:35:00:00:01", std::nullopt, Evidence::Source::mist}}));
    // The speed sets the severity here: 1000 / 100 = 10, while the errors would give 40 / 10 = 4.
    EXPECT_EQ(hint.severity, 10);

    // Errors alone: the port of the last read that has one.
    const auto errors = withReads({read(0, {port(1000, 0)}), read(60, {port(1000, 1)}), read(120, {port(2500, 12)}),
                                   read(180)});
    const auto errorHint = found(HintEngine::apUplink(errors, configuration));
    EXPECT_EQ(errorHint.title, "Errors on the AP\u2019s uplink");
    EXPECT_EQ(errorHint.shortText, "The AP\u2019s ports gained 12 errors in 2 min");
    EXPECT_EQ(errorHint.evidence[0].value, "eth0, 2500 Mbit/s, full duplex, 12 errors");
    // These ports report no packets, so the share of the frames is left out of the value.
    EXPECT_EQ(errorHint.evidence[1].value, "+12 in 2 min");
    // 12 errors against the limit of 10.
    EXPECT_EQ(errorHint.severity, 1.2);

    // One read has no earlier one to compare with, and a port at 1000 Mbit/s is fast enough, so
    // the rule passes. A read without ports, in the next check, cannot be judged.
    EXPECT_EQ(kind(HintEngine::apUplink(withReads({read(0, {port(1000)})}), configuration)), Kind::passed);
    EXPECT_EQ(reason(HintEngine::apUplink(withReads({read(0)}), configuration)), "no power or uplink of the AP from Mist");
    EXPECT_EQ(reason(HintEngine::apUplink(seenFacts(), configuration)), "no Mist");
}

// A gain must reach the error limit and, where packets are counted, also the limit of the share.
// Without a usable packet count the number of errors decides alone.
TEST(APUplinkTest, ErrorsCountAgainstTheirShare) {
    HintConfiguration configuration;
    struct Case {
        std::int64_t errors;
        std::optional<std::int64_t> packets;
        Kind expected;
    };
    // 20 of 100000 frames are 0.02% and pass, while 20 of 20000 are exactly 0.1% and are found, so
    // both limits include their own value, as 10 errors do. A packet gain of 0 gives no share and
    // is treated like a missing one.
    const Case cases[] = {
        {20, 100000, Kind::passed}, {20, std::nullopt, Kind::found}, {20, 20000, Kind::found},
        {9, std::nullopt, Kind::passed}, {10, std::nullopt, Kind::found}, {20, 0, Kind::found},
    };
    for (const auto& c : cases) {
        // The first read starts at 0 packets when the second has a count, so c.packets is itself
        // the gain. If the second has none, neither does the first.
        const auto facts = withReads(
            {read(0, {port(1000, 0, c.packets ? std::optional<std::int64_t>(0) : std::nullopt)}),
             read(120, {port(1000, c.errors, c.packets)})});
        EXPECT_EQ(kind(HintEngine::apUplink(facts, configuration)), c.expected) << c.errors;
    }
    // A gain across a restart counts nothing.
    auto restarted = read(120, {port(1000, 50)});
    // At time 0 the uptime was 1000, so a value of 5 two minutes later means the AP started anew,
    // and its counters with it. The difference of 50 then compares two separate runs.
    restarted.uptime = 5;
    EXPECT_EQ(kind(HintEngine::apUplink(withReads({read(0, {port(1000, 0)}), restarted}), configuration)), Kind::passed);

    // The window's port is the last read's, the errors every pair's.
    auto window = withReads({read(0, {port(100, 0)}), read(60, {port(1000, 6)}), read(120, {port(1000, 12)})});
    // The read at time 0 lies outside the window, and its slow port of 100 Mbit/s does not count.
    // Its errors do: 6 up to time 60 and 6 more up to 120 make 12, while the pair inside the
    // window alone would stay under the limit of 10.
    window.window = TimeWindow{60, 120};
    const auto hint = found(HintEngine::apUplink(window, configuration));
    EXPECT_EQ(hint.title, "Errors on the AP\u2019s uplink");
    EXPECT_EQ(hint.evidence[1].value, "+12 in 2 min");

    // A limit of 0 errors finds without a severity, and the finding stays storable.
    configuration.uplinkErrors = 0;
    // A gain of 0 reaches a limit of 0, so there is a finding, but 0 / 0 is no number to rate it
    // by.
    const auto zero = found(HintEngine::apUplink(withReads({read(0, {port(1000, 0)}), read(60, {port(1000, 0)})}),
                                                 configuration));
    EXPECT_EQ(zero.severity, std::nullopt);
    nlohmann::json j;
    EXPECT_NO_THROW(to_json(j, zero));
}

// A slow port is still found when the radio link loses frames itself, but the blame is withdrawn:
// the outcome becomes undecided and the text says why. The rest of the test probes
// linkLosesFrames(), which makes that decision.
TEST(APUplinkTest, LinkThatLosesFramesLeavesItUndecided) {
    const HintConfiguration configuration;
    auto facts = withReads({read(0, {port(100)})});
    facts.downlinkSuccess = below(configuration.baLow);
    const auto hint = found(HintEngine::apUplink(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_TRUE(hint.text.ends_with(" (Mist), on a link that loses frames of its own. A port does not explain those "
                                    "losses."));
    // The limit itself does not count as loss, and neither does NaN, which compares as false.
    facts.downlinkSuccess = configuration.baLow;
    EXPECT_FALSE(HintEngine::linkLosesFrames(facts, configuration));
    facts.downlinkSuccess = notANumber;
    EXPECT_FALSE(HintEngine::linkLosesFrames(facts, configuration));
    // Good delivery does not clear the link. With 99% delivered, a high retry fraction still
    // counts as loss if enough of the uplink was captured, and here both limits include their own
    // value. The downlink success is still NaN and has no say.
    facts.uplinkSuccess = 0.99;
    facts.uplinkCaptureShare = configuration.retransmitCaptureShare;
    facts.uplinkRetryFraction = configuration.retransmitHigh;
    EXPECT_TRUE(HintEngine::linkLosesFrames(facts, configuration));
    facts.uplinkRetryFraction = below(configuration.retransmitHigh);
    EXPECT_FALSE(HintEngine::linkLosesFrames(facts, configuration));
}

// Each kind of event has its own span around a given time, and both ends belong to it. The span
// leans to the side on which the kind is accepted late or early, with a slack of 5 s on the other
// side.
TEST(APRestartEvidenceTest, EventsAndRestartsNearTheTimes) {
    const HintConfiguration configuration;
    const double near = configuration.apRestartNear;
    const double t = 1000;
    struct Case {
        EventKind kind;
        double time;
        bool found;
    };
    // A restart counts from 5 s before the time to apRestartNear after it; one ordered by a user
    // is the mirror image, from apRestartNear before to 5 s after. The return of the cloud
    // connection does not count even at the very time.
    const Case cases[] = {
        {EventKind::restarted, t + near, true},           {EventKind::restarted, above(t + near), false},
        {EventKind::restarted, t - 5, true},              {EventKind::restarted, below(t - 5), false},
        {EventKind::restartedByUser, t - near, true},     {EventKind::restartedByUser, below(t - near), false},
        {EventKind::restartedByUser, t + 5, true},        {EventKind::restartedByUser, above(t + 5), false},
        {EventKind::cloudLost, t + near, true},           {EventKind::cloudBack, t, false},
    };
    for (const auto& c : cases) {
        auto facts = seenFacts();
        facts.apEvents = {event(c.kind, c.time)};
        // The second time of the list is the one near enough.
        EXPECT_EQ(HintEngine::restartEventNear(facts, configuration, {500, t}).has_value(), c.found)
            << static_cast<int>(c.kind) << " " << c.time - t;
    }

    const double eventNear = configuration.apEventNear;
    // General AP events are looked for mainly before the time: from apEventNear before it to 5 s
    // after it.
    const struct {
        double time;
        bool found;
    } nearest[] = {{t - eventNear, true}, {below(t - eventNear), false}, {t + 5, true}, {above(t + 5), false}};
    for (const auto& c : nearest) {
        auto facts = seenFacts();
        facts.apEvents = {event(EventKind::configFailed, c.time)};
        EXPECT_EQ(HintEngine::nearestAPEvent(facts, configuration, t).has_value(), c.found) << c.time - t;
    }

    auto facts = seenFacts();
    // Restarts read from the uptime have no direction, and apRestartNear holds before and after
    // the time. The 30 is the uptime that the evidence item writes as \"30 s\".
    facts.apRestarts = {{1000 + near, 30, apMAC}};
    EXPECT_TRUE(HintEngine::restartNear(facts, configuration, {1000}));
    facts.apRestarts = {{above(1000 + near), 30, apMAC}};
    EXPECT_FALSE(HintEngine::restartNear(facts, configuration, {1000}));
    facts.apRestarts = {{1000 - near, 30, apMAC}};
    EXPECT_EQ(HintEngine::apRestartEvidence(facts, configuration, {1000}),
              (HintEngine::RestartEvidence{" Mist\u2019s uptime says the AP restarted.",
                                           {{"AP uptime", "30 s", "shorter than the session", Evidence::Source::mist}}}));
    // With no times to be near to, the restart in the facts is ignored and both sentence and items
    // stay empty.
    EXPECT_EQ(HintEngine::apRestartEvidence(facts, configuration, {}), HintEngine::RestartEvidence{});
}

TEST(APRestartEvidenceTest, NearestEventAndItsWording) {
    const HintConfiguration configuration;
    auto facts = seenFacts();
    auto idle = event(EventKind::rrm, 1000);
    // A previous width of 0 is no known width, and no previous channel is set either, so this
    // event shows no change.
    idle.preWidth = 0;
    idle.width = 80;
    idle.channel = 36;
    auto moved = event(EventKind::rrm, 988);
    moved.preChannel = 36;
    moved.channel = 44;
    // Three events lie exactly at the time asked for, yet the one 12 s earlier is taken. The
    // cloud's return, a port coming up and a radio event without a change are all passed over
    // before distance is compared.
    facts.apEvents = {event(EventKind::cloudBack, 1000), event(EventKind::portUp, 1000), idle, moved};
    const auto evidence = HintEngine::apRestartEvidence(facts, configuration, {1000});
    EXPECT_EQ(evidence.sentence, " Mist logged on the AP 12 s before: " + moved.textLine() + ".");
    EXPECT_EQ(evidence.evidence,
              (std::vector<Evidence>{{"the AP in Mist", moved.titleLine() + ", 12 s before", std::nullopt,
                                      Evidence::Source::mist}}));

    // The nearer of two wins; of equally near ones the first.
    facts.apEvents = {event(EventKind::configFailed, 990), event(EventKind::beaconStuck, 1004),
                      event(EventKind::upgraded, 997)};
    EXPECT_EQ(HintEngine::nearestAPEvent(facts, configuration, 1000)->kind, EventKind::upgraded);
    facts.apEvents = {event(EventKind::configFailed, 997), event(EventKind::beaconStuck, 1003)};
    EXPECT_EQ(HintEngine::nearestAPEvent(facts, configuration, 1000)->kind, EventKind::configFailed);

    // The offset is rounded to whole seconds before it is worded: 0.4 s becomes \"at the same
    // second\", and 1000.4 − 999.4 reads as 1 s even if the subtraction is not exact.
    const auto e = event(EventKind::restarted, 1000.4);
    EXPECT_EQ(HintEngine::eventOffsetText(e, 1000), "at the same second");
    EXPECT_EQ(HintEngine::eventOffsetText(e, 999.4), "1 s after");
    EXPECT_EQ(HintEngine::eventOffsetText(e, 1012.4), "12 s before");
    EXPECT_EQ(HintEngine::eventOffsetText(e, std::nullopt), "in the session");
    EXPECT_EQ(HintEngine::apEventEvidence(std::nullopt, 1000), std::vector<Evidence>{});
    // NaN has no whole number of seconds to round to, so this input must get through the wording
    // without an exception.
    EXPECT_NO_THROW(HintEngine::eventOffsetText(e, notANumber));
}
