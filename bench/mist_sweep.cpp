// What Mist's data cost, beyond the Link pane's Mist tab, 1 h and 8 h into a live session polled
// every 30 s, with 6 client events a minute (three a poll), the serving AP read every other poll
// with its radio's other clients, the AP's events fetched every 120 s, and a site of 200 APs. The
// state and its series are made poll by poll as the live run folds each poll; the analysis is the
// same ten minutes of a healthy link before now at both lengths, so that only Mist grows.
//
// - The snapshot build's Mist share: SnapshotBuild::make with the Mist state less the same build
//   without it, each through a warm window scan of its own and following the timeline the build
//   before showed, as a running session's builds are. Snapshots come about once a second, off the
//   window's thread. Goal: at most 16 ms at 8 h (a build a second may spend a frame's time on
//   Mist), and at 8 h at most 1.5 times the share at 1 h, so that a snapshot does not cost more the
//   longer the session has polled.
// - The Overview model of a new snapshot (a poll brings one; the pane builds it on the window's
//   thread), with and without Mist. Goal: at most 16 ms with Mist.
// - The Events tab taking the snapshot of the next poll, whose three client events are new rows
//   among the last ones; layout and paint included. Goal: at most 16 ms.
// - One mist.json write of the series, as the live run makes it, synced. Goal: at most 20 ms a
//   write, or, as the run writes at most once every 300 s (ten polls),
//   at most 20 ms a poll spread over the polls between writes; both printed.
// - The AP events worth showing (the timeline's at every build, the report's), out of 8 h of the
//   serving AP's events with its switch port flapping every 10 s and a restart every hour. Goal: at
//   most 2 ms, so that a build does not pay for every port event against every other. Their rows in
//   the timeline of a build, their words kept between polls as a running session's builds keep
//   them: at most 0.5 ms.
// - The AP events the Mist views of those 8 h's windows hold, as the judging's window facts make and
//   keep them, one a window. Goal: at most 10 a window, about those of a window's own 40 s, so that
//   a session does not keep its AP events once for every window.
//
// Prints each figure with its goal and exits with 1 when one is missed.

#include "SessionStore.hpp"
#include "TimelineEvents.hpp"

#include "overview/OverviewModel.hpp"
#include "overview/story/Story.hpp"
#include "snapshot/TimelineEntry.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "hints/engine/Judging.hpp"
#include "hints/engine/WindowScan.hpp"

#include "live/plan/run/LiveState.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistRadioClients.hpp"
#include "mist/MistState.hpp"
#include "recording/SessionDirectory.hpp"

#include "../tests/VeltraneKit/hints/engine/SessionStories.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::SessionTraffic;
using testing::storyAP1;
using testing::storyClient;

constexpr double pollEvery = 30;
// The live run's pace for mist.json while Mist is polled (LiveRun::mistWriteEvery, private to it).
constexpr double writeEvery = 300;
constexpr double analysed = 600; // seconds of frames before now
const MACAddress servingAP = MACAddress(0x5c5b35000001);

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The median of `rounds` runs of `run`, in milliseconds; `prepare` runs before each, untimed.
double medianMilliseconds(int rounds, const std::function<void()>& run,
                          const std::function<void()>& prepare = [] {}) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        prepare();
        const auto began = std::chrono::steady_clock::now();
        run();
        times.push_back(milliseconds(std::chrono::steady_clock::now() - began));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

MistJSON json(const std::string& text) { return *MistJSON::decode(text); }

MistDeviceStats apStats(int index, double time) {
    return MistDeviceStats(json(fmt::format(
        R"({{"id": "00000000-0000-0000-1000-5c5b35{:06x}", "mac": "5c5b35{:06x}", "name": "Floor {} AP {}",
            "model": "AP43", "version": "0.14.29", "status": "connected", "last_seen": {}, "num_clients": 12,
            "radio_stat": {{"band_5": {{"mac": "{}", "channel": 36, "bandwidth": 80, "power": 17,
                "noise_floor": -95, "num_clients": 9, "util_all": 30, "util_tx": 12, "util_rx_in_bss": 8,
                "util_non_wifi": 2}},
              "band_24": {{"mac": "5c5b35{:06x}", "channel": 6, "bandwidth": 20, "power": 10, "noise_floor": -90,
                "num_clients": 3, "util_all": 45}}}}}})",
        index, index, index / 20, index, time - 3,
        index == 1 ? storyAP1.description() : fmt::format("5c5b36{:06x}", index), 0x100000 + index)));
}

