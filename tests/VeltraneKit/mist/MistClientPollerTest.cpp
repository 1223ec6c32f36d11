/*
 * Runs the poller through whole sessions on a manual clock and checks when it polls, what it asks
 * for and what it delivers. The fixture's run() starts a poller on canned answers, a simulated
 * service or a local HTTPS server, while a driver thread moves the clock each time the poller
 * sleeps. The updates read from the stream are then compared with the recorded requests and
 * sleeps. Clock, answers and poller are fixture members, so a test that runs twice must set the
 * answers again, and also the clock if the earlier run slept.
 */
#include "mist/MistClientPoller.hpp"

#include "host/Reaper.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSample.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <thread>

namespace veltrane {
namespace {

constexpr const char* site = "S";
constexpr MACAddress client(0x0c1a2b3c4d5e);
const std::string statsKey = "/api/v1/sites/S/stats/clients/0c1a2b3c4d5e";
const std::string eventsKey = "/api/v1/sites/S/clients/0c1a2b3c4d5e/events";
// A whole number, so that adding steps of 30 s stays exact in a double and times can be compared
// with plain equality.
constexpr double t0 = 100000;

// A manual clock that tells the test of every sleep, so that the test wakes the poller (or stops the
// session) exactly when it sleeps; no real time passes.
class DrivenClock final : public MacClock {
public:
    explicit DrivenClock(double start) : manual(start) {}

    double now() const override { return manual.now(); }
    void sleepUntil(double time, std::stop_token stop) const override {
        {
            // The lock ends before the real sleep below. Held any longer, it would block
            // waitForSleep() and sleeps() for as long as the poller sleeps, and nobody could wake
            // it.
            std::lock_guard lock(mutex_);
            sleeps_.push_back(time - manual.now());
            deadlines_.push_back(time);
        }
        changed_.notify_all();
        manual.sleepUntil(time, stop);
    }

    // The deadline of sleep number n (from 0), once it began; none when `stop` comes first.
    std::optional<double> waitForSleep(std::size_t n, std::stop_token stop) const {
        std::unique_lock lock(mutex_);
        // The lists only grow, so a sleep that began before this call is found at once and no
        // notification can be missed. Waiting with a stop token needs condition_variable_any; the
        // plain condition_variable has no such overload.
        if (!changed_.wait(lock, stop, [&] { return deadlines_.size() > n; })) return std::nullopt;
        return deadlines_[n];
    }

    std::vector<double> sleeps() const {
        // Returns a copy, as the poller's thread may append while the test compares.
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    ManualClock manual;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    // sleeps_ holds durations, measured from the manual time at which the sleep began; deadlines_
    // holds the absolute times. Both are mutable because sleepUntil is const.
    mutable std::vector<double> sleeps_;
    mutable std::vector<double> deadlines_;
};

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// `more` is raw JSON members without a leading comma. to_string writes a fixed six decimals, such
// as 99990.000000, which is valid JSON.
static MistJSON stats(double lastSeen, std::string_view more = "") {
    return json(R"({"mac": "0c1a2b3c4d5e", "rssi": -60, "last_seen": )" + std::to_string(lastSeen)
                + (more.empty() ? "" : ", ") + std::string(more) + "}");
}

// None means that the parameter was not sent, which the tests tell apart from one with an empty
// value.
static std::optional<std::string> queryValue(const MistRequest& request, std::string_view name) {
    for (const auto& item : request.query)
        if (item.name == name) return item.value;
    return std::nullopt;
}

class MistClientPollerTest : public ::testing::Test {
protected:
    std::shared_ptr<DrivenClock> clock = std::make_shared<DrivenClock>(t0);
    std::shared_ptr<ReplayMistClient> replay;
    std::shared_ptr<const MistClient> source; // instead of the replay
    // Null unless a test sets it; the updates then carry no callsUsed.
    std::shared_ptr<MistRateBudget> budget;
    // What the test does when the poller begins sleep n; by default it wakes it at its deadline.
    std::function<void(std::size_t n, double deadline)> onSleep;
    std::optional<MistClientPoller> poller;

    void answers(std::vector<ReplayMistClient::Result> statsAnswers,
                 std::vector<ReplayMistClient::Result> eventAnswers = {json(R"({"results": []})")}) {
        // The tests count on the last answer of each list being served again once the list runs
        // out: a single statistics answer feeds 25 polls in the first test. A new replay also
        // starts with an empty request log.
        replay = std::make_shared<ReplayMistClient>("org", std::map<std::string, std::vector<ReplayMistClient::Result>>{
                                                               {statsKey, std::move(statsAnswers)},
                                                               {eventsKey, std::move(eventAnswers)}});
    }

