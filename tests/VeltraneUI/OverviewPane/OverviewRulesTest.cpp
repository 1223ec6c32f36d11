// The Overview pane's rules without a display: the banner's sets and texts, the chips, the not-seen
// text, the active finding, a card's tags and disclosure, the list height and the window picker.

#include "OverviewRules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace OverviewRules;
using Verdict = OverviewModel::Verdict;
using Finding = OverviewModel::Finding;

// The full text is the short text plus a full stop, the one difference that hasMore ignores, so a
// finding from here has nothing to disclose until a test changes it. finding("drops", ...) gets
// "Short of drops" and "Short of drops.". The name is read back from f.rule because the parameter
// has been moved from.
Finding finding(std::string rule, Outcome outcome) {
    Finding f;
    f.rule = RuleName(std::move(rule));
    f.outcome = outcome;
    f.title = "Title of " + f.rule.rawValue;
    f.shortText = "Short of " + f.rule.rawValue;
    f.text = f.shortText + ".";
    return f;
}

// A finished verdict with a headline. The lead is set only for outcomes that name a side; a
// measurement limit and an undecided verdict have none, so their banner has no overline.
Verdict decided(Outcome outcome) {
    Verdict v;
    v.outcome = outcome;
    v.headline = "Headline";
    if (outcome != Outcome::measurementLimit && outcome != Outcome::undecided) v.lead = "Most likely";
    v.finished = true;
    return v;
}

TEST(OverviewRules, TheBannerOfEachVerdict) {
    struct Row {
        const char* name;
        Verdict verdict;
        BannerSet set;
        BannerTexts texts;
    };
    // Each row stores a copy of the verdict, so `v` can be changed step by step after a push_back
    // without touching the rows before it. A flag set in one step stays set in the next ones.
    std::vector<Row> rows;
    {
        Verdict v;
        v.nothingYet = v.allGood = v.finished = true;
        rows.push_back({"nothing yet, all good, finished, no findings", v, {BannerSet::Kind::green},
                        {std::nullopt, "Nothing abnormal found", std::nullopt}});
        // Only the texts change with `finished`; the set stays green.
        v.finished = false;
        rows.push_back({"the same while live", v, {BannerSet::Kind::green}, {"So far", "Nothing abnormal yet", std::nullopt}});
        // `untested` asks for the text about too little data, and with allGood cleared the set
        // turns grey. allGood stays false for the two rows that follow.
        v.untested = true;
        v.allGood = false;
        rows.push_back({"live and untested", v, {BannerSet::Kind::grey}, {"So far", "Too little data yet", std::nullopt}});
        v.untested = false;
        // An undecided finding does not count, so the title speaks of no finding although the list
        // is not empty.
        v.findings = {finding("a-note", Outcome::undecided)};
        rows.push_back({"live with a finding that does not count", v, {BannerSet::Kind::grey},
                        {"So far", "No finding yet", std::nullopt}});
        v.finished = true;
        rows.push_back({"finished with such a finding", v, {BannerSet::Kind::grey}, {std::nullopt, "No finding", std::nullopt}});
    }
    {
        auto v = decided(Outcome::apSide);
        auto other = finding("other", Outcome::clientSide);
        auto noted = finding("noted", Outcome::apSide);
        noted.note = true;
        auto against = finding("against", Outcome::apSide);
        against.against = "client side";
        // The line skips three findings before it reaches "first": "other" has another outcome,
        // "noted" is only a note and "against" points to another side. "second" would qualify too,
        // but the order decides.
        v.findings = {other, noted, against, finding("first", Outcome::apSide), finding("second", Outcome::apSide)};
        rows.push_back({"the first deciding finding's short text", v, {BannerSet::Kind::outcome, Outcome::apSide},
                        {"Most likely", "Headline", "Short of first"}});
        // The findings are still there, so this shows that a reason wins over the short text of
        // "first".
        v.reason = "The reason";
        rows.push_back({"the reason before any finding", v, {BannerSet::Kind::outcome, Outcome::apSide},
                        {"Most likely", "Headline", "The reason"}});
    }
    {
        auto v = decided(Outcome::measurementLimit);
        // The finding has the verdict's own outcome and still gives no line, because a verdict
        // without a lead has no deciding finding.
        v.findings = {finding("limit", Outcome::measurementLimit)};
        rows.push_back({"no lead: nothing decides, no line", v, {BannerSet::Kind::outcome, Outcome::measurementLimit},
                        {std::nullopt, "Headline", std::nullopt}});
        v.reason = "Why";
        rows.push_back({"no lead: the reason", v, {BannerSet::Kind::outcome, Outcome::measurementLimit},
                        {std::nullopt, "Headline", "Why"}});
    }
    for (const Outcome outcome : {Outcome::apSide, Outcome::clientSide, Outcome::rfEnvironment, Outcome::upstream,
                                  Outcome::measurementLimit, Outcome::undecided}) {
        const auto v = decided(outcome);
        // The expected texts come from bannerTexts itself, so these rows pin the set alone.
        rows.push_back({"each outcome's set", v, {BannerSet::Kind::outcome, outcome}, bannerTexts(v)});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bannerSet(row.verdict), row.set);
        const auto texts = bannerTexts(row.verdict);
        EXPECT_EQ(texts.overline, row.texts.overline);
        EXPECT_EQ(texts.title, row.texts.title);
        EXPECT_EQ(texts.line, row.texts.line);
    }
}

