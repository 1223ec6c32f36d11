#include "SensorUpdater.hpp"

#include "sensor/SensorFailure.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace veltrane {
namespace {

// Runs `step` on the main thread when the updater still exists then. Safe from any thread: only the
// application object, which outlives every updater, is touched here; posts from one thread arrive
// in the order they were made.
void deliver(QPointer<SensorUpdater> updater, std::function<void(SensorUpdater&)> step) {
    auto* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application, [updater, step = std::move(step)] { if (updater) step(*updater); }, Qt::QueuedConnection);
}

double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

struct SensorUpdater::Work {
    std::stop_source stop;
};

namespace {
// The updates of the process whose work has not ended, for the quit to cancel and wait for.
struct RunningUpdates {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::shared_ptr<SensorUpdater::Work>> works;

    static RunningUpdates& shared() {
        static auto* running = new RunningUpdates; // lives as long as the process: jobs may outlive main
        return *running;
    }
    void add(std::shared_ptr<SensorUpdater::Work> work) {
        std::lock_guard lock(mutex);
        works.insert(std::move(work));
    }
    void remove(const std::shared_ptr<SensorUpdater::Work>& work) {
        {
            std::lock_guard lock(mutex);
            works.erase(work);
        }
        changed.notify_all();
    }
};
} // namespace

SensorUpdater::SensorUpdater(std::shared_ptr<StorePort> port, UpdateRun run, QObject* parent)
    : QObject(parent), port_(std::move(port)), run_(std::move(run)) {
    if (!run_) {
        run_ = [](const std::shared_ptr<const SensorLink>& link, const SensorSources& sources, const SensorClaim& claim,
                  const std::function<void(SensorUpdate::Step)>& progress, std::stop_token stop) {
            return SensorUpdate::run(link, sources, claim, progress, stop);
        };
    }
}

SensorUpdater::~SensorUpdater() {
    if (work_) work_->stop.request_stop();
}

void SensorUpdater::cancel() {
    if (work_ && std::holds_alternative<Running>(state_)) work_->stop.request_stop();
}

bool SensorUpdater::cancelling() const {
    return work_ && std::holds_alternative<Running>(state_) && work_->stop.stop_requested();
}

void SensorUpdater::endUpdatesForQuit(double seconds) {
    auto& running = RunningUpdates::shared();
    std::set<std::shared_ptr<Work>> works;
    {
        std::lock_guard lock(running.mutex);
        works = running.works;
    }
    // Outside the lock: a stop runs its callbacks (the steps' ssh ended) on this thread.
    for (const auto& work : works) work->stop.request_stop();
    std::unique_lock lock(running.mutex);
    running.changed.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                             [&running] { return running.works.empty(); });
}

void SensorUpdater::setState(State state) {
    if (state_ == state) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

bool SensorUpdater::busy() const {
    return std::holds_alternative<Running>(state_) || std::holds_alternative<Restarting>(state_);
}

void SensorUpdater::update(std::shared_ptr<const SensorLink> link, SensorSources sources) {
    if (busy()) return;
    setState(Running{SensorUpdate::Step::sending});
    SensorClaim claim;
    claim.session = "update-" + SensorClaim::newSessionID(secondsSince1970());
    claim.host = SensorClaim::hostName();
    claim.takeOver = false;
    QPointer<SensorUpdater> self(this);
    auto work = std::make_shared<Work>();
    work_ = work;
    RunningUpdates::shared().add(work);
    port_->background(StorePort::Work::blocking, [self, run = run_, link = std::move(link), sources = std::move(sources),
                                                  claim = std::move(claim), work] {
        // A step only moves a running update on; it never overwrites the result.
        const auto progress = [self](SensorUpdate::Step step) {
            deliver(self, [step](SensorUpdater& updater) {
                if (std::holds_alternative<Running>(updater.state_)) updater.setState(Running{step});
            });
        };
        const auto stop = work->stop.get_token();
        State result;
        try {
            result = Updated{run(link, sources, claim, progress, stop)};
        } catch (...) {
            // Whatever the end of a cancelled update looked like, it was the cancel; but a cancel
            // after the install was sent says what the sensor, which goes on with it, has done.
            if (stop.stop_requested()) {
                result = Failed{cancelledText, std::nullopt};
                try {
                    throw;
                } catch (const SensorUpdate::Failure& failure) {
                    if (failure.kind() == SensorUpdate::Failure::Kind::cancelledInstall) {
                        if (failure.afterStop() == SensorUpdate::Failure::InstallAfterStop::finished)
                            result = Updated{SensorUpdate::Outcome{failure.version(), std::nullopt, false, false},
                                             failure.what()};
                        else
                            result = Failed{failure.what(), std::nullopt};
                    }
                } catch (...) {
                }
            } else {
                try {
                    throw;
                } catch (const SensorUpdate::Failure& failure) {
                    result = Failed{failure.what(), failure.output()};
                } catch (const std::exception& error) {
                    result = Failed{std::string("The update failed: ") + error.what(), std::nullopt};
                } catch (...) {
                    result = Failed{"The update failed: unknown error", std::nullopt};
                }
            }
        }
        RunningUpdates::shared().remove(work);
        deliver(self, [result = std::move(result), work](SensorUpdater& updater) {
            if (updater.work_ == work) updater.work_.reset();
            updater.setState(result);
        });
    });
}

void SensorUpdater::restart(std::shared_ptr<const SensorLink> link) {
    if (busy()) return;
    setState(Restarting{});
    QPointer<SensorUpdater> self(this);
    port_->background(StorePort::Work::blocking, [self, link = std::move(link)] {
        Restarted result;
        try {
            link->run(SensorCommand{SensorCommand::Reboot{}});
            result = {"The sensor is restarting. It answers again in about half a minute.", true};
        } catch (const SensorError& error) {
            if (error.kind() == SensorError::Kind::commandFailed && error.status() != 255)
                result = {"The sensor did not restart: " + error.output(), false};
            else
                result = {"The sensor did not restart: " + SensorFailure(error).description() + ".", false};
        } catch (const std::exception& error) {
            result = {"The sensor did not restart: " + SensorFailure(error).description() + ".", false};
        } catch (...) {
            result = {"The sensor did not restart: unknown error.", false};
        }
        deliver(self, [result = std::move(result)](SensorUpdater& updater) { updater.setState(result); });
    });
}

std::optional<std::string> SensorUpdater::message() const {
    if (const auto* updated = std::get_if<Updated>(&state_)) {
        const auto& outcome = updated->outcome;
        if (updated->cancelled) return *updated->cancelled + ".";
        if (outcome.unchanged)
            return "The sensor already runs this app\u2019s sources (" + outcome.version.value_or("no version")
                 + "). Nothing to install.";
        return "Updated to " + outcome.version.value_or("this app\u2019s sources")
             + (outcome.rebootNeeded ? ". The new boot settings take effect after a restart." : ".");
    }
    if (const auto* failed = std::get_if<Failed>(&state_)) return failed->text + ".";
    if (const auto* restarted = std::get_if<Restarted>(&state_)) return restarted->text;
    return std::nullopt;
}

} // namespace veltrane
