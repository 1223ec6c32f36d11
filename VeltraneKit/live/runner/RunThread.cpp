#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace veltrane {

namespace {

// The run's thread, handed to the reaper when the stream ends: by the run's own finish, or by the
// consumer (which also asks the run to stop), so that no consumer waits for the run's end.
struct RunThread {
    std::mutex mutex;
    std::optional<std::jthread> thread;
    bool ended = false;

    void hand() {
        std::optional<std::jthread> done;
        {
            std::lock_guard lock(mutex);
            ended = true;
            done.swap(thread);
        }
        if (done) Reaper::shared().adopt(std::move(*done));
    }
    void keep(std::jthread started) {
        {
            std::lock_guard lock(mutex);
            if (!ended) {
                thread = std::move(started);
                return;
            }
        }
        Reaper::shared().adopt(std::move(started));
    }
};

} // namespace

Channel<LiveUpdate> LiveSession::updates() const {
    Channel<LiveUpdate> stream;
    auto run = std::make_shared<RunThread>();
    // The run holds only the producer's end, so a consumer that lets go of the stream cancels it.
    std::jthread thread([session = *this, sender = stream.sender()](std::stop_token stop) mutable {
        // Named, so that a profile or a benchmark can tell the session's loop from its helpers.
        ::pthread_setname_np(::pthread_self(), "live-session");
        try {
            Runner runner(std::move(session), sender);
            runner.cancelled = stop;
            runner.run();
            sender.finish();
        } catch (...) {
            sender.finish(std::current_exception());
        }
    });
    run->keep(std::move(thread));
    stream.onTermination([run] { run->hand(); });
    return stream;
}

void LiveSession::Runner::run() {
    try {
        LivePlan plan = start();
        loop(plan);
    } catch (const LiveSession::Stopped&) {
        // The stop cut the start short (the loop ends on a stop of its own): nothing was away or
        // fetched yet.
    } catch (...) {
        failedEnd(std::current_exception());
    }
    end();
}

void LiveSession::Runner::end() {
    cancelProducers();
    finish();
    stopArming();
    release();
}

void LiveSession::Runner::finish() {
    stopCaptures();
    if (survey) {
        Reaper::shared().adopt(std::move(survey->task));
        survey.reset();
    }
    writeSurvey(0, true);
    noteUnreadableLines();
    dropEmptyRecording();
    persistFinal();
    // Before the report: the owner judges by the folder whether the session recorded anything.
    if (!recording && session.options.record) session.options.record->release();
    updates.send(LiveUpdate::Finished{metadata, analyzer});
}

void LiveSession::Runner::dropEmptyRecording() {
    if (!session.options.record || !recording) return;
    for (const auto& [radio, recorder] : recorders)
        if (recorder && recorder->written() > 0) return;
    recording = false;
    // Their last syncs and closes come before their files go: a sync of a file no longer in its
    // folder fails.
    recorders.clear();
    // What the folder's writers made besides the reservation's own files.
    const auto& folder = session.options.record->directory();
    for (const char* name : {SessionDirectory::metadataName, SessionDirectory::surveyName}) {
        std::error_code ignored;
        std::filesystem::remove(folder / name, ignored);
    }
    session.options.record->discard();
    Log::plan().noticePublic("the session ended before it recorded a frame: its folder keeps nothing");
}

void LiveSession::Runner::stopArming() {
    if (!arming) return;
    std::jthread last = std::move(*arming);
    arming.reset();
    // Its command observes the stop, and one waiting for an earlier arming is not sent at all.
    last.request_stop();
    if (last.joinable()) last.join();
}

void LiveSession::Runner::cancelProducers() {
    ending.request_stop();
    if (ticks) {
        Reaper::shared().adopt(std::move(*ticks));
        ticks.reset();
    }
    // Their entries stay for the end, which records each capture's end.
    for (auto& [radio, capture] : captures) capture.task.request_stop();
    for (auto& [radio, sweep] : sweeps) Reaper::shared().adopt(std::move(sweep.task));
    sweeps.clear();
    if (survey) {
        Reaper::shared().adopt(std::move(survey->task));
        survey.reset();
    }
}

void LiveSession::Runner::failedEnd(std::exception_ptr error) {
    cancelProducers();
    endAway();
    settleFetch(false);
    stopCaptures();
    stopArming();
    release();

    bool recorded = false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
    } catch (const std::exception& failure) {
        if (!cancelled.stop_requested()) {
            metadata.failure = failure.what();
            Log::plan().errorPublic(std::string("the session failed: ") + failure.what());
            recorded = true;
        }
    } catch (...) {
    }
    dropEmptyRecording();
    persistFinal();
    if (!recording && session.options.record) session.options.record->release();
    if (recorded && !metadata.captures.empty()) updates.send(LiveUpdate::Finished{metadata, analyzer});
    std::rethrow_exception(error);
}

} // namespace veltrane
