#pragma once

// A judged session as a folder that reads without the application: "capture.pcapng", both radios'
// frames merged in time order, and "report.md", which cites frames by their number in that
// pcapng. So the pcapng is built first and the report is handed its numbers.

#include "capturefiles/AtomicFile.hpp"
#include "capturefiles/import/PcapngExport.hpp"
#include "decode/base/BaseValues.hpp"
#include "mist/MistSeries.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class SessionAnalyzer;
struct SessionMetadata;
struct HintConfiguration;

namespace SessionReport {
struct Context;
}

namespace SessionExport {

// The export made ready: the report's text, and the pcapng, whose bytes are made from the
// recording (mapped while the files live) as they are written.
struct Files {
    std::string report;   // report.md
    PcapngContent pcapng; // capture.pcapng
    PcapngResult result;
};

inline constexpr const char* pcapngName = "capture.pcapng";
inline constexpr const char* reportName = "report.md";

// The name an export folder is offered under: the session folder's name (or "session") and
// "-export", the folder's name cut at a character's start so that the whole stays within the 255
// bytes a file name may take.
std::string proposedFolderName(std::string_view sessionFolderName);

// The pcapng of the session folder's recording, made ready, and the report written with its
// numbers. Throws what preparePcapng throws; writes nothing.
Files files(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
            const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
            const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
            const SessionReport::Context& context, const std::string& timeZone);

// Where the exports of the process put their files in place: one export's two files at a time, so
// that two exports into one folder never leave one's capture beside the other's report, and none
// once it is closed. The application closes it at its exit, after its bounded wait for the exports
// under way: an export that is not in place by then stays out, and the folder keeps the files it
// had, never one new file beside an old one.
//
// Threads: any. The placing runs on the writer's thread, under a lock that close() waits for.
class Placing {
public:
    // Runs `place` unless closed; whether it ran. What it throws passes through.
    bool run(const std::function<void()>& place);
    // Nothing is placed from now on; a placing under way has ended when this returns.
    void close();
    // Places again, for a program that goes on after a quit's end (its tests).
    void reopen();

    // The process's.
    static Placing& shared();

private:
    std::mutex mutex_;
    bool closed_ = false;
};

// A failed write of the export: its sentence says what failed and whether the folder changed.
class WriteError : public FileWriteError {
public:
    WriteError(const FileWriteError& failure, std::string sentence, bool changed);
    // The folder holds a new file (both in place but not synced, or one that could not be taken
    // back); false when it holds what it held before, or is gone again as it was.
    bool folderChanged() const noexcept { return changed_; }

private:
    bool changed_;
};

// Makes the export folder with its parents (an existing one is used as it is, other files in it
// stay), writes capture.pcapng and report.md, which cites the capture's frames, beside their places,
// and then puts both in place together, each replacing an earlier file in one step: the folder
// holds the new pair or the earlier one, never one file of each. Throws the folder's
// std::filesystem::filesystem_error, WriteError, FileError::changed when the recording was cut
// since the files were made, or a CancellationError when `placing` or `gate` is closed before both
// are in place (nothing is then replaced in either case, and a close of the gate leaves no
// temporary of the export's). A failed export leaves no folder it made.
void write(const Files& files, const std::filesystem::path& exportFolder, Placing& placing = Placing::shared(),
           TemporaryGate& gate = TemporaryGate::shared());

// files() of the session, then write() into the export folder. Throws what either throws; a
// failure of preparePcapng comes before anything is written.
PcapngResult exportSession(const std::filesystem::path& sessionFolder, const SessionAnalyzer& analyzer,
                           const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
                           const std::optional<TimeWindow>& window, const HintConfiguration& configuration,
                           const SessionReport::Context& context, const std::filesystem::path& exportFolder,
                           const std::string& timeZone);

} // namespace SessionExport
} // namespace veltrane