MistClientStats clientStats(double time, std::int64_t poll) {
    return MistClientStats(json(fmt::format(
        R"({{"mac": "{}", "hostname": "laptop-7", "rssi": {}, "snr": {}, "channel": 36, "band": "5",
            "proto": "ax", "bssid": "{}", "ap_mac": "{}", "ap_id": "00000000-0000-0000-1000-5c5b35000001",
            "ssid": "Office", "wlan_id": "wlan-1", "key_mgmt": "WPA2-PSK/CCMP", "tx_rate": 864.6, "rx_rate": 720.6,
            "tx_retries": {}, "rx_retries": {}, "tx_pkts": {}, "rx_pkts": {}, "tx_bytes": {}, "rx_bytes": {},
            "idle_time": 1, "power_saving": true, "last_seen": {}, "assoc_time": 1699990000, "uptime": {}}})",
        storyClient.description(), -58 - poll % 7, 30 + poll % 5, storyAP1.description(), servingAP.description(),
        poll * 40, poll * 25, poll * 1500, poll * 1200, poll * 2'000'000, poll * 900'000, time - 4, time)));
}

MistClientEvent clientEvent(double time, std::int64_t number) {
    static const char* types[] = {"CLIENT_DNS_OK", "CLIENT_IP_ASSIGNED", "CLIENT_AUTHORIZED"};
    return MistClientEvent(json(fmt::format(
        R"({{"type": "{}", "timestamp": {}, "bssid": "{}", "ap": "{}", "band": "5", "ssid": "Office",
            "dns_latency": 12, "text": "Client event number {}"}})",
        types[number % 3], time, storyAP1.description(), servingAP.description(), number)));
}

struct Session {
    MistState mist{MistSite{"site-1", "Head office"}, MistClientSummary{}};
    SessionTraffic traffic;
    double now = 0;
};

// One poll folded into the state as the live run folds it: the events appended in time order, the
// update stored, the serving AP's read, a sample, and the series's parts that came with the poll.
void fold(MistState& mist, MistClientUpdate update, std::optional<MistDeviceStats> ap,
          std::optional<MistRadioClients> others, std::optional<std::vector<MistAPEvent>> apEvents) {
    if (!update.events.empty()) {
        auto events = *mist.events;
        events.insert(events.end(), update.events.begin(), update.events.end());
        mist.events = std::move(events);
    }
    mist.setUpdate(update);
    if (ap) mist.ap = *ap;
    const MistRadioStats* radio = mist.ap ? mist.ap->radio("5") : nullptr;
    MistSample sample(update, radio, mist.ap ? mist.ap->lastSeen : std::nullopt);
    MistSeries series = *mist.series;
    series.notePoll(std::nullopt, update.polledAt);
    if (ap) series.addAPRead(*ap, storyAP1, update.polledAt);
    if (others) series.addRadioClients(std::move(*others));
    if (apEvents) series.addAPEvents(*apEvents);
    series.samples.push_back(std::move(sample));
    mist.series = std::move(series);
}

struct Poller {
    MistCounterTracker counters;
    std::int64_t poll = 0;
    std::int64_t eventNumber = 0;
    double lastAPRead = -1e9;
    double lastEventsRead = -1e9;
    std::vector<MistAPEvent> apHistory; // what the AP's event search answers