TEST(OverviewRules, ChipsAndTheNotSeenWarning) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments; the same holds for the other braced values in EXPECT_EQ.
    EXPECT_EQ(chipLook(OverviewModel::Chip::Kind::plain), (ChipLook{std::nullopt, false, ChipLook::Tint::primary}));
    EXPECT_EQ(chipLook(OverviewModel::Chip::Kind::good), (ChipLook{"checkmark", true, ChipLook::Tint::green}));
    EXPECT_EQ(chipLook(OverviewModel::Chip::Kind::warning),
              (ChipLook{"exclamationmark.triangle.fill", false, ChipLook::Tint::amber}));
    EXPECT_EQ(chipLook(OverviewModel::Chip::Kind::failure), (ChipLook{"xmark", true, ChipLook::Tint::red}));

    struct Row {
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are cut off, not rounded: 75.9 gives 1:15 and 59.999 gives 0:59. Minutes do not roll
    // over into hours: 3725 = 62 * 60 + 5. Infinite values, NaN and values too large give a dash,
    // while 2147483647.5 is still written out, as 35791394 * 60 + 7 = 2147483647.
    for (const auto& row : std::vector<Row>{{75.9, "1:15"}, {3725, "62:05"}, {30, "0:30"}, {59.999, "0:59"},
                                            {inf, "\u2013"}, {-inf, "\u2013"}, {std::nan(""), "\u2013"},
                                            {1e12, "\u2013"}, {2147483647.5, "35791394:07"}}) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(notSeenText(row.seconds), row.text);
    }
    EXPECT_EQ(notSeenWarning("1:15", true), (NotSeenWarning{"Client not seen for 1:15, searching", "magnifyingglass"}));
    EXPECT_EQ(notSeenWarning("1:15", false), (NotSeenWarning{"Client not seen for 1:15", "exclamationmark.triangle.fill"}));
}

TEST(OverviewRules, TheActiveFindingFollowsTheStoresWindow) {
    // The choice remembers the rule together with the window it set. The rule is active only while
    // the store's window equals that one exactly; a trailing window or an end half a second later
    // drops it, and without a choice an equal window activates nothing.
    const ChosenWindow chosen{RuleName("drops"), WindowSelection::span(10, 70)};
    EXPECT_EQ(activeRule(chosen, WindowSelection::span(10, 70)), RuleName("drops"));
    EXPECT_EQ(activeRule(chosen, WindowSelection::trailing(60)), std::nullopt);
    EXPECT_EQ(activeRule(chosen, WindowSelection::span(10, 70.5)), std::nullopt);
    EXPECT_EQ(activeRule(std::nullopt, WindowSelection::span(10, 70)), std::nullopt);
}

TEST(OverviewRules, ACardsTagsLinkAndDisclosure) {
    auto f = finding("drops", Outcome::apSide);
    f.stretches = {TimeWindow{1, 2}};
    f.moments = {5};
    EXPECT_TRUE(tags(f).empty()) << "one stretch and one moment: no count";
    f.stretches.push_back(TimeWindow{3, 4});
    // Two stretches and one moment give 2 and not 3, so the two lists are not added up.
    EXPECT_EQ(tags(f), (std::vector<TagText>{{"2\u00d7", "Found 2 times. The time shown is the one named."}}));
    f.note = true;
    f.unconfirmed = true;
    // The tags have a fixed order: note, unconfirmed, then the count.
    EXPECT_EQ(tags(f).front(), (TagText{"note", "Seen, not counted as abnormal"}));
    EXPECT_EQ(tags(f).at(1), (TagText{"unconfirmed", "Rule not yet confirmed in a recording"}));
    // The note flag is still set, but the other side's tag takes the note's place, so there are
    // three tags and not four.
    f.against = "client side";
    EXPECT_EQ(tags(f).front(), (TagText{"client side", "Points to another side than the verdict"}));
    EXPECT_EQ(tags(f).size(), 3u);

    auto plain = finding("plain", Outcome::apSide);
    EXPECT_FALSE(hasMore(plain)) << "the text is the short text and a full stop";
    // Each copy below changes one thing from the plain finding, so different text, evidence and a
    // missing confirmation are each shown to be enough alone.
    auto more = plain;
    more.text = "Something else.";
    EXPECT_TRUE(hasMore(more));
    auto evidence = plain;
    evidence.evidence = {{"metric", "value", "sensor"}};
    EXPECT_TRUE(hasMore(evidence));
    auto unconfirmed = plain;
    unconfirmed.unconfirmed = true;
    EXPECT_TRUE(hasMore(unconfirmed));

    EXPECT_EQ(windowLink(plain, std::nullopt), WindowLink::none);
    // The link needs both a window and a time to name. Once both are there, the second argument
    // decides: with the text of a chosen window the card shows the badge in place of the time
    // link.
    plain.window = TimeWindow{100, 160.5};
    EXPECT_EQ(windowLink(plain, std::nullopt), WindowLink::none) << "a window without a time to name";
    plain.when = "00:01:40";
    EXPECT_EQ(windowLink(plain, std::nullopt), WindowLink::timeLink);
    EXPECT_EQ(windowLink(plain, std::string("00:01:40\u201300:02:40")), WindowLink::badge);

    // The second argument says whether the finding decides; a finding that does not has no ink of
    // its own.
    EXPECT_EQ(findingInk(plain, true), Outcome::apSide);
    EXPECT_EQ(findingInk(plain, false), std::nullopt);
    plain.zone = PathZone::air;
    EXPECT_EQ(zoneCaption(plain), "RF ENVIRONMENT");
    plain.zone.reset();
    EXPECT_EQ(zoneCaption(plain), "");
}

