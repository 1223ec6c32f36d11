// The Mist part of a live run: the reads beside the poller's, their fold into the Mist state,
// mist.json and the close after the stop, against a Mist API served over HTTPS on this machine.

#include "FakeMist.hpp"
#include "RunFixture.hpp"

#include "host/Reaper.hpp"
#include "kit/HangGuard.hpp"
#include "kit/MuteClaimLink.hpp"
#include "live/runner/values/LiveError.hpp"
#include "recording/SessionDirectory.hpp"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <thread>

namespace veltrane {
namespace {

using namespace veltrane::testing;

constexpr double t0 = 100000;

std::optional<double> queryNumber(const std::string& query, const std::string& name) {
    const auto at = ("&" + query).find("&" + name + "=");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(query.substr(at + name.size() + 1));
}

std::optional<std::string> queryText(const std::string& query, const std::string& name) {
    const auto at = ("&" + query).find("&" + name + "=");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + name.size() + 1;
    return query.substr(from, query.find('&', from) - from);
}

struct LiveRunMistTest : RunFixture {
    FakeMist mist;
    ScratchFolder scratch;

    LiveRunMistTest() {
        clock->set(t0);
        mist.answerSite();
    }
    // A run let go hands its Mist task to the reaper, which may still be ending an HTTPS call when
    // the test returns: it must end before the server goes, and before the exit cleans up the TLS
    // library under it (its thread's error state then stays behind, a leak under the sanitizer).
    ~LiveRunMistTest() override { Reaper::shared().drain(); }

    SessionStart withMist(std::optional<std::filesystem::path> record = std::nullopt,
                          MistClientSummary summary = MistClientSummary(clientAddress)) const {
        auto s = start(std::move(record));
        s.mist.emplace(mist.client(clock), MistSite{"S", "Lab"}, std::move(summary));
        return s;
    }

    std::pair<std::shared_ptr<LiveRun>, std::shared_ptr<ScriptedSession>> started(SessionStart s,
                                                                                 LiveRun::Judge judge = {}) {
        auto run = LiveRun::make(std::move(s), services(std::move(judge)));
        run->start();
        return {run, sessions->waitFor(1)};
    }

    // The state of the next change published for a Mist update; none once the stream ended.
    static std::optional<LiveRun::State> nextMist(LiveRun& run) {
        while (auto change = run.changes().receive())
            if (change->event && change->event->is<LiveRun::Event::Mist>()) return change->state;
        return std::nullopt;
    }

    // Once the session finished: waits until the poller sleeps its first pause after the stop. The
    // sleep that the stop cut short stays on the clock until the poller's thread leaves it, and
    // moving the clock to that one would skip the pace after the stop.
    void awaitPauseAfterStop(LiveRun& run) const {
        std::optional<double> stopped;
        while (!(stopped = run.state().get().mist->stopped)) std::this_thread::yield();
        const double pause = MistClientPoller::AfterStop{}.interval;
        for (;;) {
            const auto deadline = clock->earliestDeadline();
            if (deadline && *deadline <= *stopped + pause) return;
            std::this_thread::yield();
        }
    }

