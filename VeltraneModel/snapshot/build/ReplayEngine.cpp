/*
 * Replays a recorded session and turns a chosen moment of it into a SessionSnapshot. Opening loads
 * the recording, reads what else the session's folder holds and plays to the end for a first
 * snapshot. After construction, requests go through post() to one serial executor, and the player,
 * position, window and verdict are touched only on its worker, which is why they have no lock. A
 * request changes that state, builds its answer there and returns a closure, which post() runs
 * after letting go of the engine. The overloads that return futures wrap those that take a
 * callback.
 */
#include "snapshot/build/ReplayEngine.hpp"

#include "snapshot/build/SnapshotBuild.hpp"

#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/WindowScan.hpp"
#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "host/SerialExecutor.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"

#include <exception>
#include <set>
#include <thread>
#include <utility>

namespace veltrane {

// The client and reference as the replay follows them: by their address at the start alone.
static std::optional<std::set<MACAddress>> followed(const std::optional<SessionMetadata::Client>& device) {
    if (!device) return std::nullopt;
    return std::set<MACAddress>{device->address};
}

static ReplayPlayer initialPlayer(const std::shared_ptr<const ReplayRecording>& recording,
                                  const std::optional<SessionMetadata>& metadata) {
    // Without metadata there is no client or reference to name, and the default configuration
    // applies.
    if (!metadata) return ReplayPlayer(recording, std::nullopt, std::nullopt, EngineConfiguration::defaults());
    return ReplayPlayer(recording, followed(metadata->client()), followed(metadata->reference()),
                        metadata->configuration);
}

// The initializers of initial_ and player_ read members, not the parameters, which have been moved
// from by then. They therefore rely on recording_, metadata_ and initial_ being declared in that
// order. initial_ is never played, so that moveTo() can start over from it.
ReplayEngine::ReplayEngine(std::shared_ptr<const ReplayRecording> recording, std::optional<SessionMetadata> metadata,
                           HintConfiguration configuration, std::optional<MistSeries> mist)
    : recording_(std::move(recording)),
      metadata_(std::move(metadata)),
      configuration_(std::move(configuration)),
      mist_(std::move(mist)),
      initial_(initialPlayer(recording_, *metadata_)),
      player_(initial_),
      scan_(std::make_unique<WindowScan>()),
      executor_(std::make_unique<SerialExecutor>("replay")) {
    const auto first = recording_->start();
    // An empty recording takes its start from the metadata, or 0 without any, and its end falls
    // back to that start, giving a session of zero length.
    start_ = first ? *first : (*metadata_ ? (*metadata_)->started : 0.0);
    end_ = recording_->end().value_or(start_);
}

// The engine must be owned by a shared_ptr, because post() calls shared_from_this(), which throws
// for an object without such an owner.
std::shared_ptr<ReplayEngine> ReplayEngine::make(std::shared_ptr<const ReplayRecording> recording,
                                                 std::optional<SessionMetadata> metadata,
                                                 HintConfiguration configuration, std::optional<MistSeries> mist) {
    return std::shared_ptr<ReplayEngine>(
        new ReplayEngine(std::move(recording), std::move(metadata), std::move(configuration), std::move(mist)));
}

ReplayEngine::~ReplayEngine() {
    // An executor cannot join its own worker: let another thread do it once this closure returns.
    if (executor_ && executor_->isCurrent())
        Reaper::shared().adopt(std::jthread([executor = std::move(executor_)]() mutable { executor.reset(); }));
}

ReplayEngine::Opened ReplayEngine::open(const std::filesystem::path& folder, const std::string& tsharkPath,
                                        bool decodesElements, const HintConfiguration& configuration,
                                        std::stop_token stop) {
    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(tsharkPath, decodesElements);
    std::shared_ptr<const ReplayRecording> recording;
    std::exception_ptr failure;
    {
        // The load runs on a thread of its own, stopped by the caller's stop, and joined here.
        std::jthread loader([&](std::stop_token own) {
            // An exception that left the thread's function would terminate the process, so it is
            // carried across and rethrown after the join. The join also makes the loader's writes
            // to recording and failure visible to this thread.
            try {
                recording = ReplayRecording::load(link, decoder, own);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // If the stop was already requested, this callback runs at once. It is declared after
        // loader and so destroyed before it, which keeps its reference valid.
        const std::stop_callback forward(stop, [&loader] { loader.request_stop(); });
        loader.join();
    }
    if (failure) std::rethrow_exception(failure);
    // A load that ended quietly on a stop may have left no usable recording, so this check comes
    // before its result is used. An exception from the loader takes precedence over the
    // cancellation.
    if (stop.stop_requested()) throw CancellationError();

    const SessionDirectory directory(folder);
    auto metadata = directory.readMetadata();
    auto mist = directory.readMist();
    auto engine = make(std::move(recording), std::move(metadata), configuration, std::move(mist));
    std::optional<JudgedVerdict> judged;
    try {
        judged = directory.readJudged();
    } catch (const std::exception&) {
        // A verdict that cannot be read is no verdict: the recording still opens.
    }
    engine->setJudged(std::move(judged));
    // Posted after setJudged(), so the first snapshot carries the verdict; this relies on the
    // executor keeping the order of posts.
    auto first = engine->toEnd().get();
    return {std::move(engine), std::move(first)};
}

// ---- requests ----

void ReplayEngine::post(std::function<Delivery(ReplayEngine&)> work) {
    // The closure owns a reference, so the engine outlives its queued work even when its callers
    // have let go.
    executor_->post([self = shared_from_this(), work = std::move(work)]() mutable {
        auto deliver = work(*self);
        // Let go before the answer goes out: a caller that waits for its last answer and then lets
        // go holds the last reference, and the engine ends on the caller's thread, not on this one
        // while the caller's process may already be ending.
        self.reset();
        if (deliver) deliver();
    });
}

void ReplayEngine::seek(double time, Completion done) {
    post([time, done = std::move(done)](ReplayEngine& engine) -> Delivery {
        engine.seeksRun_.fetch_add(1, std::memory_order_relaxed);
        engine.moveTo(time);
        // The snapshot is built while this closure is being made, still on the engine's state; the
        // delivery itself runs without the engine and must not refer to it.
        return [done, snapshot = engine.snapshot(time)]() mutable { done(std::move(snapshot)); };
    });
}

// Rebuilds at the current position with the new window and leaves the player where it is;
// setWindow() stores the selection without building a snapshot.
void ReplayEngine::select(WindowSelection selection, Completion done) {
    post([selection = std::move(selection), done = std::move(done)](ReplayEngine& engine) -> Delivery {
        engine.window_ = selection;
        return [done, snapshot = engine.snapshot(engine.current_.value_or(engine.end_))]() mutable {
            done(std::move(snapshot));
        };
    });
}

void ReplayEngine::toEnd(Completion done) {
    post([done = std::move(done)](ReplayEngine& engine) -> Delivery {
        engine.player_.finish();
        engine.current_ = engine.end_;
        return [done, snapshot = engine.snapshot(engine.end_)]() mutable { done(std::move(snapshot)); };
    });
}

void ReplayEngine::finishedSnapshot(std::optional<TimeWindow> window, Completion done) {
    post([window = std::move(window), done = std::move(done)](ReplayEngine& engine) -> Delivery {
        // Finishing a copy leaves the shown position alone: a replay standing at 40 of 100 stays
        // at 40. The copy is discarded afterwards, so its analyzer can be moved out, and the
        // window comes from the caller, not from the stored selection.
        ReplayPlayer played = engine.player_;
        played.finish();
        SnapshotBuild::Inputs inputs;
        inputs.analyzer = std::move(played.analyzer());
        inputs.metadata = engine.metadata_;
        inputs.start = engine.start_;
        inputs.now = engine.end_;
        inputs.finished = true;
        inputs.window = window;
        inputs.mistSeries = engine.mist_;
        inputs.configuration = engine.configuration_;
        inputs.judged = engine.judged_;
        return [done, snapshot = SnapshotBuild::make(inputs)]() mutable { done(std::move(snapshot)); };
    });
}

void ReplayEngine::setJudged(std::optional<JudgedVerdict> judged, std::function<void()> done) {
    post([judged = std::move(judged), done = std::move(done)](ReplayEngine& engine) -> Delivery {
        engine.judged_ = judged;
        // An empty callback becomes an empty delivery, which post() skips.
        return done;
    });
}

void ReplayEngine::setWindow(WindowSelection selection, std::function<void()> done) {
    post([selection = std::move(selection), done = std::move(done)](ReplayEngine& engine) -> Delivery {
        engine.window_ = selection;
        return done;
    });
}

void ReplayEngine::judged(std::function<void(std::optional<JudgedVerdict>)> done) {
    post([done = std::move(done)](ReplayEngine& engine) -> Delivery {
        return [done, judged = *engine.judged_] { done(judged); };
    });
}

void ReplayEngine::window(std::function<void(WindowSelection)> done) {
    post([done = std::move(done)](ReplayEngine& engine) -> Delivery {
        return [done, window = engine.window_] { done(window); };
    });
}

// A completion that fulfils a promise; the promise is shared because completions are copyable.
static std::pair<ReplayEngine::Completion, std::future<SessionSnapshot>> promised() {
    auto promise = std::make_shared<std::promise<SessionSnapshot>>();
    auto future = promise->get_future();
    return {[promise](SessionSnapshot snapshot) { promise->set_value(std::move(snapshot)); }, std::move(future)};
}

std::future<SessionSnapshot> ReplayEngine::seek(double time) {
    auto [done, future] = promised();
    seek(time, std::move(done));
    // The name is a structured binding, which return does not move implicitly, and a future cannot
    // be copied. Waiting for this future on the engine's own worker would block forever, since
    // that worker has to fulfil it.
    return std::move(future);
}

std::future<SessionSnapshot> ReplayEngine::select(WindowSelection selection) {
    auto [done, future] = promised();
    select(std::move(selection), std::move(done));
    return std::move(future);
}

std::future<SessionSnapshot> ReplayEngine::toEnd() {
    auto [done, future] = promised();
    toEnd(std::move(done));
    return std::move(future);
}

std::future<SessionSnapshot> ReplayEngine::finishedSnapshot(std::optional<TimeWindow> window) {
    auto [done, future] = promised();
    finishedSnapshot(std::move(window), std::move(done));
    return std::move(future);
}

// ---- on the worker ----

void ReplayEngine::moveTo(double time) {
    // Going back starts again from the untouched player; a copy of it shares the recording.
    if (const auto at = player_.time(); at && *at > time) player_ = initial_;
    // Moving forward continues from the present state, so only a step back pays for a replay from
    // the start. From 40, a seek to 60 plays on, while one to 25 begins again.
    player_.play(time);
    current_ = time;
}

SessionSnapshot ReplayEngine::snapshot(double time) {
    SnapshotBuild::Inputs inputs;
    // Not moved out, unlike in finishedSnapshot(), because this player goes on playing from its
    // analyzer.
    inputs.analyzer = player_.analyzer();
    inputs.metadata = metadata_;
    inputs.start = start_;
    inputs.now = time;
    // A time at or past the end counts as finished, so a seek beyond the recording does too.
    inputs.finished = time >= end_;
    inputs.running = false;
    inputs.window = window_.window(start_, time);
    inputs.mistSeries = mist_;
    inputs.configuration = configuration_;
    inputs.scan = scan_.get();
    inputs.judged = judged_;
    return SnapshotBuild::make(inputs);
}

} // namespace veltrane
