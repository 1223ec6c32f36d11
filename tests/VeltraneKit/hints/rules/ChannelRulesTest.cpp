/*
 * Runs HintEngine's rules for a busy channel, protection in the beacons and a change of channel on
 * hand-built facts, and compares verdict, reason, wording and evidence. crowded() and loaded() are
 * the two ways into the congestion finding, neighbours with retries and load alone, and the tests
 * change one or two fields at a time to see which one tips the result. switched() and event() form
 * a pair for the channel change: the switch the sensor heard and the entry Mist logged, which the
 * rule matches by channels and time. All tests share one constant configuration, so a test that
 * needs another limit works on a copy.
 */
#include "hints/rules/ChannelRules.hpp"

#include "RuleChecks.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrane;
using namespace veltrane::RuleChecks;
using Source = Evidence::Source;
using CaptureLimit = CaptureSource::Limit;

namespace {

// The rows take their limits from here, but texts such as \"≥ 3 at ≥ −82 dBm\" are literal and
// follow the defaults.
const HintConfiguration configuration = HintConfiguration::defaults();

// Returns the first item with this metric, or null if the hint has none. The pointer leads into
// the hint's own evidence, so it must not outlive the hint or be kept across an assignment to it.
const Evidence* item(const Hint& hint, const std::string& metric) {
    for (const auto& evidence : hint.evidence)
        if (evidence.metric == metric) return &evidence;
    return nullptr;
}

// Four co-channel APs at −70 dBm and the retry bit on 20% of the frames both ways, captured whole.
HintFacts crowded() {
    // Each value clears its limit: 4 APs against 3, 20% retries against 10% and 95% captured
    // against 90%. The QBSS load is left unset, so the neighbours are the sole sign of a crowd.
    auto facts = seenFacts();
    facts.apSignal = -60;
    facts.apBeacons = 100;
    facts.clientSignal = -50;
    facts.coChannelSignals = {-70, -70, -70, -70};
    facts.downlinkSuccess = 0.95;
    facts.uplinkSuccess = 0.95;
    facts.downlinkRetryFraction = 0.2;
    facts.uplinkRetryFraction = 0.2;
    facts.downlinkCaptureShare = 0.95;
    facts.uplinkCaptureShare = 0.95;
    return facts;
}

// A quiet-looking channel whose AP reports a high load beyond the client's own airtime.
HintFacts loaded() {
    // The load beyond the client's own airtime is 0.9 − 0.05 = 0.85, above the 80% at which load
    // alone is enough. Retries and capture shares stay unset, so a smaller load leaves the rule
    // nothing to confirm it with.
    auto facts = seenFacts();
    facts.apSignal = -60;
    facts.apBeacons = 100;
    facts.downlinkSuccess = 0.99;
    facts.uplinkSuccess = 0.99;
    facts.qbssUtilization = 0.9;
    facts.clientAirtimeShare = 0.05;
    return facts;
}

// Takes both channels, since the rule compares them with the announced switch. A test for a
// missing previous channel resets the field afterwards.
MistAPEvent event(MistAPEvent::Kind kind, std::int64_t from, std::int64_t to, double time,
                  std::optional<std::string> reason = std::nullopt) {
    MistAPEvent e;
    e.kind = kind;
    e.preChannel = from;
    e.channel = to;
    e.time = time;
    e.reason = std::move(reason);
    return e;
}

// Places the switch at time 100, and the Mist events in the tests are timed around that number.
// The AP's signal is set so that the AP counts as heard.
HintFacts switched(std::optional<std::int64_t> from, std::int64_t to, bool radar, std::int64_t mode = 0) {
    auto facts = seenFacts();
    facts.apSignal = -60;
    HintFacts::ChannelSwitch change;
    change.time = 100;
    change.from = from;
    change.to = to;
    change.radar = radar;
    change.mode = mode;
    facts.channelSwitch = change;
    return facts;
}

} // namespace

