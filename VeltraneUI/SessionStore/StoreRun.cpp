#include "StoreRun.hpp"

namespace veltrane {
namespace {

class LiveStoreRun final : public StoreRun {
public:
    explicit LiveStoreRun(std::shared_ptr<LiveRun> run) : run_(std::move(run)) {}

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
    std::future<void> end() override { return run_->end(); }
    std::future<void> resetRadios() override { return run_->resetRadios(); }
    std::future<void> storeJudgement(LiveRun::Judgement judgement, std::shared_ptr<const LiveRun::Finished> judged,
                                     std::optional<MistState> mist) override {
        return run_->storeJudgement(std::move(judgement), std::move(judged), std::move(mist));
    }
    std::shared_ptr<LiveRun> liveRun() const override { return run_; }

private:
    std::shared_ptr<LiveRun> run_;
};

} // namespace

std::shared_ptr<StoreRun> StoreRun::live(SessionStart start, LiveRun::Services services) {
    return std::make_shared<LiveStoreRun>(LiveRun::make(std::move(start), std::move(services)));
}

} // namespace veltrane