    // Runs the poller to the end of its stream, or until `most` updates came (then stops reading).
    // The poller's sleep after its `most`-th poll is not woken, so it polls exactly that often.
    std::vector<MistClientUpdate> run(std::size_t most = 1000) {
        // The session polls every 30 s, looks back 300 s before its start and searches a window of
        // 900 s. After a stop it polls every 10 s, for at least 30 s and, while no refresh comes,
        // until 80 s have passed. The poller stays a member so that tests can read its stop state
        // after the run.
        poller.emplace(source ? source : replay, site, client, 30, 300, 900, MistClientPoller::AfterStop{10, 30, 80}, budget, clock);
        auto updates = poller->updates();
        std::jthread driver([this, most](std::stop_token stop) {
            // Sleep n lies between polls n and n + 1, so waking one sleep fewer than `most` gives
            // exactly `most` polls: run(25) wakes sleeps 0 to 23.
            for (std::size_t n = 0; n + 1 < most; ++n) {
                const auto deadline = clock->waitForSleep(n, stop);
                if (!deadline) return;
                // This runs on the driver's thread, while the poller is asleep. The default branch
                // takes the later of deadline and present time, so the clock never goes back.
                if (onSleep) onSleep(n, *deadline);
                else clock->manual.set(std::max(*deadline, clock->manual.now()));
            }
        });
        std::vector<MistClientUpdate> received;
        while (auto update = updates.receive()) {
            received.push_back(std::move(*update));
            if (received.size() == most) {
                updates.cancel();
                break;
            }
        }
        // When the stream ends early, the driver waits for a sleep that never begins, and only the
        // stop request frees it. It must be joined before returning, because it reads `clock` and
        // `onSleep`, which the tests replace between runs.
        driver.request_stop();
        driver.join();
        Reaper::shared().drain();
        return received;
    }

    std::vector<MistRequest> requests(const std::string& key) const {
        std::vector<MistRequest> matching;
        // Recording keys leave out the query, so event searches with different starts all match
        // eventsKey. answers() must have been called before, as replay is null until then.
        for (auto& request : replay->requests())
            if (request.recordingKey() == key) matching.push_back(std::move(request));
        return matching;
    }

    // Wakes the poller at its deadlines, but stops the session `after` seconds into sleep `n`.
    void stopDuringSleep(std::size_t n, double after) {
        onSleep = [this, n, after](std::size_t k, double deadline) {
            if (k == n) {
                // The time moves first, so the stop is dated `after` seconds into the sleep: with
                // n = 0 and after = 4 that is t0 + 4. The poller then begins a new sleep, which
                // counts as n + 1 and is woken at its deadline by the other branch.
                clock->manual.advance(after);
                poller->stopped()->stop(clock->now());
            } else {
                clock->manual.set(std::max(deadline, clock->manual.now()));
            }
        };
    }
};

TEST_F(MistClientPollerTest, PollsAtOnceAndSearchesEventsFromTheStartThenFromTheWindow) {
    answers({stats(t0 - 10)});
    const auto updates = run(25);
    ASSERT_EQ(updates.size(), 25u);
    EXPECT_EQ(updates[0].polledAt, t0);
    const auto searches = requests(eventsKey);
    ASSERT_GE(searches.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        const double polledAt = t0 + 30.0 * static_cast<double>(i);
        EXPECT_EQ(updates[i].polledAt, polledAt);
        // The start is the later of the look-back and the window. They meet at poll 20, where t0 +
        // 600 - 900 is t0 - 300; by poll 24 the window has moved the start to t0 - 180.
        const double start = polledAt >= t0 + 600 ? polledAt - 900 : t0 - 300;
        EXPECT_EQ(queryValue(searches[i], "start"), std::to_string(static_cast<std::int64_t>(start))) << i;
        EXPECT_EQ(queryValue(searches[i], "limit"), "100");
        EXPECT_EQ(queryValue(searches[i], "end"), std::nullopt);
    }
    const auto sleeps = clock->sleeps();
    // The 25th sleep may or may not have begun when the run ends, so only the 24 between the polls
    // are compared.
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 24), std::vector<double>(24, 30.0));
}

TEST_F(MistClientPollerTest, DeliversEachEventOnceOldestFirst) {
    // Three of the four events share type and time, and the first and last are identical, so one
    // of them must be dropped. The BSSID alone keeps the third apart.
    const auto page = json(R"({"results": [
        {"type": "CLIENT_ASSOCIATION", "timestamp": 50, "bssid": "5c5b35000011"},
        {"type": "CLIENT_AUTHENTICATED", "timestamp": 40, "ap": "5c5b35000001"},
        {"type": "CLIENT_ASSOCIATION", "timestamp": 50, "bssid": "5c5b35000012"},
        {"type": "CLIENT_ASSOCIATION", "timestamp": 50, "bssid": "5c5b35000011"}]})");
    // The first event is already known. The second differs from it only by its type_code, which is
    // enough to make it new. The third has no time at all.
    const auto later = json(R"({"results": [
        {"type": "CLIENT_ASSOCIATION", "timestamp": 50, "bssid": "5c5b35000011"},
        {"type": "CLIENT_ASSOCIATION", "timestamp": 50, "type_code": 3, "bssid": "5c5b35000011"},
        {"type": "CLIENT_DNS_OK"}]})");
    answers({stats(t0)}, {page, page, page, page, page, later});
    const auto updates = run(7);
    ASSERT_EQ(updates.size(), 7u);
    std::vector<std::vector<std::string>> seen;
    for (const auto& update : updates) {
        seen.emplace_back();
        for (const auto& event : update.events)
            seen.back().push_back(event.type.value_or("") + "@" + std::to_string(static_cast<int>(event.timestamp.value_or(-1))));
    }
    EXPECT_EQ(seen[0], (std::vector<std::string>{"CLIENT_AUTHENTICATED@40", "CLIENT_ASSOCIATION@50", "CLIENT_ASSOCIATION@50"}));
    EXPECT_EQ(updates[0].events[1].bssid, MACAddress(0x5c5b35000011));
    for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(seen[i].empty()) << i;
    // An event without a time sorts before the dated ones; the -1 is only this test's mark for it.
    EXPECT_EQ(seen[5], (std::vector<std::string>{"CLIENT_DNS_OK@-1", "CLIENT_ASSOCIATION@50"}));
    // The same page is served once more, so the event without a time has to be remembered as well.
    EXPECT_TRUE(seen[6].empty());
}

