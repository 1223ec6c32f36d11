#include "live/plan/run/LiveRun.hpp"

#include "host/SerialExecutor.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistSite.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace veltrane {
namespace {

// The reads the Mist task makes beside the poller's. Every one fails softly: a failed read gives
// nothing, and the poller's own failures reach the Mist state through its updates.
class MistReads {
public:
    MistReads(const MistClient& client, std::string site, std::stop_token stop)
        : client_(client), site_(std::move(site)), stop_(std::move(stop)) {}

    // The APs the client's statistics named, in order of first sight.
    std::vector<MACAddress> seen;

    // The events of every seen AP at once; an AP read before reaches back 900 s before its last
    // read, so a long session does not fetch its whole history again and again.
    std::vector<MistAPEvent> readAPEvents(double now, double defaultStart) {
        std::vector<std::pair<MACAddress, double>> starts;
        for (const auto& ap : seen) {
            const auto from = eventsFrom_.find(ap);
            starts.emplace_back(ap, from == eventsFrom_.end() ? defaultStart : from->second);
        }
        for (const auto& ap : seen) eventsFrom_[ap] = std::max(defaultStart, now - 900);
        std::mutex mutex;
        std::vector<MistAPEvent> events;
        {
            std::vector<std::jthread> children;
            children.reserve(starts.size());
            for (const auto& [ap, start] : starts)
                children.emplace_back([&, ap = ap, start = start] {
                    std::vector<MistAPEvent> read;
                    try {
                        read = client_.apEvents(site_, ap, start, now, stop_);
                    } catch (...) {
                        return;
                    }
                    std::lock_guard lock(mutex);
                    events.insert(events.end(), std::make_move_iterator(read.begin()),
                                  std::make_move_iterator(read.end()));
                });
        }
        return events;
    }

    std::optional<MistDeviceStats> readAPStats(const std::string& apID) const {
        try {
            return client_.deviceStats(site_, apID, stop_);
        } catch (...) {
            return std::nullopt;
        }
    }

