#include "StorePort.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace veltrane {

namespace {

class QtStorePort final : public StorePort {
public:
    QtStorePort() { elapsed_.start(); }

    void background(std::function<void()> job) override {
        QThreadPool::globalInstance()->start(std::move(job));
    }

    void sleep(double seconds, QObject* context, std::function<void()> done) override {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, context, [timer, done = std::move(done)] {
            timer->deleteLater();
            done();
        });
        timer->start(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
    }

    double monotonic() const override { return static_cast<double>(elapsed_.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer elapsed_;
};

} // namespace

std::shared_ptr<StorePort> StorePort::qt() { return std::make_shared<QtStorePort>(); }

void HeldStorePort::sleep(double seconds, QObject* context, std::function<void()> done) {
    pauses.push_back({seconds, context, std::move(done)});
}

void HeldStorePort::release(std::size_t index) {
    if (index >= jobs.size()) throw std::out_of_range("no held job at that index");
    auto job = std::move(jobs[index]);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
    job();
}

void HeldStorePort::releaseAll() {
    while (!jobs.empty()) release(0);
}

void HeldStorePort::wake(double seconds) {
    if (pauses.empty()) throw std::out_of_range("no pause is held");
    clock += seconds;
    auto pause = std::move(pauses.front());
    pauses.pop_front();
    QPointer<QObject> context = pause.context;
    if (context)
        QMetaObject::invokeMethod(
            context, [context, done = std::move(pause.done)] { if (context) done(); }, Qt::QueuedConnection);
}

} // namespace veltrane