TEST_F(MistClientPollerTest, RefreshesIntervalsAndDeltas) {
    answers({stats(t0 - 10, R"("tx_retries": 10, "tx_pkts": 100)"), stats(t0 - 10, R"("tx_retries": 11, "tx_pkts": 150)"),
             stats(t0 + 50, R"("tx_retries": 15, "tx_pkts": 200)"), stats(t0 + 112, R"("tx_retries": 15, "tx_pkts": 300)"),
             stats(t0 + 171)});
    const auto updates = run(5);
    ASSERT_EQ(updates.size(), 5u);
    const std::vector<bool> refreshed{true, false, true, true, true};
    // The gaps between successive last_seen values are 60, 62 and 59 s. Their running median is
    // 60, then 61 as the mean of 60 and 62, then 60 as the middle of three.
    const std::vector<std::optional<double>> medians{std::nullopt, std::nullopt, 60, 61, 60};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(updates[i].refreshed, refreshed[i]);
        EXPECT_EQ(updates[i].refreshInterval, medians[i]);
        EXPECT_FALSE(updates[i].error);
        EXPECT_EQ(updates[i].callsUsed, std::nullopt);
    }
    EXPECT_EQ(updates[0].statsAge, 10);
    EXPECT_FALSE(updates[0].deltas);
    EXPECT_FALSE(updates[1].deltas); // Mist did not refresh
    ASSERT_TRUE(updates[2].deltas);
    EXPECT_EQ(updates[2].deltas->interval, 60);
    // Growth is counted from the last refreshed read, not from the last poll: 15 - 10 = 5 retries
    // and 200 - 100 = 100 packets. The numbers of poll 1 came with an unchanged last_seen and are
    // ignored.
    EXPECT_EQ(updates[2].deltas->values,
              (std::map<MistCounter, std::int64_t>{{MistCounter::txRetries, 5}, {MistCounter::txPackets, 100}}));
    EXPECT_TRUE(updates[2].deltas->reset.empty());
    EXPECT_EQ(updates[2].deltas->txRetryRatio(), 0.05);
    // No retries over 100 packets is a ratio of zero, which differs from having no ratio.
    EXPECT_EQ(updates[3].deltas->txRetryRatio(), 0.0);
    EXPECT_TRUE(updates[4].deltas->values.empty()); // no counters in that read
}

