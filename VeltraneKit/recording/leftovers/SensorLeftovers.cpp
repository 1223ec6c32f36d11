#include "recording/leftovers/SensorLeftovers.hpp"

#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "live/runner/LiveSession.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingError.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/RecordListing.hpp"
#include "sensor/SensorClaim.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorLink.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace veltrane::SensorLeftovers {
namespace {

struct Local {
    std::filesystem::path folder;
    SessionMetadata metadata;
};
using Index = std::map<std::string, Local>;

std::optional<std::string> holder(const SensorLink& link, std::stop_token stop) {
    std::optional<std::string> session;
    try {
        const auto lines = link.lines(SensorCommand::Holder{});
        while (auto line = lines.receive(stop)) {
            if (session) continue;
            if (auto parsed = SensorHolder::parse(*line)) session = std::move(parsed->session);
        }
    } catch (...) {
        // The holder found so far stands.
    }
    return session;
}

// None when the folder exists but cannot be listed: then nothing on the sensor can be told to be
// another computer's. A folder not made yet holds none of the sensor's recordings.
std::optional<Index> localRecordings(const std::filesystem::path& recordingFolder) {
    Index index;
    std::error_code error;
    if (!std::filesystem::exists(recordingFolder, error)) {
        if (error) return std::nullopt;
        return index;
    }
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(recordingFolder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error) return std::nullopt;
    // By name, so that of two folders of one sensor session the later one gets it on every system.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        std::error_code ignored;
        if (!entry.is_directory(ignored)) continue;
        std::optional<SessionMetadata> metadata;
        try {
            metadata = SessionDirectory(entry.path()).readMetadata();
        } catch (...) {
            continue;
        }
        if (!metadata || !metadata->sensorSession) continue;
        auto name = *metadata->sensorSession;
        index.insert_or_assign(std::move(name), Local{entry.path(), std::move(*metadata)});
    }
    return index;
}

std::optional<std::string> fetchInto(const SensorLink& link, const std::string& session, const std::filesystem::path& folder,
                                     SessionMetadata metadata, const MacClock& clock, std::stop_token stop) {
    if (!metadata.detachments || metadata.detachments->empty())
        return "the recording has no stretch away for the sensor’s files";
    const SessionDirectory directory(folder);
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
    for (const auto radio : {Radio::capA, Radio::capB}) {
        std::error_code ignored;
        if (!std::filesystem::exists(directory.pcapURL(radio), ignored)) continue;
        try {
            recorders[radio] = CaptureRecorder::appendingTo(folder, radio);
        } catch (const std::exception& e) {
            return "the recording’s files could not be opened: " + Log::oneLine(RecordingError::reasonOf(e));
        }
    }
    const std::size_t index = metadata.detachments->size() - 1;
    const LiveSession::Watched watched(metadata.detachments->back().watched);
    const auto fetched = LiveSession::fetchRecorder(link, session, recorders, {}, watched, clock, index, false, stop);
    std::int64_t run = highestRun(folder);
    // Folded into the record as it is now, not as it was before the fetch: whatever another writer
    // stored meanwhile (a label, an outcome) stays. The radios' status lines go into their files
    // once; a record read again, because a writer outside the lock replaced it, gets the rest again.
    SessionMetadata::Detachment detachment;
    bool appended = false;
    const std::map<Radio, std::shared_ptr<CaptureRecorder>> none;
    try {
        directory.updateMetadata([&](SessionMetadata& current) {
            detachment = LiveSession::mergeFetched(fetched, current, appended ? none : recorders, run);
            appended = true;
            return true;
        });
    } catch (const std::exception& e) {
        return Log::oneLine(RecordingError::writeFailed(SessionDirectory::metadataName, e).what());
    }
    recorders.clear();
    Log::plan().notice("the sensor’s recording {} fetched into {}{}", session, folder.filename().string(),
                       detachment.failure ? ": " + *detachment.failure : std::string());
    return detachment.failure;
}

std::string counted(std::size_t n) { return std::to_string(n) + (n == 1 ? " recording" : " recordings"); }

} // namespace

bool isSessionName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}

std::int64_t highestRun(const std::filesystem::path& folder) {
    std::int64_t highest = 0;
    const SessionDirectory directory(folder);
    for (const auto radio : {Radio::capA, Radio::capB}) {
        try {
            directory.eachStatusLine(radio, [&](std::string_view line) {
                if (const auto run = statusRun(line)) highest = std::max(highest, *run);
            });
        } catch (const std::exception&) {
            // A file that cannot be read is passed over; the lines it gave before still count.
        }
    }
    return highest;
}

std::optional<Report> fetch(const SensorLink& link, const std::filesystem::path& recordingFolder,
                            const MacClock& clock, std::stop_token stop) {
    std::string listing;
    try {
        listing = link.run(SensorCommand::RecordSessions{}, stop);
    } catch (...) {
        return std::nullopt;
    }
    const auto held = holder(link, stop);
    std::vector<std::string> kept;
    for (const auto& [name, state] : RecordListing::parseSessions(listing))
        if (!state.isRunning() && name != held && isSessionName(name)) kept.push_back(name);
    Report report;
    if (kept.empty()) return report;
    std::sort(kept.begin(), kept.end());
    const auto index = localRecordings(recordingFolder);
    for (const auto& name : kept) {
        if (!index) continue;
        const auto local = index->find(name);
        if (local == index->end()) {
            report.unknown.push_back(name);
            continue;
        }
        auto failure = fetchInto(link, name, local->second.folder, local->second.metadata, clock, stop);
        report.fetched.push_back({local->second.folder, std::move(failure)});
    }
    return report;
}

std::vector<std::string> remove(const SensorLink& link, const std::vector<std::string>& names, std::stop_token stop) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        if (!isSessionName(name) || stop.stop_requested()) {
            kept.push_back(name);
            continue;
        }
        try {
            // Never cut by the stop: a removal cut off in the middle would leave the recording half
            // there on the sensor.
            link.run(SensorCommand::RecordRemove{name, {}});
        } catch (...) {
            kept.push_back(name);
        }
    }
    return kept;
}

std::optional<std::string> Report::text() const {
    const auto partial = static_cast<std::size_t>(
        std::count_if(fetched.begin(), fetched.end(), [](const Fetched& f) { return f.failure.has_value(); }));
    const auto complete = fetched.size() - partial;
    std::vector<std::string> lines;
    if (complete > 0) lines.push_back("Fetched " + counted(complete) + " the sensor kept while away");
    if (partial > 0) lines.push_back(counted(partial) + " only partly fetched from the sensor");
    if (!unknown.empty()) lines.push_back(counted(unknown.size()) + " of another Mac on the sensor");
    if (lines.empty()) return std::nullopt;
    std::string text = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) text += "; " + lines[i];
    return text;
}

} // namespace veltrane::SensorLeftovers
