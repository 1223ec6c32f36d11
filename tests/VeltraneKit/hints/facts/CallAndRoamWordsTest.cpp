// The call fact's line of evidence and the EDCA entries it keeps, the fast-transition offer of a
// BSS, and the words of a signal difference.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSEntry.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrane;

namespace {

// Downlink comes first, uplink second. Both get the same pace and share on the beat, so just the
// category tells which direction a text was made from. The default of 50 frames a second is what a
// 20 ms beat yields: 1000 / 20.
CallRhythm rhythm(AccessCategory down, AccessCategory up, double perSecond = 50, double onBeat = 0.96) {
    return CallRhythm{{down, perSecond, onBeat}, {up, perSecond, onBeat}};
}

// Entries differ in category and AIFSN alone; the contention window exponents are fixed, giving
// windows of 2^4 - 1 = 15 to 2^10 - 1 = 1023.
EDCAParameters edca(std::string category, std::int64_t aifsn) {
    EDCAParameters p;
    p.category = std::move(category);
    p.aifsn = aifsn;
    p.ecwMin = 4;
    p.ecwMax = 10;
    return p;
}

// The EDCA set and the admission control list are independent here, so a test can give the second
// without the first.
BSSEntry withEDCA(std::vector<EDCAParameters> entries, std::vector<std::string> admission) {
    BSSEntry entry;
    ElementDetails details;
    details.edca = std::move(entries);
    details.admissionControl = std::move(admission);
    entry.elements.mutate().setDetails(details);
    return entry;
}

// The mobility domain is separate from the AKMs, so a BSS can list a fast-transition suite and
// still announce no domain.
BSSEntry withRSN(std::vector<std::int64_t> akms, bool mobilityDomain) {
    BSSEntry entry;
    entry.rsn = RSN{};
    entry.rsn->akms = std::move(akms);
    if (mobilityDomain) entry.mobilityDomain = MobilityDomain{0x1234, false};
    return entry;
}

} // namespace

TEST(CallFactsTest, EvidenceLine) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CallRhythm rhythm;
        Direction direction;
        std::string metric;
        std::string value;
    };
    // The direction picks both the metric's wording and the category. Paces are rounded to one
    // decimal and lose a trailing zero: 20.04 becomes 20, 33.26 becomes 33.3. A NaN share is
    // written as an en dash without a percent sign, and a negative one takes the true minus sign,
    // U+2212, not a hyphen.
    const Case cases[] = {
        {rhythm(AccessCategory::voice, AccessCategory::video), Direction::downlink, "call towards the client",
         "voice (TID 6 or 7), 50 small frames/s, 96% on a 20 ms beat"},
        {rhythm(AccessCategory::voice, AccessCategory::video, 20.04, 0.5), Direction::uplink, "call towards the AP",
         "video (TID 4 or 5), 20 small frames/s, 50% on a 20 ms beat"},
        {rhythm(AccessCategory::bestEffort, AccessCategory::background, 33.26, nan), Direction::downlink,
         "call towards the client", "best effort (TID 0 or 3), 33.3 small frames/s, \u2013 on a 20 ms beat"},
        {rhythm(AccessCategory::bestEffort, AccessCategory::background, 21, -0.02), Direction::uplink,
         "call towards the AP", "background (TID 1 or 2), 21 small frames/s, \u22122% on a 20 ms beat"},
    };
    for (const auto& c : cases) {
        HintFacts::Call call;
        call.rhythm = c.rhythm;
        const Evidence evidence = call.text(c.direction);
        EXPECT_EQ(evidence.metric, c.metric);
        EXPECT_EQ(evidence.value, c.value);
        EXPECT_FALSE(evidence.threshold);
        EXPECT_EQ(evidence.source, Evidence::Source::sensor);
    }
}

TEST(CallFactsTest, KeepsTheCallsCategoriesAndVoiceInTheAPsOrder) {
    const auto ap = withEDCA({edca("BE", 3), edca("BK", 7), edca("VI", 2), edca("VO", 2)}, {"VO"});
    // VO is added though the call is video both ways, and VI appears once despite serving both
    // directions.
    const auto video = HintFacts::Call::make(rhythm(AccessCategory::video, AccessCategory::video), &ap);
    // The expected text is built with text() itself, so this checks which entries are kept and how
    // they are joined, not how an entry is worded.
    EXPECT_EQ(video.edca, edca("VI", 2).category + " " + edca("VI", 2).text() + "; VO " + edca("VO", 2).text());
    EXPECT_EQ(video.admissionControl, (std::vector<std::string>{"VO"}));
    EXPECT_EQ(video.rhythm, rhythm(AccessCategory::video, AccessCategory::video));

    // VO is now one of the call's own categories and must not be repeated; BK and VI, which the
    // call does not use, drop out.
    const auto mixed = HintFacts::Call::make(rhythm(AccessCategory::bestEffort, AccessCategory::voice), &ap);
    EXPECT_EQ(mixed.edca, "BE " + edca("BE", 3).text() + "; VO " + edca("VO", 2).text());

    // Admission control means nothing without an EDCA set.
    const auto bare = withEDCA({}, {"VO"});
    const auto none = HintFacts::Call::make(rhythm(AccessCategory::voice, AccessCategory::voice), &bare);
    EXPECT_FALSE(none.edca);
    EXPECT_FALSE(none.admissionControl);
    // A null entry is accepted and simply gives no EDCA text.
    EXPECT_FALSE(HintFacts::Call::make(rhythm(AccessCategory::voice, AccessCategory::voice), nullptr).edca);
}

TEST(RoamWordsTest, OffersFastTransitionForTheClientsAKM) {
    const auto ftPSK = withRSN({2, 4}, true);
    const auto noDomain = withRSN({2, 4}, false);
    const auto ftEAP = withRSN({1, 3}, true);
    BSSEntry open;
    // `expected` has three states: true and false are answers, while nullopt means that the
    // question cannot be decided.
    struct Case {
        const BSSEntry* entry;
        std::optional<std::int64_t> akm;
        std::optional<bool> expected;
    };
    // The client's AKM is matched by family. PSK suites 2, 4 and 6 need suite 4 on the BSS, 802.1X
    // suites 3 and 5 need suite 3, so AKM 1 fails on a BSS with {2, 4}. A missing mobility domain
    // makes it false even with suite 4 listed. Undecided are AKM 7, an unknown AKM, a BSS without
    // RSN and a null entry.
    const Case cases[] = {
        {&ftPSK, 2, true},          {&ftPSK, 4, true},  {&ftPSK, 6, true},   {&ftPSK, 1, false},
        {&noDomain, 2, false},      {&ftEAP, 5, true},  {&ftEAP, 3, true},   {&ftEAP, 7, std::nullopt},
        {&ftPSK, std::nullopt, std::nullopt},           {&open, 2, std::nullopt}, {nullptr, 2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HintFacts::offersFT(c.entry, c.akm), c.expected) << "akm " << c.akm.value_or(-1);
}

TEST(RoamWordsTest, SignalDifferenceWords) {
    // Zero has a phrase of its own. Otherwise the sign chooses the word and the number is printed
    // without it, so -6.5 reads as 6.5 dB weaker. An infinite difference loses its figure and unit
    // to a dash but keeps the direction.
    EXPECT_EQ(signalDifferenceWords(0), "the same signal");
    EXPECT_EQ(signalDifferenceWords(2), "2 dB stronger");
    EXPECT_EQ(signalDifferenceWords(-6.5), "6.5 dB weaker");
    EXPECT_EQ(signalDifferenceWords(-std::numeric_limits<double>::infinity()), "\u2013 weaker");
}