    // Lets the poller's sleep run out, once it sleeps.
    void wake() const {
        clock->waitForSleepers(1);
        clock->set(std::max(*clock->earliestDeadline(), clock->now()));
    }
};

TEST_F(LiveRunMistTest, ReadsTheServingAPTheEventsAndTheWLANAtTheirPace) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)},
                            {"200 OK", clientStats("ap-1", 1, t0 + 30)},
                            {"200 OK", clientStats("ap-1", 1, t0 + 60)},
                            {"200 OK", clientStats("ap-2", 2, t0 + 90)}});
    mist.answer(api + "stats/devices/ap-1", {{"200 OK", deviceStats("ap-1", 1, "AP One")}, {"500 Oops", "{}"}});
    mist.answer(api + "stats/devices/ap-2", {{"500 Oops", "{}"}});
    mist.answer(wlansPath, {{"500 Oops", "{}"}});
    std::atomic<int> judged{0};
    auto [run, session] = started(withMist(scratch.path / "session"), [&](const SessionAnalyzer&, const SessionMetadata&,
                                                  const std::optional<MistState>&, std::stop_token) {
        ++judged;
        return LiveRun::Judgement{};
    });
    const auto devices = [&](const std::string& id) { return mist.requests(api + "stats/devices/" + id).size(); };

    // A new AP is read at once, its stats and its clients together; its events reach back an hour
    // before the loop began.
    auto state = nextMist(*run);
    ASSERT_TRUE(state && state->mist);
    EXPECT_EQ(devices("ap-1"), 1u);
    EXPECT_EQ(mist.requests(api + "stats/devices/ap-1/clients").size(), 1u);
    ASSERT_TRUE(state->mist->ap);
    EXPECT_EQ(state->mist->ap->name, "AP One");
    ASSERT_TRUE(state->mist->series->apReads);
    EXPECT_EQ(state->mist->series->apReads->size(), 1u);
    ASSERT_TRUE(state->mist->series->radioClients);
    EXPECT_EQ(state->mist->series->radioClients->size(), 1u);
    ASSERT_TRUE(state->mist->series->siteRadios) << "the site's APs were read first";
    EXPECT_EQ(state->mist->series->siteRadios->size(), 2u);
    auto events = mist.requests(eventsSearch);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(queryText(events[0].query, "mac"), "5c5b35000001");
    EXPECT_EQ(queryNumber(events[0].query, "start"), t0 - 3600);
    EXPECT_EQ(mist.requests(wlansPath).size(), 1u);

    // The same AP 30 s later: nothing read, the kept stats handed on.
    wake();
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(devices("ap-1"), 1u);
    EXPECT_EQ(state->mist->series->apReads->size(), 2u);
    EXPECT_EQ(mist.requests(eventsSearch).size(), 1u);

    // 60 s after the read: read again; the failing read keeps the earlier stats.
    wake();
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(devices("ap-1"), 2u);
    EXPECT_EQ(state->mist->series->apReads->size(), 3u);
    EXPECT_EQ(state->mist->ap->name, "AP One");

    // Another AP within 55 s: read at once, the kept stats dropped first, so nothing is handed on
    // when its read fails. Both APs' events are read, the first from 900 s before its last read.
    wake();
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(devices("ap-2"), 1u);
    EXPECT_EQ(state->mist->series->apReads->size(), 3u);
    events = mist.requests(eventsSearch);
    ASSERT_EQ(events.size(), 3u);
    std::map<std::string, double> starts;
    for (std::size_t i = 1; i < 3; ++i) starts[*queryText(events[i].query, "mac")] = *queryNumber(events[i].query, "start");
    EXPECT_EQ(starts["5c5b35000001"], t0 - 900);
    EXPECT_EQ(starts["5c5b35000002"], t0 - 3600);
    EXPECT_EQ(mist.requests(wlansPath).size(), 1u) << "a failed WLAN read is not tried again";

    // The session finishes: Mist is read on at the after-stop pace, each change judged again,
    // until the after-stop phase ends; the WLAN is read once more and the stream closes.
    session->updates.send(LiveUpdate::Finished{
        SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000),
        SessionAnalyzer(std::nullopt, std::nullopt)});
    session->updates.finish();
    awaitPauseAfterStop(*run);
    int afterStop = 0;
    std::optional<LiveRun::Change> last;
    std::jthread waker([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (const auto deadline = clock->earliestDeadline()) clock->set(std::max(*deadline, clock->now()));
            std::this_thread::yield();
        }
    });
    while (auto change = run->changes().receive()) {
        if (change->event && change->event->is<LiveRun::Event::Mist>() && change->state.mist->stopped) {
            ++afterStop;
        }
        last = std::move(change);
    }
    waker.request_stop();
    ASSERT_TRUE(last);
    EXPECT_GE(afterStop, 3) << "polled on for at least 30 s at 10 s apart";
    EXPECT_FALSE(last->state.mist->polling);
    EXPECT_FALSE(last->state.mist->series->open);
    EXPECT_FALSE(last->state.mist->series->cutOff) << "the after-stop phase ran its course";
    EXPECT_EQ(mist.requests(wlansPath).size(), 2u);
    EXPECT_GE(judged, 2) << "late Mist data judges the finished run again";
    const SessionDirectory directory(*last->state.live.record);
    EXPECT_TRUE(directory.readJudged()) << "the verdict once Mist is read no longer";
    EXPECT_EQ(directory.readMist(), *last->state.mist->series);

    // Polling has ended: a cut-off now stamps nothing.
    run->cutOffMist();
    run->settled().get();
    EXPECT_EQ(*run->state().get().mist->series, *last->state.mist->series);
    EXPECT_EQ(directory.readMist(), *last->state.mist->series);
}