    void pollAt(MistState& mist, double t) {
        MistClientUpdate update;
        update.polledAt = t;
        update.stats = clientStats(t, poll);
        update.statsAge = 4;
        update.refreshed = true;
        update.refreshInterval = pollEvery;
        update.deltas = counters.update(*update.stats, t);
        update.callsUsed = 40;
        for (const double back : {25.0, 15.0, 5.0}) update.events.push_back(clientEvent(t - back, eventNumber++));
        std::optional<MistDeviceStats> ap;
        std::optional<MistRadioClients> others;
        if (t - lastAPRead > 55) {
            ap = apStats(1, t);
            MistRadioClients read;
            read.time = t;
            read.ap = servingAP;
            read.band = "5";
            read.channel = 36;
            read.from = lastAPRead > 0 ? std::optional<double>(lastAPRead) : std::nullopt;
            read.to = t;
            for (int c = 0; c < 8; ++c) {
                MistRadioClients::Client client;
                client.rssi = -50 - 3 * c;
                client.snr = 40 - 3 * c;
                client.frames = 300 + 10 * c;
                client.sentAgain = 0.01 * c;
                read.clients.push_back(client);
            }
            others = std::move(read);
            lastAPRead = t;
        }
        std::optional<std::vector<MistAPEvent>> apEvents;
        if (poll % 40 == 0) // an RRM change every 20 minutes
            apHistory.push_back(*MistAPEvent::read(
                json(fmt::format(R"({{"type": "AP_RRM_ACTION", "timestamp": {}, "ap": "{}", "band": "5",
                                    "pre_channel": 36, "channel": 40, "pre_power": 17, "power": 14,
                                    "reason": "interference"}})",
                                 t - 40, servingAP.description())),
                t));
        if (t - lastEventsRead > MistAPEvent::refetchInterval) {
            std::vector<MistAPEvent> answer;
            for (auto event : apHistory)
                if (event.time >= lastEventsRead - MistAPEvent::overlap) {
                    event.seen = t;
                    answer.push_back(event);
                }
            apEvents = std::move(answer);
            lastEventsRead = t;
        }
        fold(mist, std::move(update), std::move(ap), std::move(others), std::move(apEvents));
        ++poll;
    }
};

// `hours` of polls; the analysis is the ten minutes before now, 10 s after the last poll.
Session sessionAfter(double hours, Poller& poller) {
    Session session;
    session.now = hours * 3600;
    auto& mist = session.mist;
    mist.polling = true;
    std::vector<MistDeviceStats> aps;
    for (int i = 1; i <= 200; ++i) aps.push_back(apStats(i, 0));
    mist.series.mutate().siteRadios = MistSeries::siteRadiosOf(aps);
    mist.series.mutate().open = true;
    mist.aps = std::move(aps);
    for (double t = pollEvery; t <= session.now - 10; t += pollEvery) poller.pollAt(mist, t);
    mist.events = MistState::orderedEvents(*mist.events);
    const double from = session.now - analysed;
    session.traffic.beacons(from, from + 1, -50, -65);
    session.traffic.join(from + 1, storyAP1);
    session.traffic.traffic(from + 2, session.now);
    return session;
}

// As a running session builds: through its window scan, which the caller keeps warm.
SnapshotBuild::Inputs inputsOf(const Session& session, bool mist, WindowScan& scan) {
    SnapshotBuild::Inputs inputs;
    inputs.scan = &scan;
    inputs.analyzer = session.traffic.analyzer;
    inputs.start = session.now - analysed;
    inputs.now = session.now;
    inputs.running = true;
    if (mist) inputs.mistState = std::optional<MistState>(session.mist);
    return inputs;
}

struct Figure {
    std::string text;
    bool met = true;
};
std::vector<Figure> figures;

void print(const std::string& text, bool met) {
    std::fputs(fmt::format("{} {}\n", text, met ? "met" : "MISSED").c_str(), stdout);
    std::fflush(stdout);
    figures.push_back({text, met});
}

struct Measured {
    double buildWith = 0, buildWithout = 0;
    double copyAlone = 0, historyShare = 0, timelineShare = 0;
    double historyPrepared = 0, viewCopy = 0, timelineShared = 0, judgingShare = 0, storyShare = 0;
    double overviewWith = 0, overviewWithout = 0;
    double eventsStep = 0;
    double write = 0;
    std::size_t bytes = 0;
    std::size_t samples = 0, events = 0;
};

