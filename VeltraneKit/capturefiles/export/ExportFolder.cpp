#include "ExportFolder.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/report/ReportDocument.hpp"
#include "host/Error.hpp"

namespace veltrane {
namespace SessionExport {

Files files(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
            const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
            const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
            const SessionReport::Context& context, const std::string& timeZone) {
    auto made = writePcapng(sessionFolder, metadata);
    auto report = SessionReport::markdown(analyzer, metadata, mist, window, configuration, context, made.result,
                                          timeZone);
    return Files{std::move(report), std::move(made.bytes), std::move(made.result)};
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

void write(const Files& files, const std::filesystem::path& exportFolder, Placing& placing) {
    // A folder that exists is taken as it is, also one another export made meanwhile; a path that
    // is a file, or below one, is refused.
    std::error_code made;
    std::filesystem::create_directories(exportFolder, made);
    if (made && !std::filesystem::is_directory(exportFolder))
        throw std::filesystem::filesystem_error("cannot create directories", exportFolder, made);
    // The long part, the bytes and their syncs, happens beside the places; the placing is two
    // renames.
    StagedFile capture(exportFolder / pcapngName, files.pcapng);
    StagedFile report(exportFolder / reportName, files.report);
    if (!placing.run([&] {
            capture.place();
            report.place();
        }))
        throw CancellationError();
    syncFolderOf(exportFolder / reportName);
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
