#pragma once

// Snapshots for the story, assembled from their real parts as a build assembles them: frames
// through the session analyzer, facts and report from the hint engine, the timeline from its
// builder, session.json and mist.json written as text and read back by the session folder's
// readers. A story is compared as its plain text with times relative to the session's start.

#include "overview/story/Story.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/rules/DisconnectRules.hpp"
#include "recording/SessionDirectory.hpp"

#include "VeltraneKit/hints/facts/SessionFeed.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <clocale>
#include <locale>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::testing {

// session.json with a clock that maps the Mac's times onto the sensor's unchanged, and marks.
inline std::string storySessionJSON(std::string_view marks = "", double clockOffset = 0) {
    return fmt::format(R"({{
  "started": 0, "clients": [{{"role": "client", "address": "02:00:00:00:00:c1", "linkAddresses": []}}],
  "clock": {{"measurements": [{{"offset": {}, "uncertainty": 0.001, "measuredAt": 0}}]}},
  "configuration": {{}}, "marks": [{}]
}})",
                       clockOffset, marks);
}

// mist.json with one sample at `sampleTime` holding the given events (JSON objects).
inline std::string storyMistJSON(std::string_view events, double sampleTime = 1000) {
    return fmt::format(R"({{"samples": [{{"time": {}, "events": [{}]}}]}})", sampleTime, events);
}

// A feed that gathers its frames and hands them to the analyzer in time order (equal times in the
// order they were told), numbering and sequencing them only then, so that a story may tell the
// beacons first and the client's frames afterwards.
struct TimedFeed : SessionFeed {
    using SessionFeed::SessionFeed;

    struct Pending {
        double time = 0;
        FrameBuilder builder;
        Radio radio = Radio::capA;
    };
    std::vector<Pending> pending;

    void add(const FrameBuilder& builder, Radio radio = Radio::capA) override {
        const Frame frame = builder;
        pending.push_back({frame.time, builder, radio});
    }
    void flush() {
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.time < b.time; });
        for (const auto& frame : pending) SessionFeed::add(frame.builder, frame.radio);
        pending.clear();
    }
};

// Beacons of AP1 every half second over [from, to).
inline void beaconsOfAP1(TimedFeed& s, double from, double to, const Elements& elements = networkElements()) {
    for (double t = from; t < to; t += 0.5) s.beacon(t, storyAP1, -50, elements);
}

// Data of the client to `ap` and back every tenth of a second over [from, to).
inline void traffic(TimedFeed& s, double from, double to, MACAddress ap = storyAP1) {
    for (double t = from; t < to - 1e-9; t += 0.1) {
        s.data(t, ap, storyClient, ap);
        s.data(t + 0.005, storyClient, ap, ap);
    }
}

// A PSK join of AP1 at 1 s and traffic until `until`, AP1 beaconing a second longer.
inline void joinedUntil(TimedFeed& s, double until) {
    beaconsOfAP1(s, 0, until + 1);
    s.join(1.0, storyAP1);
    traffic(s, 1.1, until);
}

// The story's first phase after joinedUntil.
inline const std::vector<std::string> joinedLines = {
    "Connected, +1.000 to +1.019",
    "  +1.000 Joined \u2068lab\u2069 via 02:00:00:00:0a:01 (5 GHz ch 36) [success]",
    "  +1.010 Logged in with WPA2 [success]",
};

inline std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// What a story test sets besides the frames.
struct StoryOptions {
    std::optional<std::string> mist = std::nullopt; ///< the events of mist.json; none: no mist.json
    std::string marks = "";          ///< the marks of session.json
    bool finished = true;
    std::optional<double> now = std::nullopt; ///< the latest frame without one
    double clockOffset = 0;                    ///< the sensor's clock minus the Mac's
};

class StoryTest : public RecordingFolderTest {
protected:
    SessionSnapshot assembled(const SessionStory& story, const StoryOptions& options) {
        touch(root_ / SessionDirectory::metadataName, storySessionJSON(options.marks, options.clockOffset));
        if (options.mist) touch(root_ / SessionDirectory::mistName, storyMistJSON(*options.mist));
        const SessionDirectory directory(root_);
        const auto metadata = directory.readMetadata();
        EXPECT_TRUE(metadata);
        const std::optional<MistSeries> series = options.mist ? directory.readMist() : std::nullopt;
        EXPECT_EQ(series.has_value(), options.mist.has_value());

        const auto configuration = HintConfiguration::defaults();
        const ClockModel clock = metadata ? metadata->clock : ClockModel{};
        const auto& analyzer = story.analyzer;
        SessionSnapshot snapshot(analyzer, nullptr, !options.finished);
        if (metadata) snapshot.metadata = *metadata;
        snapshot.facts = HintFacts::collectWithMist(analyzer, std::nullopt, series, configuration, clock);
        snapshot.report = HintEngine::judgeSession(*snapshot.facts, analyzer, configuration, clock, false);
        snapshot.hintConfiguration = configuration;
        snapshot.mistSeries = series;
        snapshot.start = *analyzer.frames.find(Radio::capA)->firstTime;
        snapshot.now = options.now.value_or(*analyzer.lastFrameTime());
        snapshot.finished = options.finished;
        const std::vector<MistClientEvent> mistEvents = series ? series->allEvents() : std::vector<MistClientEvent>{};
        std::set<MACAddress> mistBSSIDs;
        for (const auto& event : mistEvents)
            if (event.bssid) mistBSSIDs.insert(*event.bssid);
        snapshot.logoffs = HintEngine::endedDisconnects(analyzer, mistBSSIDs);
        std::optional<double> lastSample;
        if (series && !series->samples.empty()) lastSample = clock.sensorTime(series->samples.back().time);
        snapshot.timeline = TimelineEntry::build(
            analyzer, mistEvents, {}, *snapshot.logoffs, lastSample, configuration.slowRoam,
            metadata && metadata->marks ? *metadata->marks : std::vector<SessionMetadata::Mark>{},
            snapshot.facts->disconnectsNotFromAP, snapshot.facts->roams, APNames{}, snapshot.now, false, clock);
        return snapshot;
    }

    // The story's plain text, times relative to the session's start.
    static std::vector<std::string> storyText(const SessionSnapshot& snapshot) {
        const double origin = snapshot.start;
        return StoryText::lines(Story::build(snapshot), [origin](double t) { return StoryText::relative(t, origin); });
    }

    std::vector<std::string> storyOf(TimedFeed& story, const StoryOptions& options = StoryOptions{}) {
        story.flush();
        const auto snapshot = assembled(story, options);
        auto text = storyText(snapshot);
        // Under a locale with a decimal comma the story reads the same.
        const std::string savedC = std::setlocale(LC_ALL, nullptr);
        const std::locale savedGlobal;
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            std::locale::global(std::locale("de_DE.UTF-8"));
            EXPECT_EQ(storyText(snapshot), text) << "under de_DE.UTF-8";
            std::locale::global(savedGlobal);
            std::setlocale(LC_ALL, savedC.c_str());
        } else {
            ADD_FAILURE() << "the de_DE.UTF-8 locale is not installed";
        }
        return text;
    }
};

} // namespace veltrane::testing