TEST_F(LiveRunMistTest, UpdatesWithoutStatsKeepTheStatsAndStillReadEventsAfterTwoMinutes) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}, {"503 Busy", "{}"}});
    // The client's events answer on: the second poll brings one, which alone makes a sample.
    mist.answer(api + "clients/0200000000c1/events",
                {{"200 OK", R"({"results": []})"},
                 {"200 OK", R"({"results": [{"type": "CLIENT_DEAUTHENTICATED", "timestamp": 100025}]})"}});
    auto [run, session] = started(withMist());
    auto state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(mist.requests(eventsSearch).size(), 1u);
    const auto stats = state->mist->stats();
    ASSERT_TRUE(stats);
    ASSERT_EQ(state->mist->series->samples.size(), 1u);
    EXPECT_EQ(state->mist->series->samples[0].radioChannel, 36);
    for (int poll = 1; poll <= 5; ++poll) {
        wake();
        state = nextMist(*run);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->mist->stats(), stats) << poll;
        const auto& samples = state->mist->series->samples;
        ASSERT_EQ(samples.size(), 2u) << "only the poll with an event has a sample: " << poll;
        EXPECT_EQ(samples[1].radioChannel, std::nullopt) << "a sample of an update without stats has no radio";
        EXPECT_EQ(samples[1].events.size(), 1u);
        EXPECT_TRUE(state->mist->error) << poll;
        EXPECT_TRUE(state->live.recordingWarnings.empty()) << "no folder, no mist.json to fail";
        // Read again only once more than 120 s of poll time passed: at the fifth poll, 150 s.
        EXPECT_EQ(mist.requests(eventsSearch).size(), poll < 5 ? 1u : 2u) << poll;
    }
    EXPECT_EQ(mist.requests(api + "stats/devices/ap-1").size(), 1u);
    EXPECT_EQ(mist.requests(wlansPath).size(), 1u);
    run->end().get();
}

TEST_F(LiveRunMistTest, AFailedAPEventSearchIsAskedAgainFromWhereTheLastSuccessLeftIt) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    mist.answer(eventsSearch, {{"503 Busy", "{}"}, {"200 OK", R"({"results": []})"}});
    auto [run, session] = started(withMist());
    ASSERT_TRUE(nextMist(*run));
    // Searched again once 120 s of poll time passed: at t0 + 150, then at t0 + 300.
    for (int poll = 1; poll <= 10; ++poll) {
        wake();
        ASSERT_TRUE(nextMist(*run)) << poll;
    }
    const auto events = mist.requests(eventsSearch);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(queryNumber(events[0].query, "start"), t0 - 3600);
    EXPECT_EQ(queryNumber(events[1].query, "start"), t0 - 3600) << "the failed search is asked for again";
    EXPECT_EQ(queryNumber(events[2].query, "start"), t0 + 150 - 900);
    run->end().get();
}

