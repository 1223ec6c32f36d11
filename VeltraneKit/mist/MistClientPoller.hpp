#pragma once

// Follows one client in the Mist cloud during a live session: reads its statistics at a steady
// cadence, picks up its events once each, turns the ever-growing counters into growth per refresh,
// and hands every poll's result on a stream. Mist refreshes a client about once a minute and logs
// some events late, so polling goes on for a short, bounded time after the session stops.
//
// Threads: one task per run polls, sleeps and sends, in order; the consumer reads elsewhere. StopTime
// is the only state shared with another thread; its lock is held for reading or writing it only,
// never while stopping a sleep. Every time and every sleep comes from the poller's clock.

#include "host/Channel.hpp"
#include "host/Clock.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistError.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

struct MistCounterDeltas {
    double interval = 0; // seconds between the two refreshes compared
    std::map<MistCounter, std::int64_t> values;
    std::set<MistCounter> reset; // counting from a restart of the counter, not from the previous refresh

    // Retries over packets, when both grew and the packets by more than 0.
    std::optional<double> txRetryRatio() const;
    std::optional<double> rxRetryRatio() const;

    friend bool operator==(const MistCounterDeltas&, const MistCounterDeltas&) = default;
};

struct MistCounterTracker {
    struct Snapshot {
        std::map<MistCounter, std::int64_t> values;
        double time = 0; // the read's lastSeen, or the poll time without one
        std::optional<double> lastSeen;
        std::optional<double> assocTime;
        std::optional<MACAddress> ap;
        std::optional<MACAddress> bssid;
    };

    std::optional<Snapshot> previous;

    // The growth since the previous read; none for the first read and for a read Mist has not
    // refreshed (the same lastSeen), which also keeps the previous snapshot.
    std::optional<MistCounterDeltas> update(const MistClientStats& stats, double time);
};

struct MistClientUpdate {
    double polledAt = 0;
    std::optional<MistClientStats> stats;
    std::optional<double> statsAge;        // polledAt − lastSeen
    bool refreshed = false;                // newer statistics than the previous poll's
    std::optional<double> refreshInterval; // the median of the refresh intervals so far
    std::optional<MistCounterDeltas> deltas;
    std::vector<MistClientEvent> events;   // first seen in this poll, oldest first
    std::optional<MistError> error;        // the poll's first failure
    std::optional<int> callsUsed;          // in the budget's window after the poll

    friend bool operator==(const MistClientUpdate&, const MistClientUpdate&) = default;
};

class MistClientPoller {
public:
    // A poll's failure after which no poll follows: the token, the access or the configuration was
    // refused.
    static bool endsPolling(const std::optional<MistError>& error);
    // A limit on calls (a rate limit, a spent budget) that a further call this round would only run
    // into again.
    static bool holdsCalls(const std::optional<MistError>& error);

    struct AfterStop {
        double interval = 10;   // between polls after the stop
        double eventDelay = 30; // least time to go on after the stop
        double limit = 80;      // most time to go on after the stop
    };

    // When the session stopped, shared with the live session runner.
    class StopTime {
    public:
        // Sets the stop time once and wakes the poller from its sleep; a second stop changes nothing.
        void stop(double time);
        // Polling after the stop was given up because Mist asked to wait past the limit.
        bool cutOff() const;
        std::optional<double> time() const;

    private:
        friend class MistClientPoller;
        mutable std::mutex mutex_;
        std::optional<double> time_;
        std::shared_ptr<std::stop_source> sleep_; // the poller's sleep that the stop can end
        bool cutOff_ = false;
    };

    // `budget` null: the client's.
    MistClientPoller(std::shared_ptr<const MistClient> client, std::string site, MACAddress mac, double interval,
                     double lookback, double eventWindow, AfterStop afterStop, std::shared_ptr<MistRateBudget> budget,
                     std::shared_ptr<const MacClock> clock);

    // A new run, polling at once, whose updates come on the returned stream; it ends when the run
    // does. A consumer that stops reading stops the run.
    Channel<MistClientUpdate> updates() const;

    const std::shared_ptr<StopTime>& stopped() const { return stopped_; }

private:
    struct PollState;

    void run(std::stop_token stop, const Channel<MistClientUpdate>::Sender& out) const;
    MistClientUpdate poll(PollState& state, std::stop_token stop) const;
    // Sleeps on the clock; true when the stop ended the sleep early. A cancellation of the run throws.
    bool sleepUnlessStopped(double seconds, std::stop_token stop) const;
    // The wait after the stop, at most the after-stop interval and never past the limit, but at
    // least until a retry time.
    double afterStopWait(double stopTime, std::optional<double> retryAt) const;

    std::shared_ptr<const MistClient> client_;
    std::string site_;
    MACAddress mac_;
    double interval_;
    double lookback_;
    double eventWindow_;
    AfterStop afterStop_;
    std::shared_ptr<MistRateBudget> budget_;
    std::shared_ptr<const MacClock> clock_;
    std::shared_ptr<StopTime> stopped_ = std::make_shared<StopTime>();
};

} // namespace veltrane