TEST(MistCounterTrackerTest, ResetsAndRatios) {
    const auto read = [](std::string_view text) { return MistClientStats(*MistJSON::decode(text)); };
    using Values = std::map<MistCounter, std::int64_t>;
    const std::set<MistCounter> both{MistCounter::txRetries, MistCounter::txPackets};
    // Each row follows a first read with 10 retries and 100 packets. After a reset the counters
    // are taken to have started at zero, so 12 and 150 are reported whole; a reset seen in one
    // counter applies to both. A counter missing from the first read, like rx_pkts, gives no
    // delta, and an absent association time or AP is no sign of a reset.
    const struct {
        const char* name;
        const char* next;
        Values values;
        std::set<MistCounter> reset;
    } cases[] = {
        {"growth", R"({"last_seen": 160, "assoc_time": 1, "ap_mac": "5c5b35000001", "tx_retries": 12, "tx_pkts": 150, "rx_pkts": 5})",
         Values{{MistCounter::txRetries, 2}, {MistCounter::txPackets, 50}}, {}},
        {"new association", R"({"last_seen": 160, "assoc_time": 2, "tx_retries": 12, "tx_pkts": 150})",
         Values{{MistCounter::txRetries, 12}, {MistCounter::txPackets, 150}}, both},
        {"another AP", R"({"last_seen": 160, "ap_mac": "5c5b35000002", "tx_retries": 12, "tx_pkts": 150})",
         Values{{MistCounter::txRetries, 12}, {MistCounter::txPackets, 150}}, both},
        {"smaller counter", R"({"last_seen": 160, "tx_retries": 3, "tx_pkts": 150})",
         Values{{MistCounter::txRetries, 3}, {MistCounter::txPackets, 150}}, both},
        {"absent times", R"({"tx_retries": 10, "tx_pkts": 100})",
         Values{{MistCounter::txRetries, 0}, {MistCounter::txPackets, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MistCounterTracker tracker;
        EXPECT_FALSE(tracker.update(read(R"({"last_seen": 100, "assoc_time": 1, "ap_mac": "5c5b35000001",
            "tx_retries": 10, "tx_pkts": 100})"), 105));
        const auto deltas = tracker.update(read(c.next), 170);
        ASSERT_TRUE(deltas);
        EXPECT_EQ(deltas->values, c.values);
        EXPECT_EQ(deltas->reset, c.reset);
        // Normally the interval is the difference of the last_seen values, 160 - 100 = 60. Without
        // a new last_seen, the time of the read takes its place: 170 - 100 = 70.
        EXPECT_EQ(deltas->interval, std::string(c.name) == "absent times" ? 70 : 60);
    }

    MistCounterTracker tracker;
    (void)tracker.update(read(R"({"last_seen": 100, "tx_pkts": 10})"), 100);
    EXPECT_FALSE(tracker.update(read(R"({"last_seen": 100, "tx_pkts": 99})"), 130)); // not refreshed
    // The read that was not refreshed leaves the baseline at 10 and not 99, so the next refresh
    // still counts the full growth.
    EXPECT_EQ(tracker.previous->values.at(MistCounter::txPackets), 10);

    MistCounterDeltas deltas;
    // Zero received packets and an absent count of sent packets both leave the ratio without a
    // denominator, so neither gives a value.
    deltas.values = {{MistCounter::rxRetries, 3}, {MistCounter::rxPackets, 0}, {MistCounter::txRetries, 1}};
    EXPECT_EQ(deltas.rxRetryRatio(), std::nullopt);
    EXPECT_EQ(deltas.txRetryRatio(), std::nullopt);
    deltas.values[MistCounter::rxPackets] = 6;
    EXPECT_EQ(deltas.rxRetryRatio(), 0.5);
}

TEST_F(MistClientPollerTest, RateLimitsAndTheBudgetStretchTheWait) {
    answers({MistError::rateLimited(std::nullopt), MistError::rateLimited(120.0), MistError::budgetExhausted(45),
             MistError::budgetExhausted(5), stats(t0)});
    const auto updates = run(6);
    ASSERT_EQ(updates.size(), 6u);
    EXPECT_EQ(updates[0].error, MistError::rateLimited(std::nullopt));
    EXPECT_TRUE(updates[0].events.empty());
    // A rate limit or a spent budget holds every further call of its round: only the last two polls
    // searched the events.
    EXPECT_EQ(requests(eventsKey).size(), 2u);
    const auto sleeps = clock->sleeps();
    // A rate limit without a time waits 60 s, and one with a time waits as long as it says. The
    // budget's 45 s is kept, but its 5 s is raised to the normal interval of 30 s.
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 5), (std::vector<double>{60, 120, 45, 30, 30}));
}

// An event search that fails leaves the window where the last one that succeeded left it: neither
// the first read's look-back nor the stretch of an outage longer than the window is lost.
TEST_F(MistClientPollerTest, AFailedEventSearchIsAskedAgainFromTheLastOneThatSucceeded) {
    // Each search here gets a single page, so answer number i belongs to poll i: poll 2 at t0 + 60
    // is the last success before the outage, and poll 43 is the first one after it.
    const ReplayMistClient::Result ok = json(R"({"results": []})");
    const ReplayMistClient::Result down = MistError::http(503, "x");
    std::vector<ReplayMistClient::Result> events{down, ok, ok};
    events.insert(events.end(), 40, down); // polls 3 to 42: twenty minutes
    events.push_back(ok);
    answers({stats(t0 - 10)}, events);
    const auto updates = run(46);
    ASSERT_EQ(updates.size(), 46u);
    const auto searches = requests(eventsKey);
    ASSERT_GE(searches.size(), 46u);
    // A missing start becomes NaN, which equals nothing and so fails the comparison.
    const auto startOf = [&](std::size_t i) { return std::stod(queryValue(searches[i], "start").value_or("nan")); };
    EXPECT_EQ(startOf(1), t0 - 300);       // the first failed: the look-back is asked again
    EXPECT_EQ(startOf(2), t0 - 300);
    // The start is the earlier of the window and the last success, but not before the look-back.
    // At poll 25 the window begins at t0 - 150, before the success at t0 + 60, so the window
    // decides; at poll 42 it would begin at t0 + 360, so the success does.
    EXPECT_EQ(startOf(25), t0 + 25 * 30 - 900); // within the window of the last success, as ever
    EXPECT_EQ(startOf(42), t0 + 60);       // past it: from the last success
    EXPECT_EQ(startOf(43), t0 + 60);       // back: the whole outage is asked for
    EXPECT_EQ(startOf(44), t0 + 44 * 30 - 900);
}

// A Mist that logs one client event every 6 s (150 in 15 minutes) from an hour before the session,
// each visible once its time has come, and answers the event search as the service does: the
// newest first, a page of `limit` at a time with the total of the search.
class LoggingMist final : public MistClient {
public:
    struct Search {
        std::size_t read; // which search of the poller, from 0; its pages share it
        std::int64_t start;
        std::int64_t page;
    };
    // The failure, if any, of a search's page.
    using Failure = std::function<std::optional<MistError>(std::size_t read, std::int64_t page)>;

    LoggingMist(std::shared_ptr<const MacClock> clock, Failure failure)
        : clock_(std::move(clock)), failure_(std::move(failure)) {}

    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }

    MistJSON get(const MistRequest& request, std::stop_token) const override {
        // last_seen never changes, so the statistics play no part in these sessions.
        if (request.path == statsKey) return stats(t0 - 10);
        if (request.path != eventsKey) throw MistError::notFound(request.path);
        const auto start = std::stoll(queryValue(request, "start").value_or("0"));
        const auto limit = std::stoll(queryValue(request, "limit").value_or("100"));
        const auto page = std::stoll(queryValue(request, "page").value_or("1"));
        std::size_t read = 0;
        {
            std::lock_guard lock(mutex_);
            // A first page marks a new search, and later pages share its number. This needs page 1
            // to be asked for first, since reads_ - 1 would wrap around at zero.
            if (page == 1) ++reads_;
            read = reads_ - 1;
            searches_.push_back({read, start, page});
        }
        // Thrown only after the search was recorded, so failed searches keep their number and the
        // numbers in a test's failure rule match the order of the searches.
        if (auto error = failure_(read, page)) throw *error;
        std::vector<std::int64_t> times; // newest first
        for (auto time = static_cast<std::int64_t>(logged(clock_->now())); time >= start && time >= firstEvent; time -= 6)
            times.push_back(time);
        std::string text = R"({"results": [)";
        // Both bounds are clipped to the number of events. With 151 events and a limit of 100,
        // page 2 covers 100 to 151 and page 3 is empty.
        const auto from = std::min(times.size(), static_cast<std::size_t>((page - 1) * limit));
        const auto to = std::min(times.size(), from + static_cast<std::size_t>(limit));
        for (auto i = from; i < to; ++i)
            text += (i == from ? "" : ", ") + std::string(R"({"type": "CLIENT_DNS_OK", "bssid": "5c5b35000011", "timestamp": )")
                + std::to_string(times[i]) + "}";
        // The total counts the whole search and not just this page, which lets the poller see that
        // more pages remain.
        return json(text + "], \"total\": " + std::to_string(times.size()) + "}");
    }

    // The time of the last event logged by `now`.
    static double logged(double now) { return firstEvent + 6 * std::floor((now - firstEvent) / 6); }

    std::vector<Search> searches() const {
        std::lock_guard lock(mutex_);
        return searches_;
    }

    static constexpr std::int64_t firstEvent = static_cast<std::int64_t>(t0) - 3600;

private:
    std::string org_ = "org";
    std::shared_ptr<const MacClock> clock_;
    Failure failure_;
    mutable std::mutex mutex_;
    mutable std::size_t reads_ = 0;
    mutable std::vector<Search> searches_;
};

// Whatever fails and for however long, every event the service logged from the look-back before the
// session to the last poll comes once; each search after a failure starts where the last success
// left off, and a window that holds more than a page is read page after page.
TEST_F(MistClientPollerTest, NoLoggedEventIsLostToAFailedReadOrToAFullPage) {
    const MistError down = MistError::http(503, "x");
    // The page counts follow from one event every 6 s with both ends included. After the outage,
    // search 43 covers t0 + 60 to t0 + 1290, which is 206 events and three pages. The rate limit
    // moves search 31 to t0 + 2100, again 1230 s after the last success. A plain window of 900 s
    // holds 151 events, so it already needs two pages.
    const struct {
        const char* name;
        LoggingMist::Failure failure;
        std::size_t after; // the search after the failure
        double start;      // its start
        std::int64_t pages; // and how many pages it read
    } cases[] = {
        {"a first read that fails", [&](std::size_t read, std::int64_t) { return read == 0 ? std::optional(down) : std::nullopt; },
         1, t0 - 300, 1},
        {"a 20-minute outage", [&](std::size_t read, std::int64_t) { return read >= 3 && read <= 42 ? std::optional(down) : std::nullopt; },
         43, t0 + 60, 3},
        {"a rate limit of 20 minutes on the search",
         [](std::size_t read, std::int64_t) { return read == 30 ? std::optional(MistError::rateLimited(1200.0)) : std::nullopt; },
         31, t0 + 29 * 30, 3},
        {"a second page that fails",
         [&](std::size_t read, std::int64_t page) { return read == 20 && page == 2 ? std::optional(down) : std::nullopt; },
         21, t0 + 21 * 30 - 900, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own clock, as the previous run left the old one at the end of its
        // session with its sleeps recorded.
        clock = std::make_shared<DrivenClock>(t0);
        auto mist = std::make_shared<LoggingMist>(clock, c.failure);
        source = mist;
        const auto updates = run(50);
        ASSERT_EQ(updates.size(), 50u);

        std::vector<double> delivered;
        for (const auto& update : updates)
            for (const auto& event : update.events) delivered.push_back(event.timestamp.value_or(-1));
        std::vector<double> logged;
        // t0 - 300 lies on the 6 s grid, 550 steps after firstEvent, so the expected list begins
        // exactly at the look-back.
        for (double time = t0 - 300; time <= LoggingMist::logged(updates.back().polledAt); time += 6) logged.push_back(time);
        std::sort(delivered.begin(), delivered.end());
        // Comparing the complete sorted lists catches a doubled event as well as a lost one.
        EXPECT_EQ(delivered, logged);

        const auto searches = mist->searches();
        const auto first = std::find_if(searches.begin(), searches.end(), [&](const auto& s) { return s.read == c.after; });
        ASSERT_NE(first, searches.end());
        EXPECT_EQ(first->start, static_cast<std::int64_t>(c.start));
        std::int64_t pages = 0;
        // Pages are numbered from 1, so the highest page asked for is also their count.
        for (const auto& search : searches)
            if (search.read == c.after) pages = std::max(pages, search.page);
        EXPECT_EQ(pages, c.pages);
    }
}

TEST_F(MistClientPollerTest, AFullBudgetDoublesTheWait) {
    budget = std::make_shared<MistRateBudget>(2500, 4000, clock);
    // 3000 lies between the budget's two numbers, 2500 and 4000: the poller still makes its calls
    // but waits 60 s instead of 30. The replay spends nothing itself, so callsUsed stays at 3000.
    for (int i = 0; i < 3000; ++i) budget->spend();
    answers({stats(t0)});
    const auto updates = run(2);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].callsUsed, 3000);
    EXPECT_EQ(clock->sleeps().at(0), 60);
}

