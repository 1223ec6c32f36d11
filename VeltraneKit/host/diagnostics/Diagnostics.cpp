#include "host/diagnostics/Diagnostics.hpp"

#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "host/MarkdownText.hpp"
#include "host/ProcessRunner.hpp"
#include "host/RegularFile.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace veltrane::Diagnostics {

namespace {

struct StatusMemo {
    std::mutex mutex;
    std::optional<Status> status;
};

StatusMemo& memo() {
    static StatusMemo* shared = new StatusMemo; // lives as long as the process, never destroyed
    return *shared;
}

std::string trimmedOfLineBreaks(std::string_view text) {
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && isBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Local time with a POSIX pattern; `millis` adds ".SSS" (cut, not rounded, as date formats do),
// `zone` adds " +hhmm".
std::string localTime(double seconds, bool millis, bool zone) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) seconds = 0;
    const double whole = std::floor(seconds);
    const auto ms = std::min(999, static_cast<int>((seconds - whole) * 1000));
    const auto t = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buffer;
    if (millis) out += fmt::format(".{:03}", ms);
    if (zone) {
        std::strftime(buffer, sizeof buffer, " %z", &tm);
        out += buffer;
    }
    return out;
}

// The folder's session.json into `in`: its text, or why what stands in its place could not be read.
// The folder is the user's: a FIFO or a device there would hold the report up for ever.
void readSessionFile(const std::filesystem::path& folder, Inputs& in) {
    try {
        auto text = RegularFile::read(folder / "session.json", quotedSessionRecord);
        if (!text || repairedUTF8(*text) != *text) return; // not valid UTF-8: as if not there
        in.sessionJSON = std::move(text);
    } catch (const FileError& error) {
        in.sessionProblem = error.reason();
    }
}

std::string lastComponent(const std::filesystem::path& folder) {
    auto name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename(); // a path given with a trailing "/"
    return name.string();
}

} // namespace

void noteStatus(const std::string& text, double time) {
    bool changed = false;
    {
        auto& m = memo();
        std::lock_guard lock(m.mutex);
        changed = !m.status || m.status->text != text;
        m.status = Status{time, text};
    }
    if (!changed) return;
    // A report is some dozen lines; one that is not is logged as its head and its size, so that a
    // sensor sending without end cannot fill the log.
    const auto status = trimmedOfLineBreaks(text);
    if (status.size() <= statusLogHead) {
        Log::sensor().noticePublic("status:\n" + status);
        return;
    }
    std::size_t cut = statusLogHead;
    while (cut > 0 && (static_cast<unsigned char>(status[cut]) & 0xC0) == 0x80) --cut; // whole characters
    Log::sensor().noticePublic(fmt::format("status of {} bytes, the first {} of them:\n{}", text.size(), cut,
                                           std::string_view(status).substr(0, cut)));
}

std::optional<Status> lastStatus() {
    auto& m = memo();
    std::lock_guard lock(m.mutex);
    return m.status;
}

std::string formatEntry(const LogEntry& entry) {
    // A message may end its lines with CR as well as LF; each of them ends a line of the log's
    // code block, so each continuation is indented alike.
    const auto lines = Markdown::lines(entry.message);
    std::string block = fmt::format("{} {}{}: {}", localTime(entry.date, true, false), entry.category,
                                    entry.level == LogLevel::error ? " failure" : "", lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) block += fmt::format("\n    {}", lines[i]);
    return block;
}

std::string systemVersion() {
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        break;
    }
    utsname uts{};
    const bool haveKernel = uname(&uts) == 0;
    if (name.empty()) name = haveKernel ? uts.sysname : "Linux";
    if (haveKernel) name += fmt::format(" (kernel {})", uts.release);
    return name;
}

