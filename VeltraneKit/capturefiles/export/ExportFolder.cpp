#include "ExportFolder.hpp"

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/report/ReportDocument.hpp"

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

void write(const Files& files, const std::filesystem::path& exportFolder) {
    // create_directories accepts a folder that exists and throws for a path that is a file.
    std::filesystem::create_directories(exportFolder);
    writeFileAtomically(exportFolder / pcapngName, files.pcapng);
    writeFileAtomically(exportFolder / reportName, files.report);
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
