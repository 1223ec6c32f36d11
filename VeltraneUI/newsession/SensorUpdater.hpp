#pragma once

// Installs the sensor software the application carries on the sensor, and restarts the sensor,
// telling the views what it does and how the last attempt ended. One lives with each new-session
// form and one with the settings window. Main thread only: the work runs on the port's pool and
// every step and result comes back to the main thread, in order.
//
// An update ends early, the claim given back as on every way out, when it is cancelled: by cancel()
// (the button's Cancel), by the updater's end (its owner closed) and by the application's quit
// (endUpdatesForQuit). Its state then reads "The update was cancelled", unless the install had been
// sent: the sensor goes on with it, and the state says what became of it (an install that had ended
// is an update, not a failure).

#include "StorePort.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorLink.hpp"
#include "sensorpackage/SensorSources.hpp"
#include "sensorpackage/SensorUpdate.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace veltrane {

class SensorUpdater : public QObject {
    Q_OBJECT

public:
    struct Running {
        SensorUpdate::Step step;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Updated {
        SensorUpdate::Outcome outcome;
        // The sentence of an install that had ended when the update was cancelled: the sensor runs
        // this app's sources, though the Mac never read what its install said.
        std::optional<std::string> cancelled = std::nullopt;
        friend bool operator==(const Updated&, const Updated&) = default;
    };
    struct Failed {
        std::string text;
        std::optional<std::string> output;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Restarted {
        std::string text;
        bool ok = false;
        friend bool operator==(const Restarted&, const Restarted&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Restarting {
        friend bool operator==(const Restarting&, const Restarting&) = default;
    };
    using State = std::variant<Running, Updated, Failed, Restarted, Idle, Restarting>;

    // The work an update does; SensorUpdate::run unless a test says otherwise. Runs on a pool thread
    // and ends soon after its stop is requested.
    using UpdateRun = std::function<SensorUpdate::Outcome(const std::shared_ptr<const SensorLink>&, const SensorSources&,
                                                          const SensorClaim&, const std::function<void(SensorUpdate::Step)>&,
                                                          std::stop_token)>;

    explicit SensorUpdater(std::shared_ptr<StorePort> port = StorePort::qt(), UpdateRun run = {},
                           QObject* parent = nullptr);
    // Cancels a running update (its owner closed); its work still ends, and gives the claim back,
    // on its own thread.
    ~SensorUpdater() override;

    const State& state() const { return state_; }
    // Stores the state, notifying only when it differs from the held one.
    void setState(State state);

    // Each returns at once and does nothing while an update or a restart runs.
    void update(std::shared_ptr<const SensorLink> link, SensorSources sources);
    void restart(std::shared_ptr<const SensorLink> link);

    // Asks a running update to end; it lands in Failed with cancelledText once its work has ended
    // (or what the sensor did with an install already sent; in Updated when that install had ended).
    // Nothing while none runs.
    void cancel();
    // Whether the running update was asked to end.
    bool cancelling() const;
    static constexpr const char* cancelledText = "The update was cancelled";

    // Cancels every update of the process, and waits until their work (the claim's release with
    // it) has ended or `seconds` have passed. The application's quit, on the main thread.
    static void endUpdatesForQuit(double seconds);

    // The sentence that reports the last result; none while working or before anything was done.
    std::optional<std::string> message() const;

    struct Work; // one update's stop, shared with its job

Q_SIGNALS:
    void stateChanged();

private:
    bool busy() const;

    std::shared_ptr<StorePort> port_;
    UpdateRun run_;
    State state_ = Idle{};
    std::shared_ptr<Work> work_; // the running update's
};

} // namespace veltrane
