#include "mist/MistClientPoller.hpp"

#include "decode/pipeline/TiedTask.hpp"
#include "host/Error.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace veltrane {

static std::optional<double> ratio(const MistCounterDeltas& deltas, MistCounter retries, MistCounter packets) {
    const auto r = deltas.values.find(retries);
    const auto p = deltas.values.find(packets);
    if (r == deltas.values.end() || p == deltas.values.end() || p->second <= 0) return std::nullopt;
    return static_cast<double>(r->second) / static_cast<double>(p->second);
}

std::optional<double> MistCounterDeltas::txRetryRatio() const {
    return ratio(*this, MistCounter::txRetries, MistCounter::txPackets);
}

std::optional<double> MistCounterDeltas::rxRetryRatio() const {
    return ratio(*this, MistCounter::rxRetries, MistCounter::rxPackets);
}

template <class T>
static bool knownAndDifferent(const std::optional<T>& a, const std::optional<T>& b) {
    return a && b && *a != *b;
}

std::optional<MistCounterDeltas> MistCounterTracker::update(const MistClientStats& stats, double time) {
    if (previous && stats.lastSeen && previous->lastSeen && *stats.lastSeen == *previous->lastSeen) return std::nullopt;
    Snapshot current{stats.counters(), stats.lastSeen.value_or(time), stats.lastSeen, stats.assocTime, stats.apMAC,
                     stats.bssid};
    auto before = std::exchange(previous, current);
    if (!before) return std::nullopt;
    // Two far-apart readings (a garbled answer) can differ by more than a double holds: no span,
    // so nothing to count over.
    const double interval = current.time - before->time;
    if (!std::isfinite(interval)) return std::nullopt;

    bool reset = knownAndDifferent(current.assocTime, before->assocTime) || knownAndDifferent(current.ap, before->ap)
        || knownAndDifferent(current.bssid, before->bssid);
    if (!reset) {
        for (const auto& [counter, value] : current.values) {
            const auto earlier = before->values.find(counter);
            if (earlier != before->values.end() && value < earlier->second) reset = true;
        }
    }
    MistCounterDeltas deltas;
    deltas.interval = interval;
    for (const auto counter : allMistCounters) {
        const auto now = current.values.find(counter);
        const auto earlier = before->values.find(counter);
        if (now == current.values.end() || earlier == before->values.end()) continue;
        if (reset) {
            deltas.values[counter] = now->second;
            deltas.reset.insert(counter);
        } else {
            // Not smaller than before here, so the difference does not overflow unless the earlier
            // value was negative; Mist's counters never are, but a garbled answer may be.
            std::int64_t growth = 0;
            if (__builtin_sub_overflow(now->second, earlier->second, &growth)) growth = INT64_MAX;
            deltas.values[counter] = growth;
        }
    }
    return deltas;
}

void MistClientPoller::StopTime::stop(double time) {
    std::shared_ptr<std::stop_source> sleep;
    {
        std::lock_guard lock(mutex_);
        if (time_) return;
        time_ = time;
        sleep = sleep_;
    }
    if (sleep) sleep->request_stop();
}

bool MistClientPoller::StopTime::cutOff() const {
    std::lock_guard lock(mutex_);
    return cutOff_;
}

std::optional<double> MistClientPoller::StopTime::time() const {
    std::lock_guard lock(mutex_);
    return time_;
}

struct MistClientPoller::PollState {
    double start = 0;
    MistCounterTracker counters;
    std::optional<double> lastSeen;
    std::vector<double> refreshIntervals;
    std::set<std::string> seenEvents;
    // The time of the last event read that succeeded. The read window moves on only after one: an
    // outage, however long, costs no stretch of events; until the first success every read reaches
    // back to the look-back before the session.
    std::optional<double> lastEventsRead;
};

MistClientPoller::MistClientPoller(std::shared_ptr<const MistClient> client, std::string site, MACAddress mac,
                                   double interval, double lookback, double eventWindow, AfterStop afterStop,
                                   std::shared_ptr<MistRateBudget> budget, std::shared_ptr<const MacClock> clock)
    : client_(std::move(client)), site_(std::move(site)), mac_(mac), interval_(interval), lookback_(lookback),
      eventWindow_(eventWindow), afterStop_(afterStop), budget_(budget ? std::move(budget) : client_->budget()),
      clock_(std::move(clock)) {}