std::string compose(const Inputs& in) {
    // The values below come from outside (the sensor, or a host that answers as one, tshark, the
    // system, the folder's name and file, the log's messages): escaped in our sentences, and each
    // code block fenced longer than any backtick run in it, so that none closes early. The build's
    // version and commit and a file's reason are ours.
    using Markdown::escaped;
    std::vector<std::string> lines;
    lines.push_back("# Veltrane diagnostics");
    lines.push_back("");
    lines.push_back("Written " + localTime(in.now, false, true) +
                    ". The log holds MAC addresses, the sensor\u2019s commands and Mist\u2019s paths. Send it only where a "
                    "recording may go.");
    lines.push_back("");
    std::string veltrane = "- Veltrane: " + in.build.version.value_or("no version");
    if (in.build.commit) veltrane += ", commit " + *in.build.commit;
    lines.push_back(veltrane);
    lines.push_back("- System: " + escaped(in.systemVersion));
    lines.push_back("- tshark: " + escaped(in.tsharkVersion.value_or("not found")));

    std::optional<std::string> sensorLine;
    if (in.status) {
        for (const auto line : Markdown::lines(in.status->text)) {
            if (line.starts_with("sensor ")) {
                sensorLine = escaped(line);
                break;
            }
        }
    }
    lines.push_back("- Sensor: " + sensorLine.value_or("no status read since Veltrane started"));
    lines.push_back("");

    lines.push_back("## The sensor\u2019s last status");
    lines.push_back("");
    if (in.status) {
        lines.push_back("`veltrane-radio status` at " + localTime(in.status->time, false, true) + ":");
        lines.push_back("");
        lines.push_back(Markdown::fenced(trimmedOfLineBreaks(in.status->text)));
        lines.push_back("");
    } else {
        lines.push_back("None read since Veltrane started.");
        lines.push_back("");
    }

    lines.push_back("## The open session");
    lines.push_back("");
    if (in.sessionFolder) {
        const auto folder = escaped(lastComponent(*in.sessionFolder));
        if (in.sessionJSON) {
            lines.push_back("`session.json` of " + folder + ":");
            lines.push_back("");
            lines.push_back(Markdown::fenced(trimmedOfLineBreaks(*in.sessionJSON), "json"));
        } else if (in.sessionProblem) {
            lines.push_back("`session.json` of " + folder + " could not be read: " + *in.sessionProblem + ".");
        } else {
            lines.push_back(folder + " has no session.json.");
        }
        lines.push_back("");
    } else {
        lines.push_back("No session open.");
        lines.push_back("");
    }

    lines.push_back("## The log since Veltrane started");
    lines.push_back("");
    std::string log;
    for (std::size_t i = 0; i < in.logBlocks.size(); ++i) {
        if (i) log += '\n';
        log += in.logBlocks[i];
    }
    if (in.logBlocks.empty()) {
        lines.push_back("```");
        lines.push_back("```");
    } else {
        lines.push_back(Markdown::fenced(log));
    }
    lines.push_back("");

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string report(const std::optional<std::filesystem::path>& sessionFolder,
                   const std::optional<std::string>& tsharkPath, const AppBuild& build, std::stop_token stop) {
    Inputs in;
    in.build = build;
    const auto path = tsharkPath ? tsharkPath : locateTshark();
    if (path) {
        try {
            auto version = readTsharkVersion(*path, stop);
            if (!version.empty()) in.tsharkVersion = std::move(version);
        } catch (const std::exception&) {
            // A tshark that cannot be asked shows as not found.
        }
    }
    // This process's own store cannot fail to open; its entries all belong to "nl.veltrane".
    const auto entries = LogStore::shared().entriesSince(0);
    // The store keeps the newest entries of a long run; ids are dense, so the first one kept says
    // how many went.
    if (!entries.empty() && entries.front().id > 1)
        in.logBlocks.push_back(fmt::format("({} earlier entries of this run are no longer kept)", entries.front().id - 1));
    for (const auto& entry : entries)
        if (entry.subsystem == Log::subsystem) in.logBlocks.push_back(formatEntry(entry));
    in.systemVersion = systemVersion();
    in.status = lastStatus();
    in.now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    in.sessionFolder = sessionFolder;
    if (sessionFolder) readSessionFile(*sessionFolder, in);
    return compose(in);
}

} // namespace veltrane::Diagnostics
