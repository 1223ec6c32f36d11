// The Mist rows' words a live session keeps between builds: whatever the events did since the last
// build, a timeline and a story made with the kept words are the ones made afresh.

#include "snapshot/TimelineEntry.hpp"

#include "overview/story/Story.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "mist/MistAPEvent.hpp"
#include "mist/MistState.hpp"
#include "session/SessionAnalyzer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Events = std::vector<MistClientEvent>;

// Runs of one network and one channel, deauthentications among them with reasons a logoff may
// match, and some stamps that two events share.
Events keptWordsEvents(int count, double from) {
    static const char* types[] = {"CLIENT_DNS_OK", "CLIENT_AUTHORIZED", "CLIENT_DEAUTHENTICATED",
                                  "CLIENT_IP_ASSIGNED", "CLIENT_DEAUTHENTICATION"};
    static const std::optional<std::string> ssids[] = {"Office", "Office", std::nullopt, "Guest"};
    Events events;
    for (int k = 0; k < count; ++k) {
        MistClientEvent event;
        event.type = types[k % 5];
        event.timestamp = from + 10.0 * (k / 2) + (k % 7 == 3 ? 0.5 : 0);
        event.ssid = ssids[(k / 4) % 4];
        event.band = k / 6 % 2 ? "24" : "5";
        event.channel = k / 6 % 2 ? 6 : 36 + 4 * (k / 12 % 2);
        if (k % 5 >= 2) event.reasonCode = k % 3 ? 3 : 4;
        if (k % 9 == 0) event.dnsLatency = 0.012 * k;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<TimelineEntry> keptWordsRows(const Events& events, const std::set<double>& logoffs,
                                         std::shared_ptr<const void> owner, TimelineEntry::MistWords* words) {
    static const SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    return TimelineEntry::build(analyzer, events, {}, logoffs, std::nullopt, 0.15, {}, {}, {}, {}, 0, true,
                                ClockModel(), std::move(owner), words);
}

void expectSameWords(const TimelineEntry::MistWords::List& kept, const TimelineEntry::MistWords::List& made) {
    ASSERT_EQ(kept.size(), made.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].title, made[i].title);
        EXPECT_EQ(kept[i].detail, made[i].detail);
        EXPECT_EQ(kept[i].raw, made[i].raw);
        EXPECT_EQ(kept[i].severity, made[i].severity);
        EXPECT_EQ(kept[i].eventDetail, made[i].eventDetail);
    }
}

TEST(TimelineMistKept, KeptWordsOverChangingEventsGiveWhatAFreshBuildGives) {
    const Events first = keptWordsEvents(40, 1000);
    // Logoffs a second after some deauthentications: their rows are notices whatever their words say.
    const std::set<double> logoffs{1021, 1061, 1101, 1141};
    struct Step {
        const char* what;
        std::function<Events(const Events&)> next;
        bool kept = true; // the build reads the cache
    };
    const std::vector<Step> steps{
        {"the first polls", [&](const Events&) { return first; }},
        {"the same events again, in another list", [](const Events& last) { return last; }},
        {"a poll appends three",
         [](const Events& last) {
             Events events = last;
             for (const auto& event : keptWordsEvents(3, 1300)) events.push_back(event);
             return events;
         }},
        {"an event changed in place",
         [](const Events& last) {
             Events events = last;
             events[5].ssid = "Lab";
             events[5].type = "CLIENT_AUTH_FAILURE";
             events[6].channel = 149;
             return events;
         }},
        {"another event on a stamp an event has",
         [](const Events& last) {
             Events events = last;
             MistClientEvent twin = events[10];
             twin.type = "CLIENT_DHCP_STUCK";
             events.insert(events.begin() + 11, twin);
             return events;
         }},
        {"a build without kept words", [](const Events& last) { return last; }, false},
        {"the events shrinking",
         [](const Events& last) { return Events(last.begin() + 8, last.end() - 1); }},
        {"no events", [](const Events&) { return Events{}; }},
        {"back to the first polls", [&](const Events&) { return first; }},
    };

    TimelineEntry::MistWords cache;
    Events last;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto events = std::make_shared<const Events>(step.next(last));
        last = *events;
        const auto kept = keptWordsRows(*events, logoffs, events, step.kept ? &cache : nullptr);
        const auto fresh = keptWordsRows(*events, logoffs, nullptr, nullptr);
        EXPECT_EQ(kept, fresh);
        // What the story reads of the cache: the words of this very list, kept.
        const auto words = cache.of(*events, events);
        expectSameWords(*words, TimelineEntry::MistWords::make(*events));
        EXPECT_EQ(cache.of(*events, events), words);
        // The rows hold the kept words themselves, not copies: a build costs no text of the
        // events it has seen.
        if (!step.kept) continue;
        for (const auto& row : kept) {
            if (!row.mistEvent) continue;
            const auto& made = (*words)[static_cast<std::size_t>(row.mistEvent.get() - events->data())];
            EXPECT_EQ(&row.title.str(), &made.title.str());
            EXPECT_EQ(&row.raw.str(), &made.raw.str());
            EXPECT_EQ(&row.detail.str(), &made.detail.str());
        }
    }
}

