// The export of the session shown: whether it can be made now, and its report and pcapng, made off
// the store's thread.

#include "SessionStore.hpp"
#include "StoreSteps.hpp"

#include "library/SeenBefore.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

namespace veltrane {

// What the export takes from the store when it begins.
struct SessionStore::ExportInputs {
    std::filesystem::path folder;
    // Empty when no snapshot is shown or the one shown has no window.
    std::optional<TimeWindow> window;
    // Stays false for a replay, which keeps the warnings its own session report gives.
    bool live = false;
    // A live session's recording warnings, taken with the folder and the snapshot: a session started
    // while the export snapshot is built must not lend its own to this report.
    std::vector<std::string> recordingWarnings;
    std::vector<RecentRecording> library;
};

// Outside live mode an open directory is enough. A live session must have ended with both a
// recording and a finished analysis, and nothing may still be pending on either.
bool SessionStore::canExport() const {
    if (mode_ != Mode::live) return directory_.has_value();
    if (!live_ || !live_->phase.is<LiveState::Phase::Finished>()) return false;
    if (!live_->record) return false;
    const auto* live = liveSession();
    // Checked apart from the phase: a session that ended before it recorded anything has no
    // finished analysis to build from.
    if (!live || !live->state || !live->state->finished) return false;
    if (leaveWait() == LiveRun::Wait::mist) return false;
    return !live_->judgingRecording;
}

// Each path reports through `done`, with either the files or an error. A live session and a replay
// get their snapshot differently, then meet in finishExport.
void SessionStore::exportFiles(std::vector<RecentRecording> library,
                               std::function<void(Loaded<SessionExport::Files>)> done) {
    // `done` is captured by reference only because `fail` is called within this function; the
    // posted closure takes its own copy.
    auto fail = [this, &done](StoreError error) {
        post([done, error = std::make_exception_ptr(std::move(error))](SessionStore&) { done({std::nullopt, error}); });
    };
    auto inputs = std::make_shared<ExportInputs>();
    inputs->window = snapshot_ ? snapshot_->window : std::nullopt;
    inputs->library = std::move(library);
    // The replay's callback can outlive the store, so it goes through this guarded pointer and not
    // `this`.
    QPointer<SessionStore> self(this);
    if (const auto* live = liveSession()) {
        // canExport does not look at `snapshot_`, and outside live mode it checks only the
        // directory, so what is dereferenced below is tested here again.
        if (!canExport() || !live->state || !live->state->finished || !live_ || !live_->record || !snapshot_)
            return fail(StoreError::notRecorded());
        inputs->folder = *live_->record;
        inputs->live = true;
        inputs->recordingWarnings = live_->recordingWarnings;
        // The build shares ownership of the finished analysis and copies the other values, so
        // replacing the session meanwhile does not pull them away. Hint configuration, start, now
        // and window come from the snapshot shown, but the Mist state is the store's current one.
        background<SessionSnapshot>(
            StorePort::Work::build,
            [finished = live->state->finished, configuration = HintConfiguration(*snapshot_->hintConfiguration),
             mist = mist_, start = snapshot_->start, now = snapshot_->now, window = inputs->window] {
                return SnapshotBuild::build(finished->analyzer, finished->metadata, configuration, mist, std::nullopt,
                                            window, start, now, true, false);
            },
            [inputs, done](SessionStore& store, Loaded<SessionSnapshot> result) {
                if (!result.value) return done({std::nullopt, result.error});
                store.finishExport(inputs, std::move(*result.value), done);
            });
        return;
    }
    if (const auto* replay = std::get_if<Replay>(&session_)) {
        inputs->folder = replay->directory;
        replay->engine->finishedSnapshot(inputs->window, [self, inputs, done](SessionSnapshot snapshot) {
            deliver(self, [inputs, done, snapshot = std::move(snapshot)](SessionStore& store) {
                store.finishExport(inputs, snapshot, done);
            });
        });
        return;
    }
    fail(StoreError::nothingOpen());
}

void SessionStore::finishExport(std::shared_ptr<ExportInputs> inputs, SessionSnapshot snapshot,
                                std::function<void(Loaded<SessionExport::Files>)> done) {
    auto context = snapshot.sessionReport(app_);
    if (inputs->live) context.recordingWarnings = inputs->recordingWarnings;
    if (auto session = SeenBefore::Session::make(snapshot, inputs->folder)) {
        const auto seen = SeenBefore::find(inputs->library, *session);
        context.earlier = seen.earlier();
        // A single AP name wins; with none, several APs give "these APs", and otherwise the field
        // stays empty.
        context.earlierAP = seen.apName ? seen.apName
                            : seen.severalAPs ? std::optional<std::string>("these APs")
                                              : std::nullopt;
    }
    // Made from the recording's captures: decode work.
    background<SessionExport::Files>(
        StorePort::Work::decode,
        [folder = inputs->folder, snapshot = std::move(snapshot), window = inputs->window,
         context = std::move(context)] {
            // The metadata may be empty, which is passed on as a null pointer; otherwise the
            // pointer leads into the snapshot this closure holds.
            const auto& metadata = *snapshot.metadata;
            return SessionExport::files(folder, *snapshot.analyzer, metadata ? &*metadata : nullptr, *snapshot.mistSeries,
                                        window, *snapshot.hintConfiguration, context, Format::currentZone());
        },
        [done](SessionStore&, Loaded<SessionExport::Files> result) { done(std::move(result)); });
}

} // namespace veltrane