TEST_F(MistClientPollerTest, AnUnauthorizedTokenEndsPollingANotFoundDoesNot) {
    answers({MistError::unauthorized()});
    auto updates = run();
    // run() was given no small limit, so a single update means that the poller ended the stream
    // itself.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].error, MistError::unauthorized());
    EXPECT_TRUE(requests(eventsKey).empty());

    answers({stats(t0)}, {MistError::forbidden("/x")});
    updates = run();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].error, MistError::forbidden("/x"));
    EXPECT_TRUE(updates[0].stats); // a failed events read keeps the statistics

    // The two runs above ended at their first poll without sleeping, so this one can go on with
    // the same clock.
    answers({MistError::notFound("/s")}, {MistError::http(500, "x")});
    updates = run(3);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[2].error, MistError::notFound("/s")); // the statistics error stays first
    EXPECT_FALSE(updates[2].stats);
}

TEST_F(MistClientPollerTest, AStopDuringTheSleepPollsTenSecondsAfterIt) {
    answers({stats(t0 - 10)});
    stopDuringSleep(0, 4);
    const auto updates = run();
    ASSERT_GE(updates.size(), 2u);
    // Ten seconds after the stop at t0 + 4; without the stop, the next poll would come at t0 + 30.
    EXPECT_EQ(updates[1].polledAt, t0 + 14);
    EXPECT_EQ(poller->stopped()->time(), t0 + 4);
    EXPECT_FALSE(poller->stopped()->cutOff());
}

