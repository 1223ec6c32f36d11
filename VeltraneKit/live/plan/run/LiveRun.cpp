/*
 * Builds the run of a live session, carries out the commands sent to it and closes it again.
 * Commands enter a stream that commandLoop_ empties: hop hands each one to the executor's worker,
 * where handle checks it against the current phase and passes it to the session or changes state_.
 * end, storeJudgement and state go through post straight to the same worker, so state_ needs no
 * lock. publish sends a copy of state_ to the reader, and finishIfDone ends that stream once
 * nothing is pending. makeInitial and the folder helpers prepare an attempt's options, folder and
 * first state.
 */
#include "live/plan/run/LiveRun.hpp"

#include "host/Log.hpp"
#include "live/plan/run/Described.hpp"
#include "host/Reaper.hpp"
#include "host/SerialExecutor.hpp"
#include "live/runner/LiveSession.hpp"
#include "recording/SessionDirectory.hpp"

#include <algorithm>
#include <system_error>

namespace veltrane {

// ---- construction and release ----

std::shared_ptr<LiveRun> LiveRun::make(SessionStart start, Services services) {
    // The defaults go in first: makeInitial reads the clock two lines down, and the constructor
    // moves both services into const members that cannot be filled later.
    if (!services.clock) services.clock = std::make_shared<SystemClock>();
    if (!services.idleSleep) services.idleSleep = IdleSleep::system();
    // This must come before start is moved into the constructor. A folder that cannot be reserved
    // does not throw here; the run is still made, with a failed first state.
    auto prepared = makeInitial(start, std::nullopt, *services.clock);
    Channel<Command> commands;
    // The constructor is private, so make_shared could not call it. The loop starts only after
    // this line because its weak pointer needs a shared owner to exist.
    auto run = std::shared_ptr<LiveRun>(
        new LiveRun(std::move(start), std::move(services), std::move(prepared), commands.sender()));
    // The loop holds the run weakly: it never keeps a released run alive, and drops what comes after.
    run->commandLoop_ = std::jthread(
        [weak = std::weak_ptr<LiveRun>(run), executor = run->executor_, commands](std::stop_token stop) {
            // hop returns only after the work ran or the run proved gone, so capturing the command
            // by reference holds, and the next command is not taken before this one is done.
            while (auto command = commands.receive(stop))
                hop(weak, *executor, [&](LiveRun& live) { live.handle(std::move(*command)); });
        });
    return run;
}

// Members are initialised in the order of their declaration, not of this list: initial_ must stay
// declared before state_, which moves the prepared state away, and changes_ before out_, which
// takes its sender.
LiveRun::LiveRun(SessionStart start, Services services, std::pair<LiveOptions, State> prepared,
                 Channel<Command>::Sender commands)
    : initial_(prepared.second), state_(std::move(prepared.second)), sessionStart_(std::move(start)),
      options_(std::move(prepared.first)), tsharkPath_(std::move(services.tsharkPath)),
      macWiFi_(std::move(services.macWiFi)), flow_(std::move(services.flow)), judge_(std::move(services.judge)),
      clock_(std::move(services.clock)),
      sessions_(services.sessions ? std::move(services.sessions) : runnerSessions()),
      idleSleep_(std::move(services.idleSleep)), out_(changes_.sender()), commands_(std::move(commands)),
      executor_(std::make_shared<SerialExecutor>("live-run")) {}

std::shared_ptr<const LiveRun::Sessions> LiveRun::runnerSessions() {
    // The class has no state, so one shared instance serves every run; the static is initialised
    // once even when several threads ask at the same time.
    class Runner final : public Sessions {
    public:
        Channel<LiveUpdate> updates(const std::shared_ptr<LiveSession>& session) const override {
            return session->updates();
        }
    };
    static const auto runner = std::make_shared<const Runner>();
    return runner;
}

// The last reference may go on the worker itself, while a task waits there for its hop. Joining
// that task here would then block for good, so the threads are handed over instead.
LiveRun::~LiveRun() {
    // The tasks first: once the store sees the changes end, every task has been let go.
    for (auto* task : {&sessionTask_, &mistTask_, &wifiTask_, &resetTask_, &replayTask_, &judgeTask_, &commandLoop_})
        retire(*task);
    // Likewise the idle hold: a store that sees the end must find the computer free to sleep.
    keepAwake(false);
    commands_.finish();
    out_.finish();
    // An executor cannot join its own worker: let another thread do it once this closure returns.
    if (executor_ && executor_->isCurrent())
        Reaper::shared().adopt(std::jthread([executor = std::move(executor_)]() mutable { executor.reset(); }));
}

void LiveRun::retire(std::jthread& task) {
    // A thread that never started, or was already moved away, is not joinable and is skipped, so
    // retiring twice does no harm.
    if (task.joinable()) Reaper::shared().adopt(std::move(task));
}

void LiveRun::post(std::function<void(LiveRun&)> work, std::function<void()> then) const {
    // The closure owns the run until its work is done, so the work always finds it, unlike in hop.
    // The cast lets the const state() post through here too.
    auto self = std::const_pointer_cast<LiveRun>(shared_from_this());
    executor_->post([self = std::move(self), work = std::move(work), then = std::move(then)]() mutable {
        work(*self);
        // The store may have let go meanwhile: the last reference then goes here, on the worker.
        self.reset();
        if (then) then();
    });
}

bool LiveRun::hop(const std::weak_ptr<LiveRun>& weak, SerialExecutor& executor,
                  const std::function<void(LiveRun&)>& work) {
    // The closure borrows the promise and both arguments from this stack frame, which holds
    // because get() below waits for it. Called on the worker, this would wait for a closure queued
    // behind itself.
    std::promise<bool> done;
    auto ran = done.get_future();
    executor.post([&weak, &work, &done] {
        bool found = false;
        // The strong reference ends with this block, before the promise is set: if it was the last
        // one, the run is already destroyed when the waiting task goes on.
        if (auto run = weak.lock()) {
            work(*run);
            found = true;
        }
        done.set_value(found);
    });
    return ran.get();
}

// ---- commands ----

void LiveRun::send(Command command) { commands_.send(std::move(command)); }

void LiveRun::start() { send({Command::Start{}}); }
void LiveRun::stop() { send({Command::Stop{}}); }
void LiveRun::stopToLeave() { send({Command::StopToLeave{}}); }
void LiveRun::cutOffMist() { send({Command::CutOffMist{}}); }
void LiveRun::roamTarget(std::optional<RoamTarget> target) { send({Command::RoamTarget{std::move(target)}}); }
void LiveRun::mark(std::optional<std::string> text) {
    // The time is read on the caller's thread, so a mark keeps the moment it was asked for even if
    // the command waits in the stream.
    send({Command::Mark{SessionMetadata::Mark{clock_->now(), std::move(text)}}});
}
void LiveRun::markText(std::int64_t index, std::optional<std::string> text) {
    send({Command::MarkText{index, std::move(text)}});
}
void LiveRun::takeOver() { send({Command::TakeOver{}}); }
void LiveRun::detach() { send({Command::Detach{}}); }
void LiveRun::reattach() { send({Command::Reattach{}}); }

// A future that `then` makes ready.
static std::pair<std::future<void>, std::function<void()>> promised() {
    // std::function needs a copyable closure and a promise can only be moved, hence the shared
    // pointer. The returned function may be called once; a second set_value would throw.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    return {std::move(future), [done] { done->set_value(); }};
}

std::future<void> LiveRun::end() {
    auto [future, then] = promised();
    end(std::move(then));
    // A structured binding is not moved implicitly on return, and a future cannot be copied.
    return std::move(future);
}

void LiveRun::end(std::function<void()> then) {
    // This bypasses the command stream, so the end can run ahead of commands still waiting there;
    // handle drops those once ended_ is set.
    post([](LiveRun& run) { run.endRun(); }, std::move(then));
}

std::future<void> LiveRun::storeJudgement(Judgement judgement, std::shared_ptr<const Finished> judged,
                                          std::optional<MistState> mist) {
    auto [future, then] = promised();
    storeJudgement(std::move(judgement), std::move(judged), std::move(mist), std::move(then));
    return std::move(future);
}

void LiveRun::storeJudgement(Judgement judgement, std::shared_ptr<const Finished> judged, std::optional<MistState> mist,
                             std::function<void()> then) {
    // `then` runs even when the judgement is dropped, so a caller waiting for it is released
    // either way.
    post(
        [judgement = std::move(judgement), judged = std::move(judged), mist = std::move(mist)](LiveRun& run) {
            // The store's verdicts count only while the run goes on, as the run's own do.
            if (!run.ended_) run.keep(judgement, judged, mist);
        },
        std::move(then));
}

std::future<void> LiveRun::resetRadios() {
    auto [future, then] = promised();
    resetRadios(std::move(then));
    return std::move(future);
}

std::future<void> LiveRun::settled() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // The marker travels in the command stream to keep its place behind earlier commands. Once the
    // stream is finished send refuses it, and the future is made ready here.
    if (!commands_.send({Command::Settled{done}})) done->set_value();
    return future;
}

