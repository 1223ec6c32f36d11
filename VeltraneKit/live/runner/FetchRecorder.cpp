#include "live/runner/LiveSession.hpp"

#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "host/RegularFile.hpp"
#include "host/UUID.hpp"
#include "recording/CaptureRecorder.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/SensorLink.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace veltrane {

namespace fs = std::filesystem;
using Fetched = SessionMetadata::Detachment::Fetched;

static constexpr double settleWait = 2.0;  // seconds before the listing, for the recorder to close its files
static constexpr int attempts = 3;
static constexpr double retryPause = 5.0;

// The one-line text of the exception being handled.
static std::string currentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        return Log::oneLine(error.what());
    } catch (...) {
        return "an unknown error";
    }
}

// The problem of a fetch that the stop ended with `left` of its `total` files not fetched.
static std::string cutOffAtStop(std::size_t left, std::size_t total) {
    return fmt::format("the fetch was cut off at Stop with {} of {} files to go", left, total);
}

// Sleeps that end early on a stop are no failure of the fetch.
static void pause(const MacClock& clock, double seconds, std::stop_token stop) {
    try {
        clock.sleep(seconds, stop);
    } catch (...) {
    }
}

// Whether every file, part and log line of the listing's output made it into the listing: a line
// the parser skipped names something on the sensor that a removal of the whole recording would
// delete unseen.
static bool listingComplete(std::string_view output, const RecordListing& listing) {
    std::set<std::string_view> names;
    for (const auto& file : listing.files) names.insert(file.name);
    for (const auto& file : listing.parts) names.insert(file.name);
    for (const auto& [name, size] : listing.logs) names.insert(name);
    while (!output.empty()) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) end = output.size();
        const auto parsed = parseKeyValueSubstring(output.substr(0, end));
        output.remove_prefix(std::min(end + 1, output.size()));
        if (!parsed.word || (*parsed.word != "file" && *parsed.word != "part" && *parsed.word != "log")) continue;
        const auto name = parsed.value("name");
        if (!name || !names.contains(*name)) return false;
    }
    return true;
}

// A recorder's log as fetched: the capture program's lines, about one a second of some hundred
// bytes, are some 9 MB a day; a sender that sends without end fills no more than this of memory.
static constexpr FileKind recorderLog{"a recorder's log", std::uintmax_t{64} << 20};

// The file's text when it is UTF-8; none for a file that cannot be read by the rule for files of a
// folder, or is larger than a log.
static std::optional<std::string> readText(const fs::path& file) {
    std::optional<std::string> bytes;
    try {
        bytes = RegularFile::read(file, recorderLog);
    } catch (const FileError& error) {
        Log::plan().errorPublic(fmt::format("the recorder’s files: {}", error.what()));
        return std::nullopt;
    }
    if (!bytes || repairedUTF8(*bytes) != *bytes) return std::nullopt;
    return bytes;
}

namespace {

// The fetch's own folder, made for this user alone, and gone with this object whatever way the
// fetch leaves.
class FetchFolder {
public:
    FetchFolder() {
        std::error_code error;
        const auto base = fs::temp_directory_path(error);
        if (error) {
            failure_ = error.message();
            return;
        }
        // Only the last component is made, and exclusively: a path that exists is never reused.
        path_ = base / ("veltrane-fetch-" + newUUID());
        if (::mkdir(path_.c_str(), 0700) != 0) {
            failure_ = std::generic_category().message(errno);
            path_.clear();
        }
    }
    ~FetchFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    FetchFolder(const FetchFolder&) = delete;
    FetchFolder& operator=(const FetchFolder&) = delete;

    const fs::path& path() const { return path_; }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    fs::path path_;
    std::optional<std::string> failure_;
};

} // namespace

