#include "session/replay/ReplayPlayer.hpp"

#include <limits>

namespace veltrane {

static constexpr double awayGap = 60;

ReplayPlayer::ReplayPlayer(std::shared_ptr<const ReplayRecording> recording, std::optional<std::set<MACAddress>> client,
                           std::optional<std::set<MACAddress>> reference, const EngineConfiguration& configuration)
    : recording_(std::move(recording)), analyzer_(client, std::move(reference), configuration) {
    analyzer_.sourceLimits = recording_->sourceLimits;
    analyzer_.place = recording_->place;
    analyzer_.groupDataCaptured = recording_->groupDataCaptured;
    analyzer_.shortfall = recording_->shortfall;
    awaySpans = recording_->awaySpans(client, awayGap);
}

bool ReplayPlayer::passes(double time, double bound, Bound kind) {
    switch (kind) {
    case Bound::before: return time < bound;
    case Bound::atOrBefore: return time <= bound;
    case Bound::none: return true;
    }
    return false;
}

bool ReplayPlayer::atEnd() const {
    return nextFrame == recording_->frames.size() && nextStatus == recording_->statuses.size();
}

void ReplayPlayer::feedStatuses(double bound, Bound kind) {
    // Statuses at a frame's time go before it, so even the per-frame bound is inclusive here.
    const auto& statuses = recording_->statuses;
    while (nextStatus < statuses.size()) {
        const auto& status = statuses[nextStatus];
        if (!passes(status.time.value_or(-std::numeric_limits<double>::infinity()), bound, kind)) break;
        analyzer_.addStatus(status.status, status.radio, status.run);
        ++nextStatus;
    }
}

void ReplayPlayer::feedSearches(double bound, Bound kind) {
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

void ReplayPlayer::feedSleeps(double bound, Bound kind) {
    const auto& sleeps = recording_->sleeps;
    for (; sleepsNoted < sleeps.size() && passes(sleeps[sleepsNoted].end, bound, kind); ++sleepsNoted)
        analyzer_.addSleep(sleeps[sleepsNoted].start, sleeps[sleepsNoted].end);
}

void ReplayPlayer::feedAway(double bound, Bound kind) {
    for (; awayNoted < awaySpans.size() && passes(awaySpans[awayNoted].end, bound, kind); ++awayNoted)
        analyzer_.addAway(awaySpans[awayNoted].start, awaySpans[awayNoted].end);
}

void ReplayPlayer::feedDeaf(double bound, Bound kind) {
    const auto& deaf = recording_->deaf;
    for (; deafNoted < deaf.size() && passes(deaf[deafNoted].window.end, bound, kind); ++deafNoted) {
        const auto& stretch = deaf[deafNoted];
        analyzer_.addDeaf(stretch.radio, stretch.serving, stretch.window.start, stretch.window.end);
    }
}

void ReplayPlayer::feedReferenceAddresses(double bound, Bound kind) {
    const auto& addresses = recording_->referenceAddresses;
    if (addressesTaken >= addresses.size() || !passes(addresses[addressesTaken].pi, bound, kind)) return;
    // Addresses of a reference device that the analyzer does not follow would be taken by another.
    const auto& started = recording_->referenceStarted;
    const bool allowed =
        !started || (analyzer_.reference && analyzer_.reference->clientAddresses().contains(*started));
    for (; addressesTaken < addresses.size() && passes(addresses[addressesTaken].pi, bound, kind); ++addressesTaken)
        if (allowed && analyzer_.reference) analyzer_.addReferenceAddress(addresses[addressesTaken].address);
}

void ReplayPlayer::play(double t) {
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

void ReplayPlayer::finish() {
    if (const auto end = recording_->end()) play(*end);
    feedStatuses(0, Bound::none);
    feedSearches(0, Bound::none);
    feedSleeps(0, Bound::none);
    feedAway(0, Bound::none);
    feedDeaf(0, Bound::none);
    feedReferenceAddresses(0, Bound::none);
}

} // namespace veltrane
