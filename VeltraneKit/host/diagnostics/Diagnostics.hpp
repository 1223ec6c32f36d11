#pragma once

// The diagnostics file a user sends when something failed: a Markdown text with the versions of the
// application, the system and tshark, the sensor's last status report, the open session's
// session.json and every entry this run wrote to the log.
//
// The sensor's status is never fetched for it: the sensor link hands every status text it reads to
// noteStatus, which keeps the latest in a process-wide memo.

#include "host/AppBuild.hpp"
#include "host/Log.hpp"
#include "host/RegularFile.hpp"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::Diagnostics {

struct Status {
    double time = 0; // seconds since 1970, when it was read
    std::string text;
    friend bool operator==(const Status&, const Status&) = default;
};

// Records a status text just read from the sensor; a text that differs from the last one (or the
// first) is logged to the sensor category, whole up to statusLogHead bytes, else as its size and
// its first statusLogHead bytes. Safe from any thread.
inline constexpr std::size_t statusLogHead = 4096;
void noteStatus(const std::string& text, double time);

// The latest status noted in this process.
std::optional<Status> lastStatus();

// The most of a session.json the report quotes. A day's session writes some hundred KiB; a file
// far past that says nothing a report can show, and quoted would cost the report a few times its size.
inline constexpr FileKind quotedSessionRecord{"a session record quoted in a report", std::uintmax_t{4} << 20};

// Everything the report shows, gathered; compose() turns it into the text.
struct Inputs {
    AppBuild build;
    std::string systemVersion;
    std::optional<std::string> tsharkVersion;
    std::optional<Status> status;
    std::optional<std::filesystem::path> sessionFolder;
    std::optional<std::string> sessionJSON; // the folder's session.json, when it could be read
    // Why the folder's session.json, which is there, could not be read ("it is a FIFO, not a file").
    std::optional<std::string> sessionProblem;
    // The formatted log blocks, or the one line that says why the log could not be read.
    std::vector<std::string> logBlocks;
    double now = 0;
};

// The report text. Never fails: whatever is missing has its fallback line.
std::string report(const std::optional<std::filesystem::path>& sessionFolder,
                   const std::optional<std::string>& tsharkPath, const AppBuild& build, std::stop_token stop = {});

std::string compose(const Inputs& inputs);

// One log entry as a block: "<time> <category>[ failure]: <first line>", further lines indented
// by four spaces. Times in the local zone.
std::string formatEntry(const LogEntry& entry);

// The system's version for humans: the distribution's name and the kernel release.
std::string systemVersion();

} // namespace veltrane::Diagnostics
