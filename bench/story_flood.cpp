// The Story tab under a flood of forged disconnects whose every line reads otherwise: the sender
// chooses each frame's reason code and signal, so no two notes are alike, and one in five names a
// reason long enough to wrap. On the offscreen platform, in a scrolling page 1,200 by 800 whose
// scroll bar comes and goes as the story needs it, each step timed with every pass of the event loop
// it takes to lay out and paint:
// - opening: the tab made over a story of 20,000 such lines;
// - next snapshot: 2,000 more lines, the view at the top, then again with the view at the end;
// - scroll: the view taken to the middle of the story;
// - resize: the page made narrower and wider, step by step;
// - seek back: a story of one line, the scroll bar going; seek forward: the long story again.
// Then the Overview pane and the Link pane's "Over time", each alone in a window 1,200 by 900 over a
// session store, under a deauthentication flood through the session analyzer: after a join, the AP's
// address sends 2,000 a second with reasons 1..65000, and the snapshots are built as a live session
// builds them (untimed) at 16,000 and each 2,000 after, each with the Overview model the store's
// build makes beside it off the GUI thread (its median printed apart). Timed: the pane's step from
// the store's new snapshot to the last pass of the event loop, and then each pass until the time
// axis's layers from the build threads are in and painted, the longest counted; the snapshot
// before put back untimed each round. STORY_FLOOD_STEPS set prints every pane step on standard error with the time axis's
// lane layers it painted again; STORY_FLOOD_ROUNDS sets how many 2,000s follow the first 16,000 (6).
// Goals: opening and each step within 100 ms, a next snapshot within 16 ms. The program prints
// each figure with its goal and exits with 1 if one is missed. It leaves story-flood.png, the tab
// at the end, and overview-flood.png and over-time-flood.png in the working directory.

#include "TimelineStory.hpp"
#include "TimeAxisLane.hpp"
#include "TimeAxisView.hpp"

#include "LinkPane.hpp"
#include "OverviewPane.hpp"
#include "Panes.hpp"
#include "SessionStore.hpp"

#include "overview/OverviewModel.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "../tests/VeltraneKit/hints/facts/SessionFeed.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double start = 1700000000;

StoryLine forged(std::int64_t id) {
    StoryLine line;
    line.id = id;
    line.time = start + 10 + 0.0005 * static_cast<double>(id);
    line.text = "Disconnect with the AP\u2019s address, which the AP did not send";
    const auto reason = 1 + id % 65000;
    const double offset = -20 - static_cast<double>((id * 7919) % 500) / 10.0;
    line.note = id % 5 == 0 ? fmt::format("reason {}: the station left because another station on the same "
                                          "channel asked it to, {:+.1f} dB from the AP\u2019s beacons, frame {}",
                                          reason, offset, id)
                            : fmt::format("reason {}, {:+.1f} dB from the AP\u2019s beacons", reason, offset);
    line.severity = TimelineEntry::Severity::notice;
    line.entries = {id};
    return line;
}

SessionSnapshot withLines(std::int64_t count) {
    std::vector<StoryPhase> story;
    StoryPhase joined;
    joined.id = 0;
    joined.title = "Connected";
    joined.start = start;
    joined.end = start + 10;
    StoryLine login;
    login.id = -1;
    login.time = start;
    login.text = "Logged in to lab";
    login.severity = TimelineEntry::Severity::success;
    joined.lines.push_back(login);
    story.push_back(joined);
    if (count > 1) {
        StoryPhase flood;
        flood.id = 1;
        flood.title = "While connected";
        flood.start = start + 10;
        for (std::int64_t i = 0; i + 1 < count; ++i) flood.lines.push_back(forged(i));
        flood.end = flood.lines.back().time;
        flood.ongoing = true;
        story.push_back(std::move(flood));
    } else {
        story.back().ongoing = true;
    }
    SessionSnapshot snapshot;
    snapshot.start = start;
    snapshot.now = story.back().lines.back().time;
    snapshot.story = std::move(story);
    return snapshot;
}

void settle() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
}