std::future<LiveRun::State> LiveRun::state() const {
    auto done = std::make_shared<std::promise<State>>();
    auto future = done->get_future();
    // The copy is kept outside the run because `then` runs after the run's reference was dropped.
    // The work has filled the optional by then, so both dereferences hold.
    auto state = std::make_shared<std::optional<State>>();
    post([state](LiveRun& run) { *state = run.state_; }, [done, state] { done->set_value(std::move(**state)); });
    return future;
}

void LiveRun::handle(Command command) {
    // Answered before the check of ended_, or a caller waiting for settled() would hang after the
    // end.
    if (auto* settled = std::get_if<Command::Settled>(&command.value)) {
        settled->done->set_value();
        return;
    }
    if (ended_) return;
    auto& live = state_.live;
    const bool running = live.isRunning();
    struct Handler {
        LiveRun& run;
        LiveState& live;
        bool running;

        void operator()(Command::RoamTarget& c) const {
            if (!run.session_ || !running) return;
            run.session_->retarget(std::move(c.target));
            run.publish(std::nullopt);
        }
        void operator()(Command::Mark& c) const {
            // Marks are taken only from an attached session past its connecting phase. The session
            // gets the text before the mark is moved into the list.
            if (!run.session_ || !running || live.phase.is<LiveState::Phase::Connecting>()) return;
            run.session_->mark(c.mark.time, c.mark.text);
            live.marks.push_back(std::move(c.mark));
            run.publish(std::nullopt);
        }
        void operator()(Command::MarkText& c) const {
            // The index counts from 0 in the order of live.marks: with three marks, 0 to 2 are
            // accepted, while 3 and -1 are dropped.
            if (!run.session_ || !running || c.index < 0 || c.index >= std::ssize(live.marks)) return;
            run.session_->markText(c.index, c.text);
            live.marks[static_cast<std::size_t>(c.index)].text = SessionMetadata::Mark::keptText(c.text);
            run.publish(std::nullopt);
        }
        void operator()(Command::Start&) const { run.run(); }
        void operator()(Command::Stop&) const {
            if (run.session_) {
                run.session_->stop();
                return;
            }
            // No session is attached yet, so the wish is kept for the attempt that is still
            // starting, and the stop source ends the reads it makes before attaching.
            run.stopping_ = true;
            run.stopAsked_.request_stop();
        }
        void operator()(Command::StopToLeave&) const {
            if (!running) {
                run.endMistPolling(true);
            } else if (!run.session_) {
                // Running without a session means the attempt is still starting; there is no
                // session to stop first, so the whole run ends.
                run.endRun();
            } else {
                run.cutsOffMist_ = true;
                run.session_->stop();
            }
        }
        void operator()(Command::CutOffMist&) const { run.endMistPolling(true); }
        void operator()(Command::TakeOver&) const {
            if (!live.phase.is<LiveState::Phase::Failed>() || !live.heldBy) return;
            // The claim is changed in sessionStart_ because makeInitial copies an attempt's
            // options from the start, not from the options of the attempt before.
            run.sessionStart_.options.claim.takeOver = true;
            run.restart();
        }
        void operator()(Command::Detach&) const {
            // Neither this nor Reattach changes the phase or publishes; they only pass the request
            // on to the session.
            if (!run.session_ || !live.phase.is<LiveState::Phase::Focusing>() || live.detachRefusal) return;
            run.session_->detach();
        }
        void operator()(Command::Reattach&) const {
            if (!run.session_ || !live.phase.is<LiveState::Phase::Detached>()) return;
            run.session_->reattach();
        }
        // Never reached, since handle returns earlier for this case, but std::visit needs an
        // overload for each alternative.
        void operator()(Command::Settled&) const {}
    };
    std::visit(Handler{*this, live, running}, command.value);
}