TEST_F(MistClientPollerTest, EndsAfterTheStopOnceRefreshedOrAtTheLimit) {
    // Refreshed 5 s after the stop: the poll 32 s after it is the last.
    answers({stats(t0 - 10), stats(t0 + 7)});
    stopDuringSleep(0, 2);
    auto updates = run();
    std::vector<double> times;
    for (const auto& update : updates) times.push_back(update.polledAt - t0);
    // The stop is at t0 + 2, so the polls at 12, 22 and 32 come 10, 20 and 30 s after it. The
    // refresh is already seen at 12, but polling goes on until 30 s have passed.
    EXPECT_EQ(times, (std::vector<double>{0, 12, 22, 32}));

    // Never refreshed: the first poll at least 80 s after the stop is the last.
    clock = std::make_shared<DrivenClock>(t0);
    answers({stats(t0 - 10)});
    stopDuringSleep(0, 2);
    updates = run();
    times.clear();
    for (const auto& update : updates) times.push_back(update.polledAt - t0);
    // The last poll, at 82, is the first that lies 80 s after the stop at 2.
    EXPECT_EQ(times, (std::vector<double>{0, 12, 22, 32, 42, 52, 62, 72, 82}));

    // Never any last-seen time: ends at the first poll 30 s after the stop.
    clock = std::make_shared<DrivenClock>(t0);
    answers({json(R"({"rssi": -60})")});
    stopDuringSleep(0, 2);
    updates = run();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().polledAt, t0 + 32);
}

