#pragma once

// A live session of the kit folder (a client joining AP1, testing::kitjoin) in the real store, as
// the pane tests start it: the run made for real with no idle-sleep hold, the client's channel
// 5180 MHz with a sweep over 5180 and 5500 MHz, and Mist's site given with the client on AP1's
// 5 GHz radio; and the fixture that hosts one pane over it.

#include "SessionStore.hpp"
#include "StoreFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "host/IdleSleep.hpp"

#include <QApplication>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veltrane::testing {

class NoIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return std::make_unique<Token>(); }
};

inline SessionStore::Parameters kitLiveParameters(std::string tshark, std::shared_ptr<const MacClock> clock) {
    SessionStore::Parameters p;
    p.tsharkPath = std::move(tshark);
    p.clock = std::move(clock);
    p.runMake = [](SessionStart start, LiveRun::Services services) {
        services.idleSleep = std::make_shared<NoIdleSleep>();
        return StoreRun::live(std::move(start), std::move(services));
    };
    return p;
}

inline SessionStart::Mist kitMist(std::shared_ptr<const MistClient> client, MistSite site) {
    MistClientSummary summary(kitjoin::client());
    summary.ap = kitjoin::ap1();
    summary.band = "5";
    return SessionStart::Mist(std::move(client), std::move(site), std::move(summary));
}

// The start over `link` for the claim's `session`, recorded into `record`.
inline SessionStart kitLiveStart(const std::string& session, std::shared_ptr<const SensorLink> link,
                                 SessionStart::Mist mist, const MacClock& clock, const std::filesystem::path& record) {
    LiveOptions options(kitjoin::client(), clock);
    options.claim.session = session;
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    SessionStart start(options, std::move(link), "simulated", true, std::move(mist));
    start.record = record;
    return start;
}

// The test of one pane over such a session: the kit folder written, the store made, the pane hosted
// in a window of 1280 x 760 and the threads counted from there; at the end the session left and
// checked for what it left behind.
class KitLivePaneTest : public ::testing::Test {
protected:
    // False, with the test skipped, when the pinned tshark is missing.
    bool hostPane(const std::function<QWidget*(SessionStore&)>& make) {
        const auto tshark = pinnedTshark();
        if (!tshark) {
            // The skip returns from a function of its own, which returns nothing.
            [] { GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle"; }();
            return false;
        }
        kitjoin::writeFolder(kit.path);
        store = std::make_unique<SessionStore>(kitLiveParameters(*tshark, clock));
        host = std::make_unique<QWidget>();
        host->resize(1280, 760);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(make(*store));
        host->show();
        QApplication::processEvents();
        // Counted once the window is up: the platform may start threads of its own for it.
        QThreadPool::globalInstance()->waitForDone();
        StorePort::qt()->waitForDone();
        leftovers.emplace();
        return true;
    }
    void TearDown() override {
        if (!store) return;
        store->leaveNow();
        host.reset();
        store.reset();
        QThreadPool::globalInstance()->waitForDone();
        StorePort::qt()->waitForDone();
        if (leftovers) leftovers->expectNone();
    }

    Folder kit{"kit"};
    Folder recordings{"recordings"};
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<QWidget> host;
    std::optional<kitjoin::Leftovers> leftovers;
};

} // namespace veltrane::testing
