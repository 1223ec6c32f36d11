#include "StorePort.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace veltrane {

namespace {

int niceness(pid_t thread) {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? value : 0;
}

// A pool thread takes its lower priority with its first job and keeps it (an unprivileged process
// can lower a thread's priority but not raise it again); the programs a job starts inherit it. It is
// counted from the main thread's (whose id is the process's), whichever thread made the pool thread.
std::function<void()> lowered(int below, std::function<void()> job) {
    return [below, job = std::move(job)] {
        thread_local bool done = false;
        if (!done) {
            done = true;
            const int wanted = std::min(19, niceness(getpid()) + below);
            // Nice counts per thread on Linux: the thread's own id names this thread alone.
            if (niceness(gettid()) < wanted) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), wanted);
        }
        job();
    };
}

class QtStorePort final : public StorePort {
public:
    explicit QtStorePort(Threads threads) {
        elapsed_.start();
        builds_.setMaxThreadCount(std::max(1, threads.builds));
        decodes_.setMaxThreadCount(std::max(1, threads.decodes));
    }

    void background(Work work, std::function<void()> job) override {
        switch (work) {
        case Work::build: builds_.start(lowered(buildsBelow, std::move(job))); return;
        case Work::decode: decodes_.start(lowered(decodesBelow, std::move(job))); return;
        case Work::blocking: break;
        }
        auto counted = [blocking = blocking_, job = std::move(job)] {
            job();
            {
                std::lock_guard lock(blocking->mutex);
                --blocking->running;
                blocking->ended.push_back(std::this_thread::get_id());
            }
            blocking->idle.notify_all();
        };
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(blocking_->mutex);
            ++blocking_->running;
            ended = blocking_->takeEnded();
        }
        // Their jobs have returned; what is left of them is the thread's own exit.
        for (auto& thread : ended) thread.join();
        try {
            // A thread of its own that nobody waits for while it runs: a hung call keeps only its
            // own thread. It is joined once it has ended, so that no thread outlives its own
            // clean-up (Qt's data for it included) when a test or the port ends.
            std::thread thread(counted);
            std::lock_guard lock(blocking_->mutex);
            blocking_->threads.push_back(std::move(thread));
        } catch (const std::system_error&) {
            // No thread to be had: it waits its turn rather than being lost.
            decodes_.start(std::move(counted));
        }
    }

    ~QtStorePort() override {
        builds_.waitForDone();
        decodes_.waitForDone();
        joinBlocking();
    }

    void waitForDone() override {
        builds_.waitForDone();
        decodes_.waitForDone();
        joinBlocking();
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
    // The blocking jobs under way; shared with their threads, which may outlive the port.
    struct Blocking {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        std::vector<std::thread> threads;
        std::vector<std::thread::id> ended;

        // The threads whose jobs have returned, out of `threads`; under the mutex.
        std::vector<std::thread> takeEnded() {
            // A job may end before its thread is listed; its id waits for the next time.
            std::vector<std::thread> taken;
            std::erase_if(ended, [&](std::thread::id id) {
                const auto found = std::find_if(threads.begin(), threads.end(),
                                                [id](const std::thread& thread) { return thread.get_id() == id; });
                if (found == threads.end()) return false;
                taken.push_back(std::move(*found));
                threads.erase(found);
                return true;
            });
            return taken;
        }
    };

    // Waits for every blocking job and joins its thread. A job that ends the port from its own
    // thread cannot wait for itself: its thread is let go instead.
    void joinBlocking() {
        std::vector<std::thread> threads;
        {
            std::unique_lock lock(blocking_->mutex);
            const auto self = std::this_thread::get_id();
            const bool inJob = std::any_of(blocking_->threads.begin(), blocking_->threads.end(),
                                           [self](const std::thread& thread) { return thread.get_id() == self; });
            blocking_->idle.wait(lock, [&] { return blocking_->running == (inJob ? 1 : 0); });
            threads = std::move(blocking_->threads);
            blocking_->threads.clear();
            blocking_->ended.clear();
        }
        for (auto& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

    QElapsedTimer elapsed_;
    QThreadPool builds_;
    QThreadPool decodes_;
    std::shared_ptr<Blocking> blocking_ = std::make_shared<Blocking>();
};

} // namespace

int StorePort::threadNiceness() { return niceness(gettid()); }

StorePort::Threads StorePort::Threads::standard() {
    const int cores = std::max(1, QThread::idealThreadCount());
    return {std::max(2, cores), std::max(2, cores / 2)};
}

std::shared_ptr<StorePort> StorePort::qt() {
    static auto* const shared = new std::shared_ptr<StorePort>(std::make_shared<QtStorePort>(Threads::standard()));
    return *shared;
}

std::shared_ptr<StorePort> StorePort::qt(Threads threads) { return std::make_shared<QtStorePort>(threads); }

void HeldStorePort::sleep(double seconds, QObject* context, std::function<void()> done) {
    pauses.push_back({seconds, context, std::move(done)});
}

void HeldStorePort::release(std::size_t index) {
    if (index >= jobs.size()) throw std::out_of_range("no held job at that index");
    auto job = std::move(jobs[index].run);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
    job();
}

std::size_t HeldStorePort::held(Work work) const {
    return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [work](const Job& job) { return job.work == work; }));
}

void HeldStorePort::releaseAll() {
    while (!jobs.empty()) release(0);
}

void HeldStorePort::drop() {
    while (!jobs.empty()) {
        // Destroyed outside the queue: what their ends add goes into it, and is dropped next.
        auto dropped = std::move(jobs);
        jobs.clear();
        dropped.clear();
    }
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
