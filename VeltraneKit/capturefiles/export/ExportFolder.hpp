#pragma once

// A judged session as a folder that reads without the application: "capture.pcapng", both radios'
// frames merged in time order, and "report.md", which cites frames by their number in that
// pcapng. So the pcapng is built first and the report is handed its numbers.

#include "capturefiles/import/PcapngExport.hpp"
#include "decode/base/BaseValues.hpp"
#include "mist/MistSeries.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace veltrane {

class SessionAnalyzer;
struct SessionMetadata;
struct HintConfiguration;

namespace SessionReport {
struct Context;
}

namespace SessionExport {

// The export held in memory.
struct Files {
    std::string report; // report.md
    std::string pcapng; // capture.pcapng
    PcapngResult result;
};

inline constexpr const char* pcapngName = "capture.pcapng";
inline constexpr const char* reportName = "report.md";

// The pcapng of the session folder's recording and the report written with its numbers. Throws
// what writePcapng throws; writes nothing.
Files files(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
            const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
            const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
            const SessionReport::Context& context, const std::string& timeZone);

// Makes the export folder with its parents (an existing one is used as it is, other files in it
// stay), then writes capture.pcapng and after it report.md, which cites the capture's frames, each
// replacing an earlier file in one step. Throws the folder's std::filesystem::filesystem_error or
// the FileWriteError of a file: a failed capture.pcapng leaves both earlier files, a failed
// report.md leaves the new capture.pcapng beside the earlier report.
void write(const Files& files, const std::filesystem::path& exportFolder);

// files() of the session, then write() into the export folder. Throws what either throws; a
// failure of writePcapng comes before anything is written.
PcapngResult exportSession(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
                           const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
                           const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
                           const SessionReport::Context& context, const std::filesystem::path& exportFolder,
                           const std::string& timeZone);

} // namespace SessionExport
} // namespace veltrane
