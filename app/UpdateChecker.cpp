/*
 * Runs a repeating timer whose turns each read the release feed on a pool thread and post the
 * answer back to the main thread. There the result is stored and logged, and checked() is emitted.
 * The members are touched on the main thread only, so they need no lock, and `checking_` keeps a
 * second read from starting before the first has answered.
 */
#include "UpdateChecker.hpp"

#include "host/Log.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>

namespace veltrane {

UpdateChecker::UpdateChecker(AppSettings& settings, std::shared_ptr<const ReleaseFeed> feed,
                             std::optional<std::string> version, QObject* parent)
    : QObject(parent), settings_(settings), feed_(std::move(feed)), version_(std::move(version)) {
    if (!feed_) feed_ = std::make_shared<HTTPReleaseFeed>(HTTPReleaseFeed::defaultURL());
    loop_.setInterval(interval);
    loop_.setTimerType(Qt::VeryCoarseTimer);
    connect(&loop_, &QTimer::timeout, this, &UpdateChecker::check);
}

void UpdateChecker::start() {
    // Without a version the timer never starts, so check() can dereference `version_` untested.
    if (loop_.isActive() || !version_) return;
    ++loopsStarted_;
    Log::update().notice("release check loop started for version {}", *version_);
    loop_.start();
    // The timer first fires a whole interval after its start, hence the direct call.
    check();
}

void UpdateChecker::check() {
    // The setting is read at each turn, so that switching it off in the settings window stops the
    // looks without ending the loop.
    if (!settings_.checkForUpdates() || checking_) return;
    checking_ = true;
    QPointer<UpdateChecker> self(this);
    // The task works on its own copies of the feed and version, since the checker may be destroyed
    // during the read.
    QThreadPool::globalInstance()->start([self, feed = feed_, running = *version_] {
        std::optional<LatestRelease> latest;
        std::string failure;
        try {
            latest = feed->latest();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Posted to the application object because `self` may be gone; it is tested on the main
        // thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, latest, failure, running] {
                if (!self) return;
                self->checking_ = false;
                if (latest) {
                    self->latest_ = latest;
                    if (latest->isNewer(running))
                        Log::update().notice("release {} is newer than {}", latest->version, running);
                    else
                        Log::update().notice("release {} is not newer than {}", latest->version, running);
                } else {
                    Log::update().error("release check failed: {}", failure);
                }
                // Emitted after a failure too, with `latest_` still holding any earlier answer.
                Q_EMIT self->checked();
            },
            Qt::QueuedConnection);
    });
}

} // namespace veltrane
