/*
 * Runs the Mist part of a live attempt: a background task follows the client's polls, and what it
 * finds is folded into the run's state. startMist sets up that state and starts followMist, which
 * takes poll updates in batches, adds AP, event and WLAN reads for the newest, and hands the
 * results through hop to takeSiteAPs, applyMist and finishMist. These folds share state_.mist and
 * drop what arrives once the attempt number differs or polling is over.
 */
#include "live/plan/run/LiveRun.hpp"

#include "host/SerialExecutor.hpp"
#include "live/plan/run/MistReads.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistError.hpp"
#include "mist/MistFailure.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistSite.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace veltrane {

void LiveRun::startMist(const SessionStart::Mist& start) {
    MistState mist(start.site, start.summary);
    mist.aps = start.aps;
    if (!start.aps.empty()) mist.series.mutate().siteRadios = MistSiteAPs::radioMACs(start.aps);
    if (!start.summary.mac) {
        mist.error = "Mist gives no MAC address for this client";
        state_.mist = std::move(mist);
        return;
    }
    mistWrittenAt_.reset();
    mistUnwritten_ = false;
    poller_ = std::make_shared<MistClientPoller>(start.client, start.site.id, *start.summary.mac, start.interval, 300,
                                                 900, start.afterStop, start.client->budget(), clock_);
    // The folds return early unless polling is set, so it has to be in state_ before the task can
    // deliver anything.
    mist.polling = true;
    mist.series.mutate().open = true;
    state_.mist = std::move(mist);
    std::set<MACAddress> own{*start.summary.mac, options_.client};
    if (options_.reference) own.insert(*options_.reference);
    // Assigning over a joinable jthread would request its stop and join it right here, so the
    // previous task goes to retire first.
    retire(mistTask_);
    mistTask_ = std::jthread(followMist, std::weak_ptr<LiveRun>(weak_from_this()), executor_, start, poller_,
                             std::move(own), clock_, attempt_);
}