    // Only for a client whose band is known: without it the other clients cannot be told apart.
    std::optional<std::vector<MistClientStats>> readAPClients(const std::string& apID,
                                                              const std::optional<std::string>& band) const {
        if (!band) return std::nullopt;
        try {
            return client_.deviceClients(site_, apID, stop_);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::optional<MistWLANSettings> readWLAN(const std::string& ssid, const std::optional<std::string>& apID,
                                             const std::optional<std::string>& wlanID, double now) const {
        try {
            return MistWLANSettings::load(client_, site_, ssid, apID, wlanID, now, stop_);
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    const MistClient& client_;
    const std::string site_;
    const std::stop_token stop_;
    std::map<MACAddress, double> eventsFrom_;
};

} // namespace

void LiveRun::startMist(const SessionStart::Mist& start) {
    MistState mist(start.site, start.summary);
    mist.aps = start.aps;
    if (!start.aps.empty()) mist.series.siteRadios = MistSiteAPs::radioMACs(start.aps);
    if (!start.summary.mac) {
        mist.error = "Mist gives no MAC address for this client";
        state_.mist = std::move(mist);
        return;
    }
    poller_ = std::make_shared<MistClientPoller>(start.client, start.site.id, *start.summary.mac, start.interval, 300,
                                                 900, start.afterStop, start.client->budget(), clock_);
    mist.polling = true;
    mist.series.open = true;
    state_.mist = std::move(mist);
    std::set<MACAddress> own{*start.summary.mac, options_.client};
    if (options_.reference) own.insert(*options_.reference);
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
            if (!hop(weak, *executor, [&](LiveRun& run) { run.takeSiteAPs(std::move(*aps), attempt); })) return;
        }
    }

    constexpr double never = -std::numeric_limits<double>::infinity();
    MistReads reads(client, site, stop);
    std::optional<MistDeviceStats> kept;
    MistRadioClientsTracker counters;
    const double loopStart = clock->now();
    std::optional<std::string> previousAP, previousSSID, previousWLAN;
    double lastAPRead = never;
    double lastEventsRead = never;
    bool wlanRead = false;

    auto updates = poller->updates();
    for (;;) {
        std::optional<MistClientUpdate> update;
        try {
            update = updates.receive(stop);
        } catch (...) {
        }
        if (!update) break;
        const auto& stats = update->stats;
        std::optional<MistRadioClients> others;
        std::optional<std::vector<MistAPEvent>> events;
        std::optional<MistWLANSettings> wlan;

        if (stats && stats->apID) {
            const bool otherAP = !previousAP || *previousAP != *stats->apID;
            if (otherAP || update->polledAt - lastAPRead > 55) {
                if (otherAP) kept.reset();
                std::optional<std::vector<MistClientStats>> list;
                {
                    std::jthread clients([&] { list = reads.readAPClients(*stats->apID, stats->band); });
                    if (auto read = reads.readAPStats(*stats->apID)) kept = std::move(read);
                }
                if (list) {
                    auto excluding = own;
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
                lastAPRead = update->polledAt;
                previousAP = stats->apID;
            }
        }

        bool readEvents = false;
        if (stats && stats->apMAC
            && std::find(reads.seen.begin(), reads.seen.end(), *stats->apMAC) == reads.seen.end()) {
            reads.seen.push_back(*stats->apMAC);
            readEvents = true;
        } else if (!reads.seen.empty() && update->polledAt - lastEventsRead > 120) {
            readEvents = true;
        }
        if (readEvents) {
            events = reads.readAPEvents(clock->now(), loopStart - 3600);
            lastEventsRead = update->polledAt;
        }

        if (stats && stats->ssid) previousSSID = stats->ssid;
        if (stats && stats->wlanID) previousWLAN = stats->wlanID;
        if (previousSSID && !wlanRead) {
            const auto apID = stats && stats->apID ? stats->apID : previousAP;
            wlan = reads.readWLAN(*previousSSID, apID, previousWLAN, clock->now());
            wlanRead = true;
        }

        if (stop.stop_requested()) return;
        if (!hop(weak, *executor, [&](LiveRun& run) {
                run.applyMist(std::move(*update), kept, std::move(others), std::move(events), std::move(wlan),
                              attempt);
            }))
            return;
    }

    if (stop.stop_requested()) return;
    std::vector<MistAPEvent> lastEvents;
    if (!reads.seen.empty()) lastEvents = reads.readAPEvents(clock->now(), loopStart - 3600);
    std::optional<MistWLANSettings> lastWLAN;
    if (wlanRead && previousSSID) lastWLAN = reads.readWLAN(*previousSSID, previousAP, previousWLAN, clock->now());
    if (stop.stop_requested()) return;
    const bool cutOff = poller->stopped()->cutOff();
    hop(weak, *executor,
        [&](LiveRun& run) { run.finishMist(std::move(lastEvents), std::move(lastWLAN), cutOff, attempt); });
}

// ---- folding what the task read ----

// A Mist part closed already (cut off, or its attempt failed) takes nothing more from its task.
void LiveRun::takeSiteAPs(std::vector<MistDeviceStats> aps, std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    auto& mist = *state_.mist;
    mist.series.siteRadios = MistSiteAPs::radioMACs(aps);
    mist.aps = std::move(aps);
    writeMistFile();
}

void LiveRun::applyMist(MistClientUpdate update, std::optional<MistDeviceStats> apStats,
                        std::optional<MistRadioClients> others, std::optional<std::vector<MistAPEvent>> apEvents,
                        std::optional<MistWLANSettings> wlan, std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    MistState mist = *state_.mist;
    auto events = std::move(mist.events);
    events.insert(events.end(), update.events.begin(), update.events.end());
    mist.setUpdate(update);
    mist.events = MistState::orderedEvents(std::move(events));
    mist.error = update.error ? std::optional<std::string>(update.error->what()) : std::nullopt;
    if (apStats) mist.ap = *apStats;

    const MistRadioStats* radio = nullptr;
    if (update.stats && mist.stats() && mist.stats()->band && mist.ap) radio = mist.ap->radio(*mist.stats()->band);
    MistSample sample(update, radio, mist.ap ? mist.ap->lastSeen : std::nullopt);

    auto& series = mist.series;
    series.notePoll(update.error, update.polledAt);
    if (apStats) series.addAPRead(*apStats, update.stats ? update.stats->bssid : std::nullopt, update.polledAt);
    if (others) series.addRadioClients(std::move(*others));
    if (wlan) series.addWLANRead(std::move(*wlan));
    if (apEvents) series.addAPEvents(*apEvents);
    if (sample.hasReadings() || !update.events.empty()) series.samples.push_back(std::move(sample));

    const bool changed = series != state_.mist->series;
    state_.mist = std::move(mist);
    postMistLocation();
    if (changed) writeMistFile();
    publish(Event::Mist{std::move(update)});
    judgeIfNeeded();
}

void LiveRun::finishMist(std::vector<MistAPEvent> apEvents, std::optional<MistWLANSettings> wlan, bool cutOff,
                         std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.mist || !state_.mist->polling) return;
    auto& mist = *state_.mist;
    mist.series.addAPEvents(apEvents);
    if (wlan) mist.series.addWLANRead(std::move(*wlan));
    mist.polling = false;
    mist.series.open.reset();
    if (cutOff) mist.series.cutOff = clock_->now();
    writeMistFile();
    publish(std::nullopt);
    judgeIfNeeded();
    finishIfDone();
}

} // namespace veltrane