struct Step {
    std::string name;
    double milliseconds;
    double goal;
};

template <class F>
double timed(F&& step) {
    const auto begun = std::chrono::steady_clock::now();
    step();
    settle();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
}

// The flood's snapshots: at 16,000 forged deauthentications and at each 2,000 after, `rounds` of
// them, each as a running live session builds it.
std::vector<SessionSnapshot> floodSnapshots(int rounds) {
    using testing::storyAP1;
    using testing::storyClient;
    constexpr double rate = 2000;
    constexpr int first = 16'000;
    const int frames = first + 2'000 * rounds;
    std::vector<std::pair<Frame, Radio>> tape;
    testing::SessionFeed s;
    s.tape = &tape;
    const double end = 2 + frames / rate + 0.5;
    s.beacons(0, end, -50, -65);
    s.join(1, storyAP1);
    for (double t = 1.5; t < end; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    for (int k = 0; k < frames; ++k) s.disconnect(2 + k / rate, false, 1 + (k * 7919) % 65000);
    std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    std::vector<SessionSnapshot> snapshots;
    std::size_t fed = 0;
    const double start = tape.front().first.time;
    for (int round = 0; round <= rounds; ++round) {
        const double now = 2 + (first + 2'000 * round - 1) / rate;
        while (fed < tape.size() && tape[fed].first.time <= now) {
            s.analyzer.add(tape[fed].first, tape[fed].second);
            ++fed;
        }
        snapshots.push_back(SnapshotBuild::build(s.analyzer, std::nullopt, HintConfiguration::defaults(), std::nullopt,
                                                 std::nullopt, std::nullopt, start, now, false, true));
    }
    return snapshots;
}

struct PaneFigures {
    double slowest = 0;
    double median = 0;
    double modelMedian = 0; // the Overview model's build beside each snapshot, off the GUI thread
};

// The pane alone in a window over a store: each next snapshot of the flood with the Overview model
// the store's build makes beside it off the GUI thread (made here beforehand, timed apart), the one
// before put back untimed; the slowest step and the median.
PaneFigures paneSteps(const std::vector<SessionSnapshot>& snapshots,
                      const std::function<QWidget*(SessionStore&, PaneState&)>& make, const char* shot) {
    SessionStore::Parameters parameters;
    parameters.tsharkPath = "/bin/true";
    parameters.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
    SessionStore store(std::move(parameters));
    PaneState panes;
    std::vector<std::shared_ptr<const OverviewModel>> models;
    std::vector<double> builds;
    for (const auto& snapshot : snapshots)
        builds.push_back(timed([&] {
            models.push_back(SessionStore::buildOverview(snapshot, std::nullopt, store.sharedOverviewCache()));
        }));
    store.setSnapshot(snapshots.front(), models.front());
    QWidget window;
    window.resize(1200, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(make(store, panes));
    window.show();
    settle();
    const auto laneLayers = [&] {
        int built = 0;
        for (auto* lane : window.findChildren<TimeAxisLane*>()) built += lane->contentBuilds();
        return built;
    };
    const auto layersDue = [&] {
        const auto axes = window.findChildren<OverviewTimeAxis*>();
        return std::any_of(axes.begin(), axes.end(), [](const OverviewTimeAxis* axis) { return axis->makingDrawn(); });
    };
    std::vector<double> steps;
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        store.setSnapshot(snapshots[i - 1], models[i - 1]);
        settle();
        const int before = laneLayers();
        steps.push_back(timed([&] { store.setSnapshot(snapshots[i], models[i]); }));
        // The time axis's layers come from the build threads, often after the passes timed: each
        // pass until they are in is the GUI thread's too, the one that takes them with the paint
        // after it, and the step counts the longest.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (layersDue() && std::chrono::steady_clock::now() < until) {
            const auto begun = std::chrono::steady_clock::now();
            QApplication::processEvents();
            if (!layersDue()) settle();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
            steps.back() = std::max(steps.back(), ms);
        }
        if (std::getenv("STORY_FLOOD_STEPS"))
            std::fprintf(stderr, "%s step %zu: %.2f ms, time-axis lane layers painted again %d\n", shot, i,
                         steps.back(), laneLayers() - before);
    }
    window.grab().save(QString::fromUtf8(shot));
    std::sort(steps.begin(), steps.end());
    std::sort(builds.begin(), builds.end());
    return {steps.back(), steps[steps.size() / 2], builds[builds.size() / 2]};
}

int run() {
    constexpr std::int64_t lines = 20'000;
    const SessionSnapshot opening = withLines(lines);
    const SessionSnapshot grown = withLines(lines + 2'000);
    const SessionSnapshot grownAgain = withLines(lines + 4'000);
    const SessionSnapshot seekedBack = withLines(1);
    std::vector<Step> steps;
    QScrollArea area;
    area.resize(1200, 800);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.show();
    settle();
    TimelineStory* view = nullptr;
    steps.push_back({"opening the tab (20,000 lines)", timed([&] {
                         view = new TimelineStory(opening);
                         area.setWidget(view);
                     }),
                     100});
    steps.push_back({"next snapshot, 2,000 more lines, view at the top",
                     timed([&] { view->setSnapshot(grown); }), 16});
    auto* bar = area.verticalScrollBar();
    steps.push_back({"scroll to the middle", timed([&] { bar->setValue(bar->maximum() / 2); }), 100});
    steps.push_back({"scroll to the end", timed([&] { bar->setValue(bar->maximum()); }), 100});
    steps.push_back({"next snapshot, 2,000 more lines, view at the end",
                     timed([&] { view->setSnapshot(grownAgain); }), 16});
    double widest = 0;
    for (const int width : {1150, 1100, 1000, 900, 1000, 1200}) {
        const double ms = timed([&] { area.resize(width, 800); });
        widest = std::max(widest, ms);
        steps.push_back({fmt::format("resize step to {} px", width), ms, 100});
    }
    steps.push_back({"seek back to one line", timed([&] { view->setSnapshot(seekedBack); }), 100});
    steps.push_back({"seek forward to 24,000 lines", timed([&] { view->setSnapshot(grownAgain); }), 100});
    steps.push_back({"scroll to the middle again", timed([&] { bar->setValue(bar->maximum() / 2); }), 100});
    area.grab().save(QStringLiteral("story-flood.png"));

    const char* rounds = std::getenv("STORY_FLOOD_ROUNDS");
    const auto snapshots = floodSnapshots(rounds ? std::max(1, std::atoi(rounds)) : 6);
    const auto overview = paneSteps(
        snapshots, [](SessionStore& store, PaneState& panes) -> QWidget* { return new OverviewPane(store, panes); },
        "overview-flood.png");
    steps.push_back({"Overview, next flood snapshot (16,000+), slowest", overview.slowest, 16});
    steps.push_back({"Overview, next flood snapshot, median", overview.median, 16});
    const auto overTime = paneSteps(
        snapshots, [](SessionStore& store, PaneState& panes) -> QWidget* { return new LinkPane(store, panes); },
        "over-time-flood.png");
    steps.push_back({"Over time, next flood snapshot (16,000+), slowest", overTime.slowest, 16});
    steps.push_back({"Over time, next flood snapshot, median", overTime.median, 16});

    bool missed = false;
    std::fputs("step                                                  ms   goal\n", stdout);
    for (const auto& step : steps) {
        const bool over = step.milliseconds > step.goal;
        missed = missed || over;
        std::fputs(fmt::format("{:<50} {:>7.2f} {:>5.0f}{}\n", step.name, step.milliseconds, step.goal,
                               over ? "  MISSED" : "")
                       .c_str(),
                   stdout);
    }
    std::fputs(fmt::format("story height {} px at width {}, screenshot story-flood.png\n", view->height(), view->width())
                   .c_str(),
               stdout);
    std::fputs(fmt::format("Overview model beside each flood snapshot, off the GUI thread, median {:.2f} ms\n",
                           overview.modelMedian)
                   .c_str(),
               stdout);
    return missed ? 1 : 0;
}

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    (void)argc;
    return veltrane::run();
}
