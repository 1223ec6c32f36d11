#pragma once

// A store whose live sessions run on scripted runs (the store's own test form), on a manual clock,
// with the live views in a plain host widget shown on the test's platform.

#include "LiveFixture.hpp"

#include "host/Clock.hpp"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace veltrane::testing {

// Made before the store, which takes the clock when it is made.
struct ViewRuns {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(36000); // 10:00:00 UTC
    std::vector<std::shared_ptr<ScriptedRun>> runs;
    LiveRun::State firstState = runState();
};

struct ViewFixture : ViewRuns, StoreFixture {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

    ViewFixture()
        : StoreFixture(true, "/bin/true", [this](SessionStore::Parameters& p) {
              p.clock = clock;
              p.runMake = [this](SessionStart, LiveRun::Services) {
                  auto run = std::make_shared<ScriptedRun>(firstState);
                  runs.push_back(run);
                  return run;
              };
              p.quitWait = 0.2;
          }) {
        auto* stack = new QVBoxLayout(host.get());
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
    }
    ~ViewFixture() {
        // The views go before their store, as in the window.
        host.reset();
        for (auto& run : runs) run->feed.finish();
        store.reset();
    }

    // Starts a live session; the view is made on the store as it then stands.
    ScriptedRun& startLive() {
        LiveOptions options(liveClient());
        store->startLive(SessionStart(options, nullptr, "sensor", true, std::nullopt));
        return *runs.back();
    }
    template <class View, class... Arguments>
    View& add(Arguments&&... arguments) {
        auto* view = new View(*store, std::forward<Arguments>(arguments)...);
        host->layout()->addWidget(view);
        return *view;
    }
    void showHost(QSize size = {900, 520}) {
        host->resize(size);
        host->show();
        QApplication::processEvents();
    }
    // The state, as the store's reading loop hands it over.
    void show(LiveRun::State state) { store->handleChange({std::move(state), std::nullopt}, store->token()); }
    static void deliver() { QCoreApplication::sendPostedEvents(); }
    void settle() {
        deliver();
        while (!port->jobs.empty()) {
            port->release(0);
            deliver();
        }
    }
    // The commands the run got after its start.
    static std::vector<std::string> sent(const ScriptedRun& run) {
        auto all = run.commands();
        if (!all.empty() && all.front() == "start") all.erase(all.begin());
        return all;
    }
};

template <class W = QWidget>
W* child(const QWidget& parent, const char* name) {
    return parent.findChild<W*>(QString::fromUtf8(name));
}

inline QString labelText(const QWidget& parent, const char* name) {
    auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

} // namespace veltrane::testing
