#pragma once

// What the session store needs of the run of a live session: its first state, its stream of
// changes, the commands, its end and the keeping of a verdict. The application's form is the live
// run itself; tests script one.
//
// Threads: every call returns at once and may come from any thread. What must follow the end, the
// reset or the keeping of a verdict is handed over as a continuation, which the run calls once the
// work is done, on a thread of its own (the live run's executor, or its reset's thread): nobody
// waits for the run, and a continuation posts what it has to do back where it belongs.

#include "host/Channel.hpp"
#include "live/plan/run/LiveRun.hpp"
#include "live/plan/run/SessionStart.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace veltrane {

class StoreRun {
public:
    virtual ~StoreRun() = default;

    virtual const LiveRun::State& initial() const = 0;
    // One reader; ends when the run is done, ended or released.
    virtual const Channel<LiveRun::Change>& changes() const = 0;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void stopToLeave() = 0;
    virtual void cutOffMist() = 0;
    virtual void roamTarget(std::optional<RoamTarget> target) = 0;
    virtual void mark(std::optional<std::string> text) = 0;
    virtual void markText(std::int64_t index, std::optional<std::string> text) = 0;
    virtual void takeOver() = 0;
    virtual void detach() = 0;
    virtual void reattach() = 0;

    // `done` may be empty.
    using Done = std::function<void()>;
    virtual void end(Done done) = 0;
    virtual void resetRadios(Done done) = 0;
    virtual void storeJudgement(LiveRun::Judgement judgement, std::shared_ptr<const LiveRun::Finished> judged,
                                std::optional<MistState> mist, Done done) = 0;

    // A run made by LiveRun::make; it is released with the handle.
    static std::shared_ptr<StoreRun> live(SessionStart start, LiveRun::Services services);
};

// The handle over a run of any form with these operations, each passed on as it is: the live run
// itself, or another handle that a test decorates.
template <class Run>
class StoreRunOver : public StoreRun {
public:
    explicit StoreRunOver(std::shared_ptr<Run> run) : run_(std::move(run)) {}

    const LiveRun::State& initial() const override { return run_->initial(); }
    const Channel<LiveRun::Change>& changes() const override { return run_->changes(); }
    void start() override { run_->start(); }
    void stop() override { run_->stop(); }
    void stopToLeave() override { run_->stopToLeave(); }
    void cutOffMist() override { run_->cutOffMist(); }
    void roamTarget(std::optional<RoamTarget> target) override { run_->roamTarget(std::move(target)); }
    void mark(std::optional<std::string> text) override { run_->mark(std::move(text)); }
    void markText(std::int64_t index, std::optional<std::string> text) override {
        run_->markText(index, std::move(text));
    }
    void takeOver() override { run_->takeOver(); }
    void detach() override { run_->detach(); }
    void reattach() override { run_->reattach(); }
    void end(Done done) override { run_->end(std::move(done)); }
    void resetRadios(Done done) override { run_->resetRadios(std::move(done)); }
    void storeJudgement(LiveRun::Judgement judgement, std::shared_ptr<const LiveRun::Finished> judged,
                        std::optional<MistState> mist, Done done) override {
        run_->storeJudgement(std::move(judgement), std::move(judged), std::move(mist), std::move(done));
    }
private:
    std::shared_ptr<Run> run_;
};

// How the store makes the run of a session it starts.
using StoreRunMaking = std::function<std::shared_ptr<StoreRun>(SessionStart, LiveRun::Services)>;

} // namespace veltrane
