#include "OffMainTasks.hpp"

#include "host/Error.hpp"
#include "host/Reaper.hpp"

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace veltrane {

OffMainTasks::~OffMainTasks() {
    // Each thread wakes from its wait or call at the stop request; none of them is waited for here.
    for (auto& [task, thread] : threads_) Reaper::shared().adopt(std::move(thread));
}

void OffMainTasks::run(std::function<Step(std::stop_token)> work) {
    const std::uint64_t task = next_++;
    // The tasks object dies with its owner, so the owner's pointer tells the step whether both
    // are still there.
    QPointer<QObject> owner = owner_;
    OffMainTasks* self = this;
    threads_.emplace(task, std::jthread([owner = std::move(owner), self, task, work = std::move(work)](std::stop_token stop) mutable {
        Step step;
        try {
            step = work(stop);
        } catch (const CancellationError&) {
            return;
        }
        auto* application = QCoreApplication::instance();
        if (stop.stop_requested() || !application) return;
        QMetaObject::invokeMethod(
            application,
            [owner = std::move(owner), self, task, step = std::move(step)] {
                if (!owner) return;
                self->finished(task);
                step();
            },
            Qt::QueuedConnection);
    }));
}

void OffMainTasks::finished(std::uint64_t task) {
    const auto found = threads_.find(task);
    if (found == threads_.end()) return;
    Reaper::shared().adopt(std::move(found->second));
    threads_.erase(found);
}

} // namespace veltrane