TEST_F(MistClientPollerTest, ARetryPastTheLimitAfterTheStopCutsPollingOff) {
    answers({stats(t0 - 10), MistError::rateLimited(300.0)});
    stopDuringSleep(0, 2);
    const auto updates = run();
    // The poll at t0 + 12 is told to wait until t0 + 312, but the limit after the stop is t0 + 82.
    // The session ends at once instead of sleeping toward a poll it may not make.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].error, MistError::rateLimited(300.0));
    EXPECT_TRUE(poller->stopped()->cutOff());

    // A retry within the limit is waited for.
    clock = std::make_shared<DrivenClock>(t0);
    answers({stats(t0 - 10), MistError::rateLimited(25.0), stats(t0 + 40)});
    stopDuringSleep(0, 2);
    const auto waited = run();
    ASSERT_GE(waited.size(), 3u);
    // 12 + 25 = 37, which is well before the limit at 82.
    EXPECT_EQ(waited[2].polledAt, t0 + 37);
    EXPECT_FALSE(poller->stopped()->cutOff());
}

TEST_F(MistClientPollerTest, AStopDuringARateLimitWaitPastTheLimitCutsOff) {
    answers({MistError::rateLimited(300.0)});
    stopDuringSleep(0, 2);
    const auto updates = run();
    // Here the long wait began before the stop. The stop sets the limit to t0 + 82, while the
    // retry is due at t0 + 300, so the poller wakes and ends without another poll.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_TRUE(poller->stopped()->cutOff());
}

TEST_F(MistClientPollerTest, AConsumerThatStopsCausesNoFurtherRequest) {
    answers({stats(t0)});
    onSleep = [](std::size_t, double) {}; // the poller sleeps on until cancelled
    const auto updates = run(1);
    ASSERT_EQ(updates.size(), 1u);
    // One read of the statistics and one event search make up the single poll.
    EXPECT_EQ(replay->requests().size(), 2u);
    clock->manual.advance(3600);
    EXPECT_EQ(replay->requests().size(), 2u);
}