void LiveRun::keepAwake(bool on) {
    // The token itself is the state: holding it keeps the Mac awake. Asking twice for the same
    // thing neither takes a second hold nor logs again.
    if (on == static_cast<bool>(awake_)) return;
    if (on) {
        awake_ = idleSleep_->hold("A Veltrane session records");
        Log::plan().noticePublic("the Mac kept from idle sleep");
    } else {
        awake_.reset();
        Log::plan().noticePublic("the Mac free to sleep again");
    }
}

// ---- publishing and closing ----

void LiveRun::publish(std::optional<Event> event) {
    const auto& phase = state_.live.phase;
    // Many changes leave the phase as it was, so only a new phase is logged. loggedPhase_ starts
    // empty, which makes the first publish log too.
    if (loggedPhase_ != phase) {
        loggedPhase_ = phase;
        if (const auto* failure = phase.failure())
            Log::plan().error("live: {}: {}", phase.title(), *failure);
        else
            Log::plan().notice("live: {}", phase.title());
    }
    out_.send(Change{state_, std::move(event)});
}

void LiveRun::finishIfDone() {
    // Only a finished phase can close the stream. A failed run stays open, since a takeover can
    // still restart it.
    if (!state_.live.phase.is<LiveState::Phase::Finished>()) return;
    if (state_.holdsSensor) return;
    if (state_.mist && state_.mist->polling) return;
    if (judging_ || state_.live.judgingRecording) return;
    keepAwake(false);
    out_.finish();
}