// A live build against the rows on screen: it makes none exactly when the fresh rows equal them,
// and otherwise the fresh rows, whether a poll added events, changed one in a field its words do
// not show, moved a notice with the logoffs, or the AP events changed.
TEST(TimelineMistKept, ABuildAgainstTheShownRowsMakesNoneOnlyWhenTheyAreEqual) {
    static const SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    using APEvents = std::vector<MistAPEvent>;
    const auto apEventsFrom = [](int count) {
        APEvents events;
        for (int k = 0; k < count; ++k) {
            MistAPEvent event;
            event.time = 1005 + 20.0 * k;
            event.ap = MACAddress(0xaabbcc000001);
            event.kind = k % 2 ? MistAPEvent::Kind::portUp : MistAPEvent::Kind::portDown;
            event.port = "eth0";
            events.push_back(event);
        }
        return events;
    };
    struct Step {
        const char* what;
        std::function<Events(const Events&)> events;
        std::set<double> logoffs;
        int apEvents = 4;
        bool owned = true; // the events come with an owner, so the rows share them
    };
    const std::set<double> someLogoffs{1021};
    const std::vector<Step> steps{
        {"the first polls", [](const Events&) { return keptWordsEvents(30, 1000); }, someLogoffs},
        {"the same events again, in another list", [](const Events& last) { return last; }, someLogoffs},
        {"a poll appends three",
         [](const Events& last) {
             Events events = last;
             for (const auto& event : keptWordsEvents(3, 1300)) events.push_back(event);
             return events;
         },
         someLogoffs},
        {"an event changed where its words do not show it",
         [](const Events& last) {
             Events events = last;
             events[4].ap = MACAddress(0x0011220000aa);
             return events;
         },
         someLogoffs},
        {"a logoff that makes a deauthentication a notice", [](const Events& last) { return last; },
         {1021, 1061}},
        {"an AP event more", [](const Events& last) { return last; }, {1021, 1061}, 5},
        {"the events without an owner, copied into their rows", [](const Events& last) { return last; },
         {1021, 1061}, 5, false},
        {"no events", [](const Events&) { return Events{}; }, {}, 0},
    };

    TimelineEntry::MistWords clientWords;
    TimelineEntry::MistAPWords apWords;
    std::vector<TimelineEntry> shown;
    Events last;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto events = std::make_shared<const Events>(step.events(last));
        last = *events;
        const auto apEvents = std::make_shared<const APEvents>(apEventsFrom(step.apEvents));
        const auto fresh = TimelineEntry::build(analyzer, *events, *apEvents, step.logoffs, std::nullopt, 0.15, {}, {},
                                                {}, {}, 0, true, ClockModel());
        const auto built = TimelineEntry::buildUnlessShown(
            &shown, analyzer, *events, *apEvents, step.logoffs, std::nullopt, 0.15, {}, {}, {}, {}, 0, true,
            ClockModel(), step.owned ? events : nullptr, &clientWords, &apWords, apEvents);
        if (fresh == shown) {
            EXPECT_FALSE(built) << "the shown rows are made again";
        } else {
            ASSERT_TRUE(built) << "rows that differ from the shown ones are not made";
            EXPECT_EQ(*built, fresh);
            shown = *built;
        }
        // Without rows to compare with, the same rows are made.
        EXPECT_EQ(TimelineEntry::buildUnlessShown(nullptr, analyzer, *events, *apEvents, step.logoffs, std::nullopt,
                                                  0.15, {}, {}, {}, {}, 0, true, ClockModel(), events, &clientWords,
                                                  &apWords, apEvents),
                  fresh);
    }
}

TEST(TimelineMistKept, AStoryToldWithKeptWordsIsTheFreshStory) {
    MistClientSummary client;
    MistState state(MistSite{"site-1", "Lab"}, client);
    TimelineEntry::MistWords cache;
    for (const int count : {30, 33, 20}) {
        SCOPED_TRACE(count);
        state.events = keptWordsEvents(count, 2000);
        // As a build holds the state's events for its rows.
        const auto held = std::make_shared<const Indirect<Events>>(state.events);
        SessionSnapshot snapshot(SessionAnalyzer(std::nullopt, std::nullopt), nullptr, true);
        snapshot.mist = std::optional<MistState>(state);
        snapshot.logoffs = std::set<double>{2021};
        snapshot.timeline = keptWordsRows(**held, *snapshot.logoffs, held, &cache);
        const auto story = Story::build(snapshot, cache.of(**held, held), &**held);
        EXPECT_EQ(story, Story::build(snapshot));
        std::size_t mistLines = 0;
        for (const auto& phase : story)
            for (const auto& line : phase.lines) {
                mistLines += line.mist;
                if (!line.mist || line.entries.size() != 1) continue;
                // A line told from one row shares its text.
                const auto& row = (*snapshot.timeline)[static_cast<std::size_t>(line.entries.front())];
                EXPECT_EQ(&line.text.str(), &row.title.str());
            }
        EXPECT_EQ(mistLines, static_cast<std::size_t>(count));
    }
}

} // namespace
} // namespace veltrane
