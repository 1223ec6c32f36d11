#pragma once

// Feeds a fresh analyzer with a recording, forward in time, exactly as the live session fed its
// own: at equal times, statuses and deaf stretches that end at a frame's time go before the frame;
// searches, sleeps, away spans and reference addresses at that time after it; survey scans only at
// the end of each play. A player only moves forward; copies share the recording.
//
// The analyzer is a parameter so that tests can watch the exact sequence of calls; the one the
// application plays into is the session analyzer (ReplayPlayer).

#include "session/replay/ReplayRecording.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

template <typename Analyzer>
class BasicReplayPlayer {
public:
    // The client and reference sets are what the analyzer follows.
    BasicReplayPlayer(std::shared_ptr<const ReplayRecording> recording, std::optional<std::set<MACAddress>> client,
                 std::optional<std::set<MACAddress>> reference,
                 const EngineConfiguration& configuration = EngineConfiguration::defaults());

    // Feeds everything up to `t` (sensor clock); an earlier `t` than before feeds nothing new.
    void play(double t);
    // Feeds the rest of the recording except survey scans after its last frame.
    void finish();
    bool atEnd() const;

    const ReplayRecording& recording() const { return *recording_; }
    const std::shared_ptr<const ReplayRecording>& sharedRecording() const { return recording_; }
    const Analyzer& analyzer() const { return analyzer_; }
    Analyzer& analyzer() { return analyzer_; }
    std::optional<double> time() const { return time_; }

    std::size_t nextFrame = 0;
    std::size_t nextStatus = 0;
    std::size_t searchesStarted = 0;
    std::set<std::size_t> searchesFound;
    std::size_t sleepsNoted = 0;
    std::vector<TimeWindow> awaySpans; ///< by end, derived with a gap of 60 s
    std::size_t awayNoted = 0;
    std::size_t deafNoted = 0;
    std::size_t surveyNoted = 0;
    std::size_t addressesTaken = 0;

private:
    enum class Bound { before, atOrBefore, none };
    static bool passes(double time, double bound, Bound kind);

    void feedStatuses(double bound, Bound kind);
    void feedSearches(double bound, Bound kind);
    void feedSleeps(double bound, Bound kind);
    void feedAway(double bound, Bound kind);
    void feedDeaf(double bound, Bound kind);
    void feedReferenceAddresses(double bound, Bound kind);

    std::shared_ptr<const ReplayRecording> recording_;
    Analyzer analyzer_;
    std::optional<double> time_;
    std::set<std::pair<double, std::size_t>> pendingFinds_; ///< (found, index) of started, unfound searches
};

inline constexpr double replayAwayGap = 60; ///< seconds without the client that make an away span

template <typename Analyzer>
BasicReplayPlayer<Analyzer>::BasicReplayPlayer(std::shared_ptr<const ReplayRecording> recording, std::optional<std::set<MACAddress>> client,
                           std::optional<std::set<MACAddress>> reference, const EngineConfiguration& configuration)
    : recording_(std::move(recording)), analyzer_(client, std::move(reference), configuration) {
    analyzer_.sourceLimits = recording_->sourceLimits;
    analyzer_.place = recording_->place;
    analyzer_.groupDataCaptured = recording_->groupDataCaptured;
    analyzer_.shortfall = recording_->shortfall;
    awaySpans = recording_->awaySpans(client, replayAwayGap);
}

template <typename Analyzer>
bool BasicReplayPlayer<Analyzer>::passes(double time, double bound, Bound kind) {
    switch (kind) {
    case Bound::before: return time < bound;
    case Bound::atOrBefore: return time <= bound;
    case Bound::none: return true;
    }
    return false;
}

