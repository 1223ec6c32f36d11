/*
 * Checks the rule that reports calls sent below voice priority and the rule that reports a client
 * dozing between bursts. withCall builds a call with one access category for each direction, and
 * dozing builds a client that just meets the limits, from which dozingWith changes the delay
 * figures. Both the builders and the rules read the same shared configuration, so the edge cases
 * follow when a default limit moves. The expected texts hold the printed defaults and would have
 * to be changed by hand.
 */
#include "hints/rules/TrafficDelayRules.hpp"

#include "RuleChecks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::RuleChecks;

namespace {

const HintConfiguration configuration;

// Without the last two arguments the AP's parameters count as not seen. An empty admission list is
// different: the parameters were seen and no category requires admission.
HintFacts withCall(AccessCategory down, AccessCategory up, std::optional<std::string> edca = std::nullopt,
                   std::optional<std::vector<std::string>> admission = std::nullopt) {
    HintFacts::Call call;
    // The numbers are small frames per second and the share that falls on the 20 ms beat. The
    // evidence prints them as 50 and 96%, and the uplink's as 49.5 and 90%.
    call.rhythm.downlink = {down, 50, 0.96};
    call.rhythm.uplink = {up, 49.5, 0.9};
    call.edca = std::move(edca);
    call.admissionControl = std::move(admission);
    auto facts = seenFacts();
    // The facts hold the access categories through a shared pointer to const, so a call has to be
    // complete before it is attached.
    facts.accessCategories = std::make_shared<const HintFacts::AccessCategories>(HintFacts::AccessCategories::Counts{}, call);
    return facts;
}

// A client that dozes with every limit met exactly, on a good link.
HintFacts dozing() {
    auto facts = seenFacts();
    DelayFacts delays;
    // The total of 25 wakes is only shown in the evidence. The rate per minute is set on its own
    // and is what the limit applies to.
    delays.wakes = 25;
    delays.wakesPerMinute = configuration.dozeWakesPerMinute;
    delays.medianDoze = configuration.dozeMedian;
    delays.afterWakes = configuration.dozeBurstShare;
    facts.setDelays(delays);
    // The downlink sits exactly on its limit and the uplink lies above it, so lowering the
    // downlink alone is enough to break the good link.
    facts.downlinkSuccess = configuration.baGood;
    facts.uplinkSuccess = 0.99;
    facts.apSignal = configuration.goodSignal;
    return facts;
}

HintFacts dozingWith(const std::function<void(DelayFacts&)>& change) {
    auto facts = dozing();
    // Works on a copy and hands it back through setDelays. The dereference relies on dozing()
    // having set the delays.
    auto delays = *facts.delays();
    change(delays);
    facts.setDelays(delays);
    return facts;
}

} // namespace

// No call at all, voice both ways, and video paired with voice all pass. Video therefore does not
// count as a low side.
TEST(CallPriorityTest, PassesWithoutALowSide) {
    EXPECT_EQ(kind(HintEngine::callPriority(seenFacts(), configuration)), Kind::passed);
    EXPECT_EQ(kind(HintEngine::callPriority(withCall(AccessCategory::voice, AccessCategory::voice), configuration)),
              Kind::passed);
    EXPECT_EQ(kind(HintEngine::callPriority(withCall(AccessCategory::video, AccessCategory::voice), configuration)),
              Kind::passed);
}

