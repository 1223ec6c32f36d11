#pragma once

// The recording writes of the runner's own: the survey's scans appended to survey.jsonl in
// batches, and the rule that a file of the recording that could not be written (or synced) is
// reported to the owner once per file and session, as recordingFailed.
//
// Threads: called on the runner's loop alone; a recorder's failure is read under its own lock.

#include "decode/base/BaseValues.hpp"
#include "host/Channel.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/SessionMetadata.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/Survey.hpp"

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

// Appends the scans from `written` on to the folder's survey.jsonl and returns how many scans the
// file then holds. A failed batch counts as not written: it is handed again with the next, and the
// failure reported once.
std::size_t surveyWritten(const SessionDirectory& folder, const std::vector<SurveyScan>& scans, std::size_t written,
                          std::set<std::string>& failedFiles, const Channel<LiveUpdate>::Sender& updates);

// Reports recordingFailed with the write failure's sentence, unless `name` was reported before.
void reportWriteFailure(std::set<std::string>& failedFiles, const std::string& name, const std::exception& error,
                        const Channel<LiveUpdate>::Sender& updates);

// Reports the failed status files of the capture recorders, capA's first, as "<radio>.status".
void reportStatusFailures(std::set<std::string>& failedFiles,
                          const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                          const Channel<LiveUpdate>::Sender& updates);

// A failed sync is a failed write of the recording: the file may lack what the session counted
// and judged. The recorders' failed syncs go into the record's syncFailures (capA's first), and
// each radio's pcap file is reported once as "<pcap> could not be synced to disk: <reason>".
void noteSyncFailures(std::set<std::string>& failedFiles,
                      const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders, SessionMetadata& metadata,
                      const Channel<LiveUpdate>::Sender& updates);

} // namespace veltrane
