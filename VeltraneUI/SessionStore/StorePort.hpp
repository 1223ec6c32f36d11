#pragma once

// How the session store leaves its thread and comes back: work that must not run on the main thread
// goes to a pool, a pause sleeps on the monotonic clock. The store posts every result back to its
// own thread itself; the port only runs and waits.
//
// The application uses the Qt form. Tests use the held form: each job and each pause waits until the
// test releases it, in any order, and its clock moves only when the test says so.
//
// Threads: post and sleep from the store's thread; jobs run on a pool thread (Qt form) or on the
// thread that releases them (held form).

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace veltrane {

class StorePort {
public:
    virtual ~StorePort() = default;

    // Runs `job` away from the store's thread.
    virtual void background(std::function<void()> job) = 0;
    // Calls `done` on `context`'s thread once `seconds` have passed on the monotonic clock (never when
    // `context` is gone first).
    virtual void sleep(double seconds, QObject* context, std::function<void()> done) = 0;
    // Seconds on the monotonic clock, from an arbitrary origin.
    virtual double monotonic() const = 0;

    // QThreadPool, a precise QTimer and QElapsedTimer.
    static std::shared_ptr<StorePort> qt();
};

class HeldStorePort final : public StorePort {
public:
    void background(std::function<void()> job) override { jobs.push_back(std::move(job)); }
    void sleep(double seconds, QObject* context, std::function<void()> done) override;
    double monotonic() const override { return clock; }

    // Runs the job at `index` (0 is the oldest held) on the calling thread and forgets it.
    void release(std::size_t index = 0);
    // Runs every held job, oldest first, including those the released ones add.
    void releaseAll();
    // Moves the clock by `seconds` and ends the oldest pause (its wake-up posted to its context).
    void wake(double seconds);

    struct Pause {
        double seconds;
        // Guarded from the moment the pause is held: a context gone before its wake-up must not
        // be read through a dangling pointer.
        QPointer<QObject> context;
        std::function<void()> done;
    };

    std::deque<std::function<void()>> jobs;
    std::deque<Pause> pauses;
    double clock = 0;
};

} // namespace veltrane