// Follows one finding as facts are added to it: first neighbours and retries, then the load, then
// Mist's shares and the failed TXOPs. The later items add to the evidence and do not replace the
// earlier ones.
TEST(ChannelRulesTest, CongestionOnACrowdedChannelWithRetries) {
    auto hint = found(HintEngine::congestion(crowded(), configuration));
    EXPECT_EQ(hint.outcome, Outcome::rfEnvironment);
    EXPECT_EQ(hint.title, "Busy channel");
    EXPECT_EQ(hint.shortText, "4 other APs on the channel");
    EXPECT_EQ(hint.text, "4 other APs on the channel, with retries or low rates.");
    // Equals the retry fraction of both directions, as no load is known yet.
    EXPECT_EQ(hint.severity, 0.2);
    EXPECT_FALSE(hint.note);
    const std::vector<Evidence> expected{
        {"other APs on the channel", "4", "\u2265 3 at \u2265 \u221282 dBm"},
        {"retry bit DL/UL (as seen by the sensor)", "20.0% / 20.0%", "\u2265 10.0%"},
        {"data frames captured DL/UL", "95.0% / 95.0%", "\u2265 90.0%"},
    };
    EXPECT_EQ(hint.evidence, expected);

    // With a QBSS load beyond own airtime at qbssHigh, the load joins the short and the items.
    auto facts = crowded();
    // 0.7 less an own airtime of 0.1 is 0.6, just at the limit of 60%, so the load counts beside
    // the neighbours.
    facts.qbssUtilization = 0.7;
    facts.clientAirtimeShare = 0.1;
    hint = found(HintEngine::congestion(facts, configuration));
    EXPECT_EQ(hint.shortText, "4 other APs on the channel and 70% load");
    EXPECT_EQ(item(hint, "QBSS utilization")->threshold, "\u2265 60% beyond the client\u2019s own airtime");
    EXPECT_EQ(item(hint, "client\u2019s own airtime")->value, "10.0%");
    // The load beyond the own airtime, 0.6, now outweighs the retries' 0.2. It comes from a
    // subtraction of fractions, hence the small tolerance.
    EXPECT_NEAR(*hint.severity, 0.6, 1e-12);
    // 0.7 − 0.11 = 0.59 misses the limit, and the load leaves the short text while the finding
    // stands on the four APs.
    facts.clientAirtimeShare = 0.11;
    EXPECT_EQ(found(HintEngine::congestion(facts, configuration)).shortText,
              "4 other APs on the channel");

    // Mist's split of the air, and the TXOPs that failed.
    MistView::RadioLoad load;
    load.shares = MistRadioShares{35, 20, 12};
    facts.mistLoad = load;
    TxopCounts txop;
    // One unanswered of 8 is the 12.5% in the last item. No uplink counts are set, so a dash takes
    // their place.
    txop.rts = 8;
    txop.unanswered = 1;
    facts.downlinkTXOP = txop;
    hint = found(HintEngine::congestion(facts, configuration));
    EXPECT_EQ(*item(hint, "whose air"),
              (Evidence{"whose air", "the AP 35%, its clients 20%, others 12%", std::nullopt, Source::mist}));
    EXPECT_EQ(hint.evidence.back(), (Evidence{"TXOPs with RTS that failed DL/UL", "12.5% / \u2013", std::nullopt}));
}

