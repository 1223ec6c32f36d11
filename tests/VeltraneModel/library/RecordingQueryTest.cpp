/*
 * Checks how a query selects recordings, how it describes itself, and which filter choices a list
 * offers. The query tests set a text or facets, then ask `matches` about recordings made by
 * `RecentRecording::make`, or read `words` and `parts`, the labels of the active filters. The
 * choices tests pass a whole list to `RecordingQuery::choices` and check the counts and the order
 * of each section, and whether it is shown: mostly that depends on whether a choice could narrow
 * the list.
 */
#include "LibraryFixtures.hpp"

#include "library/RecordingQuery.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::ap;
using testing::mac;
using testing::session;
using Part = RecordingQuery::Part;
using Section = RecordingQuery::Choices::Section;

// Makes a query with just a text; its facets stay at their defaults, which let each recording
// through.
RecordingQuery searching(std::string text) {
    RecordingQuery query;
    query.text = std::move(text);
    return query;
}

TEST(RecordingQuery, WordsMatchTheSearchTextOrAnAddressOnAByteBoundary) {
    auto metadata = session(1000, "a4:83:e7:11:22:33");
    metadata.label = "Desk 0a1b test";
    metadata.aps = std::vector{ap("00:11:22:33:44:50", "Hall")};
    const auto recording = RecentRecording::make("/r/Morning", metadata);
    struct Case {
        const char* text;
        bool matches;
    };
    // A word holds if the search text contains it, or if its hexadecimal digits, at least four,
    // start at an even offset in an address without separators. The client's digits are
    // a483e7112233: "83e7" starts at offset 2 and matches, while "483e" starts at 1 and "3e71" at
    // 3, both in the middle of a byte.
    const std::vector<Case> cases{
        {"a4:83", true},      // the search text holds the address with its colons
        {"3:e7:1", true},     // likewise, although odd as a fragment
        {"A4-83-E7", true},   // the address rule, upper case
        {"83e7", true},       // four digits on a byte boundary
        {"3-e7-1", false},    // its digits start at an odd offset
        {"a4.8", false},      // three digits
        {"483", false},       // three digits, even inside the address
        {"483e", false},      // at an odd offset only
        {"E7-11-22", true},   // three bytes in the middle of the client
        {"22-33-44", true},   // three bytes of the AP's BSSID
        {"0a1b", true},       // the label's word, shaped like a fragment but in no address
        {"33-44-5", true},    // odd length, on a boundary
        {"morning", true},
        {"MORNING hall", true},
        {"morning hallway", false}, // every word must hold
        {"a483g7", false},    // not a hexadecimal fragment, and not in the text
        {"   \n\t ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(searching(c.text).matches(recording), c.matches) << c.text;
}

TEST(RecordingQuery, AFragmentRetriesOverlappingOccurrences) {
    // "1212" first occurs at the odd offset 3 of 0a1212120000, then at 4.
    auto recording = RecentRecording::make("/r/x", session(1000, "0a:12:12:12:00:00"));
    EXPECT_TRUE(searching("1212").matches(recording));
    // The digits are 01212f000000. They hold 1212 only at offset 1, in the middle of a byte, and
    // the colons keep it out of the search text as well.
    auto odd = RecentRecording::make("/r/x", session(1000, "01:21:2f:00:00:00"));
    EXPECT_FALSE(searching("1212").matches(odd));
}

TEST(RecordingQuery, WordsAndTheTextChipIgnoreCaseAndSpacing) {
    auto a = searching("Kitchen  ROAM");
    // U+2003, the em space, parts words just as tabs and line breaks do.
    auto b = searching("\tkitchen\u2003roam\n");
    EXPECT_EQ(a.words(), (std::vector<std::string>{"kitchen", "roam"}));
    EXPECT_EQ(a.words(), b.words());
    EXPECT_EQ(a.parts(), b.parts());
    // The chip is made from the words and not from the typed text: lower case, one space between
    // them, in curly quotes.
    EXPECT_EQ(a.parts().at(0).second, "\u201ckitchen roam\u201d");
    // A text of spaces has no words, so it gives no chip and counts as no filter.
    EXPECT_TRUE(searching("   ").parts().empty());
    EXPECT_TRUE(RecordingQuery{}.parts().empty());
    // Lower case reaches beyond ASCII: É becomes é.
    EXPECT_EQ(searching("\u00c9T\u00c9").words(), std::vector<std::string>{"\u00e9t\u00e9"});
}

// The facets and the text are joined by "and": one that fails rejects the recording, whatever the
// others say.
TEST(RecordingQuery, EveryFacetMustHold) {
    auto judged = session(1000);
    judged.outcome = Outcome::apSide;
    judged.findings = std::vector{RuleName("weakSignal")};
    judged.site = "HQ";
    judged.aps = std::vector{ap("00:11:22:33:44:50", "Hall")};
    // Three kinds of recording: `full` has an outcome, a rule, a site and an AP; `plain` has
    // metadata but none of these, and a client of its own; `empty` has no metadata at all.
    const auto full = RecentRecording::make("/r/full", judged);
    const auto plain = RecentRecording::make("/r/plain", session(1000, "02:00:00:00:00:01"));
    const auto empty = RecentRecording::make("/r/empty", std::nullopt);

    struct Case {
        const char* name;
        RecordingQuery query;
        std::array<bool, 3> matches; // full, plain, empty
    };
    // Returns a default query with one change applied, so that each case below states just the
    // facets it sets.
    auto with = [](auto change) {
        RecordingQuery query;
        change(query);
        return query;
    };
    // "Not judged" and "no site" accept a recording that lacks the value, even one without
    // metadata, while a filter for a definite value rejects it. A site must match in its exact
    // case, unlike a search word. In "site and word" the site holds for `full`, but its text has
    // no "plain", so nothing matches.
    const std::vector<Case> cases{
        {"default", {}, {true, true, true}},
        {"not judged", with([](auto& q) { q.outcome = RecordingQuery::OutcomeFilter::notJudged(); }), {false, true, true}},
        {"ap side", with([](auto& q) { q.outcome = RecordingQuery::OutcomeFilter::of(Outcome::apSide); }), {true, false, false}},
        {"client side", with([](auto& q) { q.outcome = RecordingQuery::OutcomeFilter::of(Outcome::clientSide); }), {false, false, false}},
        {"rule", with([](auto& q) { q.rule = RuleName("weakSignal"); }), {true, false, false}},
        {"no site", with([](auto& q) { q.site = RecordingQuery::SiteFilter::noSite(); }), {false, true, true}},
        {"site", with([](auto& q) { q.site = RecordingQuery::SiteFilter::site("HQ"); }), {true, false, false}},
        {"site case", with([](auto& q) { q.site = RecordingQuery::SiteFilter::site("hq"); }), {false, false, false}},
        {"ap", with([](auto& q) { q.ap = "Hall"; }), {true, false, false}},
        {"client", with([](auto& q) { q.client = mac("02:00:00:00:00:01"); }), {false, true, false}},
        {"site and word", with([](auto& q) { q.site = RecordingQuery::SiteFilter::site("HQ"); q.text = "plain"; }), {false, false, false}},
        {"site and word held", with([](auto& q) { q.site = RecordingQuery::SiteFilter::site("HQ"); q.text = "full hall"; }), {true, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query.matches(full), c.matches[0]) << c.name;
        EXPECT_EQ(c.query.matches(plain), c.matches[1]) << c.name;
        EXPECT_EQ(c.query.matches(empty), c.matches[2]) << c.name;
    }
}

TEST(RecordingQuery, ChipsInTheirOrder) {
    // The fields are set in a different order from the expected chips, so the order can only come
    // from `parts` itself.
    RecordingQuery query;
    query.rule = RuleName("weakSignal");
    query.outcome = RecordingQuery::OutcomeFilter::of(Outcome::clientSide);
    query.client = mac("a4:83:e7:11:22:33");
    query.ap = "Hall";
    query.site = RecordingQuery::SiteFilter::noSite();
    query.text = "desk";
    const std::vector<std::pair<Part, std::string>> expected{
        {Part::text, "\u201cdesk\u201d"}, {Part::site, "No site"},      {Part::ap, "Hall"},
        {Part::client, "a4:83:e7:11:22:33"}, {Part::outcome, "Client side"}, {Part::rule, "weakSignal"}};
    EXPECT_EQ(query.parts(), expected);
    query.outcome = RecordingQuery::OutcomeFilter::notJudged();
    query.site = RecordingQuery::SiteFilter::site("HQ");
    // All six filters are still set, so the site remains at index 1 and the outcome at index 4.
    EXPECT_EQ(query.parts().at(1).second, "HQ");
    EXPECT_EQ(query.parts().at(4).second, "Not judged");
}

// ---- the filter column's choices ----

RecentRecording recording(const char* name, std::optional<std::string> site, std::vector<SessionMetadata::AP> aps = {},
                          std::optional<Outcome> outcome = {}, std::vector<RuleName> findings = {},
                          const char* client = "a4:83:e7:11:22:33") {
    // Recordings made here share a start time and, unless a test names another, a client, so they
    // differ only in what the test passes in.
    auto metadata = session(1000, client);
    metadata.site = std::move(site);
    metadata.aps = std::move(aps);
    metadata.outcome = outcome;
    metadata.findings = std::move(findings);
    return RecentRecording::make(std::string("/r/") + name, metadata);
}

TEST(RecordingChoices, SitesShowOnlyWhenTheyDiffer) {
    std::vector<RecentRecording> list{recording("a", "HQ"), recording("b", "HQ")};
    auto choices = RecordingQuery::choices(list);
    // One site that covers the whole list leaves nothing to choose, so its section is hidden.
    EXPECT_FALSE(choices.showsSection(Section::site));
    // A recording without a site counts as a second choice, "no site", and that is enough to show
    // the section.
    list.push_back(recording("c", std::nullopt));
    choices = RecordingQuery::choices(list);
    EXPECT_TRUE(choices.showsSection(Section::site));
    // Ordered by count, the largest first: two for HQ, one for no site.
    EXPECT_EQ(choices.sites, (std::vector<RecordingQuery::Choices::Site>{
                                 {RecordingQuery::SiteFilter::site("HQ"), 2}, {RecordingQuery::SiteFilter::noSite(), 1}}));

    // Equal counts by name in code-point order, upper case first.
    choices = RecordingQuery::choices({recording("a", "alpha"), recording("b", "Alpha"), recording("c", "Beta"),
                                       recording("d", "Beta")});
    // Beta comes first for its count of two, although it is last by name. The other two have one
    // each, and A, U+0041, comes before a, U+0061; the different case makes them separate sites.
    EXPECT_EQ(choices.sites, (std::vector<RecordingQuery::Choices::Site>{{RecordingQuery::SiteFilter::site("Beta"), 2},
                                                                         {RecordingQuery::SiteFilter::site("Alpha"), 1},
                                                                         {RecordingQuery::SiteFilter::site("alpha"), 1}}));
}

TEST(RecordingChoices, APsCountEachRecordingOncePerName) {
    auto hall = ap("00:11:22:33:44:50", "Hall");
    auto hall2 = ap("00:11:22:33:44:60", "Hall");
    std::vector<RecentRecording> list{recording("a", {}, {hall, hall2}), recording("b", {}, {hall})};
    auto choices = RecordingQuery::choices(list);
    // Recording `a` has two APs named Hall and `b` has one. Counting recordings gives 2; counting
    // APs would give 3.
    EXPECT_EQ(choices.aps, (std::vector<RecordingQuery::Choices::AP>{{"Hall", 2}}));
    // The only name occurs in each recording of the list, so choosing it would change nothing.
    EXPECT_FALSE(choices.showsSection(Section::ap));
    list.push_back(recording("c", {}, {ap("00:11:22:33:44:70", "Attic")}));
    // A recording without APs adds no entry to the choices; there is no counterpart here to the
    // "no site" choice.
    list.push_back(recording("d", {}));
    choices = RecordingQuery::choices(list);
    EXPECT_EQ(choices.aps, (std::vector<RecordingQuery::Choices::AP>{{"Hall", 2}, {"Attic", 1}}));
    EXPECT_TRUE(choices.showsSection(Section::ap));
    choices = RecordingQuery::choices({recording("a", {}, {hall}), recording("b", {})});
    EXPECT_TRUE(choices.showsSection(Section::ap)) << "the one AP is in only some recordings";
}

TEST(RecordingChoices, OutcomesInTheirOrderNotJudgedLast) {
    std::vector<RecentRecording> list{recording("a", {}, {}, Outcome::undecided), recording("b", {}, {}, Outcome::undecided)};
    // Both recordings have the same outcome, so there is nothing to choose between yet.
    EXPECT_FALSE(RecordingQuery::choices(list).showsSection(Section::outcome));
    list.push_back(recording("c", {}));
    list.push_back(recording("d", {}, {}, Outcome::apSide));
    // A recording without metadata counts as not judged, together with `c`, which has metadata but
    // no outcome; hence the count of 2 below.
    list.push_back(RecentRecording::make("/r/bare", std::nullopt));
    auto choices = RecordingQuery::choices(list);
    EXPECT_TRUE(choices.showsSection(Section::outcome));
    // The order is fixed and does not follow the counts: the AP side with one recording stands
    // before undecided with two.
    EXPECT_EQ(choices.outcomes, (std::vector<RecordingQuery::Choices::OutcomeChoice>{
                                    {RecordingQuery::OutcomeFilter::of(Outcome::apSide), 1},
                                    {RecordingQuery::OutcomeFilter::of(Outcome::undecided), 2},
                                    {RecordingQuery::OutcomeFilter::notJudged(), 2}}));
    // The total covers the whole list, the recording without metadata included.
    EXPECT_EQ(choices.recordings, 5u);
}

TEST(RecordingChoices, RulesByNameAndAlwaysShown) {
    // The first recording has the same rule twice, but the counts are of recordings, so "weak"
    // comes to 3 and not 4.
    std::vector<RecentRecording> list{recording("a", {}, {}, {}, {RuleName("weak"), RuleName("weak")}),
                                      recording("b", {}, {}, {}, {RuleName("weak"), RuleName("auth")}),
                                      recording("c", {}, {}, {}, {RuleName("weak")})};
    auto choices = RecordingQuery::choices(list);
    // Ordered by name and not by count: auth with 1 stands before weak with 3.
    EXPECT_EQ(choices.rules, (std::vector<RecordingQuery::Choices::Rule>{{RuleName("auth"), 1}, {RuleName("weak"), 3}}));
    EXPECT_TRUE(choices.showsSection(Section::rule));
    // A rule found in each recording still shows this section, where a site or AP common to the
    // whole list would hide its own.
    EXPECT_TRUE(RecordingQuery::choices({list[2]}).showsSection(Section::rule)) << "one rule everywhere";
    // With no rule in the list there is nothing to show.
    EXPECT_FALSE(RecordingQuery::choices({recording("d", {})}).showsSection(Section::rule));
}

TEST(RecordingChoices, ClientsByFirstAppearance) {
    std::vector<RecentRecording> list{recording("a", {}, {}, {}, {}, "02:00:00:00:00:02"),
                                      recording("b", {}, {}, {}, {}, "02:00:00:00:00:01"),
                                      recording("c", {}, {}, {}, {}, "02:00:00:00:00:01"),
                                      recording("d", {}, {}, {}, {}, "02:00:00:00:00:03"),
                                      RecentRecording::make("/r/bare", std::nullopt)};
    auto choices = RecordingQuery::choices(list);
    // The order follows the list, neither the address nor the count: …:02 is first because its
    // recording is. The recording without metadata has no client and adds no entry.
    EXPECT_EQ(choices.clients, (std::vector<RecordingQuery::Choices::Client>{
                                   {mac("02:00:00:00:00:02"), 1}, {mac("02:00:00:00:00:01"), 2}, {mac("02:00:00:00:00:03"), 1}}));
    EXPECT_TRUE(choices.showsSection(Section::client));
    // Both recordings have the same client, so the filter could not tell them apart.
    EXPECT_FALSE(RecordingQuery::choices({list[1], list[2]}).showsSection(Section::client));
    // Again just one client, but the second recording has none, so choosing it would narrow the
    // list and the section is shown.
    EXPECT_TRUE(RecordingQuery::choices({list[1], list[4]}).showsSection(Section::client));
}

} // namespace
} // namespace veltrane