TEST_F(LiveRunMistTest, AnAPTheClientLeftIsSearchedUntilTheOverlapHasPassed) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}, {"200 OK", clientStats("ap-2", 2, t0 + 30)}});
    auto [run, session] = started(withMist());
    ASSERT_TRUE(nextMist(*run));
    for (int poll = 1; poll <= 39; ++poll) {
        wake();
        ASSERT_TRUE(nextMist(*run)) << poll;
    }
    std::map<std::string, int> searches;
    for (const auto& request : mist.requests(eventsSearch)) ++searches[queryText(request.query, "mac").value_or("")];
    // Every 150 s from t0 + 30 on: ap-1, last named at t0, up to t0 + 780; ap-2 on to t0 + 1080.
    EXPECT_EQ(searches["5c5b35000001"], 7);
    EXPECT_EQ(searches["5c5b35000002"], 8);
    run->end().get();
}

TEST_F(LiveRunMistTest, ARateLimitedPollMakesNoFurtherCallThatRound) {
    mist.answer(api + "clients/0200000000c1/events", {{"429 Too Many Requests", "{}"}, {"200 OK", R"({"results": []})"}});
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    auto [run, session] = started(withMist());
    auto state = nextMist(*run);
    ASSERT_TRUE(state && state->mist);
    EXPECT_TRUE(state->mist->error);
    EXPECT_EQ(mist.requests(api + "stats/devices/ap-1").size(), 0u);
    EXPECT_EQ(mist.requests(eventsSearch).size(), 0u);
    EXPECT_EQ(mist.requests(wlansPath).size(), 0u);
    wake();
    ASSERT_TRUE(nextMist(*run));
    EXPECT_EQ(mist.requests(api + "stats/devices/ap-1").size(), 1u) << "the next round reads on";
    EXPECT_EQ(mist.requests(eventsSearch).size(), 1u);
    run->end().get();
}

TEST_F(LiveRunMistTest, ARefusedTokenEndsPollingWithoutAFinalRoundAndClosesItsFailures) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}, {"401 Unauthorized", "{}"}});
    auto [run, session] = started(withMist());
    ASSERT_TRUE(nextMist(*run));
    const auto searched = mist.requests(eventsSearch).size();
    const auto wlans = mist.requests(wlansPath).size();
    wake();
    std::optional<LiveRun::State> last;
    while (auto change = run->changes().receive()) {
        last = change->state;
        if (last->mist && !last->mist->polling) break;
    }
    ASSERT_TRUE(last && last->mist);
    EXPECT_FALSE(last->mist->polling);
    ASSERT_TRUE(last->mist->series->failures);
    ASSERT_FALSE(last->mist->series->failures->empty());
    EXPECT_EQ(last->mist->series->failures->back().kind, MistFailure::Kind::tokenRefused);
    EXPECT_TRUE(last->mist->series->failures->back().to) << "polling has ended, and the run of failures with it";
    EXPECT_EQ(mist.requests(eventsSearch).size(), searched) << "no final search with a refused token";
    EXPECT_EQ(mist.requests(wlansPath).size(), wlans);
    run->end().get();
}