Channel<MistClientUpdate> MistClientPoller::updates() const {
    Channel<MistClientUpdate> channel;
    // The run holds a copy of the poller, so the stream outlives the poller it came from.
    pipeline::startTiedTask(channel, [poller = *this, out = channel.sender()](std::stop_token stop) {
        poller.run(stop, out);
    });
    return channel;
}

bool MistClientPoller::endsPolling(const std::optional<MistError>& error) {
    if (!error) return false;
    switch (error->kind()) {
    case MistError::Kind::notAnAPIURL:
    case MistError::Kind::notAPortalURL:
    case MistError::Kind::invalidOrgID:
    case MistError::Kind::noToken:
    case MistError::Kind::forbidden:
    case MistError::Kind::missingOrgID:
    case MistError::Kind::unauthorized: return true;
    default: return false;
    }
}

bool MistClientPoller::holdsCalls(const std::optional<MistError>& error) {
    return error && (error->kind() == MistError::Kind::rateLimited || error->kind() == MistError::Kind::budgetExhausted);
}

// The failure as a MistError; a cancellation is thrown on, ending the run.
static MistError mistErrorOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(MistError::from(std::move(failure)));
    } catch (const MistError& error) {
        return error;
    }
}

// A page of the client's events, and the most pages one search reads: past 1,000 events of one
// client in one window the window moves on without the rest.
static constexpr std::int64_t eventPageLimit = 100;
static constexpr std::int64_t eventPagesAtMost = 10;

// Type, type code, timestamp and BSSID (or AP): two events alike in all four are one event.
static std::string eventKey(const MistClientEvent& event) {
    std::string key = event.type ? "t" + *event.type : "-";
    key += '\x1f';
    key += event.typeCode ? std::to_string(*event.typeCode) : "-";
    key += '\x1f';
    if (event.timestamp) {
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *event.timestamp);
        key.append(buffer, error == std::errc() ? end : buffer);
    } else {
        key += '-';
    }
    key += '\x1f';
    const auto place = event.bssid ? event.bssid : event.ap;
    key += place ? place->description() : "-";
    return key;
}

static std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return values[middle - 1] / 2 + values[middle] / 2; // halves first: the sum of two large ones overflows
}

MistClientUpdate MistClientPoller::poll(PollState& state, std::stop_token stop) const {
    MistClientUpdate update;
    update.polledAt = clock_->now();
    try {
        auto stats = client_->clientStats(site_, mac_, stop);
        if (stats.lastSeen) {
            const double seen = *stats.lastSeen;
            // Differences of outside times that pass a double's range are no times.
            if (const double age = update.polledAt - seen; std::isfinite(age)) update.statsAge = age;
            if (state.lastSeen) {
                const double refresh = seen - *state.lastSeen;
                if (refresh > 0 && std::isfinite(refresh)) state.refreshIntervals.push_back(refresh);
                update.refreshed = seen != *state.lastSeen;
            } else {
                update.refreshed = true;
            }
            state.lastSeen = seen;
        } else {
            update.refreshed = true;
        }
        update.deltas = state.counters.update(stats, update.polledAt);
        update.stats = std::move(stats);
    } catch (...) {
        update.error = mistErrorOf(std::current_exception());
    }

    // A token refused, a rate limit or a spent budget: no further call this round.
    if (!endsPolling(update.error) && !holdsCalls(update.error)) {
        const double earliest = state.start - lookback_;
        const double start =
            state.lastEventsRead ? std::max(earliest, std::min(update.polledAt - eventWindow_, *state.lastEventsRead)) : earliest;
        try {
            // A window that holds more events than a page comes page after page, as long as a page
            // brings some and Mist's total says more are left. The window moves on only once every
            // page was read; the pages read before a failure are kept, and asked again with the rest.
            std::int64_t read = 0;
            for (std::int64_t number = 1;; ++number) {
                const auto page = client_->clientEvents(site_, mac_, start, std::nullopt, eventPageLimit, number, stop);
                for (const auto& event : page.results)
                    if (state.seenEvents.insert(eventKey(event)).second) update.events.push_back(event);
                read += static_cast<std::int64_t>(page.results.size());
                if (page.results.empty() || !page.total || *page.total <= read || number == eventPagesAtMost) break;
            }
            state.lastEventsRead = update.polledAt;
        } catch (...) {
            auto error = mistErrorOf(std::current_exception());
            if (!update.error) update.error = std::move(error);
        }
        std::stable_sort(update.events.begin(), update.events.end(), [](const MistClientEvent& a, const MistClientEvent& b) {
            return a.timestamp.value_or(0) < b.timestamp.value_or(0);
        });
    }

    update.refreshInterval = median(state.refreshIntervals);
    if (budget_) update.callsUsed = budget_->used();
    return update;
}

