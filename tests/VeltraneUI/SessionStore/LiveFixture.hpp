#pragma once

// A store whose live sessions run on scripted runs: the test feeds each run's stream of changes,
// reads back the commands the store sent it, its ends and the verdicts it was handed, and decides
// whether its end ever finishes. Builds run on the held port, one job at a time as the test
// releases them; the steps they post back run when the test delivers them.

#include "StoreFixture.hpp"

#include "VeltraneKit/hints/engine/SessionStories.hpp"
#include "host/Error.hpp"
#include "sensor/SimulatedSensorLink.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include <QCoreApplication>

#include <map>
#include <mutex>
#include <stop_token>

namespace veltrane::testing {

class ScriptedRun final : public StoreRun {
public:
    explicit ScriptedRun(LiveRun::State initial) : initial_(std::move(initial)) {}

    const LiveRun::State& initial() const override { return initial_; }
    const Channel<LiveRun::Change>& changes() const override { return stream_; }
    void start() override { note("start"); }
    void stop() override { note("stop"); }
    void stopToLeave() override { note("stopToLeave"); }
    void cutOffMist() override { note("cutOffMist"); }
    void roamTarget(std::optional<RoamTarget> target) override { note(target ? "roamTarget" : "roamTarget none"); }
    void mark(std::optional<std::string>) override { note("mark"); }
    void markText(std::int64_t index, std::optional<std::string> text) override {
        note("markText " + std::to_string(index) + " " + text.value_or("-"));
    }
    void takeOver() override { note("takeOver"); }
    void detach() override { note("detach"); }
    void reattach() override { note("reattach"); }
    void end(Done done) override {
        note("end");
        {
            std::lock_guard lock(mutex_);
            if (hangs) {
                ending_ = std::move(done);
                return;
            }
            // The stream ends with the run, as the real one's does.
            feed.finish();
        }
        if (done) done();
    }
    void resetRadios(Done done) override {
        note("resetRadios");
        if (done) done();
    }
    void storeJudgement(LiveRun::Judgement judgement, std::shared_ptr<const LiveRun::Finished> judged,
                        std::optional<MistState> mist, Done done) override {
        {
            std::lock_guard lock(mutex_);
            kept.push_back({std::move(judgement), std::move(judged), std::move(mist)});
            if (holdsKeeping) {
                keeping_.push_back(std::move(done));
                return;
            }
        }
        if (done) done();
    }

    struct Kept {
        LiveRun::Judgement judgement;
        std::shared_ptr<const LiveRun::Finished> analysis;
        std::optional<MistState> mist;
    };

    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::size_t count(const std::string& command) const {
        auto all = commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
    }
    // The verdicts held while `holdsKeeping` are kept now, oldest first.
    void finishKeeping() {
        std::vector<Done> held;
        {
            std::lock_guard lock(mutex_);
            held = std::move(keeping_);
            keeping_.clear();
        }
        for (auto& done : held)
            if (done) done();
    }
    // A hanging end finishes now; once only, whoever asks first.
    void finishEnd() {
        Done done;
        {
            std::lock_guard lock(mutex_);
            done = std::move(ending_);
        }
        if (done) done();
    }

private:
    Channel<LiveRun::Change> stream_;

public:
    Channel<LiveRun::Change>::Sender feed = stream_.sender();
    bool hangs = false;
    bool holdsKeeping = false; // a verdict is kept only at finishKeeping
    std::vector<Kept> kept;

private:
    void note(std::string command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }

    LiveRun::State initial_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    Done ending_;
    std::vector<Done> keeping_;
};

inline const MACAddress& liveClient() {
    static const auto client = *MACAddress::parse("02:00:00:00:00:c1");
    return client;
}

inline LiveRun::State runState(LiveState::Phase phase = LiveState::Phase::Connecting{},
                               std::optional<std::filesystem::path> record = std::nullopt) {
    LiveRun::State state{LiveState(liveClient(), std::nullopt, "sensor", true, std::move(record), 0), std::nullopt,
                         std::nullopt, false, nullptr, nullptr};
    state.live.phase = std::move(phase);
    return state;
}

inline MistState mistState(std::string site = "Lab") { return MistState(MistSite{"s1", std::move(site)}, {}); }

// The analysis of the lossy story told up to `end` s, and its metadata.
inline const LiveUpdate::Snapshot& analysisUpTo(double end) {
    static std::mutex mutex;
    static std::map<double, LiveUpdate::Snapshot> made;
    std::lock_guard lock(mutex);
    auto found = made.find(end);
    if (found == made.end()) {
        SessionTraffic s;
        tellLossy(s, 2, end);
        found = made.emplace(end, LiveUpdate::Snapshot{s.analyzer, storyMetadata()}).first;
    }
    return found->second;
}

inline LiveRun::Change snapshotChange(LiveRun::State state, double end) {
    return {std::move(state), LiveRun::Event(LiveRun::Event::Session{LiveUpdate(analysisUpTo(end))})};
}

inline LiveRun::Change finishedChange(LiveRun::State state, double end) {
    const auto& a = analysisUpTo(end);
    return {std::move(state), LiveRun::Event(LiveRun::Event::Session{LiveUpdate(LiveUpdate::Finished{a.metadata, a.analyzer})})};
}

inline std::shared_ptr<const LiveRun::Finished> finishedAnalysis(double end) {
    const auto& a = analysisUpTo(end);
    return std::make_shared<const LiveRun::Finished>(LiveRun::Finished{a.analyzer, a.metadata});
}

struct LiveFixture : StoreFixture {
    std::vector<std::shared_ptr<ScriptedRun>> runs;
    LiveRun::State firstState = runState();
    // The final builds and re-judgements fail while this holds (read on the releasing thread).
    bool finalBuildsThrow = false;
    // The final builds and re-judgements that ended at their stop (counted on the releasing thread).
    int finalBuildsStopped = 0;
    explicit LiveFixture(bool writes = true, double quitWait = 0.2)
        : StoreFixture(writes, "/bin/true", [this, quitWait](SessionStore::Parameters& p) {
        p.runMake = [this](SessionStart, LiveRun::Services) {
            auto run = std::make_shared<ScriptedRun>(firstState);
            runs.push_back(run);
            return run;
        };
        p.finalBuild = [this](const SessionAnalyzer& analyzer, const SessionMetadata& metadata,
                              const HintConfiguration& configuration, const std::optional<MistState>& mist,
                              const WindowSelection& window, std::stop_token stop) {
            if (finalBuildsThrow) throw std::runtime_error("no memory left for the verdict");
            try {
                return SnapshotBuild::live(analyzer, metadata, configuration, mist, window, true, nullptr, std::nullopt, stop);
            } catch (const CancellationError&) {
                ++finalBuildsStopped;
                throw;
            }
        };
        p.quitWait = quitWait;
    }) {}

    ~LiveFixture() {
        for (auto& run : runs) {
            if (run->hangs) run->finishEnd();
            run->feed.finish();
        }
        store.reset();
    }

    static SessionStart start(std::optional<std::string> label = std::nullopt) {
        LiveOptions options(liveClient());
        options.label = std::move(label);
        return SessionStart(options, nullptr, "sensor", true, std::nullopt);
    }
    ScriptedRun& startLive(std::optional<std::string> label = std::nullopt) {
        store->startLive(start(std::move(label)));
        return *runs.back();
    }
    // The steps posted to the store's thread so far.
    static void deliver() { QCoreApplication::sendPostedEvents(); }
    // Runs the oldest held job and the step it posts.
    void finishJob() {
        port->release(0);
        deliver();
    }
    // Hands a change to the store as its reading loop does.
    void handle(const LiveRun::Change& change) { store->handleChange(change, store->token()); }
    // Releases jobs and delivers their steps, and what the runs post back, until none is held.
    void settle() {
        do {
            deliver();
            while (!port->jobs.empty()) finishJob();
            deliver();
        } while (!port->jobs.empty());
    }
    const SessionStore::Live& live() const { return *store->liveSession(); }
    template <class Stage>
    const Stage* stage() const {
        return std::get_if<Stage>(&live().stage);
    }
};

} // namespace veltrane::testing
