#pragma once

// The daily look at the release feed while the user lets it, for the whole process: the
// application makes one checker and every session window calls start(), of which only the first
// begins the loop. A look waits while a window holds the sensor, keeps what it found in `state`
// for the views, and has a newer release announced once, whatever the number of looks that find it.
//
// Threads: every step runs on the main thread. Each wait on the clock and each fetch runs on a
// thread of its own, whose end posts the next step back to the main thread; the destructor stops
// them all, so that quitting waits neither for a day nor for a slow feed.

#include "AppSettings.hpp"
#include "OffMainTasks.hpp"
#include "UpdateNotifier.hpp"

#include "host/Clock.hpp"
#include "host/ReleaseFeed.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

namespace veltrane {

class UpdateChecker final : public QObject {
    Q_OBJECT

public:
    static constexpr double dailyWait = 86400; // s from the end of one look to the next
    static constexpr double busyWait = 600;    // s between two asks whether the sensor is free

    // The last look found no newer release; `running` is this application's version.
    struct UpToDate {
        std::string running;
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    // The feed offers a newer release.
    struct Available {
        LatestRelease release;
        friend bool operator==(const Available&, const Available&) = default;
    };
    // Nothing known: before the first look, and after checking was turned off.
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    using State = std::variant<UpToDate, Available, Unknown>;

    // What the checker reaches outside itself; every pointer and the function must be set.
    struct Parts {
        std::shared_ptr<const ReleaseFeed> feed;
        std::optional<std::string> running; // this application's version; none: never a look
        std::shared_ptr<UpdateNotifier> notifier;
        std::shared_ptr<const MacClock> clock;
        std::function<bool()> sensorBusy; // called on the main thread

        // The application's own: the release site's feed, this build's version, the shared system
        // notifier (made the notification server's delegate when it has one), the system clock,
        // and busy while any window holds the sensor.
        static Parts application();
    };

    // This build's version as the application's information gives it.
    static std::optional<std::string> bundleVersion();

    explicit UpdateChecker(AppSettings& settings, QObject* parent = nullptr);
    UpdateChecker(AppSettings& settings, Parts parts, QObject* parent = nullptr);

    // The settings it records the announced release in.
    AppSettings& settings() const { return settings_; }
    ~UpdateChecker() override;
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    const State& state() const { return state_; }
    const std::optional<std::string>& running() const { return parts_.running; }

    // Begins the loop: a look now (once the sensor is free), then one a day after the last ended.
    // Nothing when the loop runs already or the running version is unknown.
    void start();
    // To be called after every change of the setting "checkForUpdates": off forgets what was
    // known; on looks at once, once the sensor is free, beside the daily loop.
    void settingChanged();

Q_SIGNALS:
    // `state` became a different state.
    void stateChanged();

private:
    using Step = std::function<void()>;

    void loopTurn();
    void whenSensorIdle(Step then);
    void check(Step then);
    void checked(const LatestRelease& release, const Step& then);
    void setState(State state);

    // Waits `seconds` on the clock, then runs `then` on the main thread.
    void wait(double seconds, Step then);
    // Runs `work` on a thread of its own; the step it gives back runs on the main thread unless
    // the checker was destroyed first. CancellationError from `work` ends it without a step.
    void offMain(std::function<Step(std::stop_token)> work);

    AppSettings& settings_;
    Parts parts_;
    State state_ = Unknown{};
    bool looping_ = false;
    OffMainTasks tasks_{*this};
};

} // namespace veltrane
