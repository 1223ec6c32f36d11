#include "live/plan/run/LiveRun.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/SerialExecutor.hpp"
#include "live/plan/run/Described.hpp"
#include "live/runner/LiveSession.hpp"
#include "live/runner/values/LiveError.hpp"
#include "live/runner/values/SearchChannels.hpp"
#include "sensor/SensorLink.hpp"

namespace veltrane {

// ---- the start of an attempt ----

void LiveRun::run() {
    if (sessionTask_.joinable() || !state_.live.phase.is<LiveState::Phase::Connecting>()) return;
    keepAwake(true);
    auto path = tsharkPath_ ? tsharkPath_ : locateTshark();
    if (!path) {
        fail(std::make_exception_ptr(DecodeError::tsharkNotFound()), attempt_);
        // Nothing records without a decoder: holding sleep off until the run ends would hold it for
        // nothing, possibly for hours.
        keepAwake(false);
        return;
    }
    state_.holdsSensor = true;
    // A stop that came before the start ends this attempt's reads at once.
    stopAsked_ = std::stop_source();
    if (stopping_) stopAsked_.request_stop();
    sessionTask_ = std::jthread(runSession, std::weak_ptr<LiveRun>(weak_from_this()), executor_, sessions_,
                                sessionStart_.link, options_, *path, clock_, attempt_, stopAsked_.get_token());
    if (sessionStart_.mist) startMist(*sessionStart_.mist);
    if (macWiFi_)
        wifiTask_ = std::jthread(followMacWiFi, std::weak_ptr<LiveRun>(weak_from_this()), executor_, macWiFi_, clock_,
                                 attempt_);
    publish(std::nullopt);
}

void LiveRun::runSession(std::stop_token stop, std::weak_ptr<LiveRun> weak, std::shared_ptr<SerialExecutor> executor,
                         std::shared_ptr<const Sessions> sessions, std::shared_ptr<const SensorLink> link,
                         LiveOptions options, std::string tsharkPath, std::shared_ptr<const MacClock> clock,
                         std::int64_t attempt, std::stop_token stopAsked) {
    // A failure before or during the session; a cancelled task reports neither it nor its end.
    const auto failed = [&](std::exception_ptr error) {
        if (stop.stop_requested()) return;
        if (!hop(weak, *executor, [&](LiveRun& run) { run.fail(error, attempt); })) return;
        if (!stop.stop_requested()) hop(weak, *executor, [&](LiveRun& run) { run.sessionEnded(attempt); });
    };

    if (!options.channel && options.sweepChannels.empty()) {
        try {
            options.sweepChannels = sensorChannelList(*link, stop);
        } catch (...) {
            failed(std::current_exception());
            return;
        }
    }
    // A tshark that hangs on --version must not hold the start past Stop: the session is attached
    // and stopped all the same, and reads the version no more.
    std::optional<std::string> version;
    {
        std::stop_source reading;
        std::stop_callback onEnd(stop, [reading]() mutable { reading.request_stop(); });
        std::stop_callback onStop(stopAsked, [reading]() mutable { reading.request_stop(); });
        try {
            version = readTsharkVersion(tsharkPath, reading.get_token());
        } catch (const std::exception&) {
            // The session runs without the version text.
        }
        // A tshark stopped while it was asked told nothing.
        if (reading.stop_requested()) version.reset();
    }
    auto session = std::make_shared<LiveSession>(link, std::make_shared<const TsharkDecoder>(tsharkPath, true),
                                                 std::move(options), clock);
    session->tsharkVersion = version;
    bool attached = false;
    if (!hop(weak, *executor, [&](LiveRun& run) { attached = run.attach(session, version, attempt); }) || !attached)
        return;

    auto updates = sessions->updates(session);
    try {
        while (auto update = updates.receive(stop)) {
            const auto folded = [&](LiveRun& run) { run.fold(std::move(*update), attempt); };
            if (!hop(weak, *executor, folded)) {
                updates.cancel();
                return;
            }
        }
    } catch (...) {
        failed(std::current_exception());
        return;
    }
    if (stop.stop_requested()) return;
    hop(weak, *executor, [&](LiveRun& run) { run.sessionEnded(attempt); });
}

bool LiveRun::attach(std::shared_ptr<LiveSession> session, std::optional<std::string> version,
                     std::int64_t attempt) {
    if (attempt != attempt_ || ended_) return false;
    session_ = std::move(session);
    state_.tshark = std::move(version);
    postMistLocation();
    for (const auto& address : referenceAddresses_) session_->addReferenceAddress(address);
    if (stopping_) session_->stop();
    publish(std::nullopt);
    return true;
}

void LiveRun::fail(std::exception_ptr error, std::int64_t attempt) {
    if (attempt != attempt_ || ended_) return;
    state_.error = error;
    auto& live = state_.live;
    const bool failing = !live.phase.is<LiveState::Phase::Finished>();
    if (failing) {
        try {
            std::rethrow_exception(error);
        } catch (const LiveError& e) {
            if (const auto* sensor = std::get_if<LiveError::Sensor>(&e.value())) live.sensorFailure = sensor->failure;
            if (const auto* held = std::get_if<LiveError::Held>(&e.value())) live.heldBy = held->holder;
        } catch (...) {
        }
        live.phase = LiveState::Phase::failed(described(error));
    }
    if (!session_ && options_.record) options_.record->release();
    // A failure after the finish leaves Mist to its reading after the stop.
    if (failing) endFailedMist();
    publish(std::nullopt);
}

void LiveRun::sessionEnded(std::int64_t attempt) {
    if (attempt != attempt_ || ended_) return;
    // A finished run holds sleep off until everything after the finish is done.
    if (!state_.live.phase.is<LiveState::Phase::Finished>()) keepAwake(false);
    retire(wifiTask_);
    stopReferenceFlow();
    // The task that calls here ends right after; letting it go joins it off the actor.
    retire(sessionTask_);
    session_.reset();
    state_.holdsSensor = false;
    publish(std::nullopt);
    finishIfDone();
}

// ---- this computer's Wi-Fi ----

void LiveRun::followMacWiFi(std::stop_token stop, std::weak_ptr<LiveRun> weak, std::shared_ptr<SerialExecutor> executor,
                            MacWiFiReader read, std::shared_ptr<const MacClock> clock, std::int64_t attempt) {
    while (!stop.stop_requested()) {
        // The reader returns at once, and this task is off the actor, so a slow reading holds up
        // nothing of the run.
        auto reading = read();
        if (!hop(weak, *executor, [&](LiveRun& run) { run.noteMacWiFiReading(std::move(reading), attempt); })) return;
        try {
            clock->sleep(2, stop);
        } catch (const CancellationError&) {
            return;
        }
    }
}

void LiveRun::noteMacWiFiReading(std::optional<MacWiFi> reading, std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || reading == state_.live.macWiFi) return;
    state_.live.macWiFi = std::move(reading);
    noteMacWiFi(state_.live.macWiFi);
    publish(std::nullopt);
}