LiveSession::Fetch LiveSession::fetchRecorder(const SensorLink& link, const std::string& session,
                                              const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                                              const std::map<Radio, std::uint64_t>& positions, const Watched& watched,
                                              const MacClock& clock, std::size_t index, bool wait,
                                              std::stop_token stop) {
    Fetch result;
    result.index = index;
    if (wait) pause(clock, settleWait, stop);

    std::string output;
    try {
        output = link.run(SensorCommand::RecordList{session}, stop);
    } catch (...) {
        result.failure = stop.stop_requested() ? std::string("the fetch was cut off at Stop before the sensor listed "
                                                             "its recording")
                                               : "the sensor’s recording could not be listed: " + currentError();
        return result;
    }
    auto parsed = RecordListing::parse(output);
    if (!parsed) {
        result.failure = "the sensor gave no listing of its recording";
        return result;
    }
    result.listing = std::move(parsed);
    const auto& listing = *result.listing;
    if (std::holds_alternative<RecordListing::State::None>(listing.state.value)) {
        result.failure = "the sensor recorded nothing while it was away";
        return result;
    }

    const FetchFolder folder;
    if (folder.failure()) {
        result.failure = "no folder to fetch into: " + *folder.failure();
        return result;
    }

    // The listing's names are the recorder's own (RecordListing lets no other through), so each is
    // one plain component inside the folder. std::map keeps the logs in ascending name order.
    for (const auto& [name, size] : listing.logs) {
        const auto local = folder.path() / name;
        try {
            // A log grows while the recorder runs: the listed size is no bound, the cap for a log is.
            link.fetch(SensorCommand::RecordFetch{session, name}, local, stop, recorderLog.largest);
        } catch (...) {
            continue;
        }
        if (auto text = readText(local)) result.logs.emplace(name, std::move(*text));
    }

    const auto recordLog = result.logs.find("record.log");
    RecorderProbes probes(recordLog == result.logs.end() ? std::string_view{} : std::string_view{recordLog->second},
                          watched.bssids);

    std::map<Radio, KnownFrames> known;
    for (const auto radio : allRadios) {
        auto& frames = known[radio];
        const auto recorder = recorders.find(radio);
        const auto position = positions.find(radio);
        if (recorder == recorders.end() || !recorder->second || position == positions.end()) continue;
        try {
            frames = recorder->second->recordsSince(position->second);
        } catch (...) {
            frames = {};
        }
    }

    std::vector<const RecordListing::File*> files;
    for (const auto& file : listing.files) files.push_back(&file);
    std::size_t partsTaken = 0;
    if (std::holds_alternative<RecordListing::State::Ended>(listing.state.value))
        for (const auto& part : listing.parts)
            if (part.sha256) {
                files.push_back(&part);
                ++partsTaken;
            }

    std::vector<std::string> problems;
    std::vector<std::string> merged;
    std::map<Radio, Fetched> counts;
    // Each recorder's failed syncs before the fetch's first write into its file.
    std::map<Radio, CaptureRecorder::SyncFailures> failedBefore;
    const auto n = files.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& file = *files[i];
        if (stop.stop_requested()) {
            problems.push_back(cutOffAtStop(n - i, n));
            break;
        }
        const auto recorder = recorders.find(file.radio);
        if (recorder == recorders.end() || !recorder->second) {
            problems.push_back(file.name + ": the session does not record " + std::string(rawValue(file.radio)));
            continue;
        }
        const auto local = folder.path() / file.name;
        std::optional<std::string> problem;
        bool cutOff = false;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            try {
                const auto download = link.fetch(SensorCommand::RecordFetch{session, file.name}, local, stop,
                                                 std::uint64_t(std::max<std::int64_t>(file.size, 0)));
                if (download.bytes == file.size && (!file.sha256 || download.sha256 == *file.sha256)) {
                    problem.reset();
                    break;
                }
                problem = fmt::format("{} arrived with {} of {} bytes", file.name, download.bytes, file.size);
            } catch (...) {
                problem = file.name + ": " + currentError();
            }
            // A download the stop cut short is no fault of the file's: it is one of those to go.
            if (stop.stop_requested()) {
                cutOff = true;
                break;
            }
            if (attempt == attempts) break;
            Log::plan().errorPublic("the recorder’s files: " + *problem + ", fetched again");
            pause(clock, retryPause, stop);
            if (stop.stop_requested()) break;
        }
        if (cutOff) {
            problems.push_back(cutOffAtStop(n - i, n));
            break;
        }
        if (problem) {
            problems.push_back(std::move(*problem));
            continue;
        }

        CaptureRecorder::Observer observer;
        if (probes.hasProbes(file.radio))
            observer = [&probes, radio = file.radio](std::int64_t nanoseconds, std::int64_t, std::string_view bytes) {
                probes.observe(radio, bytes, static_cast<double>(nanoseconds) / 1e9);
            };
        failedBefore.try_emplace(file.radio, recorder->second->syncFailures());
        try {
            const auto added = recorder->second->appendFetched(local, known[file.radio], observer);
            auto& count = counts.try_emplace(file.radio, Fetched{file.radio, 0, 0, 0}).first->second;
            ++count.files;
            count.added += added.added;
            count.repeated += added.repeated;
            merged.push_back(file.name);
        } catch (...) {
            problems.push_back(file.name + ": " + currentError());
            continue;
        }
        std::error_code ignored;
        fs::remove(local, ignored);
    }

    if (const auto open = listing.parts.size() - partsTaken; open > 0)
        problems.push_back(fmt::format("{} file{} still open on the sensor, from the last minute before it lost power",
                                       open, open == 1 ? "" : "s"));

    for (const auto& [radio, count] : counts) result.radios.push_back(count);
    result.deaf = probes.deaf;
    result.tunes = probes.tunes;
    result.serving = watched.serving;

    // What the sensor gives up must be on this computer's disk first: without that, nothing goes. A
    // sync that failed since the first merged write counts however this one ends: the recorder's own
    // tick may have taken the merged pages into it, and the file reports that failure to it alone.
    bool durable = true;
    for (const auto& [radio, count] : counts) {
        if (count.added == 0) continue;
        auto& recorder = *recorders.at(radio);
        auto failed = recorder.syncNow(true);
        if (const auto since = recorder.syncFailures(); !failed && since.count != failedBefore[radio].count)
            failed = since.last;
        if (failed) {
            problems.push_back(recorder.pcapName() + " could not be synced to disk: " + Log::oneLine(*failed) +
                               ", so nothing was removed from the sensor");
            durable = false;
        }
    }
    const bool complete = listingComplete(output, listing);
    if (problems.empty() && !complete)
        Log::plan().errorPublic("the recorder’s files: the listing named files that could not be read, "
                                "left on the sensor");
    // The whole recording goes only as that decision: an empty list is never a fallback.
    std::optional<SensorCommand> remove;
    if (problems.empty() && complete) {
        remove = SensorCommand::RecordRemove{session, {}};
    } else if (!merged.empty() && durable) {
        remove = SensorCommand::RecordRemove{session, merged};
    }
    // A removal the stop cuts short leaves the merged files on the sensor, where a later fetch finds
    // them again without repeats.
    if (remove) {
        try {
            link.run(*remove, stop);
        } catch (...) {
        }
    }
    if (!problems.empty()) result.failure = fmt::format("{}; the rest of the recording stays on the sensor",
                                                        fmt::join(problems, "; "));
    return result;
}

} // namespace veltrane