// Each row starts from crowded(), which is found, and changes what one condition sees. This tells
// apart a pass, where the data speak against congestion, and untested, where a needed measure is
// missing.
TEST(ChannelRulesTest, CongestionCountsAndFilters) {
    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
        std::string_view reason = {};
    };
    const auto& c = configuration;
    // Without countable neighbours or a load the channel is unknown, so the rule stays untested;
    // one AP and a load of 0.3 are knowledge enough to pass. For retries, each direction that was
    // captured well enough has to reach the limit. The uplink just under retryHigh therefore
    // blocks the finding, but an uplink below minimumCaptureShare is left out, and the downlink
    // decides alone even though the uplink shows 0.
    const std::vector<Case> cases{
        {"signals at the floor count", [&](HintFacts& f) { f.coChannelSignals.assign(3, c.coChannelFloor); },
         Kind::found},
        {"signals below the floor do not",
         [&](HintFacts& f) { f.coChannelSignals.assign(10, below(c.coChannelFloor)); }, Kind::untested,
         UntestedReason::noChannelLoad},
        {"NaN signals do not", [&](HintFacts& f) { f.coChannelSignals.assign(10, notANumber); }, Kind::untested,
         UntestedReason::noChannelLoad},
        {"few APs, light load",
         [](HintFacts& f) { f.coChannelSignals = {-70}; f.qbssUtilization = 0.3; }, Kind::passed},
        {"one direction high", [&](HintFacts& f) { f.uplinkRetryFraction = below(c.retryHigh); }, Kind::passed},
        {"both at retryHigh",
         [&](HintFacts& f) { f.uplinkRetryFraction = f.downlinkRetryFraction = c.retryHigh; }, Kind::found},
        {"uplink partly captured, downlink alone high",
         [&](HintFacts& f) { f.uplinkRetryFraction = 0; f.uplinkCaptureShare = below(c.minimumCaptureShare); },
         Kind::found},
        {"neither direction counted",
         [](HintFacts& f) { f.uplinkCaptureShare = f.downlinkCaptureShare = 0.5; }, Kind::untested,
         UntestedReason::ratesNotMeasurable},
        {"no delivery measured",
         [](HintFacts& f) { f.downlinkSuccess.reset(); f.uplinkSuccess.reset(); }, Kind::untested,
         UntestedReason::tooLittleTraffic},
        {"not seen", [](HintFacts& f) { f.serving.reset(); }, Kind::untested, UntestedReason::clientNotSeen},
        {"no AP signal", [](HintFacts& f) { f.apSignal.reset(); }, Kind::untested, UntestedReason::fewBeacons},
        {"NaN retries", [](HintFacts& f) { f.uplinkRetryFraction = f.downlinkRetryFraction = notANumber; },
         Kind::passed},
    };
    for (const auto& test : cases) {
        // Fresh facts for each row, or the change of one row would carry over into the next.
        auto facts = crowded();
        test.change(facts);
        const auto result = HintEngine::congestion(facts, configuration);
        EXPECT_EQ(kind(result), test.kind) << test.name;
        // Compared for each row: found and passed rows leave the field at its default, so a reason
        // that turned up there would fail too.
        EXPECT_EQ(reason(result), test.reason) << test.name;
    }

    // Without a QBSS limit there is nothing to wait for: a lone AP with retries still counts.
    auto facts = crowded();
    facts.coChannelSignals.clear();
    // The shared configuration is constant and used by the other tests, so the limit is lowered on
    // a copy.
    auto lenient = configuration;
    lenient.qbssHigh = 0;
    EXPECT_EQ(found(HintEngine::congestion(facts, lenient)).shortText, " load on the channel");
}

