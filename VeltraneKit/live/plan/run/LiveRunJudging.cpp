/*
 * Takes a finished run to its verdict and closes the run down. The recording is replayed through
 * tshark on one thread, and judge_ weighs the analysis and Mist's readings on another; both work
 * on copies and hop back to the executor with their attempt number, so results of a replaced
 * attempt or an ended run are dropped. judgingRecording, judging_ and judgedMist_ decide whether a
 * judgement is due, and each result that comes back asks again. A verdict is stored only if what
 * it judged still holds. Mist's polling is cut off here too, and its file written or removed.
 */
#include "live/plan/run/LiveRun.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/SerialExecutor.hpp"
#include "live/plan/run/Described.hpp"
#include "live/runner/LiveSession.hpp"
#include "mist/MistLocation.hpp"
#include "mist/MistSite.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/RecordingError.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <algorithm>

namespace veltrane {
namespace {

// Compares the owners, not the addresses, so it also works once the object is gone: the weak
// pointer keeps the control block, which no later object can then share, whereas a freed address
// may be used again.
bool sameObject(const std::weak_ptr<const LiveRun::Finished>& a, const std::shared_ptr<const LiveRun::Finished>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

void addOnce(std::vector<std::string>& texts, std::string text) {
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
}

} // namespace

// ---- Mist ----

void LiveRun::endMistPolling(bool publishing) {
    auto& mist = state_.mist;
    // Does nothing unless the run is finished, Mist is still polling and its stop time is known,
    // so repeated calls are harmless. Callers that publish afterwards themselves pass false.
    if (!state_.live.phase.is<LiveState::Phase::Finished>() || !mist || !mist->polling || !mist->stopped) return;
    cutMistOff();
    // Written after the cut, so that the file holds the cut-off time.
    writeMistFile();
    if (!publishing) return;
    publish(std::nullopt);
    finishIfDone();
}

void LiveRun::endFailedMist() {
    if (!state_.mist || !state_.mist->polling) return;
    cutMistOff();
    const auto& folder = state_.live.record;
    // When removeStrayMistFile says yes, the folder is dropped as well; when it says no, Mist's
    // readings are written into it. A run without a folder does neither.
    if (folder && !removeStrayMistFile(*folder)) writeMistFile();
    else if (folder) dropUnrecordedFolder();
}

// Callers check that state_.mist is there, as it is dereferenced here untested. The task is
// retired before its poller is let go.
void LiveRun::cutMistOff() {
    retire(mistTask_);
    poller_.reset();
    auto& mist = *state_.mist;
    mist.polling = false;
    auto& series = mist.series.mutate();
    series.open.reset();
    series.cutOff = clock_->now();
}

// Needs both Mist and a session. Whichever comes first, the location can still be posted: attach
// calls this once the session is there.
void LiveRun::postMistLocation() {
    if (!state_.mist || !session_) return;
    const auto& mist = *state_.mist;
    std::optional<std::string> apName;
    std::vector<MACAddress> apRadios;
    if (mist.ap) {
        apName = mist.ap->name;
        for (const auto& radio : mist.ap->radios)
            if (radio.mac) apRadios.push_back(*radio.mac);
    }
    // A list that outlives the call, to refer to when there are no AP events.
    static const std::vector<MistAPEvent> none;
    const auto& apEvents = mist.series->apEvents;
    session_->setLocation(MistLocation::locate(mist.stats(), *mist.events, apEvents ? *apEvents : none, apName, apRadios));
}

void LiveRun::writeMistFileAtPace() {
    mistUnwritten_ = true;
    // With the last write at 100 and the clock now at 95, the file is written at once and the pace
    // counts from 95.
    const double now = clock_->now();
    // A clock set back counts as past the pace, so that no write waits for it to come back.
    if (mistWrittenAt_ && now >= *mistWrittenAt_ && now - *mistWrittenAt_ < mistWriteEvery) return;
    // Noted before the write, so a write that fails also waits out the pace before the next try.
    mistWrittenAt_ = now;
    writeMistFile();
}

// A failed write ends as a recording warning and does not throw, so callers go on with the run.
void LiveRun::writeMistFile() {
    if (!state_.live.record || !state_.mist) return;
    mistUnwritten_ = false;
    try {
        SessionDirectory(*state_.live.record).writeMist(*state_.mist->series);
    } catch (const std::exception& e) {
        noteFileFailure(SessionDirectory::mistName, e);
    }
}

void LiveRun::noteFileFailure(const std::string& name, const std::exception& error) {
    // The same failure at each paced write gives one warning, since texts already listed are not
    // added again.
    addOnce(state_.live.recordingWarnings, RecordingError::writeFailed(name, error).what());
}

void LiveRun::endUnrecorded() {
    auto& live = state_.live;
    state_.finished = nullptr;
    live.phase = LiveState::Phase::failed(unrecordedText);
    stopReferenceFlow();
    live.detached.reset();
    live.fetching = false;
    cutsOffMist_ = false;
    // Mist was read for a recording that is not there: cut off, and its file goes with the rest.
    endFailedMist();
    // endFailedMist returns early if the polling was already over, and a file written before that
    // would remain; this removes it.
    if (const auto& folder = live.record; folder && removeStrayMistFile(*folder)) dropUnrecordedFolder();
}

// A folder the run made that holds nothing once Mist's file went: it goes too.
void LiveRun::dropUnrecordedFolder() {
    if (options_.record) options_.record->removeMadeFolder();
}

// ---- the end ----

void LiveRun::endRun() {
    // A second call does nothing, so the streams are finished once.
    if (ended_) return;
    endMistPolling(false);
    // Set before the tasks are let go: a result that still hops in finds the run ended and is
    // dropped.
    ended_ = true;
    cutsOffMist_ = false;
    // Read before tearDown, because the release of the record and the text of the failure below
    // depend on it.
    const bool attached = static_cast<bool>(session_);
    if (attached) session_->stop();
    tearDown();
    // Nothing of the run may outlive its end: not the replay's tshark, a judgement nobody keeps, nor
    // a reset whose fresh attempt nobody wants.
    retire(replayTask_);
    retire(judgeTask_);
    retire(resetTask_);
    // No session took over the record, so the run gives it up itself, as fail does.
    if (!attached && options_.record) options_.record->release();
    auto& live = state_.live;
    // A run that has already finished or failed keeps its phase. For one cut short here, details
    // of an earlier failure are cleared, so that they do not stand beside the new text.
    if (live.isRunning()) {
        live.phase = LiveState::Phase::failed(attached ? "Ended while the radios were capturing"
                                                       : "Ended before the session ran");
        live.sensorFailure.reset();
        live.heldBy.reset();
    }
    if (state_.mist) state_.mist->polling = false;
    if (!state_.finished && live.record && removeStrayMistFile(*live.record)) dropUnrecordedFolder();
    state_.holdsSensor = false;
    keepAwake(false);
    // The last state goes out before out_ is finished.
    publish(std::nullopt);
    out_.finish();
    commands_.finish();
}

// judged and mist are what the judge was given; the run may have moved on since. The metadata is
// taken over first, and the verdict is stored only after the checks further down.
void LiveRun::keep(const Judgement& judgement, const std::shared_ptr<const Finished>& judged,
                   const std::optional<MistState>& mist) {
    const auto current = state_.finished;
    const auto& folder = state_.live.record;
    if (!current || !folder) return;
    const SessionDirectory directory(*folder);
    const auto kept = judgement.kept();
    auto metadata = current->metadata.applyingKept(kept);
    if (!(metadata == current->metadata)) {
        auto renewed = std::make_shared<const Finished>(Finished{current->analyzer, metadata});
        const bool known = std::any_of(sameAnalysis_.begin(), sameAnalysis_.end(),
                                       [&](const auto& identity) { return sameObject(identity, current); });
        // The list groups results that share one analysis and differ in metadata. If F1 is renewed
        // as F2, it holds both; when a replay brings R and that is renewed as R2, the list starts
        // over with R and R2, and F1 no longer counts.
        if (!known) sameAnalysis_ = {current};
        sameAnalysis_.push_back(renewed);
        state_.finished = renewed;
        try {
            // The kept part goes into the record as stored, read and written under the folder's
            // lock: what was given the session since its end (a label, in the store or by another
            // process) stays. Only a folder without a record, or with one that does not decode,
            // gets the run's own.
            bool written = false;
            // Just a record that does not decode is passed over here. Other failures reach the
            // outer catch, so the stored record is not replaced after them.
            try {
                written = directory.updateMetadata([&kept](SessionMetadata& stored) {
                    stored = stored.applyingKept(kept);
                    return true;
                });
            } catch (const JSONDecodingError&) {
            }
            if (!written) directory.writeMetadata(metadata);
        } catch (const std::exception& e) {
            noteFileFailure(SessionDirectory::metadataName, e);
        }
        publish(std::nullopt);
    }
    const auto inSame = [&](const std::shared_ptr<const Finished>& finished) {
        return std::any_of(sameAnalysis_.begin(), sameAnalysis_.end(),
                           [&](const auto& identity) { return sameObject(identity, finished); });
    };
    // A judgement that changed the metadata has itself replaced state_.finished above, so
    // comparing pointers alone would turn its own verdict away. Two results of the same analysis
    // therefore count as one.
    if (judged != state_.finished && !(judged && inSame(judged) && inSame(state_.finished))) return;
    // Mist moved on during the judgement: this verdict is outdated, and judged asks for another
    // right after.
    if (mist != state_.mist) return;
    if (state_.mist && state_.mist->polling) return;
    // The replay will bring a new analysis, and recordingJudged has that judged afresh.
    if (state_.live.judgingRecording) return;
    try {
        directory.writeJudged(JudgedVerdict{judgement.report, judgement.configuration, options_.app, clock_->now()});
    } catch (const std::exception& e) {
        noteFileFailure(SessionDirectory::judgedName, e);
    }
}

// ---- judging the finished session ----

void LiveRun::startRecordingJudge(const SessionMetadata& metadata) {
    const auto& folder = state_.live.record;
    // Without captures judgingRecording stays unset, so the live analysis is judged straight away.
    if (!folder || ReplaySensorLink(*folder).pcapFiles.empty()) return;
    state_.live.judgingRecording = true;
    retire(replayTask_);
    // The thread holds the run weakly and copies the rest, so it neither keeps the run alive nor
    // reads its state from outside the executor.
    replayTask_ = std::jthread([weak = std::weak_ptr<LiveRun>(weak_from_this()), executor = executor_,
                                folder = *folder, tsharkPath = tsharkPath_, metadata,
                                attempt = attempt_](std::stop_token stop) {
        auto result = replay(folder, tsharkPath, metadata, stop);
        if (stop.stop_requested()) return;
        hop(weak, *executor, [&](LiveRun& run) { run.recordingJudged(std::move(result), attempt); });
    });
}

LiveRun::Replayed LiveRun::replay(const std::filesystem::path& folder, const std::optional<std::string>& tsharkPath,
                                  const SessionMetadata& metadata, std::stop_token stop) {
    try {
        const auto path = tsharkPath ? tsharkPath : locateTshark();
        if (!path) throw DecodeError::tsharkNotFound();
        const ReplaySensorLink link(folder);
        // An entry becomes a set of its one address; a missing entry becomes nullopt, not an empty
        // set.
        const auto only = [](const std::optional<SessionMetadata::Client>& entry) -> std::optional<std::set<MACAddress>> {
            if (!entry) return std::nullopt;
            return std::set<MACAddress>{entry->address};
        };
        return analyzeRecording(link, TsharkDecoder(*path, true), only(metadata.client()), only(metadata.reference()),
                                metadata.configuration, stop);
    } catch (...) {
        // Returned as a value, because an exception that left the thread's function would end the
        // process. recordingJudged turns it into a warning.
        return std::current_exception();
    }
}

void LiveRun::recordingJudged(Replayed result, std::int64_t attempt) {
    if (attempt != attempt_ || ended_ || !state_.finished) return;
    retire(replayTask_);
    auto& live = state_.live;
    // Cleared on failure too, as judgeIfNeeded returns while it is set; after a failure the live
    // analysis is judged.
    live.judgingRecording = false;
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        const auto text = described(*error);
        Log::plan().error("the recording could not be played: {}", text);
        addOnce(live.recordingWarnings,
                "the recording could not be played (" + text + "), so the verdict is the live analysis");
    } else {
        // Takes the metadata the run holds now, not the copy given to the replay, so changes made
        // meanwhile stay.
        state_.finished = std::make_shared<const Finished>(
            Finished{std::move(std::get<SessionAnalyzer>(result)), state_.finished->metadata});
        Log::plan().noticePublic("the finished session judged from its recording");
    }
    publish(Event::RecordingJudged{});
    // Mist may not have changed, and judgeIfNeeded would then skip the new analysis as already
    // judged.
    judgedMist_.reset();
    judgeIfNeeded();
    finishIfDone();
}

void LiveRun::judgeIfNeeded() {
    if (!judge_ || judging_ || ended_ || state_.live.judgingRecording || !state_.finished || !state_.live.record)
        return;
    // Two layers of optional: an empty judgedMist_ means nothing was judged yet, while one that
    // holds an empty value means judged without Mist.
    if (judgedMist_ && *judgedMist_ == state_.mist) return;
    judging_ = true;
    // Noted at the start, so that readings arriving during the judgement differ from it and lead
    // to another one.
    judgedMist_ = state_.mist;
    retire(judgeTask_);
    judgeTask_ = std::jthread([weak = std::weak_ptr<LiveRun>(weak_from_this()), executor = executor_, judge = judge_,
                               finished = state_.finished, mist = state_.mist,
                               attempt = attempt_](std::stop_token stop) {
        std::optional<Judgement> judgement;
        try {
            judgement = judge(finished->analyzer, finished->metadata, mist, stop);
        } catch (const CancellationError&) {
            // Given up at the run's end: nothing failed, and nobody keeps it.
        } catch (const std::exception& e) {
            Log::plan().error("the finished session could not be judged: {}", e.what());
        } catch (...) {
            Log::plan().errorPublic("the finished session could not be judged");
        }
        if (stop.stop_requested()) return;
        // Hops back even without a judgement, so that judging_ is cleared and the run can still
        // come to its end.
        hop(weak, *executor, [&](LiveRun& run) { run.judged(std::move(judgement), finished, mist, attempt); });
    });
}

void LiveRun::judged(std::optional<Judgement> judgement, std::shared_ptr<const Finished> finished,
                     std::optional<MistState> mist, std::int64_t attempt) {
    judging_ = false;
    if (attempt != attempt_ || ended_) return;
    if (judgement) keep(*judgement, finished, mist);
    // Asked before finishIfDone, so that a further judgement is already under way when the run
    // checks whether it is done. A judgement that failed is not repeated for the same Mist
    // readings, since judgedMist_ still matches them.
    judgeIfNeeded();
    finishIfDone();
}

} // namespace veltrane