TEST(OverviewRules, TheCopiedFilterOfAWindow) {
    auto f = finding("drops", Outcome::apSide);
    // Without a window there is no filter at all, whereas a window without addresses still gives
    // one, just without the address clause.
    EXPECT_EQ(copyFilter(f, {}), std::nullopt);
    f.window = TimeWindow{100.0, 160.5};
    // Parsed from capitals on purpose: the filter must write the address in lower case. Times get
    // three decimals, so 160.5 becomes 160.500.
    const auto one = *MACAddress::parse("02:CC:DD:EE:00:01");
    EXPECT_EQ(copyFilter(f, {one}),
              "frame.time_epoch >= 100.000 && frame.time_epoch <= 160.500 && wlan.addr == 02:cc:dd:ee:00:01");
    EXPECT_EQ(copyFilter(f, {}), "frame.time_epoch >= 100.000 && frame.time_epoch <= 160.500");
}

TEST(OverviewRules, TheListHeight) {
    struct Row {
        const char* name;
        bool steady;
        std::size_t findings;
        bool anyOpen;
        ListHeight height;
    };
    // The list is cut to two cards only when it is steady, has more than two findings and none is
    // open; changing any one of these gives the full height.
    for (const auto& row : std::vector<Row>{{"steady with two", true, 2, false, ListHeight::full},
                                            {"steady with three", true, 3, false, ListHeight::firstTwo},
                                            {"steady with three, one open", true, 3, true, ListHeight::full},
                                            {"twenty unsteady", false, 20, false, ListHeight::full}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(listHeight(row.steady, row.findings, row.anyOpen), row.height);
    }
}

TEST(OverviewRules, ThePickersOptionsAndTexts) {
    SessionSnapshot snapshot;
    snapshot.start = 1700000000; // 22:13:20 UTC
    snapshot.now = snapshot.start + 600;
    const auto texts = [&](const WindowSelection& current) {
        std::vector<std::string> out;
        for (const auto& option : windowOptions(current)) out.push_back(windowText(option, &snapshot));
        return out;
    };
    const std::vector<std::string> presetTexts{"Whole session", "Last 60 s", "Last 120 s", "Last 300 s"};
    // A current window that is itself a preset adds no entry, so the four texts stay the same
    // whichever is chosen.
    for (const auto& preset : presets()) EXPECT_EQ(texts(preset), presetTexts);
    auto spanTexts = presetTexts;
    // Any other window comes first in the list. The span counts from the start at 22:13:20, so 10
    // and 70 seconds give 22:13:30 and 22:14:30.
    spanTexts.insert(spanTexts.begin(), "22:13:30\u201322:14:30");
    EXPECT_EQ(texts(WindowSelection::span(10, 70)), spanTexts);
    EXPECT_EQ(windowOptions(WindowSelection::span(10, 70)).front(), WindowSelection::span(10, 70));
    EXPECT_EQ(texts(WindowSelection::trailing(90)).front(), "Last 90 s");
    EXPECT_EQ(texts(WindowSelection::trailing(90)).size(), 5u);
    EXPECT_EQ(windowText(WindowSelection::trailing(2.5), nullptr), "Last 2.5 s");
    // Without a snapshot there is no start to add, so the times count from zero: 70 seconds is
    // 00:01:10. The line above shows that a fraction of a second is kept.
    EXPECT_EQ(windowText(WindowSelection::span(10, 70), nullptr), "00:00:10\u201300:01:10");
}

} // namespace
} // namespace veltrane
