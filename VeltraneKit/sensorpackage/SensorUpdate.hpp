#pragma once

// Update Sensor: bring a sensor to the sources the app carries, over the link sessions use, while
// holding the sensor under a claim of its own.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorLink.hpp"
#include "sensorpackage/SensorFit.hpp"
#include "sensorpackage/SensorSources.hpp"

namespace veltrane::SensorUpdate {

enum class Step { sending, building, installing };

// "Sending the sources…", "Building veltrane-cap…", "Installing…".
std::string title(Step step);

struct Outcome {
    std::optional<std::string> version; ///< what the sensor now runs
    std::optional<int> interface;
    bool rebootNeeded = false; ///< boot settings changed that apply only after a restart
    bool unchanged = false;    ///< the sensor already ran the carried sources: nothing was sent

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// How long each step may take before its ssh is ended: generous for a small computer behind a slow
// link (a build compiles on it, an install may change its system), so that only a command that
// hangs reaches them. The status check has no Step of its own.
inline constexpr double statusCheckLimit = 120;
// The claim's first line and the holder check: the sensor's claim waits 3 s for a session that
// ends, then up to 30 s for its lock.
inline constexpr double claimAnswerLimit = 60;
double stepLimit(Step step); // sending 600 s, building 1200 s, installing 1200 s
// After a stop during the install: how long the sensor's status may take to say what became of
// it, which the sensor goes on with whatever the Mac does.
inline constexpr double cancelCheckLimit = 15;

// Why an update stopped. what() is the text the updater shows.
class Failure : public Error {
public:
    enum class Kind { held, newer, failed, lost, noSources, noInstall, noAnswer, cancelledInstall };

    static Failure held(SensorHolder holder);
    static Failure newer(SensorFit fit);
    // `message` is the failed command's output as the link reports it.
    static Failure failed(Step step, std::string message);
    static Failure lost(Step step);
    static Failure noSources();
    static Failure noInstall();
    // The step (none: the status check) ran past its limit of `seconds` and was ended:
    // "Building veltrane-cap gave no answer within 1200 s".
    static Failure noAnswer(std::optional<Step> step, double seconds);
    // The claim's first line or the holder check ran past its limit: "The sensor’s claim gave no
    // answer within 60 s". Of the kind noAnswer, without a step.
    static Failure noClaimAnswer(std::string_view what, double seconds);

    // What a stop during the install left on the sensor, which a stop does not end there.
    enum class InstallAfterStop {
        running,  ///< the sensor goes on with it and takes no session until it has ended
        finished, ///< it had ended: the sensor runs `version`
        cutOff,   ///< it ended part-way
        unknown,  ///< the sensor did not say
    };
    // "The update was cancelled, but the sensor goes on with the install: …". Of the kind
    // cancelledInstall, with the install step.
    static Failure cancelledInstall(InstallAfterStop state, const std::optional<std::string>& version = {});

    Kind kind() const noexcept { return kind_; }
    const std::optional<SensorHolder>& holder() const noexcept { return holder_; } ///< held
    const std::optional<SensorFit>& fit() const noexcept { return fit_; }          ///< newer
    std::optional<Step> step() const noexcept { return step_; } ///< failed, lost, noAnswer, cancelledInstall
    const std::string& message() const noexcept { return commandOutput_; }        ///< failed
    // For cancelledInstall only: what the stop left on the sensor, and the version it runs when the
    // install had ended.
    std::optional<InstallAfterStop> afterStop() const noexcept { return afterStop_; }
    const std::optional<std::string>& version() const noexcept { return version_; }
    // For failed only: the whole message when it has more than one line, for the updater to show.
    std::optional<std::string> output() const;

private:
    Failure(Kind kind, std::string text) : Error(std::move(text)), kind_(kind) {}
    Kind kind_;
    std::optional<SensorHolder> holder_;
    std::optional<SensorFit> fit_;
    std::optional<Step> step_;
    std::string commandOutput_;
    std::optional<InstallAfterStop> afterStop_;
    std::optional<std::string> version_;
};

// The folder in the ssh user's home on the sensor that receives the archive.
inline constexpr std::string_view stagingFolder = "veltrane.stage";

// The sensor's "install version=.. interface=.. reboot=.." line, the last one in `output`; none
// without one. A line whose version is not one of the sensor's words (letters, digits and
// ". _ : -", at most 64 of them) is no install line: nothing else is shown of what the sensor
// sends. `unchanged` is always false.
std::optional<Outcome> parseInstall(std::string_view output);

// Runs the update on the calling thread: holds the sensor under `claim`, checks what it runs,
// and, when it can be updated, sends `sources`' archive, builds and installs it, calling
// `progress` as each step begins. Throws Failure, or the link's other errors unchanged. A stop
// request ends the step that runs and throws CancellationError, never the sensor's failure; a step
// that passes its limit on `clock` is ended the same way and fails with Failure::noAnswer. Every
// way out gives the claim back: the release at the end waits at most 3 s on `clock`, so a sensor
// that does not answer it delays the end by no more than that. A stop once the install was sent
// ends only the Mac's side of it: after the release the sensor's status (at most cancelCheckLimit
// on `clock`) says whether the install runs on, had ended or never changed anything, and all but
// the last throw Failure::cancelledInstall instead of CancellationError.
Outcome run(const std::shared_ptr<const SensorLink>& link, const SensorSources& sources, const SensorClaim& claim,
            const std::function<void(Step)>& progress, std::stop_token stop = {},
            const MacClock& clock = SystemClock());

} // namespace veltrane::SensorUpdate
