#include "UpdateChecker.hpp"

#include "InUse.hpp"
#include "SystemUpdateNotifier.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"
#include "snapshot/AppVersion.hpp"


#include <exception>
#include <utility>

namespace veltrane {

UpdateChecker::Parts UpdateChecker::Parts::application() {
    auto& notifier = SystemUpdateNotifier::shared();
    notifier.becomeDelegate();
    return {std::make_shared<HTTPReleaseFeed>(HTTPReleaseFeed::defaultURL()), bundleVersion(),
            SystemUpdateNotifier::sharedPointer(), std::make_shared<SystemClock>(),
            [] { return !SensorInUse::shared().holding().empty(); }};
}

std::optional<std::string> UpdateChecker::bundleVersion() {
    const auto information = AppVersion::information();
    const auto found = information.find("CFBundleShortVersionString");
    if (found == information.end()) return std::nullopt;
    return found->second;
}

UpdateChecker::UpdateChecker(AppSettings& settings, QObject* parent)
    : UpdateChecker(settings, Parts::application(), parent) {}

UpdateChecker::UpdateChecker(AppSettings& settings, Parts parts, QObject* parent)
    : QObject(parent), settings_(settings), parts_(std::move(parts)) {}

// Each thread wakes from its wait or fetch at the stop request that the tasks' end hands it.
UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start() {
    if (looping_ || !parts_.running) return;
    looping_ = true;
    loopTurn();
}

void UpdateChecker::loopTurn() {
    Step nextDay = [this] { wait(dailyWait, [this] { loopTurn(); }); };
    // With checking off the loop still wakes once a day, and does nothing.
    if (!settings_.checkForUpdates()) return nextDay();
    whenSensorIdle([this, nextDay] { check(nextDay); });
}

void UpdateChecker::settingChanged() {
    if (!settings_.checkForUpdates()) {
        setState(Unknown{});
        return;
    }
    // Beside the daily loop and any earlier such look, which it never waits for.
    whenSensorIdle([this] { check([] {}); });
}

void UpdateChecker::whenSensorIdle(Step then) {
    if (!parts_.sensorBusy()) return then();
    wait(busyWait, [this, then = std::move(then)] { whenSensorIdle(then); });
}

void UpdateChecker::check(Step then) {
    if (!parts_.running || !settings_.checkForUpdates()) return then();
    offMain([this, feed = parts_.feed, then = std::move(then)](std::stop_token stop) -> Step {
        std::string failure;
        try {
            auto release = feed->latest(stop);
            return [this, release = std::move(release), then] { checked(release, then); };
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "the feed failed without saying why";
        }
        return [failure = std::move(failure), then] {
            // What was known stays: a failed look says nothing about the release.
            Log::update().errorPublic("no latest release: " + failure);
            then();
        };
    });
}

void UpdateChecker::checked(const LatestRelease& release, const Step& then) {
    // Turned off while the feed was asked: what it gave is not wanted.
    if (!settings_.checkForUpdates()) return then();
    const std::string& running = *parts_.running;
    Log::update().noticePublic("latest release " + release.version + ", this app " + running);
    // A version either side that does not read (1.5-beta) counts as no newer release.
    if (!release.isNewer(running)) {
        setState(UpToDate{running});
        return then();
    }
    setState(Available{release});
    const QString version = QString::fromStdString(release.version);
    // Recorded before the notification is posted, so that a refused or failed one is not tried
    // again for this version, and an overlapping look finds it announced.
    if (settings_.notifiedRelease() != version) {
        settings_.setNotifiedRelease(version);
        parts_.notifier->notify(release);
    }
    then();
}

void UpdateChecker::setState(State state) {
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void UpdateChecker::wait(double seconds, Step then) {
    offMain([clock = parts_.clock, seconds, then = std::move(then)](std::stop_token stop) -> Step {
        clock->sleep(seconds, stop);
        return then;
    });
}

void UpdateChecker::offMain(std::function<Step(std::stop_token)> work) { tasks_.run(std::move(work)); }

} // namespace veltrane