TEST(CallPriorityTest, TitlesAndShortTitlesByTheLowSides) {
    using AC = AccessCategory;
    struct Case {
        AC down;
        AC up;
        std::string title;
        std::string shortText;
        std::string textEnd;
    };
    // The title names the higher of two low categories: best effort with background gives "best
    // effort" in either order. In the last case video is not low, so the title names background,
    // the one side that is. Equal low sides read "both ways", unequal ones "below voice both
    // ways".
    const std::vector<Case> cases{
        {AC::bestEffort, AC::voice, "Call carried as best effort", "A call as best effort towards the client",
         "and goes as best effort towards the client. At that priority it contends for the channel with every "
         "download, which costs delay and stutter while the link looks healthy. That is the AP\u2019s marking, taken "
         "from the DSCP on the wire. Upstream rewrote it, a switch port did not trust it, or the WLAN set it. The "
         "client sends its own as voice."},
        {AC::background, AC::background, "Call carried as background", "A call as background both ways",
         "and goes as background both ways. At that priority it contends for the channel with every download, which "
         "costs delay and stutter while the link looks healthy. Both markings are below voice. The AP\u2019s comes "
         "from the DSCP on the wire, the client\u2019s from its app or OS."},
        {AC::bestEffort, AC::background, "Call carried as best effort", "A call below voice both ways",
         "and goes towards the client as best effort, towards the AP as background. At that priority"},
        {AC::background, AC::bestEffort, "Call carried as best effort", "A call below voice both ways",
         "and goes towards the client as background, towards the AP as best effort. At that priority"},
        {AC::video, AC::background, "Call carried as background", "A call as background towards the AP",
         "That is the client\u2019s marking, set by its app or OS. The AP sends its own as video."},
    };
    for (const auto& c : cases) {
        const auto hint = found(HintEngine::callPriority(withCall(c.down, c.up), configuration));
        EXPECT_EQ(hint.title, c.title);
        EXPECT_EQ(hint.shortText, c.shortText) << c.title;
        EXPECT_TRUE(hint.text.starts_with("A call shows by its rhythm, a small frame each way about every 20 ms, "))
            << hint.text;
        // The expected piece may stand anywhere in the text, which is why some cases can stop in
        // the middle of a sentence.
        EXPECT_NE(hint.text.find(c.textEnd), std::string::npos) << hint.text;
        EXPECT_TRUE(hint.note);
        EXPECT_EQ(hint.outcome, Outcome::undecided);
        // These calls have neither WMM parameters nor an admission list, so there is just one row
        // for each direction.
        EXPECT_EQ(hint.evidence.size(), 2u);
    }
}

TEST(CallPriorityTest, EvidenceOfTheCallAndTheAPsParameters) {
    auto hint = found(HintEngine::callPriority(
        withCall(AccessCategory::bestEffort, AccessCategory::voice, "VO AIFSN 2", std::vector<std::string>{}),
        configuration));
    const std::vector<Evidence> expected{
        {"call towards the client", "best effort (TID 0 or 3), 50 small frames/s, 96% on a 20 ms beat", std::nullopt},
        {"call towards the AP", "voice (TID 6 or 7), 49.5 small frames/s, 90% on a 20 ms beat", std::nullopt},
        {"the AP\u2019s WMM parameters", "VO AIFSN 2", std::nullopt},
        {"admission control", "none", std::nullopt},
    };
    EXPECT_EQ(hint.evidence, expected);
    hint = found(HintEngine::callPriority(
        withCall(AccessCategory::bestEffort, AccessCategory::voice, std::nullopt, std::vector<std::string>{"voice", "video"}),
        configuration));
    ASSERT_EQ(hint.evidence.size(), 3u);
    EXPECT_EQ(hint.evidence[2], (Evidence{"admission control", "mandatory for voice, video", std::nullopt}));
}

TEST(ClientDozesTest, FiresWithEveryLimitMetExactly) {
    // All the limits are inclusive, so a client exactly on them is reported. A doze of 0.2 s is
    // written as 200 ms.
    const auto hint = found(HintEngine::clientDozes(dozing(), configuration));
    EXPECT_EQ(hint.title, "Client dozes between bursts");
    EXPECT_EQ(hint.shortText, "dozes 200 ms between bursts");
    EXPECT_EQ(hint.text, "The client dozed 200 ms between bursts, 20 wakes a minute. Each frame for the client waits at "
                         "the AP until the client wakes. A buffering stream does not notice this, but a call, a remote "
                         "desktop or a game does.");
    EXPECT_TRUE(hint.note);
    EXPECT_EQ(hint.outcome, Outcome::undecided);
    const std::vector<Evidence> expected{
        {"wakes from power save", "25, 20 a minute", "\u2265 20 a minute"},
        {"median doze before a wake", "200 ms", "\u2265 200 ms"},
        {"downlink right after a wake", "50.0%", "\u2265 50%"},
        {"DL success", "97.0%", "\u2265 97.0%"},
        {"UL success", "99.0%", "\u2265 97.0%"},
        {"AP at the sensor", "\u221265 dBm", "\u2265 \u221265 dBm"},
    };
    EXPECT_EQ(hint.evidence, expected);
}