Measured measure(double hours) {
    Measured m;
    Poller poller;
    Session session = sessionAfter(hours, poller);
    m.samples = session.mist.series->samples.size();
    m.events = session.mist.events->size();

    // The snapshot build, each arm warmed once.
    WindowScan withScan, withoutScan;
    auto with = inputsOf(session, true, withScan);
    auto without = inputsOf(session, false, withoutScan);
    const SessionSnapshot before = SnapshotBuild::make(with);
    const SessionSnapshot plainBefore = SnapshotBuild::make(without);
    // Each follows the timeline the build before showed, as a running session's builds do.
    with.shown = SnapshotBuild::ShownTimeline{before.timeline, before.timelineChange};
    without.shown = SnapshotBuild::ShownTimeline{plainBefore.timeline, plainBefore.timelineChange};
    m.buildWith = medianMilliseconds(9, [&] { benchmark::DoNotOptimize(SnapshotBuild::make(with)); });
    m.buildWithout = medianMilliseconds(9, [&] { benchmark::DoNotOptimize(SnapshotBuild::make(without)); });
    // Parts of the share, alone: one copy of the series cut at now; a History's preparation of the
    // series for the judging, with it less without it; the timeline's Mist rows.
    const auto& cut = *before.mistSeries;
    const SessionAnalyzer& analyzer = session.traffic.analyzer;
    m.copyAlone = medianMilliseconds(9, [&] { benchmark::DoNotOptimize(std::optional<MistSeries>(cut)); });
    m.historyShare = medianMilliseconds(9, [&] { benchmark::DoNotOptimize(HintFacts::History::collect(analyzer, cut)); }) -
                     medianMilliseconds(9, [&] { benchmark::DoNotOptimize(HintFacts::History::collect(analyzer)); });
    const auto timeline = [&](const std::vector<MistClientEvent>& events) {
        return medianMilliseconds(9, [&] {
            benchmark::DoNotOptimize(TimelineEntry::build(analyzer, events, {}, std::nullopt, session.now - 10, 0.15,
                                                          {}, {}, {}, {}, 0, true, ClockModel()));
        });
    };
    m.timelineShare = timeline(*session.mist.events) - timeline({});
    // As a build through its scan does them: the series prepared once a cut (a poll) and shared by
    // both Histories of each build, which still collect the rest; the timeline's rows sharing the
    // state's events; the judging of the facts through the warm scan, with the build's History; the
    // story. Beside them, one copy of the view over every poll, which the facts share.
    const auto prepared = HintFacts::PreparedMist::of(*cut);
    m.historyPrepared = medianMilliseconds(9, [&] {
                            benchmark::DoNotOptimize(HintFacts::History::collect(analyzer, cut, nullptr, &prepared));
                        }) -
        medianMilliseconds(9, [&] { benchmark::DoNotOptimize(HintFacts::History::collect(analyzer)); });
    m.viewCopy = prepared.everyPoll ? medianMilliseconds(9, [&] {
        benchmark::DoNotOptimize(std::optional<MistView>(*prepared.everyPoll));
    }) : 0;
    const auto held = std::make_shared<const Indirect<std::vector<MistClientEvent>>>(session.mist.events);
    m.timelineShared = medianMilliseconds(9, [&] {
        benchmark::DoNotOptimize(TimelineEntry::build(analyzer, **held, {}, std::nullopt, session.now - 10, 0.15,
                                                      {}, {}, {}, {}, 0, true, ClockModel(), held));
    }) - timeline({});
    const SessionSnapshot plainBuild = SnapshotBuild::make(without);
    {
        const HintConfiguration configuration = HintConfiguration::defaults();
        const auto historyWith =
            std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer, cut, nullptr, &prepared));
        const auto historyWithout = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer));
        m.judgingShare = medianMilliseconds(9, [&] {
            benchmark::DoNotOptimize(HintEngine::judgeSession(*before.facts, analyzer, configuration, ClockModel(),
                                                              true, &withScan, historyWith));
        }) - medianMilliseconds(9, [&] {
            benchmark::DoNotOptimize(HintEngine::judgeSession(*plainBuild.facts, analyzer, configuration,
                                                              ClockModel(), true, &withoutScan, historyWithout));
        });
    }
    m.storyShare = medianMilliseconds(9, [&] { benchmark::DoNotOptimize(Story::build(before)); }) -
                   medianMilliseconds(9, [&] { benchmark::DoNotOptimize(Story::build(plainBuild)); });

    // The Overview model of a snapshot it has not seen, as after a poll.
    LiveState live(storyClient, std::nullopt, "bench-pi", false, std::nullopt, 0);
    live.phase = LiveState::Phase::Focusing{};
    live.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind::focus;
    const SessionSnapshot plain = SnapshotBuild::make(without);
    for (const auto* snapshot : {&before, &plain}) {
        OverviewCache cache;
        SessionSnapshot fresh = *snapshot;
        const double ms = medianMilliseconds(
            9, [&] { benchmark::DoNotOptimize(OverviewModel::build(fresh, &live, &cache)); },
            [&] {
                fresh = *snapshot;
                fresh.report = HintReport(*snapshot->report);
            });
        (snapshot == &before ? m.overviewWith : m.overviewWithout) = ms;
    }

    // The next poll, 5 s before now, brings three events among the last rows of the timeline.
    {
        Session next = session;
        Poller more = poller;
        more.pollAt(next.mist, session.now - 5);
        next.mist.events = MistState::orderedEvents(*next.mist.events);
        auto inputs = inputsOf(next, true, withScan);
        inputs.shown = SnapshotBuild::ShownTimeline{before.timeline, before.timelineChange};
        const SessionSnapshot after = SnapshotBuild::make(inputs);
        SessionStore::Parameters parameters;
        parameters.tsharkPath = "/bin/true";
        parameters.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
        SessionStore store(std::move(parameters));
        TimelineEvents view(store, before, QString());
        view.resize(1200, 800);
        view.show();
        const auto settle = [] {
            for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
        };
        settle();
        m.eventsStep = medianMilliseconds(
            15,
            [&] {
                view.setSnapshot(after);
                settle();
            },
            [&] {
                view.setSnapshot(before);
                settle();
            });
    }

    // mist.json, replaced and synced as the live run writes it.
    {
        const auto folder = std::filesystem::temp_directory_path() /
                            fmt::format("veltrane-mist-sweep-{}-{}", static_cast<int>(hours), ::getpid());
        std::filesystem::create_directories(folder);
        const SessionDirectory directory(folder);
        m.write = medianMilliseconds(9, [&] { directory.writeMist(*session.mist.series); });
        m.bytes = std::filesystem::file_size(folder / SessionDirectory::mistName);
        std::filesystem::remove_all(folder);
    }
    return m;
}

} // namespace
} // namespace veltrane