// Load alone is a finding from 80% beyond the client's own airtime. Between 60% and 80% it needs
// retries or low rates beside it, and below 60% it does not count.
TEST(ChannelRulesTest, CongestionOnLoadAlone) {
    auto hint = found(HintEngine::congestion(loaded(), configuration));
    EXPECT_EQ(hint.shortText, "90% load on the channel");
    EXPECT_EQ(hint.text, "90% load on the channel beyond the client\u2019s own 5.0%. Its frames get through, but it "
                         "waits for the air.");
    // The threshold names the limit that was used: 80% here, where the load stands alone, and 60%
    // where other signs support it.
    EXPECT_EQ(item(hint, "QBSS utilization")->threshold, "\u2265 80% beyond the client\u2019s own airtime");
    EXPECT_EQ(item(hint, "Block Ack success DL/UL")->value, "99.0% / 99.0%");
    // loaded() sets no retry fractions, and an unmeasured value gets no item.
    EXPECT_EQ(item(hint, "retry bit DL/UL (as seen by the sensor)"), nullptr);

    struct Case {
        std::string name;
        std::function<void(HintFacts&)> change;
        Kind kind;
    };
    const auto& c = configuration;
    // Most rows drop the own airtime so that the load meets the limits without a subtraction. From
    // qbssHigh up to just under qbssBusy the result is untested and not passed: the channel is
    // loaded, but nothing here can show whether the client suffers. An own airtime of 0.5 leaves
    // 0.9 − 0.5 = 0.4, under both limits. NaN passes because it reaches no limit, while +inf
    // reaches them all.
    const std::vector<Case> cases{
        {"busy exactly", [&](HintFacts& f) { f.clientAirtimeShare.reset(); f.qbssUtilization = c.qbssBusy; },
         Kind::found},
        {"just below busy",
         [&](HintFacts& f) { f.clientAirtimeShare.reset(); f.qbssUtilization = below(c.qbssBusy); }, Kind::untested},
        {"high exactly, not busy",
         [&](HintFacts& f) { f.clientAirtimeShare.reset(); f.qbssUtilization = c.qbssHigh; }, Kind::untested},
        {"just below high",
         [&](HintFacts& f) { f.clientAirtimeShare.reset(); f.qbssUtilization = below(c.qbssHigh); }, Kind::passed},
        {"own airtime is the load", [](HintFacts& f) { f.clientAirtimeShare = 0.5; }, Kind::passed},
        {"load NaN", [](HintFacts& f) { f.qbssUtilization = notANumber; }, Kind::passed},
        {"load +inf", [](HintFacts& f) { f.qbssUtilization = inf; }, Kind::found},
    };
    for (const auto& test : cases) {
        auto facts = loaded();
        test.change(facts);
        EXPECT_EQ(kind(HintEngine::congestion(facts, configuration)), test.kind) << test.name;
    }

    // A missing own airtime reads as none; a load of +inf writes a dash.
    auto facts = loaded();
    facts.clientAirtimeShare.reset();
    hint = found(HintEngine::congestion(facts, configuration));
    EXPECT_EQ(item(hint, "client\u2019s own airtime")->value, "0.0%");
    EXPECT_NE(hint.text.find("beyond the client\u2019s own 0.0%."), std::string::npos);
    facts.qbssUtilization = inf;
    EXPECT_EQ(found(HintEngine::congestion(facts, configuration)).shortText, "\u2013 load on the channel");

    // Other stations losing their uplink while the client's downlink is clean: not the channel's crowd.
    facts = loaded();
    // These are the facts that gave a finding at the top of the test; the data on the other
    // stations alone turn it into a pass.
    facts.others = HintFacts::Others({0.5, 0.5, 0.5, 0.5, 0.5}, 0, 0.99);
    EXPECT_EQ(kind(HintEngine::congestion(facts, configuration)), Kind::passed);
}

