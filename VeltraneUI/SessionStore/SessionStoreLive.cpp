// The live half of the store: starting a session, following its run's changes, the snapshots built
// while it captures, the final builds of the finished session, the commands and leaving.

#include "SessionStore.hpp"

#include "overview/OverviewModel.hpp"
#include "StoreSteps.hpp"

#include "host/FailureText.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "snapshot/build/SessionJudgement.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <semaphore>

namespace veltrane {

namespace {

// A final build: the snapshot with its Overview model and the verdict kept with the recording.
struct Verdict {
    SessionStore::Built built;
    LiveRun::Judgement judgement;
};

// The model is made with `live`, the live state of when the build began, and with `finished`, the
// finished session's state the store publishes once the verdict is kept, when that one differs.
Verdict finalBuild(const SessionStore::FinalBuilding& build, const SessionAnalyzer& analyzer,
                   const SessionMetadata& metadata, const HintConfiguration& configuration,
                   const std::optional<MistState>& mist, const WindowSelection& window, std::stop_token stop,
                   std::optional<LiveState> live, std::optional<LiveState> finished,
                   const std::shared_ptr<OverviewCache>& cache) {
    auto snapshot = build(analyzer, metadata, configuration, mist, window, std::move(stop));
    auto judgement = SessionJudgement::judgement(snapshot);
    auto built = SessionStore::Built::of(std::move(snapshot), std::move(live), cache);
    if (finished && finished != built.live) {
        auto overview = SessionStore::buildOverview(built.snapshot, finished, cache);
        built.next = SessionStore::Built::Next{std::move(*finished), std::move(overview)};
    }
    return {std::move(built), std::move(judgement)};
}

// The ends a quit waits for besides those of the live sessions it leaves itself.
std::vector<std::shared_future<void>>& endsAwaitedAtQuit() {
    static std::vector<std::shared_future<void>> ends;
    return ends;
}

std::stop_source& quitStopSource() {
    static std::stop_source source;
    return source;
}

void noteUnjudged(const std::exception_ptr& error) {
    Log::store().error("the finished session could not be judged: {}", describe(error, "unknown failure"));
}

} // namespace

SessionStore::Running::Running() : making(false), scan(std::make_shared<WindowScan>()) {}

void SessionStore::Reading::request_stop() {
    cancelled = true;
    if (thread.joinable()) Reaper::shared().adopt(std::move(thread));
}

// ---- starting ----

void SessionStore::startLive(SessionStart start) {
    // A start comes from the user's hand, long after the application began to read the file: the
    // read has ended but for a store made and started at once, which takes what it reads.
    if (thresholdsPending_) adoptThresholds(thresholds_->get());
    start.options.app = app_;
    auto label = start.options.label;
    LiveRun::Services services;
    services.tsharkPath = tsharkPath_;
    services.macWiFi = macWiFi_;
    services.flow = flow_;
    services.clock = clock_;
    // No judge: the store's final builds judge and hand the verdict to the run.
    auto run = runMake_(std::move(start), std::move(services));
    auto old = replaceSession(Live{run, nullptr, std::nullopt, Running{}});
    // The old run ends on its own executor; the new session does not wait for it.
    if (old) old->end({});
    ++token_;
    setLabel(std::move(label));
    applyRunState(run->initial());
    auto reading = startReading(run, token_);
    if (auto* live = liveSessionForWrite(); live && live->run == run) {
        live->reading = std::move(reading);
        publishSession();
    }
    run->start();
}

std::shared_ptr<SessionStore::Reading> SessionStore::startReading(const std::shared_ptr<StoreRun>& run,
                                                                  std::int64_t token) {
    auto reading = std::make_shared<Reading>();
    reading->token = token;
    // The thread holds the stream, never the run, so that the run is released with the session.
    reading->thread = std::jthread([changes = run->changes(), self = QPointer<SessionStore>(this),
                                    weak = std::weak_ptr<Reading>(reading)](std::stop_token stop) {
        try {
            while (auto change = changes.receive(stop)) {
                auto shared = std::make_shared<const LiveRun::Change>(std::move(*change));
                deliver(self, [weak, shared](SessionStore& store) {
                    if (auto loop = weak.lock()) store.readChange(*loop, *shared);
                });
            }
        } catch (...) {
            // A stream that ends with an error ends the reading like any end.
        }
    });
    return reading;
}

void SessionStore::readChange(Reading& reading, const LiveRun::Change& change) {
    if (reading.cancelled) return;
    if (token_ != reading.token) {
        reading.request_stop();
        return;
    }
    reading.token = handleChange(change, reading.token);
}

// ---- the run's state ----

void SessionStore::applyRunState(LiveRun::State state) {
    if (auto* live = liveSessionForWrite()) {
        live->state = std::move(state);
        publishSession();
    }
    publishRunState();
}

void SessionStore::publishRunState() {
    const auto* live = liveSession();
    if (!live || !live->state) return;
    const auto& state = *live->state;
    if (!std::holds_alternative<Finishing>(live->stage)) {
        setLive(state.live);
        setHoldsSensor(state.holdsSensor);
    }
    setMist(state.mist);
    setTsharkVersion(state.tshark);
}

std::int64_t SessionStore::handleChange(const LiveRun::Change& change, std::int64_t token) {
    const auto* event = change.event ? &change.event->value : nullptr;
    if (const auto* session = event ? std::get_if<LiveRun::Event::Session>(event) : nullptr) {
        const auto& update = session->update.value;
        if (const auto* snapshot = std::get_if<LiveUpdate::Snapshot>(&update)) {
            applyRunState(change.state);
            auto* live = liveSessionForWrite();
            auto* running = live ? std::get_if<Running>(&live->stage) : nullptr;
            if (!running) return token; // released unbuilt
            running->pending = std::make_shared<const LiveUpdate::Snapshot>(*snapshot);
            publishSession();
            buildNextSnapshot(hintConfiguration_);
            return token;
        }
        if (const auto* finished = std::get_if<LiveUpdate::Finished>(&update)) {
            // A session that ended before it recorded anything keeps nothing: no verdict to build or
            // keep, and the window goes on showing what it had, with the run's reason.
            if (!change.state.finished) {
                applyRunState(change.state);
                return token;
            }
            const auto noted = ++token_;
            if (auto* live = liveSessionForWrite()) {
                live->stage = Finishing{};
                publishSession();
            }
            applyRunState(change.state);
            const auto* live = liveSession();
            finishLive(std::make_shared<const LiveUpdate::Finished>(*finished), hintConfiguration_, change.state.mist,
                       window_, noted, change.state.finished, live ? live->run : nullptr);
            return noted;
        }
    } else if (event && std::holds_alternative<LiveRun::Event::Started>(*event)) {
        const auto noted = ++token_;
        if (auto* live = liveSessionForWrite()) {
            live->stage = Running{};
            publishSession();
        }
        setSnapshot(std::nullopt);
        setDuration(0);
        applyRunState(change.state);
        return noted;
    } else if (event && std::holds_alternative<LiveRun::Event::RecordingJudged>(*event)) {
        applyRunState(change.state);
        const auto* live = liveSession();
        if (!(live && std::holds_alternative<Finishing>(live->stage))) rejudgeFinished();
        return token;
    }
    applyRunState(change.state);
    checkLateMist();
    return token;
}

void SessionStore::checkLateMist() {
    if (!live_ || !live_->phase.is<LiveState::Phase::Finished>()) return;
    const auto* live = liveSession();
    const auto* judged = live ? std::get_if<Judged>(&live->stage) : nullptr;
    if (!judged) return;
    if (mist_ != judged->mist) rejudgeFinished();
}

// ---- snapshots while the session captures ----

void SessionStore::buildNextSnapshot(const HintConfiguration& configuration) {
    auto* live = liveSessionForWrite();
    auto* running = live ? std::get_if<Running>(&live->stage) : nullptr;
    if (!running || running->making || !running->pending) return;
    auto pair = std::move(running->pending);
    running->pending.reset();
    running->making = true;
    publishSession();
    const auto noted = token_;
    const auto window = window_;
    std::optional<SnapshotBuild::ShownTimeline> shown;
    if (snapshot_) shown = SnapshotBuild::ShownTimeline{snapshot_->timeline, snapshot_->timelineChange};
    // The Overview's model is made here too, with the live state of now, off this thread; the
    // snapshot's and live state's copies and the cache are the build's own.
    background<Built>(
        StorePort::Work::build,
        [pair, configuration, mist = mist_, window, scan = running->scan, shown = std::move(shown), state = live_,
         cache = overviewCache_] {
            auto snapshot = SnapshotBuild::live(pair->analyzer, pair->metadata, configuration, mist, window, false,
                                                scan.get(), shown);
            return Built::of(std::move(snapshot), state, cache);
        },
        [noted, window, configuration](SessionStore& store, Loaded<Built> result) {
            if (store.token_ != noted) return;
            auto* live = store.liveSessionForWrite();
            auto* running = live ? std::get_if<Running>(&live->stage) : nullptr;
            if (!running) return;
            running->making = false;
            store.publishSession();
            // A build for a window the user has left is not shown: the window's own rebuild is.
            if (result.value && store.window_ == window) {
                const double duration = result.value->snapshot.now - result.value->snapshot.start;
                store.setBuilt(std::move(*result.value));
                store.setDuration(duration);
            }
            store.buildNextSnapshot(configuration);
        });
}

// ---- the finished session ----

void SessionStore::finishLive(std::shared_ptr<const LiveUpdate::Finished> finished, HintConfiguration configuration,
                              std::optional<MistState> mist, WindowSelection window, std::int64_t noted,
                              std::shared_ptr<const LiveRun::Finished> analysis, std::shared_ptr<StoreRun> run) {
    // Left meanwhile, the session's run keeps no verdict: the build stops.
    const auto* live = liveSession();
    auto stop = live ? live->builds->get_token() : std::stop_token();
    // Shown first with the running state the store holds while it finishes, then with the run's
    // finished one.
    std::optional<LiveState> ended;
    if (live && live->state) ended = live->state->live;
    background<Verdict>(
        StorePort::Work::build,
        [build = finalBuild_, finished, configuration, mist, window, stop, state = live_, ended = std::move(ended),
         cache = overviewCache_] {
            return finalBuild(build, finished->analyzer, finished->metadata, configuration, mist, window, stop, state,
                              ended, cache);
        },
        [noted, mist, window, analysis, run](SessionStore& store, Loaded<Verdict> result) {
            if (store.token_ != noted) return;
            auto install = [noted, mist, window, analysis](SessionStore& store) {
                if (store.token_ != noted) return;
                if (auto* live = store.liveSessionForWrite()) {
                    live->stage = Judged{false, mist, analysis};
                    store.publishSession();
                }
                store.publishRunState();
                store.rejudgeIfOutdated(mist, window, analysis);
            };
            // The session has ended all the same: it shows the snapshot it last had, lets the sensor
            // go, and is judged again by the next change.
            if (!result.value) {
                noteUnjudged(result.error);
                return install(store);
            }
            auto& verdict = *result.value;
            const double duration = verdict.built.snapshot.now - verdict.built.snapshot.start;
            store.setBuilt(std::move(verdict.built));
            store.setDuration(duration);
            // The stage is installed once the run has kept the verdict, which it says on its own thread.
            if (store.writesOutcome_ && analysis && run)
                return run->storeJudgement(std::move(verdict.judgement), analysis, mist, store.onStoreThread(install));
            install(store);
        });
}

void SessionStore::rejudgeIfOutdated(const std::optional<MistState>& mist, const WindowSelection& window,
                                     const std::shared_ptr<const LiveRun::Finished>& analysis) {
    const auto* live = liveSession();
    const auto current = live && live->state ? live->state->finished : nullptr;
    if (mist_ != mist || !(window_ == window) || current != analysis) rejudgeFinished();
}

void SessionStore::rejudgeFinished() {
    auto* live = liveSessionForWrite();
    auto* judged = live ? std::get_if<Judged>(&live->stage) : nullptr;
    if (!judged || judged->judging) return;
    if (!live_ || !live_->phase.is<LiveState::Phase::Finished>()) return;
    if (!live->state || !live->state->finished || !snapshot_) return;
    const auto analysis = live->state->finished;
    const auto mist = mist_;
    live->stage = Judged{true, mist, analysis};
    publishSession();
    const auto window = window_;
    const HintConfiguration configuration = *snapshot_->hintConfiguration;
    const auto noted = token_;
    background<Verdict>(
        StorePort::Work::build,
        [build = finalBuild_, analysis, configuration, mist, window, stop = live->builds->get_token(), state = live_,
         cache = overviewCache_] {
            return finalBuild(build, analysis->analyzer, analysis->metadata, configuration, mist, window, stop, state,
                              std::nullopt, cache);
        },
        [noted, mist, window, analysis, run = live->run](SessionStore& store, Loaded<Verdict> result) {
            if (store.token_ != noted) return;
            auto settle = [noted, mist, window, analysis](SessionStore& store) {
                if (store.token_ != noted) return;
                auto* live = store.liveSessionForWrite();
                if (auto* judged = live ? std::get_if<Judged>(&live->stage) : nullptr) {
                    judged->judging = false;
                    store.publishSession();
                }
                store.rejudgeIfOutdated(mist, window, analysis);
            };
            // The verdict on screen stays; the next change judges again.
            if (!result.value) {
                noteUnjudged(result.error);
                return settle(store);
            }
            auto& verdict = *result.value;
            if (store.window_ == window) store.setBuilt(std::move(verdict.built));
            if (store.writesOutcome_ && run)
                return run->storeJudgement(std::move(verdict.judgement), analysis, mist, store.onStoreThread(settle));
            settle(store);
        });
}

// ---- commands ----

void SessionStore::stop() {
    if (const auto* live = liveSession()) live->run->stop();
}

void SessionStore::detach() {
    const auto* live = liveSession();
    if (live && live_ && live_->phase.is<LiveState::Phase::Focusing>() && !live_->detachRefusal) live->run->detach();
}

void SessionStore::reattach() {
    const auto* live = liveSession();
    if (live && live_ && live_->phase.is<LiveState::Phase::Detached>()) live->run->reattach();
}

bool SessionStore::isCapturing() const {
    return live_ && live_->isRunning() && !live_->phase.is<LiveState::Phase::Connecting>();
}

void SessionStore::markMoment() {
    const auto* live = liveSession();
    if (!isCapturing() || !live || !live_) return;
    live->run->mark(std::nullopt);
    const std::int64_t asked = marksAsked_.token == token_ ? marksAsked_.count : 0;
    const std::int64_t n = std::max(asked, static_cast<std::int64_t>(live_->marks.size()));
    marksAsked_ = {token_, n + 1};
    setNaming(n);
}

void SessionStore::nameMark(std::int64_t index, std::optional<std::string> text) {
    if (const auto* live = liveSession()) live->run->markText(index, std::move(text));
}

void SessionStore::takeOver() {
    const auto* live = liveSession();
    if (live && live_ && live_->phase.is<LiveState::Phase::Failed>() && live_->heldBy) live->run->takeOver();
}

void SessionStore::resetRadios(std::function<void()> done) {
    const auto* live = liveSession();
    if (!(live && live_ && live_->phase.is<LiveState::Phase::Failed>() && live_->sensorFailure &&
          live_->sensorFailure->isRadios())) {
        if (done) done();
        return;
    }
    live->run->resetRadios(onStoreThread([done = std::move(done)](SessionStore&) {
        if (done) done();
    }));
}

void SessionStore::setRoamTarget(std::optional<RoamTarget> target) {
    const auto* live = liveSession();
    if (live && live_ && live_->isRunning()) live->run->roamTarget(std::move(target));
}

std::optional<LiveRun::Wait> SessionStore::leaveWait() const {
    if (mode_ != Mode::live || !live_) return std::nullopt;
    return LiveRun::wait(live_->phase, mist_);
}

void SessionStore::stopToLeave() {
    const auto* live = liveSession();
    if (live && live_ && live_->isRunning()) live->run->stopToLeave();
}

void SessionStore::cutOffMist() {
    const auto* live = liveSession();
    if (live && leaveWait() == LiveRun::Wait::mist) live->run->cutOffMist();
}

void SessionStore::leaveNow() {
    stopPlayback();
    if (!liveSession()) return;
    ++token_;
    // The run ends on its own executor, which holds it until then. The window may be the last one:
    // the quit that follows at once still gives the run its time to finish what it writes.
    if (auto old = replaceSession(None{})) {
        auto ended = std::make_shared<std::promise<void>>();
        awaitAtQuit(ended->get_future().share());
        old->end([ended] { ended->set_value(); });
    }
}

void SessionStore::stopForQuit() {
    const auto bound = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(quitWait_));
    std::vector<std::shared_ptr<QuitEnding>> endings;
    if (auto ending = beginQuit()) endings.push_back(std::move(ending));
    awaitQuit(endings, bound);
}