void LiveRun::followMist(std::stop_token stop, std::weak_ptr<LiveRun> weak, std::shared_ptr<SerialExecutor> executor,
                         SessionStart::Mist mist, std::shared_ptr<MistClientPoller> poller, std::set<MACAddress> own,
                         std::shared_ptr<const MacClock> clock, std::int64_t attempt) {
    const auto& client = *mist.client;
    const auto& site = mist.site.id;
    if (mist.aps.empty()) {
        std::optional<std::vector<MistDeviceStats>> aps;
        try {
            aps = MistSiteAPs::load(site, client, stop);
        } catch (...) {
        }
        if (aps) {
            if (stop.stop_requested()) return;
            // The lambda borrows this task's locals, as the later ones do, so hop must be done
            // with it before returning. A false result ends the task.
            if (!hop(weak, *executor, [&](LiveRun& run) { run.takeSiteAPs(std::move(*aps), attempt); })) return;
        }
    }

    // Subtracting minus infinity gives plus infinity, so the first checks against 55 and 120 s
    // pass at any clock value.
    constexpr double never = -std::numeric_limits<double>::infinity();
    MistReads reads(client, site, stop);
    // The latest statistics of the current AP: a failed read leaves them standing, a change of AP
    // clears them.
    std::optional<MistDeviceStats> kept;
    MistRadioClientsTracker counters;
    const double loopStart = clock->now();
    std::optional<std::string> previousAP, previousSSID, previousWLAN;
    double lastAPRead = never;
    double lastEventsRead = never;
    bool wlanRead = false;
    bool refused = false;

    auto updates = poller->updates();
    for (;;) {
        // The polls that came while this task read the APs are folded at once, and only the newest
        // makes the reads: slow AP reads hold the task back by one round, never by a growing queue.
        std::vector<MistClientUpdate> batch;
        try {
            batch = updates.receiveAll(stop);
        } catch (...) {
        }
        if (batch.empty()) break;
        bool newAP = false;
        for (std::size_t i = 0; i + 1 < batch.size(); ++i) {
            auto& older = batch[i];
            refused = refused || MistClientPoller::endsPolling(older.error);
            // newAP lets the newest poll's round search events for an AP that only an older poll
            // named. What later rounds need is copied here, before the update is moved into
            // applyMist.
            if (older.stats && older.stats->apMAC && reads.noteAP(*older.stats->apMAC, older.polledAt)) newAP = true;
            if (older.stats && older.stats->ssid) previousSSID = older.stats->ssid;
            if (older.stats && older.stats->wlanID) previousWLAN = older.stats->wlanID;
            if (stop.stop_requested()) return;
            if (!hop(weak, *executor, [&](LiveRun& run) {
                    run.applyMist(std::move(older), std::nullopt, std::nullopt, std::nullopt, std::nullopt, attempt);
                }))
                return;
        }
        std::optional<MistClientUpdate> update = std::move(batch.back());
        // A rate limit, a spent budget or a refused token: no further call this round, and after a
        // refused token none at the end either.
        if (MistClientPoller::endsPolling(update->error) || MistClientPoller::holdsCalls(update->error)) {
            refused = refused || MistClientPoller::endsPolling(update->error);
            if (stop.stop_requested()) return;
            if (!hop(weak, *executor, [&](LiveRun& run) {
                    run.applyMist(std::move(*update), std::nullopt, std::nullopt, std::nullopt, std::nullopt, attempt);
                }))
                return;
            continue;
        }
        const auto& stats = update->stats;
        std::optional<MistRadioClients> others;
        std::optional<std::vector<MistAPEvent>> events;
        std::optional<MistWLANSettings> wlan;

        if (stats && stats->apID) {
            const bool otherAP = !previousAP || *previousAP != *stats->apID;
            // An AP is read when its ID changes or more than 55 s have passed: polls at 0, 30 and
            // 60 s on one AP read it at 0 and 60.
            if (otherAP || update->polledAt - lastAPRead > 55) {
                // Otherwise a failed read would pass off the old AP's radios as the new one's.
                if (otherAP) kept.reset();
                std::optional<std::vector<MistClientStats>> list;
                {
                    // The client list is fetched beside the statistics. The jthread joins at the
                    // end of this block, so list is complete before it is tested.
                    std::jthread clients([&] { list = reads.readAPClients(*stats->apID, stats->band); });
                    if (auto read = reads.readAPStats(*stats->apID)) kept = std::move(read);
                }
                // readAPClients gives no list without a band, so a list here means stats->band
                // holds a value.
                if (list) {
                    auto excluding = own;
                    // referenceAddresses_ belongs to the run and is read on its executor. If the
                    // hop fails, the set holds the task's own addresses alone.
                    hop(weak, *executor, [&](LiveRun& run) {
                        excluding.insert(run.referenceAddresses_.begin(), run.referenceAddresses_.end());
                    });
                    const auto apMAC = stats->apMAC ? stats->apMAC : kept ? kept->mac : std::nullopt;
                    std::optional<std::int64_t> channel;
                    if (kept)
                        if (const auto* radio = kept->radio(*stats->band)) channel = radio->channel;
                    others = MistRadioClients::fromDeviceClients(*list, apMAC, *stats->band, channel, clock->now(),
                                                                 excluding, counters);
                }
                // Noted even when the reads failed, so a failing AP is not asked again at the very
                // next poll but after the 55 s.
                lastAPRead = update->polledAt;
                previousAP = stats->apID;
            }
        }

        bool readEvents = newAP;
        // noteAP runs even when newAP is already set, since it also renews the time the AP was
        // last named. With no new AP and the last search at 0, a poll at 100 does not search and
        // one at 130 does.
        if (stats && stats->apMAC && reads.noteAP(*stats->apMAC, update->polledAt))
            readEvents = true;
        else if (reads.following() && update->polledAt - lastEventsRead > 120)
            readEvents = true;
        if (readEvents) {
            events = reads.readAPEvents(clock->now(), loopStart - 3600);
            lastEventsRead = update->polledAt;
        }

        if (stats && stats->ssid) previousSSID = stats->ssid;
        if (stats && stats->wlanID) previousWLAN = stats->wlanID;
        // Read once in the loop, as soon as an SSID is known. wlanRead is set even if the read
        // fails; the second read comes after the loop.
        if (previousSSID && !wlanRead) {
            const auto apID = stats && stats->apID ? stats->apID : previousAP;
            wlan = reads.readWLAN(*previousSSID, apID, previousWLAN, clock->now());
            wlanRead = true;
        }

        if (stop.stop_requested()) return;
        if (!hop(weak, *executor, [&](LiveRun& run) {
                // The move leaves what stats refers to moved from, so nothing may use stats past
                // this point. kept is copied because later rounds need it.
                run.applyMist(std::move(*update), kept, std::move(others), std::move(events), std::move(wlan),
                              attempt);
            }))
            return;
    }

    if (stop.stop_requested()) return;
    std::vector<MistAPEvent> lastEvents;
    if (!refused && reads.following()) lastEvents = reads.readAPEvents(clock->now(), loopStart - 3600);
    std::optional<MistWLANSettings> lastWLAN;
    if (!refused && wlanRead && previousSSID) lastWLAN = reads.readWLAN(*previousSSID, previousAP, previousWLAN, clock->now());
    if (stop.stop_requested()) return;
    const bool cutOff = poller->stopped()->cutOff();
    hop(weak, *executor,
        [&](LiveRun& run) { run.finishMist(std::move(lastEvents), std::move(lastWLAN), cutOff, attempt); });
}