// AP reads of 50 s each, against polls every 30 s: the polls that came meanwhile are folded with the
// next round, so the newest poll shown is never more than a round of reads and a poll behind.
TEST_F(LiveRunMistTest, SlowAPReadsHoldTheTaskBackByOneRoundAtMost) {
    const testkit::HangGuard guard("a run with slow AP reads");
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    std::atomic<std::size_t> polls{0};
    // A read of 50 s during which the poller polls on at its pace: the clock goes from one of its
    // wakings to the next, each once it sleeps again. After the stop, when the poller's last poll
    // sleeps no more, the clock jumps the 50 s at once.
    std::atomic<bool> paced{true};
    const auto takeTime = [&](double seconds) {
        const double until = clock->now() + seconds;
        for (auto next = clock->earliestDeadline(); paced && next && *next <= until; next = clock->earliestDeadline()) {
            clock->set(std::max(*next, clock->now()));
            for (auto later = clock->earliestDeadline(); !later || *later <= *next; later = clock->earliestDeadline())
                std::this_thread::yield();
        }
        clock->set(std::max(until, clock->now()));
    };
    mist.beforeAnswer = [&](const std::string& path) {
        if (path == statsPath) ++polls;
        if (path == api + "stats/devices/ap-1" || path == eventsSearch) takeTime(50);
    };
    auto [run, session] = started(withMist());
    double lag = 0;
    double polledAt = 0;
    std::size_t shown = 0;
    while (polledAt < t0 + 3600) {
        const auto state = nextMist(*run);
        ASSERT_TRUE(state && state->mist && state->mist->update());
        polledAt = state->mist->update()->polledAt;
        lag = std::max(lag, clock->now() - polledAt);
        // Time moves on by the reads alone while the task is behind the poller.
        if (++shown == polls) wake();
    }
    EXPECT_LE(lag, 2 * 50 + 2 * 30) << "the AP's stats and events read in one round, and a poll on either side";

    // After Stop the poller ends within its 80 s; the task then ends its round and makes the last
    // search, and polling is over.
    paced = false;
    session->updates.send(LiveUpdate::Finished{
        SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000),
        SessionAnalyzer(std::nullopt, std::nullopt)});
    session->updates.finish();
    std::atomic<std::size_t> caughtUp{shown};
    std::jthread waker([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (caughtUp == polls)
                if (const auto deadline = clock->earliestDeadline()) clock->set(std::max(*deadline, clock->now()));
            std::this_thread::yield();
        }
    });
    std::optional<double> stopped;
    std::optional<double> over;
    while (auto change = run->changes().receive()) {
        const auto& state = change->state.mist;
        if (state && state->stopped) stopped = state->stopped;
        if (state && !state->polling) {
            over = clock->now();
            break;
        }
        if (change->event && change->event->is<LiveRun::Event::Mist>()) ++caughtUp;
    }
    waker.request_stop();
    ASSERT_TRUE(stopped && over);
    EXPECT_LE(*over - *stopped, 80 + 2 * 50 + 50) << "the limit, one round of reads and the last search";
    run->end().get();
}

// A client that has been on 100 APs, one after the other, costs in its next hour what a client on
// one AP costs: the APs it left are searched only through the overlap, and the hour stays within
// the budget's soft limit, where polls are not stretched.
TEST_F(LiveRunMistTest, AClientThatVisitedAHundredAPsStaysWithinTheSoftLimit) {
    const testkit::HangGuard guard("an hour and a half of polls", std::chrono::seconds(120));
    std::vector<FakeMist::Answer> polls;
    for (int ap = 1; ap <= 100; ++ap) {
        const auto mac = fmt::format("5c5b35{:06x}", ap);
        polls.push_back({"200 OK", fmt::format(R"({{"mac": "0200000000c1", "last_seen": {}, "rssi": -60, "ap_id": "ap-{}",
            "ap_mac": "{}", "band": "5", "channel": 36, "ssid": "corp", "wlan_id": "w1", "bssid": "{}"}})",
                                               t0 + 30 * (ap - 1), ap, mac, mac)});
    }
    mist.answer(statsPath, polls);
    const double settled = t0 + 99 * 30; // on its last AP from here on
    std::atomic<int> calls{0};
    std::atomic<int> searches{0};
    mist.beforeAnswer = [&](const std::string& path) {
        if (clock->now() < settled || clock->now() >= settled + 3600) return;
        ++calls;
        if (path == eventsSearch) ++searches;
    };
    auto [run, session] = started(withMist());
    for (double polledAt = t0; polledAt < settled + 3600;) {
        const auto state = nextMist(*run);
        ASSERT_TRUE(state && state->mist && state->mist->update());
        polledAt = state->mist->update()->polledAt;
        wake();
    }
    const auto budget = mist.client(clock)->budget();
    EXPECT_LE(calls, budget->softLimit());
    EXPECT_GE(calls, 2 * 120) << "every poll's statistics and events were counted";
    // All 100 searched every two minutes would be 3,000: the overlap's APs fade out within 900 s.
    EXPECT_LE(searches, 300);
    run->end().get();
}