template <typename Analyzer>
bool BasicReplayPlayer<Analyzer>::atEnd() const {
    return nextFrame == recording_->frames.size() && nextStatus == recording_->statuses.size();
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedStatuses(double bound, Bound kind) {
    // Statuses at a frame's time go before it, so even the per-frame bound is inclusive here.
    const auto& statuses = recording_->statuses;
    while (nextStatus < statuses.size()) {
        const auto& status = statuses[nextStatus];
        if (!passes(status.time.value_or(-std::numeric_limits<double>::infinity()), bound, kind)) break;
        analyzer_.addStatus(status.status, status.radio, status.run);
        ++nextStatus;
    }
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedSearches(double bound, Bound kind) {
    const auto& searches = recording_->searches;
    for (;;) {
        const auto* start = searchesStarted < searches.size() ? &searches[searchesStarted] : nullptr;
        const auto pending = pendingFinds_.empty() ? nullptr : &*pendingFinds_.begin();
        if (start && passes(start->started, bound, kind) && (!pending || start->started <= pending->first)) {
            // Started first without its find; the find, fed later as stored, replaces it.
            auto started = *start;
            started.found.reset();
            started.bssid.reset();
            analyzer_.addSearch(started);
            if (start->found) pendingFinds_.emplace(*start->found, searchesStarted);
            ++searchesStarted;
        } else if (pending && passes(pending->first, bound, kind)) {
            const auto index = pending->second;
            pendingFinds_.erase(pendingFinds_.begin());
            analyzer_.addSearch(searches[index]);
            searchesFound.insert(index);
        } else {
            return;
        }
    }
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedSleeps(double bound, Bound kind) {
    const auto& sleeps = recording_->sleeps;
    for (; sleepsNoted < sleeps.size() && passes(sleeps[sleepsNoted].end, bound, kind); ++sleepsNoted)
        analyzer_.addSleep(sleeps[sleepsNoted].start, sleeps[sleepsNoted].end);
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedAway(double bound, Bound kind) {
    for (; awayNoted < awaySpans.size() && passes(awaySpans[awayNoted].end, bound, kind); ++awayNoted)
        analyzer_.addAway(awaySpans[awayNoted].start, awaySpans[awayNoted].end);
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedDeaf(double bound, Bound kind) {
    const auto& deaf = recording_->deaf;
    for (; deafNoted < deaf.size() && passes(deaf[deafNoted].window.end, bound, kind); ++deafNoted) {
        const auto& stretch = deaf[deafNoted];
        analyzer_.addDeaf(stretch.radio, stretch.serving, stretch.window.start, stretch.window.end);
    }
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::feedReferenceAddresses(double bound, Bound kind) {
    const auto& addresses = recording_->referenceAddresses;
    if (addressesTaken >= addresses.size() || !passes(addresses[addressesTaken].pi, bound, kind)) return;
    // Addresses of a reference device that the analyzer does not follow would be taken by another.
    const auto& started = recording_->referenceStarted;
    const bool allowed =
        !started || (analyzer_.reference && analyzer_.reference->clientAddresses().contains(*started));
    for (; addressesTaken < addresses.size() && passes(addresses[addressesTaken].pi, bound, kind); ++addressesTaken)
        if (allowed && analyzer_.reference) analyzer_.addReferenceAddress(addresses[addressesTaken].address);
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::play(double t) {
    const auto& frames = recording_->frames;
    while (nextFrame < frames.size() && frames[nextFrame].frame.time <= t) {
        const auto& next = frames[nextFrame];
        const double ft = next.frame.time;
        feedStatuses(ft, Bound::atOrBefore);
        feedSearches(ft, Bound::before);
        feedSleeps(ft, Bound::before);
        feedAway(ft, Bound::before);
        feedDeaf(ft, Bound::atOrBefore);
        feedReferenceAddresses(ft, Bound::before);
        analyzer_.add(next.frame, next.radio);
        ++nextFrame;
    }
    feedStatuses(t, Bound::atOrBefore);
    feedSearches(t, Bound::atOrBefore);
    feedSleeps(t, Bound::atOrBefore);
    feedAway(t, Bound::atOrBefore);
    feedDeaf(t, Bound::atOrBefore);
    const auto& survey = recording_->survey;
    for (; surveyNoted < survey.size() && survey[surveyNoted].time <= t; ++surveyNoted)
        analyzer_.addSurveyScan(survey[surveyNoted]);
    feedReferenceAddresses(t, Bound::atOrBefore);
    time_ = std::max(time_.value_or(t), t);
}

template <typename Analyzer>
void BasicReplayPlayer<Analyzer>::finish() {
    if (const auto end = recording_->end()) play(*end);
    feedStatuses(0, Bound::none);
    feedSearches(0, Bound::none);
    feedSleeps(0, Bound::none);
    feedAway(0, Bound::none);
    feedDeaf(0, Bound::none);
    feedReferenceAddresses(0, Bound::none);
}


using ReplayPlayer = BasicReplayPlayer<SessionAnalyzer>;
extern template class BasicReplayPlayer<SessionAnalyzer>;

} // namespace veltrane
