#pragma once

// How the session store, the new-session sheet and their helpers leave their thread and come back:
// work that must not run on the main thread goes to the threads of its kind, a pause sleeps on the
// monotonic clock. The caller posts every result back to its own thread itself; the port only runs
// and waits.
//
// Each kind of work has threads of its own, so that no kind waits behind another: a live window's
// snapshot builds never queue behind another window's decode, and a sensor that answers at once is
// read at once however many decodes run. Nothing run here waits for another job or a future: what
// must follow a run's work is a continuation, posted back.
//
// The application uses the Qt form, one for the process. Tests use the held form: each job and each
// pause waits until the test releases it, in any order, and its clock moves only when the test says
// so; or a Qt form with pools of their own sizes.
//
// Work in the pools yields the processor to the window: their threads run below the rest of the
// process in priority, so that the main thread, and the threads Qt's painting hands its fills to
// and waits for, get a core at once even while decodes and builds use every one.
//
// Threads: post and sleep from the caller's thread; jobs run on a pool thread or a thread of their
// own (Qt form) or on the thread that releases them (held form).

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace veltrane {

class StorePort {
public:
    // What a job does, which decides where it runs.
    enum class Work {
        // A snapshot build, live or final: work of the processor alone. A pool that nothing else
        // uses, as many threads as cores, below the window's own threads in priority.
        build,
        // A decode, a tshark run, or files made from a recording: long, and more of them at once
        // only fight for the disk and the cores. A bounded pool; a job waits for a free thread. Its
        // threads (and the programs they start) come after the builds and the window.
        decode,
        // A call that may never come back (ssh, Mist, the secret store, a disk on a hung mount): a
        // thread of its own, started at once, so that its deadline counts from its start and a
        // hung one holds no thread anybody else needs.
        blocking,
    };

    virtual ~StorePort() = default;

    virtual void background(Work work, std::function<void()> job) = 0;
    // Calls `done` on `context`'s thread once `seconds` have passed on the monotonic clock (never when
    // `context` is gone first).
    virtual void sleep(double seconds, QObject* context, std::function<void()> done) = 0;
    // Seconds on the monotonic clock, from an arbitrary origin.
    virtual double monotonic() const = 0;
    // Waits until every job given so far has ended and its blocking threads have exited, and lets the
    // pools' idle threads go; for tests that count threads or must outlive what their jobs reach.
    // Nothing of the application waits so.
    virtual void waitForDone() {}

    // How far below the main thread a pool thread of each kind runs, in steps of Linux's nice
    // (which counts per thread, up to 19); and the calling thread's nice, for tests.
    static constexpr int buildsBelow = 3;
    static constexpr int decodesBelow = 5;
    static int threadNiceness();

    // The Qt form's pool sizes.
    struct Threads {
        int builds = 1;
        int decodes = 1;
        // As many builds as cores, half as many decodes (at least two of each).
        static Threads standard();
    };
    // The application's threads, one set for the process. They are never destroyed: a read hung at
    // the exit must not hold the exit up.
    static std::shared_ptr<StorePort> qt();
    // A Qt form of its own with pools of these sizes; destroying it waits for every job it was
    // given and joins the blocking jobs' threads.
    static std::shared_ptr<StorePort> qt(Threads threads);
};

class HeldStorePort final : public StorePort {
public:
    struct Job {
        Work work;
        std::function<void()> run;
    };

    void background(Work work, std::function<void()> job) override { jobs.push_back({work, std::move(job)}); }
    void sleep(double seconds, QObject* context, std::function<void()> done) override;
    double monotonic() const override { return clock; }

    // Runs the job at `index` (0 is the oldest held) on the calling thread and forgets it.
    void release(std::size_t index = 0);
    // Runs every held job, oldest first, including those the released ones add.
    void releaseAll();
    // Forgets every held job unrun, including those that forgetting one adds (a job may hold the
    // last reference to an object whose end hands work on).
    void drop();
    // Moves the clock by `seconds` and ends the oldest pause (its wake-up posted to its context).
    void wake(double seconds);
    // How many held jobs are of `work`.
    std::size_t held(Work work) const;

    struct Pause {
        double seconds;
        // Guarded from the moment the pause is held: a context gone before its wake-up must not
        // be read through a dangling pointer.
        QPointer<QObject> context;
        std::function<void()> done;
    };

    std::deque<Job> jobs;
    std::deque<Pause> pauses;
    double clock = 0;
};

} // namespace veltrane