std::shared_ptr<SessionStore::QuitEnding> SessionStore::beginQuit() {
    stopPlayback();
    if (!liveSession()) return nullptr;
    ++token_;
    auto old = replaceSession(None{});
    if (!old) return nullptr;
    auto ending = std::make_shared<QuitEnding>();
    // The end runs on the run's executor, which says so itself: the quitting thread is blocked
    // meanwhile and runs nothing for it.
    old->end([ending] { ending->ended.release(); });
    return ending;
}

void SessionStore::awaitQuit(const std::vector<std::shared_ptr<QuitEnding>>& endings,
                             std::chrono::steady_clock::time_point bound) {
    for (const auto& ending : endings)
        if (ending && !ending->ended.try_acquire_until(bound)) return; // the bound has come for all
    for (const auto& end : endsAwaitedAtQuit())
        if (end.wait_until(bound) == std::future_status::timeout) return;
}

std::shared_ptr<const void> SessionStore::awaitedAtQuit() {
    struct Ends {
        std::promise<void> promise;
        ~Ends() { promise.set_value(); }
    };
    auto ends = std::make_shared<Ends>();
    awaitAtQuit(ends->promise.get_future().share());
    return ends;
}

std::stop_token SessionStore::quitStop() { return quitStopSource().get_token(); }

void SessionStore::stopAtQuit() { quitStopSource().request_stop(); }

void SessionStore::reopenAfterQuit() { quitStopSource() = std::stop_source(); }

void SessionStore::awaitAtQuit(std::shared_future<void> ending) {
    if (!ending.valid()) return;
    auto& ends = endsAwaitedAtQuit();
    std::erase_if(ends, [](const std::shared_future<void>& end) {
        return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    ends.push_back(std::move(ending));
}

} // namespace veltrane