TEST(ClientDozesTest, EachLimitJustMissedPasses) {
    // A single missed limit must be enough to pass. A missing or NaN figure counts as missed, not
    // as a reason for being untested.
    std::vector<std::pair<std::string, HintFacts>> cases{
        {"wakes", dozingWith([](DelayFacts& d) { d.wakesPerMinute = below(configuration.dozeWakesPerMinute); })},
        {"doze", dozingWith([](DelayFacts& d) { d.medianDoze = below(configuration.dozeMedian); })},
        {"after wakes", dozingWith([](DelayFacts& d) { d.afterWakes = below(configuration.dozeBurstShare); })},
        {"no after wakes", dozingWith([](DelayFacts& d) { d.afterWakes.reset(); })},
        {"doze NaN", dozingWith([](DelayFacts& d) { d.medianDoze = notANumber; })},
        {"wakes NaN", dozingWith([](DelayFacts& d) { d.wakesPerMinute = notANumber; })},
        {"no wakes a minute", dozingWith([](DelayFacts& d) { d.wakesPerMinute.reset(); })},
    };
    auto lossy = dozing();
    lossy.downlinkSuccess = below(configuration.baGood);
    cases.emplace_back("downlink below good", lossy);
    auto nanSuccess = dozing();
    // The downlink is still good here, yet a NaN on the uplink blocks the hint. A measured
    // direction has to be good, and NaN fails that comparison.
    nanSuccess.uplinkSuccess = notANumber;
    cases.emplace_back("uplink NaN", nanSuccess);
    // One missing direction is tolerated, as the test with the uplink alone shows, but with
    // neither there is no proof of a good link.
    auto neither = dozing();
    neither.downlinkSuccess.reset();
    neither.uplinkSuccess.reset();
    cases.emplace_back("no success measured", neither);
    auto weak = dozing();
    weak.apSignal = below(configuration.goodSignal);
    cases.emplace_back("signal", weak);
    auto unheard = dozing();
    unheard.apSignal.reset();
    cases.emplace_back("no signal", unheard);
    auto noDelays = dozing();
    noDelays.setDelays(std::nullopt);
    cases.emplace_back("no delay facts", noDelays);
    for (const auto& [name, facts] : cases) EXPECT_EQ(kind(HintEngine::clientDozes(facts, configuration)), Kind::passed) << name;

    // A client that was not seen is the one case here that ends in a reason instead of a pass.
    auto unseen = HintFacts{};
    EXPECT_EQ(reason(HintEngine::clientDozes(unseen, configuration)), "client not seen");
}

TEST(ClientDozesTest, UplinkAloneAndTheAPsHold) {
    auto facts = dozingWith([](DelayFacts& d) {
        // From a full second on the doze is written in seconds, so this reads 1.5 s and not 1500
        // ms.
        d.medianDoze = 1.5;
        // The first two figures are the 95th percentile and the longest hold, in seconds: 0.18
        // becomes 180 ms and 1.0 becomes 1 s. The longest one is what the text quotes.
        d.powerSave = DelayFacts::Figures{0.18, 1.0, 40};
    });
    facts.downlinkSuccess.reset();
    facts.uplinkSuccess = configuration.baGood;
    const auto hint = found(HintEngine::clientDozes(facts, configuration));
    EXPECT_EQ(hint.text, "The client dozed 1.5 s between bursts, 20 wakes a minute, and the AP held the client\u2019s "
                         "frames for at least 1 s by the TIM. Each frame for the client waits at the AP until the "
                         "client wakes. A buffering stream does not notice this, but a call, a remote desktop or a "
                         "game does.");
    EXPECT_EQ(hint.shortText, "dozes 1.5 s between bursts");
    // Three rows on dozing, the hold, the uplink and the AP's signal make six. The downlink has no
    // row because it was not measured, so the uplink follows the hold directly.
    ASSERT_EQ(hint.evidence.size(), 6u);
    EXPECT_EQ(hint.evidence[3], (Evidence{"the AP\u2019s hold by the TIM, at least", "95th percentile 180 ms, longest 1 s",
                                          std::nullopt}));
    EXPECT_EQ(hint.evidence[4].metric, "UL success");
}

// Infinity meets the minimum doze and is reported, unlike NaN. Having no usable number, it is
// printed as a dash, with seconds as the unit.
TEST(ClientDozesTest, InfiniteDozeIsWrittenAsTheDash) {
    const auto hint =
        found(HintEngine::clientDozes(dozingWith([](DelayFacts& d) { d.medianDoze = inf; }), configuration));
    EXPECT_EQ(hint.shortText, "dozes \u2013 s between bursts");
}
