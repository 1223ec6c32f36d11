/*
 * Checks how a story's lines are stored, merged and printed. A small helper builds the lines that
 * most of the tests feed to the merging of repeats, to the choice of the latest lines, to a
 * phase's tint and to the plain-text form. Merging is pinned down first on its own, and its result
 * then serves as the reference for the latest lines taken across phases. The tests share no state,
 * so they can run in any order.
 */
#include "overview/story/StoryPhase.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Severity = TimelineEntry::Severity;

// The id is also the line's single entry, so after a merge the entries show which lines went into
// the result.
StoryLine line(std::int64_t id, double time, std::string text, Severity severity = Severity::normal,
               std::optional<std::string> note = std::nullopt, bool mist = false) {
    return {id, time, std::move(text), std::move(note), severity, mist, {id}};
}

// A line's ids hold one in place and more in a list: whichever way they were given, they read and
// compare as the same ids in the same order, and sort in place.
TEST(Story, LineEntryIdsReadAlikeHoweverTheyWereGiven) {
    struct Case {
        std::string name;
        std::size_t reserved;
        std::vector<std::int64_t> ids;
    };
    // The reserved room is deliberately equal to, above or below the number of ids, so growing
    // past a reservation and leaving room unused are both covered.
    const std::vector<Case> cases{
        {"none", 0, {}},          {"one", 1, {7}},          {"one, room for three", 3, {7}},
        {"two", 0, {7, 3}},       {"two, room for one", 1, {7, 3}}, {"many", 2, {9, 1, 8, 2, 7, 3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryEntryIds ids;
        ids.reserve(c.reserved);
        for (const auto id : c.ids) ids.push_back(id);
        EXPECT_EQ(ids.size(), c.ids.size());
        EXPECT_EQ(ids.empty(), c.ids.empty());
        EXPECT_EQ(ids, c.ids);
        // Filled in one go and without a reservation, to compare with the ids pushed one at a
        // time.
        StoryEntryIds appended;
        appended.append(c.ids.begin(), c.ids.end());
        EXPECT_EQ(appended, ids);
        StoryEntryIds copy = ids;
        std::sort(copy.begin(), copy.end());
        auto sorted = c.ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(copy, sorted);
        EXPECT_EQ(ids, c.ids) << "the copy sorted its own ids";
        // One id in common at the front must not make the lists equal. A list of one id is left
        // out because it would rightly equal its own first id.
        if (c.ids.size() > 1) {
            EXPECT_FALSE(StoryEntryIds{c.ids.front()} == ids);
        }
    }
}

TEST(Story, RepeatsWithinAMinuteOfTheLastOneMerge) {
    // The third line comes 100 s after the first but only 50 s after the second, so it merges only
    // if the minute is counted from the last repeat. The result keeps the first line's id and
    // time.
    const auto merged = Story::collapsed({line(1, 0, "Deauthenticated by the AP"), line(2, 50, "Deauthenticated by the AP"),
                                          line(3, 100, "Deauthenticated by the AP")});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].id, 1);
    EXPECT_EQ(merged[0].time, 0);
    EXPECT_EQ(merged[0].note, "3 times");
    EXPECT_EQ(merged[0].entries, (std::vector<std::int64_t>{1, 2, 3}));

    struct Case {
        std::string name;
        std::vector<StoryLine> lines;
        std::vector<std::optional<std::string>> notes;
    };
    // Each case lists the notes expected after merging, so the length of that list also checks how
    // many lines remain. A gap of exactly 60 s still merges, and a line's own note stays in front
    // of the count.
    const std::vector<Case> cases{
        {"61 s apart", {line(1, 0, "Roamed"), line(2, 61, "Roamed")}, {std::nullopt, std::nullopt}},
        {"exactly 60 s apart", {line(1, 0, "Roamed"), line(2, 60, "Roamed")}, {"2 times"}},
        {"a note of its own", {line(1, 0, "Roamed", Severity::normal, "to AP2"), line(2, 1, "Roamed", Severity::normal, "to AP2")},
         {"to AP2, 2 times"}},
        {"other notes", {line(1, 0, "Roamed", Severity::normal, "to AP2"), line(2, 1, "Roamed", Severity::normal, "to AP1")},
         {"to AP2", "to AP1"}},
        {"another severity", {line(1, 0, "Roamed"), line(2, 1, "Roamed", Severity::notice)}, {std::nullopt, std::nullopt}},
        {"from Mist", {line(1, 0, "Roamed"), line(2, 1, "Roamed", Severity::normal, std::nullopt, true)},
         {std::nullopt, std::nullopt}},
        {"another line between", {line(1, 0, "Roamed"), line(2, 1, "Joined"), line(3, 2, "Roamed")},
         {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<std::string>> notes;
        for (const auto& l : Story::collapsed(c.lines)) notes.push_back(l.note);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(Story, LatestTakesTheLastLinesOfAllPhasesMerged) {
    // The two "Roamed" lines sit on either side of the phase boundary, 1 s apart. They count as
    // one of the two lines asked for, which leaves three lines in the whole story.
    std::vector<StoryPhase> phases(2);
    phases[0].lines = {line(0, 1, "Joined"), line(1, 2, "Roamed")};
    phases[1].lines = {line(2, 3, "Roamed"), line(3, 4, "Left")};
    std::vector<std::string> texts;
    for (const auto& l : Story::latest(phases, 2)) texts.push_back(l.text.str() + (l.note ? " (" + l.note->str() + ")" : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"Roamed (2 times)", "Left"}));
    EXPECT_EQ(Story::latest(phases, 10).size(), 3u);
    EXPECT_TRUE(Story::latest(phases, 0).empty());
}

// Merging only the last lines gives what merging them all would, wherever the cut falls: inside a
// run of repeats that spans phases, or between repeats more than 60 s apart.
TEST(Story, LatestMergesAsTheWholeStoryWould) {
    // Merged, these ten lines become six: Joined, Roamed at 10 to 30, Roamed at 200, Left at 210
    // and 220, the Left of another severity, and Joined at 240 and 250. The first Roamed run and
    // the first Left run each cross a phase boundary.
    std::vector<StoryPhase> phases(3);
    phases[0].lines = {line(0, 0, "Joined"), line(1, 10, "Roamed"), line(2, 20, "Roamed")};
    phases[1].lines = {line(3, 30, "Roamed"), line(4, 200, "Roamed"), line(5, 210, "Left")};
    phases[2].lines = {line(6, 220, "Left"), line(7, 230, "Left", Severity::notice), line(8, 240, "Joined"),
                       line(9, 250, "Joined")};
    std::vector<StoryLine> all;
    for (const auto& phase : phases) all.insert(all.end(), phase.lines.begin(), phase.lines.end());
    const auto whole = Story::collapsed(all);
    // Runs to one more than the merged size, so asking for more lines than exist is covered too.
    for (std::size_t count = 1; count <= whole.size() + 1; ++count) {
        SCOPED_TRACE(count);
        // Without the minimum, the last round would step back to before the beginning of the
        // merged lines.
        const auto tail = std::vector<StoryLine>(whole.end() - static_cast<std::ptrdiff_t>(std::min(count, whole.size())),
                                                 whole.end());
        EXPECT_EQ(Story::latest(phases, count), tail);
    }
}

TEST(Story, APhaseIsTintedByItsWorstLineElseByItsTitle) {
    struct Case {
        std::string title;
        std::vector<Severity> lines;
        Severity tint;
    };
    // A success line alone does not tint: "While connected" stays normal with one, so "Moved" owes
    // its success to the title. The last two cases put the worst line last and then first, so its
    // position cannot decide.
    const std::vector<Case> cases{
        {"Connected", {}, Severity::success},
        {"Reconnected", {}, Severity::success},
        {"Moved", {Severity::normal, Severity::success}, Severity::success},
        {"Disconnected", {}, Severity::normal},
        {"While connected", {Severity::success}, Severity::normal},
        {"Connected", {Severity::success, Severity::notice}, Severity::notice},
        {"Connected", {Severity::failure, Severity::notice}, Severity::failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " " + std::to_string(c.lines.size()));
        StoryPhase phase;
        phase.title = c.title;
        for (const auto severity : c.lines) phase.lines.push_back(line(0, 0, "x", severity));
        EXPECT_EQ(phase.severity(), c.tint);
    }
}

TEST(StoryText, TheStoryAsPlainLines) {
    StoryPhase connected{0, "Connected", 10, 70.5, {}, false, true};
    connected.lines = {line(0, 10, "Joined AP1", Severity::success, "WPA2"),
                       line(1, 42.25, "Deauthenticated by the AP", Severity::failure, std::nullopt, true)};
    StoryPhase disconnected{1, "Disconnected", 70.5, 90, {}, true, false};
    disconnected.lines = {line(2, 71, "Searching for the client")};
    // Times are printed through the function passed in, here counted from 10, so the line at 42.25
    // reads +32.250. A normal line gets no severity tag, and an ongoing phase still shows its end.
    const auto text = StoryText::lines({connected, disconnected},
                                       [](double t) { return StoryText::relative(t, 10); });
    EXPECT_EQ(text, (std::vector<std::string>{
                        "Connected, +0.000 to +60.500",
                        "  +0.000 Joined AP1 (WPA2) [success]",
                        "  +32.250 Deauthenticated by the AP [failure] [Mist]",
                        "Disconnected, +60.500 to +80.000, ongoing",
                        "  +61.000 Searching for the client",
                    }));
}

TEST(StoryText, RelativeTimesAreSignedWithThreeDecimals) {
    // 2.3456 is rounded to 2.346, not cut off, and a difference of zero takes the plus sign.
    EXPECT_EQ(StoryText::relative(12.3456, 10), "+2.346");
    EXPECT_EQ(StoryText::relative(9, 10), "-1.000");
    EXPECT_EQ(StoryText::relative(10, 10), "+0.000");
}

} // namespace
} // namespace veltrane
