// A phase's lines as the phase finishes them, where a Mist row alone makes its line without its
// input: once finished, each is the line the inputs would have made.

#include "overview/story/Story.hpp"
#include "overview/story/StoryBuilder.hpp"

#include "StorySession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::storyAP1;
using testing::storyAP2;

// Mist reports, some of which describe a disconnect near them, among the AP's and the client's
// disconnects, SA Queries, measurements, searches and marks; severities at random, the story's own
// severity of an input now and then unlike its row's, a few times at no number.
std::vector<StoryInput> mistLinesInputs(std::mt19937& random, std::set<double>& logoffs) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* types[] = {"CLIENT_DEAUTHENTICATED", "CLIENT_DEAUTHENTICATION", "CLIENT_DNS_OK",
                           "CLIENT_AUTHORIZED"};
    const double steps[] = {0.0, 0.3, 0.9, 1.5, 4.0};
    std::vector<StoryInput> inputs;
    double t = 100;
    const int count = 1 + pick(40);
    for (int k = 0; k < count; ++k) {
        t += steps[pick(5)];
        TimelineEntry row;
        row.id = k;
        row.time = pick(25) == 0 ? std::nan("") : t;
        row.title = "row " + std::to_string(k);
        if (pick(2)) row.detail = "detail " + std::to_string(k);
        row.severity = static_cast<TimelineEntry::Severity>(pick(4));
        StoryInput::Origin origin;
        const int what = pick(10);
        if (what < 5) {
            auto mist = std::make_shared<MistClientEvent>();
            mist->type = types[pick(4)];
            if (pick(2)) mist->reasonCode = pick(2) ? 3 : 8;
            if (pick(2)) mist->bssid = pick(2) ? storyAP1 : storyAP2;
            if (pick(3) == 0) mist->text = "text " + std::to_string(k);
            row.source = TimelineEntry::Source::mist;
            // Some Mist rows stem from no client event.
            if (pick(6)) row.mistEvent = mist;
            origin.value = StoryInput::Origin::Mist{};
        } else if (what == 5) {
            row.source = TimelineEntry::Source::sensor;
            row.category = TimelineEntry::Category::search;
            origin.value = StoryInput::Origin::Search{};
        } else {
            Event event;
            event.time = t;
            event.frame = k + 1;
            event.fromClient = pick(3) == 0;
            event.ap = pick(2) ? storyAP1 : storyAP2;
            const std::optional<std::int64_t> reason = pick(3) ? std::optional<std::int64_t>(pick(2) ? 3 : 8) : std::nullopt;
            if (what < 8)
                event.kind = Event::Kind::Deauthentication{reason};
            else if (what == 8)
                event.kind = Event::Kind::EncryptedSAQuery{pick(2) == 0};
            else
                event.kind = Event::Kind::RadioMeasurement{};
            if (!event.fromClient && pick(5) == 0) logoffs.insert(t);
            row.source = event.fromClient ? TimelineEntry::Source::client : TimelineEntry::Source::ap;
            origin.value = StoryInput::Origin::Event{std::make_shared<const Event>(event)};
        }
        auto input = StoryInput::of(std::move(row), std::move(origin));
        if (pick(5) == 0) input.severity = static_cast<TimelineEntry::Severity>(pick(4));
        inputs.push_back(std::move(input));
    }
    return inputs;
}

TEST(StoryMistLines, LinesToFinishAreFinishedAsTheInputsLinesAre) {
    std::mt19937 random(23);
    std::size_t withoutInput = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::set<double> logoffs;
        const auto inputs = mistLinesInputs(random, logoffs);
        SessionSnapshot snapshot(SessionAnalyzer(std::nullopt, std::nullopt), nullptr, false);
        StoryContext context(snapshot);
        context.logoffs = logoffs;

        const auto lines = StoryBuilder::connectedLines(inputs, context);
        const auto toFinish = StoryBuilder::connectedLinesToFinish(inputs, context);
        ASSERT_EQ(toFinish.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& line = lines[i];
            const auto& lean = toFinish[i];
            withoutInput += lean.inputs.empty() && lean.entry.has_value();
            // Placed where the line of the input is placed, a time that is no number included.
            const auto time = line.time ? line.time : StoryBuilder::earliestTime(line.inputs);
            const auto leanTime = lean.time ? lean.time : StoryBuilder::earliestTime(lean.inputs);
            ASSERT_EQ(leanTime.has_value(), time.has_value());
            if (time) {
                EXPECT_TRUE(*leanTime == *time || (std::isnan(*leanTime) && std::isnan(*time)));
            }
            std::int64_t counter = 7, leanCounter = 7;
            EXPECT_EQ(StoryBuilder::storyLine(1.5, lean, leanCounter), StoryBuilder::storyLine(1.5, line, counter));
            EXPECT_EQ(leanCounter, counter);
        }
    }
    // The fixture reaches lines of Mist rows alone.
    EXPECT_GT(withoutInput, 100u);
}

} // namespace
} // namespace veltrane