// ---- folding what the task read ----

// A Mist part closed already (cut off, or its attempt failed) takes nothing more from its task.
void LiveRun::takeSiteAPs(std::vector<MistDeviceStats> aps, std::int64_t attempt) {
    // The attempt number turns away a task of an earlier attempt that is still delivering after a
    // restart.
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    auto& mist = *state_.mist;
    mist.series.mutate().siteRadios = MistSiteAPs::radioMACs(aps);
    mist.aps = std::move(aps);
    writeMistFile();
}

void LiveRun::applyMist(MistClientUpdate update, std::optional<MistDeviceStats> apStats,
                        std::optional<MistRadioClients> others, std::optional<std::vector<MistAPEvent>> apEvents,
                        std::optional<MistWLANSettings> wlan, std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    // The copy shares the APs, the events and the series with the published state; each is given
    // a box of its own only when this poll changes it, so that the store sees the others unchanged
    // at a glance.
    MistState mist = *state_.mist;
    if (!update.events.empty()) {
        auto events = *mist.events;
        events.insert(events.end(), update.events.begin(), update.events.end());
        mist.events = MistState::orderedEvents(std::move(events));
    }
    mist.setUpdate(update);
    mist.error = update.error ? std::optional<std::string>(update.error->what()) : std::nullopt;
    if (apStats) mist.ap = *apStats;

    // Stays null unless this poll brought statistics and both band and AP are known. It points
    // into mist.ap, so the sample is built before mist is moved.
    const MistRadioStats* radio = nullptr;
    if (update.stats && mist.stats() && mist.stats()->band && mist.ap) radio = mist.ap->radio(*mist.stats()->band);
    MistSample sample(update, radio, mist.ap ? mist.ap->lastSeen : std::nullopt);

    // Changed on a copy and compared below: if nothing differs, mist keeps the box it shares with
    // the published state.
    MistSeries series = *mist.series;
    series.notePoll(update.error, update.polledAt);
    if (apStats) series.addAPRead(*apStats, update.stats ? update.stats->bssid : std::nullopt, update.polledAt);
    if (others) series.addRadioClients(std::move(*others));
    if (wlan) series.addWLANRead(std::move(*wlan));
    if (apEvents) series.addAPEvents(*apEvents);
    if (sample.hasReadings() || !update.events.empty()) series.samples.push_back(std::move(sample));

    const bool changed = series != *mist.series;
    if (changed) mist.series = std::move(series);
    state_.mist = std::move(mist);
    postMistLocation();
    if (changed || mistUnwritten_) writeMistFileAtPace();
    publish(Event::Mist{std::move(update)});
    judgeIfNeeded();
}

// Closes the Mist part: adds the closing reads, then clears polling, so the guard turns away a
// second call and later folds until startMist sets it again.
void LiveRun::finishMist(std::vector<MistAPEvent> apEvents, std::optional<MistWLANSettings> wlan, bool cutOff,
                         std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    auto& mist = *state_.mist;
    auto& series = mist.series.mutate();
    series.addAPEvents(apEvents);
    if (wlan) series.addWLANRead(std::move(*wlan));
    mist.polling = false;
    series.open.reset();
    // A refused token ended the polling: its run of failures ends with it.
    if (series.failures && !series.failures->empty() && !series.failures->back().to
        && series.failures->back().kind == MistFailure::Kind::tokenRefused)
        series.failures->back().to = clock_->now();
    if (cutOff) series.cutOff = clock_->now();
    // polling and open are settled first, so the file, the published state and the judging see the
    // closed part.
    writeMistFile();
    publish(std::nullopt);
    judgeIfNeeded();
    finishIfDone();
}

} // namespace veltrane