TEST_F(MistClientPollerTest, EndToEndOverHTTPS) {
    using testsupport::httpResponse;
    using testsupport::LocalServer;
    const std::vector<std::string> refreshes{
        R"({"mac": "0c1a2b3c4d5e", "rssi": -61, "last_seen": 100, "tx_retries": 10, "tx_pkts": 100, "rx_retries": 1, "rx_pkts": 50})",
        R"({"mac": "0c1a2b3c4d5e", "rssi": -62, "last_seen": 160, "tx_retries": 15, "tx_pkts": 200, "rx_retries": 3, "rx_pkts": 70})",
        R"({"mac": "0c1a2b3c4d5e", "rssi": -63, "last_seen": 220, "tx_retries": 25, "tx_pkts": 300, "rx_retries": 3, "rx_pkts": 70})",
    };
    const std::string page = R"j({"results": [
        {"type": "CLIENT_ASSOCIATION", "timestamp": 90, "text": "Associated (1)", "ssid": "corp", "bssid": "5c5b35000011"},
        {"type": "CLIENT_AUTHENTICATED", "timestamp": 91, "bssid": "5c5b35000011"}], "total": 2})j";
    // Atomic because the server's handler counts here, possibly on a thread other than the test's.
    std::atomic<std::size_t> statsServed{0};
    testsupport::TestCertificates certificates;
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            const auto head = connection.readRequest();
            if (head.rfind("GET " + statsKey + " ", 0) == 0) {
                // The index stays at the last answer, so the fourth poll gets the third refresh
                // again and must report no deltas.
                const std::size_t n = statsServed++;
                connection.write(httpResponse("200 OK", refreshes[std::min(n, refreshes.size() - 1)]));
            } else if (head.rfind("GET " + eventsKey + "?", 0) == 0) {
                connection.write(httpResponse("200 OK", page));
            } else {
                connection.write(httpResponse("404 Not Found", "{}"));
            }
        },
        &certificates);
    // Client and poller share this budget: the client spends a call on each request, and the
    // poller reports the sum. Four polls of two requests make the 8 expected below.
    budget = std::make_shared<MistRateBudget>(2500, 4000, clock);
    source = std::make_shared<HTTPMistClient>(
        MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), "6f4bf402-45f9-11e6-a5a6-0242ac110002"},
        MistToken{"tok"}, MistTransport{60, certificates.caFile()}, budget);

    const auto updates = run(4);
    ASSERT_EQ(updates.size(), 4u);
    const auto radioAnswer = json(R"({"channel": 36, "util_all": 50, "util_tx": 20, "util_rx_in_bss": 10})");
    const MistRadioStats radio("5", radioAnswer);
    std::vector<MistSample> samples;
    for (const auto& update : updates) {
        EXPECT_FALSE(update.error);
        samples.emplace_back(update, &radio, 95);
    }
    EXPECT_EQ(updates[3].callsUsed, 8);
    EXPECT_EQ(updates[0].events.size(), 2u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(updates[i].events.empty()) << i;
    EXPECT_FALSE(updates[0].deltas);
    ASSERT_TRUE(updates[1].deltas);
    EXPECT_EQ(updates[1].deltas->values.at(MistCounter::txPackets), 100);
    EXPECT_FALSE(updates[3].deltas); // the last refresh served again

    EXPECT_EQ(samples[0].txRetryFraction, std::nullopt);
    // The fractions come from growth between refreshes: 5 of 100 sent and 2 of 20 received here,
    // then 10 of 100 sent.
    EXPECT_EQ(samples[1].txRetryFraction, 0.05);
    EXPECT_EQ(samples[1].rxRetryFraction, 0.1);
    EXPECT_EQ(samples[2].txRetryFraction, 0.1);
    EXPECT_EQ(samples[2].rxRetryFraction, std::nullopt); // no client packets grew
    EXPECT_EQ(samples[2].clientRSSI, -63);
    // The last share is what remains of the used airtime: 50 - 20 - 10 = 20.
    EXPECT_EQ(samples[1].shares, (MistRadioShares{20, 10, 20}));
    // A sample keeps a reduced event: the SSID and the text are gone, but the code from
    // "Associated (1)" survives as text_codes.
    EXPECT_EQ(samples[0].events,
              (std::vector<MistJSON>{json(R"({"type": "CLIENT_ASSOCIATION", "timestamp": 90, "bssid": "5c5b35000011", "text_codes": [1]})"),
                                     json(R"({"type": "CLIENT_AUTHENTICATED", "timestamp": 91, "bssid": "5c5b35000011"})")}));
    EXPECT_TRUE(samples[3].events.empty());
    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), 8u);
    // The space that ends the request target shows that nothing follows the start, so a first page
    // is asked for without a page parameter.
    EXPECT_EQ(heads[1].rfind("GET " + eventsKey + "?limit=100&start=" + std::to_string(static_cast<std::int64_t>(t0 - 300)) + " ", 0), 0u)
        << heads[1];
}

TEST(MistCounterTest, CodesAsItsName) {
    for (const auto counter : allMistCounters) {
        const nlohmann::json coded = counter;
        EXPECT_EQ(coded, std::string(rawValue(counter)));
        EXPECT_EQ(coded.get<MistCounter>(), counter);
    }
    EXPECT_EQ(nlohmann::json(MistCounter::rxPackets), "rxPackets");
    // The coded form is the counter's own name, txRetries; the field name that Mist uses for it is
    // refused, as is a number.
    EXPECT_THROW((void)nlohmann::json("tx_retries").get<MistCounter>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json(0).get<MistCounter>(), JSONDecodingError);
}

TEST(MistStopTimeTest, ASecondStopChangesNothing) {
    MistClientPoller::StopTime stopped;
    EXPECT_EQ(stopped.time(), std::nullopt);
    stopped.stop(5);
    stopped.stop(9);
    // The first stop has to win, because the limits on polling after a stop are counted from it; a
    // later one would extend the session.
    EXPECT_EQ(stopped.time(), 5);
    EXPECT_FALSE(stopped.cutOff());
}

} // namespace
} // namespace veltrane
