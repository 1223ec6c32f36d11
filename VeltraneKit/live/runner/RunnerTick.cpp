/*
 * Does the session loop's periodic work: it persists, publishes the analyzer's state, tracks
 * decode lag, refreshes the detach verdict and starts clock checks. The plan gets its Tick event
 * at the end of either path. With a client in focus, the counters gathered since the last clearing
 * are first copied into a LiveSecond, then used for the lag records, and only then cleared, so
 * that order has to hold.
 */
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {

namespace {

// A sleep shorter than this is the tick's own jitter, not the computer sleeping.
constexpr double sleptAtLeast = 2.0;
// Lag in seconds above which the decoder counts as behind, and the spacing of its log lines.
constexpr double behindAbove = 1.0;
constexpr double behindLogEvery = 10.0;
// The eleventh entry of recentPositions pushes out the oldest.
constexpr std::size_t positionsKept = 10;

// The second's counters while a client is in focus.
LiveSecond secondOf(double now, const LiveSession::Runner::FrameOrder& frames, const SessionAnalyzer& analyzer,
                    std::size_t eventsSeen) {
    LiveSecond second;
    second.time = now;
    second.frames = frames.secondFrames;
    second.lag = frames.secondLag;
    second.late = frames.order.late;
    if (analyzer.client) {
        // The newest interval is still filling; the one before it is the last complete one.
        const auto intervals = analyzer.client->blockAcks().lastIntervals(2);
        // With fewer than two intervals none is complete yet, and blockAcks keeps its default.
        if (intervals.size() == 2) second.blockAcks = intervals.front().counts;
        const auto& events = analyzer.client->events();
        // Starts at the count already sent, so with 5 seen and 7 present only events 5 and 6 go
        // out.
        for (std::size_t i = eventsSeen; i < events.size(); ++i) second.events.push_back(events[i]);
    }
    // A radio without a drop figure gets no entry, which keeps "unknown" apart from a count of 0.
    for (const auto& [radio, stats] : analyzer.captureStats())
        if (stats.dropped) second.dropped[radio] = *stats.dropped;
    return second;
}

} // namespace

void LiveSession::Runner::tick(LivePlan& plan, LoopState& state) {
    const double slept = session.slept ? session.slept() : 0;
    if (slept >= sleptAtLeast) macSlept(slept, plan);
    persist();
    noteUnreadableLines();

    // Without a focus the tick ends here, leaving the frame and lag counters uncleared.
    if (!plan.focus) {
        updates.send(LiveUpdate::Snapshot{analyzer, metadata});
        step(LivePlan::Event::Tick{}, plan);
        return;
    }

    const double now = session.clock->now();
    updates.send(LiveUpdate::Second{secondOf(now, state.frames, analyzer, state.eventsSeen)});
    updates.send(LiveUpdate::Snapshot{analyzer, metadata});
    // Set only after secondOf has read the old count; otherwise the new events would be skipped.
    state.eventsSeen = analyzer.client ? analyzer.client->events().size() : 0;

    auto& lags = state.frames.secondLag;
    std::vector<std::string> behind;
    for (const Radio radio : {Radio::capA, Radio::capB})
        if (const auto lag = lags.find(radio); lag != lags.end() && lag->second > behindAbove)
            behind.push_back(decodeLagText(radio, lags));
    // Both radios share one line and one timer, so a lasting lag logs at most once in ten seconds.
    if (!behind.empty() && now - state.lastBehindLog >= behindLogEvery) {
        std::string line = "the decode is behind: ";
        for (std::size_t i = 0; i < behind.size(); ++i) line += (i ? ", " : "") + behind[i];
        Log::capture().noticePublic(std::move(line));
        state.lastBehindLog = now;
    }
    // Keeps the largest lag per radio in whole seconds: 2.7 records 2, a later 2.9 changes
    // nothing, and 3.1 raises it to 3.
    for (const auto& [radio, lag] : lags) {
        if (lag < behindAbove) continue;
        const double whole = std::floor(lag);
        if (!metadata.decodeLags) metadata.decodeLags.emplace();
        auto& recorded = *metadata.decodeLags;
        auto entry = std::find_if(recorded.begin(), recorded.end(),
                                  [radio = radio](const auto& known) { return known.radio == radio; });
        if (entry == recorded.end()) {
            recorded.push_back(SessionMetadata::DecodeLag{radio, whole});
        } else if (whole > entry->seconds) {
            entry->seconds = whole;
        }
    }
    state.frames.secondFrames.clear();
    lags.clear();

    if (away && metadata.detachments && away->index < metadata.detachments->size()) {
        const auto& detachment = (*metadata.detachments)[away->index];
        // A detachment still open runs up to now on the sensor's clock. The max keeps the end from
        // falling before the start: a start of 100 with now at 99.8 gives an empty span at 100.
        const double end = detachment.piEnd ? *detachment.piEnd
                                            : std::max(detachment.piStart, metadata.clock.sensorTime(now));
        analyzer.addAway(detachment.piStart, end);
    }

    auto reason = detachRefusal(plan);
    // An empty detachRefused means nothing was reported yet, so the first verdict is sent whatever
    // it is; after that only changes are.
    if (!detachRefused || *detachRefused != reason) {
        detachRefused = reason;
        updates.send(LiveUpdate::Detachable{reason});
    }
    arm(reason, plan);

    if (!away) {
        recentPositions.push_back(recorderPositions());
        if (recentPositions.size() > positionsKept) recentPositions.erase(recentPositions.begin());
        // Before any check the interval counts from the start of the focus: with an interval of 60
        // and a focus at 1000, the first check starts on the first tick at or after 1060.
        const double base = state.lastClockCheck.value_or(plan.focus->started);
        if (now - base >= session.options.clockInterval) {
            // Unawaited: the measurement comes back as a clock message, or not at all.
            // It gives up at the run's end, before the claim is given back.
            Reaper::shared().adopt(
                std::jthread([link = link, clock = session.clock, post = post, stop = ending.get_token()] {
                    // Works on captured copies and not on the runner. The reaper takes the thread
                    // because destroying a jthread here would join it and hold up the loop.
                    measureClock(link, clock, post, stop);
                }));
            // Counts from the launch, not the result, so a measurement that brings nothing back is
            // tried again only after a full interval.
            state.lastClockCheck = now;
        }
    }
    step(LivePlan::Event::Tick{}, plan);
}

} // namespace veltrane