TEST_F(LiveRunMistTest, AClientWithoutAMACAddressIsNotPolled) {
    MistClientSummary summary;
    auto [run, session] = started(withMist(std::nullopt, summary));
    const auto state = run->state().get();
    ASSERT_TRUE(state.mist);
    EXPECT_EQ(state.mist->error, "Mist gives no MAC address for this client");
    EXPECT_FALSE(state.mist->polling);
    run->end().get();
    EXPECT_TRUE(mist.requests(statsPath).empty());
}

TEST_F(LiveRunMistTest, MistJsonIsWrittenOnlyWhenTheSeriesChanges) {
    std::string aps = "[";
    for (int i = 0; i < 1000; ++i)
        aps += (i ? ", " : "") + std::string(R"({"id": "a)") + std::to_string(i) + R"(", "radio_stat": {"band_5": {"mac": "5c5b35)"
               + std::to_string(100000 + i) + R"("}}})";
    mist.answer(api + "stats/devices", {{"200 OK", aps + "]"}});
    std::vector<FakeMist::Answer> polls{{"200 OK", clientStats("", 0, t0)}, {"200 OK", clientStats("", 0, t0 + 30, false)}};
    for (int poll = 2; poll <= 240; ++poll) polls.push_back({"200 OK", clientStats("", 0, t0 + 30 * poll)});
    mist.answer(statsPath, polls);
    auto [run, session] = started(withMist(scratch.path / "session"));
    const auto folder = *run->initial().live.record;
    auto state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mist->aps->size(), 1000u);
    EXPECT_FALSE(state->mist->series->siteRadios) << "a list cut at its limit is not the site";
    const auto written = SessionDirectory(folder).readMist();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, *state->mist->series);

    std::filesystem::remove(folder / "mist.json");
    wake();
    auto first = std::move(state);
    state = nextMist(*run);
    ASSERT_TRUE(state) << "an update that changes nothing is still published";
    EXPECT_FALSE(std::filesystem::exists(folder / "mist.json"));
    // Published again, the site's APs, the events and the series are the same boxes: a publish
    // copies none of them, and the store sees them unchanged at a glance.
    EXPECT_TRUE(state->mist->aps.sharesBoxWith(first->mist->aps));
    EXPECT_TRUE(state->mist->events.sharesBoxWith(first->mist->events));
    EXPECT_TRUE(state->mist->series.sharesBoxWith(first->mist->series));
    wake();
    auto second = std::move(state);
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->mist->series.sharesBoxWith(second->mist->series)) << "a poll with a reading";
    EXPECT_NE(*state->mist->series, *second->mist->series);
    EXPECT_TRUE(state->mist->aps.sharesBoxWith(second->mist->aps));

    // Every poll brings a reading, yet the file is written once in five minutes of polls, at the
    // first poll past them, and then holds the whole series.
    std::vector<double> writes;
    for (double polledAt = t0 + 60; polledAt < t0 + 2 * 3600;) {
        if (std::filesystem::exists(folder / "mist.json")) {
            writes.push_back(polledAt);
            EXPECT_EQ(SessionDirectory(folder).readMist(), *state->mist->series) << polledAt - t0;
            std::filesystem::remove(folder / "mist.json");
        }
        wake();
        state = nextMist(*run);
        ASSERT_TRUE(state);
        polledAt = state->mist->update()->polledAt;
    }
    std::vector<double> expected;
    for (double at = t0 + 300; at < t0 + 2 * 3600; at += 300) expected.push_back(at);
    EXPECT_EQ(writes, expected);
    run->end().get();
}

TEST_F(LiveRunMistTest, AFailedWriteOfMistJsonWarnsOnce) {
    mist.answer(statsPath, {{"200 OK", clientStats("", 0, t0)}, {"200 OK", clientStats("", 0, t0 + 30)}});
    auto run = LiveRun::make(withMist(scratch.path / "session"), services());
    const auto folder = *run->initial().live.record;
    std::filesystem::create_directories(folder / "mist.json" / "in-the-way");
    run->start();
    nextMist(*run);
    wake();
    const auto state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->live.recordingWarnings, std::vector<std::string>{"mist.json could not be written: Is a directory"});
    run->end().get();
}

