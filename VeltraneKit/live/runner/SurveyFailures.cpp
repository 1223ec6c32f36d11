/*
 * Reports recording files that could not be written or synced, at most one message per file name.
 * The functions share the caller's failedFiles set as the memory of names already reported, so the
 * same set must be passed for the whole session. Survey and status failures go through
 * reportWriteFailure; failed syncs use the same set under the pcap name and also go into the
 * metadata.
 */
#include "live/runner/SurveyFailures.hpp"

#include "recording/RecordingError.hpp"

#include <span>

namespace veltrane {

std::size_t surveyWritten(const SessionDirectory& folder, const std::vector<SurveyScan>& scans, std::size_t written,
                          std::set<std::string>& failedFiles, const Channel<LiveUpdate>::Sender& updates) {
    if (written >= scans.size()) return written;
    try {
        // With written at 3 and five scans, scans 3 and 4 are appended and 5 is returned; if the
        // append throws, 3 is returned and the next call starts there again.
        folder.appendSurvey(std::span<const SurveyScan>(scans).subspan(written));
    } catch (const std::exception& error) {
        reportWriteFailure(failedFiles, SessionDirectory::surveyName, error, updates);
        return written;
    }
    return scans.size();
}

void reportWriteFailure(std::set<std::string>& failedFiles, const std::string& name, const std::exception& error,
                        const Channel<LiveUpdate>::Sender& updates) {
    // The insertion both tests and marks the name, so a repeated failure ends here.
    if (!failedFiles.insert(name).second) return;
    updates.send(LiveUpdate::RecordingFailed{RecordingError::writeFailed(name, error).what()});
}

void reportStatusFailures(std::set<std::string>& failedFiles,
                          const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                          const Channel<LiveUpdate>::Sender& updates) {
    for (const auto radio : {Radio::capA, Radio::capB}) {
        const auto recorder = recorders.find(radio);
        if (recorder == recorders.end() || !recorder->second) continue;
        if (const auto failure = recorder->second->failure())
            reportWriteFailure(failedFiles, std::string(rawValue(radio)) + ".status", Error(*failure), updates);
    }
}

void noteSyncFailures(std::set<std::string>& failedFiles,
                      const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders, SessionMetadata& metadata,
                      const Channel<LiveUpdate>::Sender& updates) {
    std::vector<SessionMetadata::SyncFailure> failures;
    for (const auto radio : {Radio::capA, Radio::capB}) {
        const auto recorder = recorders.find(radio);
        if (recorder == recorders.end() || !recorder->second) continue;
        const auto failed = recorder->second->syncFailures();
        if (failed.count == 0) continue;
        failures.push_back({radio, failed.count, failed.last.value_or("unknown error")});
        if (failedFiles.insert(recorder->second->pcapName()).second)
            updates.send(LiveUpdate::RecordingFailed{
                RecordingError::syncFailed(recorder->second->pcapName(), failures.back().reason).what()});
    }
    // The list is rebuilt on each call; an empty one leaves the metadata's earlier entries in
    // place.
    if (!failures.empty()) metadata.syncFailures = std::move(failures);
}

} // namespace veltrane