// ---- fresh attempts ----

void LiveRun::restart() {
    const auto folder = state_.live.record;
    tearDown();
    ++attempt_;
    judging_ = false;
    judgedMist_.reset();
    auto [options, state] = makeInitial(sessionStart_, folder, *clock_);
    options_ = std::move(options);
    state_ = std::move(state);
    publish(Event::Started{});
    run();
}

void LiveRun::resetRadios(std::function<void()> then) {
    const auto done = [then = std::move(then)] {
        if (then) then();
    };
    // Refused at once, the caller hears so once the run is let go; taken, once the reset ends.
    const auto refused = std::make_shared<bool>(false);
    post([done, refused](LiveRun& run) {
        if (run.ended_ || !run.state_.live.canResetRadios()) {
            *refused = true;
            return;
        }
        auto failed = run.state_.live.phase;
        run.state_.live.phase = LiveState::Phase::Connecting{};
        // Only a stop asked while the radios are reset keeps the run from starting afresh.
        run.stopping_ = false;
        run.publish(std::nullopt);
        // The reset waits for the sensor; the actor takes updates and commands meanwhile.
        run.resetTask_ = std::jthread([weak = std::weak_ptr<LiveRun>(run.weak_from_this()), executor = run.executor_,
                                       link = run.sessionStart_.link, failed = std::move(failed),
                                       done](std::stop_token stop) {
            std::exception_ptr failure;
            try {
                link->run(SensorCommand::UsbReset{}, stop);
            } catch (...) {
                failure = std::current_exception();
            }
            hop(weak, *executor, [&](LiveRun& live) { live.finishReset(failure, failed); });
            done();
        });
    }, [done, refused] {
        if (*refused) done();
    });
}

void LiveRun::finishReset(std::exception_ptr failure, const LiveState::Phase& failed) {
    retire(resetTask_);
    if (ended_) return;
    if (!failure && stopping_) {
        // Stopped meanwhile: no fresh attempt, the run stays failed as it was.
        stopping_ = false;
        state_.live.phase = failed;
        publish(std::nullopt);
        return;
    }
    if (!failure) {
        restart();
        return;
    }
    state_.live.sensorFailure.reset();
    state_.live.phase = LiveState::Phase::failed("the USB reset failed: " + described(failure));
    publish(std::nullopt);
}

} // namespace veltrane