TEST_F(LiveRunMistTest, AFailedAttemptReadsMistNoLongerAndKeepsMistJsonOnlyWithARecording) {
    struct Case {
        const char* name;
        bool beforeTheSession; // the channel list fails, so the attempt never gets a session
        bool recorded;         // the session wrote a capture first
    };
    const std::vector<Case> cases{
        {"the sensor's channels cannot be read", true, false},
        {"the sensor is held elsewhere", false, false},
        {"the session fails after it recorded", false, true},
    };
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder recordings;
        auto s = withMist(recordings.path / "session");
        const auto interval = s.mist->interval;
        if (c.beforeTheSession) {
            s.options.channel.reset();
            link->channelsFailure = "no radios";
            link->hold();
        }
        auto run = LiveRun::make(std::move(s), services());
        const auto folder = *run->initial().live.record;
        const auto before = sessions->count();
        run->start();
        ASSERT_TRUE(nextMist(*run));
        ASSERT_TRUE(std::filesystem::exists(folder / "mist.json")) << "what Mist read so far";
        const auto polls = mist.requests(statsPath).size();

        if (c.beforeTheSession) {
            link->letGo();
        } else {
            auto session = sessions->waitFor(before + 1);
            ASSERT_TRUE(session);
            if (c.recorded) std::ofstream(folder / "capA.pcap") << "x";
            // The runner lets the folder go at its end.
            session->session->options.record->release();
            session->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{}})));
        }
        std::optional<LiveRun::State> failed;
        while (auto change = next(*run))
            if (change->state.live.phase.failure() && !change->state.holdsSensor) {
                failed = change->state;
                break;
            }
        ASSERT_TRUE(failed);
        ASSERT_TRUE(failed->mist);
        EXPECT_FALSE(failed->mist->polling);
        EXPECT_FALSE(failed->mist->series->open);
        EXPECT_EQ(failed->mist->series->cutOff, clock->now());

        // The poller is gone: time passes, several polls' worth, and Mist is not asked again.
        Reaper::shared().drain();
        Reaper::shared().drain();
        EXPECT_EQ(clock->sleepers(), 0u) << "the poller still waits for its next poll";
        for (int i = 0; i < 4; ++i) clock->advance(interval);
        run->settled().get();
        EXPECT_EQ(*run->state().get().mist->series, *failed->mist->series);
        if (c.recorded) EXPECT_EQ(SessionDirectory(folder).readMist(), *failed->mist->series);
        else EXPECT_FALSE(std::filesystem::exists(folder / "mist.json")) << "a folder without a recording";
        run->end().get();
        Reaper::shared().drain();
        EXPECT_EQ(mist.requests(statsPath).size(), polls);
        link->channelsFailure.reset();
    }
}

TEST_F(LiveRunMistTest, TheSessionLearnsWhereMistPlacesTheClient) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    auto [run, session] = started(withMist());
    ASSERT_TRUE(nextMist(*run));
    const auto location = session->session->control->location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->name, "AP One");
    EXPECT_EQ(location->channel.primaryMHz, 5180);
    bool told = false;
    for (const auto& message : session->takePosted())
        told = told || std::holds_alternative<LiveSession::Message::Mist>(message.value);
    EXPECT_TRUE(told);
    run->end().get();
}

TEST_F(LiveRunMistTest, AFreshAttemptPollsAfreshAndTheFirstAttemptsMistChangesNothing) {
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}, {"200 OK", clientStats("ap-1", 1, t0 + 30)},
                            {"200 OK", clientStats("ap-1", 1, t0 + 60)}});
    auto [run, first] = started(withMist(scratch.path / "session"));
    auto state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mist->series->samples.size(), 1u);

    first->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{"s-9", "desk", {}, false}})));
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    run->takeOver();
    ASSERT_TRUE(sessions->waitFor(2));
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mist->series->samples.size(), 1u) << "the first attempt's samples went with its state";
    EXPECT_EQ(mist.requests(statsPath).size(), 2u);

    // The first attempt's poller sleeps no more: the clock's only sleeper is the fresh one's.
    Reaper::shared().drain();
    wake();
    state = nextMist(*run);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mist->series->samples.size(), 2u);
    EXPECT_EQ(mist.requests(statsPath).size(), 3u) << "the first attempt's Mist task still polls";
    run->settled().get();
    EXPECT_EQ(*run->state().get().mist->series, *state->mist->series);
    run->end().get();
}

