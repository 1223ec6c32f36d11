#pragma once

// Running the capture program as a child process and reading what it wrote.

#include "kit/Capture.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::captest {

struct Result {
    int status = -1; ///< exit status, or 128 + signal
    std::string out; ///< standard output (empty when it went elsewhere)
    std::string err; ///< standard error
};

struct Options {
    std::optional<int> stdoutFd; ///< instead of a collected file
    std::optional<int> stdinFd;  ///< instead of /dev/null
    std::optional<std::string> program; ///< instead of the capture program
};

// Runs the capture program (or `options.program`) and waits for it.
Result run(const std::vector<std::string>& args, const Options& options = {});

// A started child whose standard error goes to a file read at the end.
class Child {
public:
    Child(const std::vector<std::string>& args, const Options& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    // Standard error so far.
    std::string err() const;
    // Waits until standard error holds `text` or `seconds` have passed; true when it does.
    bool waitForErr(std::string_view text, double seconds = 10) const;
    void signal(int sig) const;
    // Waits for the end; the exit status, or 128 + signal; -1 when it has not ended within `seconds`
    // (it is then killed).
    int wait(double seconds = 10);

private:
    int pid_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
};

struct Record {
    std::int64_t nanoseconds = 0;
    std::uint32_t caplen = 0;
    std::uint32_t len = 0;
    std::string data;
};

struct Pcap {
    std::uint32_t magic = 0;
    std::uint32_t snaplen = 0;
    std::uint32_t linkType = 0;
    std::vector<Record> records;
    bool cut = false; ///< bytes after the last whole record
};

// A classic pcap file in host byte order, microsecond or nanosecond; none when the header is not one.
std::optional<Pcap> parsePcap(std::string_view bytes);
using testkit::readFile;

// The key=value words of a status line.
std::map<std::string, std::string> words(std::string_view line);
// The first line of `text` that starts with `first` followed by a space.
std::optional<std::string> lineStarting(std::string_view text, std::string_view first);
std::vector<std::string> linesStarting(std::string_view text, std::string_view first);

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace veltrane::captest