// The third sign of a client that suffers: a downlink rate far below what the link could carry
// although the AP is heard well. The load of 65% is too small to count alone, so the finding
// depends on the rate.
TEST(ChannelRulesTest, CongestionOnALowRateAtAGoodSignal) {
    auto facts = loaded();
    facts.qbssUtilization = 0.65;
    facts.clientAirtimeShare = 0;
    facts.downlinkCaptureShare = 0.95;
    HintFacts::Rates rates;
    rates.median = 24;
    // The ceiling is optional and has to exist before its rate can be set through the arrow in the
    // next line.
    rates.ceiling = RateCeiling{};
    rates.ceiling->mbps = 192;
    facts.setDownlinkRates(rates);
    auto hint = found(HintEngine::congestion(facts, configuration));
    EXPECT_EQ(hint.text, "65% load on the channel, with retries or low rates.");
    // 24 / 192 = 12.5%, within the 25% that counts as low. The signal of −60 dBm is above the −65
    // dBm from which a low rate is surprising.
    EXPECT_EQ(*item(hint, "median rate downlink"),
              (Evidence{"median rate downlink", "24 Mbit/s, 12.5% of 192 Mbit/s", "\u2264 25% at \u2265 \u221265 dBm"}));
    EXPECT_EQ(item(hint, "QBSS utilization")->threshold, "\u2265 60% beyond the client\u2019s own airtime");
    // At a weaker signal a low rate is to be expected and says nothing about the channel. The
    // rates were measured and nothing else confirms the load, so the rule passes.
    facts.apSignal = below(configuration.goodSignal);
    EXPECT_EQ(kind(HintEngine::congestion(facts, configuration)), Kind::passed);
}

TEST(ChannelRulesTest, ChannelLoadPhrases) {
    // The first flag admits the count of APs, the second the load. The count of 1 is ignored here
    // because its flag is off.
    EXPECT_EQ(HintEngine::channelLoadPhrase("70%", false, true, 1), "70% load on the channel");
    EXPECT_EQ(HintEngine::channelLoadPhrase("70%", true, true, 5), "5 other APs on the channel and 70% load");
    EXPECT_EQ(HintEngine::channelLoadPhrase("", true, false, 5), "5 other APs on the channel");
}

// Protection is reported as a note with an undecided outcome: it costs airtime, but the rule does
// not name it as the cause of a problem.
TEST(ChannelRulesTest, ProtectionIsANote) {
    auto facts = seenFacts();
    EXPECT_EQ(kind(HintEngine::protection(facts, configuration)), Kind::passed);
    facts.protection = "non-ERP present";
    const auto hint = found(HintEngine::protection(facts, configuration));
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    EXPECT_EQ(hint.title, "Protection on");
    EXPECT_EQ(hint.shortText, "Protection on in the AP\u2019s beacons");
    EXPECT_EQ(hint.text, "The AP\u2019s beacons say protection is on (non-ERP present). Each frame exchange in the "
                         "BSS then starts with a frame at a legacy rate, which costs every client airtime.");
    const std::vector<Evidence> expected{{"protection, the AP\u2019s last beacon", "non-ERP present", std::nullopt}};
    EXPECT_EQ(hint.evidence, expected);
    // The protection text is still set, so this shows that an unseen client stops the rule before
    // the beacons are looked at.
    facts.serving.reset();
    EXPECT_EQ(reason(HintEngine::protection(facts, configuration)), UntestedReason::clientNotSeen);
}