TEST_F(LiveRunMistTest, CuttingMistOffWorksOnlyAfterTheFinishAndStopsTheReads) {
    // Statistics Mist never refreshes: after the stop, polling would go on to its limit.
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0 - 600)}});
    auto [run, session] = started(withMist(scratch.path / "session"));
    ASSERT_TRUE(nextMist(*run));
    run->cutOffMist();
    EXPECT_TRUE(run->state().get().mist->polling) << "a running session's Mist part is not cut off";
    run->settled().get();
    EXPECT_TRUE(run->state().get().mist->polling);

    session->updates.send(LiveUpdate::Finished{
        SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000),
        SessionAnalyzer(std::nullopt, std::nullopt)});
    session->updates.finish();
    awaitPauseAfterStop(*run);
    wake();
    ASSERT_TRUE(nextMist(*run)) << "read on after the stop";
    run->stopToLeave();
    std::optional<LiveRun::Change> last;
    while (auto change = run->changes().receive()) last = std::move(change);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->state.mist->polling);
    EXPECT_EQ(last->state.mist->series->cutOff, clock->now());
    EXPECT_EQ(SessionDirectory(*last->state.live.record).readMist(), *last->state.mist->series);
    const auto polls = mist.requests(statsPath).size();
    clock->advance(600);
    run.reset();
    Reaper::shared().drain();
    EXPECT_EQ(mist.requests(statsPath).size(), polls) << "nothing is read once cut off";
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

using namespace veltrane::testing;

// A claim that never answers, then Stop: the session ends before it recorded a frame. Nothing of it
// is kept though the run has a judge and Mist was read meanwhile: not judged, Mist read no longer,
// the folder it made gone, and the run says why.
TEST_F(LiveRunMistTest, AStopBeforeTheClaimIsAnsweredKeepsNothingOfTheSession) {
    const testkit::HangGuard guard("a run whose claim never answers");
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, t0)}});
    auto s = withMist(scratch.path / "session");
    const auto interval = s.mist->interval;
    const auto sensor = std::make_shared<testkit::MuteClaimLink>();
    s.link = sensor;
    auto judged = std::make_shared<std::atomic<int>>(0);
    auto services = this->services([judged](const SessionAnalyzer&, const SessionMetadata&,
                                            const std::optional<MistState>&, std::stop_token) {
        ++*judged;
        return LiveRun::Judgement{};
    });
    services.sessions = nullptr; // the sessions' own runner
    auto run = LiveRun::make(std::move(s), std::move(services));
    const auto folder = *run->initial().live.record;
    run->start();
    ASSERT_TRUE(nextMist(*run));
    ASSERT_TRUE(std::filesystem::exists(folder / "mist.json")) << "what Mist read so far";
    ASSERT_TRUE(sensor->claimed(std::chrono::seconds(10)));

    run->stop();
    std::optional<LiveRun::State> ended;
    while (auto change = next(*run))
        if (change->state.live.phase.failure() && !change->state.holdsSensor) {
            ended = change->state;
            break;
        }
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->live.phase, LiveState::Phase::failed(LiveRun::unrecordedText));
    EXPECT_FALSE(ended->finished);
    ASSERT_TRUE(ended->mist);
    EXPECT_FALSE(ended->mist->polling);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder the session made for nothing stayed";

    // Time passes, several polls' worth: Mist is not asked again, and nothing is judged or written.
    Reaper::shared().drain();
    const auto polls = mist.requests(statsPath).size();
    for (int i = 0; i < 4; ++i) clock->advance(interval);
    run->settled().get();
    run->end().get();
    Reaper::shared().drain();
    EXPECT_EQ(mist.requests(statsPath).size(), polls);
    EXPECT_EQ(*judged, 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace veltrane