int main(int, char** argv) {
    using namespace veltrane;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const Measured first = measure(1);
    const Measured last = measure(8);
    for (const auto* m : {&first, &last}) {
        const int hours = m == &first ? 1 : 8;
        std::fputs(fmt::format("after {} h: {} samples, {} client events\n", hours, m->samples, m->events).c_str(),
                   stdout);
        const double share = m->buildWith - m->buildWithout;
        const bool shareMet =
            m == &first || (share <= 16 && share <= 1.5 * std::max(first.buildWith - first.buildWithout, 0.5));
        print(fmt::format("  snapshot build after {} h: {:.2f} ms with Mist, {:.2f} ms without, Mist's share "
                          "{:.2f} ms (goal: at 8 h at most 16 and 1.5 times the share at 1 h)",
                          hours, m->buildWith, m->buildWithout, share),
              shareMet);
        std::fputs(fmt::format("    parts alone: a History's preparation of the series {:.2f} ms (a build through "
                               "its scan collects two), the timeline's Mist rows {:.2f} ms, one copy of the cut "
                               "series {:.2f} ms (the facts keep one), one copy of the view over every poll "
                               "{:.2f} ms (the facts share it)\n",
                               m->historyShare, m->timelineShare, m->copyAlone, m->viewCopy)
                       .c_str(),
                   stdout);
        std::fputs(fmt::format("    parts alone as the build now does them: a History given the prepared series "
                               "{:.2f} ms (two a build; the preparation above once a poll), the timeline's Mist "
                               "rows sharing the events {:.2f} ms, the judging through the scan {:.2f} ms, the "
                               "story {:.2f} ms\n",
                               m->historyPrepared, m->timelineShared, m->judgingShare, m->storyShare)
                       .c_str(),
                   stdout);
        print(fmt::format("  Overview model of a new snapshot after {} h: {:.2f} ms with Mist, {:.2f} ms without, "
                          "Mist's share {:.2f} ms (goal: at most 16 with Mist)",
                          hours, m->overviewWith, m->overviewWithout, m->overviewWith - m->overviewWithout),
              m->overviewWith <= 16);
        print(fmt::format("  Events tab taking the next poll's snapshot after {} h: {:.2f} ms (goal: at most 16)",
                          hours, m->eventsStep),
              m->eventsStep <= 16);
        const double polls = writeEvery / pollEvery;
        const bool writeMet = m->write <= 20 || m->write / polls <= 20;
        print(fmt::format("  mist.json write after {} h: {:.1f} KB, {:.2f} ms a write (goal: at most 20), one write "
                          "every {:.0f} s: {:.2f} ms a poll (goal: at most 20), {:.0f} ms an hour (goal: either)",
                          hours, static_cast<double>(m->bytes) / 1000, m->write, writeEvery,
                          m->write / polls, m->write * 3600 / writeEvery),
              writeMet);
    }
    {
        std::vector<MistAPEvent> events;
        for (double t = 0; t < 8 * 3600; t += 10) {
            MistAPEvent event;
            event.seen = t + 60;
            event.time = t;
            event.ap = servingAP;
            event.port = "eth0";
            event.kind = std::fmod(t, 3600) == 0 ? MistAPEvent::Kind::restarted
                         : std::fmod(t, 20) == 0  ? MistAPEvent::Kind::portDown
                                                  : MistAPEvent::Kind::portUp;
            events.push_back(std::move(event));
        }
        std::size_t shown = 0;
        const double ms = medianMilliseconds(5, [&] { shown = MistAPEvent::shown(events).size(); });
        // Their rows in the timeline of a build, made anew and as a running session's builds between
        // two polls keep their words (the series a box the build holds).
        double rowsFresh = 0, rowsKept = 0;
        {
            SessionTraffic none; // no frames, so that every event of the 8 h is shown
            const auto held = std::make_shared<const std::vector<MistAPEvent>>(events);
            TimelineEntry::MistAPWords kept;
            const auto rows = [&](const std::vector<MistAPEvent>& aps, TimelineEntry::MistAPWords* words) {
                return medianMilliseconds(9, [&] {
                    benchmark::DoNotOptimize(TimelineEntry::build(none.analyzer, {}, aps, std::nullopt, std::nullopt,
                                                                  0.15, {}, {}, {}, {}, 0, true, ClockModel(), nullptr,
                                                                  nullptr, words, held));
                });
            };
            const double empty = rows({}, nullptr);
            rowsFresh = rows(*held, nullptr) - empty;
            rowsKept = rows(*held, &kept) - empty;
        }
        print(fmt::format("AP events worth showing of {} after 8 h of a flapping port: {} in {:.2f} ms (goal: at most 2)",
                          events.size(), shown, ms),
              ms <= 2);
        print(fmt::format("  their timeline rows at a build: {:.2f} ms made anew, {:.2f} ms with the words kept "
                          "between polls (goal: at most 0.5 kept)",
                          rowsFresh, rowsKept),
              rowsKept <= 0.5);
        // The views of every window a scan judges (and keeps) over those 8 h, as the facts make them.
        MistSeries series;
        for (double t = 0; t < 8 * 3600; t += pollEvery) {
            MistSample sample;
            sample.time = t;
            sample.clientRSSI = -60;
            series.samples.push_back(std::move(sample));
        }
        // Fetched as soon as they happen, so that every window knows its own.
        for (auto& event : events) event.seen = event.time;
        series.apEvents = events;
        const auto parsed = series.parsed();
        const HintConfiguration configuration = HintConfiguration::defaults();
        std::size_t windows = 0, held = 0, inFacts = 0;
        for (double end = configuration.windowLength; end <= 8 * 3600; end += configuration.windowStep, ++windows) {
            const double start = end - configuration.windowLength;
            if (const auto view = parsed.view(start - 10, end + 10, end, std::nullopt)) held += view->apEvents.size();
            inFacts += HintFacts::collectAPEvents(parsed.apEvents, {}, ClockModel(), start, end).size();
        }
        const double perWindow = static_cast<double>(held) / static_cast<double>(windows);
        print(fmt::format("  AP events the views of its {} windows hold: {}, {:.1f} a window (goal: at most 10, "
                          "those of a window's own 40 s)",
                          windows, held, perWindow),
              perWindow <= 10);
        // Beside them, the window facts' own list, which reaches 600 s beyond the window for the rules
        // that look for an AP event near a disconnect: printed, without a goal.
        std::fputs(fmt::format("  AP events their facts hold: {}, {:.1f} a window, {:.1f} MiB\n", inFacts,
                               static_cast<double>(inFacts) / static_cast<double>(windows),
                               static_cast<double>(inFacts * sizeof(MistAPEvent)) / (1024.0 * 1024.0))
                       .c_str(),
                   stdout);
    }
    const bool met = std::all_of(figures.begin(), figures.end(), [](const Figure& f) { return f.met; });
    return met ? 0 : 1;
}