// The announcement gives the channels and the time, and a matching Mist event gives the cause.
// Without such an event the radar flag decides, and without the flag the text leaves open whether
// it was RRM or the configuration.
TEST(ChannelRulesTest, ChannelSwitchAnnounced) {
    using K = MistAPEvent::Kind;
    // An event may lie this far before or after the switch. The rows go 0.1 s beyond it on either
    // side, and an event there leaves the wording as if Mist had logged nothing.
    const double near = configuration.apEventNear;
    struct Case {
        std::string name;
        HintFacts facts;
        std::vector<MistAPEvent> events;
        Outcome outcome;
        std::string text;
        std::string shortText;
    };
    // A match needs an RRM or radar event that names the same move. The last rows fail on that: a
    // previous channel of 0, an event from 100 to 100, a restart, and a move to 64 in place of
    // 100. A matched event overrules the radar flag, so RRM in Mist makes a flagged switch the
    // AP's doing. The other way round, a radar kind, or a reason that names radar, makes an
    // unflagged switch radar's doing.
    const std::vector<Case> cases{
        {"plain", switched(36, 52, false), {}, Outcome::apSide,
         "The AP moved from channel 36 to channel 52, by RRM or a change in the configuration.",
         "The AP moved to channel 52"},
        {"radar flag", switched(52, 100, true, 1), {}, Outcome::rfEnvironment,
         "The AP moved from channel 52 to channel 100 after radar (DFS).", "The AP moved to channel 100 after radar"},
        {"no from", switched(std::nullopt, 52, false), {}, Outcome::apSide,
         "The AP moved to channel 52, by RRM or a change in the configuration.", "The AP moved to channel 52"},
        {"RRM in Mist", switched(36, 52, false), {event(K::rrm, 36, 52, 100 - near, "co-channel_interference")},
         Outcome::apSide, "The AP moved from channel 36 to channel 52, by RRM in Mist (co channel interference).",
         "The AP moved to channel 52"},
        {"RRM event too far", switched(36, 52, false), {event(K::rrm, 36, 52, 100 + near + 0.1)}, Outcome::apSide,
         "The AP moved from channel 36 to channel 52, by RRM or a change in the configuration.",
         "The AP moved to channel 52"},
        {"radar too far", switched(52, 100, true), {event(K::radar, 52, 100, 100 - near - 0.1)},
         Outcome::rfEnvironment, "The AP moved from channel 52 to channel 100 after radar (DFS).",
         "The AP moved to channel 100 after radar"},
        {"radar reason in Mist", switched(52, 100, false), {event(K::rrm, 52, 100, 100, "radar-detected")},
         Outcome::rfEnvironment, "The AP moved from channel 52 to channel 100 after radar (DFS, Mist).",
         "The AP moved to channel 100 after radar"},
        {"radar kind in Mist", switched(52, 100, false), {event(K::radar, 52, 100, 101)}, Outcome::rfEnvironment,
         "The AP moved from channel 52 to channel 100 after radar (DFS, Mist).",
         "The AP moved to channel 100 after radar"},
        {"Mist RRM outweighs the flag", switched(52, 100, true), {event(K::rrm, 52, 100, 101)}, Outcome::apSide,
         "The AP moved from channel 52 to channel 100, by RRM in Mist.", "The AP moved to channel 100"},
        {"from channel 0 never matches", switched(52, 100, false), {event(K::radar, 0, 100, 100)}, Outcome::apSide,
         "The AP moved from channel 52 to channel 100, by RRM or a change in the configuration.",
         "The AP moved to channel 100"},
        {"no change never matches", switched(52, 100, false),
         {event(K::radar, 100, 100, 100), event(K::restarted, 52, 100, 100), event(K::radar, 52, 64, 100)},
         Outcome::apSide, "The AP moved from channel 52 to channel 100, by RRM or a change in the configuration.",
         "The AP moved to channel 100"},
    };
    // Copied and not taken by reference, because the events are put into the facts of a constant
    // row.
    for (auto test : cases) {
        test.facts.apEvents = test.events;
        const auto hint = found(HintEngine::channelSwitch(test.facts, configuration));
        EXPECT_EQ(hint.outcome, test.outcome) << test.name;
        EXPECT_EQ(hint.text, test.text) << test.name;
        EXPECT_EQ(hint.shortText, test.shortText) << test.name;
        EXPECT_EQ(hint.title, test.outcome == Outcome::apSide ? "The AP changed channel"
                                                              : "The AP left the channel after radar")
            << test.name;
        // The time of the announcement, even in rows where the matched event has another one, such
        // as 101.
        EXPECT_EQ(hint.time, 100) << test.name;
    }

    auto facts = switched(52, 100, true, 1);
    facts.channelSwitch->fromDFS = true;
    facts.apEvents = {event(K::radar, 52, 100, 110)};
    const auto hint = found(HintEngine::channelSwitch(facts, configuration));
    // Stops the test here if an item is missing, as the indexed checks below would read past the
    // end. The order is fixed: announcement, mode, DFS channel, then Mist's event if one matched.
    ASSERT_EQ(hint.evidence.size(), 4u);
    EXPECT_EQ(hint.evidence[0], (Evidence{"channel switch announced", "from channel 52 to channel 100", std::nullopt}));
    EXPECT_EQ(hint.evidence[1], (Evidence{"mode", "1: no transmissions until the switch", std::nullopt}));
    EXPECT_EQ(hint.evidence[2], (Evidence{"left a DFS channel", "yes", std::nullopt}));
    EXPECT_EQ(hint.evidence[3].metric, "the AP in Mist");
    EXPECT_EQ(hint.evidence[3].source, Source::mist);
    facts = switched(36, 52, false, 0);
    const auto plain = found(HintEngine::channelSwitch(facts, configuration));
    // Mode 0 is written as the bare number, as just mode 1 has an explanation here. The DFS item
    // keeps its place with a dash when it is unknown, so the list shrinks to three through the
    // missing Mist event alone.
    EXPECT_EQ(plain.evidence[1].value, "0");
    EXPECT_EQ(plain.evidence[2].value, "\u2013");
    EXPECT_EQ(plain.evidence.size(), 3u);
}

