#include "ExportFolder.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/report/ReportDocument.hpp"
#include "host/Error.hpp"
#include "host/IsolatedText.hpp"
#include "host/Log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace veltrane {
namespace SessionExport {

Files files(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
            const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
            const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
            const SessionReport::Context& context, const std::string& timeZone) {
    auto made = preparePcapng(sessionFolder, metadata);
    auto report = SessionReport::markdown(analyzer, metadata, mist, window, configuration, context, made.result,
                                          timeZone);
    return Files{std::move(report), std::move(made.content), std::move(made.result)};
}

bool Placing::run(const std::function<void()>& place) {
    std::lock_guard held(mutex_);
    if (closed_) return false;
    place();
    return true;
}

void Placing::close() {
    std::lock_guard held(mutex_);
    closed_ = true;
}

void Placing::reopen() {
    std::lock_guard held(mutex_);
    closed_ = false;
}

Placing& Placing::shared() {
    // Never destroyed: a writer on a thread of its own may still ask it while the program exits.
    static auto* const placing = new Placing;
    return *placing;
}

WriteError::WriteError(const FileWriteError& failure, std::string sentence, bool changed)
    : FileWriteError(std::move(sentence), failure.code(), failure.reason()), changed_(changed) {}

namespace {

// The folders of `folder` and its parents that do not exist yet, the deepest first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    struct stat status {};
    for (auto at = folder; !at.empty() && ::lstat(at.c_str(), &status) != 0 && errno == ENOENT; at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    return missing;
}

// What a failed export made goes again, when nothing else came into it meanwhile; true when every
// folder went.
bool removeFolders(const std::vector<std::filesystem::path>& made) {
    bool gone = true;
    for (const auto& folder : made) gone = ::rmdir(folder.c_str()) == 0 && gone;
    return gone;
}

void sayRecovered(const std::filesystem::path& folder, const std::vector<RecoveredPlacing>& recovered) {
    const auto joined = [](const std::vector<std::filesystem::path>& paths) {
        std::string names;
        for (const auto& path : paths) names += (names.empty() ? "" : " and ") + path.filename().string();
        return names;
    };
    for (const auto& done : recovered) {
        if (!done.putBack.empty())
            Log::store().notice("put back the earlier {} in {} that an export cut short had set aside", joined(done.putBack),
                                folder.string());
        if (!done.removed.empty())
            Log::store().notice("removed the {} in {} that an export cut short had placed alone", joined(done.removed),
                                folder.string());
        if (!done.kept.empty())
            Log::store().error("kept {} in {}: an export cut short had set it aside, and it could not go back",
                                 joined(done.kept), folder.string());
    }
}

} // namespace

void write(const Files& files, const std::filesystem::path& exportFolder, Placing& placing, TemporaryGate& gate) {
    // The system reads a path up to its first NUL: the folder written would be another one, and a
    // sentence with the path in it would end there too.
    if (const auto& bytes = exportFolder.native(); bytes.find('\0') != std::string::npos) {
        std::string shown;
        for (const char c : bytes) shown += c == '\0' ? std::string("\u2400") : std::string(1, c);
        throw WriteError(FileWriteError(exportFolder, EINVAL),
                         fmt::format("{} holds a NUL character (shown as \u2400), which no path can hold; nothing was "
                                     "saved",
                                     isolated(shown)),
                         false);
    }
    // A folder that exists is taken as it is, also one another export made meanwhile; a path that
    // is a file, or below one, is refused.
    const auto fresh = missingFolders(exportFolder);
    std::error_code made;
    std::filesystem::create_directories(exportFolder, made);
    if (made && !std::filesystem::is_directory(exportFolder)) {
        removeFolders(fresh);
        throw std::filesystem::filesystem_error("cannot create directories", exportFolder, made);
    }
    try {
        // The long part, the bytes and their syncs, happens beside the places; the placing is two
        // renames, and at worst two more to take the first back. The capture's bytes are made as
        // they are written, a part at a time. The folder is the user's, which no sweep of ours
        // reaches: the temporaries are the gate's, so that a quit past its wait leaves none there.
        StagedFile capture(exportFolder / pcapngName, [&](const StagedFile::Sink& sink) { files.pcapng.writeTo(sink); },
                           gate);
        StagedFile report(exportFolder / reportName, files.report, gate);
        if (!placing.run([&] {
                // An export cut short here before (a crash between the two placings) left its
                // earlier pair set aside: the folder holds that pair again before this one replaces it.
                sayRecovered(exportFolder, recoverPlacings(exportFolder, {pcapngName, reportName}));
                placeTogether({&capture, &report});
            }))
            throw CancellationError();
    } catch (const PartlyPlaced& failure) {
        std::string stranded;
        for (const auto& target : failure.stranded())
            stranded += (stranded.empty() ? "" : " and ") + target.filename().string();
        throw WriteError(failure,
                         fmt::format("{}; the folder changed: the new {} could not be taken back", failure.what(), stranded),
                         true);
    } catch (const FileWriteError& failure) {
        const bool gone = !fresh.empty() && removeFolders(fresh);
        throw WriteError(failure,
                         fmt::format("{}; nothing was saved{}", failure.what(),
                                     gone ? "" : ": the folder holds what it held before"),
                         false);
    } catch (...) {
        removeFolders(fresh);
        throw;
    }
    try {
        syncFolderOf(exportFolder / reportName);
    } catch (const FileWriteError& failure) {
        throw WriteError(failure,
                         fmt::format("{} could not be synced to disk: {}; both new files are in place, but a power loss "
                                     "may still take them back",
                                     isolated(exportFolder.string()), failure.reason()),
                         true);
    }
}

std::string proposedFolderName(std::string_view sessionFolderName) {
    constexpr std::string_view suffix = "-export";
    constexpr std::size_t longest = 255; // NAME_MAX of the file systems the recordings live on
    std::string_view name = sessionFolderName.empty() ? std::string_view("session") : sessionFolderName;
    if (name.size() + suffix.size() > longest) {
        std::size_t cut = longest - suffix.size();
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut; // not inside a character
        name = name.substr(0, cut);
    }
    return std::string(name) + std::string(suffix);
}

PcapngResult exportSession(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
                           const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
                           const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
                           const SessionReport::Context& context, const std::filesystem::path& exportFolder,
                           const std::string& timeZone) {
    auto made = files(sessionFolder, analyzer, metadata, mist, window, configuration, context, timeZone);
    write(made, exportFolder);
    return std::move(made.result);
}

} // namespace SessionExport
} // namespace veltrane