bool MistClientPoller::sleepUnlessStopped(double seconds, std::stop_token stop) const {
    auto sleep = std::make_shared<std::stop_source>();
    // A cancellation of the run ends the sleep too.
    std::stop_callback cancelRun(stop, [sleep] { sleep->request_stop(); });
    bool stoppedAlready = false;
    {
        std::lock_guard lock(stopped_->mutex_);
        if (stopped_->time_) stoppedAlready = true;
        else stopped_->sleep_ = sleep;
    }
    if (stoppedAlready) sleep->request_stop();
    const auto clear = [this] {
        std::lock_guard lock(stopped_->mutex_);
        stopped_->sleep_.reset();
    };
    try {
        clock_->sleep(seconds, sleep->get_token());
    } catch (const CancellationError&) {
        clear();
        if (!stop.stop_requested() && stopped_->time()) return true;
        throw;
    }
    clear();
    return false;
}

double MistClientPoller::afterStopWait(double stopTime, std::optional<double> retryAt) const {
    const double now = clock_->now();
    const double untilLimit = std::max(0.0, std::min(afterStop_.interval, stopTime + afterStop_.limit - now));
    return std::max(untilLimit, retryAt ? *retryAt - now : 0.0);
}

void MistClientPoller::run(std::stop_token stop, const Channel<MistClientUpdate>::Sender& out) const {
    PollState state;
    state.start = clock_->now();
    try {
        while (!stop.stop_requested()) {
            auto update = poll(state, stop);
            const auto error = update.error;
            const double polledAt = update.polledAt;
            if (!out.send(std::move(update))) break;
            if (endsPolling(error)) break;

            const double base = interval_ * (budget_ ? budget_->slowdown() : 1);
            std::optional<double> retry;
            if (error && error->kind() == MistError::Kind::rateLimited) retry = error->seconds().value_or(2 * interval_);
            if (error && error->kind() == MistError::Kind::budgetExhausted) retry = error->seconds().value_or(0);
            const double wait = retry ? std::max(base, *retry) : base;
            const std::optional<double> retryAt = retry ? std::optional(clock_->now() + *retry) : std::nullopt;

            const auto cutOff = [&](double stopTime) {
                if (!retryAt || *retryAt <= stopTime + afterStop_.limit) return false;
                std::lock_guard lock(stopped_->mutex_);
                stopped_->cutOff_ = true;
                return true;
            };

            if (const auto stopTime = stopped_->time()) {
                const double e = polledAt - *stopTime;
                if (e >= afterStop_.eventDelay
                    && (e >= afterStop_.limit || !state.lastSeen || *state.lastSeen >= *stopTime))
                    break;
                if (cutOff(*stopTime)) break;
                clock_->sleep(afterStopWait(*stopTime, retryAt), stop);
            } else if (sleepUnlessStopped(wait, stop)) {
                const double stopTime = *stopped_->time();
                if (cutOff(stopTime)) break;
                clock_->sleep(afterStopWait(stopTime, retryAt), stop);
            }
        }
    } catch (const CancellationError&) {
        // The consumer stopped listening or the runner cancelled the run.
    }
    out.finish();
}

} // namespace veltrane