// If the sensor heard no announcement, the channel change Mist logged is enough for a finding. The
// text and the last item then say that nothing was heard.
TEST(ChannelRulesTest, ChannelChangeOnlyMistLogged) {
    using K = MistAPEvent::Kind;
    auto facts = seenFacts();
    // Both the underscore and the hyphen of the reason turn into spaces in the text.
    facts.apChannelChange = event(K::rrm, 36, 149, 42, "high_interference-detected");
    auto hint = found(HintEngine::channelSwitch(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::apSide);
    EXPECT_EQ(hint.title, "The AP changed channel");
    EXPECT_EQ(hint.text, "Mist logged RRM moving the AP from channel 36 to channel 149 (high interference detected). "
                         "The sensor heard no announcement.");
    EXPECT_EQ(hint.shortText, "The AP moved to channel 149");
    EXPECT_EQ(hint.time, 42);
    EXPECT_EQ(hint.evidence.front().metric, "the AP in Mist");
    EXPECT_EQ(hint.evidence.back(), (Evidence{"channel switch announced", "not heard", std::nullopt}));

    // The kind of the event decides the outcome as it does for an announced switch: RRM is the
    // AP's side, radar the environment.
    facts.apChannelChange = event(K::radar, 52, 36, 42);
    facts.apChannelChange->preChannel.reset();
    hint = found(HintEngine::channelSwitch(facts, configuration));
    EXPECT_EQ(hint.outcome, Outcome::rfEnvironment);
    EXPECT_EQ(hint.text, "Mist logged radar on the AP, which moved from channel 0 to channel 36. The sensor heard no "
                         "announcement.");
    EXPECT_EQ(hint.shortText, "The AP moved to channel 36 after radar");

    // The detail belongs to RRM events, so a radar event gives none even with a reason. An RRM
    // event without a reason gets no brackets.
    EXPECT_EQ(HintEngine::rrmDetail(event(K::radar, 52, 36, 0, "x")), "");
    EXPECT_EQ(HintEngine::rrmDetail(event(K::rrm, 52, 36, 0)), ", by RRM in Mist");

    // Nothing moved: a heard AP passes even without traffic; an unheard one cannot tell.
    facts.apChannelChange.reset();
    EXPECT_EQ(kind(HintEngine::channelSwitch(facts, configuration)), Kind::untested);
    EXPECT_EQ(reason(HintEngine::channelSwitch(facts, configuration)), UntestedReason::apNotHeard);
    // The signal is the one thing that changes between the two verdicts: an AP that was heard
    // would have been heard announcing a switch, so silence then counts as no switch.
    facts.apSignal = -60;
    EXPECT_EQ(kind(HintEngine::channelSwitch(facts, configuration)), Kind::passed);
}