void LiveRun::tearDown() {
    // Lets go of what belongs to one attempt; the reset, replay and judge tasks and the command
    // loop are left alone. Nothing is published here, so the caller has to do it.
    stopReferenceFlow();
    retire(sessionTask_);
    retire(mistTask_);
    retire(wifiTask_);
    session_.reset();
    poller_.reset();
    pendingTick_ = Tick{};
    stopping_ = false;
}

void LiveRun::stopReferenceFlow() {
    if (flow_) flow_->stop();
    state_.live.referenceFlowRunning = false;
    state_.live.referenceFlowFailing = false;
}

// ---- folders ----

bool LiveRun::folderHasRecording(const std::filesystem::path& folder) {
    const SessionDirectory directory(folder);
    // With an error code these checks do not throw; a file that cannot be looked up counts as
    // absent.
    std::error_code error;
    for (const auto& file : directory.recordingFiles())
        if (std::filesystem::exists(file, error)) return true;
    return std::filesystem::exists(folder / RecordingReservation::markerName, error);
}

bool LiveRun::removeStrayMistFile(const std::filesystem::path& folder) {
    // Checked first, so that the mist.json belonging to a recording is never removed. True means
    // the folder holds no recording, whether or not there was a stray file.
    if (folderHasRecording(folder)) return false;
    std::error_code ignored;
    std::filesystem::remove(folder / SessionDirectory::mistName, ignored);
    return true;
}

std::shared_ptr<RecordingReservation> LiveRun::reuseFolder(const std::filesystem::path& folder) {
    if (!removeStrayMistFile(folder)) return nullptr;
    try {
        return RecordingReservation::create(folder);
    } catch (const std::exception&) {
        // Null is an ordinary answer: makeInitial then takes the next free folder.
        return nullptr;
    }
}

std::pair<LiveOptions, LiveRun::State> LiveRun::makeInitial(const SessionStart& start,
                                                            const std::optional<std::filesystem::path>& reuse,
                                                            const MacClock& clock) {
    // A copy, so the start stays as given for later attempts.
    LiveOptions options = start.options;
    std::exception_ptr error;
    if (start.record) {
        auto reserved = reuse ? reuseFolder(*reuse) : nullptr;
        if (!reserved) {
            try {
                reserved = RecordingReservation::nextFreeFolder(*start.record);
            } catch (...) {
                error = std::current_exception();
            }
        }
        // Null when no folder could be had; the folder in the state then stays empty, and the
        // error is put into it below.
        options.record = std::move(reserved);
    }
    const double now = clock.now();
    std::optional<std::filesystem::path> folder;
    if (options.record) folder = options.record->directory();
    LiveState live(options.client, options.reference, start.sensorName, start.simulated, folder, now);
    live.referenceIsThisMac = options.reference && options.referenceIsThisMac;
    // Builds on the line above: a reference flow counts as set only when the reference is this
    // Mac.
    live.referenceFlowSet = live.referenceIsThisMac && options.referenceFlow;
    live.reconnectMode = options.reconnect;
    State state{std::move(live), std::nullopt, std::nullopt, false, nullptr, nullptr};
    if (error) {
        // The phase carries the text for the views and state.error the exception itself, so both
        // are set together.
        state.live.phase = LiveState::Phase::failed(described(error));
        state.error = error;
    }
    return {std::move(options), std::move(state)};
}

} // namespace veltrane
